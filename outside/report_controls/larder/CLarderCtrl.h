#pragma once
// The record control Larder1: the open report as named items (kinds 0 to 2 and
// numbered fields), its item definitions, record files, standard-report files and
// library folders. Events are raised synchronously inside the call that causes
// them. Owner (UI) thread only; failures are FALSE results or empty values, the
// cause logged; a refused file leaves the record as it was.

#include "common/report_controls/ILarderCtrl.h"
#include "outside/report_controls/larder/LarderRecord.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtCore/QString>

#include <cstdint>

class CLarderCtrl : public platform::DispatchObject<CLarderCtrl>, public ILarderCtrl {
public:
    CLarderCtrl() = default;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    platform::IDispatchObject& Automation() override { return *this; }

    // DISPID 1: drops definitions and values.
    void Reset() override;
    // DISPID 2: item definitions ("default.dat"); FALSE (definitions kept) when refused.
    bool LoadTemplate(const QString& path) override;
    // DISPID 3: 1-based index of the named item, 0 when there is none.
    std::int32_t ItemIndex(const QString& name) override;
    // DISPID 4: index 0 names no item and changes nothing.
    void SetItemValue(std::int32_t index, std::int32_t n, const QString& value) override;
    // DISPID 5: raises ValueShown(name, value); nothing for index 0 or out of range.
    void ShowItem(std::int32_t index) override;
    // DISPID 6: name not empty: the item's value; empty name: field n.
    QString GetValue(const QString& name, std::int32_t n) override;
    // DISPID 7: field n (0..48); n = -1 with an empty value empties the record.
    void SetField(std::int32_t n, const QString& value) override;
    // DISPID 8: one ItemListed(name, kind, index) per item of that kind, in order.
    void EnumItems(std::int32_t kind) override;
    // DISPIDs 9, 10: TRUE on success.
    bool SaveRecord(const QString& path) override;
    bool LoadRecord(const QString& path) override;
    // DISPID 11: the kind 1 and 2 items as a standard-report file.
    bool SaveLibraryEntry(const QString& path, std::int32_t flags) override;
    // DISPID 12: sets the kind 1 and 2 items it names, raising ValueAssigned for each.
    bool LoadLibraryEntry(const QString& path) override;
    // DISPID 13: creates parent/name inside the data folder; name is one safe name.
    bool AddFolder(const QString& parent, const QString& name) override;
    // DISPID 14: deletes a file, or an empty folder, inside the data folder; a
    // folder that still holds anything is refused.
    bool DeletePath(const QString& path) override;

    const larder::LarderRecord& Record() const { return m_record; }

private:
    larder::LarderRecord m_record;
};

// LarderModule() is declared with the control's interface (ILarderCtrl.h).
