/*
 * Checks an image box request. It takes the grayscale image sequence, or else the color one, and
 * uses its first item. Rows, columns, bits allocated and samples per pixel are multiplied into a
 * bit count. The pixel data must hold at least that count rounded up to whole bytes.
 */
#include "intake/storage/PrintImageCheck.h"

#include <cstring>

using platform::NElement;

namespace {

constexpr std::uint16_t kInvalidAttributeValue = 0x0106;
constexpr std::uint16_t kMissingAttribute = 0x0120;

constexpr std::uint32_t kGrayscaleImage = 0x20200110;
constexpr std::uint32_t kColorImage = 0x20200111;
constexpr std::uint32_t kSamplesPerPixel = 0x00280002;
constexpr std::uint32_t kRows = 0x00280010;
constexpr std::uint32_t kColumns = 0x00280011;
constexpr std::uint32_t kBitsAllocated = 0x00280100;
constexpr std::uint32_t kPixelData = 0x7FE00010;

// A linear scan of the item; the first element with the tag wins.
const NElement* InItem(const std::vector<NElement>& item, std::uint32_t tag)
{
    for (const NElement& e : item)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// A US value as the request's reader left it (host order); nothing when it is not
// one 2-byte value.
std::optional<std::uint16_t> U16Of(const NElement& e)
{
    // A value of any other length, multi-valued or empty, gives nothing, which the caller reports
    // as an invalid value.
    if (e.value.size() != 2)
        return std::nullopt;
    std::uint16_t v = 0;
    std::memcpy(&v, e.value.data(), 2);
    return v;
}

}  // namespace

std::optional<ImageFault> UndrawableImage(const platform::NormalizedDataSet& request)
{
    const NElement* sequence = request.Find(kGrayscaleImage);
    if (sequence == nullptr)
        sequence = request.Find(kColorImage);
    if (sequence == nullptr || sequence->items.empty())
        return ImageFault{kMissingAttribute, "no preformatted image"};
    const std::vector<NElement>& image = sequence->items.front();
    struct Needed {
        std::uint32_t tag;
        const char* name;
    };
    // Starts at 1 so that the product is just the factors. Four 16-bit factors give at most
    // (2^16−1)^4, which fits in 64 bits.
    std::uint64_t bits = 1;
    for (const Needed& n : {Needed{kRows, "rows"}, Needed{kColumns, "columns"},
                            Needed{kBitsAllocated, "bits allocated"}, Needed{kSamplesPerPixel, "samples per pixel"}}) {
        const NElement* e = InItem(image, n.tag);
        if (e == nullptr) {
            // Skipping leaves the product as if samples per pixel were 1.
            if (n.tag == kSamplesPerPixel)
                continue;  // one sample when not given
            return ImageFault{kMissingAttribute, std::string("image without ") + n.name};
        }
        const std::optional<std::uint16_t> v = U16Of(*e);
        // A zero factor would make any pixel data pass, so zero is refused like a malformed value.
        if (!v || *v == 0)
            return ImageFault{kInvalidAttributeValue, std::string("image ") + n.name + " not a positive number"};
        bits *= *v;
    }
    const NElement* pixels = InItem(image, kPixelData);
    if (pixels == nullptr)
        return ImageFault{kMissingAttribute, "image without pixel data"};
    // Rounds up to whole bytes. For example, 512 × 512 × 12 bits × 1 sample is 3,145,728 bits, or
    // 393,216 bytes, and 9 bits need 2 bytes.
    const std::uint64_t needed = (bits + 7) / 8;
    // Pixel data longer than needed passes; only too little is refused.
    if (pixels->value.size() < needed)
        return ImageFault{kInvalidAttributeValue, "pixel data of " + std::to_string(pixels->value.size()) +
                                                      " bytes, the image needs " + std::to_string(needed)};
    return std::nullopt;
}
