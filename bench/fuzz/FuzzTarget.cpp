/*
 * Runs one fuzz input through the DICOM readers in a fixed order: structure checks over the raw
 * bytes, imports from memory, a file written to disk and opened, the file walk, the viewer's
 * scanner, then the JPEG decoders on every fragment. Before each step the stage number is stored
 * in the shared atomic, so a crash or hang can be placed; those numbers index kStageNames. Every
 * value read is summed into a volatile sink, so each read really happens and a value shorter than
 * claimed shows up as an out-of-bounds read. The tally counts the steps that succeeded, and notes
 * are kept only when a notes vector was given.
 */
#include "FuzzTarget.h"

#include "outside/decoders/LosslessJpegDecoder.h"
#include "outside/decoders/LossyJpegDecoder.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom/FileWalk.h"
#include "viewer/image/loading/DicomFileScanner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace fuzz {
namespace {

// The names follow the order of Stage's members, so Stage::Import (2) reads "import"; stage 0,
// Idle, is named "mutate". A new stage needs its name at the same position here.
constexpr const char* kStageNames[] = {"mutate", "walk", "import", "open", "file-walk", "scan",
                                       "lookup", "items", "write", "export", "reimport", "decode",
                                       "viewer-scan"};

std::string Outcome(const platform::Status& status)
{
    // A failure's text is cut to 300 characters so that one note stays short.
    return status.ok() ? "ok" : status.text().substr(0, 300);
}

// Sums every byte of a value CTN hands out: a value shorter than its length
// shows up as a read past CTN's allocation.
volatile std::uint32_t g_sink = 0;

// Sums every byte of a decoded row: a row shorter than its record says shows
// up as a read past the decoder's buffer.
int SumRow(CodecRowRecord* record, void*)
{
    // The bytes in one row: with 16 bits per sample, 512 columns of one component give 512 × 1 × 2
    // = 1024 bytes.
    const size_t size = size_t(record->columns) * size_t(record->components) * size_t(record->bitsPerSample / 8);
    std::uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += record->rowBuffer[i];
    g_sink = g_sink + sum;
    return 1;
}

const char* OutcomeName(codec::OwnDecodeOutcome outcome)
{
    // Any value other than Delivered or Refused falls through to "left to dcmtk".
    switch (outcome) {
    case codec::OwnDecodeOutcome::Delivered: return "decoded";
    case codec::OwnDecodeOutcome::Refused: return "refused";
    case codec::OwnDecodeOutcome::LeftToDcmtk: break;
    }
    return "left to dcmtk";
}

// Our own JPEG decoders (not dcmtk's) on the stream that starts at `at`; what
// each made of it.
std::string DecodeJpegAt(const Bytes& bytes, std::size_t at)
{
    // The memory stream covers the input from `at` to its end and is opened only for reading.
    FILE* file = fmemopen(const_cast<std::uint8_t*>(bytes.data() + at), bytes.size() - at, "rb");
    if (file == nullptr)
        return "not opened";
    auto stream = codec::ReadJpegStream(file);
    // The file is closed before either decoder runs, so both of them decode from the stream that
    // was read.
    std::fclose(file);
    if (!stream)
        return "no JPEG stream";
    // Both decoders are given the same stream, so one fragment yields one note such as "lossy
    // decoded, lossless refused".
    return std::string("lossy ") + OutcomeName(codec::DecodeLossyJpeg(*stream, &SumRow, nullptr)) + ", lossless " +
           OutcomeName(codec::DecodeLosslessJpeg(*stream, &SumRow, nullptr));
}

}  // namespace

const char* StageName(int stage)
{
    // Negative numbers, and numbers of 13 and up, give "unknown" instead of reading past the
    // table.
    return stage >= 0 && stage < static_cast<int>(std::size(kStageNames)) ? kStageNames[stage] : "unknown";
}

FuzzTarget::FuzzTarget(std::string folder, std::atomic<int>& stage, CaseTally& tally)
    : m_input(folder + "/case.dcm"), m_output(folder + "/written.dcm"), m_stage(stage), m_tally(tally)
{
    // The folder is made before any case writes case.dcm or written.dcm into it.
    std::filesystem::create_directories(folder);
}

void FuzzTarget::Run(const Bytes& bytes, const std::function<void()>& checkpoint)
{
    // The case is counted before any stage runs, so cases that crash are counted too.
    ++m_tally.cases;
    Enter(Stage::Walk);
    {
        // The lock covers every structure check in this block and is released at the block's end,
        // before the imports.
        platform::CtnLock lock;
        const platform::DataSetFault fault =
            platform::CheckFileStructure(bytes.data(), bytes.size(), platform::CtnImplicitKind);
        if (fault.Sound())
            ++m_tally.walkSound;
        Note("file walk: " + (fault.Sound() ? std::string("sound") : fault.reason));
        // All three encodings are checked whatever the file walk found; their results are dropped,
        // because only a crash or a sanitizer report matters here.
        for (platform::DataSetEncoding encoding : {platform::DataSetEncoding::ImplicitLittle,
                                                   platform::DataSetEncoding::ExplicitLittle,
                                                   platform::DataSetEncoding::ExplicitBig})
            (void)platform::CheckDataSetStructure(bytes.data(), bytes.size(), encoding, platform::CtnImplicitKind);
        (void)platform::CheckCommandSetStructure(bytes.data(), bytes.size());
    }

    // Each object that was read goes through this same chain. The scan keeps at most four sequence
    // tags for the item stage. A failed export returns early, so nothing is reimported.
    auto exercise = [this](platform::DicomObject& object, const std::string& what) {
        Enter(Stage::Scan);
        std::vector<std::uint32_t> sequences;
        (void)object.Scan([&](const platform::DicomElementView& e) {
            if (e.vr == platform::DicomVr::SQ && sequences.size() < 4)
                sequences.push_back(e.tag);
            std::uint32_t sum = 0;
            for (char c : e.Bytes())
                sum += static_cast<std::uint8_t>(c);
            g_sink = g_sink + sum + e.U16().value_or(0) + e.U32().value_or(0);
            return true;
        });
        Enter(Stage::Lookup);
        // A tag that is absent adds nothing, because each lookup falls back to zero or an empty
        // text.
        g_sink = g_sink + static_cast<std::uint32_t>(object.FindText(0x00100010).value_or("").size()) +
                 object.FindU16(0x00280010).value_or(0) + object.FindElementSize(0x7FE00010).value_or(0) +
                 static_cast<std::uint32_t>(object.FindText(0x00020010).value_or("").size());
        Enter(Stage::Items);
        for (std::uint32_t tag : sequences)
            (void)object.ForEachItem(tag, [](const platform::DicomObject& item) {
                (void)item.Scan([](const platform::DicomElementView& e) {
                    g_sink = g_sink + e.length;
                    return true;
                });
                return true;
            });
        Enter(Stage::Write);
        Note(what + " write: " + Outcome(object.WriteDataSetFile(m_output)));
        Enter(Stage::Export);
        std::string exported;
        const platform::Status status = object.ExportWithoutMetaInformation(exported);
        Note(what + " export: " + Outcome(status));
        if (!status.ok())
            return;
        ++m_tally.exported;
        Enter(Stage::Reimport);
        platform::DicomObject again;
        if (again.ImportDataSet(exported).ok())
            (void)again.Scan([](const platform::DicomElementView&) { return true; });
    };

    // The bytes as they are, and (when they hold a file) its data set alone,
    // as a peer would send it.
    Enter(Stage::Import);
    // Offset 0 is always imported. The data set alone is added only when dataBegin lies strictly
    // inside the input: 0 means no separate data set was found, and a dataBegin equal to the size
    // would leave an empty view.
    std::vector<std::size_t> starts = {0};
    const Layout layout = ReadLayout(bytes);
    if (layout.dataBegin > 0 && layout.dataBegin < bytes.size())
        starts.push_back(layout.dataBegin);
    for (std::size_t from : starts) {
        platform::DicomObject object;
        const std::string_view data(reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from);
        const std::string what = from == 0 ? "import" : "import of the data set alone";
        const platform::Status status = object.ImportDataSet(data);
        Note(what + ": " + Outcome(status));
        if (status.ok()) {
            ++m_tally.imported;
            exercise(object, what);
        }
    }
    // The stage is set back to Import because exercise moved it on. A leak the checkpoint finds is
    // then placed under the import.
    Enter(Stage::Import);
    if (checkpoint)
        checkpoint();

    Enter(Stage::Open);
    {
        // Truncating the file stops a longer earlier case from leaving its tail behind. The
        // unnamed stream closes at the end of this statement, before OpenFile reads the file.
        std::ofstream(m_input, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        platform::DicomObject object;
        const platform::Status status = object.OpenFile(m_input);
        Note("open: " + Outcome(status));
        if (status.ok()) {
            ++m_tally.opened;
            exercise(object, "open");
        }
    }
    // Set back for the same reason as after the imports, so a leak is placed under the open.
    Enter(Stage::Open);
    if (checkpoint)
        checkpoint();

    Enter(Stage::FileWalk);
    platform::FileWalkVisitor visitor;
    (void)platform::WalkFileToEnd(m_input, visitor);

    // The viewer's own reader of the file: its elements and their values, the
    // items of its sequences read as data sets, the fragments of encapsulated
    // pixel data.
    Enter(Stage::ViewerScan);
    {
        auto sum = [](const DicomFileScanner& scanner) {
            for (const ScannedElement& e : scanner.Elements()) {
                std::uint32_t total = e.length + static_cast<std::uint32_t>(e.valueOffset);
                for (char c : e.value)
                    total += static_cast<std::uint8_t>(c);
                g_sink = g_sink + total;
            }
            g_sink = g_sink + scanner.FindU16(0x00280010).value_or(0) +
                     static_cast<std::uint32_t>(scanner.FindText(0x00100010).value_or("").size());
        };
        DicomFileScanner scanner;
        const platform::Status status = scanner.Open(m_input);
        Note("viewer scan: " + Outcome(status));
        if (status.ok()) {
            ++m_tally.scanned;
            sum(scanner);
            for (const ScannedElement& e : scanner.Elements())
                for (std::size_t i = 0; i < std::min<std::size_t>(scanner.ItemCount(e.tag), 4); ++i) {
                    DicomFileScanner item;
                    if (item.OpenItem(scanner, e.tag, i).ok())
                        sum(item);
                }
            if (const std::optional<EncapsulatedPixels>& pixels = scanner.Encapsulated()) {
                std::uint32_t total = static_cast<std::uint32_t>(pixels->firstItemOffset);
                for (std::uint32_t offset : pixels->offsetTable)
                    total += offset;
                for (const auto& [offset, length] : pixels->items)
                    total += offset + length;
                for (std::uint16_t start : pixels->itemStarts)
                    total += start;
                g_sink = g_sink + total;
            }
        }
    }

    // Every fragment's bytes as a JPEG stream, as the frame decoders read one.
    Enter(Stage::Decode);
    // A fragment is decoded only when its value offset lies inside the input. A fragment starting
    // exactly at the end is skipped, since it would give an empty memory stream.
    for (const Node& node : layout.nodes)
        if (node.kind == NodeKind::Fragment && node.ValueAt() < bytes.size())
            Note("fragment at " + std::to_string(node.ValueAt()) + ": " + DecodeJpegAt(bytes, node.ValueAt()));
    // The stage returns to Idle, so nothing that fails after Run is blamed on the decoders.
    Enter(Stage::Idle);
}

}  // namespace fuzz
