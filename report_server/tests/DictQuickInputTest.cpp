// Dictionary quick input at the desk and the dictionary editor's rules, on the
// seeded phrases; what the editor stored is read back with the sqlite3 command line.
#include "report_server/DictEditorModel.h"
#include "report_server/tests/DeskTestSupport.h"

#include <gtest/gtest.h>

namespace {

using desk_test::DeskFixture;

// SetUp calls Create on a fresh desk for each test; the browsing test shows focus sets no target
// after Abandon until Create is called again.
class DictQuickInputTest : public DeskFixture {
protected:
    void SetUp() override
    {
        desk = MakeDesk();
        desk->Create();
    }
    std::vector<std::string> Phrases(const std::string& key) { return LoadDictPhrases(dictionary, key); }

    std::unique_ptr<RegistrationDesk> desk;
};

TEST_F(DictQuickInputTest, KeysOfTheDeskFieldsWithAndWithoutTheirSourceText)
{
    // Thirty ASCII letters plus fifteen two-character pairs make 60 characters; the check counts
    // characters, not bytes.
    const std::string item60 = std::string(30, 'k') + std::string("颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨颅骨");
    ASSERT_EQ(CountCharacters(item60), 60u);
    // The key of a 60-character item is cut to 40 characters: "e" and 39 of the item.
    const std::string cutKey = "e" + CutToCharacters(item60, 39);
    // The phrase is stored under the cut key before the cases run, so the long-item case finds
    // exactly that one line.
    ASSERT_TRUE(dictionary.AddNew().ok());
    dictionary.m_key_index = cutKey;
    dictionary.m_key_text = "长项目的症状";
    ASSERT_TRUE(dictionary.Update().ok());

    struct Case {
        int field;
        int source;           // the field whose text the key comes from, 0 for none
        std::string text;     // typed into the source first
        std::string key;
        std::vector<std::string> lines;
    };
    // Each case focuses field with source's text set first; with text the key is that text, or e,
    // t or h plus the item for 1015 to 1017, and with empty text it falls back to a fixed heading;
    // 1004 and 1011 have no key and no lines.
    const std::vector<Case> cases = {
        {1003, 0, "", "性别", {"男"}},
        {1012, 0, "", "检查类别", {"CT", "MR"}},
        {1013, 1012, "CT", "CT", {"平扫", "增强"}},
        {1013, 1012, "", "检查子类", {"未分类"}},
        {1014, 1013, "平扫", "平扫", {"头颅"}},
        {1014, 1013, "", "检查项目", {}},
        {1015, 1014, "头颅", "e头颅", {"头痛"}},
        {1016, 1014, "头颅", "t头颅", {"颈强直"}},
        {1017, 1014, "头颅", "h头颅", {"血常规正常"}},
        {1017, 1014, "", "化验结果", {}},
        {1015, 1014, item60, cutKey, {"长项目的症状"}},
        {1020, 1019, "内科", "内科", {"刘医生"}},
        {1020, 1019, "", "申请医生", {}},
        {1019, 0, "", "申请科室", {"内科"}},
        {1004, 0, "", "", {}},
        {1011, 0, "", "", {}},
    };
    // All cases run in order on one desk, so each source keeps the text left by earlier cases
    // unless the case sets it; a case with a source sets it even to an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " after \"" + c.text + "\"");
        if (c.source)
            desk->SetText(c.source, c.text);
        desk->FieldFocused(c.field);
        const DictQuickInput& quick = desk->QuickInput();
        EXPECT_EQ(quick.Target(), c.field);
        EXPECT_EQ(quick.Key(), c.key);
        EXPECT_EQ(quick.Lines(), c.lines);
        // Adding is offered exactly when there is a key.
        EXPECT_EQ(quick.AddEnabled(), !c.key.empty());
    }
}

TEST_F(DictQuickInputTest, BrowsingFocusKeepsTheListAndTargetsNothing)
{
    desk->SetText(1012, "CT");
    desk->FieldFocused(1013);
    ASSERT_EQ(desk->QuickInput().Lines().size(), 2u);
    // After Abandon, focusing 1012 targets nothing but keeps the sub-class list built for CT, so
    // Choose changes no field.
    desk->Abandon();
    desk->FieldFocused(1012);
    const DictQuickInput& quick = desk->QuickInput();
    EXPECT_EQ(quick.Target(), 0);
    EXPECT_EQ(quick.Key(), "");
    EXPECT_FALSE(quick.AddEnabled());
    EXPECT_EQ(quick.Lines(), (std::vector<std::string>{"平扫", "增强"})) << "the list keeps its lines";
    EXPECT_FALSE(quick.Choose(0)) << "choosing a line changes no field";

    desk->Create();
    desk->FieldFocused(1012);
    auto choice = desk->QuickInput().Choose(1);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->target, 1012);
    EXPECT_EQ(choice->text, "MR");
    EXPECT_FALSE(desk->QuickInput().Choose(2));
}

TEST_F(DictQuickInputTest, EditorAddsWholePhrasesAndDeletesOneRowOfADuplicate)
{
    DictEditorModel editor(dictionary, "CT");
    ASSERT_TRUE(editor.Open());
    EXPECT_EQ(editor.Lines(), (std::vector<std::string>{"平扫", "增强"}));
    EXPECT_FALSE(editor.AddEnabled());
    EXPECT_FALSE(editor.DeleteEnabled());

    struct Case {
        const char* text;
        bool addable;
    };
    // ABCD and abc are added, abcd is refused as a same-letters match of ABCD differing only in
    // case, 平扫 is already stored, and the escaped byte string and empty text are refused too.
    for (const Case& c : {Case{"ABCD", true}, Case{"abc", true}, Case{"abcd", false}, Case{"平扫", false},
                          Case{"\xF0\x9F\x98\x80", false}, Case{"", false}}) {
        editor.SetEditText(c.text);
        EXPECT_EQ(editor.AddEnabled(), c.addable) << c.text;
        if (c.addable) {
            editor.Add();
            EXPECT_EQ(editor.Lines().back(), c.text);
            EXPECT_EQ(editor.Selected(), static_cast<int>(editor.Lines().size()) - 1);
            EXPECT_TRUE(editor.DeleteEnabled());
            EXPECT_EQ(editor.EditText(), "");
        }
    }
    editor.SetEditText(std::string(250, 'p'));
    EXPECT_EQ(editor.EditText().size(), 200u) << "a phrase is at most 200 characters";
    // Rows in rowid order show each add stored one row, appended after the seeded phrases.
    EXPECT_EQ(Cli("SELECT key_text FROM dict_index WHERE key_index = 'CT' ORDER BY rowid;"), "平扫\n增强\nABCD\nabc\n");

    // A phrase stored twice: one delete removes one row and one line.
    Cli("INSERT INTO dict_index (key_index, key_text) VALUES ('CT', '增强');");
    DictEditorModel again(dictionary, "CT");
    ASSERT_TRUE(again.Open());
    ASSERT_EQ(again.Lines(), (std::vector<std::string>{"平扫", "增强", "ABCD", "abc", "增强"}));
    again.Select(1);
    EXPECT_TRUE(again.DeleteEnabled());
    again.Delete();
    EXPECT_EQ(again.Lines(), (std::vector<std::string>{"平扫", "ABCD", "abc", "增强"}));
    // After a delete nothing is selected, so deleting is disabled again.
    EXPECT_FALSE(again.DeleteEnabled());
    EXPECT_EQ(Cli("SELECT count(*) FROM dict_index WHERE key_index = 'CT' AND key_text = '增强';"), "1\n");

    // No key: the editor closes at once.
    DictEditorModel none(dictionary, "");
    EXPECT_FALSE(none.Open());
}

TEST_F(DictQuickInputTest, AddButtonRefillsTheListAfterTheEditor)
{
    desk->SetText(1012, "CT");
    desk->FieldFocused(1013);
    // While editing, the quick input's list is empty; EndEdit reloads it with the added phrase at
    // the end.
    const std::string key = desk->QuickInput().BeginEdit();
    EXPECT_EQ(key, "CT");
    EXPECT_TRUE(desk->QuickInput().Lines().empty());
    DictEditorModel editor(dictionary, key);
    ASSERT_TRUE(editor.Open());
    editor.SetEditText("三维重建");
    editor.Add();
    desk->QuickInput().EndEdit();
    EXPECT_EQ(desk->QuickInput().Lines(), (std::vector<std::string>{"平扫", "增强", "三维重建"}));
    EXPECT_TRUE(desk->QuickInput().AddEnabled());

    // A closed dictionary: empty lists, and the editor's add stores nothing.
    dictionary.Close();
    desk->FieldFocused(1012);
    EXPECT_TRUE(desk->QuickInput().Lines().empty());
    DictEditorModel closed(dictionary, "CT");
    ASSERT_TRUE(closed.Open());
    closed.SetEditText("x");
    closed.Add();
    EXPECT_TRUE(closed.Lines().empty());
    EXPECT_EQ(closed.EditText(), "");
    EXPECT_EQ(Cli("SELECT count(*) FROM dict_index WHERE key_text = 'x';"), "0\n");
}

}  // namespace
