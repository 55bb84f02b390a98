/*
 * Builds the implicit VR little-endian data sets of a DICOM film print job and runs the job over
 * one association. ImageBoxSide picks the square side S from the placed images, and ImageBoxPixels
 * draws each cell into an S × S gray picture. The DataSet helpers wrap the header's choices and
 * the pixels into elements. RunFilmJob sends the requests in a fixed order, each only when the one
 * before succeeded, because later steps need instance UIDs the printer returned: the session UID
 * goes into the film box, and the film box answer names the image boxes.
 */
#include "viewer/controls/print/FilmPrintClient.h"

#include "viewer/controls/print/PrintPaper.h"

#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom_net/DicomRequestAssociation.h"
#include "platform/handles/PackedDib.h"
#include "platform/text/FixedField.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/DrawUtil.h"

#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <span>

namespace film_print {
namespace {

constexpr std::size_t kUidLength = 64;

using platform::DicomRequestAssociation;

// Written low byte first: 0x2010 becomes the bytes 0x10, 0x20.
void PutU16(std::string& out, std::uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void PutU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Writes one element as group, element, 32-bit length and value, with no VR. The caller pads the
// value to even length beforehand.
void Element(std::string& out, std::uint16_t group, std::uint16_t element, const std::string& value)
{
    PutU16(out, group);
    PutU16(out, element);
    PutU32(out, std::uint32_t(value.size()));
    out += value;
}

// Texts padded with a space, UIDs with a NUL, to even length.
std::string Text(std::string value)
{
    if (value.size() % 2)
        value.push_back(' ');
    return value;
}

// For example, a 5-character UID gets one NUL byte and goes out with length 6.
std::string Uid(std::string value)
{
    if (value.size() % 2)
        value.push_back('\0');
    return value;
}

std::string U16(std::uint16_t v)
{
    std::string out;
    PutU16(out, v);
    return out;
}

// A sequence of one item with defined lengths.
std::string OneItemSequence(const std::string& item)
{
    // The item tag FFFE,E000 carries the item's byte length and no delimiter follows, so the
    // enclosing element's length covers exactly this item.
    std::string out;
    PutU16(out, 0xFFFE);
    PutU16(out, 0xE000);
    PutU32(out, std::uint32_t(item.size()));
    out += item;
    return out;
}

const std::string& Pick(const std::vector<std::string>& values, std::int32_t index)
{
    // An index outside the list falls back to entry 0, so values must not be empty.
    return values[index >= 0 && std::size_t(index) < values.size() ? std::size_t(index) : 0];
}

}  // namespace

int ImageBoxSide(const PrintPageModel& page)
{
    // side stays 0 when no item has an image or no bitmap can be locked. RunFilmJob treats 0 as
    // nothing to print.
    int side = 0;
    for (int i = 0; i < page.CellCount(); ++i)
        for (const auto& item : page.Cell(i)) {
            auto image = item->Image();
            if (!image)
                continue;
            // An item holding its own copy is measured by that bitmap, and any other item by its
            // image's display bitmap.
            const platform::Handle dib = item->ownsCopy ? item->bitmap : image->m_displayDib;
            platform::LockedDib locked = platform::PackedDib::Lock(dib);
            if (locked)
                side = std::max({side, locked.Layout().width, locked.Layout().height});
        }
    return std::min(side, int(platform::PackedDib::kMaxDimension));
}

std::string ImageBoxPixels(const PrintPageModel& page, int index, int side, int pageWidth)
{
    // Every box starts black, so an index past the page's cells yields an all-black box.
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (index >= 0 && index < page.CellCount()) {
        // The cell's texts are drawn as in the page window: a font whose height
        // follows the item places against the page's width, and its line step.
        const PrintPageModel::Chain& chain = page.Cell(index);
        const std::vector<Rect> places =
            PrintPageModel::ItemPlaces(Rect{1, 1, side - 1, side - 1}, int(chain.size()));
        CViewFont font;
        // OverlayLineHeight is a shared global. It is changed only around DrawCellItems and put
        // back afterwards, so the page window keeps its own line step.
        const int savedLineHeight = OverlayLineHeight;
        if (!places.empty()) {
            const int place = std::min(places[0].Width(), places[0].Height());
            // The text height scales the first place's shorter side by 24 per page width, with a
            // minimum of 2. A 500-pixel place on a 1000-wide page gives height 12 and a line step
            // of 16. With pageWidth 0, the side stands in for the page width.
            const int height = std::max(2, MulDiv(place, 24, pageWidth > 0 ? pageWidth : side));
            font.SetFont(QStringLiteral("宋体"), height);
            OverlayLineHeight = height * 4 / 3;
        }
        QPainter painter(&picture);
        DrawCellItems(painter, chain, Rect{0, 0, side, side}, page.OverlayHidden(), &font);
        OverlayLineHeight = savedLineHeight;
    }
    // One byte per pixel, rows top to bottom. The green channel of each RGB32 pixel is taken as
    // the gray level.
    std::string pixels(std::size_t(side) * std::size_t(side), '\0');
    for (int y = 0; y < side; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < side; ++x)
            pixels[std::size_t(y) * std::size_t(side) + std::size_t(x)] = char(qGreen(row[x]));
    }
    return pixels;
}

std::string FilmSessionDataSet(const PrintConfigHeader& h)
{
    using namespace print_values;
    std::string out;
    Element(out, 0x2000, 0x0010, Text("1"));
    Element(out, 0x2000, 0x0020, Text(Pick(kPriority, h.priority)));
    Element(out, 0x2000, 0x0030, Text(Pick(kMedium, h.medium)));
    Element(out, 0x2000, 0x0040, Text(Pick(kDestination, h.destination)));
    return out;
}

std::string FilmBoxDataSet(const PrintConfigHeader& h, int cols, int rows, const std::string& sessionInstance)
{
    using namespace print_values;
    std::string out;
    // For example, cols 2 and rows 3 give STANDARD\2,3, which is 12 characters, so no pad is
    // added.
    Element(out, 0x2010, 0x0010, Text("STANDARD\\" + std::to_string(cols) + "," + std::to_string(rows)));
    Element(out, 0x2010, 0x0040, Text(Pick(kOrientation, h.orientation)));
    Element(out, 0x2010, 0x0050, Text(Pick(kFilmSize, h.filmSize)));
    Element(out, 0x2010, 0x0060, Text(Pick(kMagnification, h.magnification)));
    Element(out, 0x2010, 0x0100, Text("BLACK"));
    std::string item;
    // The film box refers back to the session by its class and by the instance UID the printer
    // returned for it.
    Element(item, 0x0008, 0x1150, Uid(kFilmSessionClass));
    Element(item, 0x0008, 0x1155, Uid(sessionInstance));
    Element(out, 0x2010, 0x0500, OneItemSequence(item));
    return out;
}

// Planar Configuration is left out: a one-sample picture has none, and print
// servers refuse it in a grayscale image sequence.
std::string ImageBoxDataSet(int position, int side, const std::string& pixels)
{
    std::string item;
    Element(item, 0x0028, 0x0002, U16(1));
    Element(item, 0x0028, 0x0004, Text("MONOCHROME2"));
    Element(item, 0x0028, 0x0010, U16(std::uint16_t(side)));
    Element(item, 0x0028, 0x0011, U16(std::uint16_t(side)));
    Element(item, 0x0028, 0x0034, Text("1\\1"));
    Element(item, 0x0028, 0x0100, U16(8));
    Element(item, 0x0028, 0x0101, U16(8));
    Element(item, 0x0028, 0x0102, U16(7));
    Element(item, 0x0028, 0x0103, U16(0));
    // Pixel data is padded with a NUL to even length. An odd S gives an odd byte count, so 5 × 5 =
    // 25 bytes become 26.
    std::string data = pixels;
    if (data.size() % 2)
        data.push_back('\0');
    Element(item, 0x7FE0, 0x0010, data);
    std::string out;
    Element(out, 0x2020, 0x0010, U16(std::uint16_t(position)));
    Element(out, 0x2020, 0x0110, OneItemSequence(item));
    return out;
}

std::vector<std::string> ImageBoxInstances(const std::string& dataSet)
{
    std::vector<std::string> uids;
    // An empty answer names no image boxes.
    if (dataSet.empty())
        return uids;
    // The printer's bytes are walked before CTN reads them (nesting thousands
    // deep or a value of undefined length would crash it): a broken answer
    // names no image boxes.
    platform::DicomObject object;
    if (!object.ImportDataSet(dataSet).ok())
        return uids;
    const auto noteInstance = [&](const platform::DicomObject& item) {
        const std::optional<std::string> value = item.FindText(platform::DicomTag(0x0008, 0x1155));
        // An item whose instance is missing or longer than 64 bytes empties the list gathered so
        // far and answers false to the walk.
        if (!value || value->size() > kUidLength) {
            uids.clear();  // an item without an instance: no usable sequence
            return false;
        }
        std::string uid = *value;
        // Trailing NUL or space padding is stripped so the UID can be sent back in the N-SET.
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
            uid.pop_back();
        uids.push_back(uid);
        return true;
    };
    const platform::Status walked = object.ForEachItem(platform::DicomTag(0x2010, 0x0510), noteInstance);
    if (!walked.ok())
        uids.clear();  // no such sequence: no image boxes
    return uids;
}

std::string CallingTitle()
{
    // The buffer is zeroed and gethostname may fill at most size−1 bytes, so the name stays
    // terminated even when cut. A failed call gives the fixed title.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "PRINT_CLIENT";
    return std::string(name).substr(0, 16);
}

namespace {

// The job itself; its report says where it stopped.
JobReport RunFilmJob(const PrintPageModel& page, const PrintConfigHeader& header, int pageWidth)
{
    JobReport report;
    report.side = ImageBoxSide(page);
    // With nothing placed, no association is tried and started stays false.
    if (report.side <= 0 || page.CellCount() == 0) {
        report.failure = "no placed image";
        return report;
    }
    report.started = true;

    DicomRequestAssociation::Options options;
    options.callingAeTitle = CallingTitle();
    // Title and host are read as fixed 48-byte fields, and the called title is cut to 16
    // characters.
    options.calledAeTitle = std::string(platform::ReadFixedField(std::span<const char>(header.title, 48))).substr(0, 16);
    options.host = platform::ReadFixedField(std::span<const char>(header.host, 48));
    // A port outside 1 … 65535 becomes 0. Port 0 fails the job at the association step without
    // Open being tried.
    options.port = std::uint16_t(header.port > 0 && header.port <= 65535 ? header.port : 0);
    options.implementationVersionName = "MIRCTN22OCT98";
    options.contexts = {platform::ProposedContext{kMetaSopClass}};
    DicomRequestAssociation association(options);
    if (options.port == 0 || !association.Open().ok()) {
        report.failure = "association";
        return report;
    }
    // A context of 0 means the Meta SOP Class was not accepted. This is checked below, before any
    // request.
    const std::uint8_t context = association.AcceptedContext(kMetaSopClass);
    std::uint16_t messageId = 0;

    // One request; true when it was answered with status 0x0000.
    auto request = [&](const char* step, std::uint16_t field, std::uint32_t classTag, const std::string& sopClass,
                       std::uint32_t instanceTag, const std::string& instance,
                       const std::optional<std::string>& dataSet, platform::CommandElements extra,
                       platform::DimseMessage& answer) {
        platform::CommandElements command = std::move(extra);
        command[classTag] = DicomRequestAssociation::UidValue(sopClass);
        command[0x00000100] = DicomRequestAssociation::U16Value(field);
        // Message ids count up from 1 across all of the job's requests.
        command[0x00000110] = DicomRequestAssociation::U16Value(++messageId);
        // The value 0x0000 announces a following data set, and 0x0101 announces none.
        command[0x00000800] = DicomRequestAssociation::U16Value(dataSet ? 0x0000 : 0x0101);
        if (!instance.empty())
            command[instanceTag] = DicomRequestAssociation::UidValue(instance);
        const platform::Status exchanged = association.Exchange(context, command, dataSet, answer);
        if (!exchanged.ok()) {
            // The reason goes with the step: an answer that never came reads
            // differently from one that answered another request.
            report.failure = std::string(step) + ": " + exchanged.text();
            return false;
        }
        const auto status = DicomRequestAssociation::ReadU16(answer.command, 0x00000900);
        // A printer that does not know some of the asked printer attributes
        // answers the N-GET with "no such attribute" (0x0105) or the attribute
        // list warning (0x0107): the printer's answer is only kept, never used,
        // so the job goes on.
        const bool attributeListWarning = field == 0x0110 && status && (*status == 0x0105 || *status == 0x0107);
        if (!status || (*status != 0x0000 && !attributeListWarning)) {
            char code[16];
            // A status such as 0x0106 is appended as " 0x0106". A missing status makes the text "
            // no status" instead.
            std::snprintf(code, sizeof code, " 0x%04X", status ? unsigned(*status) : 0xFFFFu);
            report.failure = std::string(step) + (status ? code : " no status");
            return false;
        }
        return true;
    };
    auto affectedInstance = [](const platform::DimseMessage& answer) {
        auto it = answer.command.find(0x00001000);
        std::string uid = it == answer.command.end() ? std::string() : it->second;
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
            uid.pop_back();
        return uid;
    };

    bool ok = context != 0;
    if (!ok)
        report.failure = "presentation context: " + association.ContextStatus(kMetaSopClass).text();
    platform::DimseMessage answer;
    if (ok) {
        // The printer's nine attributes, asked as an attribute identifier list.
        std::string list;
        // Each tag is written as group then element, four bytes per tag, giving 36 bytes for all
        // nine.
        for (auto [g, e] : {std::pair{0x2110, 0x0010}, {0x2110, 0x0020}, {0x2110, 0x0030}, {0x0008, 0x0070},
                            {0x0008, 0x1090}, {0x0018, 0x1000}, {0x0018, 0x1020}, {0x0018, 0x1200},
                            {0x0018, 0x1201}}) {
            PutU16(list, std::uint16_t(g));
            PutU16(list, std::uint16_t(e));
        }
        ok = request("printer N-GET", 0x0110, 0x00000003, kPrinterClass, 0x00001001, kPrinterInstance, std::nullopt,
                     {{0x00001005, list}}, answer);
    }
    std::string session;
    // The assignment inside the test keeps ok false for every later step once this one fails.
    if (ok && (ok = request("film session N-CREATE", 0x0140, 0x00000002, kFilmSessionClass, 0x00001000, "",
                            FilmSessionDataSet(header), {}, answer))) {
        session = affectedInstance(answer);
        if (session.empty()) {
            ok = false;
            report.failure = "film session instance";
        }
    }
    std::string filmBox;
    std::vector<std::string> boxes;
    if (ok && (ok = request("film box N-CREATE", 0x0140, 0x00000002, kFilmBoxClass, 0x00001000, "",
                            FilmBoxDataSet(header, page.Cols(), page.Rows(), session), {}, answer))) {
        filmBox = affectedInstance(answer);
        boxes = ImageBoxInstances(answer.dataSet.value_or(std::string()));
        // A film box of cols × rows needs that many image boxes. More are tolerated, but fewer
        // fail the job, since the loop below indexes boxes up to wanted − 1.
        const std::size_t wanted = std::size_t(page.Cols()) * std::size_t(page.Rows());
        if (filmBox.empty() || boxes.size() < wanted) {
            ok = false;
            report.failure = "film box answer: instance '" + filmBox + "', " + std::to_string(boxes.size()) +
                             " image boxes in " + std::to_string(answer.dataSet ? answer.dataSet->size() : 0) + " bytes";
        }
    }
    // Position p counts from 1 and cell p − 1 from 0, so on a 2 × 2 page positions 1 … 4 take
    // cells 0 … 3. Positions past CellCount are sent black.
    for (int p = 1; ok && p <= page.Cols() * page.Rows(); ++p) {
        const std::string pixels = ImageBoxPixels(page, p - 1, report.side, pageWidth);
        ok = request("image box N-SET", 0x0120, 0x00000003, kImageBoxClass, 0x00001001, boxes[std::size_t(p - 1)],
                     ImageBoxDataSet(p, report.side, pixels), {}, answer);
        if (ok)
            ++report.imageBoxesSet;
    }
    // Printing is asked for only after every image box was set, with action type 1 on the film box
    // instance.
    if (ok)
        ok = request("film box N-ACTION", 0x0130, 0x00000003, kFilmBoxClass, 0x00001001, filmBox, std::nullopt,
                     {{0x00001008, DicomRequestAssociation::U16Value(1)}}, answer);
    if (ok)
        ok = request("film box N-DELETE", 0x0150, 0x00000003, kFilmBoxClass, 0x00001001, filmBox, std::nullopt, {},
                     answer);
    // The association is released even after a failure, and a failed release aborts it.
    if (association.IsOpen() && !association.Release().ok())
        association.Abort();
    report.allSucceeded = ok;
    return report;
}

}  // namespace

JobReport PrintPageOnFilm(const PrintPageModel& page, const PrintConfigHeader& header, int pageWidth)
{
    // Only failures are logged, with the host, the port and the step text held in the report.
    JobReport report = RunFilmJob(page, header, pageWidth);
    if (!report.allSucceeded)
        LOG_WARNING("film print job to " << platform::LogText(platform::ReadFixedField(std::span<const char>(header.host, 48)))
                                         << ":" << header.port << " failed: " << report.failure);
    return report;
}

}  // namespace film_print
