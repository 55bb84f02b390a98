#include "intake/storage/ImageCompleteness.h"

#include "intake/storage/ReceivedFileWalk.h"
#include "platform/dicom/FileWalk.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr std::uint32_t kSopClass = 0x00080016;
constexpr std::uint32_t kSopInstance = 0x00080018;
constexpr std::uint32_t kSamples = 0x00280002;
constexpr std::uint32_t kFrames = 0x00280008;
constexpr std::uint32_t kRows = 0x00280010;
constexpr std::uint32_t kColumns = 0x00280011;
constexpr std::uint32_t kBitsAllocated = 0x00280100;
constexpr std::uint32_t kFloatPixelData = 0x7FE00008;
constexpr std::uint32_t kDoublePixelData = 0x7FE00009;
constexpr std::uint32_t kLongestUid = 64;

// Classes whose objects always carry pixel data: every image storage class of
// the standard (retired ones included), and the system's own image classes
// (its modality table's image rows, RT dose among them, and its capture class).
constexpr std::string_view kImageClasses[] = {
    "1.2.840.10008.5.1.1.29",             // hardcopy grayscale (retired)
    "1.2.840.10008.5.1.1.30",             // hardcopy color (retired)
    "1.2.840.10008.5.1.4.1.1.1",          // computed radiography
    "1.2.840.10008.5.1.4.1.1.1.1",        // digital X-ray, for presentation
    "1.2.840.10008.5.1.4.1.1.1.1.1",      // digital X-ray, for processing
    "1.2.840.10008.5.1.4.1.1.1.2",        // mammography, for presentation
    "1.2.840.10008.5.1.4.1.1.1.2.1",      // mammography, for processing
    "1.2.840.10008.5.1.4.1.1.1.3",        // intra-oral, for presentation
    "1.2.840.10008.5.1.4.1.1.1.3.1",      // intra-oral, for processing
    "1.2.840.10008.5.1.4.1.1.2",          // CT
    "1.2.840.10008.5.1.4.1.1.2.1",        // enhanced CT
    "1.2.840.10008.5.1.4.1.1.2.2",        // legacy converted enhanced CT
    "1.2.840.10008.5.1.4.1.1.3",          // ultrasound multi-frame (retired)
    "1.2.840.10008.5.1.4.1.1.3.1",        // ultrasound multi-frame
    "1.2.840.10008.5.1.4.1.1.4",          // MR
    "1.2.840.10008.5.1.4.1.1.4.1",        // enhanced MR
    "1.2.840.10008.5.1.4.1.1.4.3",        // enhanced MR color
    "1.2.840.10008.5.1.4.1.1.4.4",        // legacy converted enhanced MR
    "1.2.840.10008.5.1.4.1.1.5",          // nuclear medicine (retired)
    "1.2.840.10008.5.1.4.1.1.6",          // ultrasound (retired)
    "1.2.840.10008.5.1.4.1.1.6.1",        // ultrasound
    "1.2.840.10008.5.1.4.1.1.6.2",        // enhanced ultrasound volume
    "1.2.840.10008.5.1.4.1.1.6.3",        // photoacoustic
    "1.2.840.10008.5.1.4.1.1.7",          // secondary capture
    "1.2.840.10008.5.1.4.1.1.7.1",        // multi-frame single bit secondary capture
    "1.2.840.10008.5.1.4.1.1.7.2",        // multi-frame grayscale byte secondary capture
    "1.2.840.10008.5.1.4.1.1.7.3",        // multi-frame grayscale word secondary capture
    "1.2.840.10008.5.1.4.1.1.7.4",        // multi-frame true color secondary capture
    "1.2.840.10008.5.1.4.1.1.12.1",       // X-ray angiographic
    "1.2.840.10008.5.1.4.1.1.12.1.1",     // enhanced X-ray angiographic
    "1.2.840.10008.5.1.4.1.1.12.2",       // X-ray radiofluoroscopic
    "1.2.840.10008.5.1.4.1.1.12.2.1",     // enhanced X-ray radiofluoroscopic
    "1.2.840.10008.5.1.4.1.1.12.3",       // X-ray angiographic bi-plane (retired)
    "1.2.840.10008.5.1.4.1.1.13.1.1",     // X-ray 3D angiographic
    "1.2.840.10008.5.1.4.1.1.13.1.2",     // X-ray 3D craniofacial
    "1.2.840.10008.5.1.4.1.1.13.1.3",     // breast tomosynthesis
    "1.2.840.10008.5.1.4.1.1.13.1.4",     // breast projection X-ray, for presentation
    "1.2.840.10008.5.1.4.1.1.13.1.5",     // breast projection X-ray, for processing
    "1.2.840.10008.5.1.4.1.1.14.1",       // intravascular OCT, for presentation
    "1.2.840.10008.5.1.4.1.1.14.2",       // intravascular OCT, for processing
    "1.2.840.10008.5.1.4.1.1.20",         // nuclear medicine
    "1.2.840.10008.5.1.4.1.1.30",         // parametric map
    "1.2.840.10008.5.1.4.1.1.77.1",       // visible light (retired)
    "1.2.840.10008.5.1.4.1.1.77.2",       // visible light multi-frame (retired)
    "1.2.840.10008.5.1.4.1.1.77.1.1",     // VL endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.1.1",   // video endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2",     // VL microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2.1",   // video microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.3",     // VL slide-coordinates microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.4",     // VL photographic
    "1.2.840.10008.5.1.4.1.1.77.1.4.1",   // video photographic
    "1.2.840.10008.5.1.4.1.1.77.1.5.1",   // ophthalmic photography 8 bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.2",   // ophthalmic photography 16 bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.4",   // ophthalmic tomography
    "1.2.840.10008.5.1.4.1.1.77.1.5.5",   // wide field ophthalmic photography, stereographic
    "1.2.840.10008.5.1.4.1.1.77.1.5.6",   // wide field ophthalmic photography, 3D coordinates
    "1.2.840.10008.5.1.4.1.1.77.1.5.7",   // ophthalmic OCT en face
    "1.2.840.10008.5.1.4.1.1.77.1.5.8",   // ophthalmic OCT B-scan volume analysis
    "1.2.840.10008.5.1.4.1.1.77.1.6",     // VL whole slide microscopy
    "1.2.840.10008.5.1.4.1.1.77.1.7",     // dermoscopic photography
    "1.2.840.10008.5.1.4.1.1.77.1.8",     // confocal microscopy
    "1.2.840.10008.5.1.4.1.1.77.1.9",     // confocal microscopy, tiled pyramidal
    "1.2.840.10008.5.1.4.1.1.81.1",       // ophthalmic thickness map
    "1.2.840.10008.5.1.4.1.1.82.1",       // corneal topography map
    "1.2.840.10008.5.1.4.1.1.128",        // PET
    "1.2.840.10008.5.1.4.1.1.128.1",      // legacy converted enhanced PET
    "1.2.840.10008.5.1.4.1.1.130",        // enhanced PET
    "1.2.840.10008.5.1.4.1.1.481.1",      // RT image
    "1.2.840.10008.5.1.4.1.1.481.2",      // RT dose (an image row of the system's table)
    "1.2.840.10008.5.1.4.1.1.2000.2.0001",  // the system's capture class
};

// What the top level of a data set says about itself and its image.
struct ImageFacts {
    std::optional<std::string> sopClass;
    std::optional<std::string> sopInstance;
    std::uint64_t samples = 1, frames = 1, rows = 0, columns = 0, bitsAllocated = 0;
    bool hasGeometry = false;
    bool pixelPresent = false;
    bool encapsulated = false;
    std::uint64_t pixelLength = 0;  // native pixel data
    std::uint64_t fragments = 0;    // encapsulated items, the offset table included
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
        if ((tag == kSopClass || tag == kSopInstance) && length <= kLongestUid + 1) {
            std::string text(length, '\0');
            if (!in.Read(text.data(), length))
                return false;
            (tag == kSopClass ? m_facts.sopClass : m_facts.sopInstance) = Trimmed(text);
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

ImageVerdict JudgeImage(const ImageFacts& facts, std::string_view headerSopClass)
{
    const std::string_view sopClass = facts.sopClass ? std::string_view(*facts.sopClass) : headerSopClass;
    if (!IsImageStorageClass(sopClass) && !facts.hasGeometry && !facts.pixelPresent)
        return ImageVerdict::NotAnImage;
    if (!facts.pixelPresent)
        return ImageVerdict::NoPixelData;
    if (facts.encapsulated)  // the offset table, then at least one fragment per frame
        return facts.fragments >= facts.frames + 1 ? ImageVerdict::Whole : ImageVerdict::ShortPixelData;
    const std::uint64_t bits = facts.rows * facts.columns * facts.samples * facts.frames * facts.bitsAllocated;
    return facts.pixelLength >= (bits + 7) / 8 ? ImageVerdict::Whole : ImageVerdict::ShortPixelData;
}

}  // namespace

bool IsImageStorageClass(std::string_view sopClass)
{
    for (std::string_view c : kImageClasses)
        if (c == sopClass)
            return true;
    return false;
}

ReceivedObjectFacts ReadReceivedObjectFacts(const ReceivedObject& file, std::string_view headerSopClass)
{
    ImageFactsWalk walk;
    ReceivedObjectFacts facts;
    if (WalkReceivedFile(file, walk) != platform::FileWalkResult::Whole)
        return facts;
    facts.image = JudgeImage(walk.Facts(), headerSopClass);
    facts.sopClass = walk.Facts().sopClass;
    facts.sopInstance = walk.Facts().sopInstance;
    return facts;
}

bool ImageIsWhole(const ReceivedObject& file, std::string_view headerSopClass)
{
    const ImageVerdict verdict = ReadReceivedObjectFacts(file, headerSopClass).image;
    return verdict == ImageVerdict::NotAnImage || verdict == ImageVerdict::Whole;
}
