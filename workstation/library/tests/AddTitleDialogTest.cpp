// The name dialog's logic: captions by oper_type, "确定" only with a name, the
// operations 0-3 on the library (real controls) and 4 on the format list, with the
// refusals that keep it open.
#include "workstation/library/AddTitleDialogLogic.h"
#include "workstation/library/testing/RecordingFormatList.h"
#include "workstation/library/tests/LibraryFixture.h"
#include "workstation/testing/RecordingReportFormatControl.h"

namespace {

// Logs the save as the recording control does but reports failure, so a test can check that a
// failed save adds nothing to the list and shows one message.
class FailingFormatControl : public RecordingReportFormatControl {
public:
    bool SaveFormat(const QString& path) override
    {
        Add("SaveFormat", path);
        return false;
    }
};

}  // namespace

// The table covers each caption, including 5 with an empty caption and 6 and -1, which get the
// same caption as a logic that was never loaded; every Load leaves OK disabled because the name
// starts empty.
TEST(AddTitleDialogLogic, CaptionsByOperTypeAndOkOnlyWithAName)
{
    const std::pair<int, const char*> captions[] = {
        {0, "在库中添加新节点"}, {1, "在库中添加新节点"}, {2, "添加新模板"},          {3, "保存标准报告"},
        {4, "新建报告格式文件"}, {5, ""},                 {6, "在模板库中添加节点"}, {-1, "在模板库中添加节点"},
    };
    // Without a library, only captions and the name state are exercised; Confirm is reached here
    // only with an empty name.
    AddTitleDialogLogic logic(nullptr);
    EXPECT_EQ(logic.Caption(), "在模板库中添加节点");
    for (const auto& [operType, caption] : captions) {
        logic.Load(operType);
        EXPECT_EQ(logic.Caption(), QString::fromUtf8(caption)) << operType;
        EXPECT_FALSE(logic.OkEnabled());
    }
    logic.NameChanged("名");
    EXPECT_TRUE(logic.OkEnabled());
    logic.NameChanged("");
    EXPECT_FALSE(logic.OkEnabled());
    EXPECT_FALSE(logic.Confirm());  // an empty name cannot be confirmed
    logic.NameChanged("x");
    logic.Load(2);
    EXPECT_EQ(logic.Name(), "");  // each opening starts empty
}

// Sets up oper_type kSaveFormat over a format folder data/format/CT/ in a temporary folder, with
// two names already listed.
class FormatNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        list.folder = folder.path() + "/data/format/CT/";
        list.names = {"常规报告", "胸部"};
        ASSERT_TRUE(QDir().mkpath(list.folder));
        // The lambda reads the member control on every call, so a test can swap in another control
        // after SetUp.
        logic.SetFormatTargets(&list, [this] { return control; });
        logic.Load(AddTitleDialogLogic::kSaveFormat);
        boxes.SetDefaultReply(platform::MessageBoxResult::Yes);
    }

    QTemporaryDir folder;
    RecordingFormatList list;
    RecordingReportFormatControl recording;
    IReportFormatControl* control = &recording;
    AddTitleDialogLogic logic{nullptr};
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped{boxes};
};

TEST_F(FormatNameTest, ANewNameIsSavedAppendedSelectedAndTheDialogCloses)
{
    logic.NameChanged("腹部");
    EXPECT_TRUE(logic.Confirm());
    // The saved path is the format folder plus the name plus ".rep"; the new name is appended
    // after the two listed names and selected at index 2.
    EXPECT_EQ(recording.Calls(), QStringList({"SaveFormat(" + list.folder + "腹部.rep)"}));
    EXPECT_EQ(list.Calls(), QStringList({"AppendFormat(腹部)", "SelectFormat(2)"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The first Confirm gets the queued No and writes nothing. The second falls back to the default
// Yes: it saves over the file, selects the existing index 1 without appending, and still keeps the
// dialog open.
TEST_F(FormatNameTest, AListedNameIsSavedOverOnlyWhenTheUserAgreesAndTheDialogStaysOpen)
{
    logic.NameChanged("胸部");
    boxes.QueueReply(platform::MessageBoxResult::No);
    EXPECT_FALSE(logic.Confirm());
    EXPECT_TRUE(recording.Calls().isEmpty());
    EXPECT_TRUE(list.Calls().isEmpty());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("胸部"));

    EXPECT_FALSE(logic.Confirm());
    EXPECT_EQ(recording.Calls(), QStringList({"SaveFormat(" + list.folder + "胸部.rep)"}));
    EXPECT_EQ(list.Calls(), QStringList({"SelectFormat(1)"}));

    // A file of that name that the list does not show is asked about too.
    QFile stray(list.folder + "旧格式.rep");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // Clearing the earlier boxes makes the count of 1 refer only to the question about the stray
    // file; the single recorded save is still the earlier one.
    boxes.Clear();
    boxes.QueueReply(platform::MessageBoxResult::No);
    logic.NameChanged("旧格式");
    EXPECT_FALSE(logic.Confirm());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(recording.Calls().size(), 1);
}

TEST_F(FormatNameTest, AFailedSaveOrAnUnsafeNameAddsNothingToTheList)
{
    FailingFormatControl failing;
    control = &failing;
    logic.NameChanged("腹部");
    EXPECT_FALSE(logic.Confirm());
    EXPECT_EQ(failing.Calls().size(), 1);
    EXPECT_TRUE(list.Calls().isEmpty());
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    control = &recording;
    for (const char* name : {"../格式", "a/b", "c:d", "x\\y"}) {
        logic.NameChanged(QString::fromUtf8(name));
        EXPECT_FALSE(logic.Confirm()) << name;
    }
    EXPECT_TRUE(recording.Calls().isEmpty());
    EXPECT_TRUE(list.Calls().isEmpty());
    // Five boxes: one for the failed save and one refusal for each of the four unsafe names.
    EXPECT_EQ(boxes.Boxes().size(), 5u);
}

using AddTitleLibraryTest = LibraryFixture;

// Works on real folders below the template root: an existing template name is refused and its text
// is kept, a new name creates a .dat beside it, and kAddChild refuses "a:b" before making a
// folder.
TEST_F(AddTitleLibraryTest, LibraryOperationsCloseTheDialogUnlessRefused)
{
    WriteFile("content/CT/腹部/肝脏.dat", "text");
    AddRoots();
    // Reads the folders down to 腹部 and leaves it selected, so every operation below acts on that
    // node.
    ASSERT_NE(ClickPath(Root(1), {"腹部"}), 0);
    AddTitleDialogLogic logic(library.get());

    logic.Load(TemplateLibrary::kNewTemplate);
    logic.NameChanged("肝脏");
    EXPECT_FALSE(logic.Confirm());
    EXPECT_EQ(ReadFile("content/CT/腹部/肝脏.dat"), "text");
    logic.NameChanged("胆囊");
    EXPECT_TRUE(logic.Confirm());
    EXPECT_TRUE(QFileInfo(Data("content/CT/腹部/胆囊.dat")).isFile());

    logic.Load(TemplateLibrary::kAddChild);
    logic.NameChanged("a:b");
    EXPECT_FALSE(logic.Confirm());
    logic.NameChanged("下级");
    EXPECT_TRUE(logic.Confirm());
    EXPECT_TRUE(QFileInfo(Data("content/CT/腹部/下级")).isDir());

    // Other oper_types do nothing and close.
    logic.Load(5);
    logic.NameChanged("无");
    EXPECT_TRUE(logic.Confirm());
    // The full listing shows that oper_type 5 wrote nothing and that the report root default/CT is
    // still empty.
    EXPECT_EQ(Walk(), QStringList({"CT/", "CT/腹部/", "CT/腹部/下级/", "CT/腹部/肝脏.dat", "CT/腹部/胆囊.dat",
                                   "default/", "default/CT/"}));
}
