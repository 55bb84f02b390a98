/*
 * Keeps one control's event sinks and raises its declared events. EventSet looks up a DISPID, or a
 * name compared without case, by scanning the declarations in order. FireEventArgs checks the
 * event, converts every argument to its declared type, then calls Deliver at once on the owner
 * thread or queues it to m_context, a QObject living on that thread. Deliver walks the same sink
 * list that Advise and Unadvise edit, so sinks may connect and disconnect while an event runs.
 */
#include "platform/automation/EventSource.h"

#include "platform/core/Log.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

namespace platform {

const EventDecl* EventSet::Find(DispId dispid) const
{
    // If two declarations share a DISPID, the first one in the list wins.
    for (const EventDecl& e : m_events)
        if (e.dispid == dispid)
            return &e;
    return nullptr;
}

std::optional<DispId> EventSet::FindId(QStringView name) const
{
    for (const EventDecl& e : m_events)
        if (QStringView(e.name).compare(name, Qt::CaseInsensitive) == 0)
            return e.dispid;
    return std::nullopt;
}

EventSource::EventSource(const EventSet& events)
    : m_events(events), m_context(std::make_unique<QObject>()),
      m_sinks(std::make_shared<std::vector<Connection>>())
{
}

EventSource::~EventSource()
{
    // Destroying the context drops the events still queued to it.
    m_context.reset();
}

SinkCookie EventSource::Advise(EventSink sink)
{
    // A null sink is refused with 0, which is never handed out as a cookie because m_nextCookie
    // starts at 1.
    if (!sink)
        return 0;
    const SinkCookie cookie = m_nextCookie++;
    m_sinks->push_back(Connection{cookie, std::move(sink)});
    return cookie;
}

SinkCookie EventSource::Advise(IEventSink* sink)
{
    if (!sink)
        return 0;
    return Advise([sink](DispId dispid, std::span<const Variant> args) {
        sink->OnEvent(dispid, args);
    });
}

bool EventSource::Unadvise(SinkCookie cookie)
{
    // Only the first connection with this cookie is removed; cookies are distinct because each
    // Advise takes the next number.
    for (auto it = m_sinks->begin(); it != m_sinks->end(); ++it) {
        if (it->cookie == cookie) {
            m_sinks->erase(it);
            return true;
        }
    }
    return false;
}

std::size_t EventSource::SinkCount() const { return m_sinks->size(); }

QThread* EventSource::OwnerThread() const { return m_context->thread(); }

bool EventSource::FireEventArgs(DispId dispid, std::vector<Variant> args)
{
    const EventDecl* decl = m_events.Find(dispid);
    if (!decl) {
        LOG_ERROR("event " << dispid << " is not declared; not raised");
        return false;
    }
    if (args.size() != decl->params.size()) {
        LOG_ERROR("event " << decl->name.toStdString() << " takes " << decl->params.size()
                           << " argument(s), " << args.size() << " given; not raised");
        return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        Variant::Converted c = args[i].ConvertTo(decl->params[i]);
        // A converted value that is still by reference is refused, so sinks only ever receive
        // plain values.
        if (!c.ok() || c.value.IsByRef()) {
            LOG_ERROR("event " << decl->name.toStdString() << ": argument " << i + 1 << " ("
                               << args[i].ToDisplayString().toStdString()
                               << ") does not convert to " << VarTypeName(decl->params[i])
                               << "; not raised");
            return false;
        }
        args[i] = std::move(c.value);
    }
    // Conversion runs before the thread check, so a bad event fails on the caller's thread with
    // false rather than later in the owner's loop.
    if (QThread::currentThread() == m_context->thread()) {
        Deliver(dispid, args);
        return true;
    }
    // From a worker: queue to the owner's loop. Events posted by one thread to one
    // receiver are delivered in posting order.
    return QMetaObject::invokeMethod(
        m_context.get(), [this, dispid, args = std::move(args)] { Deliver(dispid, args); },
        Qt::QueuedConnection);
}

void EventSource::Deliver(DispId dispid, const std::vector<Variant>& args)
{
    // A sink may connect or disconnect sinks (itself included) while it runs: walk a
    // snapshot of the cookies and call only those still connected, each through a
    // copy of its function.
    std::vector<SinkCookie> cookies;
    cookies.reserve(m_sinks->size());
    for (const Connection& c : *m_sinks)
        cookies.push_back(c.cookie);
    for (SinkCookie cookie : cookies) {
        // The cookie is looked up again, so a sink that an earlier sink removed during this event
        // is skipped; a sink added meanwhile is not in the snapshot and only gets later events.
        EventSink sink;
        for (const Connection& c : *m_sinks) {
            if (c.cookie == cookie) {
                sink = c.sink;
                break;
            }
        }
        if (!sink)
            continue;
        // A sink that throws is logged, and the remaining sinks still run.
        try {
            sink(dispid, args);
        } catch (const std::exception& e) {
            LOG_ERROR("event sink for " << dispid << " threw: " << e.what());
        } catch (...) {
            LOG_ERROR("event sink for " << dispid << " threw");
        }
    }
}

}  // namespace platform
