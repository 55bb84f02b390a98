#include "platform/dicom/FileWalk.h"

#include "platform/paths/RegularFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The transfer syntax named by the file meta group (explicit VR little endian
// from the file's position); the file ends after the group. Nothing when the
// group is cut or holds a value of undefined length.
std::optional<std::string> ReadMetaTransferSyntax(ElementFile& in)
{
    std::string syntax = "1.2.840.10008.1.2.1";
    while (in.Position() < in.Size()) {
        const std::uint64_t start = in.Position();
        ElementHeader h;
        if (!in.ReadHeader(kExplicitLittle, h))
            return std::nullopt;
        if (h.tag >> 16 != kMetaGroup) {
            in.Restart(start);
            break;
        }
        if (h.length == kUndefinedLength)
            return std::nullopt;
        if (h.tag == kTransferSyntaxTag && h.length <= 64) {
            std::string text(h.length, '\0');
            if (!in.Read(text.data(), h.length))
                return std::nullopt;
            syntax = std::string(SyntaxWithoutPadding(text));
        } else if (!in.Skip(h.length)) {
            return std::nullopt;
        }
    }
    return syntax;
}

// Walks the data set from the file's position to its end, nested levels
// included. False when it does not end exactly on a closed element.
bool WalkDataSet(ElementFile& in, ElementEncoding encoding, FileWalkVisitor& visitor)
{
    struct Level {
        bool sequence;             // closed by the sequence delimiter, else an item
        bool fragments;            // the fragments of an encapsulated value
        ElementEncoding restore;   // the encoding after the level
    };
    std::vector<Level> open;
    while (in.Position() < in.Size()) {
        ElementHeader h;
        if (!in.ReadHeader(encoding, h))
            return false;
        if (h.tag == kSequenceDelimiterTag || h.tag == kItemDelimiterTag) {
            if (open.empty() || open.back().sequence != (h.tag == kSequenceDelimiterTag))
                return false;
            encoding = open.back().restore;
            open.pop_back();
            continue;
        }
        if (h.tag == kItemTag) {
            if (!open.empty() && open.back().fragments) {
                visitor.Fragment();
                if (h.length == kUndefinedLength || !in.Skip(h.length))
                    return false;
            } else if (h.length == kUndefinedLength) {
                open.push_back({false, false, encoding});
            } else if (!visitor.EntersItemsOfDefinedLength() && !in.Skip(h.length)) {
                return false;
            }
            continue;
        }
        const bool top = open.empty();
        if (h.length == kUndefinedLength) {
            visitor.Opened(h, top);
            open.push_back({true, visitor.HoldsFragments(h.tag, top), encoding});
            if (encoding.explicitVr && h.VrIs("UN"))
                encoding = kImplicitLittle;
        } else if (!visitor.Value(in, h, encoding, top)) {
            return false;
        }
    }
    return open.empty();
}

// Walks a file (or its bytes) from its start: see WalkFileToEnd.
FileWalkResult WalkToEnd(ElementFile& in, FileWalkVisitor& visitor)
{
    std::array<std::uint8_t, kPreambleSize + 4> preamble{};
    if (in.Size() >= preamble.size() && in.Read(preamble.data(), preamble.size()) &&
        HasFilePreamble(preamble.data(), preamble.size())) {
        const std::optional<std::string> syntax = ReadMetaTransferSyntax(in);
        if (!syntax)
            return FileWalkResult::Broken;
        if (*syntax == kDeflatedSyntax)
            return FileWalkResult::Deflated;
        visitor.Restart();
        return WalkDataSet(in, EncodingOfSyntax(*syntax), visitor) ? FileWalkResult::Whole : FileWalkResult::Broken;
    }
    // A bare data set: the system's own implicit VR little endian, or one of the
    // explicit encodings some senders use.
    for (ElementEncoding encoding : {kImplicitLittle, kExplicitLittle, kExplicitBig}) {
        in.Restart(0);
        visitor.Restart();
        if (WalkDataSet(in, encoding, visitor))
            return FileWalkResult::Whole;
    }
    return FileWalkResult::Broken;
}

}  // namespace

ElementFile::ElementFile(const std::filesystem::path& file)
{
    // Only a regular file: a FIFO would hold the open, a device never end.
    m_fd = OpenRegularDescriptor(file.string(), kAnyFileSize, m_size);
}

ElementFile::ElementFile(const std::uint8_t* bytes, std::uint64_t size)
    : m_bytes(bytes != nullptr ? bytes : reinterpret_cast<const std::uint8_t*>("")), m_size(size)
{
}

ElementFile::~ElementFile() = default;

void ElementFile::Restart(std::uint64_t position) { m_position = std::min(position, m_size); }

bool ElementFile::Read(void* into, std::uint64_t n)
{
    if (m_size - m_position < n)
        return false;
    if (m_bytes != nullptr) {
        std::memcpy(into, m_bytes + m_position, n);
        m_position += n;
        return true;
    }
    auto* bytes = static_cast<char*>(into);
    for (std::uint64_t done = 0; done < n;) {
        const ssize_t got = ::pread(m_fd.Get(), bytes + done, n - done, static_cast<off_t>(m_position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::uint64_t>(got);
    }
    m_position += n;
    return true;
}

bool ElementFile::Skip(std::uint64_t n)
{
    if (m_size - m_position < n)
        return false;
    m_position += n;
    return true;
}

bool ElementFile::ReadHeader(ElementEncoding encoding, ElementHeader& header)
{
    std::array<std::uint8_t, 12> bytes{};
    const std::uint64_t start = m_position;
    const std::uint64_t available = std::min<std::uint64_t>(bytes.size(), m_size - m_position);
    if (!Read(bytes.data(), available))
        return false;
    if (ReadElementHeader(bytes.data(), available, encoding, StandardLengthField, header) != HeaderRead::Read) {
        m_position = start;
        return false;
    }
    m_position = start + header.size;
    return true;
}

FileWalkResult WalkFileToEnd(const std::filesystem::path& file, FileWalkVisitor& visitor)
{
    ElementFile in(file);
    if (!in.Ok())
        return FileWalkResult::Broken;
    return WalkToEnd(in, visitor);
}

FileWalkResult WalkBytesToEnd(const std::uint8_t* bytes, std::size_t size, FileWalkVisitor& visitor)
{
    ElementFile in(bytes, size);
    return WalkToEnd(in, visitor);
}

}  // namespace platform
