#pragma once
// The record control's events as the report desk takes them: an item listed by
// EnumItems, a value shown by ShowItem, a value a standard report assigned. Raised
// synchronously inside the record call that causes them, on the UI thread.

#include <QtCore/QString>

class IRecordEvents {
public:
    virtual ~IRecordEvents() = default;
    virtual void ItemListed(const QString& name) = 0;
    virtual void ValueShown(const QString& value) = 0;
    virtual void ValueAssigned(const QString& name, const QString& value) = 0;
};
