#include "intake/storage/GateNotify.h"

#include <chrono>

namespace {
// A control that does not serve its worker within this bound (its thread blocked
// outside its event loop) fails the object instead of hanging the association.
constexpr std::chrono::milliseconds kNotifyBound{60000};
}  // namespace

std::mutex& KelvaneMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string> NotifyNameObject(const GateOwnerLink& link, ObjectRecord& record)
{
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    std::optional<std::string> path;
    IGateOwner* owner = link.owner;
    if (!platform::SendCall(link.target, [&] { path = owner->NameObject(record); }, kNotifyBound))
        return std::nullopt;
    return path;
}

bool NotifyObjectStored(const GateOwnerLink& link, const ObjectRecord& record)
{
    // Posted: the worker need not wait for the record file, and the control's
    // thread still handles the notifications one at a time, in order.
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    IGateOwner* owner = link.owner;
    return platform::PostCall(link.target, [owner, record] { owner->RecordObject(record); });
}
