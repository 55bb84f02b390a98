#pragma once
// The link's wire message: a 12-byte header of three little-endian int32 (command,
// payload length, payload type) followed by the payload. In memory a message is a
// record of length + 16 zero-filled bytes (header, payload, 4 zeros that make a
// text NUL-terminated); the same record is the unit of a message recording.
// Plain functions and values, callable from any thread.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace pair_wire {

inline constexpr std::int32_t kHeaderSize = 12;
inline constexpr std::int32_t kRecordTail = 4;
// Largest payload of every type except file streams.
inline constexpr std::int32_t kMaxPayload = 32768;

enum PairType : std::int32_t {
    PAIR_TYPE_TEXT = 1,
    PAIR_TYPE_LONG = 2,
    PAIR_TYPE_DOUBLE = 3,
    PAIR_TYPE_FILENAME = 7,
    PAIR_TYPE_FILESTREAM = 9,
};

inline constexpr std::int32_t CMD_HELLO = 0;

struct PairMessageHeader {
    std::int32_t command = 0;
    std::int32_t length = 0;
    std::int32_t type = 0;
};

// Little-endian int32 at p (the wire's byte order whatever the host's).
inline std::int32_t ReadInt32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                     static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

inline void WriteInt32(char* p, std::int32_t value)
{
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline PairMessageHeader ReadHeader(const char* p)
{
    return {ReadInt32(p), ReadInt32(p + 4), ReadInt32(p + 8)};
}

inline void WriteHeader(char* p, const PairMessageHeader& header)
{
    WriteInt32(p, header.command);
    WriteInt32(p + 4, header.length);
    WriteInt32(p + 8, header.type);
}

inline double ReadDouble(const char* p)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | static_cast<unsigned char>(p[i]);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void WriteDouble(char* p, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

// One message in memory: header, payload, 4 trailing zeros.
struct MessageRecord {
    std::vector<char> bytes;

    PairMessageHeader Header() const { return ReadHeader(bytes.data()); }
    const char* Payload() const { return bytes.data() + kHeaderSize; }
    std::int32_t Length() const { return ReadInt32(bytes.data() + 4); }
    // Bytes that go on the wire (header and payload, not the trailing zeros).
    std::size_t WireSize() const { return bytes.size() - kRecordTail; }
};

// A record of the given header and payload; throws std::bad_alloc when the memory
// is not there (callers turn that into FALSE).
std::unique_ptr<MessageRecord> MakeRecord(std::int32_t command, std::int32_t type, std::string_view payload);

}  // namespace pair_wire
