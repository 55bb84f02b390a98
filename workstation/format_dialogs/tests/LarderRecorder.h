/*
 * Lets the dialog tests drive a real CLarderCtrl while watching what the dialogs ask of it. Each
 * ILarderCtrl method forwards to the control unchanged, and only EnumItems adds an entry to the
 * CallLog. The constructor subscribes to the control's events and the destructor unsubscribes with
 * the returned cookie, so a recorder must be destroyed before its control. itemListed is read when
 * each event arrives, so it can be set after construction, as the fixtures do.
 */
#pragma once
// The real record control (Larder's CLarderCtrl) behind ILarderCtrl for the
// dialogs' checks: every call goes to the control, EnumItems is logged, and its
// ItemListed events go to `itemListed` inside the call that raised them.

#include "workstation/testing/CallLog.h"

#include "outside/report_controls/larder/CLarderCtrl.h"

#include <functional>

class LarderRecorder : public ILarderCtrl, public CallLog {
public:
    // The dispatch id under which the control raises ItemListed.
    static constexpr platform::DispId kItemListed = 1;

    explicit LarderRecorder(CLarderCtrl& control) : m_control(control)
    {
        // Events with another id, events with no arguments, and events while itemListed is unset
        // are ignored; a first argument that is not a string yields an empty name.
        m_cookie = m_control.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == kItemListed && itemListed && !args.empty())
                itemListed(args[0].ToBStr().value_or(QString()));
        });
    }
    ~LarderRecorder() override { m_control.Unadvise(m_cookie); }

    platform::IDispatchObject& Automation() override { return m_control.Automation(); }

    void Reset() override { m_control.Reset(); }
    bool LoadTemplate(const QString& path) override { return m_control.LoadTemplate(path); }
    std::int32_t ItemIndex(const QString& name) override { return m_control.ItemIndex(name); }
    void SetItemValue(std::int32_t index, std::int32_t n, const QString& value) override
    {
        m_control.SetItemValue(index, n, value);
    }
    void ShowItem(std::int32_t index) override { m_control.ShowItem(index); }
    QString GetValue(const QString& name, std::int32_t n) override { return m_control.GetValue(name, n); }
    void SetField(std::int32_t n, const QString& value) override { m_control.SetField(n, value); }
    void EnumItems(std::int32_t kind) override
    {
        // The call is logged before forwarding, so the log entry comes ahead of any names the
        // control lists during the call.
        Add("EnumItems", kind);
        m_control.EnumItems(kind);
    }
    bool SaveRecord(const QString& path) override { return m_control.SaveRecord(path); }
    bool LoadRecord(const QString& path) override { return m_control.LoadRecord(path); }
    bool SaveLibraryEntry(const QString& path, std::int32_t flags) override
    {
        return m_control.SaveLibraryEntry(path, flags);
    }
    bool LoadLibraryEntry(const QString& path) override { return m_control.LoadLibraryEntry(path); }
    bool AddFolder(const QString& parent, const QString& name) override { return m_control.AddFolder(parent, name); }
    bool DeletePath(const QString& path) override { return m_control.DeletePath(path); }

    // Receives each listed item name.
    std::function<void(const QString&)> itemListed;

private:
    CLarderCtrl& m_control;
    // Holds 0 until Advise returns the subscription's cookie.
    platform::SinkCookie m_cookie = 0;
};
