// Overlay scripts: parsing rules, label formatting, and the corner values taken
// from real files (pydicom's samples and dcmodify-made variants) checked against
// dcmdump's view of the same elements.

#include "viewer/image/COverlayConfig.h"

#include "platform/dicom/DicomObject.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/GbkCodec.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using platform::testing::DcmdumpValue;
using platform::testing::PydicomFile;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

namespace {

// Gives each test a TempFolder of its own. WriteScript and Variant put their files under its path,
// so two files written under one name in the same test share a path.
class OverlayFixture : public ::testing::Test {
protected:

    // The file is written in binary mode so "\r\n" line ends and GBK bytes reach it unchanged. The
    // stream is a temporary destroyed at the end of the statement, so the file is flushed and
    // closed before the path is returned and loaded.
    std::string WriteScript(const std::string& name, const std::string& text) {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A copy of a sample file changed by dcmodify with the given arguments.
    std::string Variant(const std::string& sample, const std::string& name, const std::string& arguments) {
        const std::string path = m_folder + "/" + name + ".dcm";
        // copy_file with default options throws when the target already exists, so each name can
        // be used only once per test. A dcmodify failure is an EXPECT rather than an ASSERT, so
        // the path is still returned, and the failing arguments are printed with it.
        std::filesystem::copy_file(PydicomFile(sample), path);
        EXPECT_TRUE(RunCommand("dcmodify -q -nb " + arguments + " " + ShellQuote(path)).has_value()) << arguments;
        return path;
    }

    // Declared before m_folder, so the folder exists when m_folder is initialised from its path,
    // because members are initialised in declaration order.
    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

// Strips the trailing spaces and NUL bytes that DICOM uses to pad values to an even length, so
// values compare without that padding.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Octal escapes of bytes, for a printf inside a dcmodify command line.
std::string Octal(const std::string& bytes) {
    std::string out;
    char buffer[8];
    for (unsigned char c : bytes) {
        // Each byte becomes a backslash and three octal digits, e.g. 0xD5 (213) becomes "\325".
        // The char is read as unsigned so bytes above 0x7F do not turn negative, and the 8-byte
        // buffer holds the four characters plus the terminator.
        std::snprintf(buffer, sizeof buffer, "\\%03o", c);
        out += buffer;
    }
    return out;
}

// Nine items: eight real tags written in hex, each with the label "%s", and a ninth naming group
// 16, element 16 in decimal, which is the same tag as the first. ValuesMatchDcmdump expects that
// ninth item to stay empty while the first is filled.
const char kValueScript[] =
    "[default]\nitem=9\n[value]\n"
    "0x0010,0x0010,0,0,0,0,\"%s\"\n"
    "0x0008,0x0020,0,0,0,0,\"%s\"\n"
    "0x0028,0x0030,0,0,0,0,\"%s\"\n"
    "0x0020,0x0011,0,0,0,0,\"%s\"\n"
    "0x0028,0x0010,0,0,0,0,\"%s\"\n"
    "0x0008,0x0060,0,0,0,0,\"%s\"\n"
    "0x0018,0x0050,0,0,0,0,\"%s\"\n"
    "0x0020,0x0013,0,0,0,0,\"%s\"\n"
    "16,16,0,0,0,0,\"second %s\"\n";

}  // namespace

TEST_F(OverlayFixture, ScriptSectionsAndValueLines) {
    // The script covers these parser rules. Lines before any header, and lines under "[Default]",
    // are ignored because headers match case-sensitively. Keys match in any case, with spaces
    // around "=". An item count under [font] is ignored. Value lines take hex or decimal numbers,
    // text after the closing quote is dropped, and a missing label stays empty. "\r\n" ends a line
    // like "\n", and value lines beyond the count of 4 are dropped.
    const std::string path = WriteScript("CT.script",
        "item=7\n"                       // before any header: ignored
        "[Default]\nitem=5\n"            // not a header: still ignored
        "[default]\nITEM = 4\nrow=2\ncolor=255\n"
        "[font]\nitem=99\n"
        "[value]\n"
        "0x0010,0x0010,3,4,5,0x4000,\"Name: %s\"\n"
        "8,32,0,0,0,49152,\"Date %s\" trailing\n"
        "0x0028,0x0030,0,0,0,0xC000\r\n"
        "16,16\n"
        "1,2,3,4,5,6,\"dropped: beyond the count\"\n");
    COverlayConfig config(path);
    EXPECT_EQ(config.m_scriptPath, path);
    ASSERT_EQ(config.m_items.size(), 4u);
    struct Expected { int group, element, third, fourth, fifth, flags; const char* label; };
    // The second line's 49152 equals 0xC000, so decimal and hex flags read alike.
    const Expected expected[] = {
        {0x10, 0x10, 3, 4, 5, 0x4000, "Name: %s"},
        {8, 32, 0, 0, 0, 0xC000, "Date %s"},
        {0x28, 0x30, 0, 0, 0, 0xC000, ""},
        {16, 16, 0, 0, 0, 0, ""},  // the second number takes the rest; the others stay 0
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const OverlayItem& item = config.m_items[i];
        EXPECT_EQ(item.group, expected[i].group);
        EXPECT_EQ(item.element, expected[i].element);
        EXPECT_EQ(item.third, expected[i].third);
        EXPECT_EQ(item.fourth, expected[i].fourth);
        EXPECT_EQ(item.fifth, expected[i].fifth);
        EXPECT_EQ(item.flags, expected[i].flags);
        EXPECT_EQ(item.label, expected[i].label);
    }
}

TEST_F(OverlayFixture, CountsLabelsAndFiles) {
    struct Case { std::string script; size_t items; std::string firstLabel; };
    const std::string longLabel(200, 'x');
    // The script holds the name's GBK bytes while the expected label is the UTF-8 literal, so the
    // loader is shown converting labels.
    const std::string gbkName = *platform::Utf8ToGbk("姓名:%s");
    // Count and label rules: a count of 100000 gives kMaxItems items even without a [value]
    // section, and a negative count gives none. A later "item=" replaces an earlier one. A
    // 200-character label keeps 127 characters, a GBK label comes back as UTF-8, and a label with
    // no closing quote runs to the end of its line.
    const Case cases[] = {
        {"[default]\nitem=100000\n", size_t(COverlayConfig::kMaxItems), ""},
        {"[default]\nitem=-3\n[value]\n1,2,3,4,5,6,\"x\"\n", 0, ""},
        {"[default]\nitem=2\nitem=1\n[value]\n1,1,1,1,1,1,\"later count wins\"\n", 1, "later count wins"},
        {"[default]\nitem=1\n[value]\n1,1,1,1,1,1,\"" + longLabel + "\"\n", 1, std::string(127, 'x')},
        {"[default]\nitem=1\n[value]\n1,1,1,1,1,1,\"" + gbkName + "\"\n", 1, "姓名:%s"},
        {"[default]\nitem=1\n[value]\n1,1,1,1,1,1,\"unclosed\n", 1, "unclosed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 40));
        // Every case reuses "case.script". The ofstream truncates the file, so no case sees text
        // from the one before.
        COverlayConfig config(WriteScript("case.script", c.script));
        ASSERT_EQ(config.m_items.size(), c.items);
        if (c.items) {
            EXPECT_EQ(config.m_items[0].label, c.firstLabel);
        }
    }
    // A missing script leaves no items and no path; a read-only one loads.
    COverlayConfig config;
    EXPECT_FALSE(config.Load(m_folder + "/missing.script"));
    EXPECT_TRUE(config.m_items.empty());
    EXPECT_TRUE(config.m_scriptPath.empty());
    const std::string readOnly = WriteScript("ro.script", "[default]\nitem=1\n");
    // Load needs only read access: the 0444 file loads and gives one item from the count alone.
    chmod(readOnly.c_str(), 0444);
    EXPECT_TRUE(config.Load(readOnly));
    EXPECT_EQ(config.m_items.size(), 1u);
}

// Names that are no scripts read as a missing script, at once: a FIFO nobody
// writes to (opening it would wait for a writer), a link to an endless device
// and a file far larger than any script.
TEST_F(OverlayFixture, NoRegularScriptReadsAsMissing) {
    const std::string fifo = m_folder + "/fifo.script";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", m_folder + "/zero.script");
    // The 17 header bytes push the file past kMaxScriptBytes even if the limit itself is allowed.
    const std::string big =
        WriteScript("big.script", "[default]\nitem=1\n" + std::string(COverlayConfig::kMaxScriptBytes, '\n'));
    for (const std::string& path : {fifo, m_folder + "/zero.script", big}) {
        SCOPED_TRACE(path);
        // Each round starts from a config that holds two items, so the checks below show a failed
        // Load emptying the items and path rather than keeping the earlier script.
        COverlayConfig config(WriteScript("ok.script", "[default]\nitem=2\n"));
        ASSERT_EQ(config.m_items.size(), 2u);
        EXPECT_FALSE(config.Load(path));
        EXPECT_TRUE(config.m_items.empty());
        EXPECT_TRUE(config.m_scriptPath.empty());
    }
}

TEST(OverlayFormat, LabelIsNeverAFormatString) {
    struct Case { const char* label; const char* value; const char* text; };
    // Only the first "%s" takes the value, and "%%" becomes "%". Every other conversion, a second
    // "%s" and a lone trailing "%" stay literal. A value containing "%s%n" is inserted as plain
    // text and never scanned again.
    const Case cases[] = {
        {"Name: %s", "Li", "Name: Li"},
        {"%s/%s", "A", "A/%s"},
        {"100%% %s", "x", "100% x"},
        {"%d %n %x %s", "v", "%d %n %x v"},
        {"no value", "v", "no value"},
        {"trailing %", "v", "trailing %"},
        {"%s", "%s%n", "%s%n"},
    };
    for (const auto& c : cases) EXPECT_EQ(COverlayConfig::FormatLabel(c.label, c.value), c.text) << c.label;
}

TEST(OverlayFormat, DatesAndNumbers) {
    struct Case { const char* in; const char* date; const char* numbers; };
    // Dates: eight digits become yyyy/mm/dd, dashes become slashes only for the first two
    // ("1-2-3-4" gives "1/2/3-4"), and seven digits stay as they are. Numbers: backslash-separated
    // values are joined with "/", at most five of them. Whole values print plainly and others as
    // "%4.1f" (0.661468 gives " 0.7"). Each value keeps only its leading number, so "2004-01-19"
    // gives "2004".
    const Case cases[] = {
        {"20040119", "2004/01/19", "20040119"},
        {"2004-01-19", "2004/01/19", "2004"},
        {"1-2-3-4", "1/2/3-4", "1"},
        {"2004011", "2004011", "2004011"},
        {"0.661468\\0.661468", "0.661468\\0.661468", " 0.7/ 0.7"},
        {"3", "3", "3"},
        {"1\\2.5\\3\\4\\5\\6", "1\\2.5\\3\\4\\5\\6", "1/ 2.5/3/4/5"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatOverlayDate(c.in), c.date) << c.in;
        EXPECT_EQ(FormatOverlayNumbers(c.in), c.numbers) << c.in;
    }
}

TEST_F(OverlayFixture, ValuesMatchDcmdump) {
    const std::string script = WriteScript("values.script", kValueScript);
    const std::string gbkName = *platform::Utf8ToGbk("张三^李");
    struct Case {
        std::string file;
        std::vector<std::pair<std::string, std::string>> expected;  // dcmdump tag, our value
    };
    const std::string ct = PydicomFile("CT_small.dcm"), mr = PydicomFile("MR_small.dcm");
    // The gbk variant erases the Specific Character Set (0008,0005) and writes the name's GBK
    // bytes. The gb18030 variant inserts "GB18030" as the character set with the same bytes. The
    // latin variant writes one high byte given in octal. The dates variant rewrites the study date
    // with dashes, the pixel spacing as two values and the series number.
    const std::string gbk = Variant("CT_small.dcm", "gbk",
                                    "-e \"(0008,0005)\" -m \"(0010,0010)=$(printf '" + Octal(gbkName) + "')\"");
    const std::string gb18030 = Variant("MR_small.dcm", "gb18030",
                                        "-i \"(0008,0005)=GB18030\" -m \"(0010,0010)=$(printf '" +
                                            Octal(gbkName) + "')\"");
    const std::string latin = Variant("CT_small.dcm", "latin", "-m \"(0010,0010)=M$(printf '\\374')ller\"");
    const std::string dates = Variant("CT_small.dcm", "dates",
                                      "-m \"(0008,0020)=2004-01-19\" -m \"(0028,0030)=0.5\\\\2\" "
                                      "-m \"(0020,0011)=12\"");
    const Case cases[] = {
        {ct, {{"0010,0010", "CompressedSamples^CT1"}, {"0008,0020", "2004/01/19"}, {"0028,0030", " 0.7/ 0.7"},
              {"0020,0011", "1"}, {"0028,0010", "128"}, {"0008,0060", "CT"}, {"0018,0050", "5"}, {"0020,0013", "1"}}},
        {mr, {{"0010,0010", "CompressedSamples^MR1"}, {"0008,0020", "2004/08/26"}, {"0028,0030", " 0.3/ 0.3"},
              {"0028,0010", "64"}, {"0008,0060", "MR"}, {"0018,0050", " 0.8"}}},
        {gbk, {{"0010,0010", "张三^李"}}},
        {gb18030, {{"0010,0010", "张三^李"}}},
        {latin, {{"0010,0010", "Müller"}}},
        {dates, {{"0008,0020", "2004/01/19"}, {"0028,0030", " 0.5/2"}, {"0020,0011", "12"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh config for each file, so values filled from an earlier file cannot stand in for
        // missing ones.
        COverlayConfig config(script);
        ASSERT_EQ(config.m_items.size(), 9u);
        platform::DicomObject object;
        ASSERT_TRUE(object.OpenFile(c.file).ok());
        // Every element passes through FillOverlayValue, which stores its value in the config's
        // matching item. The callback returns true for each element.
        ASSERT_TRUE(object.Scan([&](const platform::DicomElementView& e) {
            FillOverlayValue(e, config);
            return true;
        }).ok());
        for (const auto& [tag, ours] : c.expected) {
            SCOPED_TRACE(tag);
            // "0010,0010" gives group 0x0010 from characters 0 to 3 and element 0x0010 from
            // characters 5 to 8, matched against the items' numbers.
            const int group = std::stoi(tag.substr(0, 4), nullptr, 16);
            const int element = std::stoi(tag.substr(5, 4), nullptr, 16);
            auto item = std::find_if(config.m_items.begin(), config.m_items.end(), [&](const OverlayItem& i) {
                return i.group == group && i.element == element;
            });
            ASSERT_NE(item, config.m_items.end());
            EXPECT_EQ(Trim(item->value), ours);
            // dcmdump sees the same element: text as its bytes, numbers as written.
            auto dumped = DcmdumpValue(c.file, tag);
            ASSERT_TRUE(dumped.has_value());
            // The two GBK variants convert dcmdump's raw bytes from GBK to UTF-8. Both were
            // written with the same GBK bytes, so one conversion serves the GB18030 file too.
            if (tag == "0010,0010" && c.file != ct && c.file != mr && c.file != latin) {
                EXPECT_EQ(platform::GbkToUtf8(*dumped), std::optional<std::string>(ours));
            } else if (tag == "0010,0010" && c.file == latin) {
                // The Latin variant's bytes are widened one to one into Latin-1 characters.
                EXPECT_EQ(QString::fromLatin1(dumped->c_str()).toStdString(), ours);
            } else if (tag == "0008,0020") {
                // Dashes are removed and the eight digits rebuilt, e.g. "2004-01-19" gives
                // "20040119" and then "2004/01/19".
                std::string digits;
                for (char ch : *dumped) if (ch != '-') digits += ch;
                EXPECT_EQ(digits.substr(0, 4) + "/" + digits.substr(4, 2) + "/" + digits.substr(6, 2), ours);
            } else if (tag == "0028,0030" || tag == "0018,0050") {
                // Each decimal value printed as an integer or with one decimal.
                std::string rebuilt;
                size_t start = 0;
                // The loop runs until start passes the end, so the value after the last backslash
                // is read: find gives npos there, min turns it into the length, and start becomes
                // length + 1. For "0.5\2" this yields " 0.5" and "2", joined as " 0.5/2".
                for (int n = 0; start <= dumped->size(); ++n) {
                    const size_t end = std::min(dumped->find('\\', start), dumped->size());
                    const double v = std::stod(dumped->substr(start, end - start));
                    char buffer[32];
                    // A value equal to its truncation to long is whole and printed as an integer.
                    // Others get "%4.1f" with its leading space.
                    if (v == double(long(v))) std::snprintf(buffer, sizeof buffer, "%ld", long(v));
                    else std::snprintf(buffer, sizeof buffer, "%4.1f", v);
                    rebuilt += (n ? "/" : "") + std::string(buffer);
                    start = end + 1;
                }
                EXPECT_EQ(rebuilt, ours);
            } else {
                EXPECT_EQ(Trim(*dumped), ours);
            }
        }
        // The item with a decimal tag equal to an earlier one stays empty.
        EXPECT_TRUE(config.m_items[8].value.empty());
    }
}

TEST_F(OverlayFixture, ItemsStackInTheirCorners) {
    COverlayConfig config(WriteScript("draw.script",
        "[default]\nitem=3\n[value]\n"
        "1,1,0,0,0,0xC000,\"%s\"\n1,2,0,0,0,0xC000,\"%s\"\n1,3,0,0,0,0,\"%s\"\n"));
    ASSERT_EQ(config.m_items.size(), 3u);
    for (auto& item : config.m_items) item.value = "WWWW";
    QImage target(200, 200, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        // The painter lives in this block, so it ends before pixels are read.
        QPainter painter(&target);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        // OverlayLineHeight is global state read by Draw. 16-pixel lines suit the 12-pixel font,
        // and it is set to 32 afterwards for the tests that follow.
        OverlayLineHeight = 16;
        // Returns 1 for this config, while the config with no items below returns 0.
        EXPECT_EQ(config.Draw(painter, Rect{0, 0, 200, 200}), 1);
        OverlayLineHeight = 32;
    }
    // True when any pixel in [x0,x1) by [y0,y1) is brighter than mid-grey, i.e. touched by the
    // white text on black.
    auto lit = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(target.pixel(x, y)) > 128) return true;
        return false;
    };
    // With 16-pixel lines in a 200-pixel target, the last line spans rows 184 to 199 and the one
    // above it rows 168 to 183.
    EXPECT_TRUE(lit(100, 184, 200, 200));   // first bottom-right item on the last line
    EXPECT_TRUE(lit(100, 168, 200, 184));   // the second one line above it
    EXPECT_FALSE(lit(100, 0, 200, 150));
    EXPECT_TRUE(lit(0, 0, 100, 16));        // the top-left item
    EXPECT_FALSE(lit(0, 20, 100, 200));
    // The empty config draws through a second painter, opened after the first one ended.
    COverlayConfig empty;
    QPainter painter(&target);
    EXPECT_EQ(empty.Draw(painter, Rect{0, 0, 200, 200}), 0);
}
