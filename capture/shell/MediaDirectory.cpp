#include "capture/shell/MediaDirectory.h"

#include "capture/shell/EditBytes.h"
#include "capture/shell/EditVr.h"
#include "capture/shell/ReplacementFile.h"
#include "platform/core/Log.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
constexpr std::uint32_t kItem = 0xFFFEE000u;
constexpr std::uint32_t kItemDelimiter = 0xFFFEE00Du;
constexpr std::uint32_t kSequenceDelimiter = 0xFFFEE0DDu;
constexpr std::uint32_t kRecordSequence = 0x00041220u;
constexpr std::uint32_t kNextRecord = 0x00041400u;

using edit_bytes::Trimmed;
using edit_bytes::U16At;
using edit_bytes::U32At;

// Explicit-VR little-endian element writer for a new directory file.
class ElementWriter {
public:
    std::vector<std::uint8_t> bytes;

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

void MediaDirectory::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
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

bool MediaDirectory::Read(std::uint64_t position, void* buffer, std::size_t size) const {
    if (position > m_size || size > m_size - position) return false;
    return edit_bytes::ReadAt(m_fd, position, buffer, size);
}

bool MediaDirectory::ReadHeader(std::uint64_t position, Header& header) const {
    std::uint8_t b[12];
    if (!Read(position, b, 8)) return false;
    header.tag = edit_bytes::TagAt(b);
    header.sequenceLike = false;
    if ((header.tag >> 16) == 0xFFFE) {
        header.length = U32At(b + 4);
        header.valuePosition = position + 8;
        return true;
    }
    auto vr = edit_vr::FromText(char(b[4]), char(b[5]));
    if (!vr) return false;  // not a VR of the table
    header.sequenceLike = *vr == EditVr::SQ || *vr == EditVr::UN;
    if (edit_vr::HasLongLength(*vr)) {
        if (!Read(position + 8, b + 8, 4)) return false;
        header.length = U32At(b + 8);
        header.valuePosition = position + 12;
    } else {
        header.length = U16At(b + 6);
        header.valuePosition = position + 8;
    }
    if (header.length != kUndefined && header.length > m_size - header.valuePosition) return false;
    return header.length != kUndefined || header.sequenceLike;
}

bool MediaDirectory::ReadText(const Header& header, std::string& text) const {
    text.assign(header.length, '\0');
    return Read(header.valuePosition, text.data(), header.length);
}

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

bool MediaDirectory::Open(const std::string& path) {
    Close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        LOG_WARNING("media directory: cannot open " << path);
        Close();
        return false;
    }
    m_size = std::uint64_t(info.st_size);
    char magic[4];
    if (!Read(128, magic, 4) || std::memcmp(magic, "DICM", 4) != 0) {
        LOG_WARNING("media directory: " << path << " has no DICM mark");
        Close();
        return false;
    }
    std::uint64_t position = 132;
    while (position < m_size) {
        Header header;
        if (!ReadHeader(position, header) || (header.tag >> 16) == 0xFFFE) break;
        if (header.tag == kRecordSequence) {
            if (BuildRecordOffsets()) return true;
            LOG_WARNING("media directory: broken record chain in " << path);
            Close();
            return false;
        }
        std::string text;
        switch (header.tag) {
        case 0x00020002: if (ReadText(header, text)) m_sopClass = Trimmed(text); break;
        case 0x00020003: if (ReadText(header, text)) m_sopInstance = Trimmed(text); break;
        case 0x00020010: if (ReadText(header, text)) m_syntax = Trimmed(text); break;
        case 0x00020012: if (ReadText(header, text)) m_implementationClass = Trimmed(text); break;
        case 0x00020013: if (ReadText(header, text)) m_implementationVersion = Trimmed(text); break;
        case 0x00020016: if (ReadText(header, text)) m_sourceAe = Trimmed(text); break;
        case 0x00041200:
        case 0x00041202: {
            std::uint8_t b[4];
            if (header.length == 4 && Read(header.valuePosition, b, 4))
                (header.tag == 0x00041200 ? m_firstRecord : m_lastRecord) = U32At(b);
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

bool MediaDirectory::BuildRecordOffsets() {
    m_recordOffsets.clear();
    std::uint32_t offset = m_firstRecord;
    std::set<std::uint32_t> seen;
    while (offset != 0) {
        if (offset < 132 || !seen.insert(offset).second) return false;  // outside the data set, or a cycle
        Header item;
        if (!ReadHeader(offset, item) || item.tag != kItem) return false;
        m_recordOffsets.push_back(offset);
        const std::uint64_t end = item.length == kUndefined ? m_size : item.valuePosition + item.length;
        std::uint64_t position = item.valuePosition;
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
        offset = next == kUndefined ? 0 : next;
    }
    return true;
}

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
        int code = 0;
        switch (header.tag) {
        case 0x00100020: code = StudyInfoRecord::PatientID; break;
        case 0x00100010: code = StudyInfoRecord::Name; break;
        case 0x00100040: code = StudyInfoRecord::Sex; break;
        case 0x00100030: code = StudyInfoRecord::Birth; break;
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
    meta.Element(0x00020001, "OB", version, 2);
    meta.Text(0x00020002, "UI", "1.2.840.10008.1.3.10");
    std::snprintf(text, sizeof text, "%s.%lu.%lu", root.c_str(), now, static_cast<unsigned long>(counter));
    meta.Text(0x00020003, "UI", text);
    meta.Text(0x00020010, "UI", "1.2.840.10008.1.2.1");
    std::snprintf(text, sizeof text, "1.3.12.2.%lu.5.4.3.2", static_cast<unsigned long>(counter));
    meta.Text(0x00020012, "UI", text);
    meta.Text(0x00020013, "SH", "Vantorell CO:Lumidrake 2.04");
    meta.Text(0x00020016, "AE", "PACS");

    ElementWriter out;
    out.bytes.assign(128, 0);
    out.bytes.insert(out.bytes.end(), {'D', 'I', 'C', 'M'});
    // Readers need the meta group's length to find where the data set starts.
    out.U32(0x00020000, std::uint32_t(meta.bytes.size()));
    out.bytes.insert(out.bytes.end(), meta.bytes.begin(), meta.bytes.end());
    std::snprintf(text, sizeof text, "title %lu", static_cast<unsigned long>(counter));
    out.Text(0x00041130, "CS", text);
    out.U32(0x00041200, 0);
    out.U32(0x00041202, 0);
    out.U16(0x00041212, 0);
    // An empty directory record sequence: a directory without one is no directory.
    out.Element(kRecordSequence, "SQ", nullptr, 0);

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
