#pragma once
// The send dialog's host lists for tests: rows kept as text lists per list.

#include "workstation/controls/ISendHostLists.h"

#include <QtCore/QStringList>

#include <array>
#include <vector>

class RecordingSendHostLists : public ISendHostLists {
public:
    std::int32_t VisiblePage() const override { return m_page; }
    void AddRow(int list, const QString& text) override { m_rows[list].push_back(QStringList{text, {}, {}}); }
    int RowCount(int list) const override { return int(m_rows[list].size()); }
    void SetSubItem(int list, int row, int column, const QString& text) override { m_rows[list][row][column] = text; }

    std::int32_t m_page = 0;
    std::array<std::vector<QStringList>, 2> m_rows;
};
