/*
 * Copies one JPEG stream from a C stream into memory, marker segment by marker segment up to its
 * EOI, and notes the frame header on the way; it can also read that header from a stream already
 * in memory. ReadJpegStream pulls its bytes through ForwardReader, which reads ahead in blocks
 * and, when destroyed, seeks back so the stream stands right after the last byte taken. Both
 * readers use IsStartOfFrame and ReadFrameHeader to fill a JpegFrameInfo from the SOF segment.
 * After SOS, the entropy-coded data is copied up to the next marker that is neither a stuffed zero
 * nor a restart.
 */
#include "outside/decoders/JpegStream.h"

#include <algorithm>
#include <cstring>

namespace codec {
namespace {

bool IsStartOfFrame(int marker)
{
    // SOF markers run from C0 to CF, except DHT (C4), the reserved JPG marker (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void ReadFrameHeader(int marker, const uint8_t* segment, size_t length, JpegFrameInfo& info)
{
    // segment: the bytes after the two length bytes.
    if (length < 6)
        return;
    info.precision = segment[0];
    // Rows come before columns in the header, each as a big-endian word: bytes 0x02 0x00 give 512.
    info.rows = (segment[1] << 8) | segment[2];
    info.columns = (segment[3] << 8) | segment[4];
    info.components = segment[5];
    info.lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
    // Among the SOF markers IsStartOfFrame accepts, those from C9 up are the arithmetic-coded
    // ones.
    info.arithmetic = marker >= 0xC9;
}

// Reads a C stream ahead in blocks and, when done, seeks back over what it
// read ahead, so the stream stands right after the last byte taken. A stream
// that cannot seek is read a byte at a time.
class ForwardReader {
public:
    // A negative ftello means the stream cannot report its position, so it is read a byte at a
    // time and there is never any read-ahead to give back.
    explicit ForwardReader(FILE* file) : m_file(file), m_block(ftello(file) >= 0 ? sizeof m_buffer : 1) {}
    ~ForwardReader()
    {
        // Bytes that were read ahead but not taken are returned by seeking back over them.
        if (m_size > m_at)
            (void)fseeko(m_file, -off_t(m_size - m_at), SEEK_CUR);
    }
    ForwardReader(const ForwardReader&) = delete;
    ForwardReader& operator=(const ForwardReader&) = delete;

    int Get()
    {
        if (m_at == m_size && !Refill())
            return EOF;
        return m_buffer[m_at++];
    }
    // Gives back the byte the last Get returned.
    void Unget() { --m_at; }
    // Appends count bytes to out; false when the stream ends first.
    bool Read(std::vector<uint8_t>& out, size_t count)
    {
        while (count > 0) {
            if (m_at == m_size && !Refill())
                return false;
            const size_t n = std::min(count, m_size - m_at);
            out.insert(out.end(), m_buffer + m_at, m_buffer + m_at + n);
            m_at += n;
            count -= n;
        }
        return true;
    }
    // Appends the bytes up to the next 0xFF (left unread) to out.
    void ReadUpToFF(std::vector<uint8_t>& out)
    {
        // When the stream ends before any 0xFF is found, this returns with everything copied, and
        // the caller's next Get sees EOF.
        while (m_at < m_size || Refill()) {
            const uint8_t* from = m_buffer + m_at;
            const auto* ff = static_cast<const uint8_t*>(std::memchr(from, 0xFF, m_size - m_at));
            const size_t n = ff ? size_t(ff - from) : m_size - m_at;
            out.insert(out.end(), from, from + n);
            m_at += n;
            if (ff)
                return;
        }
    }

private:
    bool Refill()
    {
        m_at = 0;
        m_size = std::fread(m_buffer, 1, m_block, m_file);
        return m_size > 0;
    }

    FILE* m_file;
    size_t m_block;
    uint8_t m_buffer[16384];
    size_t m_at = 0, m_size = 0;
};

}  // namespace

std::optional<JpegStream> ReadJpegStream(FILE* file, size_t maxBytes)
{
    if (!file)
        return std::nullopt;
    JpegStream out;
    auto& bytes = out.bytes;
    bytes.reserve(1 << 16);
    ForwardReader in(file);
    int c0 = in.Get();
    int c1 = in.Get();
    if (c0 != 0xFF || c1 != 0xD8)
        return std::nullopt;
    bytes.push_back(0xFF);
    bytes.push_back(0xD8);
    bool haveFrame = false;
    int c = in.Get();
    for (;;) {
        // c holds the byte where a marker is expected.
        if (c != 0xFF)
            return std::nullopt;
        int marker;
        // Fill bytes of 0xFF before a marker are dropped, so only one FF is stored.
        do {
            marker = in.Get();
        } while (marker == 0xFF);
        // Outside a scan, 0xFF 0x00 is not a marker.
        if (marker == EOF || marker == 0)
            return std::nullopt;
        bytes.push_back(0xFF);
        bytes.push_back(uint8_t(marker));
        if (marker == 0xD9) {
            if (!haveFrame)
                return std::nullopt;
            return out;
        }
        // TEM and RST0–RST7 carry no length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            c = in.Get();
            continue;
        }
        int hi = in.Get();
        int lo = in.Get();
        if (hi == EOF || lo == EOF)
            return std::nullopt;
        size_t length = size_t((hi << 8) | lo);
        // The length counts its own two bytes, so 2 means an empty segment. The maxBytes limit is
        // checked before anything is read.
        if (length < 2 || bytes.size() + length > maxBytes)
            return std::nullopt;
        bytes.push_back(uint8_t(hi));
        bytes.push_back(uint8_t(lo));
        size_t start = bytes.size();
        if (!in.Read(bytes, length - 2))
            return std::nullopt;
        if (IsStartOfFrame(marker)) {
            ReadFrameHeader(marker, bytes.data() + start, length - 2, out.frame);
            haveFrame = true;
        }
        if (marker != 0xDA) {
            c = in.Get();
            continue;
        }
        // Entropy-coded data: runs until a marker other than a stuffed zero or a restart.
        for (;;) {
            in.ReadUpToFF(bytes);
            // The limit is checked after each chunk, so oversized scan data stops the read early.
            if (bytes.size() > maxBytes)
                return std::nullopt;
            c = in.Get();
            if (c == EOF)
                return std::nullopt;
            int next = in.Get();
            while (next == 0xFF)
                next = in.Get();
            if (next == EOF)
                return std::nullopt;
            // Stuffed zeros and restarts stay in the data as their two bytes. Any extra fill bytes
            // before them are dropped.
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                bytes.push_back(0xFF);
                bytes.push_back(uint8_t(next));
                continue;
            }
            // The marker byte is given back and c is set to 0xFF, so the outer loop reads that
            // byte as the next marker.
            in.Unget();
            c = 0xFF;
            break;
        }
    }
}

std::optional<JpegFrameInfo> ParseJpegFrameInfo(const uint8_t* data, size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    size_t pos = 2;
    // Each step needs four bytes: the marker and its length.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return std::nullopt;
        int marker = data[pos + 1];
        // A fill byte: moving on by one puts pos on the next 0xFF.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // Reaching SOS or EOI before any SOF means the stream has no frame header.
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        size_t length = size_t((data[pos + 2] << 8) | data[pos + 3]);
        if (length < 2 || pos + 2 + length > size)
            return std::nullopt;
        if (IsStartOfFrame(marker)) {
            JpegFrameInfo info;
            ReadFrameHeader(marker, data + pos + 4, length - 2, info);
            // A precision of 0 means the SOF segment was too short for ReadFrameHeader to fill in.
            if (info.precision == 0)
                return std::nullopt;
            return info;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace codec
