#pragma once
// What a created control is to a host that knows it only by its automation
// interface: its dispatch table and event set, invoke by DISPID or by name, and
// event connection. Controls derive from DispatchObject<T> (DispatchObject.h),
// which supplies everything from the class's table; hosts built with the control
// may also call its C++ members directly. Call on the control's thread (the one
// that created it). Failures are DispatchResult codes; no exception leaves Invoke.

#include "platform/automation/DispatchTable.h"
#include "platform/automation/EventSource.h"

#include <QtCore/QStringView>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <typeindex>

class QWidget;

namespace platform {

class IDispatchObject {
public:
    virtual ~IDispatchObject();
    IDispatchObject(const IDispatchObject&) = delete;
    IDispatchObject& operator=(const IDispatchObject&) = delete;

    virtual const DispatchTable& Table() const = 0;
    virtual EventSource& Events() = 0;
    // The control's window when it has one (hosts place and show it), else null.
    // The host's pointer owns the control: a host that gives the window a Qt parent
    // destroys the control before that parent (or takes the window out of it first).
    virtual QWidget* Widget() { return nullptr; }

    // Calls a member. Arguments in declaration order; see DispatchTable::Invoke.
    DispatchResult Invoke(DispId dispid, DispatchKind kind, std::span<const Variant> args = {});
    DispatchResult InvokeByName(QStringView name, DispatchKind kind,
                                std::span<const Variant> args = {});
    // A method call with C++ arguments: obj.Call(6, QString("STORE"), 104).
    template <class... A> DispatchResult Call(DispId dispid, const A&... args)
    {
        const Variant list[] = {ToVariant(args)..., Variant()};
        return Invoke(dispid, DispatchKind::Method, std::span<const Variant>(list, sizeof...(A)));
    }

    // DISPID of a member name, compared without case; std::nullopt when unknown.
    std::optional<DispId> GetIDsOfNames(QStringView name) const;

    SinkCookie Advise(EventSink sink) { return Events().Advise(std::move(sink)); }
    SinkCookie Advise(IEventSink* sink) { return Events().Advise(sink); }
    bool Unadvise(SinkCookie cookie) { return Events().Unadvise(cookie); }

    // Used by the class factory that created the object: the module's live-object
    // count, held while the object lives.
    void AttachLiveCount(std::shared_ptr<std::atomic<int>> count);

protected:
    IDispatchObject() = default;
    // The object the table's invokers call, and its class (it must be the class the
    // table was built for; a mismatch is refused rather than called).
    virtual void* DispatchTarget() = 0;
    virtual std::type_index DispatchTargetClass() const = 0;

private:
    std::shared_ptr<std::atomic<int>> m_liveCount;
};

}  // namespace platform
