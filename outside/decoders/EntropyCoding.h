#pragma once
// What our own JPEG decoders share: the outcome of a decoding, the reader of
// entropy-coded bits, the canonical Huffman codes behind their quick look-ups,
// and the walk over the marker segments before a scan. Any thread; no state
// beyond one reader per scan.

#include <array>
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
    // Skip(entry & 63) for a table entry whose bits 5 and 6 are clear: the
    // shift takes the entry as it is (a shift count's upper bits are ignored),
    // one step less between a look-up and the next.
    void SkipBy(int32_t entry)
    {
        m_buffer <<= (entry & 63);
        m_bits -= entry & 31;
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

// The signed value that `size` (1..16) extra bits stand for.
inline int ExtendValue(int bits, int size)
{
    return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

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

// The canonical codes of a DHT table, for the codes a quick look-up does not
// hold: per length the largest code and the offset from a code to its
// symbol's index.
struct CanonicalCodes {
    std::array<int32_t, 17> largestCode{};   // per length, -1 without codes
    std::array<int32_t, 17> symbolOffset{};  // symbol index = code + offset
    std::array<uint8_t, 256> symbols{};

    // Builds the codes from the counts of codes per length 1..16 and the
    // symbols, calling perCode(code, length, symbol) for each, which may refuse
    // the symbol. False for a table that overflows its code space (IJG refuses
    // those), holds other than `total` symbols, or whose symbol was refused.
    template <typename PerCode>
    bool Build(const uint8_t* counts, const uint8_t* symbolList, int total, PerCode perCode)
    {
        int code = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int count = counts[length - 1];
            if (count > 0 && code + count >= (1 << length))
                return false;
            symbolOffset[size_t(length)] = index - code;
            for (int i = 0; i < count; ++i, ++index, ++code) {
                symbols[size_t(index)] = symbolList[index];
                if (!perCode(code, length, symbolList[index]))
                    return false;
            }
            largestCode[size_t(length)] = count > 0 ? code - 1 : -1;
            code <<= 1;
        }
        return index == total;
    }

    // Takes the code at the reader, known to be at least `shortest` bits long,
    // and gives its symbol; false when no code of up to 16 bits matches.
    bool DecodeLong(BitReader& reader, int shortest, int& symbol) const
    {
        int length = shortest;
        int code = int(reader.Peek(length));
        while (length <= 16 && code > largestCode[size_t(length)]) {
            ++length;
            code = length <= 16 ? int(reader.Peek(length)) : 0;
        }
        if (length > 16)
            return false;
        symbol = symbols[size_t(code + symbolOffset[size_t(length)])];
        reader.Skip(length);
        return true;
    }
};

// What a header walk does after a segment.
enum class SegmentStep { Next, AtScan, Refuse };

// Walks the marker segments after SOI, calling visit(marker, body, body size,
// end of the segment) for each, until it answers AtScan (true) or Refuse
// (false). False too for bytes that are no segment, a segment running past
// the data, restart or TEM markers, and data that ends first.
template <typename Visit>
bool WalkHeaderSegments(const std::vector<uint8_t>& bytes, Visit visit)
{
    size_t pos = 2;
    const size_t size = bytes.size();
    while (pos + 4 <= size) {
        if (bytes[pos] != 0xFF)
            return false;
        const int marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return false;  // no place for these before the scan
        const size_t length = size_t(ReadWord(&bytes[pos + 2]));
        if (length < 2 || pos + 2 + length > size)
            return false;
        switch (visit(marker, &bytes[pos + 4], length - 2, pos + 2 + length)) {
        case SegmentStep::Next: break;
        case SegmentStep::AtScan: return true;
        case SegmentStep::Refuse: return false;
        }
        pos += 2 + length;
    }
    return false;
}

// Calls perTable(class, id, counts, symbols, total) for each table of a DHT
// segment's body; false for a malformed body, an id past 3, or a table
// perTable refuses.
template <typename PerTable>
bool ForEachHuffmanTable(const uint8_t* body, size_t size, PerTable perTable)
{
    size_t at = 0;
    while (at + 17 <= size) {
        const int kind = body[at] >> 4, id = body[at] & 0x0F;
        int total = 0;
        for (size_t i = 0; i < 16; ++i)
            total += body[at + 1 + i];
        if (id > 3 || total > 256 || at + 17 + size_t(total) > size)
            return false;
        if (!perTable(kind, id, body + at + 1, body + at + 17, total))
            return false;
        at += 17 + size_t(total);
    }
    return at == size;
}

}  // namespace codec
