#pragma once
// The UIDs of captured studies, series and images: root.N.T.K.C with N a number of
// this host and process, T the calendar second this process first made one, K the
// kind (1 study, 2 series, 3 image) and C a counter raised by one per UID. N and T
// are fixed per process and C only moves forward, so UIDs of two controls, or two
// processes started in the same second, never meet. A root that is not digits and
// dots, or that would make a UID longer than 64 characters, is refused. Thread-safe.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace grapnel {

enum class UidKind : int { Study = 1, Series = 2, Image = 3 };

class CaptureUidMaker {
public:
    CaptureUidMaker(std::uint64_t processNumber, std::uint32_t timestamp, std::uint32_t counter);
    // The process's maker: N from the host name and the process id, T the current
    // second, C (rand() + milliseconds) & 0xFFF, as the capture library begins it.
    static CaptureUidMaker& ForProcess();

    // True when every UID this maker can make under root stays within 64 characters.
    bool AcceptsRoot(std::string_view root) const;
    // A new UID; none (and the counter untouched) when the root is refused.
    std::optional<std::string> Make(std::string_view root, UidKind kind);

    std::uint32_t Counter() const { return m_counter.load(); }

private:
    std::uint64_t m_process;
    std::uint32_t m_timestamp;
    std::atomic<std::uint32_t> m_counter;
};

}  // namespace grapnel
