/*
 * Builds capture UIDs of the form root.N.T.K.C from one process-wide maker, whose N and T are
 * fixed at first use and whose atomic counter C is raised for each UID. AcceptsRoot bounds the
 * worst-case length before Make joins the parts.
 */
#include "capture/tools/records/CaptureUidMaker.h"

#include "capture/tools/clocks/SteadyClock.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QString>
#include <QtCore/QSysInfo>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace grapnel {

namespace {

constexpr std::size_t kMaxUid = 64;
// Ten digits is the most that a 32-bit counter prints (4294967295), so the length check assumes
// the widest C.
constexpr std::size_t kCounterDigits = 10;  // 2^32 - 1

std::uint64_t HostNumber()
{
    // FNV-1a of the host name, kept to five digits.
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : QSysInfo::machineHostName().toStdString()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // Reduces the hash to 0 through 99999.
    return hash % 100000;
}

}  // namespace

CaptureUidMaker::CaptureUidMaker(std::uint64_t processNumber, std::uint32_t timestamp, std::uint32_t counter)
    : m_process(processNumber), m_timestamp(timestamp), m_counter(counter)
{
}

CaptureUidMaker& CaptureUidMaker::ForProcess()
{
    // For a host number of 42 and pid 1234, N is 43×10^7+1234 = 430001234; the +1 keeps the host
    // part when the host number is 0.
    static CaptureUidMaker maker(
        (HostNumber() + 1) * 10000000ull + std::uint64_t(getpid()) % 10000000ull,
        std::uint32_t(std::time(nullptr)),
        (std::uint32_t(std::abs(std::rand())) + SteadyMilliseconds()) & 0xFFF);
    return maker;
}

bool CaptureUidMaker::AcceptsRoot(std::string_view root) const
{
    if (!platform::IsValidDicomUid(root))
        return false;
    const std::size_t longest = root.size() + 1 + std::to_string(m_process).size() + 1 +
                                std::to_string(m_timestamp).size() + 3 + kCounterDigits;
    return longest <= kMaxUid;
}

std::optional<std::string> CaptureUidMaker::Make(std::string_view root, UidKind kind)
{
    if (!AcceptsRoot(root))
        return std::nullopt;
    // The atomic pre-increment gives each concurrent caller a distinct counter value.
    const std::uint32_t counter = ++m_counter;
    return std::string(root) + "." + std::to_string(m_process) + "." + std::to_string(m_timestamp) + "." +
           std::to_string(int(kind)) + "." + std::to_string(counter);
}

}  // namespace grapnel
