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
    // Sent: success is answered only once the host can find the object, so a
    // record that cannot be written is a failure the peer hears of.
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    IGateOwner* owner = link.owner;
    bool recorded = false;
    if (!platform::SendCall(link.target, [&] { recorded = owner->RecordObject(record); },
                            kNotifyBound))
        return false;
    return recorded;
}
