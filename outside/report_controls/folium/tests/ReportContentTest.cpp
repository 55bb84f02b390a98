// The template viewer: choice objects, files, folder lists, clicks.
#include "outside/report_controls/folium/CReportContentCtrl.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <fstream>

namespace fs = std::filesystem;
using folium::TemplateText;

namespace {

// Chinese literals are written as UTF-8, and these helpers turn them, and filesystem paths, into
// QStrings.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString P(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(TemplateText, ChoiceObjectsAndTheirOptions)
{
    struct Case {
        const char* code;
        const char* text;  // with every first option
        int choices;
    };
    // Each case gives its code, the text with every first option chosen, and the number of choice
    // objects.
    const Case cases[] = {
        {"x@@a^b@@y", "xay", 1},
        {"@@a^^b@@", "a", 1},               // options a and ^b
        {"@@^a^b@@!", "^a^b!", 1},          // a "^" in first place keeps the rest whole
        {"a@@b^c@@d@@e@@f", "abdef", 2},
        {"open @@a^b", "open @@a^b", 0},    // an unpaired marker is literal text
        {"@@@@z", "z", 1},                  // an empty object shows nothing
        {"plain", "plain", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        TemplateText t(Q(c.code));
        EXPECT_EQ(t.Text(), Q(c.text)) << c.code;
        EXPECT_EQ(t.ChoiceCount(), c.choices) << c.code;
        EXPECT_EQ(t.Code(), Q(c.code));
    }
    // A caret in first place stays in the option, and a trailing caret adds no empty option.
    EXPECT_EQ(TemplateText::SplitOptions("a^^b"), (QStringList{"a", "^b"}));
    EXPECT_EQ(TemplateText::SplitOptions("a^b^"), (QStringList{"a", "b"}));

    TemplateText t(Q("肝脏@@正常^增大^缩小@@，@@未见^可见@@病变"));
    // Option 2 exists for the first object, option 3 does not, and there is no third object.
    EXPECT_TRUE(t.Choose(0, 2));
    EXPECT_FALSE(t.Choose(0, 3));
    EXPECT_FALSE(t.Choose(2, 0));
    // Moves the second object from option 0 to 1. The second call wraps it back to 0.
    t.ChooseNext(1);
    EXPECT_EQ(t.Text(), Q("肝脏缩小，可见病变"));
    t.ChooseNext(1);
    EXPECT_EQ(t.Text(), Q("肝脏缩小，未见病变"));
}

class ReportContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        // Records each event's id with its first argument as a string, so every event in these
        // tests is expected to carry one.
        m_ctrl.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            m_events.emplace_back(id, *args[0].ToBStr());
        });
    }
    QTemporaryDir m_dir;
    fs::path m_root;
    CReportContentCtrl m_ctrl;
    std::vector<std::pair<platform::DispId, QString>> m_events;
};

TEST_F(ReportContentTest, ListsFilesAndFoldersSorted)
{
    fs::create_directories(m_root / "lib" / "腹部");
    fs::create_directories(m_root / "lib" / "头颅");
    for (const char* name : {"b.dat", "a.dat", "notes.txt"})
        std::ofstream(m_root / "lib" / name) << "x";
    // The folder is given with a trailing backslash.
    m_ctrl.ListFolder(P(m_root / "lib") + "\\");
    // Files come first with their extension dropped and the .txt file left out, then folders. The
    // folder part of the list is sorted by QString order.
    const std::vector<std::pair<platform::DispId, QString>> expected = {
        {CReportContentCtrl::kFileEntry, "a"},
        {CReportContentCtrl::kFileEntry, "b"},
        {CReportContentCtrl::kFolderEntry, Q("头颅")},
        {CReportContentCtrl::kFolderEntry, Q("腹部")}};
    std::vector<std::pair<platform::DispId, QString>> sorted = expected;
    std::sort(sorted.begin() + 2, sorted.end());
    EXPECT_EQ(m_events, sorted);
}

TEST_F(ReportContentTest, OpensShowsSavesAndRefuses)
{
    const QString code = Q("肝脏@@大小形态正常^体积增大@@。\r\n第二行@@未见^可见@@异常。\r\n第三行");
    m_ctrl.SetTemplateCode(code);
    ASSERT_TRUE(m_ctrl.SaveContent(P(m_root / "t.dat")));
    std::ifstream in(m_root / "t.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xB8\xCE\xD4\xE0", 4));  // 肝脏 in GBK

    m_ctrl.SetTemplateCode(QString());
    m_events.clear();
    // Opened by the path without its extension. Exactly one line-count event is expected.
    ASSERT_TRUE(m_ctrl.OpenContent(P(m_root / "t")));
    EXPECT_EQ(m_ctrl.TemplateCode(), code);
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].first, CReportContentCtrl::kLineCount);
    EXPECT_EQ(m_ctrl.GetContentText(), Q("肝脏大小形态正常。\r\n第二行未见异常。\r\n第三行"));
    // Scrolling past the end stops at the last of the three lines.
    m_ctrl.ScrollTo(99);
    EXPECT_EQ(m_ctrl.FirstLine(), 2);

    // A click on an object picks its next option.
    m_ctrl.resize(400, 200);
    m_ctrl.ScrollTo(0);
    QPoint hit(-1, -1);
    // Scans the top strip on a coarse grid for the first point that hits choice object 0.
    for (int y = 0; y < 40 && hit.x() < 0; y += 2)
        for (int x = 0; x < 400 && hit.x() < 0; x += 3)
            if (m_ctrl.ChoiceAt(QPointF(x, y)) == 0)
                hit = QPoint(x, y);
    ASSERT_GE(hit.x(), 0);
    QTest::mouseClick(&m_ctrl, Qt::LeftButton, {}, hit);
    // The click moves the first object on to its second option.
    EXPECT_TRUE(m_ctrl.GetContentText().startsWith(Q("肝脏体积增大。")));

    // Refusals leave the view as it was.
    EXPECT_FALSE(m_ctrl.OpenContent(P(m_root / "missing")));
    {
        std::ofstream big(m_root / "big.dat", std::ios::binary);
        // One byte over the size limit, so the open must be refused.
        big << std::string(CReportContentCtrl::kMaxTemplateBytes + 1, 'a');
    }
    EXPECT_FALSE(m_ctrl.OpenContent(P(m_root / "big")));
    // Both refused opens leave the earlier template in place.
    EXPECT_EQ(m_ctrl.TemplateCode(), code);

    m_ctrl.SetTemplateCode(Q("emoji \xF0\x9F\x98\x80"));
    // A character the save cannot encode makes it fail, and the existing file keeps its old bytes.
    EXPECT_FALSE(m_ctrl.SaveContent(P(m_root / "t.dat")));
    std::ifstream again(m_root / "t.dat", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(kept, bytes);

    // Bytes that are no GBK character travel through unchanged.
    const std::string odd("\x81\x20 @@a^b@@ \xFF");
    std::ofstream(m_root / "odd.dat", std::ios::binary) << odd;
    // After a round trip through open and save, the file is expected to be byte-for-byte
    // identical.
    ASSERT_TRUE(m_ctrl.OpenContent(P(m_root / "odd")));
    ASSERT_TRUE(m_ctrl.SaveContent(P(m_root / "odd2.dat")));
    std::ifstream oddIn(m_root / "odd2.dat", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(oddIn)), {}), odd);

    // An empty path opens successfully and clears the template.
    EXPECT_TRUE(m_ctrl.OpenContent(QString()));
    EXPECT_TRUE(m_ctrl.TemplateCode().isEmpty());
}

TEST_F(ReportContentTest, DemoTemplatesOpen)
{
    QProcess script;
    // The demo script comes from an environment variable and writes its data folder under the
    // test's temporary root.
    script.start("/usr/bin/python3", {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), P(m_root / "data")});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0);
    // The template is opened by its path without an extension, and no choice marker may be left in
    // the shown text.
    ASSERT_TRUE(m_ctrl.OpenContent(P(m_root / "data" / "content" / "CT" / "腹部" / "肝脏平扫")));
    EXPECT_TRUE(m_ctrl.GetContentText().startsWith(Q("肝脏大小形态正常，肝实质密度均匀，未见明确")));
    EXPECT_FALSE(m_ctrl.GetContentText().contains("@@"));
}

}  // namespace
