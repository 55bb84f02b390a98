#pragma once
// Named tags (group in the high 16 bits) and transfer syntax UIDs that the
// readers of encoded DICOM bytes and of DICOM objects look for, beside the
// structural ones in ElementHeader.h. Constants only; any thread.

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

// The instance and its series.
inline constexpr std::uint32_t kImageTypeTag = 0x00080008;
inline constexpr std::uint32_t kSopClassUidTag = 0x00080016;
inline constexpr std::uint32_t kSopInstanceUidTag = 0x00080018;
inline constexpr std::uint32_t kPatientPositionTag = 0x00185100;
inline constexpr std::uint32_t kSeriesNumberTag = 0x00200011;
inline constexpr std::uint32_t kInstanceNumberTag = 0x00200013;

// The image pixel description and the values that map its pixels (group 0028).
inline constexpr std::uint32_t kSamplesPerPixelTag = 0x00280002;
inline constexpr std::uint32_t kPhotometricInterpretationTag = 0x00280004;
inline constexpr std::uint32_t kPlanarConfigurationTag = 0x00280006;
inline constexpr std::uint32_t kNumberOfFramesTag = 0x00280008;
inline constexpr std::uint32_t kRowsTag = 0x00280010;
inline constexpr std::uint32_t kColumnsTag = 0x00280011;
inline constexpr std::uint32_t kPixelSpacingTag = 0x00280030;
inline constexpr std::uint32_t kBitsAllocatedTag = 0x00280100;
inline constexpr std::uint32_t kBitsStoredTag = 0x00280101;
inline constexpr std::uint32_t kHighBitTag = 0x00280102;
inline constexpr std::uint32_t kPixelRepresentationTag = 0x00280103;
inline constexpr std::uint32_t kWindowCenterTag = 0x00281050;
inline constexpr std::uint32_t kWindowWidthTag = 0x00281051;
inline constexpr std::uint32_t kRescaleInterceptTag = 0x00281052;
inline constexpr std::uint32_t kRescaleSlopeTag = 0x00281053;

// A curve (repeating group 5000, its first).
inline constexpr std::uint32_t kCurveDimensionsTag = 0x50000005;
inline constexpr std::uint32_t kCurveNumberOfPointsTag = 0x50000010;
inline constexpr std::uint32_t kCurveTypeOfDataTag = 0x50000020;
inline constexpr std::uint32_t kCurveAxisUnitsTag = 0x50000030;
inline constexpr std::uint32_t kCurveDataTag = 0x50003000;

// The system's own private group 6345: the text drawn over an image, and a
// private text kept with it.
inline constexpr std::uint32_t kOverlayTextTag = 0x63450001;
inline constexpr std::uint32_t kPrivateTextTag = 0x63450002;

// The grayscale image sequence of a film's image box: a sequence that implicit
// VR files name only by this tag.
inline constexpr std::uint32_t kGrayscaleImageSequenceTag = 0x20200110;

// The transfer syntax of the file meta information itself, and of bare data
// sets whose first element shows an explicit VR.
inline constexpr std::string_view kExplicitLittleSyntax = "1.2.840.10008.1.2.1";

}  // namespace platform
