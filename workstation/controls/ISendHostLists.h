#pragma once
// The two host lists of the send dialog (LsvRemote: workstations, LsvRemote1:
// DICOM nodes) as the main window fills them from the local peer's host rows.
// UI thread only.

#include <QtCore/QString>

#include <cstdint>

class ISendHostLists {
public:
    virtual ~ISendHostLists() = default;
    // The page the dialog's tab control shows: 0 workstations, else DICOM nodes.
    virtual std::int32_t VisiblePage() const = 0;
    // list 0 LsvRemote, 1 LsvRemote1.
    virtual void AddRow(int list, const QString& text) = 0;
    virtual int RowCount(int list) const = 0;
    // column 1 is the first sub-item.
    virtual void SetSubItem(int list, int row, int column, const QString& text) = 0;
};
