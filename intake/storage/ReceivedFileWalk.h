#pragma once
// Walks a received file's elements to its end, deflated data sets included: a
// DICOM file whose data set is deflated (1.2.840.10008.1.2.1.99) is inflated
// (raw deflate) into a nameless temporary copy beside it, with its meta
// information naming explicit VR little endian, and the copy is walked. A
// deflated stream that is cut (the file ends before the stream does) or corrupt,
// or that inflates past kLargestInflatedDataSet, walks as Broken; bytes after
// the stream's end are ignored (some writers leave a checksum there).
// Otherwise as platform::WalkFileToEnd. Pure apart from the temporary copy (gone when the walk
// returns, also when the process dies); any thread.

#include "platform/dicom/FileWalk.h"

#include <cstdint>
#include <filesystem>

// Inflated data sets longer than this are not judged (walk as Broken): a few
// kilobytes of deflated zeros would otherwise fill the disk.
inline constexpr std::uint64_t kLargestInflatedDataSet = std::uint64_t(1) << 30;

// Whole or Broken, never Deflated.
platform::FileWalkResult WalkReceivedFile(const std::filesystem::path& file, platform::FileWalkVisitor& visitor);
