#include "intake/storage/PrintFileNotify.h"

#include <chrono>

namespace {
constexpr std::chrono::milliseconds kNotifyBound{60000};
}  // namespace

bool NotifyPrintFile(const GateOwnerLink& link, const std::string& path)
{
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    IGateOwner* owner = link.owner;
    bool copied = false;
    if (!platform::SendCall(
            link.target,
            [&] {
                auto* printOwner = dynamic_cast<IPrintOwner*>(owner);
                copied = printOwner != nullptr && printOwner->TakePrintFile(path);
            },
            kNotifyBound))
        return false;
    return copied;
}
