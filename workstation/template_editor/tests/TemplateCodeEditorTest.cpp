// The template code editor's rules without its window: where the caret counts as
// inside an object, the options shown, the lock, SaveCode, option edits, the keys,
// the insert buttons and saving to the template the editor was loaded from.

#include "workstation/template_editor/TemplateCodeEditor.h"

#include "workstation/testing/RecordingReportContentControl.h"

#include "platform/loop/RecordingMessageBox.h"

#include <gtest/gtest.h>

namespace {

using template_markers::ChoiceSpan;

// One examination case: the code, the caret and selection length set after loading, and what the
// editor must then report.
struct Examined {
    const char* code;
    int caret;
    int selLength;
    bool inside;
    std::optional<ChoiceSpan> current;
    QStringList options;
    bool locked;
};

// The caret placed after loading (which examined position 0) and examined again.
TEST(TemplateCodeEditor, CaretExamination)
{
    // In x@@a^b@@y the object is open 1, close 6, so carets 1 to 7 count as inside and 8 does not;
    // a selection counts when an end lies in an object (1+3 ends at 4, inside), yet then reports
    // no current object.
    const Examined cases[] = {
        // x@@a^b@@y: before x, before the first "@", inside the opening marker, in
        // the content, before and between the closing marker's "@", just after it.
        {"x@@a^b@@y", 0, 0, false, std::nullopt, {}, false},
        {"x@@a^b@@y", 1, 0, true, ChoiceSpan{1, 6}, {"a", "b"}, true},
        {"x@@a^b@@y", 2, 0, true, ChoiceSpan{1, 6}, {"a", "b"}, true},
        {"x@@a^b@@y", 4, 0, true, ChoiceSpan{1, 6}, {"a", "b"}, true},
        {"x@@a^b@@y", 6, 0, true, ChoiceSpan{1, 6}, {"a", "b"}, true},
        {"x@@a^b@@y", 7, 0, true, ChoiceSpan{1, 6}, {"a", "b"}, true},
        {"x@@a^b@@y", 8, 0, false, std::nullopt, {}, false},
        {"x@@a^b@@y", 9, 0, false, std::nullopt, {}, false},
        // Option splitting: an empty option keeps the rest whole.
        {"@@a^^b@@", 3, 0, true, ChoiceSpan{0, 6}, {"a", "^b"}, true},
        {"@@^a^b@@", 3, 0, true, ChoiceSpan{0, 6}, {"^a^b"}, true},
        {"@@a^b^@@", 3, 0, true, ChoiceSpan{0, 6}, {"a", "b"}, true},
        {"@@@@", 2, 0, true, ChoiceSpan{0, 2}, {}, true},
        // Two objects side by side: the caret just after the first closing marker
        // is just before the second opening one.
        {"@@a@@@@b@@", 5, 0, true, ChoiceSpan{5, 8}, {"b"}, true},
        {"@@a@@@@b@@", 4, 0, true, ChoiceSpan{0, 3}, {"a"}, true},
        // A marker without a partner is literal text.
        {"a@@b", 1, 0, false, std::nullopt, {}, false},
        {"a@@b", 3, 0, false, std::nullopt, {}, false},
        {"@@a@@x@@yz", 8, 0, false, std::nullopt, {}, false},
        {"@@a@@@", 5, 0, false, std::nullopt, {}, false},
        // Selections: from outside into an object, over a whole object, from inside.
        {"ax@@a@@y", 1, 3, true, std::nullopt, {}, true},
        {"ax@@a@@y", 1, 6, false, std::nullopt, {}, false},
        {"ax@@a@@y", 3, 4, true, std::nullopt, {}, true},
        {"ax@@a@@y", 1, 7, false, std::nullopt, {}, false},
    };
    // Each case gets a fresh control and editor, so no caret or lock state carries over between
    // rows.
    for (const Examined& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2+%3").arg(QString::fromUtf8(c.code)).arg(c.caret).arg(c.selLength).toStdString());
        RecordingReportContentControl content;
        content.m_code = QString::fromUtf8(c.code);
        // An empty template path; these cases never save.
        TemplateCodeEditor editor(content, {});
        editor.Load();
        editor.SetCaret(c.caret, c.selLength);
        // IsCode examines the caret just set; the state checked below comes from that examination.
        editor.IsCode();
        EXPECT_EQ(editor.Inside(), c.inside);
        EXPECT_EQ(editor.CurrentObject(), c.current);
        EXPECT_EQ(editor.Options(), c.options);
        EXPECT_EQ(editor.Locked(), c.locked);
        // The first option is selected whenever there is one, Change stays off until Text2 is
        // edited, and Add and insert-literal need a current object, which a selection never has.
        EXPECT_EQ(editor.ListIndex(), c.options.isEmpty() ? -1 : 0);
        EXPECT_EQ(editor.DeleteEnabled(), !c.options.isEmpty());
        EXPECT_FALSE(editor.ChangeEnabled());
        EXPECT_EQ(editor.AddEnabled(), c.current.has_value());
        EXPECT_EQ(editor.InsertLiteralEnabled(), c.current.has_value());
    }
}

// Open loads code, places the caret and examines it; the close callback counts closings so save
// and cancel tests can check them.
struct Fixture : ::testing::Test {
    void Open(const char* code, int caret)
    {
        content.m_code = QString::fromUtf8(code);
        editor.close = [this] { ++closed; };
        editor.Load();
        editor.SetCaret(caret);
        editor.IsCode();
    }
    // Click mirrors the window: caret set, then mouse-up examines; it is also what writes pending
    // option edits back.
    void Click(int caret)
    {
        editor.SetCaret(caret);
        editor.Text1_MouseUp();
    }

    // Messages raised during a test land in box, as the refusal and failed-write tests count.
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scoped{box};
    RecordingReportContentControl content;
    // Save tests expect SaveContent with exactly this path.
    TemplateCodeEditor editor{content, QStringLiteral("/lib/CT/腹部/肝.dat")};
    int closed = 0;
};

TEST_F(Fixture, LoadStartsLockedAtTheStartAndUnlocksOutside)
{
    // Before Load the editor reports locked; Load puts the caret at 0, before "x", which unlocks
    // it.
    content.m_code = QStringLiteral("x@@a@@");
    TemplateCodeEditor fresh(content, {});
    EXPECT_TRUE(fresh.Locked());
    fresh.Load();
    EXPECT_EQ(fresh.Caret(), 0);
    EXPECT_FALSE(fresh.Locked());
    EXPECT_EQ(fresh.Code(), content.m_code);
}

TEST_F(Fixture, SelectionGrowingIntoAnObjectLocks)
{
    Open("ax@@a@@y", 1);
    EXPECT_FALSE(editor.Locked());
    // Shift+Right from the same start: the caret does not move, the selection
    // reaches the opening marker.
    editor.SetCaret(1, 2);
    // The selection 1+2 ends at 3, inside the opening marker at 2, so the key-up examination
    // locks.
    editor.Text1_KeyUp();
    EXPECT_TRUE(editor.Locked());
    editor.SetCaret(1, 0);
    editor.Text1_KeyUp();
    EXPECT_FALSE(editor.Locked());
}

TEST_F(Fixture, ChangingAnOptionAndLeavingWritesItBack)
{
    // Caret 4 lies in the content "a^b"; row 1 selects "b" for editing.
    Open("x@@a^b@@y", 4);
    editor.List1_Click(1);
    EXPECT_EQ(editor.OptionText(), QStringLiteral("b"));
    editor.Text2_Change(QStringLiteral("c"));
    EXPECT_TRUE(editor.ChangeEnabled());
    editor.Command7_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"a", "c"}));
    EXPECT_EQ(editor.ModifiedCount(), 1);
    EXPECT_FALSE(editor.ChangeEnabled());
    EXPECT_EQ(editor.Code(), QStringLiteral("x@@a^b@@y"));  // not yet written
    // Caret 9 is past the object, so leaving it writes "c" back and clears the modified count.
    Click(9);
    EXPECT_EQ(editor.Code(), QStringLiteral("x@@a^c@@y"));
    EXPECT_EQ(editor.ModifiedCount(), 0);
    // The caret went to the start, which was examined.
    EXPECT_EQ(editor.Caret(), 0);
    EXPECT_FALSE(editor.Inside());
}

TEST_F(Fixture, ChangingToAnExistingOptionDoesNothing)
{
    // Renaming to an option already present, or to an empty text, leaves the list and count
    // unchanged.
    Open("@@a^b@@", 3);
    editor.Text2_Change(QStringLiteral("b"));
    editor.Command7_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"a", "b"}));
    EXPECT_EQ(editor.ModifiedCount(), 0);
    editor.Text2_Change(QString());
    editor.Command7_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"a", "b"}));
}

TEST_F(Fixture, AnOptionWithAnAtSignIsRefused)
{
    Open("@@a^b@@x", 3);
    // Text containing the "@@" marker would break the object, so it is refused with one message.
    editor.Text2_Change(QStringLiteral("c@@d"));
    editor.Command7_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"a", "b"}));
    EXPECT_EQ(editor.ModifiedCount(), 0);
    ASSERT_EQ(box.Texts().size(), 1);
    EXPECT_EQ(box.Boxes().front().caption, QStringLiteral("Merevane"));
}

TEST_F(Fixture, AddTwiceAddsOneNewString)
{
    Open("@@a@@", 2);
    int focused = 0;
    editor.focusText2 = [&focused] { ++focused; };
    // The second Add sees "new string" still waiting and adds nothing; focus is asked for once,
    // and an add alone does not count as a modification.
    editor.Command3_Click();
    editor.Command3_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"a", "new string"}));
    EXPECT_EQ(editor.ListIndex(), 1);
    EXPECT_EQ(editor.OptionText(), QStringLiteral("new string"));
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(editor.ModifiedCount(), 0);
}

TEST_F(Fixture, DeleteSelectsTheNextAndCountsUnlessANewStringWaits)
{
    // Deleting row 1 of a, b, c selects the next (c); deleting the last row selects the one
    // before, and each counts.
    Open("@@a^b^c@@", 3);
    editor.List1_Click(1);
    editor.Command4_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"a", "c"}));
    EXPECT_EQ(editor.ListIndex(), 1);
    EXPECT_EQ(editor.ModifiedCount(), 1);
    editor.Command4_Click();  // the last one: the one before it is selected
    EXPECT_EQ(editor.Options(), (QStringList{"a"}));
    EXPECT_EQ(editor.ListIndex(), 0);
    EXPECT_EQ(editor.ModifiedCount(), 2);
    // With "new string" waiting, deleting "a" leaves the count at 2.
    editor.Command3_Click();
    editor.List1_Click(0);
    editor.Command4_Click();
    EXPECT_EQ(editor.Options(), (QStringList{"new string"}));
    EXPECT_EQ(editor.ModifiedCount(), 2);
}

TEST_F(Fixture, DeletingTheOnlyOptionAndClickingElsewhereRemovesTheObject)
{
    // Deleting the only option, then clicking outside, removes the whole object with its markers:
    // x@@a@@y becomes xy.
    Open("x@@a@@y", 3);
    editor.Command4_Click();
    EXPECT_TRUE(editor.Options().isEmpty());
    EXPECT_FALSE(editor.DeleteEnabled());
    EXPECT_TRUE(editor.OptionText().isEmpty());
    Click(7);
    EXPECT_EQ(editor.Code(), QStringLiteral("xy"));
}

TEST_F(Fixture, BackspaceAfterAnAtSignOutsideIsSwallowed)
{
    // Caret 6 follows the closing marker "@" at 5; backspace there locks so it cannot delete it,
    // another key unlocks, after "y" nothing locks, and caret 5 is inside.
    Open("x@@a@@y", 6);  // just after the closing marker
    EXPECT_FALSE(editor.Locked());
    editor.Text1_KeyDown(true);
    EXPECT_TRUE(editor.Locked());
    editor.Text1_KeyUp();
    EXPECT_TRUE(editor.Locked());
    editor.Text1_KeyDown(false);  // any other key
    EXPECT_FALSE(editor.Locked());
    editor.SetCaret(7);
    editor.Text1_KeyDown(true);  // after "y"
    EXPECT_FALSE(editor.Locked());
    editor.SetCaret(5);
    editor.Text1_KeyDown(true);  // between the closing marker's two "@": inside
    EXPECT_TRUE(editor.Locked());
    EXPECT_TRUE(editor.Inside());
}

// One insert case: code, caret, which button, the code and caret after, and the options then
// shown.
struct Inserted {
    const char* code;
    int caret;
    bool object;  // "插入选择对象" rather than "插入字串对象"
    const char* after;
    int caretAfter;
    QStringList options;  // of the object the caret then lies in
};

TEST_F(Fixture, InsertButtonsChooseTheirSide)
{
    // In "@@abc@@" (close 5), carets 5 and 6 put the new object after, leaving caret 8 in it;
    // carets 0 and 4, up to the content's end, put it before with caret 0. The literal button
    // follows the same split.
    const Inserted cases[] = {
        {"@@abc@@", 5, true, "@@abc@@@@select string@@", 8, {"select string"}},
        {"@@abc@@", 4, true, "@@select string@@@@abc@@", 0, {"select string"}},
        {"@@abc@@", 6, true, "@@abc@@@@select string@@", 8, {"select string"}},
        {"@@abc@@", 0, true, "@@select string@@@@abc@@", 0, {"select string"}},
        {"x@@abc@@y", 6, false, "x@@abc@@new stringy", 0, {}},
        {"x@@abc@@y", 5, false, "xnew string@@abc@@y", 0, {}},
    };
    for (const Inserted& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QString::fromUtf8(c.code)).arg(c.caret).toStdString());
        Open(c.code, c.caret);
        // The insert buttons are exercised from inside an object here.
        ASSERT_TRUE(editor.Locked());
        if (c.object)
            editor.Command6_Click();
        else
            editor.Command5_Click();
        EXPECT_EQ(editor.Code(), QString::fromUtf8(c.after));
        EXPECT_EQ(editor.Caret(), c.caretAfter);
        EXPECT_EQ(editor.Options(), c.options);
    }
}

TEST_F(Fixture, InsertObjectOutsideGoesAtTheCaretAndWaits)
{
    // Outside, the object goes in at the caret; its options appear only after key-up examines
    // caret 1, now on the new opening marker.
    Open("ab", 1);
    ASSERT_FALSE(editor.Locked());
    editor.Command6_Click();
    EXPECT_EQ(editor.Code(), QStringLiteral("a@@select string@@b"));
    EXPECT_EQ(editor.Caret(), 1);
    EXPECT_TRUE(editor.Options().isEmpty());
    // Nothing done to literal text: "插入字串对象" needs an object.
    editor.Command5_Click();
    EXPECT_EQ(editor.Code(), QStringLiteral("a@@select string@@b"));
    editor.Text1_KeyUp();
    EXPECT_EQ(editor.Options(), (QStringList{"select string"}));
    EXPECT_TRUE(editor.Locked());
}

TEST_F(Fixture, InsertWithPendingOptionEditsKeepsThemInTheirObject)
{
    // The pending rename "a" to "longer" is written into its own object before inserting; after
    // deleting the only option the object is removed and the new one takes its place.
    Open("x@@a@@y", 3);
    editor.Text2_Change(QStringLiteral("longer"));
    editor.Command7_Click();
    ASSERT_EQ(editor.ModifiedCount(), 1);
    editor.Command6_Click();  // caret 3: before the object
    EXPECT_EQ(editor.Code(), QStringLiteral("x@@select string@@@@longer@@y"));
    Open("x@@a@@y", 5);
    editor.Text2_Change(QStringLiteral("longer"));
    editor.Command7_Click();
    editor.Command5_Click();  // caret 5: after the object
    EXPECT_EQ(editor.Code(), QStringLiteral("x@@longer@@new stringy"));
    Open("x@@a@@y", 5);
    editor.Command4_Click();
    editor.Command6_Click();  // the object went with its last option
    EXPECT_EQ(editor.Code(), QStringLiteral("x@@select string@@y"));
}

TEST_F(Fixture, SaveRunsSaveCodeAndWritesTheLoadedTemplate)
{
    // No row was clicked, so row 0 is edited: "a" becomes "c", giving x@@c^b@@y.
    Open("x@@a^b@@y", 4);
    editor.Text2_Change(QStringLiteral("c"));
    editor.Command7_Click();
    content.ClearCalls();
    EXPECT_TRUE(editor.Command1_Click());
    EXPECT_EQ(content.Calls(), (QStringList{"SetTemplateCode(x@@c^b@@y)", "SaveContent(/lib/CT/腹部/肝.dat)"}));
    EXPECT_EQ(closed, 1);
}

TEST_F(Fixture, SaveWithoutChangesWritesNothing)
{
    // Unchanged code writes nothing but still closes.
    Open("x@@a^b@@y", 4);
    content.ClearCalls();
    EXPECT_TRUE(editor.Command1_Click());
    EXPECT_TRUE(content.Calls().isEmpty());
    EXPECT_EQ(closed, 1);
}

TEST_F(Fixture, CancelWritesNothing)
{
    // Cancel drops even an inserted object and closes once.
    Open("ab", 1);
    editor.Command6_Click();
    content.ClearCalls();
    editor.Command2_Click();
    EXPECT_TRUE(content.Calls().isEmpty());
    EXPECT_EQ(closed, 1);
}

TEST_F(Fixture, SaveLeavesATemplateShownSinceAsItIs)
{
    // The control shows "B" at save time; the editor's code is set and saved, then "B" is set
    // back.
    Open("A@@a@@", 1);
    editor.CodeChanged(QStringLiteral("AA@@a@@"), 2);
    content.m_code = QStringLiteral("B");  // the library showed another template
    content.ClearCalls();
    EXPECT_TRUE(editor.Command1_Click());
    EXPECT_EQ(content.Calls(), (QStringList{"SetTemplateCode(AA@@a@@)", "SaveContent(/lib/CT/腹部/肝.dat)",
                                            "SetTemplateCode(B)"}));
}

// Without a template path only the code is set.
TEST_F(Fixture, WithoutATemplateFileSaveOnlySetsTheCode)
{
    TemplateCodeEditor loose(content, {});
    content.m_code = QStringLiteral("ab");
    loose.Load();
    loose.CodeChanged(QStringLiteral("abc"), 3);
    content.ClearCalls();
    EXPECT_TRUE(loose.Command1_Click());
    EXPECT_EQ(content.Calls(), (QStringList{"SetTemplateCode(abc)"}));
}

TEST_F(Fixture, LineBreaksKeepTheirKind)
{
    // Load turns CRLF into LF and an unedited save writes nothing; edited code is stored with CRLF
    // again.
    content.m_code = QStringLiteral("a\r\nb@@c^d@@");
    editor.Load();
    EXPECT_EQ(editor.Code(), QStringLiteral("a\nb@@c^d@@"));
    content.ClearCalls();
    editor.Command1_Click();
    EXPECT_TRUE(content.Calls().isEmpty());
    editor.Load();
    editor.CodeChanged(QStringLiteral("a\nb\nx@@c^d@@"), 5);
    editor.Command1_Click();
    EXPECT_EQ(content.m_code, QStringLiteral("a\r\nb\r\nx@@c^d@@"));
}

// Records the save call and reports failure.
struct FailingContent : RecordingReportContentControl {
    bool SaveContent(const QString& path) override
    {
        Add("SaveContent", path);
        return false;
    }
};

TEST(TemplateCodeEditorSave, AFailedWriteSaysSoAndKeepsTheEditorOpen)
{
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scoped{box};
    FailingContent content;
    content.m_code = QStringLiteral("ab");
    TemplateCodeEditor editor(content, QStringLiteral("/lib/t.dat"));
    int closed = 0;
    editor.close = [&closed] { ++closed; };
    editor.Load();
    editor.CodeChanged(QStringLiteral("abc"), 3);
    // A failed write returns false, so the editor stays open with its edited code.
    EXPECT_FALSE(editor.Command1_Click());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(box.Texts().size(), 1);
    EXPECT_EQ(content.m_code, QStringLiteral("ab"));  // the view keeps the stored text
    EXPECT_EQ(editor.Code(), QStringLiteral("abc"));
}

}  // namespace
