/*
 * Delivers print notices to the control's thread. The page hand-over is sent and waited for under
 * KelvaneMutex for at most a minute. The pages-left notice is posted and not waited for.
 */
#include "intake/storage/PrintFileNotify.h"

#include <chrono>

namespace {
constexpr std::chrono::milliseconds kNotifyBound{60000};
}  // namespace

bool NotifyPrintFile(const GateOwnerLink& link, const std::string& path)
{
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    IGateOwner* owner = link.owner;
    bool moved = false;
    if (!platform::SendCall(
            link.target,
            [&] {
                // The cast runs on the target thread; an owner that is not an IPrintOwner gives
                // false.
                auto* printOwner = dynamic_cast<IPrintOwner*>(owner);
                moved = printOwner != nullptr && printOwner->TakePrintFile(path);
            },
            kNotifyBound))
        return false;
    return moved;
}

void NotifyPrintPagesLeft(const GateOwnerLink& link)
{
    IGateOwner* owner = link.owner;
    platform::PostCall(link.target, [owner] {
        if (auto* printOwner = dynamic_cast<IPrintOwner*>(owner))
            printOwner->PrintPagesLeft();
    });
}
