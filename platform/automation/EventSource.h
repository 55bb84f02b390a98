#pragma once
// The events of one control: the declared event set (the control's event
// interface: DISPID, name, parameter types) and the sinks its hosts connect.
// FireEvent may be called from any thread: on the thread that owns the control
// (the thread that constructed the EventSource) the sinks run at once, before
// FireEvent returns, as a host's handler must (it may call back into the control);
// from any other thread the event is queued to the owner's event loop, and events
// from one thread arrive in the order they were fired. Connect and disconnect sinks
// on the owner's thread. An event whose arguments do not fit its declaration is
// logged and not delivered (FireEvent returns false).

#include "platform/automation/DispatchTable.h"
#include "platform/automation/Variant.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QObject;
class QThread;

namespace platform {

struct EventDecl {
    DispId dispid = 0;
    QString name;
    std::vector<VarType> params;  // by value: events carry no out-parameters
};

// The event interface of a control class. Build once, e.g.
//     static const EventSet events{{1, "GetFile", {VarType::BStr, VarType::I4}},
//                                  {2, "Show", {VarType::I4}}};
class EventSet {
public:
    EventSet() = default;
    EventSet(std::initializer_list<EventDecl> events) : m_events(events) {}
    explicit EventSet(std::vector<EventDecl> events) : m_events(std::move(events)) {}

    const std::vector<EventDecl>& Events() const { return m_events; }
    const EventDecl* Find(DispId dispid) const;
    std::optional<DispId> FindId(QStringView name) const;  // without case

private:
    std::vector<EventDecl> m_events;
};

// What a host connects. Arguments are by value, already converted to the declared
// parameter types.
using EventSink = std::function<void(DispId dispid, std::span<const Variant> args)>;

class IEventSink {
public:
    virtual ~IEventSink() = default;
    virtual void OnEvent(DispId dispid, std::span<const Variant> args) = 0;
};

using SinkCookie = std::uint32_t;  // 0 is never a valid cookie

class EventSource {
public:
    explicit EventSource(const EventSet& events);  // owner thread = the calling thread
    ~EventSource();  // destroy on the owner's thread; queued events are dropped
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    const EventSet& Events() const { return m_events; }

    SinkCookie Advise(EventSink sink);
    // The sink object must outlive its connection (Unadvise before destroying it).
    SinkCookie Advise(IEventSink* sink);
    bool Unadvise(SinkCookie cookie);  // false for an unknown cookie
    std::size_t SinkCount() const;

    // Fires an event with C++ arguments (int16_t, int, long, double, bool, QString,
    // Variant). See the header comment for threads; returns false when the event is not
    // declared or an argument does not convert to its declared type.
    template <class... A> bool FireEvent(DispId dispid, const A&... args)
    {
        return FireEventArgs(dispid, std::vector<Variant>{ToVariant(args)...});
    }
    bool FireEventArgs(DispId dispid, std::vector<Variant> args);

    QThread* OwnerThread() const;

private:
    void Deliver(DispId dispid, const std::vector<Variant>& args);

    struct Connection {
        SinkCookie cookie;
        EventSink sink;
    };
    const EventSet& m_events;
    std::unique_ptr<QObject> m_context;  // lives on the owner thread; queued events target it
    std::shared_ptr<std::vector<Connection>> m_sinks;
    SinkCookie m_nextCookie = 1;
};

}  // namespace platform
