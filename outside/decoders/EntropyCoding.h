#pragma once
// What our own JPEG decoders share: the outcome of a decoding, the reader of
// entropy-coded bits and the small marker helpers around it. Any thread; no
// state beyond one reader per scan.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace codec {

enum class OwnDecodeOutcome {
    Delivered,    // every row went to the callback
    Refused,      // the callback refused a row
    LeftToDcmtk,  // not taken on, or found damaged part way (rows may have gone out)
};

// Reads entropy-coded bits, most significant first, taking out the stuffed zero
// after each 0xFF. At a marker or the end of the data it goes on with zero
// bits and counts them, so that a decoder reading past its data is caught.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t end, size_t position) : m_data(data), m_end(end), m_position(position) {}

    // At least 32 bits in the buffer.
    void Fill()
    {
        if (m_bits >= 32)
            return;
        if (m_position + 8 <= m_end) {
            uint64_t word;
            std::memcpy(&word, m_data + m_position, 8);
            word = __builtin_bswap64(word);
            const uint64_t inverted = ~word;
            const bool anyFF = ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
            if (!anyFF) {
                const int bytes = (63 - m_bits) >> 3;
                const uint64_t taken = word >> (64 - 8 * bytes);
                m_buffer |= taken << (64 - m_bits - 8 * bytes);
                m_bits += 8 * bytes;
                m_position += size_t(bytes);
                return;
            }
        }
        while (m_bits <= 56) {
            uint64_t byte = 0;
            if (m_position < m_end && m_data[m_position] != 0xFF) {
                byte = m_data[m_position++];
            } else if (m_position + 1 < m_end && m_data[m_position + 1] == 0x00) {
                byte = 0xFF;
                m_position += 2;
            } else {
                m_padding += 8;
            }
            m_buffer |= byte << (56 - m_bits);
            m_bits += 8;
        }
    }

    uint32_t Peek(int count) const { return uint32_t(m_buffer >> (64 - count)); }
    void Skip(int count)
    {
        m_buffer <<= count;
        m_bits -= count;
    }
    // True when bits past the data were taken.
    bool Overran() const { return m_bits < m_padding; }
    // Whole bytes of data still held in the buffer.
    int HeldBytes() const { return (m_bits - m_padding) / 8; }
    size_t Position() const { return m_position; }
    void Restart(size_t position)
    {
        m_position = position;
        m_buffer = 0;
        m_bits = 0;
        m_padding = 0;
    }

private:
    const uint8_t* m_data;
    size_t m_end;
    size_t m_position;
    uint64_t m_buffer = 0;
    int m_bits = 0;
    int m_padding = 0;
};

// The big-endian 16-bit word at p.
inline int ReadWord(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// The position of the marker at `at`, past the 0xFF fill bytes before it.
inline size_t PastFillBytes(const std::vector<uint8_t>& bytes, size_t at)
{
    while (at + 1 < bytes.size() && bytes[at] == 0xFF && bytes[at + 1] == 0xFF)
        ++at;
    return at;
}

// True when the reader stands, its data used up to the last partial byte, right
// before the marker `marker` (fill bytes allowed); `after` is then the position
// past the marker.
inline bool AtMarker(const BitReader& reader, const std::vector<uint8_t>& bytes, int marker, size_t& after)
{
    const size_t at = PastFillBytes(bytes, reader.Position());
    if (reader.Overran() || reader.HeldBytes() > 0 || at + 2 > bytes.size() || bytes[at] != 0xFF ||
        bytes[at + 1] != marker)
        return false;
    after = at + 2;
    return true;
}

}  // namespace codec
