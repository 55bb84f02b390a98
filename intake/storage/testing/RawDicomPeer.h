#pragma once
// A DICOM peer written byte by byte for the tests that need what no tool sends:
// many associations held open at once, a silent association, a C-STORE whose
// instance UID is not a UID. Blocking socket calls with receive time-outs; one
// thread per peer (run it off the UI thread, which must keep serving the gate).

#include "platform/core/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace storage_test {

class RawDicomPeer {
public:
    RawDicomPeer() = default;
    ~RawDicomPeer();
    RawDicomPeer(const RawDicomPeer&) = delete;
    RawDicomPeer& operator=(const RawDicomPeer&) = delete;

    bool Connect(int port);
    // Sends A-ASSOCIATE-RQ proposing `abstractSyntax` (context id 1) in implicit
    // little endian.
    bool SendAssociateRequest(const std::string& calledAe, const std::string& abstractSyntax,
                              const std::string& applicationContext = "1.2.840.10008.3.1.1.1");
    // The type of the next unit (0x02 accept, 0x03 reject, 0x07 abort ...), or
    // nullopt when none arrives within `timeoutMs` or the connection closed.
    std::optional<std::uint8_t> ReadUnitType(int timeoutMs);
    // A C-STORE request with a tiny data set on context 1; the status of the
    // answer, or nullopt when none arrived.
    std::optional<std::uint16_t> Store(const std::string& sopClass, const std::string& sopInstance,
                                       int timeoutMs);
    bool Release(int timeoutMs);  // A-RELEASE-RQ, then waits for A-RELEASE-RP
    // True when the peer (the gate) closed the connection within `timeoutMs`.
    bool ClosedWithin(int timeoutMs);
    void Close();

    // The last unit read (header included).
    const std::vector<std::uint8_t>& LastUnit() const { return m_unit; }

private:
    bool SendAll(const std::string& bytes);
    bool ReadExactly(std::uint8_t* out, std::size_t size, int timeoutMs);

    platform::UniqueFd m_socket;
    std::vector<std::uint8_t> m_unit;
};

}  // namespace storage_test
