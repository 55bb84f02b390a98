#pragma once
// Named tags (group in the high 16 bits) and transfer syntax UIDs that the
// readers of encoded DICOM bytes look for, beside the structural ones in
// ElementHeader.h. Constants only; any thread.

#include <cstdint>
#include <string_view>

namespace platform {

// File meta information (group 0002; its length and transfer syntax are in
// ElementHeader.h).
inline constexpr std::uint32_t kMetaVersionTag = 0x00020001;
inline constexpr std::uint32_t kMediaStorageSopClassTag = 0x00020002;
inline constexpr std::uint32_t kMediaStorageSopInstanceTag = 0x00020003;
inline constexpr std::uint32_t kImplementationClassTag = 0x00020012;
inline constexpr std::uint32_t kImplementationVersionTag = 0x00020013;
inline constexpr std::uint32_t kSourceAeTitleTag = 0x00020016;

// A media directory (group 0004).
inline constexpr std::uint32_t kFileSetIdTag = 0x00041130;
inline constexpr std::uint32_t kFirstRootRecordOffsetTag = 0x00041200;
inline constexpr std::uint32_t kLastRootRecordOffsetTag = 0x00041202;
inline constexpr std::uint32_t kFileSetConsistencyTag = 0x00041212;
inline constexpr std::uint32_t kDirectoryRecordSequenceTag = 0x00041220;
inline constexpr std::uint32_t kNextRecordOffsetTag = 0x00041400;

// The patient.
inline constexpr std::uint32_t kPatientNameTag = 0x00100010;
inline constexpr std::uint32_t kPatientIdTag = 0x00100020;
inline constexpr std::uint32_t kPatientBirthDateTag = 0x00100030;
inline constexpr std::uint32_t kPatientSexTag = 0x00100040;

// The grayscale image sequence of a film's image box: a sequence that implicit
// VR files name only by this tag.
inline constexpr std::uint32_t kGrayscaleImageSequenceTag = 0x20200110;

// The transfer syntax of the file meta information itself, and of bare data
// sets whose first element shows an explicit VR.
inline constexpr std::string_view kExplicitLittleSyntax = "1.2.840.10008.1.2.1";

}  // namespace platform
