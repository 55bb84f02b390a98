/*
 * Subscribes one callback to the record control's automation events on construction and removes it
 * by its cookie on destruction. The callback forwards three event ids to the sink, passing their
 * string arguments by position.
 */
#include "workstation/desk/RecordEventsConnection.h"

#include "workstation/controls/IRecordEvents.h"

#include "common/report_controls/ILarderCtrl.h"

RecordEventsConnection::RecordEventsConnection(ILarderCtrl& control, IRecordEvents& sink) : m_control(control)
{
    m_cookie = m_control.Automation().Advise([&sink](platform::DispId id, std::span<const platform::Variant> args) {
        // An argument that is absent or does not convert to a string is passed on as an empty
        // QString, so a short event never reads past args.
        auto text = [&args](std::size_t i) {
            return i < args.size() ? args[i].ToBStr().value_or(QString()) : QString();
        };
        switch (id) {
        case ILarderCtrl::kItemListed: sink.ItemListed(text(0)); break;
        // ValueShown forwards only the second argument; the first is dropped.
        case ILarderCtrl::kValueShown: sink.ValueShown(text(1)); break;
        case ILarderCtrl::kValueAssigned: sink.ValueAssigned(text(0), text(1)); break;
        default: break;
        }
    });
}

RecordEventsConnection::~RecordEventsConnection()
{
    if (m_cookie != 0)
        m_control.Automation().Unadvise(m_cookie);
}
