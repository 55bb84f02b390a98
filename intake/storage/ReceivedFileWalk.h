#pragma once
// Walks a received file's elements to its end, deflated data sets included: a
// DICOM file whose data set is deflated (1.2.840.10008.1.2.1.99) is inflated
// (raw deflate) into a nameless temporary copy beside it, with its meta
// information naming explicit VR little endian, and the copy is walked. A
// deflated stream that is cut (the file ends before the stream does) or corrupt,
// or that inflates past kLargestInflatedDataSet, walks as Broken; bytes after
// the stream's end are ignored (some writers leave a checksum there).
// Otherwise as platform::WalkFileToEnd. A receiver that kept the bytes it wrote
// has them walked in memory instead of reading the file back (a deflated data set
// still inflates from the file). Pure apart from the temporary copy (gone when the walk
// returns, also when the process dies); any thread.

#include "platform/dicom/FileWalk.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

// Inflated data sets longer than this are not judged (walk as Broken): a few
// kilobytes of deflated zeros would otherwise fill the disk.
inline constexpr std::uint64_t kLargestInflatedDataSet = std::uint64_t(1) << 30;

// A received file as it was written, with its bytes when the receiver kept them.
struct ReceivedObject {
    ReceivedObject(std::filesystem::path path) : file(std::move(path)) {}
    ReceivedObject(std::filesystem::path path, std::span<const std::uint8_t> written)
        : file(std::move(path)), bytes(written)
    {
    }
    std::filesystem::path file;
    // Exactly the file's bytes (each write of them checked whole); nullopt: read the file.
    std::optional<std::span<const std::uint8_t>> bytes;
};

// Whole or Broken, never Deflated.
platform::FileWalkResult WalkReceivedFile(const ReceivedObject& object, platform::FileWalkVisitor& visitor);
