// The report document control: driven through the control host, edited and
// filled from a record, saved and reopened, damaged files refused, printed to PDF.
#include "outside/report_controls/folium/CReportFormatCtrl.h"

#include "outside/control_host/ControlHost.h"
#include "outside/report_controls/common/testing/BadFiles.h"
#include "outside/report_controls/folium/FoliumModule.h"
#include "outside/report_controls/folium/FormatFile.h"
#include "outside/report_controls/folium/PrintBlock.h"
#include "outside/report_controls/folium/ReportRenderer.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/handles/DibImage.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <fstream>
#include <map>

namespace fs = std::filesystem;
using folium::ObjectKind;

namespace {

// Q turns UTF-8 literals into QString, so the Chinese property names and values compare equal to
// what the control returns. P gives a filesystem path in the QString form that the control's file
// methods take.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString P(const fs::path& path) { return QString::fromStdString(path.string()); }

// One recorded event. The sink receives a span, which is only a view, so its arguments are copied
// into a vector that the test can inspect after the sink returns.
struct Event {
    platform::DispId id;
    std::vector<platform::Variant> args;
};

// Each test gets a fresh control, a fresh temporary folder and an event sink that is registered in
// SetUp before any control call is made.
class ReportFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        // Each event is recorded before it is forwarded to m_handler. A test's handler can
        // therefore answer a request by calling back into the control while that event is still
        // being raised.
        m_cookie = m_ctrl.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            m_events.push_back({id, {args.begin(), args.end()}});
            if (m_handler)
                m_handler(id, args);
        });
    }

    // Keeps the raised order and does not remove anything from m_events. Tests clear m_events
    // before a step so that only that step's events are counted.
    std::vector<Event> Take(platform::DispId id)
    {
        std::vector<Event> found;
        for (const Event& e : m_events)
            if (e.id == id)
                found.push_back(e);
        return found;
    }

    // Root region split in two rows; the first row holds a variable, a text, a picture.
    void BuildSample()
    {
        m_ctrl.NewFormat();
        m_ctrl.AddFont(Q("WenQuanYi Micro Hei"), 14);
        m_ctrl.ChangeLevel(1);  // nothing selected: the page's root region
        const int root = m_ctrl.GetCurrentObject();
        // After the split, ChangeLevel(1) descends from the root to its first child, and that
        // child becomes m_row.
        m_ctrl.SplitRegion(2, 1);
        m_ctrl.ChangeLevel(1);
        m_row = m_ctrl.GetCurrentObject();
        ASSERT_NE(m_row, root);
        // Inserting selects the new object, which is why GetCurrentObject returns its id right
        // after. Kinds used here are 2 for a variable, 3 for a text and 4 for a picture, as the
        // kind checks in the tests confirm.
        ASSERT_TRUE(m_ctrl.InsertObject(m_row, 2));
        m_variable = m_ctrl.GetCurrentObject();
        // The 变量 property names the record item that UpdateVariables later asks the host to fill
        // for this variable.
        ASSERT_TRUE(m_ctrl.SetProperty(m_variable, Q("变量"), Q("姓名")));
        ASSERT_TRUE(m_ctrl.SetProperty(m_variable, Q("高"), Q("150")));
        ASSERT_TRUE(m_ctrl.InsertObject(m_row, 3));
        m_text = m_ctrl.GetCurrentObject();
        ASSERT_TRUE(m_ctrl.InsertObject(m_row, 4));
        m_picture = m_ctrl.GetCurrentObject();
        // The picture number 7 comes back as the argument of PrintImageRequest when the report is
        // printed.
        ASSERT_TRUE(m_ctrl.SetProperty(m_picture, Q("图像号"), Q("7")));
    }

    // The folder and everything in it is removed when the fixture is destroyed, because
    // QTemporaryDir removes it by default.
    QTemporaryDir m_dir;
    fs::path m_root;
    CReportFormatCtrl m_ctrl;
    platform::SinkCookie m_cookie = 0;
    std::vector<Event> m_events;
    std::function<void(platform::DispId, std::span<const platform::Variant>)> m_handler;
    int m_row = 0, m_variable = 0, m_text = 0, m_picture = 0;
};

TEST_F(ReportFormatTest, DrivenThroughTheControlHost)
{
    platform::ClassRegistry registry;
    registry.AddModule(FoliumModule());
    QStringList out;
    control_host::ControlHost host(registry, [&](const QString& line) { out << line; });
    // The control is created by its ProgID from the registry that the module was added to.
    ASSERT_TRUE(host.Create("FOLIUM.ReportFormatCtrl.1"));
    // Ids follow from the order of creation. The root region is 1, and splitting it three ways
    // creates 2, 3 and 4, so the variable inserted into region 2 gets id 5. SetCurrentPage 9 on a
    // two-page format is clamped to 2.
    const QStringList script = {
        "NewFormat",
        "ChangeLevel 1",          // the root region
        "GetCurrentObject",
        "SplitRegion 3 0",
        "ChangeLevel 1",          // first column
        "GetCurrentObject",
        "InsertObject 2 2",       // a variable (id 5) in region 2
        "GetObjectKind 5",
        "InsertObject 5 3",       // into a variable: refused
        "SetProperty 5 变量 姓名",
        "SetProperty 5 对齐 7",   // out of range: refused
        "ListProperties 5",
        "AddFont 宋体 12",
        "ListFonts",
        "RemoveFont 0",
        "RemoveFont 0",
        "AddPage",
        "SetCurrentPage 9",
    };
    for (const QString& line : script)
        host.RunLine(line);
    // All output lines are joined so that each check is a substring search. Only the first check
    // prints the whole transcript when it fails.
    const QString all = out.join('\n');
    EXPECT_TRUE(all.contains("result GetCurrentObject = 1")) << all.toStdString();
    EXPECT_TRUE(all.contains("result GetCurrentObject = 2"));
    EXPECT_TRUE(all.contains("result InsertObject = True"));
    EXPECT_TRUE(all.contains("result GetObjectKind = 2"));
    EXPECT_TRUE(all.contains("result InsertObject = False"));
    EXPECT_TRUE(all.contains("result SetProperty = True"));
    EXPECT_TRUE(all.contains("result SetProperty = False"));
    EXPECT_TRUE(all.contains(Q("event PropertyRow 6 \"VALUE\" \"变量\" \"姓名\"")));
    EXPECT_TRUE(all.contains(Q("event FontEntry 1 \"宋体\" 12")));
    EXPECT_EQ(out.filter("result RemoveFont = True").size(), 1);
    EXPECT_EQ(out.filter("result RemoveFont = False").size(), 1);
    EXPECT_TRUE(all.contains("event PageChanged 11 2 2"));
    EXPECT_TRUE(all.contains("out 1 = 2")) << "SetCurrentPage writes the clamped page back";
}

TEST_F(ReportFormatTest, RegionsPagesAndSelection)
{
    BuildSample();
    EXPECT_EQ(m_ctrl.GetObjectKind(m_variable), 2);
    EXPECT_EQ(m_ctrl.GetObjectKind(m_picture), 4);
    // An id that names no object gives kind 0.
    EXPECT_EQ(m_ctrl.GetObjectKind(9999), 0);
    // Insertion only into regions; a region that holds objects is not split again.
    EXPECT_FALSE(m_ctrl.InsertObject(m_text, 3));
    // Inserting kind 1 into the row that already holds three objects is refused as well.
    EXPECT_FALSE(m_ctrl.InsertObject(m_row, 1));
    // ChangeLevel(0) moves the selection up from the last inserted picture to the row that holds
    // it.
    m_ctrl.ChangeLevel(0);
    EXPECT_EQ(m_ctrl.GetCurrentObject(), m_row);
    const int before = m_ctrl.Document().ObjectCount();
    m_ctrl.SplitRegion(2, 0);
    EXPECT_EQ(m_ctrl.Document().ObjectCount(), before);
    // The split rows share the root's height.
    const auto& root = *m_ctrl.Document().pages[0];
    ASSERT_EQ(root.children.size(), 2u);
    // The rows cover the root with no gap or overlap. Since a QRect's bottom() is top() + height()
    // - 1, the second row starts exactly one past the first row's bottom.
    EXPECT_EQ(root.children[0]->rect.height() + root.children[1]->rect.height(), root.rect.height());
    EXPECT_EQ(root.children[1]->rect.top(), root.children[0]->rect.bottom() + 1);

    m_events.clear();
    // AddPage reports 2 pages and the first DeletePage(1) reports 1. The second DeletePage(1) is
    // refused and raises no event, so exactly two events are expected.
    m_ctrl.AddPage();
    m_ctrl.DeletePage(1);
    m_ctrl.DeletePage(1);  // the last page stays
    auto pages = Take(CReportFormatCtrl::kPageChanged);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].args[0], platform::Variant(2));
    EXPECT_EQ(pages[1].args[0], platform::Variant(1));
    EXPECT_EQ(m_ctrl.GetCurrentObject(), 0) << "the selected object went with its page";
}

TEST_F(ReportFormatTest, PropertyChoicesAnswerByType)
{
    BuildSample();
    m_ctrl.Select(m_variable);
    struct Case {
        const char* name;
        platform::DispId event;
        const char* type;
    };
    // An empty type string marks the case that raises a selection list rather than an editor, so
    // its type is never compared.
    const Case cases[] = {{"对齐", CReportFormatCtrl::kPropertySelect, ""},
                          {"字体", CReportFormatCtrl::kPropertyEdit, "FONT"},
                          {"变量", CReportFormatCtrl::kPropertyEdit, "VALUE"},
                          {"颜色", CReportFormatCtrl::kPropertyEdit, "COLOR"}};
    for (const Case& c : cases) {
        m_events.clear();
        m_ctrl.ChooseProperty(Q(c.name), QString());
        // Each property choice must raise exactly one event. Its second argument is the editor
        // type that the host is expected to open.
        ASSERT_EQ(m_events.size(), 1u) << c.name;
        EXPECT_EQ(m_events[0].id, c.event) << c.name;
        if (c.event == CReportFormatCtrl::kPropertyEdit) {
            EXPECT_EQ(m_events[0].args[1], platform::Variant(QString(c.type))) << c.name;
        }
    }
    // Selecting the page's root region: its read-only split count and its rectangle raise nothing
    // when chosen, and SetProperty on them returns false.
    m_ctrl.Select(m_ctrl.Document().pages[0]->id);
    m_events.clear();
    m_ctrl.ChooseProperty(Q("拆分数"), QString());  // read only
    m_ctrl.ChooseProperty(Q("左"), QString());      // a page's root keeps the page's rectangle
    EXPECT_TRUE(m_events.empty());
    EXPECT_FALSE(m_ctrl.SetProperty(m_ctrl.GetCurrentObject(), Q("左"), Q("5")));
}

TEST_F(ReportFormatTest, VariablesAreFilledFromTheRecordThroughTheHostsAnswers)
{
    BuildSample();
    // A second variable of the same item and one of another: one request per name.
    ASSERT_TRUE(m_ctrl.InsertObject(m_row, 2));
    ASSERT_TRUE(m_ctrl.SetProperty(m_ctrl.GetCurrentObject(), Q("变量"), Q("姓名")));
    ASSERT_TRUE(m_ctrl.InsertObject(m_row, 2));
    const int sex = m_ctrl.GetCurrentObject();
    ASSERT_TRUE(m_ctrl.SetProperty(sex, Q("变量"), Q("性别")));

    // The record control as the host holds it, answering as the designer tab does.
    const fs::path defaults = m_root / "default.dat";
    // Item 姓名 is tied to field 45 and item 性别 to field 44, the fields that SetField fills below.
    // GetValue by name then reads them back.
    ASSERT_TRUE(larder::WriteItemDefinitions(defaults, {{Q("姓名"), 0, 45}, {Q("性别"), 0, 44}}).ok());
    CLarderCtrl record;
    ASSERT_TRUE(record.LoadTemplate(P(defaults)));
    record.SetField(45, Q("张三"));
    record.SetField(44, Q("男"));
    // The handler answers each VariableRequest synchronously. It passes -1 as n, which GetValue
    // ignores because the name is not empty.
    m_handler = [&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CReportFormatCtrl::kVariableRequest) {
            const QString name = *args[0].ToBStr();
            m_ctrl.SetVariable(name, record.GetValue(name, -1));
        }
    };
    m_ctrl.UpdateVariables();
    EXPECT_EQ(Take(CReportFormatCtrl::kVariableRequest).size(), 2u);
    EXPECT_EQ(m_ctrl.Document().Find(m_variable)->value, Q("张三"));
    EXPECT_EQ(m_ctrl.Document().Find(sex)->value, Q("男"));
}

TEST_F(ReportFormatTest, TwoPageFormatSavedAndReopenedEqual)
{
    BuildSample();
    m_ctrl.AddPage();
    // The text is inserted into the second page's root region, which is selected by its id.
    m_ctrl.ChangeLevel(1);
    m_ctrl.Select(m_ctrl.Document().pages[1]->id);
    ASSERT_TRUE(m_ctrl.InsertObject(m_ctrl.GetCurrentObject(), 3));
    // Typographic quotes and a backslash in the text must survive saving and reopening unchanged.
    ASSERT_TRUE(m_ctrl.SetProperty(m_ctrl.GetCurrentObject(), Q("文字"), Q("第二页 “引号” \\ end")));
    QImage dib(40, 30, QImage::Format_RGB888);
    dib.fill(Qt::red);
    const platform::Handle handle = platform::DibImage::FromQImage(dib);
    m_ctrl.Select(m_picture);
    // InsertImage acts on the selected picture and stores a preview in the document.
    ASSERT_TRUE(m_ctrl.InsertImage(static_cast<std::int32_t>(handle), Q("1.2.3.4"), 7));
    // The caller's DIB stays the caller's: still valid, freed by the caller.
    EXPECT_TRUE(platform::GlobalMemory::IsBlock(handle));
    EXPECT_TRUE(platform::GlobalMemory::Free(handle));
    EXPECT_FALSE(m_ctrl.Document().Find(m_picture)->preview.empty());

    const fs::path file = m_root / "two.rep";
    ASSERT_TRUE(m_ctrl.SaveFormat(P(file)));
    CReportFormatCtrl other;
    ASSERT_TRUE(other.OpenFormat(P(file)));
    EXPECT_TRUE(other.Document().SameAs(m_ctrl.Document()));
    EXPECT_EQ(other.Document().pages.size(), 2u);
    // The preview, decoded again after the round trip, still shows the red fill at pixel (5, 5).
    EXPECT_EQ(folium::ReportRenderer::PreviewImage(*other.Document().Find(m_picture)).pixelColor(5, 5),
              QColor(Qt::red));

    // Damaged copies are refused and the open document stays.
    auto bad = report_files::MakeBadFiles(file, m_root / "bad");
    // At least eight damaged variants of the saved file must be produced. Each one must be
    // refused, and the document opened before them must stay exactly as it was.
    ASSERT_GE(bad.size(), 8u);
    for (const auto& [path, name] : bad) {
        EXPECT_FALSE(other.OpenFormat(P(path))) << name;
        EXPECT_TRUE(other.Document().SameAs(m_ctrl.Document())) << name;
    }
}

TEST_F(ReportFormatTest, HostileFormatsAreRefused)
{
    // Objects nested deeper than allowed, and a picture whose DIB header lies.
    auto deep = std::make_unique<folium::ReportObject>();
    folium::ReportDocument doc;
    folium::ReportObject* at = doc.pages[0].get();
    // Builds kMaxDepth + 1 levels of nesting below the page root, one more than the limit.
    // WriteFormat accepts this, and only OpenFormat is expected to refuse it.
    for (int i = 0; i < folium::ReportDocument::kMaxDepth + 1; ++i) {
        auto child = std::make_unique<folium::ReportObject>();
        child->id = doc.nextId++;
        child->rect = QRect(0, 0, 10, 10);
        child->parent = at;
        at->children.push_back(std::move(child));
        at = at->children.back().get();
    }
    ASSERT_TRUE(folium::WriteFormat(m_root / "deep.rep", doc).ok());
    EXPECT_FALSE(m_ctrl.OpenFormat(P(m_root / "deep.rep")));

    folium::ReportDocument pic;
    folium::ReportObject* picture = pic.Insert(*pic.pages[0], ObjectKind::Picture);
    // Read as a DIB header, these bytes give a 40-byte header, a width and height of 100 and 24
    // bits per pixel. That needs 100 rows of 300 bytes, 30000 bytes of pixels, yet nothing follows
    // the header.
    picture->preview = std::string(40, '\0');
    picture->preview[0] = 40;
    picture->preview[4] = 100;   // 100 x 100 pixels in a 40-byte block
    picture->preview[8] = 100;
    picture->preview[14] = 24;
    ASSERT_TRUE(folium::WriteFormat(m_root / "pic.rep", pic).ok());
    EXPECT_FALSE(m_ctrl.OpenFormat(P(m_root / "pic.rep")));

    // Margins so large that adding them overflows (found by the fuzz run).
    folium::ReportDocument wide;
    // 0x7FFFFFFF + 150 does not fit in a 32-bit int. The file is still written, and it is the open
    // that must refuse it.
    wide.marginLeft = 0x7FFFFFFF;
    wide.marginRight = 150;
    ASSERT_TRUE(folium::WriteFormat(m_root / "wide.rep", wide).ok());
    EXPECT_FALSE(m_ctrl.OpenFormat(P(m_root / "wide.rep")));
}

TEST_F(ReportFormatTest, PartsCarryTheirObjectsAndFonts)
{
    BuildSample();
    // The selected row is saved together with its three objects and the fonts they use.
    m_ctrl.Select(m_row);
    const fs::path partFile = m_root / "part" / "header.dat";
    fs::create_directories(partFile.parent_path());
    ASSERT_TRUE(m_ctrl.SavePart(P(partFile)));

    CReportFormatCtrl other;
    other.NewFormat();
    other.AddFont(Q("Other"), 9);
    // ChangeLevel(1) selects the page's root region as the place where the part is inserted.
    other.ChangeLevel(1);
    ASSERT_TRUE(other.InsertPart(P(partFile)));
    const auto& root = *other.Document().pages[0];
    ASSERT_EQ(root.children.size(), 1u);
    const auto& copy = *root.children[0];
    EXPECT_EQ(copy.children.size(), 3u);
    // The inserted copy is placed at the top-left of the region it was inserted into.
    EXPECT_EQ(copy.rect.topLeft(), root.rect.topLeft());
    EXPECT_EQ(copy.children[0]->name, Q("姓名"));
    // The variable's font (index 0, 14 pt) is added to the other table.
    EXPECT_EQ(other.Document().fonts.size(), 2u);
    // The target already held the Other font at index 0, so the 14 pt font is appended. The copied
    // variable's font index is mapped to that new entry.
    EXPECT_EQ(other.Document().fonts[copy.children[0]->font].size, 14);

    // Damaged copies of the part are refused and insert nothing.
    auto bad = report_files::MakeBadFiles(partFile, m_root / "bad-part");
    ASSERT_GE(bad.size(), 8u);
    for (const auto& [path, name] : bad) {
        EXPECT_FALSE(other.InsertPart(P(path))) << name;
        EXPECT_EQ(other.Document().pages[0]->children.size(), 1u) << name;
    }

    m_events.clear();
    m_ctrl.ListParts(P(partFile.parent_path()));
    // Exactly one part is listed, named without its folder or .dat ending. notes.dat is written
    // only after the listing, so it is not counted.
    ASSERT_EQ(Take(CReportFormatCtrl::kPartListed).size(), 1u);
    EXPECT_EQ(m_events[0].args[0], platform::Variant(Q("header")));
    // DeletePart removes part files only.
    std::ofstream(m_root / "part" / "notes.dat") << "not a part";
    EXPECT_FALSE(m_ctrl.DeletePart(P(m_root / "part" / "notes.dat")));
    EXPECT_TRUE(fs::exists(m_root / "part" / "notes.dat"));
    EXPECT_TRUE(m_ctrl.DeletePart(P(partFile)));
    EXPECT_FALSE(fs::exists(partFile));
}

TEST_F(ReportFormatTest, RightClickRaisesTheContextMenuWithTheObjectsKind)
{
    BuildSample();
    // The widget is given a size so that the page has an on-screen rectangle to click into.
    m_ctrl.resize(420, 600);
    m_ctrl.SetEditMode(1, 0);
    const QRectF page = m_ctrl.PageRectOnScreen();
    const QRect textRect = m_ctrl.Document().Find(m_text)->rect;
    // Converts the text's centre from page units to widget pixels by scaling with the on-screen
    // page size divided by the page size in units.
    const QPointF at(page.left() + (textRect.center().x()) * page.width() / m_ctrl.Document().pageWidth,
                     page.top() + (textRect.center().y()) * page.height() / m_ctrl.Document().pageHeight);
    m_events.clear();
    // A right click selects the object under the cursor and raises ContextMenu with that object's
    // kind, 3 for a text.
    QTest::mouseClick(&m_ctrl, Qt::RightButton, {}, at.toPoint());
    auto menus = Take(CReportFormatCtrl::kContextMenu);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].args[0], platform::Variant(3));
    EXPECT_EQ(m_ctrl.GetCurrentObject(), m_text);
}

class PrintTest : public ReportFormatTest {
protected:
    void SetUp() override
    {
        ReportFormatTest::SetUp();
        // The variable is set before SettingsStore::Default() is used below, and TearDown removes
        // it again.
        qputenv("SETTINGS_ROOT", QByteArray::fromStdString((m_root / "settings").string()));
        m_pdf = m_root / "report.pdf";
        // The print-to-file value names m_pdf as the file that PrintReport writes.
        ASSERT_TRUE(platform::SettingsStore::Default()
                        .WriteString(CReportFormatCtrl::kSettingsKey, CReportFormatCtrl::kPrintToFileValue,
                                     m_pdf.string())
                        .ok());
        BuildSample();
        // A taller picture box, the one that PictureCentre samples on the rendered page.
        ASSERT_TRUE(m_ctrl.SetProperty(m_picture, Q("高"), Q("500")));
        m_ctrl.SetVariable(Q("姓名"), Q("张三丰"));
        QImage red(60, 60, QImage::Format_RGB888);
        red.fill(Qt::red);
        const platform::Handle dib = platform::DibImage::FromQImage(red);
        m_ctrl.Select(m_picture);
        // The DIB is freed right after insertion, because the control keeps its own copy of the
        // image.
        ASSERT_TRUE(m_ctrl.InsertImage(static_cast<std::int32_t>(dib), Q("1.2.3"), 7));
        platform::GlobalMemory::Free(dib);
    }
    void TearDown() override { qunsetenv("SETTINGS_ROOT"); }

    // The colour at the centre of the picture's box on page 1, rendered at 50 dpi.
    QColor PictureCentre()
    {
        QProcess ppm;
        // pdftoppm writes page 1 as page-1.png under the given prefix. The single scale serves
        // both axes, since the width ratio is used for x and y alike.
        ppm.start("pdftoppm", {"-r", "50", "-f", "1", "-l", "1", "-png", P(m_pdf), P(m_root / "page")});
        EXPECT_TRUE(ppm.waitForFinished(30000));
        QImage page(P(m_root / "page-1.png"));
        EXPECT_FALSE(page.isNull());
        const QRect box = m_ctrl.Document().Find(m_picture)->rect;
        const double scale = page.width() / double(m_ctrl.Document().pageWidth);
        return page.pixelColor(int(box.center().x() * scale), int(box.center().y() * scale));
    }

    fs::path m_pdf;
};

TEST_F(PrintTest, ThePdfHoldsTheValuesAndThePreviewWhenNobodyDraws)
{
    ASSERT_TRUE(m_ctrl.PrintReport(-1));
    ASSERT_TRUE(fs::exists(m_pdf));
    // rfind(prefix, 0) == 0 means the name starts with ".print-". No such temporary file may be
    // left in the folder after printing.
    for (const auto& entry : fs::directory_iterator(m_root))
        EXPECT_NE(entry.path().filename().string().rfind(".print-", 0), 0u) << "left: " << entry.path();
    QProcess text;
    text.start("pdftotext", {P(m_pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(Q("张三丰"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(Q("文字")));
    // With no handler drawing, the one request for picture 7 goes unanswered, so the stored red
    // preview must be printed in the picture's box.
    auto requests = Take(CReportFormatCtrl::kPrintImageRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].args[0], platform::Variant(7));
    const QColor centre = PictureCentre();
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
}

TEST_F(PrintTest, TheViewerDrawsThePictureIntoThePrintBlock)
{
    int drawnNumber = -1;
    // The handler fills the box green and calls MarkDrawn. The centre of the box is then green
    // rather than the red preview.
    m_handler = [&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id != CReportFormatCtrl::kPrintImageRequest)
            return;
        // What the viewer's PrintImage(n) does with the active block.
        folium::PrintBlock* block = folium::PrintBlock::Active();
        ASSERT_NE(block, nullptr);
        drawnNumber = *args[0].ToI4();
        // 0.1 mm page units on a 1200 dpi printer: about 4.7 device pixels each.
        EXPECT_NEAR(block->DeviceBox().width() / block->Box().width(), 1200 / 254.0, 0.1);
        block->Painter().fillRect(block->Box(), QColor(0, 160, 0));
        block->MarkDrawn();
    };
    ASSERT_TRUE(m_ctrl.PrintReport(-1));
    EXPECT_EQ(drawnNumber, 7);
    // The active block exists only while the request is being handled and is cleared once printing
    // returns.
    EXPECT_EQ(folium::PrintBlock::Active(), nullptr);
    const QColor centre = PictureCentre();
    EXPECT_LT(centre.red(), 60);
    EXPECT_GT(centre.green(), 120);
}

TEST_F(PrintTest, AFailedPrintLeavesTheOldFile)
{
    std::ofstream(m_pdf) << "old";
    // The destination points into a folder that does not exist, so PrintReport must fail.
    ASSERT_TRUE(platform::SettingsStore::Default()
                    .WriteString(CReportFormatCtrl::kSettingsKey, CReportFormatCtrl::kPrintToFileValue,
                                 (m_root / "missing" / "x.pdf").string())
                    .ok());
    EXPECT_FALSE(m_ctrl.PrintReport(-1));
    std::ifstream in(m_pdf);
    std::string old;
    in >> old;
    // `in >> old` reads the first whitespace-separated word, which must still be the file's old
    // content.
    EXPECT_EQ(old, "old");
}

}  // namespace
