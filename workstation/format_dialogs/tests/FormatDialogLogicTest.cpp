// The format designer's dialogs without their windows: the font table editor
// (listing, preselection, insert, delete, the size box, writing the table back,
// refused sizes, the bounded removal), the region split and the variable chooser.

#include "workstation/format_dialogs/FontTableLogic.h"
#include "workstation/format_dialogs/IFontChooser.h"
#include "workstation/format_dialogs/RegionSplitLogic.h"
#include "workstation/format_dialogs/ValueChooserLogic.h"

#include "workstation/controls/IPropertyGrid.h"
#include "workstation/testing/RecordingRecordControl.h"
#include "workstation/testing/RecordingReportFormatControl.h"

#include "platform/loop/RecordingMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// A format with a font table: ListFonts raises one FontEntry per font through
// `entry`, RemoveFont(0) takes the first (or, stuck, answers TRUE for ever).
class FontTableFormat : public RecordingReportFormatControl {
public:
    // Like the real control, this raises one FontEntry per font through entry, in order and within
    // the call, so entry must be set before Load.
    void ListFonts() override
    {
        Add("ListFonts");
        for (const auto& [face, size] : fonts)
            entry(face, size);
    }
    // While stuck, it answers true without removing anything, like a control that never runs out
    // of fonts.
    bool RemoveFont(std::int32_t index) override
    {
        Add("RemoveFont", index);
        if (stuck)
            return true;
        // An index out of range answers false, which ends FontTableLogic's removal loop once the
        // list is empty.
        if (index < 0 || index >= static_cast<int>(fonts.size()))
            return false;
        fonts.erase(fonts.begin() + index);
        return true;
    }
    // Fonts are appended, so Table shows the order in which they were written.
    void AddFont(const QString& name, std::int32_t size) override
    {
        Add("AddFont", name, size);
        fonts.emplace_back(name, size);
    }

    std::vector<std::pair<QString, int>> fonts;
    std::function<void(const QString&, std::int32_t)> entry;
    bool stuck = false;
};

// Setting answer to false acts as a cancel and leaves face and size unchanged; asked counts the
// dialogs shown.
class ScriptedFontChooser : public IFontChooser {
public:
    bool ChooseFont(QString& face, double& pointSize) override
    {
        ++asked;
        if (!answer)
            return false;
        face = chosenFace;
        pointSize = chosenSize;
        return true;
    }
    bool answer = true;
    QString chosenFace = QStringLiteral("SimHei");
    double chosenSize = 14;
    int asked = 0;
};

struct FontTable : ::testing::Test {
    FontTable()
    {
        // There are three fonts, and SimSun appears twice, so rows are told apart by position and
        // not by name.
        format.fonts = {{QStringLiteral("SimSun"), 10}, {QStringLiteral("SimHei"), 16}, {QStringLiteral("SimSun"), 12}};
        format.entry = [this](const QString& face, std::int32_t size) { logic.AddFontRow(face, size); };
        logic.close = [this] { ++closed; };
    }
    QStringList Table() const
    {
        QStringList out;
        for (const auto& [face, size] : format.fonts)
            out << QStringLiteral("%1 %2").arg(face).arg(size);
        return out;
    }
    QStringList RowTexts() const
    {
        QStringList out;
        for (const auto& row : logic.Rows())
            out << row.place + QLatin1Char(' ') + row.face + QLatin1Char(' ') + row.size;
        return out;
    }

    // box is declared before scoped, which takes it, so the refusal messages can be counted
    // through box.Texts().
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scoped{box};
    FontTableFormat format;
    ScriptedFontChooser chooser;
    // Members are initialised in declaration order, so format and chooser exist before logic takes
    // references to them.
    FontTableLogic logic{format, chooser};
    int closed = 0;
};

TEST_F(FontTable, LoadListsTheFontsAndPreselectsByModleFlags)
{
    struct Case {
        int modleFlags;
        int selected;
        const char* caption;
    };
    // -1 gives no selection and "保存"; 3 with three rows and -5 are out of range, so they select
    // nothing but still show "确定".
    for (const Case& c : {Case{-1, -1, "保存"}, Case{0, 0, "确定"}, Case{2, 2, "确定"}, Case{3, -1, "确定"},
                          Case{-5, -1, "确定"}}) {
        SCOPED_TRACE(c.modleFlags);
        logic.modle_flags = c.modleFlags;
        // This is set to 1 before each Load to show that Load resets it; running Load again per
        // case adds no duplicates, because it clears the rows.
        logic.select_flags = 1;
        logic.Load();
        EXPECT_EQ(RowTexts(), (QStringList{"0 SimSun 10", "1 SimHei 16", "2 SimSun 12"}));
        EXPECT_EQ(logic.Selected(), c.selected);
        EXPECT_EQ(logic.OkCaption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(logic.select_flags, 0);
        EXPECT_EQ(logic.ChangeCount(), 0);
    }
}

TEST_F(FontTable, SaveAfterNoChangeWritesNothing)
{
    logic.Load();
    // A selection alone changes nothing, so no format call is made, but modle_flags takes the
    // selected row.
    logic.Select(1);
    format.ClearCalls();
    EXPECT_TRUE(logic.Command4_Click());
    EXPECT_TRUE(format.Calls().isEmpty());
    EXPECT_EQ(logic.select_flags, 1);
    EXPECT_EQ(logic.modle_flags, 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(FontTable, DeleteAndSaveRewritesTheTableInListOrder)
{
    logic.Load();
    logic.Select(0);
    logic.Command2_Click();
    EXPECT_EQ(RowTexts(), (QStringList{"1 SimHei 16", "2 SimSun 12"}));  // places kept
    EXPECT_EQ(logic.Selected(), -1);
    logic.Select(1);
    format.ClearCalls();
    EXPECT_TRUE(logic.Command4_Click());
    // The three old fonts are removed; the fourth RemoveFont(0) answers false and ends the loop.
    EXPECT_EQ(format.Calls(), (QStringList{"RemoveFont(0)", "RemoveFont(0)", "RemoveFont(0)", "RemoveFont(0)",
                                           "AddFont(SimHei,16)", "AddFont(SimSun,12)"}));
    EXPECT_EQ(Table(), (QStringList{"SimHei 16", "SimSun 12"}));
    // The selected row's place in the table written, not its old number.
    EXPECT_EQ(logic.modle_flags, 1);
}

// With no selection, the delete raises the change count but removes no row.
TEST_F(FontTable, DeleteWithoutASelectionOnlyCounts)
{
    logic.Load();
    logic.Command2_Click();
    EXPECT_EQ(logic.Rows().size(), 3u);
    EXPECT_EQ(logic.ChangeCount(), 1);
}

TEST_F(FontTable, InsertAppendsTheChosenFontAndCancelAddsNothing)
{
    logic.Load();
    chooser.answer = false;
    logic.Command1_Click();
    EXPECT_EQ(logic.Rows().size(), 3u);
    EXPECT_EQ(logic.ChangeCount(), 0);
    chooser.answer = true;
    // 10.5 is shown as "10.5" and written as 11.
    chooser.chosenSize = 10.5;
    logic.Command1_Click();
    EXPECT_EQ(RowTexts().last(), QStringLiteral("3 SimHei 10.5"));
    EXPECT_EQ(logic.ChangeCount(), 1);
    EXPECT_TRUE(logic.Command4_Click());
    // The size taken to the nearest integer.
    EXPECT_EQ(Table(), (QStringList{"SimSun 10", "SimHei 16", "SimSun 12", "SimHei 11"}));
}

TEST_F(FontTable, TheSizeBoxLiesOverTheCellAndEditsIt)
{
    logic.Load();
    FontTableLogic::CellGeometry cell{150, 300, 2400, 900, 600, 300};
    logic.ListView1_DblClick(cell);
    EXPECT_FALSE(logic.OverlayVisible());  // no row selected
    logic.Select(2);
    logic.ListView1_DblClick(cell);
    ASSERT_TRUE(logic.OverlayVisible());
    // The expected rectangle is 2625/950 with size 825 × 300.
    EXPECT_EQ(logic.OverlayRect(), (TwipsRect{150 + 2400 + 75, 300 + 600 + 50, 900 - 75, 300}));
    EXPECT_EQ(logic.OverlayText(), QStringLiteral("12"));
    EXPECT_EQ(logic.ChangeCount(), 0);
    // "18磅" is accepted because LeadingNumber reads 18 and stops at the unit.
    logic.Text1_Change(QStringLiteral("18磅"));
    EXPECT_EQ(logic.Rows()[2].size, QStringLiteral("18磅"));
    EXPECT_EQ(logic.ChangeCount(), 1);
    logic.Text1_LostFocus();
    EXPECT_FALSE(logic.OverlayVisible());
    EXPECT_TRUE(logic.Command4_Click());
    EXPECT_EQ(Table(), (QStringList{"SimSun 10", "SimHei 16", "SimSun 18"}));
}

TEST_F(FontTable, ASizeThatIsNoPositiveNumberIsRefused)
{
    // "abc", "" and "磅12" have no leading number; "0" and "0.4" round to 0; "-3" is negative; and
    // "40000" is above 32767.
    for (const char* size : {"abc", "", "0", "0.4", "-3", "40000", "磅12"}) {
        SCOPED_TRACE(size);
        box.Clear();
        logic.Load();
        logic.Select(1);
        // The default geometry is enough to show the box, which Text1_Change needs before it
        // counts an edit.
        logic.ListView1_DblClick({});
        logic.Text1_Change(QString::fromUtf8(size));
        format.ClearCalls();
        EXPECT_FALSE(logic.Command4_Click());
        EXPECT_TRUE(format.Calls().isEmpty());  // nothing removed
        EXPECT_EQ(box.Texts().size(), 1u);
        EXPECT_EQ(logic.select_flags, 0);
        EXPECT_EQ(closed, 0);
    }
    // Row 1 is still selected with the box shown, so this replaces the last refused text; 20.5 is
    // rounded to 21.
    logic.Text1_Change(QStringLiteral(" 20.5pt"));
    EXPECT_TRUE(logic.Command4_Click());
    EXPECT_EQ(Table(), (QStringList{"SimSun 10", "SimHei 21", "SimSun 12"}));
}

TEST_F(FontTable, RemovalStopsWhenTheFormatKeepsAnsweringTrue)
{
    logic.Load();
    logic.Select(0);
    logic.Command2_Click();
    format.stuck = true;
    format.ClearCalls();
    EXPECT_TRUE(logic.Command4_Click());
    // Three fonts were listed, so the loop stops after 3 + 16 = 19 removals, and the two remaining
    // rows are then added once each.
    EXPECT_EQ(format.Calls().count(QStringLiteral("RemoveFont(0)")), 3 + FontTableLogic::kRemoveMargin);
    EXPECT_EQ(format.Calls().count(QStringLiteral("AddFont(SimHei,16)")), 1);
}

TEST_F(FontTable, AnEmptyListWritesNothingAndKeepsModleFlags)
{
    format.fonts.clear();
    logic.modle_flags = 4;
    logic.Load();
    // Deleting from an empty list only counts a change, and Command4 skips all writing because
    // there are no rows.
    logic.Command2_Click();
    format.ClearCalls();
    EXPECT_TRUE(logic.Command4_Click());
    EXPECT_TRUE(format.Calls().isEmpty());
    EXPECT_EQ(logic.modle_flags, 4);
    EXPECT_EQ(logic.select_flags, 1);
}

TEST_F(FontTable, CancelClearsSelectFlags)
{
    logic.Load();
    logic.select_flags = 1;
    logic.Command3_Click();
    EXPECT_EQ(logic.select_flags, 0);
    EXPECT_EQ(closed, 1);
}

TEST(FontTableColumns, NameTakesThreeQuartersAndSizeTheRestLess75)
{
    // 6075 − 675 = 5400; three quarters of that is 4050, and 5400 − 4050 − 75 = 1275.
    const auto [name, size] = FontTableLogic::ColumnWidths(6075, 675);
    EXPECT_DOUBLE_EQ(name, 4050);
    EXPECT_DOUBLE_EQ(size, 1275);
}

TEST(RegionSplit, CountAndDirectionGoToSplitRegion)
{
    struct Case {
        int bar;
        int option;
        const char* calls;
        const char* label;
    };
    // Option 1 is vertical, so direction 0 is sent; a bar value of 99 is clamped to 50.
    for (const Case& c : {Case{50, 1, "SplitRegion(50,0)", "50"}, Case{1, 0, "SplitRegion(1,1)", "1"},
                          Case{7, 0, "SplitRegion(7,1)", "7"}, Case{99, 1, "SplitRegion(50,0)", "50"}}) {
        // A new format and logic for each case show the starting label "1" and the horizontal
        // direction.
        RecordingReportFormatControl format;
        RegionSplitLogic logic(format);
        int closed = 0;
        logic.close = [&closed] { ++closed; };
        EXPECT_EQ(logic.Label1(), QStringLiteral("1"));
        EXPECT_TRUE(logic.Horizontal());
        logic.HScroll1_Change(c.bar);
        logic.Option1_Click(c.option);
        EXPECT_EQ(logic.Label1(), QString::fromUtf8(c.label));
        logic.Command1_Click();
        EXPECT_EQ(format.Calls(), (QStringList{QString::fromUtf8(c.calls), "Redraw(0)"}));
        EXPECT_EQ(closed, 1);
    }
    RecordingReportFormatControl format;
    RegionSplitLogic logic(format);
    // A cancel makes no call to the format.
    logic.Command2_Click();
    EXPECT_TRUE(format.Calls().isEmpty());
}

class RecordingPropertyGrid : public IPropertyGrid, public CallLog {
public:
    // With no rows there is no selected row, even when selected is true.
    bool HasSelectedRow() const override { return selected && !rows.empty(); }
    int SelectItem() const override { return selectItem; }
    QString RowName(int row) const override
    {
        // Rows are numbered from 1, so row 2 is rows[1]; a row out of range has an empty name.
        return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)].first : QString();
    }
    void SetRowValue(int row, const QString& value) override
    {
        Add("SetRowValue", row, value);
        if (row >= 1 && row <= static_cast<int>(rows.size()))
            rows[static_cast<std::size_t>(row - 1)].second = value;
    }
    std::vector<std::pair<QString, QString>> rows;
    bool selected = true;
    int selectItem = 0;
};

class ItemRecord : public RecordingRecordControl {
public:
    void EnumItems(std::int32_t kind) override
    {
        // The base class logs the call, and then each name of the kind is raised through listed
        // during the call.
        RecordingRecordControl::EnumItems(kind);
        for (const QString& name : kinds[kind])
            listed(name);
    }
    QString GetValue(const QString& name, std::int32_t n) override
    {
        // Only "诊断意见" asked with -1 has a value.
        return n == -1 && name == QStringLiteral("诊断意见") ? QStringLiteral("未见异常") : QString();
    }
    std::map<int, QStringList> kinds{{0, {"姓名", "性别"}}, {1, {"检查所见", "诊断意见"}}, {2, {"报告医生"}}};
    std::function<void(const QString&)> listed;
};

struct ValueChooser : ::testing::Test {
    ValueChooser()
    {
        record.listed = [this](const QString& name) { logic.AddName(name); };
        grid.rows = {{"左", "100"}, {"变量", "姓名"}, {"字体", "0"}};
        // Row 2 is "变量", so Command1 sets the property named "变量".
        grid.selectItem = 2;
        logic.close = [this] { ++closed; };
    }
    ItemRecord record;
    RecordingReportFormatControl format;
    RecordingPropertyGrid grid;
    ValueChooserLogic logic{record, format, grid};
    int closed = 0;
};

TEST_F(ValueChooser, EachTabListsItsKind)
{
    logic.Load();
    EXPECT_EQ(logic.Names(), (QStringList{"姓名", "性别"}));
    for (int tab : {2, 1, 0, 1}) {
        // A click before each tab change shows that the change clears both the index and "选取".
        logic.List1_Click(0);
        logic.SSTab1_Click(tab);
        EXPECT_EQ(logic.Names(), record.kinds[tab]);
        EXPECT_FALSE(logic.ChooseEnabled());
        EXPECT_EQ(logic.ListIndex(), -1);
    }
    EXPECT_EQ(record.Calls(), (QStringList{"EnumItems(0)", "EnumItems(2)", "EnumItems(1)", "EnumItems(0)", "EnumItems(1)"}));
    // Index 5 is beyond the two names, so "选取" stays disabled.
    logic.List1_Click(5);
    EXPECT_FALSE(logic.ChooseEnabled());
    logic.List1_Click(1);
    EXPECT_TRUE(logic.ChooseEnabled());
}

TEST_F(ValueChooser, ChoosePutsTheNameIntoTheGridRowAndTheFormat)
{
    logic.Load();
    // Tab 1 lists "检查所见" and "诊断意见", so index 1 picks "诊断意见".
    logic.SSTab1_Click(1);
    logic.List1_Click(1);
    logic.Command1_Click();
    EXPECT_EQ(grid.Calls(), (QStringList{"SetRowValue(2,诊断意见)"}));
    // The recording control answers 0 to GetCurrentObject, so SetProperty receives object 0.
    EXPECT_EQ(format.Calls(), (QStringList{"GetCurrentObject()", "SetProperty(0,变量,诊断意见)",
                                           "SetVariable(诊断意见,未见异常)", "Redraw(0)"}));
    EXPECT_EQ(closed, 1);
}

TEST_F(ValueChooser, WithoutASelectedGridRowChooseOnlyCloses)
{
    // With no grid row under edit, Command1 writes nothing and only closes.
    grid.selected = false;
    logic.Load();
    logic.List1_Click(0);
    logic.Command1_Click();
    EXPECT_TRUE(grid.Calls().isEmpty());
    EXPECT_TRUE(format.Calls().isEmpty());
    EXPECT_EQ(closed, 1);
    logic.Command2_Click();
    EXPECT_EQ(closed, 2);
}

}  // namespace
