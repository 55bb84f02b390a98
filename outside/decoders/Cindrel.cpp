// Cindrel: the RLE lossless frame decoder. A frame is a 64-byte header of
// segment offsets followed by PackBits segments, one per byte plane (most
// significant plane of each sample first); LoadRLE scatters each segment
// straight into the interleaved output. Reads only forward from the stream.

#include "outside/decoders/RowDelivery.h"

#include <cstring>

namespace {

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Forward-only reader that counts the bytes taken from the fragment start.
class FragmentReader {
public:
    explicit FragmentReader(FILE* file) : m_file(file) {}
    int Get()
    {
        int c = getc_unlocked(m_file);
        if (c != EOF)
            ++m_position;
        return c;
    }
    size_t Read(uint8_t* out, size_t count)
    {
        size_t n = fread(out, 1, count, m_file);
        m_position += n;
        return n;
    }
    bool SkipTo(uint64_t position)
    {
        while (m_position < position)
            if (Get() == EOF)
                return false;
        return m_position == position;
    }
    uint64_t Position() const { return m_position; }

private:
    FILE* m_file;
    uint64_t m_position = 0;
};

// Decodes one PackBits segment into count bytes spaced stride apart; stops at
// limit (the next segment's start) when that is not 0.
bool DecodeSegment(FragmentReader& in, uint64_t limit, uint8_t* out, size_t count, size_t stride)
{
    size_t produced = 0;
    while (produced < count) {
        if (limit && in.Position() >= limit)
            return false;
        int control = in.Get();
        if (control == EOF)
            return false;
        if (control < 128) {
            size_t n = size_t(control) + 1;
            if (n > count - produced)
                return false;
            for (size_t i = 0; i < n; ++i) {
                int c = in.Get();
                if (c == EOF)
                    return false;
                out[(produced + i) * stride] = uint8_t(c);
            }
            produced += n;
        } else if (control > 128) {
            size_t n = 257 - size_t(control);
            if (n > count - produced)
                return false;
            int c = in.Get();
            if (c == EOF)
                return false;
            for (size_t i = 0; i < n; ++i)
                out[(produced + i) * stride] = uint8_t(c);
            produced += n;
        }
    }
    return true;
}

}  // namespace

CODEC_EXPORT int LoadRLE(FILE* file, int columns, int rows, int bits, int samples, unsigned char* output)
{
    if (!file || !output || columns <= 0 || rows <= 0 || (bits != 8 && bits != 16) ||
        (samples != 1 && samples != 3))
        return 0;
    const size_t bytesPerSample = size_t(bits / 8);
    const size_t pixelBytes = bytesPerSample * size_t(samples);
    const size_t pixels = size_t(columns) * size_t(rows);
    FragmentReader in(file);
    uint8_t header[64];
    if (in.Read(header, sizeof header) != sizeof header)
        return 0;
    const uint32_t segments = ReadLe32(header);
    if (segments != bytesPerSample * size_t(samples))
        return 0;
    uint32_t offsets[16];
    for (uint32_t i = 0; i < segments; ++i) {
        offsets[i] = ReadLe32(header + 4 + 4 * i);
        if (offsets[i] < 64 || (i > 0 && offsets[i] <= offsets[i - 1]))
            return 0;
    }
    for (uint32_t k = 0; k < segments; ++k) {
        const size_t sample = k / bytesPerSample;
        const size_t plane = k % bytesPerSample;  // 0: most significant byte
        const size_t byteInSample = bytesPerSample - 1 - plane;  // host order is little-endian
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are written in host order");
        if (!in.SkipTo(offsets[k]))
            return 0;
        const uint64_t limit = k + 1 < segments ? offsets[k + 1] : 0;
        if (!DecodeSegment(in, limit, output + sample * bytesPerSample + byteInSample, pixels, pixelBytes))
            return 0;
    }
    return 1;
}
