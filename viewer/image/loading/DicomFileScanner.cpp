#include "viewer/image/loading/DicomFileScanner.h"

#include "platform/dicom/DicomTags.h"
#include "platform/paths/DescriptorIo.h"
#include "platform/paths/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using platform::kItemDelimiterTag;
using platform::kItemTag;
using platform::kPixelDataTag;
using platform::kSequenceDelimiterTag;
using platform::kUndefinedLength;

constexpr uint32_t kHeldValueLimit = 1u << 20;
// Sequences are followed by recursion: a hostile file's nesting is cut here.
constexpr int kMaxNesting = 64;

// Reads the file at offsets through a window of its bytes: one pread fills the
// window (a whole header block in one call), seeks and skips only move the
// position, and a value larger than the window is read straight into its
// place. A read the file cannot satisfy (past its size as measured at the
// open, or the file shorter now) fails.
class Reader {
public:
    Reader(const platform::UniqueFd& file, uint64_t size) : m_fd(file.Get()), m_size(size) {}
    platform::ElementEncoding encoding = platform::kImplicitLittle;

    uint64_t Position() const { return m_position; }
    uint64_t Size() const { return m_size; }
    bool AtEnd() const { return m_position >= m_size; }
    bool Seek(uint64_t position)
    {
        if (position > m_size)
            return false;
        m_position = position;
        return true;
    }
    bool Skip(uint64_t count) { return count <= m_size - m_position && Seek(m_position + count); }
    bool Read(void* out, size_t count)
    {
        if (count > m_size - std::min(m_size, m_position))
            return false;
        if (count == 0)
            return true;  // an empty value (its buffer may be null)
        auto* to = static_cast<uint8_t*>(out);
        // The part the window holds.
        if (m_position >= m_windowStart && m_position < m_windowStart + m_window.size()) {
            const size_t at = size_t(m_position - m_windowStart);
            const size_t n = std::min(count, m_window.size() - at);
            std::memcpy(to, m_window.data() + at, n);
            to += n;
            count -= n;
            m_position += n;
        }
        if (count == 0)
            return true;
        if (count >= kWindowBytes) {
            if (!platform::ReadAllAt(m_fd, to, count, m_position))
                return false;
            m_position += count;
            return true;
        }
        m_window.resize(size_t(std::min<uint64_t>(kWindowBytes, m_size - m_position)));
        m_windowStart = m_position;
        if (!platform::ReadAllAt(m_fd, m_window.data(), m_window.size(), m_windowStart)) {
            // The file is shorter than at the open: only what was asked for.
            m_window.clear();
            if (!platform::ReadAllAt(m_fd, to, count, m_position))
                return false;
            m_position += count;
            return true;
        }
        std::memcpy(to, m_window.data(), count);
        m_position += count;
        return true;
    }
    // One element header by the shared reader (the standard's length fields);
    // the value starts where the reader stands after it.
    bool Header(ScannedElement& e)
    {
        uint8_t bytes[12];
        if (!Read(bytes, 8))
            return false;
        platform::ElementHeader header;
        platform::HeaderRead read =
            platform::ReadElementHeader(bytes, 8, encoding, platform::StandardLengthField, header);
        if (read == platform::HeaderRead::Cut) {
            // A long length field: four more bytes.
            if (!Read(bytes + 8, 4))
                return false;
            read = platform::ReadElementHeader(bytes, 12, encoding, platform::StandardLengthField, header);
        }
        if (read != platform::HeaderRead::Read)
            return false;
        e.tag = header.tag;
        e.vr[0] = header.vr[0];
        e.vr[1] = header.vr[1];
        e.length = header.length;
        e.valueOffset = m_position;
        return true;
    }

private:
    // The header of a typical file, up to its pixel data, in one read.
    static constexpr size_t kWindowBytes = 16384;
    int m_fd;
    uint64_t m_size;
    uint64_t m_position = 0;
    uint64_t m_windowStart = 0;
    std::vector<uint8_t> m_window;
};

bool SkipSequence(Reader& in, int depth);

// Elements of an item of undefined length, up to its delimiter.
bool SkipItemElements(Reader& in, int depth)
{
    if (depth > kMaxNesting)
        return false;
    for (;;) {
        ScannedElement e;
        if (!in.Header(e))
            return false;
        if (e.tag == kItemDelimiterTag)
            return true;
        if (e.length == kUndefinedLength) {
            if (!SkipSequence(in, depth + 1))
                return false;
        } else if (!in.Skip(e.length)) {
            return false;
        }
    }
}

// Items of a sequence (or encapsulated data) of undefined length, up to its delimiter.
bool SkipSequence(Reader& in, int depth)
{
    if (depth > kMaxNesting)
        return false;
    for (;;) {
        ScannedElement e;
        if (!in.Header(e))
            return false;
        if (e.tag == kSequenceDelimiterTag)
            return true;
        if (e.tag != kItemTag)
            return false;
        if (e.length == kUndefinedLength) {
            if (!SkipItemElements(in, depth + 1))
                return false;
        } else if (!in.Skip(e.length)) {
            return false;
        }
    }
}

// Items of a top-level sequence, noted while they are skipped.
bool CollectItems(Reader& in, uint32_t tag, uint32_t length, std::vector<ScannedItem>& out)
{
    const uint64_t end = length == kUndefinedLength ? UINT64_MAX : in.Position() + length;
    while (in.Position() < end) {
        ScannedElement e;
        if (!in.Header(e))
            return false;
        if (e.tag == kSequenceDelimiterTag)
            return length == kUndefinedLength;
        if (e.tag != kItemTag)
            return false;
        out.push_back({tag, e.valueOffset, e.length});
        if (e.length == kUndefinedLength) {
            if (!SkipItemElements(in, 1))
                return false;
        } else if (!in.Skip(e.length)) {
            return false;
        }
    }
    return in.Position() == end;
}

bool ReadEncapsulated(Reader& in, EncapsulatedPixels& out)
{
    ScannedElement table;
    if (!in.Header(table) || table.tag != kItemTag || table.length == kUndefinedLength || table.length % 4 != 0 ||
        table.length > in.Size() - in.Position())
        return false;
    // The table's entries are little-endian in every encapsulated syntax.
    std::vector<uint8_t> bytes(table.length);
    if (!in.Read(bytes.data(), bytes.size()))
        return false;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        out.offsetTable.push_back(platform::ReadU32(&bytes[i], false));
    out.firstItemOffset = in.Position();
    for (;;) {
        const uint64_t at = in.Position();
        ScannedElement item;
        if (!in.Header(item))
            return !out.items.empty();  // a missing delimiter at the end of the file is tolerated
        if (item.tag == kSequenceDelimiterTag)
            return true;
        if (item.tag != kItemTag || item.length == kUndefinedLength || at - out.firstItemOffset > 0xFFFFFFF0u)
            return false;
        out.items.emplace_back(uint32_t(at - out.firstItemOffset), item.length);
        uint8_t start[2] = {0, 0};
        if (item.length >= 2) {
            if (!in.Read(start, 2) || !in.Skip(item.length - 2))
                return false;
        } else if (!in.Skip(item.length)) {
            return false;
        }
        out.itemStarts.push_back(platform::ReadU16(start, true));  // as a marker reads: high byte first
    }
}

}  // namespace

platform::Status DicomFileScanner::Open(const std::string& path)
{
    *this = DicomFileScanner();
    // Only a regular file: a FIFO or a device named as an image would never end.
    platform::Status why;
    uint64_t size = 0;
    const platform::UniqueFd file = platform::OpenRegularDescriptor(path, platform::kAnyFileSize, size, &why);
    if (!file)
        return why;
    Reader in(file, size);
    uint8_t preamble[platform::kPreambleSize + 4] = {};
    if (in.Seek(0) && in.Read(preamble, sizeof preamble) && platform::HasFilePreamble(preamble, sizeof preamble)) {
        m_part10 = true;
        in.encoding = platform::kExplicitLittle;
        // File meta information: explicit little-endian group 0002.
        while (!in.AtEnd()) {
            const uint64_t at = in.Position();
            uint8_t group[2];
            if (!in.Read(group, 2) || !in.Seek(at))
                break;
            if (platform::ReadU16(group, false) != platform::kMetaGroup)
                break;
            ScannedElement e;
            if (!in.Header(e) || e.length == kUndefinedLength || e.length > kHeldValueLimit)
                return platform::Status::Error("broken file meta information in " + path);
            e.value.resize(e.length);
            if (!in.Read(e.value.data(), e.length))
                return platform::Status::Error("truncated file meta information in " + path);
            e.held = true;
            m_elements.push_back(e);
        }
        m_transferSyntax = FindText(platform::kTransferSyntaxTag).value_or(std::string(platform::kImplicitLittleSyntax));
        if (m_transferSyntax == platform::kDeflatedSyntax)
            return platform::Status::Error("deflated data sets are not supported: " + path);
        in.encoding = platform::EncodingOfSyntax(m_transferSyntax);
    } else {
        // A bare data set: explicit VR when the bytes after the first tag are a VR.
        uint8_t head[6] = {};
        if (!in.Seek(0) || !in.Read(head, 6))
            return platform::Status::Error("not a DICOM file: " + path);
        const bool letters = head[4] >= 'A' && head[4] <= 'Z' && head[5] >= 'A' && head[5] <= 'Z';
        in.encoding = letters ? platform::kExplicitLittle : platform::kImplicitLittle;
        m_transferSyntax = letters ? platform::kExplicitLittleSyntax : platform::kImplicitLittleSyntax;
        if (!in.Seek(0))
            return platform::Status::Error("cannot read " + path);
    }
    m_path = path;
    m_encoding = in.encoding;
    const size_t metaCount = m_elements.size();
    if (auto status = ReadElements(&in, UINT64_MAX, path); !status.ok())
        return status;
    if (m_elements.size() == metaCount)
        return platform::Status::Error("no data set in " + path);
    // A bare data set that names an encapsulated transfer syntax in its own
    // (0002,0010), as the capture shell writes its JPEG files, is decoded by
    // that syntax; its encoding stays what its first element showed.
    if (!m_part10)
        if (auto syntax = FindText(platform::kTransferSyntaxTag);
            syntax && !syntax->empty() && *syntax != platform::kImplicitLittleSyntax &&
            *syntax != platform::kExplicitLittleSyntax && *syntax != platform::kExplicitBigSyntax &&
            *syntax != platform::kDeflatedSyntax)
            m_transferSyntax = *syntax;
    return platform::Status::Ok();
}

size_t DicomFileScanner::ItemCount(uint32_t tag) const
{
    return size_t(std::count_if(m_items.begin(), m_items.end(), [tag](const ScannedItem& i) { return i.sequenceTag == tag; }));
}

platform::Status DicomFileScanner::OpenItem(const DicomFileScanner& file, uint32_t tag, size_t index)
{
    *this = DicomFileScanner();
    const ScannedItem* item = nullptr;
    for (const auto& i : file.m_items)
        if (i.sequenceTag == tag && index-- == 0) {
            item = &i;
            break;
        }
    if (!item)
        return platform::Status::Error("no such item");
    platform::Status why;
    uint64_t size = 0;
    const platform::UniqueFd handle = platform::OpenRegularDescriptor(file.m_path, platform::kAnyFileSize, size, &why);
    if (!handle)
        return why;
    Reader in(handle, size);
    in.encoding = file.m_encoding;
    if (!in.Seek(item->valueOffset))
        return platform::Status::Error("item outside " + file.m_path);
    m_path = file.m_path;
    m_encoding = file.m_encoding;
    m_part10 = file.m_part10;
    m_transferSyntax = file.m_transferSyntax;
    const uint64_t end = item->length == kUndefinedLength ? UINT64_MAX : item->valueOffset + item->length;
    if (auto status = ReadElements(&in, end, file.m_path); !status.ok())
        return status;
    return m_elements.empty() ? platform::Status::Error("empty item") : platform::Status::Ok();
}

platform::Status DicomFileScanner::ReadElements(void* reader, uint64_t end, const std::string& path)
{
    Reader& in = *static_cast<Reader*>(reader);
    const uint64_t size = in.Size();
    const size_t first = m_elements.size();
    while (!in.AtEnd() && in.Position() < end) {
        ScannedElement e;
        if (!in.Header(e)) {
            if (m_elements.size() == first)
                return platform::Status::Error("not a DICOM file: " + path);
            break;  // trailing garbage after the last whole element
        }
        if (e.tag == kItemDelimiterTag)
            break;  // the end of the item being read
        if (e.tag == kPixelDataTag && e.length == kUndefinedLength) {
            EncapsulatedPixels pixels;
            if (!ReadEncapsulated(in, pixels))
                return platform::Status::Error("broken encapsulated pixel data in " + path);
            m_encapsulated = std::move(pixels);
            m_elements.push_back(e);
            break;
        }
        // Implicit VR names no sequence: the image sequence of a film box is known by its tag.
        const bool sequence =
            (e.vr[0] == 'S' && e.vr[1] == 'Q') || e.length == kUndefinedLength || e.tag == platform::kGrayscaleImageSequenceTag;
        if (sequence && e.tag != kPixelDataTag) {
            if (!CollectItems(in, e.tag, e.length, m_items))
                return platform::Status::Error("broken sequence in " + path);
            m_elements.push_back(e);
            continue;
        }
        if (e.length > size - in.Position()) {
            // A value running past the end: kept only as far as it goes for pixel data.
            if (e.tag != kPixelDataTag)
                return platform::Status::Error("element runs past the end of " + path);
            m_elements.push_back(e);
            break;
        }
        if (e.length <= kHeldValueLimit && e.tag != kPixelDataTag) {
            e.value.resize(e.length);
            if (!in.Read(e.value.data(), e.length))
                return platform::Status::Error("truncated element in " + path);
            e.held = true;
        } else if (!in.Skip(e.length)) {
            return platform::Status::Error("truncated element in " + path);
        }
        const bool pixels = e.tag == kPixelDataTag;
        m_elements.push_back(std::move(e));
        if (pixels)
            break;
    }
    return platform::Status::Ok();
}

const ScannedElement* DicomFileScanner::Find(uint32_t tag) const
{
    for (const auto& e : m_elements)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

std::optional<uint16_t> DicomFileScanner::FindU16(uint32_t tag) const
{
    const ScannedElement* e = Find(tag);
    if (!e || !e->held || e->value.size() < 2)
        return std::nullopt;
    // The meta group is little endian in every file.
    const bool big = m_encoding.bigEndian && (tag >> 16) != platform::kMetaGroup;
    return platform::ReadU16(reinterpret_cast<const uint8_t*>(e->value.data()), big);
}

std::optional<std::string> DicomFileScanner::FindText(uint32_t tag) const
{
    const ScannedElement* e = Find(tag);
    if (!e || !e->held)
        return std::nullopt;
    std::string text = e->value;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.substr(start);
}
