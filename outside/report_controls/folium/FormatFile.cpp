/*
 * Turns a report document or part into the body of a tagged file and back again. Writers emit the
 * page size and margins, the font table, the next id and each page root, with objects written
 * depth-first as a common header followed by their kind's fields. Readers use one ObjectReader per
 * file, which counts objects and collects ids across the whole file, so the limits and the
 * uniqueness of ids hold over all pages together. The first out-of-range value fails the
 * TaggedReader. Parsing fills a local document or part and moves it into the caller's only when
 * Finish succeeds.
 */
#include "outside/report_controls/folium/FormatFile.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "platform/handles/PackedDib.h"

#include <set>

namespace folium {

using report_files::TaggedReader;
using report_files::TaggedWriter;

namespace {

// Upper bound for every page dimension and margin, and for every object coordinate and size, read
// from a file.
constexpr int kMaxLength = 100000;
// The sum of the common header's field widths as WriteObject writes them: id 4, kind 1, rectangle
// 16, flags 4, colour 4, font 4, align 1.
constexpr std::uint32_t kMinObjectBytes = 34;

void WriteFonts(TaggedWriter& out, const std::vector<ReportFont>& fonts)
{
    // The count goes first, so ReadFonts knows how many face/size pairs follow.
    out.U32(static_cast<std::uint32_t>(fonts.size()));
    for (const ReportFont& font : fonts) {
        out.Text(font.face);
        out.I32(font.size);
    }
}

std::vector<ReportFont> ReadFonts(TaggedReader& in)
{
    std::vector<ReportFont> fonts;
    // Capped at kMaxFonts, the same limit that object font indexes are checked against.
    const std::uint32_t count = in.Count(ReportDocument::kMaxFonts, 8);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        ReportFont font;
        font.face = in.Text(255);
        font.size = in.I32();
        // The size is checked only after the reads themselves succeeded.
        if (in.ok() && (font.size < 1 || font.size > 500))
            in.Fail("font size outside 1..500");
        fonts.push_back(font);
    }
    return fonts;
}

// Writes the header in the order that ObjectReader::Read reads it; a region's children follow
// recursively, each with its own header.
void WriteObject(TaggedWriter& out, const ReportObject& o)
{
    out.I32(o.id);
    out.U8(static_cast<std::uint8_t>(o.kind));
    out.I32(o.rect.left());
    out.I32(o.rect.top());
    out.I32(o.rect.width());
    out.I32(o.rect.height());
    // The border is stored as a 32-bit 0 or 1, and the reader refuses any other value.
    out.U32(o.border ? 1 : 0);
    out.U32(o.colour);
    out.I32(o.font);
    out.U8(static_cast<std::uint8_t>(o.align));
    switch (o.kind) {
    case ObjectKind::Region:
        out.U16(static_cast<std::uint16_t>(o.splitCount));
        out.U8(static_cast<std::uint8_t>(o.splitDirection));
        out.U32(static_cast<std::uint32_t>(o.children.size()));
        for (const auto& child : o.children)
            WriteObject(out, *child);
        break;
    case ObjectKind::Variable:
        out.Text(o.name);
        break;
    case ObjectKind::Text:
        out.Text(o.text);
        break;
    case ObjectKind::Picture:
        out.Text(o.imageUid);
        out.I32(o.imageNumber);
        out.Blob(o.preview);
        break;
    }
}

// The object count and the id set live across every Read on one file, so kMaxObjects and id
// uniqueness apply to the whole file, not to each page.
struct ObjectReader {
    TaggedReader& in;
    int objects = 0;
    std::set<int> ids;

    std::unique_ptr<ReportObject> Read(int depth)
    {
        // A root has depth 0, so a page holding a region that holds a text reaches depth 2.
        if (depth > ReportDocument::kMaxDepth) {
            in.Fail("objects nested too deep");
            return nullptr;
        }
        // The object is counted before its fields are read, so one that fails still counts.
        if (++objects > ReportDocument::kMaxObjects) {
            in.Fail("too many objects");
            return nullptr;
        }
        auto o = std::make_unique<ReportObject>();
        o->id = in.I32();
        const int kind = in.U8();
        const int left = in.I32(), top = in.I32(), width = in.I32(), height = in.I32();
        const std::uint32_t flags = in.U32();
        o->colour = in.U32();
        o->font = in.I32();
        o->align = in.U8();
        // A truncated header stops here, before any range check.
        if (!in.ok())
            return nullptr;
        // Only the first failing check is reported; for example, an id already seen fails here
        // even if its kind is also bad.
        if (o->id <= 0 || !ids.insert(o->id).second)
            in.Fail("object id not positive or repeated");
        else if (kind < 1 || kind > 4)
            in.Fail("object kind outside 1..4");
        else if (left < 0 || top < 0 || width < 0 || height < 0 || left > kMaxLength ||
                 top > kMaxLength || width > kMaxLength || height > kMaxLength)
            in.Fail("object rectangle out of range");
        else if (flags > 1 || o->colour > 0xFFFFFFu || o->font < 0 ||
                 o->font >= ReportDocument::kMaxFonts || o->align > 2)
            in.Fail("object attribute out of range");
        if (!in.ok())
            return nullptr;
        // The cast is made only once kind is known to be 1..4.
        o->kind = static_cast<ObjectKind>(kind);
        o->rect = QRect(left, top, width, height);
        o->border = flags == 1;
        switch (o->kind) {
        case ObjectKind::Region: {
            o->splitCount = in.U16();
            o->splitDirection = in.U8();
            // A split count of 0 or 2..16 passes but 1 does not; the direction must be 0 or 1.
            if (in.ok() && (o->splitCount == 1 || o->splitCount > 16 || o->splitDirection > 1))
                in.Fail("region split out of range");
            const std::uint32_t count = in.Count(ReportDocument::kMaxChildren, kMinObjectBytes);
            for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
                auto child = Read(depth + 1);
                // A null child means the reader has failed, so the loop stops and this object is
                // dropped below.
                if (!child)
                    break;
                // The parent pointer stays valid after the move because the region lives on the
                // heap behind its unique_ptr.
                child->parent = o.get();
                o->children.push_back(std::move(child));
            }
            break;
        }
        case ObjectKind::Variable:
            o->name = in.Text(255);
            break;
        case ObjectKind::Text:
            o->text = in.Text();
            break;
        case ObjectKind::Picture:
            o->imageUid = in.Text(64);
            o->imageNumber = in.I32();
            o->preview = in.Blob();
            // An empty preview is allowed; a non-empty one must pass PackedDib validation.
            if (in.ok() && !o->preview.empty() &&
                !platform::PackedDib::Validate(reinterpret_cast<const std::uint8_t*>(o->preview.data()),
                                               o->preview.size())
                     .ok())
                in.Fail("picture preview is no valid packed DIB");
            break;
        }
        // Any failure in the kind's fields or in a child drops the whole object.
        return in.ok() ? std::move(o) : nullptr;
    }
};

}  // namespace

// Checks the file's kind and version 1 and takes its body, then reads into a local document.
platform::Status ParseFormat(std::string_view file, ReportDocument& document)
{
    std::string_view body;
    platform::Status status = report_files::SplitTaggedFile(file, report_files::kind::Format, 1, body);
    if (!status.ok())
        return status;
    TaggedReader in(body);
    ReportDocument read;
    // Starts with no pages, whatever a default document holds.
    read.pages.clear();
    read.pageWidth = in.I32();
    read.pageHeight = in.I32();
    read.marginLeft = in.I32();
    read.marginTop = in.I32();
    read.marginRight = in.I32();
    read.marginBottom = in.I32();
    // The margins must leave at least 10 units: with a width of 2100 and a left margin of 1000,
    // the right margin may be at most 1090.
    if (in.ok() &&
        (read.pageWidth < 100 || read.pageWidth > kMaxLength || read.pageHeight < 100 ||
         read.pageHeight > kMaxLength || read.marginLeft < 0 || read.marginTop < 0 ||
         read.marginRight < 0 || read.marginBottom < 0 || read.marginLeft > kMaxLength ||
         read.marginTop > kMaxLength || read.marginRight > kMaxLength || read.marginBottom > kMaxLength ||
         read.marginLeft + read.marginRight > read.pageWidth - 10 ||
         read.marginTop + read.marginBottom > read.pageHeight - 10))
        in.Fail("page size or margins out of range");
    read.fonts = ReadFonts(in);
    read.nextId = in.I32();
    ObjectReader objects{in, 0, {}};
    // The page count is capped at kMaxPages, and zero pages is refused below.
    const std::uint32_t pages = in.Count(ReportDocument::kMaxPages, kMinObjectBytes);
    if (in.ok() && pages == 0)
        in.Fail("format without pages");
    for (std::uint32_t i = 0; i < pages && in.ok(); ++i) {
        auto root = objects.Read(0);
        if (!root)
            break;
        // The root is kept even when it is no region, but the failed reader discards the whole
        // document at Finish.
        if (root->kind != ObjectKind::Region)
            in.Fail("page root is no region");
        read.pages.push_back(std::move(root));
    }
    // ids is ordered, so rbegin gives the largest id; ids {3, 7} need a nextId of at least 8.
    if (in.ok() && !objects.ids.empty() && *objects.ids.rbegin() >= read.nextId)
        in.Fail("object id not below the next id");
    // On failure the caller's document is left as it was.
    status = in.Finish();
    if (!status.ok())
        return status;
    document = std::move(read);
    return platform::Status::Ok();
}

// Reads the whole file, then parses it; a read error is returned unchanged.
platform::Status ReadFormat(const std::filesystem::path& path, ReportDocument& document)
{
    std::string bytes;
    platform::Status status = report_files::ReadWholeFile(path, bytes);
    return status.ok() ? ParseFormat(bytes, document) : status;
}

// The field order mirrors ParseFormat's.
platform::Status WriteFormat(const std::filesystem::path& path, const ReportDocument& d)
{
    TaggedWriter out;
    for (int value : {d.pageWidth, d.pageHeight, d.marginLeft, d.marginTop, d.marginRight, d.marginBottom})
        out.I32(value);
    WriteFonts(out, d.fonts);
    out.I32(d.nextId);
    out.U32(static_cast<std::uint32_t>(d.pages.size()));
    for (const auto& page : d.pages)
        WriteObject(out, *page);
    return report_files::WriteTaggedFile(path, report_files::kind::Format, 1, out);
}

// Reads the font table and one object tree with a fresh ObjectReader; unlike a page root, a part's
// root may be of any kind.
platform::Status ParsePart(std::string_view file, ReportPart& part)
{
    std::string_view body;
    platform::Status status = report_files::SplitTaggedFile(file, report_files::kind::Part, 1, body);
    if (!status.ok())
        return status;
    TaggedReader in(body);
    ReportPart read;
    read.fonts = ReadFonts(in);
    ObjectReader objects{in, 0, {}};
    read.object = objects.Read(0);
    status = in.Finish();
    if (!status.ok())
        return status;
    part = std::move(read);
    return platform::Status::Ok();
}

platform::Status ReadPart(const std::filesystem::path& path, ReportPart& part)
{
    std::string bytes;
    platform::Status status = report_files::ReadWholeFile(path, bytes);
    return status.ok() ? ParsePart(bytes, part) : status;
}

// The fonts go with the object, so its font indexes still refer to the right fonts.
platform::Status WritePart(const std::filesystem::path& path, const std::vector<ReportFont>& fonts,
                           const ReportObject& object)
{
    TaggedWriter out;
    WriteFonts(out, fonts);
    WriteObject(out, object);
    return report_files::WriteTaggedFile(path, report_files::kind::Part, 1, out);
}

}  // namespace folium
