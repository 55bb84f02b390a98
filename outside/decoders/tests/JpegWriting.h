#pragma once
// Writes JPEG streams for the decoder tests: marker segments, and entropy-coded
// bits with a stuffed zero after each 0xFF byte and ones padding the last byte.

#include <cstdint>
#include <vector>

namespace codec::testing {

class JpegBytesWriter {
public:
    std::vector<uint8_t> bytes{0xFF, 0xD8};

    void Marker(uint8_t marker) { bytes.insert(bytes.end(), {0xFF, marker}); }

    void Segment(uint8_t marker, const std::vector<uint8_t>& body)
    {
        const size_t length = body.size() + 2;
        bytes.insert(bytes.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        bytes.insert(bytes.end(), body.begin(), body.end());
    }

    // The low `count` bits of value, most significant first.
    void Bits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = uint8_t(m_byte << 1 | ((value >> i) & 1));
            if (++m_bits == 8) {
                bytes.push_back(m_byte);
                if (m_byte == 0xFF)
                    bytes.push_back(0x00);
                m_byte = 0;
                m_bits = 0;
            }
        }
    }

    // Fills the last byte with ones, as before a marker.
    void PadByte()
    {
        while (m_bits != 0)
            Bits(1, 1);
    }

private:
    uint8_t m_byte = 0;
    int m_bits = 0;
};

}  // namespace codec::testing
