#pragma once
// The record item pages as a plain model: on tab 0 (read, strip SSTab4: ListView1,
// section tabs SSTab6 with Text7, ListView6) and on tab 1 (write, strip SSTab2:
// ListView4, section tabs SSTab3 with Text1, ListView5 with the value editor
// Text4). The record control's ItemListed and ValueShown land on the page the
// shown main tab and page strip name; other tabs ignore them. UI thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <vector>

class RecordPages {
public:
    enum class Side { Read, Write };  // tab 0, tab 1
    struct Row {
        QString number;  // rows before it, decimal
        QString name;
        QString value;
    };
    struct Pages {
        int page = 0;  // 0 request information, 1 report sections, 2 additional content
        std::vector<Row> list0;
        QStringList sections;  // captions of the section tabs
        int section = 0;       // the section tab shown
        QString sectionText;   // Text7 / Text1
        std::vector<Row> list2;
    };

    Pages& Of(Side side) { return side == Side::Read ? m_read : m_write; }
    const Pages& Of(Side side) const { return side == Side::Read ? m_read : m_write; }
    static std::vector<Row>& List(Pages& pages, int page) { return page == 2 ? pages.list2 : pages.list0; }

    // Main tab 0 or 1 names a side; any other tab none.
    static bool SideOfTab(int tab, Side* side);
    void ItemListed(int mainTab, const QString& name);
    void ValueShown(int mainTab, const QString& value);
    // The current section's caption (empty when there is no section tab).
    QString SectionCaption(Side side) const;
    void ClearList(Side side, int page) { List(Of(side), page).clear(); }
    // SSTab6 / SSTab3 set to one tab.
    void ResetSections(Side side);

    // The 1-based row the next shown value fills; the section-tab count while
    // sections are listed.
    std::int32_t ItemRow = 0;
    // The row of ListView5 under the value editor (1-based, 0 none).
    std::int32_t SelectItem = 0;

private:
    Pages m_read;
    Pages m_write;
};
