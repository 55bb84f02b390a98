#include "intake/storage/DataSetBoundary.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::uint32_t kPixelData = 0x7FE00010;

class Reader {
public:
    Reader(const std::filesystem::path& file, std::uint64_t size) : m_in(file, std::ios::binary), m_size(size) {}
    bool Ok() const { return static_cast<bool>(m_in); }
    std::uint64_t Position() const { return m_pos; }
    std::uint64_t Size() const { return m_size; }
    bool Read(void* into, std::uint64_t n)
    {
        if (m_size - m_pos < n)
            return false;
        if (!m_in.seekg(static_cast<std::streamoff>(m_pos)) || !m_in.read(static_cast<char*>(into), static_cast<std::streamsize>(n)))
            return false;
        m_pos += n;
        return true;
    }
    void Seek(std::uint64_t position) { m_pos = position < m_size ? position : m_size; }
    bool Skip(std::uint64_t n)
    {
        if (m_size - m_pos < n)
            return false;
        m_pos += n;
        return true;
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size;
    std::uint64_t m_pos = 0;
};

std::uint16_t U16(const unsigned char* p, bool big) { return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]); }
std::uint32_t U32(const unsigned char* p, bool big)
{
    return big ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
               : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

bool LongLengthVr(const unsigned char* vr)
{
    static const char* const kinds[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* k : kinds)
        if (vr[0] == k[0] && vr[1] == k[1])
            return true;
    return false;
}

struct Syntax {
    bool explicitVr;
    bool bigEndian;
};

// One element header; length kUndefined for sequences, items and encapsulated data.
bool ReadHeader(Reader& in, Syntax syntax, std::uint32_t& tag, std::uint32_t& length, std::string* vrOut = nullptr)
{
    unsigned char h[8];
    if (!in.Read(h, 8))
        return false;
    const std::uint16_t group = U16(h, syntax.bigEndian);
    tag = std::uint32_t(group) << 16 | U16(h + 2, syntax.bigEndian);
    // Items and delimiters carry a 4-byte length in every syntax.
    if (!syntax.explicitVr || group == 0xFFFE) {
        length = U32(h + 4, syntax.bigEndian);
        return true;
    }
    if (vrOut)
        vrOut->assign(reinterpret_cast<const char*>(h + 4), 2);
    if (LongLengthVr(h + 4)) {
        unsigned char l[4];
        if (!in.Read(l, 4))
            return false;
        length = U32(l, syntax.bigEndian);
    } else {
        length = U16(h + 6, syntax.bigEndian);
    }
    return true;
}

// Walks elements to the end. Sequences and items of undefined length are
// walked through, each open one remembered until its delimiter; fragments of
// encapsulated pixel data are skipped by their length; a UN element of undefined
// length holds implicit VR little-endian elements. Whole only when nothing is
// left open at the end.
bool WalkToEnd(Reader& in, Syntax syntax)
{
    struct Open {
        bool sequence;      // a sequence (closed by E0DD), else an item (E00D)
        bool encapsulated;  // fragments of pixel data
        Syntax restore;     // the syntax after the sequence's delimiter
    };
    std::vector<Open> open;
    while (in.Position() < in.Size()) {
        std::uint32_t tag = 0, length = 0;
        std::string vr;
        if (!ReadHeader(in, syntax, tag, length, &vr))
            return false;
        const bool encapsulated = !open.empty() && open.back().encapsulated;
        if (tag == 0xFFFEE0DD) {
            if (open.empty() || !open.back().sequence)
                return false;
            syntax = open.back().restore;
            open.pop_back();
        } else if (tag == 0xFFFEE00D) {
            if (open.empty() || open.back().sequence)
                return false;
            open.pop_back();
        } else if (tag == 0xFFFEE000) {
            if (encapsulated) {
                if (length == kUndefined || !in.Skip(length))
                    return false;
            } else if (length == kUndefined) {
                open.push_back({false, false, syntax});
            }
        } else if (length == kUndefined) {
            open.push_back({true, tag == kPixelData, syntax});
            if (syntax.explicitVr && vr == "UN")
                syntax = Syntax{false, false};
        } else if (!in.Skip(length)) {
            return false;
        }
    }
    return open.empty();
}

}  // namespace

bool EndsOnElementBoundary(const std::filesystem::path& file)
{
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return false;
    Reader in(file, size);
    if (!in.Ok())
        return false;
    std::array<char, 132> preamble{};
    if (size < 132 || !in.Read(preamble.data(), 132) || std::memcmp(preamble.data() + 128, "DICM", 4) != 0) {
        // A bare data set: the system's own implicit VR little endian, or one of
        // the explicit encodings some senders use.
        for (Syntax syntax : {Syntax{false, false}, Syntax{true, false}, Syntax{true, true}}) {
            Reader bare(file, size);
            if (WalkToEnd(bare, syntax))
                return true;
        }
        return false;
    }
    // Group 0002, explicit VR little endian, names the data set's transfer syntax.
    std::string transferSyntax;
    while (in.Position() < size) {
        unsigned char group[2];
        const std::uint64_t start = in.Position();
        if (!in.Read(group, 2))
            return false;
        in.Seek(start);
        if (U16(group, false) != 0x0002)
            break;
        Reader& meta = in;
        std::uint32_t tag = 0, length = 0;
        if (!ReadHeader(meta, Syntax{true, false}, tag, length) || length == kUndefined)
            return false;
        if (tag == 0x00020010 && length <= 64) {
            transferSyntax.resize(length);
            if (!meta.Read(transferSyntax.data(), length))
                return false;
            while (!transferSyntax.empty() && (transferSyntax.back() == '\0' || transferSyntax.back() == ' '))
                transferSyntax.pop_back();
        } else if (!meta.Skip(length)) {
            return false;
        }
    }
    if (transferSyntax == "1.2.840.10008.1.2.1.99")
        return true;
    const Syntax syntax = transferSyntax == "1.2.840.10008.1.2"     ? Syntax{false, false}
                          : transferSyntax == "1.2.840.10008.1.2.2" ? Syntax{true, true}
                                                                    : Syntax{true, false};
    return WalkToEnd(in, syntax);
}
