/*
 * Implements the test control. Its static dispatch table and event set bind DISPIDs to methods, a
 * property and event signatures. Echo raises its event synchronously, while StartTicks raises Tick
 * and Done events from a worker thread. EchoModule exposes this single control class under the
 * ProgID "ECHO.EchoCtrl.1".
 */
#include "outside/control_host/testing/EchoControl.h"

#include "platform/automation/DispatchTableBuilder.h"

// Joining the worker here keeps it from firing events on a destroyed object.
CEchoCtrl::~CEchoCtrl() { StopTicks(); }

const platform::DispatchTable& CEchoCtrl::Dispatch()
{
    // The table is built once, on first use; these numbers are the DISPIDs that "#1" and "#4"
    // script lines name.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<CEchoCtrl>()
            .Method(1, "Echo", &CEchoCtrl::Echo)
            .Method(2, "Measure", &CEchoCtrl::Measure)
            .Method(3, "StartTicks", &CEchoCtrl::StartTicks)
            .Method(4, "Add", &CEchoCtrl::Add)
            .Property(10, "prefix", &CEchoCtrl::GetPrefix, &CEchoCtrl::SetPrefix)
            .Build();
    return table;
}

const platform::EventSet& CEchoCtrl::EventDecls()
{
    using platform::VarType;
    // These event DISPIDs appear in the host's output, as in "event Tick 2 ...".
    static const platform::EventSet events{{1, "Echoed", {VarType::BStr}},
                                           {2, "Tick", {VarType::I4, VarType::BStr}},
                                           {3, "Done", {VarType::I4}}};
    return events;
}

QString CEchoCtrl::Echo(const QString& text, short times)
{
    // The event is raised before the return, so the host prints "event Echoed" before "result
    // Echo".
    FireEvent(1, text);
    // A negative `times` gives no repeats; for example prefix ">" with Echo("ab", 2) gives
    // ">abab".
    return m_prefix + text.repeated(times < 0 ? 0 : times);
}

bool CEchoCtrl::Measure(const QString& text, long* length, QString* upper)
{
    *length = text.size();
    *upper = text.toUpper();
    // Both out-parameters are filled even for empty text.
    return !text.isEmpty();
}

bool CEchoCtrl::StartTicks(long count)
{
    if (count < 0)
        return false;
    // Any previous worker is joined first; m_stop is reset only after that join, so the new worker
    // is not stopped at once.
    StopTicks();
    m_stop = false;
    m_worker = std::thread([this, count] {
        // m_stop is checked between ticks. Done is fired even when the worker stops early, and it
        // always carries the requested count.
        for (long n = 1; n <= count && !m_stop; ++n)
            FireEvent(2, n, QStringLiteral("tick %1").arg(n));
        FireEvent(3, count);
    });
    return true;
}

void CEchoCtrl::StopTicks()
{
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

platform::ServerModule& EchoModule()
{
    static platform::ServerModule module(
        {"ECHO", "ECHOLib", platform::Guid::FromString("{5E7D0C1A-1B2C-4D3E-8F40-112233445566}"),
         "1.0"},
        {platform::ControlClass::Of<CEchoCtrl>(
            platform::Guid::FromString("{5E7D0C1B-1B2C-4D3E-8F40-112233445566}"), "ECHO.EchoCtrl.1",
            "Echo Control")});
    return module;
}
