#pragma once
// One DICOM media directory file (DICOMDIR): its file meta texts, the offsets of
// its top-level directory records read by following the record chain, and the
// patient fields of one record at a time; and the writing of a new, empty
// directory with a file-set identity made from the UID root and counter in the
// settings store. Owns its file descriptor. One thread at a time; failures are
// false results, with the reason logged.

#include "common/study_info/StudyInfoRecord.h"
#include "platform/core/UniqueFd.h"
#include "platform/settings/SettingsStore.h"

#include <cstdint>
#include <string>
#include <vector>

class MediaDirectory {
public:
    // Settings key of the UID root ("UID") and the directory counter ("TOTLE").
    static constexpr const char* kSettingsKey = "Software\\vantorell\\DICOMDIR";
    // Chains longer than this many records, or nesting deeper, are refused.
    static constexpr int kMaxDepth = 32;

    MediaDirectory() = default;
    ~MediaDirectory();
    MediaDirectory(const MediaDirectory&) = delete;
    MediaDirectory& operator=(const MediaDirectory&) = delete;

    // Reads the meta texts and the record chain. False for a missing file, no
    // "DICM" at byte 128, an element that cannot be read, no directory record
    // sequence, or a broken chain (an offset outside the file, a record that is
    // no item, a record reached twice).
    bool Open(const std::string& path);
    void Close();

    std::size_t RecordCount() const { return m_recordOffsets.size(); }
    const std::vector<std::uint32_t>& RecordOffsets() const { return m_recordOffsets; }

    // Zeroes `info` and reads the patient ID, name, sex and birth date of record
    // n into fields 1000-1003 (DICOM padding removed, each cut to its width less
    // one byte). False when there is no such record or it is not an item.
    bool ReadPatient(std::size_t n, StudyInfoRecord& info) const;

    const std::string& MediaStorageSopClassUid() const { return m_sopClass; }
    const std::string& MediaStorageSopInstanceUid() const { return m_sopInstance; }
    const std::string& TransferSyntaxUid() const { return m_syntax; }
    const std::string& ImplementationClassUid() const { return m_implementationClass; }
    const std::string& ImplementationVersionName() const { return m_implementationVersion; }
    const std::string& SourceApplicationEntityTitle() const { return m_sourceAe; }
    std::uint32_t FirstRecordOffset() const { return m_firstRecord; }
    std::uint32_t LastRecordOffset() const { return m_lastRecord; }

    // Writes a new, empty directory file to path (temporary file renamed into
    // place). The UID root and counter are read, advanced and stored under the
    // settings key's lock. False, with the settings untouched, when the file
    // cannot be created; settings failures are logged and the file is written.
    static bool Create(const std::string& path, platform::SettingsStore& settings);

private:
    struct Header {
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        std::uint64_t valuePosition = 0;
        bool sequenceLike = false;  // SQ or UN: undefined length holds items
    };

    bool Read(std::uint64_t position, void* buffer, std::size_t size) const;
    bool ReadHeader(std::uint64_t position, Header& header) const;
    bool ReadText(const Header& header, std::string& text) const;
    // Skips a value of undefined length (items and their elements) up to and
    // including its sequence delimiter; `position` ends after it.
    bool SkipUndefined(std::uint64_t& position, int depth) const;
    bool BuildRecordOffsets();

    platform::UniqueFd m_fd;
    std::uint64_t m_size = 0;
    std::string m_sopClass, m_sopInstance, m_syntax, m_implementationClass, m_implementationVersion, m_sourceAe;
    std::uint32_t m_firstRecord = 0;
    std::uint32_t m_lastRecord = 0;
    std::vector<std::uint32_t> m_recordOffsets;
};
