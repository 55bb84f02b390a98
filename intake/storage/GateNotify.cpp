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

std::optional<NamedObject> NotifyNameObject(const GateOwnerLink& link, ObjectRecord& record)
{
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    std::optional<NamedObject> named;
    IGateOwner* owner = link.owner;
    auto name = [&] {
        // No object is named that could not be recorded.
        std::optional<std::filesystem::path> folder = owner->RecordFolder();
        if (!folder)
            return;
        platform::UniqueFd reservation;
        if (std::optional<std::string> path = owner->NameObject(record, &reservation))
            named = NamedObject{*path, *folder, std::move(reservation)};
    };
    if (!platform::SendCall(link.target, name, kNotifyBound))
        return std::nullopt;
    return named;
}

bool NotifyCommitRecord(const GateOwnerLink& link, PendingRecord& pending)
{
    // Sent: success is answered only once the host can find the object, so a
    // record that cannot be committed is a failure the peer hears of.
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    IGateOwner* owner = link.owner;
    bool committed = false;
    if (!platform::SendCall(link.target, [&] { committed = owner->CommitRecord(pending); }, kNotifyBound))
        return false;
    return committed;
}
