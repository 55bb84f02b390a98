/*
 * Wraps an ILarderCtrl as an IRecordControl: every method forwards to the control, and the
 * constructor subscribes to its automation events for the adapter's whole life. Event arguments
 * are read as strings and handed to the IRecordEvents sink set by SetEvents. The handler captures
 * this, and the destructor unadvises, so it cannot run after the adapter is gone.
 */
#include "workstation/adapters/LarderRecordAdapter.h"

#include "workstation/controls/IRecordEvents.h"

#include "common/report_controls/ILarderCtrl.h"

LarderRecordAdapter::LarderRecordAdapter(ILarderCtrl& control) : m_control(control)
{
    m_cookie = m_control.Automation().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        // The sink is looked up on each event, so SetEvents may come after construction. Events
        // before it, or after the sink is set to null, are dropped.
        if (!m_sink)
            return;
        auto text = [&args](std::size_t i) {
            return i < args.size() ? args[i].ToBStr().value_or(QString()) : QString();
        };
        switch (id) {
        case ILarderCtrl::kItemListed: m_sink->ItemListed(text(0)); break;
        // ValueShown passes only its second argument; the first is ignored. Absent arguments read
        // as empty strings.
        case ILarderCtrl::kValueShown: m_sink->ValueShown(text(1)); break;
        case ILarderCtrl::kValueAssigned: m_sink->ValueAssigned(text(0), text(1)); break;
        default: break;
        }
    });
}

LarderRecordAdapter::~LarderRecordAdapter()
{
    // A zero cookie is taken as no subscription, so nothing is unadvised.
    if (m_cookie != 0)
        m_control.Automation().Unadvise(m_cookie);
}

void LarderRecordAdapter::Reset() { m_control.Reset(); }
bool LarderRecordAdapter::LoadTemplate(const QString& path) { return m_control.LoadTemplate(path); }
std::int32_t LarderRecordAdapter::ItemIndex(const QString& name) { return m_control.ItemIndex(name); }
void LarderRecordAdapter::SetItemValue(std::int32_t index, std::int32_t n, const QString& value)
{
    m_control.SetItemValue(index, n, value);
}
void LarderRecordAdapter::ShowItem(std::int32_t index) { m_control.ShowItem(index); }
QString LarderRecordAdapter::GetValue(const QString& name, std::int32_t n) { return m_control.GetValue(name, n); }
void LarderRecordAdapter::SetField(std::int32_t n, const QString& value) { m_control.SetField(n, value); }
void LarderRecordAdapter::EnumItems(std::int32_t kind) { m_control.EnumItems(kind); }
bool LarderRecordAdapter::SaveRecord(const QString& path) { return m_control.SaveRecord(path); }
bool LarderRecordAdapter::LoadRecord(const QString& path) { return m_control.LoadRecord(path); }
bool LarderRecordAdapter::SaveLibraryEntry(const QString& path, std::int32_t flags)
{
    return m_control.SaveLibraryEntry(path, flags);
}
bool LarderRecordAdapter::LoadLibraryEntry(const QString& path) { return m_control.LoadLibraryEntry(path); }
bool LarderRecordAdapter::AddFolder(const QString& parent, const QString& name)
{
    return m_control.AddFolder(parent, name);
}
bool LarderRecordAdapter::DeletePath(const QString& path) { return m_control.DeletePath(path); }
