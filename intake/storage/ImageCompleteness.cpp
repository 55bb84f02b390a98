#include "intake/storage/ImageCompleteness.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemEnd = 0xFFFEE00D;
constexpr std::uint32_t kSequenceEnd = 0xFFFEE0DD;
constexpr std::uint32_t kSopClass = 0x00080016;
constexpr std::uint32_t kSamples = 0x00280002;
constexpr std::uint32_t kFrames = 0x00280008;
constexpr std::uint32_t kRows = 0x00280010;
constexpr std::uint32_t kColumns = 0x00280011;
constexpr std::uint32_t kBitsAllocated = 0x00280100;
constexpr std::uint32_t kPixelData = 0x7FE00010;
constexpr std::uint32_t kFloatPixelData = 0x7FE00008;
constexpr std::uint32_t kDoublePixelData = 0x7FE00009;

// Classes whose objects always carry pixel data: the system's image classes
// (its modality table's image rows and its capture class).
constexpr std::string_view kImageClasses[] = {
    "1.2.840.10008.5.1.4.1.1.1",     "1.2.840.10008.5.1.4.1.1.2",       "1.2.840.10008.5.1.4.1.1.4",
    "1.2.840.10008.5.1.4.1.1.20",    "1.2.840.10008.5.1.4.1.1.6",       "1.2.840.10008.5.1.4.1.1.6.1",
    "1.2.840.10008.5.1.4.1.1.3.1",   "1.2.840.10008.5.1.4.1.1.3",       "1.2.840.10008.5.1.4.1.1.7",
    "1.2.840.10008.5.1.4.1.1.12.1",  "1.2.840.10008.5.1.4.1.1.12.2",    "1.2.840.10008.5.1.4.1.1.128",
    "1.2.840.10008.5.1.4.1.1.481.1", "1.2.840.10008.5.1.4.1.1.481.2",   "1.2.840.10008.5.1.4.1.1.2000.2.0001",
};

struct Encoding {
    bool explicitVr;
    bool bigEndian;
};

// What the top level of a data set says about its image.
struct ImageFacts {
    std::optional<std::string> sopClass;
    std::uint64_t samples = 1, frames = 1, rows = 0, columns = 0, bitsAllocated = 0;
    bool hasGeometry = false;
    bool pixelPresent = false;
    bool encapsulated = false;
    std::uint64_t pixelLength = 0;  // native pixel data
    int fragments = 0;              // encapsulated items, the offset table included
};

// Reads a file at positions of its own (pread), never past its size.
class ElementReader {
public:
    explicit ElementReader(const std::filesystem::path& file)
        : m_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat info {};
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode))
            m_size = static_cast<std::uint64_t>(info.st_size);
    }
    ~ElementReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ElementReader(const ElementReader&) = delete;
    ElementReader& operator=(const ElementReader&) = delete;

    bool Ok() const { return m_fd >= 0; }
    std::uint64_t Size() const { return m_size; }
    std::uint64_t Position() const { return m_pos; }
    void Restart(std::uint64_t position) { m_pos = std::min(position, m_size); }
    bool Read(void* into, std::uint64_t n)
    {
        if (m_size - m_pos < n)
            return false;
        auto* bytes = static_cast<char*>(into);
        for (std::uint64_t done = 0; done < n;) {
            const ssize_t got = ::pread(m_fd, bytes + done, n - done, static_cast<off_t>(m_pos + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<std::uint64_t>(got);
        }
        m_pos += n;
        return true;
    }
    // Moves past n bytes that lie inside the file.
    bool Skip(std::uint64_t n)
    {
        if (m_size - m_pos < n)
            return false;
        m_pos += n;
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
    std::uint64_t m_pos = 0;
};

std::uint32_t Number(const unsigned char* p, int bytes, bool big)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t(p[big ? bytes - 1 - i : i]) << (8 * i);
    return value;
}

bool FourByteLength(const char vr[2])
{
    for (const char* kind : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (vr[0] == kind[0] && vr[1] == kind[1])
            return true;
    return false;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Notes one top-level value the facts need; the reader stands at its start.
bool NoteValue(ElementReader& in, std::uint32_t tag, std::uint32_t length, Encoding encoding, ImageFacts& facts)
{
    if (tag == kSopClass && length <= 64) {
        std::string text(length, '\0');
        if (!in.Read(text.data(), length))
            return false;
        facts.sopClass = Trimmed(text);
        return true;
    }
    if (tag == kFrames && length <= 16) {
        std::string text(length, '\0');
        if (!in.Read(text.data(), length))
            return false;
        text = Trimmed(text);
        const std::size_t start = text.find_first_not_of(' ');
        facts.frames = start == std::string::npos ? 1 : std::strtoull(text.c_str() + start, nullptr, 10);
        if (facts.frames == 0)
            facts.frames = 1;
        return true;
    }
    if ((tag == kSamples || tag == kRows || tag == kColumns || tag == kBitsAllocated) && length == 2) {
        unsigned char v[2];
        if (!in.Read(v, 2))
            return false;
        const std::uint64_t value = Number(v, 2, encoding.bigEndian);
        if (tag == kSamples)
            facts.samples = value == 0 ? 1 : value;
        else if (tag == kRows)
            facts.rows = value;
        else if (tag == kColumns)
            facts.columns = value;
        else
            facts.bitsAllocated = value;
        facts.hasGeometry = facts.hasGeometry || tag == kRows || tag == kColumns;
        return true;
    }
    return in.Skip(length);
}

// Walks the data set from the reader's position to the end of the file, nested
// levels included, noting the top level's facts. False when it does not end
// exactly on a closed element.
bool WalkDataSet(ElementReader& in, Encoding encoding, ImageFacts& facts)
{
    struct Level {
        bool sequence;      // closed by the sequence delimiter, else an item
        bool pixels;        // encapsulated pixel data of the top level
        Encoding restore;   // the encoding after the level
    };
    std::vector<Level> open;
    while (in.Position() < in.Size()) {
        unsigned char h[8];
        if (!in.Read(h, 8))
            return false;
        const std::uint32_t tag = Number(h, 2, encoding.bigEndian) << 16 | Number(h + 2, 2, encoding.bigEndian);
        std::uint32_t length = 0;
        char vr[2] = {0, 0};
        if (!encoding.explicitVr || tag >> 16 == 0xFFFE) {
            length = Number(h + 4, 4, encoding.bigEndian);
        } else {
            std::memcpy(vr, h + 4, 2);
            if (FourByteLength(vr)) {
                unsigned char l[4];
                if (!in.Read(l, 4))
                    return false;
                length = Number(l, 4, encoding.bigEndian);
            } else {
                length = Number(h + 6, 2, encoding.bigEndian);
            }
        }
        if (tag == kSequenceEnd || tag == kItemEnd) {
            if (open.empty() || open.back().sequence != (tag == kSequenceEnd))
                return false;
            encoding = open.back().restore;
            open.pop_back();
            continue;
        }
        if (tag == kItem) {
            if (!open.empty() && open.back().pixels) {
                ++facts.fragments;
                if (length == kUndefined || !in.Skip(length))
                    return false;
            } else if (length == kUndefined) {
                open.push_back({false, false, encoding});
            } else if (!in.Skip(length)) {
                return false;
            }
            continue;
        }
        const bool top = open.empty();
        const bool pixels = top && (tag == kPixelData || tag == kFloatPixelData || tag == kDoublePixelData);
        if (pixels) {
            facts.pixelPresent = true;
            facts.encapsulated = length == kUndefined;
            facts.pixelLength = length == kUndefined ? 0 : length;
        }
        if (length == kUndefined) {
            open.push_back({true, pixels, encoding});
            if (encoding.explicitVr && vr[0] == 'U' && vr[1] == 'N')
                encoding = Encoding{false, false};
        } else if (!(top ? NoteValue(in, tag, length, encoding, facts) : in.Skip(length))) {
            return false;
        }
    }
    return open.empty();
}

// The transfer syntax named by the file meta group; the reader ends after it.
std::optional<std::string> ReadMetaGroup(ElementReader& in)
{
    std::string syntax = "1.2.840.10008.1.2.1";
    while (in.Position() < in.Size()) {
        const std::uint64_t start = in.Position();
        unsigned char h[8];
        if (!in.Read(h, 8))
            return std::nullopt;
        if (Number(h, 2, false) != 0x0002) {
            in.Restart(start);
            break;
        }
        std::uint32_t length = Number(h + 6, 2, false);
        const char vr[2] = {char(h[4]), char(h[5])};
        if (FourByteLength(vr)) {
            unsigned char l[4];
            if (!in.Read(l, 4))
                return std::nullopt;
            length = Number(l, 4, false);
        }
        if (length == kUndefined)
            return std::nullopt;
        if (Number(h + 2, 2, false) == 0x0010 && length <= 64) {
            std::string text(length, '\0');
            if (!in.Read(text.data(), length))
                return std::nullopt;
            syntax = Trimmed(text);
        } else if (!in.Skip(length)) {
            return std::nullopt;
        }
    }
    return syntax;
}

bool IsImageClass(std::string_view sopClass)
{
    for (std::string_view c : kImageClasses)
        if (c == sopClass)
            return true;
    return false;
}

bool CarriesItsImage(const ImageFacts& facts, std::string_view headerSopClass)
{
    const std::string_view sopClass = facts.sopClass ? std::string_view(*facts.sopClass) : headerSopClass;
    if (!IsImageClass(sopClass) && !facts.hasGeometry && !facts.pixelPresent)
        return true;  // not an image: nothing to measure
    if (!facts.pixelPresent)
        return false;
    if (facts.encapsulated)
        return facts.fragments >= 2;
    const std::uint64_t bits = facts.rows * facts.columns * facts.samples * facts.frames * facts.bitsAllocated;
    return facts.pixelLength >= (bits + 7) / 8;
}

}  // namespace

bool ImageIsWhole(const std::filesystem::path& file, std::string_view headerSopClass)
{
    ElementReader in(file);
    if (!in.Ok())
        return false;
    std::array<char, 132> preamble{};
    const bool part10 =
        in.Size() >= 132 && in.Read(preamble.data(), 132) && std::memcmp(preamble.data() + 128, "DICM", 4) == 0;
    if (part10) {
        const std::optional<std::string> syntax = ReadMetaGroup(in);
        if (!syntax)
            return false;
        if (*syntax == "1.2.840.10008.1.2.1.99")
            return true;  // deflated: cannot be walked
        const Encoding encoding = *syntax == "1.2.840.10008.1.2"     ? Encoding{false, false}
                                  : *syntax == "1.2.840.10008.1.2.2" ? Encoding{true, true}
                                                                     : Encoding{true, false};
        ImageFacts facts;
        return WalkDataSet(in, encoding, facts) && CarriesItsImage(facts, headerSopClass);
    }
    // A bare data set: the system's own implicit VR little endian, or one of the
    // explicit encodings some senders use; the first that walks to the end counts.
    for (Encoding encoding : {Encoding{false, false}, Encoding{true, false}, Encoding{true, true}}) {
        in.Restart(0);
        ImageFacts facts;
        if (WalkDataSet(in, encoding, facts))
            return CarriesItsImage(facts, headerSopClass);
    }
    return false;
}
