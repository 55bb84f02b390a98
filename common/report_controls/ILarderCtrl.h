#pragma once
// The record control Larder1 of the library Larder as every host sees it: the
// interface the control publishes beside its automation interface, its event
// DISPIDs, its ProgID and the library's server module. Events (ItemListed,
// ValueShown, ValueAssigned) are raised inside the call that causes them and come
// through Automation(). Owner (UI) thread only; failures are FALSE results or
// empty values; a refused file leaves the record as it was.

#include "platform/automation/IDispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <QtCore/QString>

#include <cstdint>

inline constexpr char16_t kLarderProgId[] = u"LARDER.LarderCtrl.1";

class ILarderCtrl {
public:
    enum Event : platform::DispId { kItemListed = 1, kValueShown, kValueAssigned };

    virtual ~ILarderCtrl() = default;

    // The control's automation object: its events.
    virtual platform::IDispatchObject& Automation() = 0;

    // DISPID 1: drops definitions and values.
    virtual void Reset() = 0;
    // DISPID 2: item definitions ("default.dat"); FALSE (definitions kept) when refused.
    virtual bool LoadTemplate(const QString& path) = 0;
    // DISPID 3: 1-based index of the named item, 0 when there is none.
    virtual std::int32_t ItemIndex(const QString& name) = 0;
    // DISPID 4: index 0 names no item and changes nothing.
    virtual void SetItemValue(std::int32_t index, std::int32_t n, const QString& value) = 0;
    // DISPID 5: raises ValueShown(name, value); nothing for index 0 or out of range.
    virtual void ShowItem(std::int32_t index) = 0;
    // DISPID 6: name not empty: the item's value; empty name: field n.
    virtual QString GetValue(const QString& name, std::int32_t n) = 0;
    // DISPID 7: field n (0..48); n = -1 with an empty value empties the record.
    virtual void SetField(std::int32_t n, const QString& value) = 0;
    // DISPID 8: one ItemListed(name, kind, index) per item of that kind, in order.
    virtual void EnumItems(std::int32_t kind) = 0;
    // DISPIDs 9, 10: TRUE on success.
    virtual bool SaveRecord(const QString& path) = 0;
    virtual bool LoadRecord(const QString& path) = 0;
    // DISPID 11: the kind 1 and 2 items as a standard-report file.
    virtual bool SaveLibraryEntry(const QString& path, std::int32_t flags) = 0;
    // DISPID 12: sets the kind 1 and 2 items it names, raising ValueAssigned for each.
    virtual bool LoadLibraryEntry(const QString& path) = 0;
    // DISPID 13: creates parent/name inside the data folder; name is one safe name.
    virtual bool AddFolder(const QString& parent, const QString& name) = 0;
    // DISPID 14: deletes a file, or an empty folder, inside the data folder; a
    // folder that still holds anything is refused.
    virtual bool DeletePath(const QString& path) = 0;
};

// The library's server module ("LARDER.LarderCtrl.1").
platform::ServerModule& LarderModule();
