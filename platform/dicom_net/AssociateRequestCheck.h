#pragma once
// Checks an A-ASSOCIATE-RQ unit byte by byte before CTN parses it: the fixed
// header present, every item and sub-item inside its parent, the items a request
// must hold, field lengths within what DICOM allows (UIDs up to 64 characters,
// the implementation version name up to 16), and a maximum length the answers can
// be cut to (0, or at least 16 bytes). Pure function; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class RequestFault {
    None,
    Malformed,     // the structure is broken: answered with A-ABORT
    Unacceptable,  // well formed, but a field is out of bounds or missing: A-ASSOCIATE-RJ
};

struct RequestCheck {
    RequestFault fault = RequestFault::None;
    std::string reason;  // what was wrong, for the log
};

// `unit` is the whole unit, its 6-byte header included.
RequestCheck CheckAssociateRequest(const std::uint8_t* unit, std::size_t size);

// The bytes of an A-ABORT and of an A-ASSOCIATE-RJ with the given DICOM numbers.
std::string AbortUnit(std::uint8_t source, std::uint8_t reason);
std::string RejectUnit(std::uint8_t result, std::uint8_t source, std::uint8_t reason);

}  // namespace platform
