#pragma once
// The study information record: a 9,280-byte block of fixed-width, NUL-terminated
// GBK text fields addressed by link codes 1000-1018 (plus the image store's
// Modality field). Kept per client by the report server, per open study by the
// study tabs and per stamping job by the DICOM file shell; its bytes are the
// block's exact layout. A plain value: callers guard shared instances themselves.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class StudyInfoRecord {
public:
    static constexpr std::size_t kSize = 9280;
    static constexpr int kFirstCode = 1000;
    static constexpr int kLastCode = 1018;

    // Link codes of the fields.
    enum Code : int {
        PatientID = 1000,
        Name = 1001,
        Sex = 1002,
        Birth = 1003,
        Tel = 1004,
        Address = 1005,
        StudyUID = 1006,
        StudyID = 1007,
        ExamType = 1008,
        BodyPart = 1009,
        ExamMothed = 1010,
        ExamTech = 1011,
        StudyDate = 1012,
        KeyImage = 1013,
        StudyDescription = 1014,
        SerInsUID = 1015,
        SOPCLASSUID = 1016,
        SeriesDescription = 1017,
        InstanceUID = 1018,
    };

    struct FieldLayout {
        std::size_t offset;
        std::size_t width;
    };

    // Offset and width of field code (1000-1018); empty for any other code.
    static std::optional<FieldLayout> Layout(int code);
    // The Modality field the image store keeps after the coded fields.
    static constexpr FieldLayout kModalityLayout{9251, 20};

    StudyInfoRecord() { Clear(); }

    void Clear() { m_bytes.fill(0); }

    // Stores at most width - 1 bytes of gbk (never half a double-byte character)
    // and zero-fills the rest of the field. False for an unknown code.
    bool SetField(int code, std::string_view gbk);
    // The field's text up to its first NUL; empty for an unknown code.
    std::string Field(int code) const;

    void SetModality(std::string_view gbk);
    std::string Modality() const;

    std::span<const char, kSize> Bytes() const { return m_bytes; }
    std::span<char, kSize> Bytes() { return m_bytes; }

private:
    std::array<char, kSize> m_bytes;
};
