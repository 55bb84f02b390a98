/*
 * Stands in for the record control in tests. Numbered fields live in m_fields and are read back
 * through GetValue. Every other call is logged in the inherited CallLog and answers a fixed value:
 * true for the bool methods, 0 for ItemIndex, and m_saveResult for SaveRecord, which a test may
 * set to false. Through Automation it also serves as its own automation object, built from an
 * empty dispatch table and an empty event set.
 */
#pragma once
// A record control for tests: keeps numbered fields and named items in memory and
// logs every call. SaveRecord succeeds unless m_saveResult is false. Its automation
// object has no members and raises no events.

#include "workstation/testing/CallLog.h"

#include "common/report_controls/ILarderCtrl.h"
#include "platform/automation/DispatchObject.h"

#include <map>

class RecordingRecordControl : public platform::DispatchObject<RecordingRecordControl>,
                               public ILarderCtrl,
                               public CallLog {
public:
    // Built once as an empty table, so a call through automation finds no members.
    static const platform::DispatchTable& Dispatch()
    {
        static const platform::DispatchTable table;
        return table;
    }
    static const platform::EventSet& EventDecls()
    {
        static const platform::EventSet events;
        return events;
    }
    // The control is its own automation object, through its DispatchObject base.
    platform::IDispatchObject& Automation() override { return *this; }

    // Reset also empties the fields, so values set before it no longer come back from GetValue.
    void Reset() override { Add("Reset"); m_fields.clear(); }
    bool LoadTemplate(const QString& path) override { Add("LoadTemplate", path); return true; }
    // Every name maps to index 0, so a test sees the requested names only in the log.
    std::int32_t ItemIndex(const QString& name) override { Add("ItemIndex", name); return 0; }
    void SetItemValue(std::int32_t index, std::int32_t n, const QString& value) override
    {
        Add("SetItemValue", index, n, value);
    }
    void ShowItem(std::int32_t index) override { Add("ShowItem", index); }
    // Only an empty name reads a field. After SetField(3, "x"), GetValue("", 3) gives "x", while
    // GetValue("a", 3) and GetValue("", 4) give an empty text. The count check comes first, so
    // operator[] never adds an entry here. Not logged.
    QString GetValue(const QString& name, std::int32_t n) override
    {
        return name.isEmpty() && m_fields.count(n) ? m_fields[n] : QString();
    }
    void SetField(std::int32_t n, const QString& value) override
    {
        Add("SetField", n, value);
        // Field -1 clears every field rather than storing a value under -1.
        if (n == -1)
            m_fields.clear();
        else
            m_fields[n] = value;
    }
    void EnumItems(std::int32_t kind) override { Add("EnumItems", kind); }
    // Logged even when it fails, so a test can check that a failing save was attempted.
    bool SaveRecord(const QString& path) override { Add("SaveRecord", path); return m_saveResult; }
    bool LoadRecord(const QString& path) override { Add("LoadRecord", path); return true; }
    bool SaveLibraryEntry(const QString& path, std::int32_t flags) override
    {
        Add("SaveLibraryEntry", path, flags);
        return true;
    }
    bool LoadLibraryEntry(const QString& path) override { Add("LoadLibraryEntry", path); return true; }
    bool AddFolder(const QString& parent, const QString& name) override { Add("AddFolder", parent, name); return true; }
    bool DeletePath(const QString& path) override { Add("DeletePath", path); return true; }

    std::map<std::int32_t, QString> m_fields;
    bool m_saveResult = true;
};
