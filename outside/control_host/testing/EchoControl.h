#pragma once
// A small control the control host's tests drive: a method that echoes text and
// raises an event at once, out-parameters, a property, and a worker thread that
// raises events from outside the owner's thread. Owned and called on one thread;
// the worker is stopped and joined by StartTicks and the destructor.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/ServerModule.h"

#include <atomic>
#include <thread>

class CEchoCtrl : public platform::DispatchObject<CEchoCtrl> {
public:
    CEchoCtrl() = default;
    ~CEchoCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // DISPID 1: the text `times` times, after the prefix; raises Echoed(text).
    QString Echo(const QString& text, short times);
    // DISPID 2: the text's length and its upper-case form; FALSE for empty text.
    bool Measure(const QString& text, long* length, QString* upper);
    // DISPID 3: starts a worker raising Tick(n, "tick n") for n = 1..count, then
    // Done(count). FALSE for a negative count.
    bool StartTicks(long count);
    // DISPID 4
    double Add(double a, double b) { return a + b; }

    // Property DISPID 10 "prefix".
    QString GetPrefix() const { return m_prefix; }
    void SetPrefix(const QString& prefix) { m_prefix = prefix; }

private:
    void StopTicks();

    QString m_prefix;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
};

// The test library's server module ("ECHO.EchoCtrl.1").
platform::ServerModule& EchoModule();
