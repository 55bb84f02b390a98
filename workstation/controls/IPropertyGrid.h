#pragma once
// The format designer's property grid ListView2 as the variable chooser uses it:
// whether the grid has rows with its current row selected, the row under edit
// (select_item, counted from 1), a row's property name, and writing a row's value.
// UI thread only.

#include <QtCore/QString>

class IPropertyGrid {
public:
    virtual ~IPropertyGrid() = default;
    virtual bool HasSelectedRow() const = 0;
    virtual int SelectItem() const = 0;
    virtual QString RowName(int row) const = 0;
    virtual void SetRowValue(int row, const QString& value) = 0;
};
