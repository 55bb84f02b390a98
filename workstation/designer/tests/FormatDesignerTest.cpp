// The format designer's logic against recording doubles of the document, the
// record and view controls, the page strip, the dialogs and the face.
#include "workstation/designer/FormatDesigner.h"
#include "workstation/designer/TypedName.h"
#include "workstation/designer/testing/RecordingDesignerFace.h"
#include "workstation/designer/testing/RecordingFormatDialogs.h"
#include "workstation/testing/RecordingPageStrip.h"
#include "workstation/testing/RecordingRecordControl.h"
#include "workstation/testing/RecordingReportFormatControl.h"
#include "workstation/testing/RecordingViewerControl.h"

#include "platform/loop/RecordingMessageBox.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using platform::MessageBoxResult;

namespace {

// A document with a selected object of a chosen kind; SavePart writes a file as the
// real one does, so the test sees what reached the disk.
class Document : public RecordingReportFormatControl {
public:
    // Id that GetCurrentObject reports; 0 stands for no selected object, which the "no object
    // selected" part case relies on.
    std::int32_t current = 0;
    // Kind of each object id; an id not in the map reports kind 0.
    std::map<std::int32_t, std::int32_t> kinds;
    // When false, SavePart records the call but writes nothing and returns false, which drives the
    // kPartNotSaved case.
    bool saveResult = true;
    std::int32_t GetCurrentObject() override { return current; }
    std::int32_t GetObjectKind(std::int32_t id) override { return kinds.count(id) ? kinds[id] : 0; }
    // The call is recorded before anything else, so the path shows in Calls even when the save is
    // made to fail.
    bool SavePart(const QString& path) override
    {
        Add("SavePart", path);
        if (!saveResult)
            return false;
        QFile file(path);
        // True only when the file opens and all four bytes of "part" are written; a file already
        // holding "old!" therefore reads back differently.
        return file.open(QIODevice::WriteOnly) && file.write("part") == 4;
    }
};

// Answers only the name 姓名 (with 张伟) and an empty string for every other name, recording each
// request with its index.
class Record : public RecordingRecordControl {
public:
    QString GetValue(const QString& name, std::int32_t n) override
    {
        Add("GetValue", name, n);
        return name == QStringLiteral("姓名") ? QStringLiteral("张伟") : QString();
    }
};

// A fresh fixture per test or case: a temporary program folder holding data/format/part and
// data/format/CT, the recording doubles wired into HostedControls, and a designer driven by them.
struct Fixture {
    Fixture()
    {
        // A failure here is reported, but construction goes on.
        EXPECT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("data/format/part"));
        QDir(folder.path()).mkpath(QStringLiteral("data/format/CT"));
        controls.reportFormat = &document;
        controls.record = &record;
        controls.viewer = &viewer;
        controls.reportPages = &strip;
        // The group callback reads the member on each call, so clearing group later in a test
        // changes what the designer sees, as FormatListForTheNameDialog does.
        designer = std::make_unique<FormatDesigner>(face, controls, folder.path(), [this] { return group; });
        designer->SetDialogs(&dialogs);
        // The dialog double gets the same document double the designer works on.
        dialogs.document = &document;
    }
    // The path a part named NAME is expected at, e.g. Part("签名") gives
    // FOLDER/data/format/part/签名.dat, the argument InsertPart and DeletePart are checked against.
    QString Part(const QString& name) const { return folder.path() + "/data/format/part/" + name + ".dat"; }
    // A design-mode grid of three rows, the second selected.
    void Grid()
    {
        // Row index 1 (文字 = 肝脏) is selected, which the designer reports as SelectItem 2 because
        // its rows count from 1.
        face.design = true;
        face.grid = {{"左", "100"}, {"文字", "肝脏"}, {"字体", "1"}};
        face.selectedRow = 1;
    }

    // Members are built in declaration order, so the folder exists before the designer's
    // constructor uses its path.
    QTemporaryDir folder;
    QString group = QStringLiteral("CT");
    RecordingDesignerFace face;
    Document document;
    Record record;
    RecordingViewerControl viewer;
    RecordingPageStrip strip;
    RecordingFormatDialogs dialogs;
    HostedControls controls;
    platform::RecordingMessageBox boxes;
    // Declared after boxes so the recording box exists before it is installed for the fixture's
    // lifetime.
    platform::ScopedMessageBox scoped{boxes};
    // Declared last, so the designer is destroyed first, before the doubles it points at.
    std::unique_ptr<FormatDesigner> designer;
};

// Each combo and button handler is run through a member-function pointer against a preset format
// list and index, and the document calls it makes are compared.
TEST(FormatDesigner, FormatListAndFormatButtons)
{
    Fixture f;
    // Expected format file: the group's folder, the listed name and ".rep".
    const QString rep = f.folder.path() + "/data/format/CT/常规报告.rep";
    struct Case {
        const char* what;
        QStringList formats;
        int index;
        // Pointer to the FormatDesigner handler this case runs.
        void (FormatDesigner::*action)();
        QStringList calls;
    } cases[] = {
        {"click opens, updates, redraws", {"常规报告"}, 0, &FormatDesigner::Combo1_Click,
         {"OpenFormat(" + rep + ")", "UpdateVariables()", "Redraw(0)"}},
        {"click with nothing selected", {"常规报告"}, -1, &FormatDesigner::Combo1_Click, {}},
        {"click on an empty list", {}, 0, &FormatDesigner::Combo1_Click, {}},
        {"an entry that cannot name a file there", {"../x"}, 0, &FormatDesigner::Combo1_Click, {}},
        {"保存 writes the selected format", {"常规报告"}, 0, &FormatDesigner::Command14_Click,
         {"SaveFormat(" + rep + ")"}},
        {"保存 with an empty list does nothing", {}, -1, &FormatDesigner::Command14_Click, {}},
        {"添加一页", {}, -1, &FormatDesigner::Command21_Click, {"AddPage()"}},
    };
    for (const Case& c : cases) {
        f.face.formats = c.formats;
        f.face.formatIndex = c.index;
        // The fixture is shared by all cases, so earlier calls are cleared to compare only this
        // action's calls.
        f.document.ClearCalls();
        (f.designer.get()->*c.action)();
        // An index of -1, an empty list or a name such as "../x" that would leave the folder
        // yields no document call at all.
        EXPECT_EQ(f.document.Calls(), c.calls) << c.what;
    }
    // 删除一页 takes the strip's current page (the strip counts from 0, the document from 1).
    f.strip.SetSelect(1);
    f.document.ClearCalls();
    f.designer->Command20_Click();
    // Strip index 1 becomes page 2 of the document.
    EXPECT_EQ(f.document.Calls(), QStringList{"DeletePage(2)"});
}

// Before a new format, a pending editor value is committed, and after it the grid is listed again
// for the current object.
TEST(FormatDesigner, NewFormatCommitsTheEditorListsTheGridAndOpensTheNameDialog)
{
    Fixture f;
    f.Grid();
    f.document.current = 7;
    f.designer->PropertySelect();  // editor on row 2
    // Differs from the row's 肝脏, so the commit sends it.
    f.face.editorText = QStringLiteral("脾脏");
    // Expected order: SetProperty and Redraw from the commit, then NewFormat, then ListProperties
    // for object 7.
    f.designer->Command15_Click();
    EXPECT_EQ(f.document.Calls(), (QStringList{"SetProperty(7,文字,脾脏)", "Redraw(0)", "NewFormat()",
                                               "ListProperties(7)"}));
    // The editor is hidden after the commit, and the name dialog is opened once.
    EXPECT_FALSE(f.face.editorShown);
    EXPECT_EQ(f.dialogs.Calls(), QStringList{"NewFormatName()"});
    // Outside design mode the grid is left alone.
    f.face.design = false;
    f.document.ClearCalls();
    f.designer->Command15_Click();
    // Only NewFormat: no commit and no relisting outside design mode.
    EXPECT_EQ(f.document.Calls(), QStringList{"NewFormat()"});
}

// Command12 saves the selected object as a named part, checking the name, the list and the disk
// before it writes.
TEST(FormatDesigner, SavingAPart)
{
    struct Case {
        const char* what;
        QString name;
        QStringList listed;
        std::int32_t current;
        bool fileThere;
        // A reply is queued only for cases where an unlisted file already exists and the overwrite
        // prompt is expected; No keeps the old file.
        std::optional<MessageBoxResult> reply;
        bool saveWorks;
        QStringList boxes;
        // True only if the part file afterwards holds exactly the bytes SavePart writes.
        bool written;
        // A new name is appended after the names already listed, e.g. 头部a then 头部A, since listed
        // names compare exactly.
        QStringList listAfter;
    } cases[] = {
        {"empty name", "", {}, 5, false, {}, true, {FormatDesigner::kEnterName}, false, {}},
        {"name already listed", "头部", {"头部"}, 5, true, {}, true, {FormatDesigner::kPartExists}, false, {"头部"}},
        {"listed names compare exactly", "头部A", {"头部a"}, 5, false, {}, true, {}, true, {"头部a", "头部A"}},
        {"a path separator", "../evil", {}, 5, false, {}, true, {FormatDesigner::kBadPartName}, false, {}},
        {"a backslash", "a\\b", {}, 5, false, {}, true, {FormatDesigner::kBadPartName}, false, {}},
        {"a colon", "c:x", {}, 5, false, {}, true, {FormatDesigner::kBadPartName}, false, {}},
        {"two dots", "a..b", {}, 5, false, {}, true, {FormatDesigner::kBadPartName}, false, {}},
        {"a control character", "a\tb", {}, 5, false, {}, true, {FormatDesigner::kBadPartName}, false, {}},
        {"no object selected: nothing listed", "表头", {}, 0, false, {}, true, {FormatDesigner::kNoObject}, false,
         {}},
        {"saved and listed", "表头", {}, 5, false, {}, true, {}, true, {"表头"}},
        {"a file not listed is kept unless confirmed", "表头", {}, 5, true, MessageBoxResult::No, true,
         {FormatDesigner::kOverwritePart}, false, {}},
        {"confirmed overwrite", "表头", {}, 5, true, MessageBoxResult::Yes, true, {FormatDesigner::kOverwritePart},
         true, {"表头"}},
        {"a failed write is said and not listed", "表头", {}, 5, false, {}, false, {FormatDesigner::kPartNotSaved},
         false, {}},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so files and lists from one case cannot reach the next.
        Fixture f;
        f.face.partName = c.name;
        f.face.parts = c.listed;
        f.document.current = c.current;
        f.document.saveResult = c.saveWorks;
        // Computed even for rejected names; it is only read back when the name is not empty.
        const QString file = f.Part(c.name);
        // An existing file holds "old!", so a kept file reads back different from "part".
        if (c.fileThere && !c.name.isEmpty()) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly)) << c.what;
            old.write("old!");
        }
        if (c.reply)
            f.boxes.QueueReply(*c.reply);
        // Every message box it raises is checked for both text and caption.
        f.designer->Command12_Click();
        EXPECT_EQ(f.boxes.Texts(), c.boxes) << c.what;
        for (const auto& box : f.boxes.Boxes())
            EXPECT_EQ(box.caption, QStringLiteral("Merevane")) << c.what;
        EXPECT_EQ(f.face.parts, c.listAfter) << c.what;
        QByteArray bytes;
        // Reading is skipped for the empty name, and a missing file leaves bytes empty.
        if (QFile in(file); !c.name.isEmpty() && in.open(QIODevice::ReadOnly))
            bytes = in.readAll();
        // "old!" or a missing file both count as not written.
        EXPECT_EQ(bytes == "part", c.written) << c.what;
        // Nothing was written outside the parts folder.
        EXPECT_FALSE(QFile::exists(f.folder.path() + "/data/format/evil.dat")) << c.what;
    }
}

// Double-clicking a part inserts it only into a region and needs a selected list entry; Command13
// deletes the selected part's file and drops it from the list.
TEST(FormatDesigner, DeletingAndInsertingParts)
{
    Fixture f;
    f.face.parts = {"表头", "签名"};
    f.document.current = 9;
    // Object 9 is a region and 10 a text.
    f.document.kinds = {{9, FormatDesigner::kRegion}, {10, FormatDesigner::kText}};
    f.designer->List2_DblClick();  // nothing selected in the list
    f.face.partIndex = 1;
    // partIndex 1 selects 签名 while region 9 is current, the one call that reaches the document.
    f.designer->List2_DblClick();
    f.document.current = 10;  // a text: nothing, no message
    f.designer->List2_DblClick();
    EXPECT_EQ(f.document.Calls(), QStringList{"InsertPart(" + f.Part("签名") + ")"});
    // Unlike the menu inserts, a part refused by a text object raises neither a box nor a beep.
    EXPECT_TRUE(f.boxes.Texts().isEmpty());
    EXPECT_TRUE(f.boxes.Beeps().empty());

    f.document.ClearCalls();
    // Deletes 签名, the entry still selected, and removes it from the face's list.
    f.designer->Command13_Click();
    EXPECT_EQ(f.document.Calls(), QStringList{"DeletePart(" + f.Part("签名") + ")"});
    EXPECT_EQ(f.face.parts, QStringList{"表头"});
    f.document.ClearCalls();
    f.designer->Command13_Click();  // nothing selected now
    EXPECT_TRUE(f.document.Calls().isEmpty());
}

// PageChanged(total, page) updates only the strip values that differ: with the strip at total 2
// and index 0, (2,1) changes nothing, (3,1) only sets the total, and (3,3) only selects index 2.
TEST(FormatDesigner, PageStripFollowsTheDocumentOnlyWhenItDiffers)
{
    Fixture f;
    // The strip counts its pages from 0, the document from 1.
    f.strip.SetTotle(2);
    f.strip.SetSelect(0);
    f.strip.ClearCalls();
    f.designer->PageChanged(2, 1);
    EXPECT_TRUE(f.strip.Calls().isEmpty());
    f.designer->PageChanged(3, 1);
    f.designer->PageChanged(3, 3);
    EXPECT_EQ(f.strip.Calls(), (QStringList{"SetTotle(3)", "SetSelect(2)"}));
    // Strip index 1 sets page 2 of the document, then redraws.
    f.designer->PageLable2_CurrentPage(1);
    EXPECT_EQ(f.document.Calls(), (QStringList{"SetCurrentPage(2)", "Redraw(0)"}));
}

// The design checkbox switches the design controls and edit mode; the grid is cleared and relisted
// only when entering design mode.
TEST(FormatDesigner, DesignModeSwitchesControlsAndGrid)
{
    Fixture f;
    f.document.current = 4;
    // Starting leaves the design controls off.
    f.designer->Start();
    EXPECT_FALSE(f.face.designControls);
    f.face.grid = {{"old", "x"}};
    f.face.design = true;
    // Entering design mode clears the old grid, sets edit mode (1,0) and lists object 4.
    f.designer->Check1_Click();
    EXPECT_TRUE(f.face.designControls);
    EXPECT_TRUE(f.face.grid.empty());
    EXPECT_EQ(f.document.Calls(), (QStringList{"SetEditMode(1,0)", "ListProperties(4)"}));
    f.document.ClearCalls();
    f.face.design = false;
    // Leaving sets edit mode (1,1) with no listing.
    f.designer->Check1_Click();
    EXPECT_FALSE(f.face.designControls);
    EXPECT_EQ(f.document.Calls(), QStringList{"SetEditMode(1,1)"});
    // A selection lists the grid only in design mode.
    f.document.ClearCalls();
    // Outside design mode a selection makes no call; only the second call, in design mode, lists
    // object 6.
    f.designer->ObjectSelected(6);
    f.face.design = true;
    f.designer->ObjectSelected(6);
    EXPECT_EQ(f.document.Calls(), QStringList{"ListProperties(6)"});
}

// Loss of focus hides the editor and sends the value only when it differs from the row; an emptied
// value counts as a change.
TEST(FormatDesigner, CommitSendsOnlyAChangedValue)
{
    struct Case {
        const char* what;
        QString typed;
        int selectItem;  // row under the editor, 1-based; 0 = editor never placed
        QStringList calls;
        QString rowValue;
    } cases[] = {
        {"unchanged", "肝脏", 2, {}, "肝脏"},
        {"changed", "胆囊", 2, {"SetProperty(3,文字,胆囊)", "Redraw(0)"}, "胆囊"},
        {"emptied", "", 2, {"SetProperty(3,文字,)", "Redraw(0)"}, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Grid();
        f.document.current = 3;
        // Places the editor on the selected row, filled with its value 肝脏.
        f.designer->PropertySelect();
        EXPECT_EQ(f.designer->SelectItem(), c.selectItem) << c.what;
        EXPECT_TRUE(f.face.editorShown);
        EXPECT_EQ(f.face.editorText, QStringLiteral("肝脏"));
        f.face.editorText = c.typed;
        // Commits: hides the editor and, for a changed value, sets the property, redraws and
        // writes the value back into the grid row.
        f.designer->Text2_LostFocus();
        EXPECT_FALSE(f.face.editorShown) << c.what;
        EXPECT_EQ(f.document.Calls(), c.calls) << c.what;
        // The grid row always ends holding the typed text.
        EXPECT_EQ(f.face.grid[1].second, c.rowValue) << c.what;
        // A second loss of focus finds the editor hidden: nothing more.
        f.document.ClearCalls();
        f.designer->Text2_LostFocus();
        EXPECT_TRUE(f.document.Calls().isEmpty()) << c.what;
    }
    // The grid was listed again under the editor: a row it no longer names sends nothing.
    Fixture f;
    f.Grid();
    // Editor on row 3 (字体).
    f.face.selectedRow = 2;
    f.designer->PropertySelect();
    // Row 3 no longer exists, so the commit finds no row and sends nothing.
    f.face.grid.resize(1);
    f.face.editorText = QStringLiteral("9");
    f.designer->CommitEditor();
    EXPECT_TRUE(f.document.Calls().isEmpty());
}

// PropertyEdit(mode, text) either stores text directly or, in mode 1, dispatches on a type name to
// the editor, the font dialog or the value chooser.
TEST(FormatDesigner, PropertyEditByModeAndType)
{
    struct Case {
        const char* what;
        // 0 stores the text into the selected row, 1 treats it as a type name, and other modes do
        // nothing.
        std::int32_t mode;
        QString text;
        // nullopt makes the font dialog return as cancelled, leaving the row unchanged.
        std::optional<std::int32_t> fontChoice;
        QStringList documentCalls;
        QStringList dialogCalls;
        QString rowValue;
        bool editor;
    } cases[] = {
        {"mode 0 stores the text", 0, "新值", {}, {"SetProperty(3,文字,新值)", "Redraw(0)"}, {}, "新值", false},
        {"STRING places the editor", 1, "STRING", {}, {}, {}, "肝脏", true},
        {"FONT chosen", 1, "FONT", 2, {"ListFonts()", "SetProperty(3,文字,2)", "Redraw(0)"}, {"EditFonts(0)"}, "2",
         false},
        {"FONT cancelled", 1, "FONT", {}, {"ListFonts()"}, {"EditFonts(0)"}, "肝脏", false},
        {"VALUE opens the chooser", 1, "VALUE", {}, {}, {"ChooseValue()"}, "肝脏", false},
        {"COLOR does nothing", 1, "COLOR", {}, {}, {}, "肝脏", false},
        {"another mode does nothing", 2, "STRING", {}, {}, {}, "肝脏", false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Grid();
        f.document.current = 3;
        f.dialogs.fontChoice = c.fontChoice;
        // Object 3 is current and row 文字 is selected in every case.
        f.designer->PropertyEdit(c.mode, c.text);
        EXPECT_EQ(f.document.Calls(), c.documentCalls) << c.what;
        EXPECT_EQ(f.dialogs.Calls(), c.dialogCalls) << c.what;
        EXPECT_EQ(f.face.grid[1].second, c.rowValue) << c.what;
        EXPECT_EQ(f.face.editorShown, c.editor) << c.what;
    }
    // FONT hands the row's number to the dialog; VALUE marks the row for the chooser.
    Fixture f;
    f.Grid();
    f.face.selectedRow = 2;
    // With row 字体 = 1 selected, FONT calls EditFonts(1); with the 文字 row it was EditFonts(0).
    f.designer->PropertyEdit(1, QStringLiteral("FONT"));
    f.designer->PropertyEdit(1, QStringLiteral("VALUE"));
    EXPECT_EQ(f.dialogs.Calls(), (QStringList{"EditFonts(1)", "ChooseValue()"}));
    // VALUE leaves the 1-based row 3 recorded for the chooser.
    EXPECT_EQ(f.designer->SelectItem(), 3);
    EXPECT_TRUE(f.designer->HasSelectedRow());
    // RowName and SetRowValue also count rows from 1, so 3 reaches grid index 2.
    EXPECT_EQ(f.designer->RowName(3), QStringLiteral("字体"));
    f.designer->SetRowValue(3, QStringLiteral("0"));
    EXPECT_EQ(f.face.grid[2].second, QStringLiteral("0"));
    // Past the three rows the name is empty.
    EXPECT_EQ(f.designer->RowName(4), QString());
    // Without a selected row nothing is chosen or edited.
    f.face.selectedRow = -1;
    f.document.ClearCalls();
    // Without a selected row, neither the double-click nor PropertyEdit reaches the document.
    f.designer->ListView2_DblClick();
    f.designer->PropertyEdit(0, QStringLiteral("x"));
    EXPECT_TRUE(f.document.Calls().isEmpty());
    EXPECT_FALSE(f.designer->HasSelectedRow());
    f.face.selectedRow = 0;
    // A right click hands the selected row's name and value to ChooseProperty.
    f.designer->ListView2_RightButton();
    EXPECT_EQ(f.document.Calls(), QStringList{"ChooseProperty(左,100)"});
}

// Menu inserts need the selected object to be of kind 1, else one beep; delete and level changes
// apply to any kind and then redraw and relist object 8.
TEST(FormatDesigner, InsertingOnlyIntoARegionElseABeep)
{
    struct Case {
        // InsertObject's second argument is 3 for text, 2 for a variable and 4 for a picture;
        // LevelDown sends ChangeLevel(1) and LevelUp ChangeLevel(0).
        FormatMenuEntry entry;
        std::int32_t kind;  // of the selected object
        QStringList calls;
        // Kinds 3 and 0 refused an insert with exactly one beep; InsertMacro and MoveCursor give
        // neither call nor beep.
        std::size_t beeps;
    } cases[] = {
        {FormatMenuEntry::InsertText, 1, {"InsertObject(8,3)", "Redraw(0)", "ListProperties(8)"}, 0},
        {FormatMenuEntry::InsertVariable, 1, {"InsertObject(8,2)", "Redraw(0)", "ListProperties(8)"}, 0},
        {FormatMenuEntry::InsertPicture, 1, {"InsertObject(8,4)", "Redraw(0)", "ListProperties(8)"}, 0},
        {FormatMenuEntry::InsertText, 3, {}, 1},
        {FormatMenuEntry::InsertPicture, 0, {}, 1},
        {FormatMenuEntry::DeleteObject, 3, {"DeleteObject()", "Redraw(0)", "ListProperties(8)"}, 0},
        {FormatMenuEntry::LevelDown, 1, {"ChangeLevel(1)", "Redraw(0)", "ListProperties(8)"}, 0},
        {FormatMenuEntry::LevelUp, 2, {"ChangeLevel(0)", "Redraw(0)", "ListProperties(8)"}, 0},
        {FormatMenuEntry::InsertMacro, 1, {}, 0},
        {FormatMenuEntry::MoveCursor, 1, {}, 0},
        {FormatMenuEntry::SplitRegion, 1, {}, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.face.design = true;
        f.document.current = 8;
        f.document.kinds[8] = c.kind;
        // Each case runs in design mode on object 8.
        f.designer->MenuChosen(c.entry);
        EXPECT_EQ(f.document.Calls(), c.calls) << int(c.entry);
        EXPECT_EQ(f.boxes.Beeps().size(), c.beeps) << int(c.entry);
        // SplitRegion goes to the dialogs, not the document.
        EXPECT_EQ(f.dialogs.Calls(),
                  c.entry == FormatMenuEntry::SplitRegion ? QStringList{"SplitRegion()"} : QStringList{})
            << int(c.entry);
    }
}

// The insert entries follow design mode and the object's kind, delete follows design mode only,
// and MoveCursor and the level entries are always shown.
TEST(FormatDesigner, ContextMenuVisibilityByKindAndMode)
{
    using E = FormatMenuEntry;
    // These five entries are shown or hidden together.
    const E inserts[] = {E::InsertText, E::InsertVariable, E::InsertMacro, E::InsertPicture, E::SplitRegion};
    struct Case {
        bool design;
        std::int32_t kind;
        std::optional<bool> insertsShown;  // nullopt: as the previous popup left them
        bool deleteShown;
    } cases[] = {
        {true, 1, true, true},   {true, 0, false, true},  {true, 2, false, true},  {true, 4, false, true},
        {true, 6, false, true},  {true, 7, {}, true},      {true, -1, {}, true},    {false, 1, false, false},
        {false, 7, false, false},
    };
    // Running every case from both starting states separates entries the popup sets (kind 1 shown;
    // 0, 2, 4, 6 hidden; any kind outside design mode hidden) from those left as they were (kinds
    // 7 and -1).
    for (bool before : {true, false})
        for (const Case& c : cases) {
            Fixture f;
            f.face.design = c.design;
            for (E e : inserts)
                f.face.menu[e] = before;
            f.designer->ContextMenu(c.kind);
            for (E e : inserts)
                EXPECT_EQ(f.face.MenuEntryVisible(e), c.insertsShown.value_or(before))
                    << c.design << " kind " << c.kind << " entry " << int(e);
            EXPECT_EQ(f.face.MenuEntryVisible(E::DeleteObject), c.deleteShown) << c.kind;
            for (E e : {E::MoveCursor, E::LevelUp, E::LevelDown})
                EXPECT_TRUE(f.face.MenuEntryVisible(e));
            // Each ContextMenu call pops up exactly once.
            EXPECT_EQ(f.face.popups, 1);
        }
}

// Document events are forwarded: listings to the face, variable requests to the record and back to
// the document, print requests to the viewer and font entries to the dialogs.
TEST(FormatDesigner, DocumentEventsReachTheirPeers)
{
    Fixture f;
    f.designer->FormatListed(QStringLiteral("常规报告"));
    f.designer->PartListed(QStringLiteral("表头"));
    f.designer->PropertyRow(QStringLiteral("左"), QStringLiteral("100"));
    EXPECT_EQ(f.face.formats, QStringList{"常规报告"});
    EXPECT_EQ(f.face.parts, QStringList{"表头"});
    ASSERT_EQ(f.face.grid.size(), 1u);
    f.designer->VariableRequest(QStringLiteral("姓名"));
    // The value is fetched with index -1, and the answer is set as the variable on the document.
    EXPECT_EQ(f.record.Calls(), QStringList{"GetValue(姓名,-1)"});
    EXPECT_EQ(f.document.Calls(), QStringList{"SetVariable(姓名,张伟)"});
    f.designer->PrintImageRequest(3);
    EXPECT_EQ(f.viewer.Calls(), QStringList{"PrintImage(3)"});
    f.designer->FontEntry(QStringLiteral("宋体"), 12);
    f.designer->FontEntry(QStringLiteral("黑体"), 16);
    // Font rows are numbered from 0 in the order they arrive.
    EXPECT_EQ(f.dialogs.fontRows, (QStringList{"0 宋体 12", "1 黑体 16"}));
}

TEST(FormatDesigner, FormatListForTheNameDialog)
{
    Fixture f;
    // Program folder, data/format/ and the group from the callback, ending in a slash.
    EXPECT_EQ(f.designer->FormatFolder(), f.folder.path() + "/data/format/CT/");
    f.designer->AppendFormat(QStringLiteral("甲"));
    f.designer->AppendFormat(QStringLiteral("乙"));
    EXPECT_EQ(f.designer->FormatNames(), (QStringList{"甲", "乙"}));
    // Selects the combo entry and opens 乙.rep, then updates variables and redraws, the same calls
    // a combo click makes.
    f.designer->SelectFormat(1);
    EXPECT_EQ(f.face.formatIndex, 1);
    EXPECT_EQ(f.document.Calls(), (QStringList{"OpenFormat(" + f.designer->FormatFolder() + "乙.rep)",
                                               "UpdateVariables()", "Redraw(0)"}));
    f.document.ClearCalls();
    // Index 5 is past the two listed names: nothing opens.
    f.designer->SelectFormat(5);
    EXPECT_TRUE(f.document.Calls().isEmpty());
    // No group chosen yet: no format file.
    f.group.clear();
    // With an empty group, FormatFile returns an empty string rather than a path.
    EXPECT_EQ(f.designer->FormatFile(QStringLiteral("甲")), QString());
}

// A typed name must be usable as a single file name inside its folder.
TEST(TypedName, RefusesWhatCouldLeaveTheFolderOrHideInIt)
{
    const struct {
        QString name;
        // Accepted are ordinary names, spaces and a single inner dot; refused are empty or
        // dot-only names, a leading dot, "..", slashes, backslashes, colons, control characters
        // (including DEL) and a 300-character name.
        bool safe;
    } cases[] = {
        {"表头", true},       {"head 1", true},  {"a.b", true},     {"", false},       {".", false},
        {"..", false},        {".hidden", false}, {"a..b", false},   {"a/b", false},    {"a\\b", false},   {"c:", false},
        {"a\nb", false},      {"a\x7f", false},  {QString(300, QLatin1Char('x')), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeTypedName(c.name, QStringLiteral(".dat")), c.safe) << c.name.toStdString();
}

}  // namespace
