// The Interfile NM format: a text header of "key := value" lines that names a
// separate data file of 8-bit pixels, fetched from the same remote folder.
#include "intake/ftp/ScannerConversion.h"
#include "intake/ftp/ScannerUid.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"
#include "platform/paths/PathNames.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace skiffle {
namespace {

using platform::DicomTag;
using namespace conversion;

constexpr std::size_t kLineLimit = 1023;
// Headers are small text files; only their first MiB is read.
constexpr std::size_t kHeaderLimit = 1 << 20;

// key (text before ":=", its trailing blank kept) -> value without CR/LF.
std::map<std::string, std::string> ReadHeader(const std::string& text)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, kLineLimit);
        std::size_t mark = line.find(":=");
        if (mark == std::string::npos)
            continue;
        std::string value = line.substr(mark + 2);
        std::erase(value, '\r');
        std::erase(value, '\n');
        keys.emplace(line.substr(0, mark), value);
    }
    return keys;
}

std::string Value(const std::map<std::string, std::string>& keys, const std::string& key, std::size_t limit)
{
    auto it = keys.find(key);
    if (it == keys.end())
        return {};
    std::string value = it->second;
    std::size_t first = value.find_first_not_of(' ');
    value = first == std::string::npos ? std::string() : value.substr(first);
    return value.substr(0, limit);
}

// The number of a key, or nullopt when the header gives none.
std::optional<long> Integer(const std::map<std::string, std::string>& keys, const std::string& key)
{
    std::string value = Value(keys, key, kLineLimit);
    if (value.empty())
        return std::nullopt;
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str())
        return std::nullopt;
    return number;
}

// A header is text; a data file of pixels (listed beside its header) is not. A
// byte that no text holds (NUL or a control byte other than tab, line and page
// ends and the old end-of-file mark) among the first kTextProbe bytes tells a
// data file, which is no header cut short but another kind of file.
constexpr std::size_t kTextProbe = 4096;

bool HoldsBinaryBytes(std::string_view text)
{
    for (unsigned char c : text.substr(0, kTextProbe)) {
        const bool textControl = c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1A;
        if ((c < 0x20 && !textControl) || c == 0x7F)
            return true;
    }
    return false;
}

// A header the server cut short can look like a whole one with fewer keys. It
// is taken as cut when its last line has no line end (cut inside that line) or
// it names no data file; a header read only in part (its first MiB) is judged
// by its keys alone.
bool HeaderEndsEarly(const std::string& text, bool readWhole, const std::map<std::string, std::string>& keys)
{
    if (readWhole && (text.empty() || text.back() != '\n'))
        return true;
    return keys.find("!name of data file ") == keys.end();
}

}  // namespace

bool ConvertInterfileNm(const std::filesystem::path& input, const ConversionContext& context)
{
    std::optional<std::string> text = ReadRange(input, 0, kHeaderLimit);
    if (!text) {
        LOG_WARNING("Interfile: " << input << " cannot be read");
        return false;
    }
    if (HoldsBinaryBytes(*text)) {
        LOG_INFO("Interfile: " << input << " is no header (it holds binary bytes): a data file, not converted");
        return false;
    }
    std::map<std::string, std::string> keys = ReadHeader(*text);
    if (HeaderEndsEarly(*text, text->size() < kHeaderLimit, keys)) {
        LOG_WARNING("Interfile: " << input << " ends before its header does");
        ReportCut(context);
        return false;
    }

    const std::optional<long> givenColumns = Integer(keys, "!matrix size [1] ");
    const std::optional<long> givenRows = Integer(keys, "!matrix size [2] ");
    const std::optional<long> givenOffset = Integer(keys, "!data offset in bytes ");
    long columns = givenColumns.value_or(8);
    long rows = givenRows.value_or(8);
    long offset = givenOffset.value_or(0);
    if (!ValidMatrix(rows, columns) || offset < 0) {
        LOG_WARNING("Interfile: " << input << " has an unusable matrix " << rows << "x" << columns
                                  << " or data offset " << offset);
        return false;
    }
    // The data file must be one plain name in the remote folder.
    std::string dataName = Value(keys, "!name of data file ", kLineLimit);
    if (!platform::IsSafeFileName(dataName)) {
        LOG_WARNING("Interfile: " << input << " names no usable data file (\"" << dataName << "\")");
        return false;
    }
    std::filesystem::path dataFile = context.tempFolder / dataName;
    if (!context.fetchRemote) {
        LOG_WARNING("Interfile: no way to fetch the data file " << dataName);
        return false;
    }
    if (platform::Status status = context.fetchRemote(dataName, dataFile); !status.ok()) {
        LOG_WARNING("Interfile: data file " << dataName << ": " << status.text());
        return false;
    }
    std::size_t size = std::size_t(rows) * std::size_t(columns);
    // A header without its matrix or data offset lines is whole only when the
    // data file is exactly what the defaults describe: one cut before those
    // lines would otherwise make a wrong image and be recorded as done.
    if (!givenColumns || !givenRows || !givenOffset) {
        std::error_code ec;
        const std::uintmax_t dataSize = std::filesystem::file_size(dataFile, ec);
        if (!ec && dataSize != static_cast<std::uintmax_t>(offset) + size) {
            LOG_WARNING("Interfile: " << input << " gives no matrix size or data offset, and its data file of "
                                      << dataSize << " bytes is not the " << rows << "x" << columns
                                      << " image those lines default to: a header cut short");
            ReportCut(context);
            return false;
        }
    }
    std::optional<std::string> data = ReadRange(dataFile, static_cast<std::uint64_t>(offset), size);
    if (!data || data->size() < size) {
        LOG_WARNING("Interfile: data file " << dataName << " is missing or too short");
        if (data)
            ReportCut(context);
        return false;
    }

    ScannerImage image(ScannerFormat::InterfileNm);
    image.FillFixed(context.uidRoot);
    std::string digits, date, time;
    int y = 0, m = 0, d = 0;
    char buffer[64];
    if (std::sscanf(Value(keys, "study date ", kLineLimit).c_str(), "%d:%d:%d", &y, &m, &d) == 3) {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
        date = buffer;
        digits += std::to_string(y) + std::to_string(m) + std::to_string(d);
    }
    if (std::sscanf(Value(keys, "study time ", kLineLimit).c_str(), "%d:%d:%d", &y, &m, &d) == 3) {
        std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", y, m, d);
        time = buffer;
        digits += std::to_string(y) + std::to_string(m) + std::to_string(d);
    }
    image.SetDateTime(date, time);

    std::string patientId = Value(keys, "!patient ID ", 64);
    std::string stem = dataName;
    if (std::size_t dot = stem.find('.'); dot != std::string::npos && dot != 0)
        stem = stem.substr(0, dot);
    std::optional<std::string> sop = MakeScannerUid(context.uidRoot, "269", {patientId, digits, stem});
    std::optional<std::string> studyUid = MakeScannerUid(context.uidRoot, "432", {patientId, digits});
    std::optional<std::string> seriesUid = MakeScannerUid(context.uidRoot, "654", {patientId, digits});
    if (!sop || !studyUid || !seriesUid) {
        LOG_WARNING("Interfile: the UID root \"" << context.uidRoot << "\" gives no valid UIDs");
        return false;
    }
    image.Set(DicomTag(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.20");
    image.Set(DicomTag(0x0008, 0x0018), *sop);
    image.Set(DicomTag(0x0008, 0x0060), "NM");
    image.Set(DicomTag(0x0010, 0x0010), Value(keys, "patient name ", 64));
    std::string sex = Value(keys, "patient sex ", 23);
    if (sex != "Unknown")
        image.Set(DicomTag(0x0010, 0x0040), sex);
    image.Set(DicomTag(0x0010, 0x0020), patientId);
    image.Set(DicomTag(0x0020, 0x000D), *studyUid);
    image.Set(DicomTag(0x0020, 0x000E), *seriesUid);
    image.Set(DicomTag(0x0020, 0x0010), Value(keys, "!study ID ", 64));
    image.Set(DicomTag(0x0020, 0x0011), digits);
    image.Set(DicomTag(0x0020, 0x0013), Value(keys, "!image number ", 23));
    image.rows = static_cast<std::uint16_t>(rows);
    image.columns = static_cast<std::uint16_t>(columns);
    image.bitsAllocated = 8;
    image.bitsStored = 8;
    image.pixelRepresentation = 0;
    image.pixels = std::move(*data);
    return FileImage(image, context);
}

}  // namespace skiffle
