/*
 * Turns a scanned DICOM file into an image object's fields. ReadImageAttributes first resets the
 * fields it owns, then requires the six geometry values, then copies the optional texts, numbers,
 * window presets and rescale values. Last, it locates the pixel data: either one native span, or
 * per-frame offsets into encapsulated items built by FrameOffsets. ReadPixelSpacing is a separate
 * call that fills only the two spacings. The rescale slope lives in a mutex-guarded map keyed by
 * the image's address and shared by every caller of RescaleSlopeOf and SetRescaleSlope.
 */
#include "viewer/image/loading/ImageAttributes.h"

#include "platform/dicom/DicomTags.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace {

// Up to four backslash-separated decimal values, each truncated to an integer.
int ParseDecimals(const std::string& text, int* out)
{
    int count = 0;
    std::stringstream in(text);
    std::string part;
    // Parsing stops at the first part that is not a number, so "400\abc\900" yields one value, not
    // two.
    while (count < 4 && std::getline(in, part, '\\')) {
        char* end = nullptr;
        const double value = std::strtod(part.c_str(), &end);
        // The magnitude limit keeps int(value) within int range; truncation turns "-40.7" into
        // -40.
        if (end == part.c_str() || !std::isfinite(value) || std::fabs(value) > 2e9)
            break;
        out[count++] = int(value);
    }
    return count;
}

std::optional<double> FirstDecimal(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    // Only the leading number is read, so "12.9" later becomes 12 through int().
    const double value = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(value) || std::fabs(value) > 2e9)
        return std::nullopt;
    return value;
}

std::mutex g_slopeLock;
// Holds only slopes other than 1. A missing entry means 1, which keeps the map small.
std::unordered_map<const CImageObject*, double> g_slopes;

// A frame starts with a JPEG start-of-image marker.
bool IsJpegSyntax(const std::string& syntax)
{
    return syntax.rfind("1.2.840.10008.1.2.4.", 0) == 0 && syntax != "1.2.840.10008.1.2.4.80" &&
           syntax != "1.2.840.10008.1.2.4.81" && syntax.rfind("1.2.840.10008.1.2.4.9", 0) != 0 &&
           syntax.rfind("1.2.840.10008.1.2.4.1", 0) != 0;
}

// One offset per frame: the stored table when it fits the items, else rebuilt
// by walking the items.
std::vector<uint32_t> FrameOffsets(const EncapsulatedPixels& pixels, int frames, const std::string& syntax)
{
    const auto& items = pixels.items;
    if (items.empty())
        return {};
    // Frame offsets must land exactly on an item's start offset; an offset inside an item is
    // rejected.
    auto isItemStart = [&](uint32_t offset) {
        for (const auto& item : items)
            if (item.first == offset)
                return true;
        return false;
    };
    if (!pixels.offsetTable.empty()) {
        // The stored table is used only if it has one entry per frame, starts at 0, and rises
        // strictly through item starts.
        bool sound = pixels.offsetTable.size() == size_t(frames) && pixels.offsetTable[0] == 0;
        for (size_t i = 0; sound && i < pixels.offsetTable.size(); ++i)
            sound = isItemStart(pixels.offsetTable[i]) && (i == 0 || pixels.offsetTable[i] > pixels.offsetTable[i - 1]);
        if (sound)
            return pixels.offsetTable;
    }
    std::vector<uint32_t> offsets;
    // A single frame always starts at the first item, however many fragments it has.
    if (frames == 1)
        return {0};
    if (items.size() == size_t(frames)) {
        for (const auto& item : items)
            offsets.push_back(item.first);
        return offsets;
    }
    // With several fragments per frame, items whose first two bytes are 0xFFD8 mark frame starts.
    // For example, 3 frames over 6 items starting with that marker at items 0, 2 and 4 give those
    // three offsets. Any other count falls through to an empty result.
    if (IsJpegSyntax(syntax)) {
        for (size_t i = 0; i < items.size(); ++i)
            if (pixels.itemStarts[i] == 0xFFD8)
                offsets.push_back(items[i].first);
        if (offsets.size() == size_t(frames))
            return offsets;
    }
    return {};
}

}  // namespace

bool ReadImageAttributes(CImageObject& image, const DicomFileScanner& file)
{
    image.m_samplesPerPixel = image.m_rows = image.m_columns = 0;
    image.m_bitsAllocated = image.m_bitsStored = image.m_highBit = 0;
    image.m_pixelRepresentation = image.m_planarConfiguration = image.m_numberOfFrames = 0;
    image.m_presetCount = 0;
    image.m_rescaleIntercept = 0;
    image.m_pixelDataOffset = image.m_pixelDataLength = 0;
    image.m_fragmentOffsets.clear();
    image.m_fragmentCount = 0;
    // Resetting the slope to 1 removes any entry left for this object address by an earlier file.
    SetRescaleSlope(&image, 1.0);

    auto samples = file.FindU16(platform::kSamplesPerPixelTag);
    auto rows = file.FindU16(platform::kRowsTag);
    auto columns = file.FindU16(platform::kColumnsTag);
    auto allocated = file.FindU16(platform::kBitsAllocatedTag);
    auto stored = file.FindU16(platform::kBitsStoredTag);
    auto highBit = file.FindU16(platform::kHighBitTag);
    if (!samples || !rows || !columns || !allocated || !stored || !highBit)
        return false;
    // Bits stored must fit within bits allocated, and the high bit must lie inside the allocated
    // width; any other values reject the file.
    if (*rows == 0 || *columns == 0 || (*allocated != 8 && *allocated != 16) || (*samples != 1 && *samples != 3) ||
        *stored == 0 || *stored > *allocated || *highBit >= *allocated)
        return false;
    image.m_samplesPerPixel = *samples;
    image.m_rows = *rows;
    image.m_columns = *columns;
    image.m_bitsAllocated = *allocated;
    image.m_bitsStored = *stored;
    image.m_highBit = *highBit;

    if (auto v = file.FindU16(platform::kPixelRepresentationTag))
        image.m_pixelRepresentation = *v;
    image.m_transferSyntaxUid = file.TransferSyntax();
    if (auto v = file.FindText(platform::kSopInstanceUidTag))
        image.m_sopInstanceUid = v->substr(0, 128);
    if (auto v = file.FindText(platform::kPhotometricInterpretationTag))
        image.m_photometric = v->substr(0, 24);
    if (auto v = file.FindText(platform::kImageTypeTag))
        image.m_imageType = v->substr(0, 68);
    if (auto v = file.FindText(platform::kSopClassUidTag))
        image.m_sopClassUid = v->substr(0, 128);
    if (auto v = file.FindU16(platform::kPlanarConfigurationTag))
        image.m_planarConfiguration = *v;
    if (auto v = FirstDecimal(file.FindText(platform::kSeriesNumberTag)))
        image.m_seriesNumber = int(*v);
    if (auto v = FirstDecimal(file.FindText(platform::kInstanceNumberTag)))
        image.m_instanceNumber = int(*v);
    int frames = 1;
    if (auto v = FirstDecimal(file.FindText(platform::kNumberOfFramesTag)))
        frames = std::clamp(int(*v), 1, 65535);
    image.m_numberOfFrames = uint16_t(frames);

    int widths[4] = {}, centres[4] = {};
    int widthCount = 0, centreCount = 0;
    if (auto v = file.FindText(platform::kWindowWidthTag))
        widthCount = ParseDecimals(*v, widths);
    // A centre is read only when at least one width parsed. The preset count is the shorter of the
    // two lists, so 2 widths and 1 centre give 1 preset.
    if (widthCount > 0)
        if (auto v = file.FindText(platform::kWindowCenterTag))
            centreCount = ParseDecimals(*v, centres);
    const int presets = std::min(widthCount, centreCount);
    if (presets > 0) {
        image.m_presetCount = presets;
        for (int i = 0; i < presets; ++i) {
            image.m_presetWidths[i] = widths[i];
            image.m_presetCentres[i] = centres[i];
        }
        image.m_windowWidth = widths[0];
        image.m_windowCentre = centres[0];
    } else if (image.m_bitsAllocated == 8) {
        image.m_presetCount = 1;
        image.m_presetWidths[0] = image.m_windowWidth = 256;
        image.m_presetCentres[0] = image.m_windowCentre = 128;
    }

    // 0 means absent or unrecognised. A match stores the table index plus 1, so "HFS" gives 2.
    image.m_patientPosition = 0;
    if (auto v = file.FindText(platform::kPatientPositionTag)) {
        static const char* const kPositions[] = {"HFP", "HFS", "HFDR", "HFDL", "FFP", "FFS", "FFDR", "FFDL"};
        for (int i = 0; i < 8; ++i)
            if (*v == kPositions[i]) {
                image.m_patientPosition = i + 1;
                break;
            }
    }
    for (auto [tag, target] : {std::pair{platform::kOverlayTextTag, &image.m_overlayString},
                               std::pair{platform::kPrivateTextTag, &image.m_privateText}}) {
        const ScannedElement* e = file.Find(tag);
        // The value is copied only when the scanner holds it in memory and its length is 1 to
        // 32766; otherwise the target keeps its previous text.
        if (e && e->held && e->length >= 1 && e->length <= 32766)
            *target = e->value;
    }
    if (auto v = FirstDecimal(file.FindText(platform::kRescaleInterceptTag)))
        image.m_rescaleIntercept = int(*v);
    // A slope of 0 is ignored, leaving the slope at 1.
    if (auto v = FirstDecimal(file.FindText(platform::kRescaleSlopeTag)); v && *v != 0)
        SetRescaleSlope(&image, *v);

    const ScannedElement* pixels = file.Find(platform::kPixelDataTag);
    if (!pixels)
        return true;  // no pixel data: length 0, nothing to decode
    if (pixels->length != platform::kUndefinedLength) {
        // Offsets are kept as 32 bits, so pixel data starting beyond that range rejects the file.
        if (pixels->valueOffset > 0xFFFFFFFFu)
            return false;
        image.m_pixelDataOffset = uint32_t(pixels->valueOffset);
        image.m_pixelDataLength = pixels->length;
        return true;
    }
    const auto& encapsulated = file.Encapsulated();
    if (!encapsulated || encapsulated->firstItemOffset > 0xFFFFFFFFu)
        return false;
    image.m_pixelDataOffset = uint32_t(encapsulated->firstItemOffset);
    uint64_t length = 0;
    // The length reaches the end of the furthest item: its offset plus 8 plus its value length.
    // For example, an item at 1000 with length 500 gives 1508.
    for (const auto& item : encapsulated->items)
        length = std::max<uint64_t>(length, uint64_t(item.first) + 8 + item.second);
    image.m_pixelDataLength = uint32_t(std::min<uint64_t>(length, 0xFFFFFFFEu));
    image.m_fragmentOffsets = FrameOffsets(*encapsulated, frames, image.m_transferSyntaxUid);
    image.m_fragmentCount = uint32_t(image.m_fragmentOffsets.size());
    // Frames that cannot be told apart are not guessed at: the image fails.
    return !image.m_fragmentOffsets.empty();
}

// Both spacings are zeroed first, so any false return leaves 0 and 0.
bool ReadPixelSpacing(CImageObject& image, const DicomFileScanner& file)
{
    image.m_rowSpacing = image.m_columnSpacing = 0;
    auto text = file.FindText(platform::kPixelSpacingTag);
    if (!text)
        return false;
    double row = 0, column = 0;
    char separator = 0;
    std::stringstream in(*text);
    // The text must start with two numbers separated by a backslash; "0.5\0.25" gives a row
    // spacing of 0.5 and a column spacing of 0.25. Anything after the second number is ignored.
    if (!(in >> row >> separator >> column) || separator != '\\' || !std::isfinite(row) || !std::isfinite(column))
        return false;
    image.m_rowSpacing = row;
    image.m_columnSpacing = column;
    return true;
}

double RescaleSlopeOf(const CImageObject* image)
{
    std::lock_guard<std::mutex> lock(g_slopeLock);
    auto it = g_slopes.find(image);
    return it == g_slopes.end() ? 1.0 : it->second;
}

void SetRescaleSlope(const CImageObject* image, double slope)
{
    std::lock_guard<std::mutex> lock(g_slopeLock);
    if (slope == 1.0)
        g_slopes.erase(image);
    else
        g_slopes[image] = slope;
}
