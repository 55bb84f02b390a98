/*
 * Tests the preset tab and the layout chooser against real files under a temporary program folder,
 * comparing the stored bytes with those made by a Python fixture script. A shared fixture wires
 * both logic objects to the palette hooks. It feeds each record read from a file into the same
 * routing the main window uses, so reading a file rebuilds the lists through AddPreset and
 * addLayout. The preset tests drive add, modify, delete and pick, and check the viewer calls, the
 * message boxes and the file. The layout tests check line geometry, captions, skipping of bad
 * records, scrolling and confirmation.
 */
#include "workstation/palette/ImageLayoutGeometry.h"
#include "workstation/palette/LayoutChooserLogic.h"
#include "workstation/palette/PaletteHooks.h"
#include "workstation/palette/PresetTabLogic.h"
#include "workstation/palette/testing/FileParamFiles.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"

#include "message_link/CommandCodes.h"
#include "platform/loop/RecordingMessageBox.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadAll(const std::filesystem::path& file)
{
    // Reads the whole file as raw bytes; a missing file gives an empty string, which is then
    // compared with the expected bytes like any other.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes written by the python fixture maker (struct + iconv).
std::string Fixture(const std::filesystem::path& folder, const std::vector<std::string>& records)
{
    // The script always writes to fixture.bin beside the data folder, so each call overwrites the
    // previous fixture and never touches the files the logic writes.
    const std::filesystem::path out = folder / "fixture.bin";
    std::string cmd = "/usr/bin/python3 '" + std::string(PALETTE_TEST_DIR) + "/make_param_fixture.py' '" +
                      out.string() + "'";
    // Each record goes to the script as one single-quoted argument, so records with spaces or
    // non-ASCII text reach it intact.
    for (const std::string& r : records)
        cmd += " '" + r + "'";
    // A failing script is reported with its command line, but the test goes on and compares
    // against whatever the output file holds.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadAll(out);
}

// The main window's EvenParam routing with the palette's hooks installed.
struct PaletteFiles {
    // Members are built in declaration order and that order matters: program is initialised from
    // dir's path, and presets and layouts take program, so dir must stay declared above them.
    WorkstationState state;
    RecordingPaletteViewer viewer;
    FileParamFiles files;
    QTemporaryDir dir;
    std::filesystem::path program{dir.path().toStdString()};
    PresetTabLogic presets{state, viewer, files, program};
    LayoutChooserLogic layouts{state, viewer, files, program};
    WorkstationHooks hooks;
    // While scoped is alive, message boxes raised by the logic are recorded in box instead of
    // shown, so refusals can be counted.
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scoped{box};

    PaletteFiles()
    {
        // The hooks reach the logic objects through getters, so the routing always calls this
        // fixture's own presets and layouts.
        InstallPaletteHooks(
            hooks, state, [this]() -> LayoutChooserLogic& { return layouts; },
            [this]() -> PresetTabLogic& { return presets; });
        // Mirrors the main window's routing: a rows record is held in PendingLayoutRows until the
        // columns record after it completes a layout, and preset commands in the name-to-level
        // range go to addPreset; any other command is dropped. Example: rows 2 then columns 3 give
        // addLayout(2, 3).
        files.onRecord = [this](std::int32_t command, const QString& text, std::int32_t value) {
            using namespace link_commands;
            if (command == PARAM_LAYOUT_ROWS)
                state.PendingLayoutRows = value;
            else if (command == PARAM_LAYOUT_COLS)
                hooks.addLayout(state.PendingLayoutRows, value);
            else if (command >= PARAM_PRESET_NAME && command <= PARAM_PRESET_LEVEL)
                hooks.addPreset(command, text);
        };
        // The device name picks the file names below and the preset frame caption.
        state.LoginDevice = QStringLiteral("CT");
        // Only the data folder is made; the files appear when the logic first writes them.
        std::filesystem::create_directories(program / "data");
    }
    // The file names the logic uses for the CT device, spelling included, since the tests read
    // these exact paths.
    std::filesystem::path PresetFile() const { return program / "data" / "perset_wl_CT.wl"; }
    std::filesystem::path LayoutFile() const { return program / "data" / "CT_layout.dat"; }
};

TEST(PresetTab, FileBytesFollowAddModifyAndDelete)
{
    PaletteFiles f;
    f.viewer.info[{0, 8}] = 400;
    f.viewer.info[{0, 9}] = 40;
    // TabShown reads the missing file, so all three lists start empty.
    f.presets.TabShown();
    EXPECT_EQ(f.presets.FrameCaption(), QStringLiteral("CT"));
    EXPECT_TRUE(f.presets.Names().isEmpty());

    // "添加" twice: one "new item" with the remembered width and level as Str texts.
    f.presets.Command1_Click();
    f.presets.Command1_Click();
    ASSERT_EQ(f.presets.Names(), QStringList{QStringLiteral("new item")});
    EXPECT_EQ(f.presets.Widths(), QStringList{QStringLiteral(" 400")});
    EXPECT_EQ(f.presets.Levels(), QStringList{QStringLiteral(" 40")});
    // Adding also applies the values to the viewer as one word with the level in the high 16 bits:
    // (40 << 16) | 400 = 2621840.
    EXPECT_EQ(f.viewer.Calls().last(), QStringLiteral("CallAPI(1,4,%1)").arg((40 << 16) | 400));
    EXPECT_FALSE(std::filesystem::exists(f.PresetFile()));  // adding writes nothing

    // "修改" stores the boxes: the CT/400/40 example, byte for byte.
    f.presets.SetText(0, QStringLiteral("CT"));
    f.presets.SetText(1, QStringLiteral("400"));
    f.presets.SetText(2, QStringLiteral("40"));
    f.presets.Command2_Click();
    // Modify writes name, width and level records for each preset, with the texts as typed rather
    // than the space-led form shown after adding.
    EXPECT_EQ(ReadAll(f.PresetFile()), Fixture(f.program, {"T:1320:CT", "T:1321:400", "T:1322:40"}));

    // A second preset with a Chinese name, then the first deleted.
    f.presets.Command1_Click();
    f.presets.SetText(0, QStringLiteral("肺窗"));
    f.presets.SetText(1, QStringLiteral("1500"));
    f.presets.SetText(2, QStringLiteral("-600"));
    f.presets.Command2_Click();
    EXPECT_EQ(ReadAll(f.PresetFile()), Fixture(f.program, {"T:1320:CT", "T:1321:400", "T:1322:40", "T:1320:肺窗",
                                                           "T:1321:1500", "T:1322:-600"}));
    // Deleting the first preset rewrites the file with only the remaining one.
    f.presets.Pick(0);
    f.presets.Command3_Click();
    EXPECT_EQ(ReadAll(f.PresetFile()), Fixture(f.program, {"T:1320:肺窗", "T:1321:1500", "T:1322:-600"}));

    // Read back by a new palette through the routing.
    PresetTabLogic again(f.state, f.viewer, f.files, f.program);
    f.hooks.addPreset = [&](std::int32_t c, const QString& t) { again.AddPreset(c, t); };
    again.TabShown();
    EXPECT_EQ(again.Names(), QStringList{QStringLiteral("肺窗")});
    EXPECT_EQ(again.Levels(), QStringList{QStringLiteral("-600")});

    // Deleting the last preset leaves no file; the next reading gives empty lists.
    f.presets.Pick(0);
    f.presets.Command3_Click();
    EXPECT_FALSE(std::filesystem::exists(f.PresetFile()));
    // Deleting the last preset raises no message box.
    EXPECT_TRUE(f.box.Texts().isEmpty());
}

TEST(PresetTab, ReadsOncePerDeviceAndRefusesUnsafeDevices)
{
    PaletteFiles f;
    f.presets.TabShown();
    // A second TabShown with the same device reads nothing.
    f.presets.TabShown();
    EXPECT_EQ(f.files.Calls().size(), 1);
    // A new device triggers a fresh read and a new caption.
    f.state.LoginDevice = QStringLiteral("MR");
    f.presets.TabShown();
    EXPECT_EQ(f.files.Calls().size(), 2);
    EXPECT_EQ(f.presets.FrameCaption(), QStringLiteral("MR"));
    // Device names that hold a parent step, a path separator or a drive colon are neither read nor
    // written, even through add and modify.
    for (const char* bad : {"..", "a/b", "a\\b", "c:x", "x..y"}) {
        f.state.LoginDevice = QString::fromUtf8(bad);
        f.files.ClearCalls();
        f.presets.TabShown();
        EXPECT_TRUE(f.files.Calls().isEmpty()) << bad;
        f.presets.Command1_Click();
        f.presets.SetText(0, QStringLiteral("x"));
        f.presets.Command2_Click();
        EXPECT_TRUE(f.files.Calls().isEmpty()) << bad;
    }
    // Nothing was written for any device, the CT and MR reads included.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.program / "data"), {}), 0);
}

// A pick applies only what the viewer's word can carry; "修改" refuses the rest.
TEST(PresetTab, PickAndModifyCheckTheNumbers)
{
    // Width and level are the texts read from file; applied says whether the pick reached the
    // viewer, stored whether modify wrote the file.
    struct Case {
        const char* width;
        const char* level;
        bool applied;  // at a pick
        bool stored;   // at "修改"
    };
    // The cases show the limits: width 0 and 32768 and level -32769 are refused, trailing letters
    // after a number are ignored, an empty width is refused, and an empty level still applies at a
    // pick but is refused when stored.
    const std::vector<Case> cases = {
        {" 400", "40", true, true},     {"400abc", "-40", true, true}, {"0", "40", false, false},
        {"32768", "0", false, false},   {"100", "-32769", false, false}, {"abc", "40", false, false},
        {"", "40", false, false},       {"100", "", true, false},       {"2.5", "-2.5", true, true},
        {"1E+12", "0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "/" + c.level);
        PaletteFiles f;
        f.presets.TabShown();
        f.presets.AddPreset(1320, QStringLiteral("p"));
        f.presets.AddPreset(1321, QString::fromUtf8(c.width));
        f.presets.AddPreset(1322, QString::fromUtf8(c.level));
        // Only the pick's own viewer call is counted.
        f.viewer.ClearCalls();
        f.presets.Pick(0);
        EXPECT_EQ(!f.viewer.Calls().isEmpty(), c.applied);
        f.presets.Command2_Click();
        EXPECT_EQ(std::filesystem::exists(f.PresetFile()), c.stored);
        // Each refusal at modify shows exactly one message box; a store shows none.
        EXPECT_EQ(f.box.Texts().size(), c.stored ? 0 : 1);
    }
    // "2.5" applies 2 (half to even), "-2.5" applies -2.
    PaletteFiles f;
    f.presets.AddPreset(1320, QStringLiteral("p"));
    f.presets.AddPreset(1321, QStringLiteral("2.5"));
    f.presets.AddPreset(1322, QStringLiteral("-2.5"));
    f.presets.Pick(0);
    // MakeLong builds the word the pick is expected to send for width 2 and level -2.
    EXPECT_EQ(f.viewer.Calls().last(), QStringLiteral("CallAPI(1,4,%1)").arg(f.viewer.MakeLong(2, -2)));
}

TEST(PresetTab, ModifyRefusesEmptyAndDuplicateNames)
{
    PaletteFiles f;
    f.presets.TabShown();
    for (const char* name : {"a", "b"}) {
        f.presets.AddPreset(1320, QString::fromUtf8(name));
        f.presets.AddPreset(1321, QStringLiteral("100"));
        f.presets.AddPreset(1322, QStringLiteral("10"));
    }
    // Renaming b to a clashes with the first preset, and an empty name is refused too; neither
    // writes the file nor changes the names.
    f.presets.Pick(1);
    f.presets.SetText(0, QStringLiteral("a"));
    f.presets.Command2_Click();
    f.presets.SetText(0, QString());
    f.presets.Command2_Click();
    EXPECT_FALSE(std::filesystem::exists(f.PresetFile()));
    EXPECT_EQ(f.presets.Names(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A fresh name is accepted and replaces b in place.
    f.presets.SetText(0, QStringLiteral("B2"));
    f.presets.Command2_Click();
    EXPECT_EQ(f.presets.Names(), (QStringList{QStringLiteral("a"), QStringLiteral("B2")}));
}

// A preset file whose three lists are out of step (a name without values, a
// stray width, a last name alone) keeps each name beside its own width and
// level, and "修改" on any preset stores the three lists of one length.
TEST(PresetTab, OutOfStepRecordsKeepEachNameWithItsOwnValues)
{
    PaletteFiles f;
    // The records go straight into the preset file, so TabShown reads them exactly as stored.
    std::ofstream(f.PresetFile(), std::ios::binary)
        << Fixture(f.program, {"T:1320:lone", "T:1320:CT", "T:1321:400", "T:1322:40", "T:1321:999",
                               "T:1322:7", "T:1320:bone", "T:1322:500", "T:1321:2000", "T:1320:tail"});
    f.presets.TabShown();
    // lone and tail have no values of their own and are dropped, the stray 999 and 7 after CT are
    // ignored, and bone takes 500 and 2000 although its level comes before its width.
    EXPECT_EQ(f.presets.Names(), (QStringList{QStringLiteral("CT"), QStringLiteral("bone")}));
    EXPECT_EQ(f.presets.Widths(), (QStringList{QStringLiteral("400"), QStringLiteral("2000")}));
    EXPECT_EQ(f.presets.Levels(), (QStringList{QStringLiteral("40"), QStringLiteral("500")}));
    // Modifying each preset in turn rewrites the file from the realigned lists, so the dropped
    // records do not come back.
    for (int i : {0, 1}) {
        f.presets.Pick(i);
        f.presets.SetText(1, QStringLiteral("300"));
        f.presets.SetText(2, QStringLiteral("30"));
        f.presets.Command2_Click();
    }
    EXPECT_EQ(ReadAll(f.PresetFile()), Fixture(f.program, {"T:1320:CT", "T:1321:300", "T:1322:30", "T:1320:bone",
                                                           "T:1321:300", "T:1322:30"}));
}

TEST(PresetTab, AFailedWriteLeavesTheOldFileWhole)
{
    PaletteFiles f;
    f.presets.TabShown();
    f.presets.AddPreset(1320, QStringLiteral("CT"));
    f.presets.AddPreset(1321, QStringLiteral("400"));
    f.presets.AddPreset(1322, QStringLiteral("40"));
    f.presets.Pick(0);
    f.presets.Command2_Click();
    const std::string before = ReadAll(f.PresetFile());
    ASSERT_FALSE(before.empty());
    // The data folder becomes read-only, so the next store must fail.
    ASSERT_EQ(chmod((f.program / "data").c_str(), 0555), 0);
    f.presets.SetText(0, QStringLiteral("CT2"));
    // A non-root process is refused by the folder permissions directly.
    if (geteuid() != 0) {
        f.presets.Command2_Click();
        EXPECT_EQ(f.box.Texts().size(), 1);
    } else {
        // Root writes into read-only folders: the save runs as nobody in a child.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // If the child cannot drop to the unprivileged ids it exits with 3, which fails the
            // status check below.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            f.presets.Command2_Click();
            // _exit ends the child without running the test framework's or the fixture's cleanup a
            // second time; the exit code carries the single-message-box check back to the parent.
            _exit(f.box.Texts().size() == 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Write permission is restored before reading, so the temporary folder can also be removed at
    // the end.
    chmod((f.program / "data").c_str(), 0755);
    EXPECT_EQ(ReadAll(f.PresetFile()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.program / "data"), {}), 1);  // no temporary left
}

TEST(ImageLayout, LinePositionsAndCaption)
{
    // One row or column needs no dividing line; n divisions give n - 1 lines.
    EXPECT_TRUE(ImageLayoutGeometry::RowLines(1).empty());
    EXPECT_TRUE(ImageLayoutGeometry::ColumnLines(1).empty());
    EXPECT_EQ(ImageLayoutGeometry::Caption(1, 1), QStringLiteral("1×1"));
    const auto rows = ImageLayoutGeometry::RowLines(2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].y1, 90 + 608);  // 1215 / 2 = 607.5 -> 608
    EXPECT_EQ(rows[0].x1, 75);
    EXPECT_EQ(rows[0].x2, 75 + 1725);
    // The column step 1725 / 9 ≈ 191.7 is rounded to 192 before multiplying, so the eighth line
    // sits at 75 + 8 × 192 = 1611 rather than at 75 + 1533 = 1608.
    const auto cols = ImageLayoutGeometry::ColumnLines(9);
    ASSERT_EQ(cols.size(), 8u);
    for (std::size_t k = 0; k < cols.size(); ++k)
        EXPECT_EQ(cols[k].x1, 75 + static_cast<int>(k + 1) * 192);
    EXPECT_EQ(ImageLayoutGeometry::RowLines(4)[0].y1, 90 + 304);  // 303.75 -> 304
    EXPECT_EQ(ImageLayoutGeometry::Caption(0, 12), QStringLiteral("1×9"));  // kept within 1-9
    EXPECT_EQ(ImageLayoutGeometry::Colours(false).control, 0xFFFFC0u);
    EXPECT_EQ(ImageLayoutGeometry::Colours(true).lines, 0x000000u);
}

TEST(LayoutChooser, FileAddDeleteConfirm)
{
    PaletteFiles f;
    // The 1×1, 2×3 list of the file format, plus records the chooser must skip:
    // a 1301 without its own 1300, and a layout of 12 rows.
    const std::string stored = Fixture(f.program, {"L:1300:1", "L:1301:1", "L:1301:4", "L:1300:2", "L:1301:3",
                                                   "L:1300:12", "L:1301:2"});
    // The rows record 12 is outside 1 to 9, so it and its columns record are skipped, along with
    // the second 1301 after 1×1.
    std::ofstream(f.LayoutFile(), std::ios::binary) << stored;
    f.layouts.Load();
    using Cell = LayoutChooserLogic::Cell;
    ASSERT_EQ(f.layouts.Cells(), (std::vector<Cell>{{1, 1}, {2, 3}}));
    // No cell is chosen after loading, so OK is off.
    EXPECT_FALSE(f.layouts.OkEnabled());

    // Adding 2×3 again does nothing; 3×2 is new.
    f.layouts.cmdAdd_Click(QStringLiteral("2"), QStringLiteral("3"));
    f.layouts.cmdAdd_Click(QStringLiteral("3"), QStringLiteral("2"));
    EXPECT_EQ(f.layouts.Cells().size(), 3u);
    // Three cells fit without scrolling; the maximum is the count less three: 5 - 3 = 2 here and 4
    // - 3 = 1 after the delete.
    EXPECT_FALSE(f.layouts.ScrollEnabled());
    f.layouts.cmdAdd_Click(QStringLiteral("4"), QStringLiteral("4"));
    f.layouts.cmdAdd_Click(QStringLiteral("5"), QStringLiteral("5"));
    EXPECT_TRUE(f.layouts.ScrollEnabled());
    EXPECT_EQ(f.layouts.ScrollMaximum(), 2);  // five cells

    // Deleting the second: the third moves up; both buttons off until the next click.
    f.layouts.CellClicked(1);
    EXPECT_TRUE(f.layouts.DeleteEnabled());
    f.layouts.cmdDelete_Click();
    EXPECT_EQ(f.layouts.Cells(), (std::vector<Cell>{{1, 1}, {3, 2}, {4, 4}, {5, 5}}));
    EXPECT_FALSE(f.layouts.OkEnabled());
    EXPECT_EQ(f.layouts.ScrollMaximum(), 1);

    // Cancel leaves the file as it was.
    int unloads = 0;
    f.layouts.unload = [&] { ++unloads; };
    // Cancel unloads without writing, so the added and deleted cells never reach the file.
    f.layouts.cmdCancel_Click();
    EXPECT_EQ(ReadAll(f.LayoutFile()), stored);

    // Reload, choose 2×3 and confirm: SetView(3, 2), the file rewritten in list order.
    f.layouts.Load();
    f.viewer.ClearCalls();
    f.layouts.CellClicked(1);
    f.layouts.cmdOK_Click();
    // SetView takes the columns first: the cell of 2 rows and 3 columns gives SetView(3,2).
    EXPECT_EQ(f.viewer.Calls(), QStringList{QStringLiteral("SetView(3,2)")});
    // The rewrite keeps only the records that made cells, so the skipped ones are gone.
    EXPECT_EQ(ReadAll(f.LayoutFile()), Fixture(f.program, {"L:1300:1", "L:1301:1", "L:1300:2", "L:1301:3"}));
    // Both cancel and OK unload the chooser.
    EXPECT_EQ(unloads, 2);
}

// A layout file of 20,000 records builds no more cells than the chooser can
// offer: each of the 81 layouts once, in file order.
TEST(LayoutChooser, AHugeFileBuildsEachLayoutOnce)
{
    PaletteFiles f;
    std::string records;
    for (int k = 0; k < 10000; ++k) {
        // Record k gives rows 1 + k % 9 and columns 1 + (k / 9) % 9, so the first 81 records cover
        // every layout once and the rest repeat them; k = 10 gives the 2×2 found at index 10.
        const std::int32_t rows = 1 + k % 9, cols = 1 + (k / 9) % 9;
        for (const auto& [code, value] : {std::pair{1300, rows}, std::pair{1301, cols}}) {
            // Each record is a header of four ints followed by a four-byte value, built here
            // without the fixture script.
            const std::int32_t header[4] = {code, 4, 2, 0};
            records.append(reinterpret_cast<const char*>(header), sizeof header);
            records.append(reinterpret_cast<const char*>(&value), 4);
        }
    }
    std::ofstream(f.LayoutFile(), std::ios::binary) << records;
    int changes = 0;
    f.layouts.changed = [&] { ++changes; };
    f.layouts.Load();
    ASSERT_EQ(f.layouts.Cells().size(), 81u);
    EXPECT_EQ(f.layouts.Cells()[10], (LayoutChooserLogic::Cell{2, 2}));
    // changed fires on each rebuild of the face; the bound of 100 allows the 81 cells plus a few,
    // but not one rebuild per record.
    EXPECT_LE(changes, 100);  // the face rebuilds once per cell, not per record
}

TEST(LayoutChooser, OneCellCannotBeDeletedAndADoubleClickApplies)
{
    PaletteFiles f;
    f.layouts.Load();
    EXPECT_TRUE(f.layouts.Cells().empty());  // missing file
    f.layouts.cmdAdd_Click(QStringLiteral("2"), QStringLiteral("2"));
    f.layouts.CellClicked(0);
    EXPECT_TRUE(f.layouts.OkEnabled());
    // With a single cell Delete stays off and a delete click does nothing, so the chooser never
    // becomes empty.
    EXPECT_FALSE(f.layouts.DeleteEnabled());
    f.layouts.cmdDelete_Click();
    EXPECT_EQ(f.layouts.Cells().size(), 1u);
    // A double click applies the cell and writes the file, as OK would.
    f.layouts.CellDoubleClicked(0);
    EXPECT_EQ(f.viewer.Calls().last(), QStringLiteral("SetView(2,2)"));
    EXPECT_EQ(ReadAll(f.LayoutFile()), Fixture(f.program, {"L:1300:2", "L:1301:2"}));
    // A device that cannot name a file: neither read nor written.
    f.state.LoginDevice = QStringLiteral("../x");
    f.files.ClearCalls();
    f.layouts.Load();
    EXPECT_TRUE(f.files.Calls().isEmpty());
}

}  // namespace
