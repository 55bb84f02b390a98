#pragma once
// Conversion of fetched scanner files to DICOM: one converter per scanner format
// (16P MR, MAGNETOM P8 MR, Interfile NM), chosen by the exact "device" text. Each
// reads the whole input, validates the header (rows and columns 1-4096, bits
// stored 1-16) before allocating, builds the UIDs on the root, files the image as
// imagepath/<short name of its SOP class>/<SOP instance UID> and announces it;
// a short or malformed input, a missing data file or an unusable UID gives false,
// no file and no announcement. UI thread.

#include "intake/ftp/ScannerImage.h"
#include "platform/core/Status.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skiffle {

struct ConversionContext {
    std::string uidRoot;
    std::filesystem::path imagePath;   // root of the DICOM files made
    std::filesystem::path tempFolder;  // where fetched files are kept (currentpath/temp)
    // Fetches a file of the remote folder into a local path (Interfile data files).
    std::function<platform::Status(const std::string& name, const std::filesystem::path& local)> fetchRemote;
    // One DICOM file was made: its path and study instance UID.
    std::function<void(const std::string& file, const std::string& studyUid)> saved;
    // The input (or its data file) ends before its header or pixel data: a
    // transfer cut short. Called before the converter gives false.
    std::function<void()> inputCut;
};

bool ConvertMr16P(const std::filesystem::path& input, const ConversionContext& context);
bool ConvertMagnetomP8(const std::filesystem::path& input, const ConversionContext& context);
bool ConvertInterfileNm(const std::filesystem::path& input, const ConversionContext& context);

// The converter of the device text; false for a text that names none.
bool ConvertByDevice(std::string_view device, const std::filesystem::path& input,
                     const ConversionContext& context);

namespace conversion {

// At most `length` bytes of a file from `offset` on (fewer at its end), or nullopt
// when it cannot be read. Inputs are read in bounded pieces, never whole.
std::optional<std::string> ReadRange(const std::filesystem::path& file, std::uint64_t offset, std::size_t length);
// A big-endian 32-bit integer at `offset` (the caller checked the size).
std::uint32_t BigEndian32(std::string_view bytes, std::size_t offset);
// The NUL-terminated text at `offset`, at most `limit` bytes.
std::string CText(std::string_view bytes, std::size_t offset, std::size_t limit);
// Words of big-endian 16-bit pixels turned into little-endian pixel bytes.
std::string SwapWords(std::string_view bigEndian);
bool ValidMatrix(long rows, long columns);
// Tells the caller that the input ends early (ConversionContext::inputCut).
void ReportCut(const ConversionContext& context);
// A pixel spacing a header may carry: a finite number of millimetres from
// kSmallestPixelSpacing (the least that "%f" writes as more than 0: a spacing of
// 0 is no spacing) up to kLargestPixelSpacing.
inline constexpr double kSmallestPixelSpacing = 0.000001;
inline constexpr double kLargestPixelSpacing = 1000.0;
bool UsablePixelSpacing(double millimetres);
// Files the image under its modality folder and announces it; false (logged) on failure.
bool FileImage(const ScannerImage& image, const ConversionContext& context);

}  // namespace conversion

}  // namespace skiffle
