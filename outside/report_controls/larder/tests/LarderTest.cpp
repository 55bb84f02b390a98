// The record control: items and fields, its files, damaged files, and the data
// folder guard of AddFolder / DeletePath.
#include "outside/report_controls/larder/CLarderCtrl.h"

#include "outside/control_host/ControlHost.h"

#include "outside/report_controls/common/TaggedFile.h"
#include "outside/report_controls/common/testing/BadFiles.h"
#include "platform/paths/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <fstream>

namespace fs = std::filesystem;
using larder::ItemDefinition;

namespace {

// Builds QStrings from UTF-8 literals so the Chinese item names compare correctly.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Eight definitions in 1-based order. The lock item is on field 0. Three request items follow: 姓名
// on 45, 性别 on 44, and 床号 unbound. Then come two report sections, on 13 and 12, and two
// additional-content items: 报告医生 on 8 and 备注 unbound. So 姓名 is index 2 and 诊断意见 is index 5.
std::vector<ItemDefinition> SmallDefinitions()
{
    return {{Q("$$LOCKED$$"), 3, 0},  {Q("姓名"), 0, 45},     {Q("性别"), 0, 44},
            {Q("检查所见"), 1, 13},   {Q("诊断意见"), 1, 12}, {Q("报告医生"), 2, 8},
            {Q("备注"), 2, -1},       {Q("床号"), 0, -1}};
}

// One raised event as the advise sink received it: the dispatch id and a copy of the arguments.
struct Event {
    platform::DispId id;
    std::vector<platform::Variant> args;
};

class LarderTest : public ::testing::Test {
protected:
    // Points the program folder at a fresh temporary directory, so the data folder is its "data"
    // subfolder. It writes the small definitions as data/format/value/default.dat and loads them
    // into the control before each test.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        platform::SetProgramFolder(m_root);
        fs::create_directories(m_root / "data" / "format" / "value");
        m_defaults = m_root / "data" / "format" / "value" / "default.dat";
        ASSERT_TRUE(larder::WriteItemDefinitions(m_defaults, SmallDefinitions()).ok());
        m_ctrl.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            m_events.push_back({id, {args.begin(), args.end()}});
        });
        m_ctrl.Reset();
        ASSERT_TRUE(m_ctrl.LoadTemplate(P(m_defaults)));
    }
    // Clears the program folder override so later tests do not inherit this test's temporary root.
    void TearDown() override { platform::SetProgramFolder(std::nullopt); }

    static QString P(const fs::path& path) { return QString::fromStdString(path.string()); }

    QTemporaryDir m_dir;
    fs::path m_root;
    fs::path m_defaults;
    CLarderCtrl m_ctrl;
    std::vector<Event> m_events;
};

TEST_F(LarderTest, ItemsBoundToFieldsShareTheirValues)
{
    EXPECT_EQ(m_ctrl.ItemIndex(Q("姓名")), 2);
    EXPECT_EQ(m_ctrl.ItemIndex(Q("无此项")), 0);
    // 姓名 is bound to field 45, so setting the field is reading the item.
    m_ctrl.SetField(45, Q("王芳"));
    EXPECT_EQ(m_ctrl.GetValue(Q("姓名"), -1), Q("王芳"));
    // 诊断意见 is bound to field 12, so the value lands in that field.
    m_ctrl.SetItemValue(m_ctrl.ItemIndex(Q("诊断意见")), -1, Q("未见异常"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 12), Q("未见异常"));
    // 备注 has no field, so its value lives in the per-item store.
    m_ctrl.SetItemValue(m_ctrl.ItemIndex(Q("备注")), -1, Q("复查"));
    EXPECT_EQ(m_ctrl.GetValue(Q("备注"), -1), Q("复查"));
    // The lock item is field 0.
    m_ctrl.SetItemValue(m_ctrl.ItemIndex(Q("$$LOCKED$$")), -1, Q("NULL"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 0), Q("NULL"));

    // SetField(-1, "") empties the record; SetField(-1, text) does nothing.
    m_ctrl.SetField(-1, Q("x"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 45), Q("王芳"));
    m_ctrl.SetField(-1, QString());
    EXPECT_TRUE(m_ctrl.GetValue(QString(), 45).isEmpty());
    EXPECT_TRUE(m_ctrl.GetValue(Q("备注"), -1).isEmpty());
    // Fields outside 0..48 read empty and are not written.
    m_ctrl.SetField(49, Q("y"));
    EXPECT_TRUE(m_ctrl.GetValue(QString(), 49).isEmpty());
}

// Index 0 and index 99, past the eight items, neither write nor raise events; the value set
// directly on field 0 survives.
TEST_F(LarderTest, IndexZeroNamesNoItemAndChangesNothing)
{
    m_ctrl.SetField(0, Q("NULL"));
    m_ctrl.SetItemValue(0, -1, Q("ZHANG"));
    m_ctrl.SetItemValue(99, -1, Q("ZHANG"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 0), Q("NULL"));
    m_ctrl.ShowItem(0);
    m_ctrl.ShowItem(99);
    EXPECT_TRUE(m_events.empty());
}

TEST_F(LarderTest, EventsAreRaisedInsideTheCall)
{
    // ShowItem(2) raises one event whose second argument is 姓名's value, read through field 45.
    m_ctrl.SetField(45, Q("王芳"));
    m_ctrl.ShowItem(2);
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].args[1], platform::Variant(Q("王芳")));

    m_events.clear();
    // EnumItems(0) lists the kind-0 items in definition order: 姓名, 性别, 床号.
    m_ctrl.EnumItems(0);
    std::vector<QString> names;
    for (const Event& e : m_events)
        names.push_back(*e.args[0].ToBStr());
    EXPECT_EQ(names, (std::vector<QString>{Q("姓名"), Q("性别"), Q("床号")}));
    m_events.clear();
    m_ctrl.EnumItems(3);  // kept, but a host never asks for them by kind 0..2
    // The lock item is the only item of kind 3.
    ASSERT_EQ(m_events.size(), 1u);
}

TEST_F(LarderTest, RecordFileRoundTrip)
{
    // Field 48 and the unbound 床号 are saved; a second control with the same definitions must read
    // all 49 fields and 床号 back.
    m_ctrl.SetField(45, Q("王芳"));
    m_ctrl.SetField(48, Q("000000012_33"));
    m_ctrl.SetItemValue(m_ctrl.ItemIndex(Q("床号")), -1, Q("12床"));
    const fs::path file = m_root / "data" / "000000012_33.rep";
    ASSERT_TRUE(m_ctrl.SaveRecord(P(file)));

    CLarderCtrl other;
    ASSERT_TRUE(other.LoadTemplate(P(m_defaults)));
    ASSERT_TRUE(other.LoadRecord(P(file)));
    for (int n = 0; n < larder::kFieldCount; ++n)
        EXPECT_EQ(other.GetValue(QString(), n), m_ctrl.GetValue(QString(), n)) << n;
    EXPECT_EQ(other.GetValue(Q("床号"), -1), Q("12床"));
    // A failed load leaves the earlier values, checked here on field 45.
    EXPECT_FALSE(other.LoadRecord(P(m_root / "missing.rep")));
    EXPECT_EQ(other.GetValue(QString(), 45), Q("王芳"));
}

TEST_F(LarderTest, StandardReportSetsSectionsOnlyAndTellsTheHost)
{
    m_ctrl.SetField(12, Q("肝脏未见异常"));
    m_ctrl.SetField(13, Q("肝脏大小形态正常"));
    m_ctrl.SetItemValue(m_ctrl.ItemIndex(Q("备注")), -1, Q("无"));
    const fs::path entry = m_root / "data" / "normal.dat";
    // Saves the kind 1 and 2 items: the sections on fields 12 and 13, 报告医生 on 8, and the unbound
    // 备注.
    ASSERT_TRUE(m_ctrl.SaveLibraryEntry(P(entry), 1));

    // A hand-made entry that also names a request item and the lock: ignored.
    report_files::TaggedWriter out;
    // Three entries, each a name, a kind byte and a value: the layout ParseStandardReport reads.
    out.U32(3);
    out.Text(Q("诊断意见"));
    out.U8(1);
    out.Text(Q("脂肪肝"));
    out.Text(Q("姓名"));
    out.U8(1);
    out.Text(Q("冒名"));
    out.Text(Q("$$LOCKED$$"));
    out.U8(2);
    out.Text(Q("u1"));
    ASSERT_TRUE(report_files::WriteTaggedFile(m_root / "data" / "hostile.dat",
                                              report_files::kind::StandardReport, 1, out).ok());

    // Empties the record, then sets request field 45 and the lock field, both of which loading
    // must leave alone.
    m_ctrl.SetField(-1, QString());
    m_ctrl.SetField(45, Q("李雷"));
    m_ctrl.SetField(0, Q("NULL"));
    // A host that stores what it is told, as the report desk does.
    m_ctrl.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        // The test treats id 3 as the per-item assignment event, with name and value as its first
        // two arguments.
        if (id == 3)
            m_ctrl.SetItemValue(m_ctrl.ItemIndex(*args[0].ToBStr()), -1, *args[1].ToBStr());
    });
    ASSERT_TRUE(m_ctrl.LoadLibraryEntry(P(entry)));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 12), Q("肝脏未见异常"));
    EXPECT_EQ(m_ctrl.GetValue(Q("备注"), -1), Q("无"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 45), Q("李雷"));
    std::size_t assigned = 0;
    for (const Event& e : m_events)
        assigned += e.id == 3;
    EXPECT_EQ(assigned, 4u);  // 检查所见, 诊断意见, 报告医生, 备注

    // In the hostile file only 诊断意见 is a report section, so field 12 changes. The entries for 姓名
    // and the lock are skipped, leaving 李雷 and NULL.
    ASSERT_TRUE(m_ctrl.LoadLibraryEntry(P(m_root / "data" / "hostile.dat")));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 12), Q("脂肪肝"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 45), Q("李雷"));
    EXPECT_EQ(m_ctrl.GetValue(QString(), 0), Q("NULL"));
}

TEST_F(LarderTest, DamagedFilesAreRefusedAndTheRecordStaysAsItWas)
{
    m_ctrl.SetField(45, Q("王芳"));
    m_ctrl.SetField(12, Q("诊断"));
    const fs::path data = m_root / "data";
    // Good files are saved first and fields 45 and 12 changed afterwards, so any partial load of a
    // damaged copy would show as a changed value.
    ASSERT_TRUE(m_ctrl.SaveRecord(P(data / "good.rep")));
    ASSERT_TRUE(m_ctrl.SaveLibraryEntry(P(data / "good-std.dat"), 1));
    m_ctrl.SetField(45, Q("原值"));
    m_ctrl.SetField(12, Q("原诊断"));

    struct Kind {
        fs::path good;
        std::function<bool(const QString&)> read;
    };
    const Kind kinds[] = {
        {data / "good.rep", [&](const QString& p) { return m_ctrl.LoadRecord(p); }},
        {data / "good-std.dat", [&](const QString& p) { return m_ctrl.LoadLibraryEntry(p); }},
        {m_defaults, [&](const QString& p) { return m_ctrl.LoadTemplate(p); }},
    };
    int damaged = 0;
    for (const Kind& k : kinds) {
        const fs::path out = m_root / ("bad-" + k.good.filename().string());
        // MakeBadFiles derives damaged copies of each good file. Each copy must be refused with
        // values and definitions unchanged.
        auto files = report_files::MakeBadFiles(k.good, out);
        ASSERT_GE(files.size(), 8u) << k.good;
        for (const auto& [path, name] : files) {
            EXPECT_FALSE(k.read(P(path))) << k.good.filename() << " " << name;
            EXPECT_EQ(m_ctrl.GetValue(QString(), 45), Q("原值")) << name;
            EXPECT_EQ(m_ctrl.GetValue(QString(), 12), Q("原诊断")) << name;
            // 诊断意见 still at index 5 shows a damaged template did not replace the definitions.
            EXPECT_EQ(m_ctrl.ItemIndex(Q("诊断意见")), 5) << name;
            ++damaged;
        }
    }
    // Three file kinds with at least 8 copies each give at least 24. Requiring more than 24 means
    // at least one kind yields more than 8.
    EXPECT_GT(damaged, 24);
}

TEST_F(LarderTest, ItemDefinitionChecks)
{
    const std::vector<std::vector<ItemDefinition>> bad = {
        {{Q("a"), 0, 1}, {Q("a"), 0, 2}},   // repeated name
        {{Q("a"), 4, 1}},                  // kind over 3
        {{Q("a"), 0, 49}},                 // field out of range
        {{Q("姓名"), 0, 0}},               // field 0 belongs to the lock item
        {{QString(), 0, 1}},               // empty name
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const fs::path file = m_root / ("bad" + std::to_string(i) + ".dat");
        // WriteItemDefinitions accepts each bad list; only loading must refuse it.
        ASSERT_TRUE(larder::WriteItemDefinitions(file, bad[i]).ok());
        EXPECT_FALSE(m_ctrl.LoadTemplate(P(file))) << i;
    }
    // After five refused templates the original definitions are still in force.
    EXPECT_EQ(m_ctrl.ItemIndex(Q("姓名")), 2);
    std::vector<ItemDefinition> read;
    ASSERT_TRUE(larder::ReadItemDefinitions(m_defaults, read).ok());
    // A written and re-read list equals the original item by item, through the defaulted
    // operator==.
    EXPECT_EQ(read, SmallDefinitions());
}

TEST_F(LarderTest, FoldersAndDeletionStayInsideTheDataFolder)
{
    const fs::path content = m_root / "data" / "content" / "CT";
    fs::create_directories(content);
    // A host path whose tail uses backslashes must still reach content/CT.
    const QString windowsStyle = P(m_root / "data") + "\\content\\CT";
    EXPECT_TRUE(m_ctrl.AddFolder(windowsStyle, Q("头颅")));
    EXPECT_TRUE(fs::is_directory(content / "头颅"));
    // Names that climb, nest, are empty or name the current folder are all refused.
    for (const char* name : {"..", "a/b", "", "."})
        EXPECT_FALSE(m_ctrl.AddFolder(P(content), Q(name))) << name;
    // The program root lies outside the data folder, so nothing may be created there.
    EXPECT_FALSE(m_ctrl.AddFolder(P(m_root), Q("outside")));
    EXPECT_FALSE(fs::exists(m_root / "outside"));

    std::ofstream(content / "头颅" / "t.dat") << "x";
    // A folder with a file in it cannot be deleted; the file must go first.
    EXPECT_FALSE(m_ctrl.DeletePath(P(content / "头颅")));  // not empty
    EXPECT_TRUE(m_ctrl.DeletePath(P(content / "头颅" / "t.dat")));
    EXPECT_TRUE(m_ctrl.DeletePath(P(content / "头颅")));
    EXPECT_FALSE(fs::exists(content / "头颅"));

    // Outside the data folder, the folder itself, and escapes by ".." or a link.
    std::ofstream(m_root / "keep.txt") << "x";
    // A link inside the data folder that points at the root: every path through it resolves
    // outside.
    fs::create_symlink(m_root, content / "link");
    // Refused in turn: a file in the root, the data folder itself, a path whose three ".." steps
    // climb back to the root, and a file reached through the link.
    for (const fs::path& p : {m_root / "keep.txt", m_root / "data", content / ".." / ".." / ".." / "keep.txt",
                              content / "link" / "keep.txt"})
        EXPECT_FALSE(m_ctrl.DeletePath(P(p))) << p;
    EXPECT_TRUE(fs::exists(m_root / "keep.txt"));
    // AddFolder resolves the last component, so the link leads to the root and the request is
    // refused.
    EXPECT_FALSE(m_ctrl.AddFolder(P(content / "link"), Q("escaped")));
    EXPECT_FALSE(fs::exists(m_root / "escaped"));

    // A link inside the data folder is deleted itself, never what it points to.
    std::ofstream(content / "real.dat") << "x";
    fs::create_symlink(content / "real.dat", content / "alias.dat");
    // Deletion resolves only the parent, so the alias link itself is removed and real.dat stays.
    EXPECT_TRUE(m_ctrl.DeletePath(P(content / "alias.dat")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(content / "alias.dat")));
    EXPECT_TRUE(fs::exists(content / "real.dat"));
    EXPECT_TRUE(m_ctrl.DeletePath(P(content / "link")));  // the link to the root goes, the root stays
    EXPECT_TRUE(fs::exists(m_root / "keep.txt"));
}

TEST_F(LarderTest, DrivenThroughTheControlHost)
{
    // Drives the control through ControlHost as text command lines and checks the printed results
    // and events.
    platform::ClassRegistry registry;
    registry.AddModule(LarderModule());
    QStringList out;
    control_host::ControlHost host(registry, [&](const QString& line) { out << line; });
    ASSERT_TRUE(host.Create("LARDER.LarderCtrl.1"));
    const QString defaults = P(m_defaults);
    const QString record = P(m_root / "data" / "r.rep");
    // Every line must run, including SetItemValue with index 0, which changes nothing.
    for (const QString& line : {"LoadTemplate \"" + defaults + "\"", Q("SetField 45 王芳"), Q("ItemIndex 姓名"),
                                Q("ShowItem 2"), Q("EnumItems 1"), Q("SetItemValue 0 -1 x"),
                                "SaveRecord \"" + record + "\"", Q("SetField -1 \"\""),
                                "LoadRecord \"" + record + "\"", Q("GetValue 姓名 -1")})
        EXPECT_TRUE(host.RunLine(line)) << line.toStdString();
    const QString all = out.join('\n');
    EXPECT_TRUE(all.contains("result ItemIndex = 2")) << all.toStdString();
    EXPECT_TRUE(all.contains(Q("event ValueShown 2 \"姓名\" \"王芳\"")));
    // EnumItems 1 lists the two kind-1 items, each with its kind and 1-based index.
    EXPECT_TRUE(all.contains(Q("event ItemListed 1 \"检查所见\" 1 4")));
    EXPECT_TRUE(all.contains(Q("event ItemListed 1 \"诊断意见\" 1 5")));
    EXPECT_EQ(out.filter("result SaveRecord = True").size(), 1);
    EXPECT_EQ(out.filter("result LoadRecord = True").size(), 1);
    EXPECT_TRUE(all.contains(Q("result GetValue = \"王芳\"")));
}

TEST_F(LarderTest, DemoDefinitionsNameTheItemsTheReportDeskUses)
{
    const fs::path demo = m_root / "demo";
    QProcess script;
    // Generates demo files with the script named by REPORT_DEMO_SCRIPT. Its definitions must bind
    // the lock to field 0, 报告医生 to 8, 报告日期 to 9, and 姓名 to field 45.
    script.start("/usr/bin/python3", {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), P(demo)});
    // Waits up to 30 seconds for the script to finish.
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    CLarderCtrl ctrl;
    ASSERT_TRUE(ctrl.LoadTemplate(P(demo / "format" / "value" / "default.dat")));
    // ItemIndex is 1-based, hence the "- 1" when indexing Definitions().
    EXPECT_EQ(ctrl.Record().Definitions()[ctrl.ItemIndex(Q("$$LOCKED$$")) - 1].field, 0);
    EXPECT_EQ(ctrl.Record().Definitions()[ctrl.ItemIndex(Q("报告医生")) - 1].field, 8);
    EXPECT_EQ(ctrl.Record().Definitions()[ctrl.ItemIndex(Q("报告日期")) - 1].field, 9);
    EXPECT_NE(ctrl.ItemIndex(Q("姓名")), 0);
    ctrl.SetField(45, Q("张三"));
    EXPECT_EQ(ctrl.GetValue(Q("姓名"), -1), Q("张三"));
}

}  // namespace
