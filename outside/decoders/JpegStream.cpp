#include "outside/decoders/JpegStream.h"

namespace codec {
namespace {

bool IsStartOfFrame(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void ReadFrameHeader(int marker, const uint8_t* segment, size_t length, JpegFrameInfo& info)
{
    // segment: the bytes after the two length bytes.
    if (length < 6)
        return;
    info.precision = segment[0];
    info.rows = (segment[1] << 8) | segment[2];
    info.columns = (segment[3] << 8) | segment[4];
    info.components = segment[5];
    info.lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
    info.arithmetic = marker >= 0xC9;
}

}  // namespace

std::optional<JpegStream> ReadJpegStream(FILE* file, size_t maxBytes)
{
    if (!file)
        return std::nullopt;
    JpegStream out;
    auto& bytes = out.bytes;
    bytes.reserve(1 << 16);
    int c0 = getc_unlocked(file);
    int c1 = getc_unlocked(file);
    if (c0 != 0xFF || c1 != 0xD8)
        return std::nullopt;
    bytes.push_back(0xFF);
    bytes.push_back(0xD8);
    bool haveFrame = false;
    int c = getc_unlocked(file);
    for (;;) {
        // c holds the byte where a marker is expected.
        if (c != 0xFF)
            return std::nullopt;
        int marker;
        do {
            marker = getc_unlocked(file);
        } while (marker == 0xFF);
        if (marker == EOF || marker == 0)
            return std::nullopt;
        bytes.push_back(0xFF);
        bytes.push_back(uint8_t(marker));
        if (marker == 0xD9) {
            if (!haveFrame)
                return std::nullopt;
            return out;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            c = getc_unlocked(file);
            continue;
        }
        int hi = getc_unlocked(file);
        int lo = getc_unlocked(file);
        if (hi == EOF || lo == EOF)
            return std::nullopt;
        size_t length = size_t((hi << 8) | lo);
        if (length < 2 || bytes.size() + length > maxBytes)
            return std::nullopt;
        bytes.push_back(uint8_t(hi));
        bytes.push_back(uint8_t(lo));
        size_t start = bytes.size();
        bytes.resize(start + length - 2);
        if (length > 2 && fread(bytes.data() + start, 1, length - 2, file) != length - 2)
            return std::nullopt;
        if (IsStartOfFrame(marker)) {
            ReadFrameHeader(marker, bytes.data() + start, length - 2, out.frame);
            haveFrame = true;
        }
        if (marker != 0xDA) {
            c = getc_unlocked(file);
            continue;
        }
        // Entropy-coded data: runs until a marker other than a stuffed zero or a restart.
        for (;;) {
            c = getc_unlocked(file);
            if (c == EOF)
                return std::nullopt;
            if (c != 0xFF) {
                bytes.push_back(uint8_t(c));
                continue;
            }
            int next = getc_unlocked(file);
            while (next == 0xFF)
                next = getc_unlocked(file);
            if (next == EOF)
                return std::nullopt;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                bytes.push_back(0xFF);
                bytes.push_back(uint8_t(next));
                if (bytes.size() > maxBytes)
                    return std::nullopt;
                continue;
            }
            ungetc(next, file);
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
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return std::nullopt;
        int marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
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
            if (info.precision == 0)
                return std::nullopt;
            return info;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace codec
