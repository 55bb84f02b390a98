#pragma once
// The record control Larder1 as the workstation calls it: the open report as named
// items and numbered fields, its template, report and library files. UI thread
// only; failures are FALSE results (SaveRecord, LoadRecord) or empty values.

#include <QtCore/QString>

#include <cstdint>

class IRecordControl {
public:
    virtual ~IRecordControl() = default;
    virtual void Reset() = 0;
    virtual bool LoadTemplate(const QString& path) = 0;
    virtual std::int32_t ItemIndex(const QString& name) = 0;
    virtual void SetItemValue(std::int32_t index, std::int32_t n, const QString& value) = 0;
    virtual void ShowItem(std::int32_t index) = 0;
    // name empty: numbered field n; else the named item's value (n = -1).
    virtual QString GetValue(const QString& name, std::int32_t n) = 0;
    // n = -1 with an empty value empties the record.
    virtual void SetField(std::int32_t n, const QString& value) = 0;
    virtual void EnumItems(std::int32_t kind) = 0;
    virtual bool SaveRecord(const QString& path) = 0;
    virtual bool LoadRecord(const QString& path) = 0;
    virtual bool SaveLibraryEntry(const QString& path, std::int32_t flags) = 0;
    virtual bool LoadLibraryEntry(const QString& path) = 0;
    virtual bool AddFolder(const QString& parent, const QString& name) = 0;
    virtual bool DeletePath(const QString& path) = 0;
};
