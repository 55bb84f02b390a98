/*
 * Holds a DICOM object as a tree of elements, either parsed from a file by TreeParser or built
 * from an image device's frames, and writes it out through a replacement file. Parsed values are
 * kept in memory when small; large binary values stay in the source file and are copied at write
 * time through m_source, so the descriptor must stay open until writing. Open or
 * CreateFromDevice/CreateFromFrames must come first, then SetElement or SetText, then Write or
 * WriteConverted. Writing emits either a bare implicit VR list or a Part 10 file with a rebuilt
 * meta header. Pixel data are copied, read from the device, or re-encoded to JPEG by a codec that
 * pulls rows through RowCallback and FillRow.
 */
#include "capture/shell/DicomEditObject.h"

#include "capture/shell/BlockReader.h"
#include "capture/shell/EditBytes.h"
#include "capture/shell/EditDictionary.h"
#include "capture/shell/JpegCodecLibrary.h"
#include "capture/shell/ReplacementFile.h"
#include "platform/paths/RegularFile.h"
#include "platform/core/Log.h"
#include "platform/dicom/ElementHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kUndefined = EditElement::kUndefinedLength;
// Packs group and element into one tag: Tag(0x0028, 0x0010) is 0x00280010.
constexpr std::uint32_t Tag(std::uint16_t group, std::uint16_t element) {
    return (std::uint32_t(group) << 16) | element;
}

using edit_bytes::Trimmed;
using edit_bytes::U16At;
using edit_bytes::U32At;

// Only these two syntaxes hold native, unencapsulated pixel data that can be read row by row or
// re-encoded.
bool IsNativeSyntax(std::string_view syntax) {
    return syntax == DicomEditObject::kImplicitLittleEndian || syntax == DicomEditObject::kExplicitLittleEndian;
}

// In explicit VR the two VR letters follow the four tag bytes, which is why callers pass head + 4.
bool LooksLikeVr(const std::uint8_t* p) { return edit_vr::FromText(char(p[0]), char(p[1])).has_value(); }

// Reads the element tree of one source file. Positions are absolute file offsets;
// every length is checked against the end of the level that holds it.
class TreeParser {
public:
    // Refused means an encoding this code cannot read, so Open rejects the file. Incomplete keeps
    // the parsed tree but marks it unwritable.
    enum class Outcome { Complete, Incomplete, Refused };

    TreeParser(BlockReader& source, std::uint64_t size) : m_source(source), m_size(size) {}

    // Top level from `start`. `metaFirst`: group 0002 is explicit and the data set
    // follows the transfer syntax found there; else `explicitVr` holds throughout.
    Outcome ParseTop(std::uint64_t start, bool metaFirst, bool explicitVr, std::vector<EditElement>& out) {
        m_metaFirst = metaFirst;
        m_dataSetExplicit = explicitVr;
        std::uint64_t pos = start;
        bool delimiter = false;
        try {
            // pos is updated in place, so a failed allocation reports the byte where parsing
            // stopped.
            ParseLevel(pos, m_size, explicitVr, false, 0, true, out, delimiter);
        } catch (const std::bad_alloc&) {
            // A failed allocation ends the parse like a broken file: incomplete.
            Stop("out of memory at byte " + std::to_string(pos));
        }
        if (m_refused) return Outcome::Refused;
        // ParseLevel returns at the first delimiter, so a stray one at the top level means the
        // rest of the file went unread.
        if (delimiter) m_complete = false;  // a stray delimiter at the top level
        return m_complete ? Outcome::Complete : Outcome::Incomplete;
    }

    const std::string& Problem() const { return m_problem; }
    bool DataSetExplicit() const { return m_dataSetExplicit; }
    bool SawSyntax() const { return m_sawSyntax; }
    const std::string& Syntax() const { return m_syntax; }

private:
    bool Read(std::uint64_t pos, void* buffer, std::size_t size) { return m_source.Read(pos, buffer, size); }

    // Only the first problem is kept, since later ones usually follow from it.
    void Stop(std::string problem) {
        if (m_complete) m_problem = std::move(problem);
        m_complete = false;
    }

    // Chooses the data set's encoding when the top level leaves group 0002.
    bool ResolveDataSet(std::uint64_t pos) {
        // Called once, at the first top-level tag outside group 0002, because clearing m_metaFirst
        // stops later calls.
        m_metaFirst = false;
        if (!m_sawSyntax) {
            std::uint8_t head[8];
            // With no transfer syntax element, the data set's first header decides: VR letters at
            // bytes 4..5 mean explicit VR.
            m_dataSetExplicit = Read(pos, head, 8) && LooksLikeVr(head + 4);
            return true;
        }
        const std::string_view syntax = Trimmed(m_syntax);
        if (syntax == "1.2.840.10008.1.2.2") {
            m_refused = true;
            m_problem = "big-endian transfer syntax is not supported";
            return false;
        }
        if (syntax == "1.2.840.10008.1.2.1.99") {
            m_refused = true;
            m_problem = "deflated transfer syntax is not supported";
            return false;
        }
        // Every other syntax, including the compressed ones, is explicit VR little endian for the
        // data set itself.
        m_dataSetExplicit = syntax != DicomEditObject::kImplicitLittleEndian;
        return true;
    }

    // Parses nodes into `out` until `end`, a delimiter, or a problem. Returns false
    // when the whole parse must stop.
    bool ParseLevel(std::uint64_t& pos, std::uint64_t end, bool explicitVr, bool itemsOpaque, int depth,
                    bool topLevel, std::vector<EditElement>& out, bool& sawDelimiter) {
        // The limit bounds recursion, so a file of endlessly nested sequences cannot exhaust the
        // stack.
        if (depth > DicomEditObject::kMaxDepth) {
            Stop("nesting deeper than " + std::to_string(DicomEditObject::kMaxDepth) + " levels");
            return false;
        }
        while (pos < end) {
            // Every header needs at least 8 bytes, and fewer remain before this level's end.
            if (end - pos < 8) {
                Stop("element header cut off at byte " + std::to_string(pos));
                return false;
            }
            std::uint8_t head[12];
            if (!Read(pos, head, 8)) {
                Stop("read error at byte " + std::to_string(pos));
                return false;
            }
            const std::uint32_t tag = platform::ReadTag(head, false);
            bool explicitHere = explicitVr;
            if (topLevel) {
                if (m_metaFirst && (tag >> 16) != platform::kMetaGroup && !ResolveDataSet(pos)) return false;
                // The meta group is always explicit VR; the data set uses whatever ResolveDataSet
                // chose.
                explicitHere = m_metaFirst ? true : m_dataSetExplicit;
            }
            const platform::ElementEncoding encoding{explicitHere, false};
            platform::ElementHeader element;
            platform::HeaderRead read =
                platform::ReadElementHeader(head, 8, encoding, edit_vr::LengthFieldOrShort, element);
            // Explicit VR headers with a 32-bit length take 12 bytes: tag, VR, two reserved bytes
            // and the length.
            if (read == platform::HeaderRead::Cut) {  // a long length field: four more bytes
                if (end - pos < 12 || !Read(pos + 8, head + 8, 4)) {
                    Stop("element header cut off at byte " + std::to_string(pos));
                    return false;
                }
                read = platform::ReadElementHeader(head, 12, encoding, edit_vr::LengthFieldOrShort, element);
            }
            EditElement node;
            node.tag = tag;
            // A delimiter closes this level; the caller checks sawDelimiter to accept an undefined
            // length.
            if (tag == EditElement::kItemDelimiter || tag == EditElement::kSequenceDelimiter) {
                node.vr = EditVr::Delimiter;
                node.length = 0;
                node.sourcePosition = std::int64_t(pos + 8);
                pos += 8;
                out.push_back(std::move(node));
                sawDelimiter = true;
                return true;
            }
            // Items always carry an 8-byte tag and length in either encoding. Inside pixel data
            // (itemsOpaque) their fragments stay in the file, unparsed.
            if (tag == EditElement::kItem) {
                node.vr = EditVr::Delimiter;
                node.length = element.length;
                node.sourcePosition = std::int64_t(pos + 8);
                pos += 8;
                if (!ParseValue(node, pos, end, explicitVr, itemsOpaque, /*opaqueValue=*/itemsOpaque, depth))
                    return false;
                out.push_back(std::move(node));
                continue;
            }
            // Explicit headers name their VR; implicit ones take it from the dictionary by tag.
            node.vr = explicitHere ? edit_vr::FromText(element.vr[0], element.vr[1]).value_or(EditVr::Unknown)
                                   : edit_dictionary::LookupVr(tag);
            node.length = element.length;
            const std::uint64_t header = element.size;
            pos += header;
            node.sourcePosition = std::int64_t(pos);
            bool nestedExplicit = explicitHere;
            // The contents of an undefined-length UN value are parsed as implicit VR.
            if (node.length == kUndefined && node.vr == EditVr::UN) nestedExplicit = false;  // UN sequences
            // Pixel data, or bulk data other than UN, is treated like encapsulated data: its items
            // are not parsed as elements.
            const bool pixelLike = tag == DicomEditObject::kPixelData ||
                                   (edit_vr::IsBulk(node.vr) && node.vr != EditVr::UN);
            // Defined-length bulk values are not read; their source position lets CopyFromSource
            // copy them when writing.
            const bool opaque = node.length != kUndefined && edit_vr::IsBulk(node.vr);
            // Other defined-length, non-sequence values are read into memory so they can be
            // inspected and edited.
            if (node.length != kUndefined && node.vr != EditVr::SQ && !opaque) {
                if (!ReadHeld(node, pos, end)) return false;
            } else if (!ParseValue(node, pos, end, nestedExplicit, pixelLike, opaque, depth)) {
                return false;
            }
            // The transfer syntax is taken only from the top level, where the meta group is.
            if (tag == DicomEditObject::kTransferSyntax && topLevel && node.value) {
                m_sawSyntax = true;
                m_syntax = *node.value;
            }
            out.push_back(std::move(node));
        }
        return true;
    }

    // A value held in memory.
    bool ReadHeld(EditElement& node, std::uint64_t& pos, std::uint64_t end) {
        // The length is checked against this level's end before allocating, so a corrupt length
        // cannot ask for more memory than the file could hold.
        if (node.length > end - pos) {
            Stop("length " + std::to_string(node.length) + " at byte " + std::to_string(pos) +
                 " runs past the end");
            return false;
        }
        std::string value;
        try {
            value.assign(node.length, '\0');
        } catch (const std::bad_alloc&) {
            Stop("no memory for a value of " + std::to_string(node.length) + " bytes at byte " + std::to_string(pos));
            return false;
        }
        if (node.length > 0 && !Read(pos, value.data(), node.length)) {
            Stop("read error at byte " + std::to_string(pos));
            return false;
        }
        node.value = std::move(value);
        node.consumedLength = node.length;
        pos += node.length;
        return true;
    }

    // Nested content, or a value left in the file when `opaqueValue`.
    bool ParseValue(EditElement& node, std::uint64_t& pos, std::uint64_t end, bool explicitVr, bool itemsOpaque,
                    bool opaqueValue, int depth) {
        const std::uint64_t start = pos;
        // Undefined length: children run up to their delimiter, and consumedLength includes the
        // delimiter's 8 bytes.
        if (node.length == kUndefined) {
            node.nested = true;
            bool delimiter = false;
            if (!ParseLevel(pos, end, explicitVr, itemsOpaque, depth + 1, false, node.children, delimiter))
                return false;
            if (!delimiter) {
                Stop("missing delimiter for the value at byte " + std::to_string(start));
                return false;
            }
            node.consumedLength = pos - start;
            return true;
        }
        // A defined length must fit inside the enclosing level before anything inside it is read.
        if (node.length > end - pos) {
            Stop("length " + std::to_string(node.length) + " at byte " + std::to_string(pos) + " runs past the end");
            return false;
        }
        node.consumedLength = node.length;
        if (opaqueValue) {
            pos += node.length;
            return true;
        }
        node.nested = true;
        const std::uint64_t limit = pos + node.length;
        bool delimiter = false;
        // Children are bounded by the value's own end; a delimiter inside a defined-length value
        // is accepted without complaint.
        if (!ParseLevel(pos, limit, explicitVr, false, depth + 1, false, node.children, delimiter)) return false;
        // If a delimiter ended the children early, this jumps past the rest of the value to its
        // declared end.
        pos = limit;
        return true;
    }

    BlockReader& m_source;
    std::uint64_t m_size;
    bool m_metaFirst = false;
    bool m_dataSetExplicit = false;
    bool m_complete = true;
    bool m_refused = false;
    bool m_sawSyntax = false;
    std::string m_syntax;
    std::string m_problem;
};

}  // namespace

// ---------------------------------------------------------------------------

struct DicomEditObject::Writer {
    std::FILE* stream = nullptr;
    // Once false, every later Bytes call writes nothing, so callers can chain writes and check ok
    // once.
    bool ok = true;
    int error = 0;  // errno of the first write or seek that failed
    // Explicit VR headers (for encapsulated pixel data, whose transfer syntaxes
    // are all explicit VR little endian); else implicit.
    bool explicitVr = false;

    std::int64_t Tell() const { return std::int64_t(::ftello(stream)); }
    bool Bytes(const void* data, std::size_t size) {
        if (ok && size > 0 && std::fwrite(data, 1, size, stream) != size) Failed();
        return ok;
    }
    bool U16(std::uint16_t v) {
        std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        return Bytes(b, 2);
    }
    bool U32(std::uint32_t v) {
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        return Bytes(b, 4);
    }
    // Items and delimiters: tag and 32-bit length in either encoding.
    bool TagAndLength(std::uint32_t tag, std::uint32_t length) {
        // Group then element number, each a 16-bit little-endian value, then the 32-bit length.
        return U16(std::uint16_t(tag >> 16)) && U16(std::uint16_t(tag)) && U32(length);
    }
    // A data element's header; in explicit VR the letters of `vr` and a 16- or
    // 32-bit length as the VR has it. The 32-bit length field is always the last
    // four bytes written when `nested` or the VR has a long length.
    bool Header(std::uint32_t tag, EditVr vr, std::uint32_t length, bool nested = false) {
        // Implicit VR: every header is tag and 32-bit length, whatever the VR.
        if (!explicitVr) return TagAndLength(tag, length);
        if (!U16(std::uint16_t(tag >> 16)) || !U16(std::uint16_t(tag))) return false;
        // Nested values are sequences; what the table does not know, and values
        // too long for a 16-bit length, go as UN.
        if (nested) {
            vr = EditVr::SQ;
        } else if (vr == EditVr::Unknown || vr == EditVr::Delimiter || vr == EditVr::OT || vr == EditVr::DD ||
                   (!edit_vr::HasLongLength(vr) && length > 0xFFFF)) {
            vr = EditVr::UN;
        }
        const std::string_view letters = edit_vr::Text(vr);
        if (!Bytes(letters.data(), 2)) return false;
        // Long-length VRs: two reserved zero bytes, then the 32-bit length as the last four bytes,
        // which callers patch at Tell() - 4.
        if (edit_vr::HasLongLength(vr)) return U16(0) && U32(length);
        return U16(std::uint16_t(length));
    }
    // Overwrites a 32-bit value at `at` and returns to the end of the file.
    bool Patch(std::int64_t at, std::uint32_t v) {
        if (!ok) return false;
        // Patch seeks back to the field, then returns to the end so later writes append.
        if (::fseeko(stream, off_t(at), SEEK_SET) != 0) return Failed();
        U32(v);
        if (::fseeko(stream, 0, SEEK_END) != 0) Failed();
        return ok;
    }
    bool Failed() {
        // Keeps the first errno, not that of a later call that fails because of it.
        if (ok) error = errno;
        return ok = false;
    }
};

struct DicomEditObject::RowContext {
    // FillRow reads the object's image attributes, row buffer and source through this pointer.
    DicomEditObject* object = nullptr;
    std::shared_ptr<IImageDevice> device;  // set for a device source
    int frame = 0;
    // True until the codec's first call, which sets up the codec record instead of asking for a
    // row.
    bool first = true;
    bool failed = false;
};

DicomEditObject::~DicomEditObject() { Reset(); }

void DicomEditObject::Reset() {
    // The reader is detached before the descriptor it reads from is closed.
    m_source.Detach();
    m_fd.Reset();
    m_fileSize = 0;
    m_device.reset();
    m_ownedFrames.reset();
    m_fromDevice = false;
    m_sourcePath.clear();
    m_elements.clear();
    m_image = ImageAttributes{};
    m_explicit = false;
    m_complete = false;
    m_converting = false;
    m_sourceSyntax.clear();
    m_targetSyntax.clear();
    m_rowBuffer.clear();
    m_lastError.clear();
}

// Returns false so callers can write "return Fail(...)"; the text is both logged and kept for the
// caller.
bool DicomEditObject::Fail(std::string text) {
    LOG_WARNING("DICOM file object: " << text);
    m_lastError = std::move(text);
    return false;
}

bool DicomEditObject::ReadSource(std::uint64_t position, void* buffer, std::size_t size) {
    return m_source.Read(position, buffer, size);
}

bool DicomEditObject::Open(const std::string& path) {
    Reset();
    // Only a regular file: a FIFO would hold the open, a device never end.
    platform::Status why;
    // A FIFO would block the open and a device would have no end, so only a regular file is
    // accepted.
    m_fd = platform::OpenRegularDescriptor(path, platform::kAnyFileSize, m_fileSize, &why);
    if (!m_fd) return Fail("cannot open " + why.text());
    m_source.Attach(m_fd.Get(), m_fileSize);
    std::uint8_t magic[4];
    // Part 10 files have a 128-byte preamble and "DICM" at bytes 128..131. Any file shorter than
    // 132 bytes is refused, even one that would be a bare data set.
    if (m_fileSize < 132 || !ReadSource(128, magic, 4)) {
        Reset();
        return Fail(path + " is shorter than 132 bytes");
    }
    m_sourcePath = path;
    // m_explicit records that the meta header is present; without "DICM" the data set starts at
    // byte 0.
    m_explicit = std::memcmp(magic, "DICM", 4) == 0;
    TreeParser parser(m_source, m_fileSize);
    TreeParser::Outcome outcome;
    if (m_explicit) {
        outcome = parser.ParseTop(132, true, true, m_elements);
    } else {
        std::uint8_t head[8];
        if (!ReadSource(0, head, 8)) {
            Reset();
            return Fail("cannot read " + path);
        }
        const bool explicitVr = LooksLikeVr(head + 4);
        // In little endian, group 0x0008 reads as 08 00. Bytes 00 08 mean the groups are stored
        // big endian.
        if (explicitVr && head[0] == 0x00 && head[1] != 0x00) {  // group 0x0800, 0x0200 ...: big endian
            Reset();
            return Fail(path + " is a big-endian data set, which is not supported");
        }
        outcome = parser.ParseTop(0, false, explicitVr, m_elements);
    }
    if (outcome == TreeParser::Outcome::Refused) {
        const std::string problem = parser.Problem();
        Reset();
        return Fail(path + ": " + problem);
    }
    // An incomplete object stays open for reading, but Write refuses it.
    m_complete = outcome == TreeParser::Outcome::Complete;
    if (!m_complete) Fail(path + " is incomplete (" + parser.Problem() + "); it will not be written");
    if (parser.SawSyntax()) {
        m_sourceSyntax = std::string(Trimmed(parser.Syntax()));
    } else {
        // Without a transfer syntax element, the encoding the parser settled on names the syntax.
        m_sourceSyntax = std::string(parser.DataSetExplicit() ? kExplicitLittleEndian : kImplicitLittleEndian);
    }
    m_targetSyntax = m_sourceSyntax;
    TakeImageAttributes();
    return true;
}

void DicomEditObject::TakeImageAttributes() {
    // Reads the first two value bytes as little endian; a missing or short value gives 0.
    auto u16 = [this](std::uint32_t tag) -> std::uint16_t {
        const EditElement* e = Find(tag);
        if (e == nullptr || !e->value || e->value->size() < 2) return 0;
        return U16At(reinterpret_cast<const std::uint8_t*>(e->value->data()));
    };
    m_image.samplesPerPixel = u16(Tag(0x0028, 0x0002));
    m_image.rows = u16(Tag(0x0028, 0x0010));
    m_image.columns = u16(Tag(0x0028, 0x0011));
    m_image.bitsAllocated = u16(Tag(0x0028, 0x0100));
    m_image.bitsStored = u16(Tag(0x0028, 0x0101));
    m_image.highBit = u16(Tag(0x0028, 0x0102));
    m_image.pixelRepresentation = u16(Tag(0x0028, 0x0103));
    m_image.planarConfiguration = u16(Tag(0x0028, 0x0006));
    m_image.frames = 1;
    if (const EditElement* e = Find(Tag(0x0028, 0x0008)); e != nullptr && e->value) {
        // Number of Frames is decimal text; text that is not a number gives 0, which
        // CheckConvertible refuses.
        m_image.frames = std::atoi(e->value->c_str());
    }
}

const EditElement* DicomEditObject::Find(std::uint32_t tag) const {
    for (const EditElement& e : m_elements) {
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

bool DicomEditObject::SetElement(std::uint32_t tag, const void* bytes, std::uint32_t length) {
    if (length > 0 && bytes == nullptr) return Fail("SetElement without bytes");
    if (tag == EditElement::kItem || tag == EditElement::kItemDelimiter || tag == EditElement::kSequenceDelimiter)
        return Fail("items and delimiters cannot be set");
    // Values are stored with even length: 3 bytes "abc" become "abc\0" of length 4.
    std::string value(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + length);
    if (value.size() % 2 != 0) value.push_back('\0');
    // Elements are kept in tag order: the first element at or past the tag is either the one to
    // replace or the place to insert before.
    auto it = std::find_if(m_elements.begin(), m_elements.end(), [tag](const EditElement& e) { return e.tag >= tag; });
    if (it != m_elements.end() && it->tag == tag) {
        it->children.clear();
        it->nested = false;
        it->length = std::uint32_t(value.size());
        // A replaced value is written from memory: its children and source position no longer
        // apply.
        it->sourcePosition = -1;
        it->consumedLength = 0;
        it->value = std::move(value);
        return true;
    }
    EditElement node;
    node.tag = tag;
    node.vr = edit_dictionary::LookupVr(tag);
    node.length = std::uint32_t(value.size());
    node.value = std::move(value);
    m_elements.insert(it, std::move(node));
    return true;
}

bool DicomEditObject::CreateFromDevice(const std::shared_ptr<IImageDevice>& device) {
    Reset();
    if (!device) return Fail("no device");
    DeviceInfoBlock block;
    device->GetImageDeviceInfo(block);
    // m_device only observes the device, so the caller must keep it alive until the object is
    // written.
    m_device = device;
    m_fromDevice = true;
    m_complete = true;
    m_sourceSyntax = std::string(kImplicitLittleEndian);
    m_targetSyntax = m_sourceSyntax;
    const int bitCount = block.BitmapBitCount();
    // Only 8-bit grey and 24-bit colour frames can become 8-bit samples.
    if (bitCount != 8 && bitCount != 24) {
        Reset();
        return Fail("the device's frames hold " + std::to_string(bitCount) + " bits per pixel");
    }
    const std::int32_t width = block.BitmapWidth();
    // The sign of the height is dropped: -480 becomes 480.
    const std::int32_t height = block.BitmapHeight() < 0 ? -block.BitmapHeight() : block.BitmapHeight();
    // Rows and Columns are 16-bit values, so each side must fit in 0xFFFF.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        Reset();
        return Fail("the device reports a frame of " + std::to_string(width) + " by " + std::to_string(height));
    }
    m_image.samplesPerPixel = std::uint16_t(bitCount / 8);
    m_image.rows = std::uint16_t(height);
    m_image.columns = std::uint16_t(width);
    m_image.bitsAllocated = 8;
    m_image.bitsStored = 8;
    m_image.highBit = 7;
    m_image.pixelRepresentation = 0;
    m_image.planarConfiguration = 0;
    // A store reporting no frames still yields one frame.
    m_image.frames = std::max(1, block.FramesHeld());

    SetText(Tag(0x0008, 0x0005), "ISO_IR 100");
    SetText(Tag(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\LOCALIZER\\NORMAL");
    SetText(Tag(0x0008, 0x1090), "Lumidrake");
    SetText(Tag(0x0008, 0x0070), "Sorvanta Co& Vantorell Lab");
    // The object's own syntax element is a placeholder; WriteList writes OutputSyntax in its
    // place.
    SetText(kTransferSyntax, kImplicitLittleEndian);
    auto setU16 = [this](std::uint32_t tag, std::uint16_t v) {
        std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        SetElement(tag, b, 2);
    };
    setU16(Tag(0x0028, 0x0002), m_image.samplesPerPixel);
    setU16(Tag(0x0028, 0x0010), m_image.rows);
    setU16(Tag(0x0028, 0x0011), m_image.columns);
    setU16(Tag(0x0028, 0x0100), m_image.bitsAllocated);
    setU16(Tag(0x0028, 0x0101), m_image.bitsStored);
    setU16(Tag(0x0028, 0x0102), m_image.highBit);
    setU16(Tag(0x0028, 0x0103), m_image.pixelRepresentation);
    setU16(Tag(0x0028, 0x0006), m_image.planarConfiguration);
    SetText(Tag(0x0028, 0x0008), std::to_string(m_image.frames));
    // Readers cannot show pixels without knowing what a sample means.
    SetText(Tag(0x0028, 0x0004), m_image.samplesPerPixel == 1 ? "MONOCHROME2 " : "RGB ");
    // An empty placeholder marks where pixel data go; WritePixelData writes the device's frames
    // there.
    SetElement(kPixelData, nullptr, 0);
    return true;
}

bool DicomEditObject::CreateFromFrames(const std::shared_ptr<IImageDevice>& frames) {
    if (!CreateFromDevice(frames)) return false;
    // A strong reference keeps the snapshot alive, since m_device alone would let it go.
    m_ownedFrames = frames;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool DicomEditObject::ReencodesPixelData() const {
    // Re-encoding happens only after WriteConverted asked for baseline JPEG from native or device
    // pixel data that the object actually has.
    return m_converting && m_targetSyntax != m_sourceSyntax && (m_fromDevice || IsNativeSyntax(m_sourceSyntax)) &&
           m_targetSyntax == kJpegBaseline && Find(kPixelData) != nullptr;
}

std::string DicomEditObject::OutputSyntax() const {
    // 8-bit samples go to baseline JPEG; wider samples (up to 12 bits, checked by
    // CheckConvertible) go to extended JPEG.
    if (ReencodesPixelData()) return std::string(m_image.bitsAllocated == 8 ? kJpegBaseline : kJpegExtended);
    // Native pixel data not being re-encoded are always written as implicit VR little endian.
    if (m_fromDevice || IsNativeSyntax(m_sourceSyntax)) return std::string(kImplicitLittleEndian);
    return m_sourceSyntax;  // encapsulated pixel data written as it came
}

bool DicomEditObject::Write(const std::string& path) {
    if (!m_complete) return Fail("refusing to write an incomplete object to " + path);
    // The device was released after CreateFromDevice; there are no frames left to read.
    if (m_fromDevice && m_device.expired()) return Fail("the device of this object is gone");
    m_lastError.clear();
    // A file can only be converted to baseline JPEG; any other target differing from the source is
    // refused before a file is created.
    if (!m_fromDevice && m_converting && m_targetSyntax != m_sourceSyntax && m_targetSyntax != kJpegBaseline)
        return Fail("cannot convert to transfer syntax " + m_targetSyntax);
    if (ReencodesPixelData() && !CheckConvertible()) return false;
    ReplacementFile file;
    if (platform::Status status = file.Create(path); !status) return Fail(status.text());
    Writer out;
    out.stream = file.Stream();
    // Implicit output is written as a bare list of elements; any other syntax gets a preamble and
    // a meta header.
    out.explicitVr = OutputSyntax() != kImplicitLittleEndian;
    const bool written = (out.explicitVr ? WritePart10(out) : WriteList(out, m_elements, true)) && out.ok;
    // The device is updated after writing, whether or not the write succeeded.
    if (std::shared_ptr<IImageDevice> device = m_device.lock(); device && m_fromDevice) device->UpDate();
    if (!written) {
        // A reason set while writing wins over errno, which wins over the generic text.
        if (m_lastError.empty()) m_lastError = out.error != 0 ? std::strerror(out.error) : "write error";
        return Fail("cannot write " + path + ": " + m_lastError);
    }
    // Until Commit, the path still holds the old file; on failure it stays there.
    if (platform::Status status = file.Commit(m_durability); !status) return Fail(status.text());
    m_lastError.clear();
    return true;
}

bool DicomEditObject::WritePart10(Writer& out) {
    static const char preamble[128] = {};
    out.Bytes(preamble, sizeof preamble);
    out.Bytes("DICM", 4);
    auto element = [](std::uint32_t tag, EditVr vr, std::string value) {
        if (value.size() % 2 != 0) value.push_back(vr == EditVr::UI || vr == EditVr::OB ? '\0' : ' ');
        EditElement node;
        node.tag = tag;
        node.vr = vr;
        node.length = std::uint32_t(value.size());
        node.value = std::move(value);
        return node;
    };
    auto held = [this](std::uint32_t tag) {
        const EditElement* node = Find(tag);
        return node != nullptr && node->value ? std::string(Trimmed(*node->value)) : std::string();
    };
    auto firstOf = [&held](std::uint32_t tag, std::uint32_t fallback) {
        std::string value = held(tag);
        return value.empty() ? held(fallback) : value;
    };
    std::vector<EditElement> meta;
    // Four zero bytes make this a group length element, which WriteList recognises and fills with
    // the group's size.
    meta.push_back(element(Tag(0x0002, 0x0000), EditVr::UL, std::string(4, '\0')));
    // Two bytes 00 01 form the meta information version.
    meta.push_back(element(Tag(0x0002, 0x0001), EditVr::OB, std::string("\0\1", 2)));
    // The SOP class and instance come from the data set, or from the meta header when the data set
    // lacks them.
    meta.push_back(element(Tag(0x0002, 0x0002), EditVr::UI, firstOf(Tag(0x0008, 0x0016), Tag(0x0002, 0x0002))));
    meta.push_back(element(Tag(0x0002, 0x0003), EditVr::UI, firstOf(Tag(0x0008, 0x0018), Tag(0x0002, 0x0003))));
    meta.push_back(element(kTransferSyntax, EditVr::UI, OutputSyntax()));
    // A file that came with meta information keeps its implementation's names.
    const std::string implementation = held(Tag(0x0002, 0x0012));
    // The built-in version goes only with the built-in implementation UID; a source's own UID
    // keeps the source's version, or none.
    const std::string version = implementation.empty() ? std::string(kImplementationVersion) : held(Tag(0x0002, 0x0013));
    meta.push_back(element(Tag(0x0002, 0x0012), EditVr::UI,
                           implementation.empty() ? std::string(kImplementationClassUid) : implementation));
    if (!version.empty()) meta.push_back(element(Tag(0x0002, 0x0013), EditVr::SH, version));
    // Other meta elements the object holds (source AE title, private information) stay.
    for (const EditElement& node : m_elements) {
        if (node.Group() != 0x0002) continue;
        const std::uint16_t number = node.ElementNumber();
        // Skipped: the numbers already written above, and 0x0010, the transfer syntax, which
        // always follows OutputSyntax.
        if (number <= 0x0003 || number == 0x0010 || number == 0x0012 || number == 0x0013) continue;
        meta.push_back(node);
    }
    // Stable, so meta elements with the same tag keep their order.
    std::stable_sort(meta.begin(), meta.end(), [](const EditElement& a, const EditElement& b) { return a.tag < b.tag; });
    // The data set skips group 0002, already written as the meta header.
    return WriteList(out, meta, true) && WriteList(out, m_elements, true, true);
}

bool DicomEditObject::WriteList(Writer& out, const std::vector<EditElement>& list, bool topLevel, bool skipMeta) {
    // A group length element's value is recomputed: the bytes of the elements of
    // its group that follow it in the same list.
    std::int64_t lengthAt = -1, groupStart = 0;
    std::uint16_t lengthGroup = 0;
    auto closeGroup = [&]() {
        if (lengthAt >= 0) out.Patch(lengthAt, std::uint32_t(out.Tell() - groupStart));
        lengthAt = -1;
    };
    for (const EditElement& node : list) {
        if (skipMeta && node.Group() == 0x0002) continue;
        // The first element of another group ends the group being measured.
        if (lengthAt >= 0 && node.Group() != lengthGroup) closeGroup();
        // Only an element 0000 holding a 4-byte value counts as a group length; the delimiter
        // group is excluded.
        if (node.ElementNumber() == 0 && node.Group() != platform::kDelimiterGroup && node.value && node.value->size() == 4) {
            closeGroup();
            out.Header(node.tag, EditVr::UL, 4);
            lengthAt = out.Tell();
            lengthGroup = node.Group();
            out.U32(0);
            groupStart = out.Tell();
        } else if (topLevel && node.tag == kPixelData) {
            if (!WritePixelData(out, node)) return false;
        } else if (topLevel && node.tag == kTransferSyntax) {
            std::string syntax = OutputSyntax();
            // UIDs are padded to even length with a NUL.
            if (syntax.size() % 2 != 0) syntax.push_back('\0');
            out.Header(node.tag, EditVr::UI, std::uint32_t(syntax.size()));
            out.Bytes(syntax.data(), syntax.size());
        } else if (!WriteNode(out, node)) {
            return false;
        }
        if (!out.ok) return false;
    }
    closeGroup();
    return out.ok;
}

bool DicomEditObject::WriteNode(Writer& out, const EditElement& node) {
    if (node.IsDelimiter()) return out.TagAndLength(node.tag, 0);
    const bool item = node.tag == EditElement::kItem;
    if (node.nested) {
        // Undefined length: the children end with their own delimiter node, so WriteList writes it
        // too.
        if (node.length == kUndefined) {
            if (item) out.TagAndLength(node.tag, kUndefined);
            else out.Header(node.tag, node.vr, kUndefined, true);
            return WriteList(out, node.children, false);
        }
        // Defined length: the nested nodes may take another size in this
        // encoding than they did in the source, so the length is what they take now.
        if (item) out.TagAndLength(node.tag, 0);
        else out.Header(node.tag, node.vr, 0, true);
        // The length field is the last four bytes either call writes.
        const std::int64_t at = out.Tell() - 4;
        if (!WriteList(out, node.children, false)) return false;
        // The length is the number of bytes after the field, measured once the children are
        // written.
        return out.Patch(at, std::uint32_t(out.Tell() - at - 4));
    }
    if (node.value) {
        if (item) out.TagAndLength(node.tag, std::uint32_t(node.value->size()));
        else out.Header(node.tag, node.vr, std::uint32_t(node.value->size()));
        return out.Bytes(node.value->data(), node.value->size());
    }
    // Values left in the source are copied in 256-byte blocks under their original length.
    if (item) out.TagAndLength(node.tag, node.length);
    else out.Header(node.tag, node.vr, node.length);
    return CopyFromSource(out, node.sourcePosition, node.length, 256);
}

bool DicomEditObject::CopyFromSource(Writer& out, std::int64_t position, std::uint64_t length, std::size_t block) {
    if (length == 0) return out.ok;
    // A value with no source position, or an object with no file, cannot be copied.
    if (!m_fd || position < 0) {
        m_lastError = "a value has no source";
        return out.ok = false;
    }
    std::vector<std::uint8_t> buffer(block);
    while (length > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(block, length));
        if (!ReadSource(std::uint64_t(position), buffer.data(), n)) {
            m_lastError = "cannot read the source file";
            return out.ok = false;
        }
        if (!out.Bytes(buffer.data(), n)) return false;
        position += std::int64_t(n);
        length -= n;
    }
    return out.ok;
}

bool DicomEditObject::WritePixelData(Writer& out, const EditElement& node) {
    // The header is written by hand because each branch below writes its own length.
    if (!out.U16(std::uint16_t(node.tag >> 16)) || !out.U16(std::uint16_t(node.tag))) return false;
    // Explicit output holds encapsulated pixel data: OB, two reserved bytes, then
    // the 32-bit length each branch writes.
    if (out.explicitVr && !out.Bytes("OB\0\0", 4)) return false;
    if (ReencodesPixelData()) return WriteJpegFrames(out);
    if (m_fromDevice) return WriteDeviceFrames(out);
    if (node.nested) {
        // Encapsulated data: the children hold the items and the closing delimiter.
        out.U32(node.length);
        return WriteList(out, node.children, false);
    }
    if (node.value) {
        out.U32(std::uint32_t(node.value->size()));
        return out.Bytes(node.value->data(), node.value->size());
    }
    out.U32(node.length);
    return CopyFromSource(out, node.sourcePosition, node.length, 8192);
}

bool DicomEditObject::WriteDeviceFrames(Writer& out) {
    std::shared_ptr<IImageDevice> device = m_device.lock();
    if (!device) {
        m_lastError = "the device is gone";
        return out.ok = false;
    }
    // For example, 8 bits, 480 rows, 640 columns and 1 sample give 307200 bytes a frame.
    const std::uint64_t frameSize = std::uint64_t(m_image.bitsAllocated) * m_image.rows * m_image.columns *
                                    m_image.samplesPerPixel / 8;
    // The total, plus one pad byte, must stay below the undefined length.
    if (frameSize == 0 || std::uint64_t(m_image.frames) > (kUndefined - 2) / frameSize) {
        m_lastError = "the frames do not fit one value";
        return out.ok = false;
    }
    const std::uint64_t total = frameSize * std::uint64_t(m_image.frames);
    const bool pad = total % 2 != 0;  // values have even length
    out.U32(std::uint32_t(total + (pad ? 1 : 0)));
    // The 2000 spare bytes give the device room beyond a frame's size.
    std::vector<std::uint8_t> buffer(frameSize + 2000);
    for (int frame = 0; frame < m_image.frames && out.ok; ++frame) {
        // A single-frame device is read as it stands; for more frames, command 1 selects each one
        // before it is read.
        if (m_image.frames >= 2) device->HardwareContorl(1, 0, frame);
        if (m_image.samplesPerPixel == 1)
            device->ReadGrayRect(0, 0, m_image.columns - 1, m_image.rows - 1, buffer.data());
        else
            device->ReadRGBRect(0, 0, m_image.columns - 1, m_image.rows - 1, buffer.data());
        out.Bytes(buffer.data(), frameSize);
    }
    // An odd total gets one zero byte so that the value has even length.
    if (pad) out.Bytes("", 1);
    return out.ok;
}

bool DicomEditObject::CheckConvertible() {
    const ImageAttributes& im = m_image;
    if (im.rows == 0 || im.columns == 0) return Fail("the image has no rows or columns");
    if (im.samplesPerPixel != 1 && im.samplesPerPixel != 3)
        return Fail("cannot re-encode " + std::to_string(im.samplesPerPixel) + " samples per pixel");
    if (im.frames < 1) return Fail("the image has no frames");
    // One 32-bit offset table entry per frame must fit the table's length.
    if (std::uint64_t(im.frames) > (kUndefined - 1) / 4) return Fail("too many frames for one offset table");
    // Device frames were already limited to 8-bit samples by CreateFromDevice.
    if (m_fromDevice) return true;
    if (im.bitsAllocated == 8) {
        if (im.bitsStored > 8) return Fail("bits stored exceed bits allocated");
    } else if (im.bitsAllocated == 16) {
        // The lossy codec for wider samples keeps 12 unsigned bits.
        if (im.bitsStored > 12 || im.pixelRepresentation != 0)
            return Fail("cannot re-encode " + std::to_string(im.bitsStored) + "-bit " +
                        (im.pixelRepresentation ? "signed" : "unsigned") + " samples without loss of range");
        // Samples are taken from the low bits (bits above the high bit are masked
        // off); samples stored higher up would need shifting first.
        if (im.bitsStored == 0 || im.highBit != im.bitsStored - 1)
            return Fail("cannot re-encode samples whose high bit " + std::to_string(im.highBit) +
                        " is not bits stored - 1 (" + std::to_string(im.bitsStored) + " bits stored)");
    } else {
        return Fail("cannot re-encode " + std::to_string(im.bitsAllocated) + "-bit samples");
    }
    const EditElement* pixels = Find(kPixelData);
    // Pixel data must be one native value left in the source file, because FillRow reads rows from
    // there.
    if (pixels == nullptr || pixels->nested || pixels->value || pixels->sourcePosition < 0)
        return Fail("the source has no native pixel data to re-encode");
    const std::uint64_t frameSize = std::uint64_t(im.columns) * im.rows * im.samplesPerPixel * (im.bitsAllocated / 8);
    // The pixel data value must hold every frame in full: 3 frames of 524288 bytes need at least
    // 1572864 bytes.
    if (std::uint64_t(im.frames) > pixels->length / frameSize)
        return Fail("the pixel data hold fewer bytes than " + std::to_string(im.frames) + " frames need");
    return true;
}

bool DicomEditObject::WriteJpegFrames(Writer& out) {
    std::string error;
    // Device frames are always 8-bit samples; file frames are loaded at their bits allocated.
    const int bits = m_fromDevice ? 8 : m_image.bitsAllocated;
    std::unique_ptr<JpegCodecLibrary> codec = JpegCodecLibrary::Load(bits, error);
    if (!codec) {
        m_lastError = error;
        return out.ok = false;
    }
    RowContext context;
    context.object = this;
    if (m_fromDevice) {
        context.device = m_device.lock();
        if (!context.device) {
            m_lastError = "the device is gone";
            return out.ok = false;
        }
    }
    const int frames = m_image.frames;
    // Encapsulated pixel data have undefined length and end with a sequence delimiter.
    out.U32(kUndefined);
    // Basic offset table; a single frame from the device gets an empty one.
    const bool emptyTable = m_fromDevice && frames == 1;
    // The offset table holds 4 bytes per frame, first filled with 0xFFFFFFFF and patched once
    // every frame's offset is known.
    out.TagAndLength(EditElement::kItem, emptyTable ? 0 : std::uint32_t(4 * frames));
    const std::int64_t tableAt = out.Tell();
    if (!emptyTable) {
        for (int i = 0; i < frames; ++i) out.U32(0xFFFFFFFFu);
    }
    const std::int64_t firstItem = out.Tell();
    std::vector<std::uint32_t> offsets;
    for (int frame = 0; frame < frames && out.ok; ++frame) {
        if (m_fromDevice && frames >= 2) context.device->HardwareContorl(1, 0, frame);
        // Offsets count from the first byte after the offset table's item.
        offsets.push_back(std::uint32_t(out.Tell() - firstItem));
        // A zero length is written now and patched once the codec has written the fragment.
        out.TagAndLength(EditElement::kItem, 0);
        const std::int64_t lengthAt = out.Tell() - 4;
        if (!out.ok) break;
        context.frame = frame;
        context.first = true;
        // The codec writes straight into the stream; it calls RowCallback once to set up, then
        // once per row.
        const int result = codec->SaveJpeg()(out.stream, &DicomEditObject::RowCallback, &context);
        if (result == 0 || context.failed) {
            if (m_lastError.empty()) m_lastError = "the JPEG codec failed on frame " + std::to_string(frame);
            return out.ok = false;
        }
        // The codec may leave the stream positioned anywhere, so writing goes on from the end.
        if (::fseeko(out.stream, 0, SEEK_END) != 0) return out.ok = false;
        std::int64_t fragment = out.Tell() - lengthAt - 4;
        // An odd fragment gets one pad byte, and its length counts it.
        if (fragment % 2 != 0) {
            out.Bytes("", 1);
            ++fragment;
        }
        out.Patch(lengthAt, std::uint32_t(fragment));
    }
    out.TagAndLength(EditElement::kSequenceDelimiter, 0);
    if (!emptyTable) {
        // Each table entry gets the offset of its frame's fragment item.
        for (int i = 0; i < frames && out.ok; ++i) out.Patch(tableAt + 4 * i, offsets[std::size_t(i)]);
    }
    m_rowBuffer.clear();
    return out.ok;
}

// Exceptions must not pass back through the codec's callback, so any exception becomes a failed
// row.
int DicomEditObject::RowCallback(CodecRowRecord* record, void* context) {
    auto* rows = static_cast<RowContext*>(context);
    try {
        if (rows->object->FillRow(*rows, *record)) return 1;
    } catch (...) {
    }
    rows->failed = true;
    return 0;
}

bool DicomEditObject::FillRow(RowContext& context, CodecRowRecord& record) {
    const ImageAttributes& im = m_image;
    const std::size_t bytesPerSample = (im.bitsAllocated + 7) / 8;
    const std::size_t rowBytes = std::size_t(im.columns) * im.samplesPerPixel * bytesPerSample;
    // The first call fills in the codec record instead of a row: size, depth, component count,
    // colour space and quality 90.
    if (context.first) {
        context.first = false;
        record.columns = im.columns;
        record.rows = im.rows;
        record.bitsPerSample = im.bitsAllocated;
        record.components = im.samplesPerPixel;
        record.rowCounter = 0;
        record.colourSpace = im.samplesPerPixel == 1 ? kCodecGrey : kCodecRgb;
        record.quality = 90;
        // The row buffer holds one row, plus 16 spare bytes, and is reused for every row.
        m_rowBuffer.assign(rowBytes + 16, 0);
        return true;
    }
    // The codec says which row it wants; a row outside the image fails the frame.
    const int row = record.rowCounter;
    if (row < 0 || row >= im.rows) {
        m_lastError = "the codec asked for row " + std::to_string(row);
        return false;
    }
    std::uint8_t* buffer = m_rowBuffer.data();
    if (context.device) {
        if (im.samplesPerPixel == 1)
            context.device->ReadGrayRow(0, row, im.columns - 1, buffer);
        else
            context.device->ReadRGBRow(0, row, im.columns - 1, buffer);
    } else {
        const EditElement* pixels = Find(kPixelData);
        const std::uint64_t frameSize = std::uint64_t(rowBytes) * im.rows;
        // Frames follow each other in the source: for 512x512 16-bit grey, rowBytes is 1024 and a
        // frame 524288 bytes, so frame 2 starts 1048576 bytes in.
        const std::uint64_t frameStart = std::uint64_t(pixels->sourcePosition) + frameSize * std::uint64_t(context.frame);
        if (im.samplesPerPixel == 1 || im.planarConfiguration == 0) {
            if (!ReadSource(frameStart + std::uint64_t(row) * rowBytes, buffer, rowBytes)) {
                m_lastError = "cannot read row " + std::to_string(row) + " of the source";
                return false;
            }
        } else {
            // Planar source: each plane holds rows x columns samples; the codec
            // gets the pixel's samples interleaved in plane order.
            const std::size_t planeRow = std::size_t(im.columns) * bytesPerSample;
            const std::uint64_t planeSize = std::uint64_t(planeRow) * im.rows;
            std::vector<std::uint8_t> plane(planeRow);
            for (int p = 0; p < 3; ++p) {
                if (!ReadSource(frameStart + planeSize * std::uint64_t(p) + std::uint64_t(row) * planeRow, plane.data(),
                                planeRow)) {
                    m_lastError = "cannot read row " + std::to_string(row) + " of the source";
                    return false;
                }
                for (std::size_t x = 0; x < im.columns; ++x) {
                    std::memcpy(buffer + (x * 3 + std::size_t(p)) * bytesPerSample, plane.data() + x * bytesPerSample,
                                bytesPerSample);
                }
            }
        }
    }
    if (!context.device && bytesPerSample == 2) {
        // Bits above the high bit are not part of the sample (overlay bits,
        // garbage): masked off, never left for the codec to clip.
        const std::uint16_t mask = std::uint16_t((1u << im.bitsStored) - 1);
        // Each 16-bit sample is read and written back little endian.
        for (std::size_t i = 0; i < rowBytes / 2; ++i) {
            const std::uint16_t v = std::uint16_t((buffer[2 * i] | buffer[2 * i + 1] << 8) & mask);
            buffer[2 * i] = std::uint8_t(v);
            buffer[2 * i + 1] = std::uint8_t(v >> 8);
        }
    }
    // The pointer stays valid until the next call reuses m_rowBuffer.
    record.rowBuffer = buffer;
    return true;
}

bool DicomEditObject::SetTextUnlessGiven(std::uint32_t tag, std::string_view text) {
    const EditElement* given = Find(tag);
    // A value already present, with a defined length above zero, is kept.
    if (given != nullptr && given->length != 0 && given->length != EditElement::kUndefinedLength) return true;
    return SetText(tag, text);
}

bool DicomEditObject::WriteConverted(const std::string& path, std::string_view target) {
    // Compressed sources cannot be decoded here; only the cases below write them, unchanged.
    if (!m_fromDevice && !IsNativeSyntax(m_sourceSyntax)) {
        // Lossy baseline JPEG, RLE and lossless JPEG sources are written as they
        // are, whatever the target; so is any compressed source asked for lossy
        // JPEG. Pixel data in another compression cannot be turned into a native
        // (or another) syntax: the write fails and the source stays.
        const std::string_view source = Trimmed(m_sourceSyntax);
        const std::string_view wanted = Trimmed(target);
        if (source == kJpegBaseline || source == kRle || source == kJpegLossless || wanted == source ||
            wanted == kJpegBaseline)
            return Write(path);
        return Fail("cannot convert pixel data of transfer syntax " + std::string(source) + " to " +
                    std::string(Trimmed(target)));
    }
    m_converting = true;
    // At most 127 characters of the target are kept.
    m_targetSyntax = std::string(target.substr(0, 127));
    SetText(Tag(0x0008, 0x0005), "ISO_IR 100");
    SetText(Tag(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\LOCALIZER\\NORMAL");
    // Maker and model are defaults: the values the capture panel or the source
    // file gave stay on disk.
    SetTextUnlessGiven(Tag(0x0008, 0x1090), "Lumidrake");
    SetTextUnlessGiven(Tag(0x0008, 0x0070), "Sorvanta Co& Vantorell Lab");
    SetText(kTransferSyntax, m_targetSyntax);
    if (ReencodesPixelData()) {
        // Planar Configuration becomes 0 because FillRow interleaves planar samples for the codec.
        if (m_image.planarConfiguration != 0) {
            const std::uint8_t zero[2] = {0, 0};
            SetElement(Tag(0x0028, 0x0006), zero, 2);
        }
        // The codec stores colour frames as luminance and chrominance.
        if (m_image.samplesPerPixel == 3) SetText(Tag(0x0028, 0x0004), "YBR_FULL_422");
    }
    // Write then re-encodes or rewrites according to the target set above.
    return Write(path);
}
