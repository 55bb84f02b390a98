#include "intake/storage/ImageCompleteness.h"

#include "platform/dicom/FileWalk.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr std::uint32_t kSopClass = 0x00080016;
constexpr std::uint32_t kSamples = 0x00280002;
constexpr std::uint32_t kFrames = 0x00280008;
constexpr std::uint32_t kRows = 0x00280010;
constexpr std::uint32_t kColumns = 0x00280011;
constexpr std::uint32_t kBitsAllocated = 0x00280100;
constexpr std::uint32_t kFloatPixelData = 0x7FE00008;
constexpr std::uint32_t kDoublePixelData = 0x7FE00009;

// Classes whose objects always carry pixel data: the system's image classes
// (its modality table's image rows and its capture class).
constexpr std::string_view kImageClasses[] = {
    "1.2.840.10008.5.1.4.1.1.1",     "1.2.840.10008.5.1.4.1.1.2",       "1.2.840.10008.5.1.4.1.1.4",
    "1.2.840.10008.5.1.4.1.1.20",    "1.2.840.10008.5.1.4.1.1.6",       "1.2.840.10008.5.1.4.1.1.6.1",
    "1.2.840.10008.5.1.4.1.1.3.1",   "1.2.840.10008.5.1.4.1.1.3",       "1.2.840.10008.5.1.4.1.1.7",
    "1.2.840.10008.5.1.4.1.1.12.1",  "1.2.840.10008.5.1.4.1.1.12.2",    "1.2.840.10008.5.1.4.1.1.128",
    "1.2.840.10008.5.1.4.1.1.481.1", "1.2.840.10008.5.1.4.1.1.481.2",   "1.2.840.10008.5.1.4.1.1.2000.2.0001",
};

// What the top level of a data set says about its image.
struct ImageFacts {
    std::optional<std::string> sopClass;
    std::uint64_t samples = 1, frames = 1, rows = 0, columns = 0, bitsAllocated = 0;
    bool hasGeometry = false;
    bool pixelPresent = false;
    bool encapsulated = false;
    std::uint64_t pixelLength = 0;  // native pixel data
    int fragments = 0;              // encapsulated items, the offset table included
};

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool IsPixelData(std::uint32_t tag)
{
    return tag == platform::kPixelDataTag || tag == kFloatPixelData || tag == kDoublePixelData;
}

// Notes the facts of the top level while the walk skips everything else.
class ImageFactsWalk : public platform::FileWalkVisitor {
public:
    const ImageFacts& Facts() const { return m_facts; }

    void Restart() override { m_facts = ImageFacts{}; }
    bool HoldsFragments(std::uint32_t tag, bool topLevel) const override { return topLevel && IsPixelData(tag); }
    void Opened(const platform::ElementHeader& h, bool topLevel) override
    {
        if (topLevel && IsPixelData(h.tag)) {
            m_facts.pixelPresent = true;
            m_facts.encapsulated = true;
            m_facts.pixelLength = 0;
        }
    }
    void Fragment() override { ++m_facts.fragments; }
    bool Value(platform::ElementFile& in, const platform::ElementHeader& h, platform::ElementEncoding encoding,
               bool topLevel) override
    {
        if (!topLevel)
            return in.Skip(h.length);
        if (IsPixelData(h.tag)) {
            m_facts.pixelPresent = true;
            m_facts.encapsulated = false;
            m_facts.pixelLength = h.length;
        }
        return NoteValue(in, h.tag, h.length, encoding);
    }

private:
    // Notes one top-level value the facts need; the file stands at its start.
    bool NoteValue(platform::ElementFile& in, std::uint32_t tag, std::uint32_t length,
                   platform::ElementEncoding encoding)
    {
        if (tag == kSopClass && length <= 64) {
            std::string text(length, '\0');
            if (!in.Read(text.data(), length))
                return false;
            m_facts.sopClass = Trimmed(text);
            return true;
        }
        if (tag == kFrames && length <= 16) {
            std::string text(length, '\0');
            if (!in.Read(text.data(), length))
                return false;
            text = Trimmed(text);
            const std::size_t start = text.find_first_not_of(' ');
            m_facts.frames = start == std::string::npos ? 1 : std::strtoull(text.c_str() + start, nullptr, 10);
            if (m_facts.frames == 0)
                m_facts.frames = 1;
            return true;
        }
        if ((tag == kSamples || tag == kRows || tag == kColumns || tag == kBitsAllocated) && length == 2) {
            std::uint8_t v[2];
            if (!in.Read(v, 2))
                return false;
            const std::uint64_t value = platform::ReadU16(v, encoding.bigEndian);
            if (tag == kSamples)
                m_facts.samples = value == 0 ? 1 : value;
            else if (tag == kRows)
                m_facts.rows = value;
            else if (tag == kColumns)
                m_facts.columns = value;
            else
                m_facts.bitsAllocated = value;
            m_facts.hasGeometry = m_facts.hasGeometry || tag == kRows || tag == kColumns;
            return true;
        }
        return in.Skip(length);
    }

    ImageFacts m_facts;
};

bool IsImageClass(std::string_view sopClass)
{
    for (std::string_view c : kImageClasses)
        if (c == sopClass)
            return true;
    return false;
}

bool CarriesItsImage(const ImageFacts& facts, std::string_view headerSopClass)
{
    const std::string_view sopClass = facts.sopClass ? std::string_view(*facts.sopClass) : headerSopClass;
    if (!IsImageClass(sopClass) && !facts.hasGeometry && !facts.pixelPresent)
        return true;  // not an image: nothing to measure
    if (!facts.pixelPresent)
        return false;
    if (facts.encapsulated)
        return facts.fragments >= 2;
    const std::uint64_t bits = facts.rows * facts.columns * facts.samples * facts.frames * facts.bitsAllocated;
    return facts.pixelLength >= (bits + 7) / 8;
}

}  // namespace

bool ImageIsWhole(const std::filesystem::path& file, std::string_view headerSopClass)
{
    ImageFactsWalk walk;
    switch (platform::WalkFileToEnd(file, walk)) {
    case platform::FileWalkResult::Whole: return CarriesItsImage(walk.Facts(), headerSopClass);
    case platform::FileWalkResult::Deflated: return true;  // cannot be walked
    case platform::FileWalkResult::Broken: break;
    }
    return false;
}
