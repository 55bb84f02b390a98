// The desk, the dictionary editor and the execution dialog on a real X server
// (a private Xvfb started by scripts/testing/xvfb_screen.py), captured by the
// outside tool xwd: the Chinese labels are drawn, field 1002 holds the seeded
// patient's name, read-only fields have the read-only background. The captures
// are kept as PNG files in <build>/screens/ for a person to look at.
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace {

using test_support::RunProgram;
using test_support::TempFolder;

// An X window dump (xwd format 7, ZPixmap, depth 24 TrueColor): its header
// words are big-endian, its pixels in the byte order the header names.
struct WindowDump {
    // Pixels are stored row-major, width × height entries, as opaque RGB values.
    int width = 0;
    int height = 0;
    std::vector<QRgb> pixels;

    // Pixel (x, y) is at y × width + x. For example, with width 1280, pixel (3, 2) is entry 2563.
    QRgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::optional<WindowDump> ReadWindowDump(const std::string& path)
{
    // A missing file leaves bytes empty, which the size check turns into nullopt.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // word(i) is the header's i-th 32-bit word, read big-endian from byte 4i.
    auto word = [&](size_t index) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    // At least 100 bytes (25 header words), file version 7 and pixmap format 2 (ZPixmap); anything
    // else is rejected.
    if (bytes.size() < 100 || word(1) != 7 || word(2) != 2)
        return std::nullopt;
    // The header words used are: 0 header size, 4 and 5 width and height, 7 byte order, 11 bits
    // per pixel, 12 bytes per line, 14 to 16 colour masks, 19 colour map entries.
    const std::uint32_t headerSize = word(0), width = word(4), height = word(5), byteOrder = word(7);
    const std::uint32_t bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
    const std::uint32_t redMask = word(14), greenMask = word(15), blueMask = word(16);
    // Depth 24 comes packed in 3 bytes or padded to 4; rows may be longer still.
    const std::uint32_t step = bitsPerPixel / 8;
    // Only 8-bit red, green and blue masks in the usual positions are accepted, so the shifts
    // below can read channels directly.
    if ((step != 3 && step != 4) || bytesPerLine < width * step || redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF)
        return std::nullopt;
    // Pixel data starts after the header and a colour map of 12 bytes per entry. For example, a
    // 100-byte header with 256 entries starts at byte 3172.
    const size_t start = headerSize + static_cast<size_t>(colours) * 12;
    // The file must hold every row at the full bytes-per-line stride.
    if (bytes.size() < start + static_cast<size_t>(bytesPerLine) * height)
        return std::nullopt;
    WindowDump dump;
    dump.width = static_cast<int>(width);
    dump.height = static_cast<int>(height);
    dump.pixels.reserve(static_cast<size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * bytesPerLine + x * step;
            std::uint32_t v = 0;
            for (std::uint32_t k = 0; k < step; ++k)
                v |= std::uint32_t{p[byteOrder == 0 ? k : step - 1 - k]} << (8 * k);
            dump.pixels.push_back(qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
        }
    }
    return dump;
}

// Distinct colours inside a rectangle of the screen.
size_t Colours(const WindowDump& dump, const QJsonObject& r, int inset = 0)
{
    // The rectangle shrinks by inset on each side and is clipped to the dump. With w = 10 and
    // inset 3, only 4 columns are read; an over-large inset reads none and returns 0.
    std::set<QRgb> seen;
    for (int y = r["y"].toInt() + inset; y < r["y"].toInt() + r["h"].toInt() - inset; ++y)
        for (int x = r["x"].toInt() + inset; x < r["x"].toInt() + r["w"].toInt() - inset; ++x)
            if (x >= 0 && y >= 0 && x < dump.width && y < dump.height)
                seen.insert(dump.At(x, y));
    return seen.size();
}

struct Capture {
    QJsonObject result;
    std::optional<WindowDump> dump;
};

// Runs desk_screens for the named window on its own 1280x1024 Xvfb screen. The program writes the
// xwd capture and prints a "RESULT " line carrying JSON.
Capture Take(const std::string& window)
{
    TempFolder folder;
    const std::string xwd = folder.File(window + ".xwd");
    const std::string program = std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/desk_screens";
    // On a virtual screen of its own (the shared screen runner picks a display no
    // other server holds and puts the program on xcb).
    const test_support::CliResult run =
        RunProgram({"/usr/bin/python3", std::string(std::getenv("PROJECT_SOURCE_DIR")) + "/scripts/testing/xvfb_screen.py",
                    "run", "1280x1024", program, window, folder.Path(), xwd});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    Capture capture;
    // The JSON is taken from just past "RESULT " (7 characters) to the end of the output. A
    // missing marker or bad JSON leaves result an empty object.
    size_t at = run.out.find("RESULT ");
    if (at != std::string::npos)
        capture.result = QJsonDocument::fromJson(QByteArray::fromStdString(run.out.substr(at + 7))).object();
    // An unreadable dump leaves nullopt and no PNG. The tests assert on dump before using it.
    capture.dump = ReadWindowDump(xwd);
    if (capture.dump) {
        QImage image(capture.dump->width, capture.dump->height, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, capture.dump->At(x, y));
        const std::filesystem::path screens = std::filesystem::path(std::getenv("PROJECT_BINARY_DIR")) / "screens";
        std::filesystem::create_directories(screens);
        // Saved as <build>/screens/<window>.png, replacing any earlier capture of the same window.
        image.save(QString::fromStdString((screens / (window + ".png")).string()));
    }
    return capture;
}

void ExpectLabelsDrawn(const Capture& capture, const std::vector<QString>& wanted)
{
    const QJsonArray labels = capture.result["labels"].toArray();
    std::set<QString> texts;
    for (const QJsonValue& value : labels) {
        const QJsonObject label = value.toObject();
        texts.insert(label["text"].toString());
        // A flat background gives one colour, so at least three distinct colours within the
        // label's rectangle count as something drawn there. The label must exist in the dump.
        EXPECT_GE(Colours(*capture.dump, label), 3u) << "nothing drawn for " << label["text"].toString().toStdString();
    }
    for (const QString& text : wanted)
        EXPECT_TRUE(texts.count(text)) << text.toStdString();
}

// The colour of a field's background: a pixel near its right end, past any text.
QColor Background(const WindowDump& dump, const QJsonObject& field)
{
    // Samples the pixel 5 in from the right edge at mid-height. QColor::name gives "#rrggbb", the
    // form the program reports as "base".
    return QColor(dump.At(field["x"].toInt() + field["w"].toInt() - 5, field["y"].toInt() + field["h"].toInt() / 2));
}

TEST(DeskScreenTest, DeskDrawsItsLabelsThePatientAndReadOnlyFields)
{
    Capture capture = Take("desk");
    ASSERT_TRUE(capture.dump) << "xwd gave no readable dump";
    EXPECT_EQ(capture.result["title"].toString(), QStringLiteral("检查登记系统 v2.01.03a"));
    ExpectLabelsDrawn(capture, {QStringLiteral("病人ID"), QStringLiteral("姓名"), QStringLiteral("通信地址"),
                                QStringLiteral("申请序号"), QStringLiteral("申请医生"), QStringLiteral("创建申请单"),
                                QStringLiteral("删除当前已创建的申请单"), QStringLiteral("确认报告")});
    const QJsonObject fields = capture.result["fields"].toObject();
    const QJsonObject name = fields["1002"].toObject();
    EXPECT_EQ(name["text"].toString(), QStringLiteral("张三"));
    // An inset of 3 keeps the field's frame out, so the colours counted come from inside the
    // field.
    EXPECT_GE(Colours(*capture.dump, name, 3), 3u) << "the name is drawn in 1002";
    for (const char* id : {"1003", "1011", "1012"}) {
        const QJsonObject field = fields[id].toObject();
        EXPECT_TRUE(field["readOnly"].toBool()) << id;
        // Each read-only field must be drawn in the base colour the program reports for it.
        EXPECT_EQ(Background(*capture.dump, field).name(), field["base"].toString()) << id;
    }
    const QJsonObject editable = fields["1000"].toObject();
    EXPECT_FALSE(editable["readOnly"].toBool());
    EXPECT_EQ(Background(*capture.dump, editable).name(), editable["base"].toString());
    EXPECT_NE(editable["base"].toString(), fields["1003"].toObject()["base"].toString());
}

TEST(DeskScreenTest, DictionaryEditorDrawsItsKeyPhrasesAndButtons)
{
    Capture capture = Take("editor");
    ASSERT_TRUE(capture.dump);
    EXPECT_EQ(capture.result["title"].toString(), QStringLiteral("字典编辑器"));
    ExpectLabelsDrawn(capture, {"CT", QStringLiteral("添加"), QStringLiteral("删除"), QStringLiteral("平扫"),
                                QStringLiteral("增强")});
    const QJsonObject edit = capture.result["fields"].toObject()["1000"].toObject();
    EXPECT_GE(Colours(*capture.dump, edit, 3), 3u) << "the phrase being typed is drawn";
    // Shown and focused, the editor has no line chosen: one press deletes nothing.
    EXPECT_EQ(capture.result["selectedAtOpen"].toInt(-1), 0);
    EXPECT_FALSE(capture.result["deleteAtOpen"].toBool(true));
}

// Texts from the data never push the layout: a 39-character key caption keeps
// the desk at its width, a 40-character class keeps the execution dialog's edits.
TEST(DeskScreenTest, LongKeysAndClassesAreElidedNotWidened)
{
    Capture desk = Take("desk-key");
    ASSERT_TRUE(desk.dump);
    // The caption is 39 copies of U+68C0. It must be shown ending in "…", with the desk's width
    // unchanged and its minimum width no larger.
    EXPECT_EQ(desk.result["caption"].toString(), QString(39, QChar(0x68C0)));
    const QString shown = desk.result["captionShown"].toString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_EQ(desk.result["width"].toInt(), desk.result["widthBefore"].toInt());
    EXPECT_LE(desk.result["minimumWidth"].toInt(), desk.result["widthBefore"].toInt());
    // A plain desk capture gives the reference width of field 1002.
    const Capture plainDesk = Take("desk");
    EXPECT_EQ(desk.result["field1002"].toObject()["w"].toInt(),
              plainDesk.result["fields"].toObject()["1002"].toObject()["w"].toInt())
        << "the patient fields keep their room";
    // Defaults to true so a missing key fails.
    EXPECT_FALSE(desk.result["executeEnabled"].toBool(true)) << "no stored request is on screen";
    ExpectLabelsDrawn(desk, {QStringLiteral("关闭系统")});

    Capture execute = Take("execute-class");
    ASSERT_TRUE(execute.dump);
    // The label is the class followed by 号, as CT号 for class CT. Here it is 40 'K' and must be
    // shown elided.
    EXPECT_EQ(execute.result["numberLabel"].toString(), QString(40, 'K') + QStringLiteral("号"));
    EXPECT_TRUE(execute.result["numberLabelShown"].toString().endsWith(QStringLiteral("…")));
    const Capture plain = Take("execute");  // the class CT
    EXPECT_EQ(plain.result["numberLabelShown"].toString(), QStringLiteral("CT号"));
    for (const char* id : {"field1021", "field1022"}) {
        // Both edits keep at least 60 pixels and the same width they have with class CT.
        EXPECT_GE(execute.result[id].toObject()["w"].toInt(), 60) << id;
        EXPECT_EQ(execute.result[id].toObject()["w"].toInt(), plain.result[id].toObject()["w"].toInt()) << id;
    }
    const QJsonObject number = execute.result["fields"].toObject()["1021"].toObject();
    EXPECT_EQ(Background(*execute.dump, number).name(), number["base"].toString()) << "the number edit is drawn";
}

TEST(DeskScreenTest, ExecutionDialogDrawsTheClassNumberLabelAndReadOnlyClass)
{
    Capture capture = Take("execute");
    ASSERT_TRUE(capture.dump);
    EXPECT_EQ(capture.result["title"].toString(), QStringLiteral("执行检查单"));
    ExpectLabelsDrawn(capture, {QStringLiteral("检查类型"), QStringLiteral("CT号"), QStringLiteral("执行科室"),
                                QStringLiteral("确定")});
    const QJsonObject fields = capture.result["fields"].toObject();
    const QJsonObject examClass = fields["1020"].toObject();
    EXPECT_EQ(examClass["text"].toString(), "CT");
    EXPECT_TRUE(examClass["readOnly"].toBool());
    EXPECT_EQ(Background(*capture.dump, examClass).name(), examClass["base"].toString());
    // The read-only class field's base colour must differ from that of the editable number field
    // 1021.
    EXPECT_NE(examClass["base"].toString(), fields["1021"].toObject()["base"].toString());
}

}  // namespace
