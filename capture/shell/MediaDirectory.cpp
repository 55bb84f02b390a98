/*
 * Opens and creates DICOM media directory files in explicit-VR little-endian form. Open checks the
 * DICM mark after the 128-byte preamble and walks top-level elements from byte 132, keeping six
 * meta texts and both root record offsets. On reaching the record sequence it calls
 * BuildRecordOffsets, which follows next-record offsets from the first root record. ReadPatient
 * then reads four patient fields from one listed record. Every read is bounded by the size taken
 * at open, and Close resets all state, so a failed Open leaves nothing half-read. Create writes a
 * new file holding an empty record sequence, numbered from a root and counter kept in settings.
 */
#include "capture/shell/MediaDirectory.h"

#include "capture/shell/EditBytes.h"
#include "capture/shell/EditVr.h"
#include "capture/shell/ReplacementFile.h"
#include "platform/paths/RegularFile.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"
#include "platform/dicom/DicomTags.h"
#include "platform/dicom/ElementHeader.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Short local names for the platform's tag and length constants; kUndefined is the 32-bit length
// value that marks a value ended by a delimiter instead of a byte count.
constexpr std::uint32_t kUndefined = platform::kUndefinedLength;
constexpr std::uint32_t kItem = platform::kItemTag;
constexpr std::uint32_t kItemDelimiter = platform::kItemDelimiterTag;
constexpr std::uint32_t kSequenceDelimiter = platform::kSequenceDelimiterTag;
constexpr std::uint32_t kRecordSequence = platform::kDirectoryRecordSequenceTag;
constexpr std::uint32_t kNextRecord = platform::kNextRecordOffsetTag;
// Element 0x0000 of the meta group carries that group's byte length.
constexpr std::uint32_t kMetaGroupLength = platform::DicomTag(platform::kMetaGroup, 0x0000);

using edit_bytes::Trimmed;
using edit_bytes::U32At;

// Explicit-VR little-endian element writer for a new directory file.
class ElementWriter {
public:
    // Encoded output, appended to by every call in order; callers may also insert raw bytes
    // directly, as Create does for the preamble.
    std::vector<std::uint8_t> bytes;

    // Takes the value by copy so the padding never touches the caller's string. An odd length gets
    // one pad byte: NUL for UI, a space otherwise. A 19-character UID becomes 20 bytes ending in
    // NUL.
    void Text(std::uint32_t tag, const char* vr, std::string value) {
        if (value.size() % 2 != 0) value.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
        Element(tag, vr, value.data(), value.size());
    }
    void U16(std::uint32_t tag, std::uint16_t v) {
        std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        Element(tag, "US", b, 2);
    }
    void U32(std::uint32_t tag, std::uint32_t v) {
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        Element(tag, "UL", b, 4);
    }
    // Writes group then element, each little-endian, then the two VR letters. A long-length VR
    // gets two zero bytes and a 32-bit length (12-byte header); any other VR gets a 16-bit length
    // (8-byte header). US with 2 value bytes is 10 bytes in all. The VR must be one FromText
    // recognizes, since its result is dereferenced unchecked.
    void Element(std::uint32_t tag, const char* vr, const void* value, std::size_t length) {
        Put16(std::uint16_t(tag >> 16));
        Put16(std::uint16_t(tag));
        bytes.push_back(std::uint8_t(vr[0]));
        bytes.push_back(std::uint8_t(vr[1]));
        if (edit_vr::HasLongLength(*edit_vr::FromText(vr[0], vr[1]))) {
            Put16(0);
            Put32(std::uint32_t(length));
        } else {
            Put16(std::uint16_t(length));
        }
        const auto* p = static_cast<const std::uint8_t*>(value);
        bytes.insert(bytes.end(), p, p + length);
    }
    void Put16(std::uint16_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    void Put32(std::uint32_t v) {
        Put16(std::uint16_t(v));
        Put16(std::uint16_t(v >> 16));
    }
};

}  // namespace

MediaDirectory::~MediaDirectory() { Close(); }

// With m_size at zero every later Read fails, so a closed directory answers no queries.
void MediaDirectory::Close() {
    m_fd.Reset();
    m_size = 0;
    m_sopClass.clear();
    m_sopInstance.clear();
    m_syntax.clear();
    m_implementationClass.clear();
    m_implementationVersion.clear();
    m_sourceAe.clear();
    m_firstRecord = m_lastRecord = 0;
    m_recordOffsets.clear();
}

// Written as two comparisons so position + size is never formed and cannot overflow. With m_size
// 100, position 98 and size 4, the check 4 > 2 refuses the read.
bool MediaDirectory::Read(std::uint64_t position, void* buffer, std::size_t size) const {
    if (position > m_size || size > m_size - position) return false;
    return edit_bytes::ReadAt(m_fd.Get(), position, buffer, size);
}

// Parses one element header at position, reading 12 bytes only when the VR has a long length
// field. Succeeds only for a defined length that fits in the file, or an undefined length on a
// sequence-like VR.
bool MediaDirectory::ReadHeader(std::uint64_t position, Header& header) const {
    std::uint8_t b[12];
    if (!Read(position, b, 8)) return false;
    platform::ElementHeader element;
    platform::HeaderRead read =
        platform::ReadElementHeader(b, 8, platform::kExplicitLittle, edit_vr::LengthFieldOf, element);
    if (read == platform::HeaderRead::Cut) {  // a long length field: four more bytes
        if (!Read(position + 8, b + 8, 4)) return false;
        read = platform::ReadElementHeader(b, 12, platform::kExplicitLittle, edit_vr::LengthFieldOf, element);
    }
    if (read != platform::HeaderRead::Read) return false;  // cut, or not a VR of the table
    header.tag = element.tag;
    header.length = element.length;
    header.valuePosition = position + element.size;
    header.sequenceLike = element.VrIs("SQ") || element.VrIs("UN");
    // valuePosition never exceeds m_size here, because the header bytes before it were read inside
    // the file, so the subtraction cannot wrap.
    if (header.length != kUndefined && header.length > m_size - header.valuePosition) return false;
    return header.length != kUndefined || header.sequenceLike;
}

bool MediaDirectory::ReadText(const Header& header, std::string& text) const {
    text.assign(header.length, '\0');
    return Read(header.valuePosition, text.data(), header.length);
}

// Walks elements from position until a sequence or item delimiter, recursing one level deeper for
// each nested undefined-length value, and leaves position just past that delimiter. The depth
// limit stops deeply nested or self-repeating input from exhausting the stack.
bool MediaDirectory::SkipUndefined(std::uint64_t& position, int depth) const {
    if (depth > kMaxDepth) return false;
    for (;;) {
        Header header;
        if (!ReadHeader(position, header)) return false;
        position = header.valuePosition;
        if (header.tag == kSequenceDelimiter || header.tag == kItemDelimiter) return true;
        if (header.length == kUndefined) {
            if (!SkipUndefined(position, depth + 1)) return false;
        } else {
            position += header.length;
        }
    }
}

// Close first, so a directory reopened on a failing path keeps nothing from the previous file.
bool MediaDirectory::Open(const std::string& path) {
    Close();
    // Only a regular file: a FIFO would hold the open, a device never end.
    platform::Status why;
    m_fd = platform::OpenRegularDescriptor(path, platform::kAnyFileSize, m_size, &why);
    if (!m_fd) {
        LOG_WARNING("media directory: cannot open " << why.text());
        Close();
        return false;
    }
    char magic[4];
    if (!Read(128, magic, 4) || std::memcmp(magic, "DICM", 4) != 0) {
        LOG_WARNING("media directory: " << path << " has no DICM mark");
        Close();
        return false;
    }
    std::uint64_t position = 132;
    // Top-level walk: each element is either kept by the switch or skipped by its length, and a
    // header that cannot be read ends the walk as a failure.
    while (position < m_size) {
        Header header;
        // A delimiter-group tag at top level means the data set has ended without a record
        // sequence.
        if (!ReadHeader(position, header) || (header.tag >> 16) == platform::kDelimiterGroup) break;
        // The root record offsets precede the record sequence in the file, so m_firstRecord is
        // already set when the chain is built; if neither was seen it stays 0 and the list comes
        // out empty but valid.
        if (header.tag == kRecordSequence) {
            if (BuildRecordOffsets()) return true;
            LOG_WARNING("media directory: broken record chain in " << path);
            Close();
            return false;
        }
        std::string text;
        switch (header.tag) {
        case platform::kMediaStorageSopClassTag: if (ReadText(header, text)) m_sopClass = Trimmed(text); break;
        case platform::kMediaStorageSopInstanceTag: if (ReadText(header, text)) m_sopInstance = Trimmed(text); break;
        case platform::kTransferSyntaxTag: if (ReadText(header, text)) m_syntax = Trimmed(text); break;
        case platform::kImplementationClassTag: if (ReadText(header, text)) m_implementationClass = Trimmed(text); break;
        case platform::kImplementationVersionTag: if (ReadText(header, text)) m_implementationVersion = Trimmed(text); break;
        case platform::kSourceAeTitleTag: if (ReadText(header, text)) m_sourceAe = Trimmed(text); break;
        case platform::kFirstRootRecordOffsetTag:
        case platform::kLastRootRecordOffsetTag: {
            std::uint8_t b[4];
            if (header.length == 4 && Read(header.valuePosition, b, 4))
                (header.tag == platform::kFirstRootRecordOffsetTag ? m_firstRecord : m_lastRecord) = U32At(b);
            break;
        }
        default: break;
        }
        position = header.valuePosition;
        if (header.length == kUndefined) {
            if (!SkipUndefined(position, 0)) break;
        } else {
            position += header.length;
        }
    }
    LOG_WARNING("media directory: " << path << " has no readable directory record sequence");
    Close();
    return false;
}

// Follows only each record's next-record link, not any other offsets, so the list holds the chain
// of records starting at the first root record, in file order of the links.
bool MediaDirectory::BuildRecordOffsets() {
    m_recordOffsets.clear();
    std::uint32_t offset = m_firstRecord;
    std::set<std::uint32_t> seen;
    while (offset != 0) {
        // Offsets below 132 fall inside the preamble or DICM mark; the seen set ends a chain that
        // loops back, such as A to B to A.
        if (offset < 132 || !seen.insert(offset).second) return false;  // outside the data set, or a cycle
        Header item;
        if (!ReadHeader(offset, item) || item.tag != kItem) return false;
        m_recordOffsets.push_back(offset);
        // An item of undefined length is scanned up to the file's end and stopped by its item
        // delimiter.
        const std::uint64_t end = item.length == kUndefined ? m_size : item.valuePosition + item.length;
        std::uint64_t position = item.valuePosition;
        // Stays 0 when the item has no next-record element, which ends the chain after this
        // record.
        std::uint32_t next = 0;
        while (position < end) {
            Header header;
            if (!ReadHeader(position, header)) return false;
            if (header.tag == kItemDelimiter) break;
            if (header.tag == kNextRecord) {
                std::uint8_t b[4];
                if (header.length >= 4 && Read(header.valuePosition, b, 4)) next = U32At(b);
                break;
            }
            position = header.valuePosition;
            if (header.length == kUndefined) {
                if (!SkipUndefined(position, 0)) return false;
            } else {
                position += header.length;
            }
        }
        // A next offset of 0xFFFFFFFF is treated like 0, as the end of the chain.
        offset = next == kUndefined ? 0 : next;
    }
    return true;
}

// n indexes the list built at Open. Any element that cannot be read ends the walk, but the fields
// found so far are kept and the call still returns true.
bool MediaDirectory::ReadPatient(std::size_t n, StudyInfoRecord& info) const {
    if (n >= m_recordOffsets.size()) return false;
    Header item;
    if (!ReadHeader(m_recordOffsets[n], item) || item.tag != kItem) return false;
    info.Clear();
    const std::uint64_t end = item.length == kUndefined ? m_size : item.valuePosition + item.length;
    std::uint64_t position = item.valuePosition;
    while (position < end) {
        Header header;
        if (!ReadHeader(position, header) || header.tag == kItemDelimiter) break;
        // Zero means the tag is none of the four patient fields, and its value is skipped unread.
        int code = 0;
        switch (header.tag) {
        case platform::kPatientIdTag: code = StudyInfoRecord::PatientID; break;
        case platform::kPatientNameTag: code = StudyInfoRecord::Name; break;
        case platform::kPatientSexTag: code = StudyInfoRecord::Sex; break;
        case platform::kPatientBirthDateTag: code = StudyInfoRecord::Birth; break;
        default: break;
        }
        std::string text;
        if (code != 0 && header.length != kUndefined && ReadText(header, text)) info.SetField(code, Trimmed(text));
        position = header.valuePosition;
        if (header.length == kUndefined) {
            if (!SkipUndefined(position, 0)) break;
        } else {
            position += header.length;
        }
    }
    return true;
}

bool MediaDirectory::Create(const std::string& path, platform::SettingsStore& settings) {
    ReplacementFile file;
    if (platform::Status status = file.Create(path); !status) {
        LOG_WARNING("media directory: " << status.text());
        return false;
    }
    // One timestamp is used throughout, so the new root, instance UID and counter all agree.
    const unsigned long now = static_cast<unsigned long>(std::time(nullptr));
    std::string root;
    std::uint32_t counter = 0;
    // The key stays locked until the file is committed: the root and counter are
    // stored only for a directory that was written, and two creators never take
    // the same counter.
    platform::SettingsStore::KeyLock lock;
    if (platform::Status status = settings.LockKey(kSettingsKey, lock); !status)
        LOG_WARNING("media directory: " << status.text());
    root = settings.ReadString(kSettingsKey, "UID").value_or("");
    // A missing root starts a new numbering: the counter becomes the current time and the root
    // gets that time plus a random number from 0 to 4095. Otherwise the counter is the stored
    // TOTLE plus one, so a stored 41 gives 42 and a file-set ID of "title 42".
    const bool newRoot = root.empty();
    if (!newRoot) {
        counter = settings.ReadUInt32(kSettingsKey, "TOTLE").value_or(0) + 1;
    } else {
        counter = std::uint32_t(now);
        std::random_device random;
        char text[64];
        std::snprintf(text, sizeof text, "3.2.1445.%lu.%d", now, int(random() % 4096));
        root = text;
    }
    char text[256];
    ElementWriter meta;
    const std::uint8_t version[2] = {0x00, 0x01};
    meta.Element(platform::kMetaVersionTag, "OB", version, 2);
    meta.Text(platform::kMediaStorageSopClassTag, "UI", "1.2.840.10008.1.3.10");
    // The instance UID joins the root, the time and the counter, so two files under one root
    // differ by counter even within one second.
    std::snprintf(text, sizeof text, "%s.%lu.%lu", root.c_str(), now, static_cast<unsigned long>(counter));
    meta.Text(platform::kMediaStorageSopInstanceTag, "UI", text);
    meta.Text(platform::kTransferSyntaxTag, "UI", std::string(platform::kExplicitLittleSyntax));
    std::snprintf(text, sizeof text, "1.3.12.2.%lu.5.4.3.2", static_cast<unsigned long>(counter));
    meta.Text(platform::kImplementationClassTag, "UI", text);
    meta.Text(platform::kImplementationVersionTag, "SH", "Vantorell CO:Lumidrake 2.04");
    meta.Text(platform::kSourceAeTitleTag, "AE", "PACS");

    ElementWriter out;
    out.bytes.assign(128, 0);
    out.bytes.insert(out.bytes.end(), {'D', 'I', 'C', 'M'});
    // Readers need the meta group's length to find where the data set starts.
    out.U32(kMetaGroupLength, std::uint32_t(meta.bytes.size()));
    out.bytes.insert(out.bytes.end(), meta.bytes.begin(), meta.bytes.end());
    std::snprintf(text, sizeof text, "title %lu", static_cast<unsigned long>(counter));
    out.Text(platform::kFileSetIdTag, "CS", text);
    // Both root offsets are 0: with no records, a later Open builds an empty list.
    out.U32(platform::kFirstRootRecordOffsetTag, 0);
    out.U32(platform::kLastRootRecordOffsetTag, 0);
    out.U16(platform::kFileSetConsistencyTag, 0);
    // An empty directory record sequence: a directory without one is no directory.
    out.Element(kRecordSequence, "SQ", nullptr, 0);

    // Returning before Commit means the settings are never updated for a file that was not
    // written.
    if (std::fwrite(out.bytes.data(), 1, out.bytes.size(), file.Stream()) != out.bytes.size()) {
        LOG_WARNING("media directory: cannot write " << path);
        return false;
    }
    if (platform::Status status = file.Commit(); !status) {
        LOG_WARNING("media directory: " << status.text());
        return false;
    }
    if (newRoot)
        if (platform::Status status = settings.WriteString(kSettingsKey, "UID", root); !status)
            LOG_WARNING("media directory: " << status.text());
    if (platform::Status status = settings.WriteUInt32(kSettingsKey, "TOTLE", counter); !status)
        LOG_WARNING("media directory: " << status.text());
    return true;
}
