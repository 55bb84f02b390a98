// Mutation fuzz run of every reader of the report desk controls' files, built
// with AddressSanitizer and UndefinedBehaviorSanitizer: good seed files of each
// kind are mutated (bytes flipped, counts and lengths set to edge values, cuts,
// repeats; the header's body length mostly made to match so the body's own
// checks are reached) and read back; what is accepted is also drawn (formats),
// inserted (parts) and looked up (dictionaries).
//
//   report_file_fuzz [ITERATIONS_PER_KIND] [SEED]
#include "outside/report_controls/common/TaggedFile.h"
#include "outside/report_controls/folium/FormatFile.h"
#include "outside/report_controls/folium/ReportRenderer.h"
#include "outside/report_controls/folium/TemplateText.h"
#include "outside/report_controls/larder/ItemDefinitionFile.h"
#include "outside/report_controls/larder/LarderRecord.h"
#include "outside/report_controls/plinthos/InputDictionaries.h"
#include "platform/handles/DibImage.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/text/GbkCodec.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

namespace fs = std::filesystem;

namespace {

// Wraps the UTF-8 source literals used for names, fonts and dictionary entries below.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Stops the run with exit code 2 when a writer fails. No mutation starts from a seed that was
// never written.
void Must(const platform::Status& status)
{
    if (!status.ok()) {
        std::fprintf(stderr, "seed not written: %s\n", status.text().c_str());
        std::exit(2);
    }
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than an error.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Builds a small grey picture and turns it into a DIB handle. It copies the locked bytes out, then
// unlocks and frees the handle. The returned string is the only thing that outlives the handle.
std::string PictureDib()
{
    QImage image(7, 5, QImage::Format_Grayscale8);
    image.fill(90);
    const platform::Handle handle = platform::DibImage::FromQImage(image);
    platform::LockedMemory memory = platform::GlobalMemory::Lock(handle);
    std::string bytes(reinterpret_cast<const char*>(memory.Data()), memory.Size());
    memory.Unlock();
    platform::GlobalMemory::Free(handle);
    return bytes;
}

// One good file of every kind, written by the writers themselves.
std::vector<std::pair<std::string, std::string>> Seeds(const fs::path& dir)
{
    // Each pair is a kind name and its bytes. The kind names are the keys of the readers map in
    // main, so every seed needs a matching reader.
    std::vector<std::pair<std::string, std::string>> seeds;
    Must(larder::WriteItemDefinitions(dir / "items", {{Q("$$LOCKED$$"), 3, 0}, {Q("姓名"), 0, 45},
                                                 {Q("诊断意见"), 1, 12}, {Q("备注"), 2, -1}}));
    seeds.emplace_back("items", Slurp(dir / "items"));
    larder::LarderRecord record;
    std::vector<larder::ItemDefinition> items;
    // The record's definitions are read back from the written file, not reused from the list, so
    // the record seeds rest on what the reader itself produced.
    Must(larder::ReadItemDefinitions(dir / "items", items));
    record.SetDefinitions(items);
    record.SetField(45, Q("张三"));
    record.SetItemValue(4, Q("备注文字"));
    Must(record.SaveRecord(dir / "record"));
    Must(record.SaveStandardReport(dir / "standard"));
    seeds.emplace_back("record", Slurp(dir / "record"));
    seeds.emplace_back("standard", Slurp(dir / "standard"));

    folium::ReportDocument doc;
    doc.fonts = {{Q("SimSun"), 10}, {Q("SimHei"), 16}};
    // The new document's first page is dereferenced directly. Split then gives it the two children
    // used below.
    folium::ReportObject& root = *doc.pages[0];
    doc.Split(root, 2, 1);
    folium::ReportObject* v = doc.Insert(*root.children[0], folium::ObjectKind::Variable);
    v->name = Q("姓名");
    v->font = 1;
    doc.Insert(*root.children[0], folium::ObjectKind::Text)->text = Q("检查所见");
    folium::ReportObject* picture = doc.Insert(*root.children[1], folium::ObjectKind::Picture);
    // The picture carries the bytes of a real DIB as its preview, so mutated format files start
    // from genuine image data.
    picture->preview = PictureDib();
    picture->imageUid = "1.2.3";
    // A second page makes the format seed hold more than one page, so the renderer's per-page loop
    // runs more than once.
    doc.AddPage();
    Must(folium::WriteFormat(dir / "format", doc));
    // The part holds only the first child, together with the document's font list.
    Must(folium::WritePart(dir / "part", doc.fonts, *root.children[0]));
    seeds.emplace_back("format", Slurp(dir / "format"));
    seeds.emplace_back("part", Slurp(dir / "part"));

    Must(plinthos::CodeDictionary::Write(dir / "codes", {{"gan", Q("肝")}, {"ganzang", Q("肝脏")}, {"ga", Q("嘎")}}));
    Must(plinthos::AssociationDictionary::Write(dir / "assoc", {{Q("肝脏"), Q("大小")}, {Q("肝"), Q("脏")}}));
    seeds.emplace_back("codes", Slurp(dir / "codes"));
    seeds.emplace_back("assoc", Slurp(dir / "assoc"));
    // The template seed has no writer; it is the GBK encoding of the text itself, and the encoding
    // result is dereferenced without a check.
    seeds.emplace_back("template", *platform::QStringToGbk(Q("肝脏@@正常^增大^^缩小@@，@@@@x@@未见")));
    return seeds;
}

std::string Mutate(const std::string& seed, std::mt19937& random)
{
    std::string file = seed;
    // Uniform index in 0..n-1. For n of 0 it gives 0, so empty ranges never build an invalid
    // distribution.
    auto pick = [&](std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random) : 0; };
    // One to four mutations are stacked on each copy. The loop ends early once the file is empty.
    const int rounds = 1 + static_cast<int>(pick(4));
    for (int r = 0; r < rounds && !file.empty(); ++r) {
        switch (pick(6)) {
        case 0:  // flip a byte
            // XOR with a value from 1 to 255 always changes the chosen byte.
            file[pick(file.size())] ^= static_cast<char>(1 + pick(255));
            break;
        case 1: {  // a 32-bit value at an edge
            static const std::uint32_t edges[] = {0, 1, 2, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                                                  0xFFFFFFFF, 0xFFFFFFF0, 16, 17, 4096, 20001};
            // The value is written little-endian at a random offset. Near the end of the file it
            // is cut short, e.g. at two bytes from the end only its low two bytes land.
            const std::uint32_t value = edges[pick(std::size(edges))];
            const std::size_t at = pick(file.size());
            for (int i = 0; i < 4 && at + i < file.size(); ++i)
                file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
            break;
        }
        case 2:  // cut
            // Cuts the file to any length from 0 up to its full size; the full size leaves it
            // unchanged.
            file.resize(pick(file.size() + 1));
            break;
        case 3: {  // repeat a piece
            const std::size_t at = pick(file.size());
            // The repeated piece is 0 to 64 bytes and never runs past the end. For a 10-byte file
            // at offset 8 it is 0, 1 or 2 bytes, and 0 inserts nothing.
            const std::size_t length = pick(std::min<std::size_t>(64, file.size() - at) + 1);
            file.insert(at, file.substr(at, length));
            break;
        }
        case 4:  // remove a piece
            // Removes 1 to 16 bytes. erase stops at the end of the string when fewer bytes remain.
            file.erase(pick(file.size()), pick(16) + 1);
            break;
        default:  // a random byte in
            // The insert position may equal the size, so a byte can also be appended.
            file.insert(file.begin() + static_cast<long>(pick(file.size() + 1)), static_cast<char>(pick(256)));
            break;
        }
    }
    // Mostly keep the header's body length honest so the body checks are reached.
    if (file.size() >= report_files::kHeaderSize && pick(10) < 8) {
        // The body length is the size beyond the header, written into bytes 12 to 15 low byte
        // first. A file kHeaderSize + 300 bytes long gets 44, 1, 0, 0.
        const std::uint32_t length = static_cast<std::uint32_t>(file.size() - report_files::kHeaderSize);
        for (int i = 0; i < 4; ++i)
            file[12 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QGuiApplication is made, so the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // std::atol gives 0 for a non-numeric argument. Zero iterations still reads back every seed.
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    // A fixed default seed makes runs repeatable; a given seed reproduces a failing run.
    std::mt19937 random(argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 20261214u);
    QTemporaryDir dir;
    const auto seeds = Seeds(fs::path(dir.path().toStdString()));
    // One canvas is shared by every format read and painted over each time; only the drawing
    // matters, not the picture.
    QImage canvas(105, 149, QImage::Format_RGB32);

    // Each reader returns whether the bytes were accepted. Accepted data is then used the way a
    // host would use it, so faults past the parse are reached too.
    std::map<std::string, std::function<bool(std::string_view)>> readers = {
        {"items", [](std::string_view f) {
             std::vector<larder::ItemDefinition> items;
             return larder::ParseItemDefinitions(f, items).ok();
         }},
        {"record", [](std::string_view f) {
             larder::LarderRecord r;
             // The record reader uses two of the seed's four definitions, so fields the seed
             // carries but the reader lacks are exercised.
             r.SetDefinitions({{Q("$$LOCKED$$"), 3, 0}, {Q("备注"), 2, -1}});
             return r.ParseRecord(f).ok();
         }},
        {"standard", [](std::string_view f) {
             larder::LarderRecord r;
             r.SetDefinitions({{Q("诊断意见"), 1, 12}, {Q("备注"), 2, -1}});
             return r.ParseStandardReport(f, {}).ok();
         }},
        {"format", [&](std::string_view f) {
             folium::ReportDocument doc;
             if (!folium::ParseFormat(f, doc).ok())
                 return false;
             QPainter painter(&canvas);
             // Every page of an accepted format is drawn onto the whole canvas rect.
             for (int page = 0; page < static_cast<int>(doc.pages.size()); ++page)
                 folium::ReportRenderer::DrawPage(painter, doc, page, QRectF(canvas.rect()));
             return true;
         }},
        {"part", [](std::string_view f) {
             folium::ReportPart part;
             if (!folium::ParsePart(f, part).ok())
                 return false;
             folium::ReportDocument doc;
             // The accepted part is inserted as a copy into a fresh document's first page,
             // together with its fonts.
             doc.InsertCopy(*doc.pages[0], *part.object, part.fonts);
             return true;
         }},
        {"codes", [](std::string_view f) {
             plinthos::CodeDictionary d;
             if (!d.Parse(f).ok())
                 return false;
             // The candidate list is discarded; only the lookup over the parsed data is exercised.
             d.Candidates("g");
             return true;
         }},
        {"assoc", [](std::string_view f) {
             plinthos::AssociationDictionary d;
             if (!d.Parse(f).ok())
                 return false;
             d.Followers(Q("肝脏"));
             return true;
         }},
        {"template", [](std::string_view f) {
             // A failed GBK decode gives an empty text. This reader accepts everything, so its
             // accepted count always equals the iteration count.
             folium::TemplateText t(platform::GbkToQString(f).value_or(QString()));
             t.ChooseNext(0);
             t.Choose(1, 1);
             t.Text();
             return true;
         }},
    };

    // Only seeds that fail to read back count as failures; rejected mutations are expected and
    // only counted.
    int failures = 0;
    for (const auto& [kind, seed] : seeds) {
        const auto& read = readers.at(kind);
        // Each seed is checked first, so a reader that rejects good input is reported before its
        // mutations run.
        if (!read(seed)) {
            std::fprintf(stderr, "seed of %s is not read back\n", kind.c_str());
            ++failures;
        }
        long accepted = 0;
        for (long i = 0; i < iterations; ++i)
            accepted += read(Mutate(seed, random)) ? 1 : 0;
        std::printf("%-9s %ld mutations, %ld accepted\n", kind.c_str(), iterations, accepted);
    }
    // 0 when every seed was read back, 1 otherwise.
    return failures == 0 ? 0 : 1;
}
