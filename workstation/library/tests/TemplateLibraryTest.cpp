// The template library against the real content viewer (Folium) and record control
// (Larder) on folders the test makes: listing order, image switches, the accordion
// of the two roots, empty folders, templates and standard reports opened, the
// label, the scroll bar, the menu table, and creating and deleting through the
// menu actions with the results on disk read back by a python walk.
#include "workstation/library/tests/LibraryFixture.h"
#include "workstation/library/testing/RecordingTemplateEditorOpener.h"

#include "platform/text/GbkCodec.h"

using T = LibraryTree;

namespace {
// Template files are written in GBK so the library's reading has to decode them. A failed
// conversion is recorded as a test failure, but whatever bytes were produced are still returned.
QByteArray Gbk(const char* utf8)
{
    std::string bytes;
    EXPECT_TRUE(platform::QStringToGbk(QString::fromUtf8(utf8), bytes).ok());
    return QByteArray::fromStdString(bytes);
}
}  // namespace

using TemplateLibraryTest = LibraryFixture;

TEST_F(TemplateLibraryTest, FilesComeFirstThenFoldersAndImagesSwitchWithTheListing)
{
    // Files and folders are written out of name order (b before a, z before m) so that the
    // listing's own sorting shows.
    WriteFile("content/CT/b.dat", "b");
    WriteFile("content/CT/a.dat", "a");
    WriteFile("content/CT/notes.txt", "not a template");
    MakeFolder("content/CT/z");
    MakeFolder("content/CT/m");
    WriteFile("content/CT/z.dat", "a template named like a folder");
    WriteFile("content/default/CT/r.dat", "");
    MakeFolder("content/default/CT/sub");
    AddRoots();
    const int root1 = Root(1);
    const int root2 = Root(2);

    library->NodeClick(root1);
    EXPECT_EQ(library->Tree().Selected(), root1);
    // A template and a folder of one name both show (their keys are equal).
    EXPECT_EQ(ChildTexts(root1), QStringList({"a:6", "b:6", "z:6", "m:4", "z:4"}));
    EXPECT_EQ(NodeOf(Child(root1, "m")).key, "content\\CT\\m");
    EXPECT_EQ(NodeOf(root1).image, T::kTemplateRootOpen);
    EXPECT_TRUE(NodeOf(root1).expanded);
    // Files and Folders keep the names from the last listing, without the .dat extension.
    EXPECT_EQ(library->Files(), QStringList({"a", "b", "z"}));
    EXPECT_EQ(library->Folders(), QStringList({"m", "z"}));

    // A click on a node with children closes it; its children go.
    library->NodeClick(root1);
    EXPECT_EQ(NodeOf(root1).image, T::kTemplateRoot);
    EXPECT_FALSE(NodeOf(root1).expanded);
    EXPECT_TRUE(NodeOf(root1).children.empty());

    // Accordion: opening one library closes the other.
    library->NodeClick(root1);
    // The folder m is still empty, so this click leaves it closed. Clicking root 2 next still
    // closes root 1 and drops its children.
    library->NodeClick(Child(root1, "m"));  // empty: stays closed
    library->NodeClick(root2);
    EXPECT_EQ(NodeOf(root1).image, T::kTemplateRoot);
    EXPECT_TRUE(NodeOf(root1).children.empty());
    EXPECT_EQ(NodeOf(root2).image, T::kReportRootOpen);
    EXPECT_EQ(ChildTexts(root2), QStringList({"r:5", "sub:10"}));
    library->NodeClick(root1);
    EXPECT_EQ(NodeOf(root2).image, T::kReportRoot);
    EXPECT_TRUE(NodeOf(root2).children.empty());
    EXPECT_EQ(NodeOf(root1).image, T::kTemplateRootOpen);

    // Folders switch 4 <-> 9 and 10 <-> 11 the same way.
    WriteFile("content/CT/m/t.dat", "t");
    const int m = Child(root1, "m");
    library->NodeClick(m);
    EXPECT_EQ(NodeOf(m).image, T::kTemplateFolderOpen);
    EXPECT_EQ(ChildTexts(m), QStringList({"t:6"}));
    library->Collapse(m);  // the user closes it with the tree's expander
    EXPECT_EQ(NodeOf(m).image, T::kTemplateFolder);
    EXPECT_TRUE(NodeOf(m).children.empty());
    library->NodeClick(root2);
    WriteFile("content/default/CT/sub/s.dat", "");
    const int sub = Child(root2, "sub");
    library->NodeClick(sub);
    EXPECT_EQ(NodeOf(sub).image, T::kReportFolderOpen);
    EXPECT_EQ(ChildTexts(sub), QStringList({"s:5"}));
    // The tab switch collapses the roots through the node numbers.
    library->CollapseNode(2);
    EXPECT_EQ(NodeOf(root2).image, T::kReportRoot);
    EXPECT_EQ(library->Tree().Count(), 2);
    EXPECT_EQ(library->NodeKey(2), kReportRoot);
    // The recording view counted at least one tree change notification over all these clicks.
    EXPECT_GT(view.treeChanges, 0);
}

TEST_F(TemplateLibraryTest, AnEmptyFolderChangesNothingUntilAFileIsAdded)
{
    MakeFolder("content/CT/empty");
    AddRoots();
    library->NodeClick(Root(1));
    const int empty = Child(Root(1), "empty");
    // The revision is kept to prove that clicking an empty folder adds and removes no nodes at
    // all.
    const auto revision = library->Tree().StructureRevision();
    library->NodeClick(empty);
    EXPECT_EQ(NodeOf(empty).image, T::kTemplateFolder);
    EXPECT_FALSE(NodeOf(empty).expanded);
    EXPECT_TRUE(NodeOf(empty).children.empty());
    EXPECT_EQ(library->Tree().StructureRevision(), revision);

    // Once a file exists, the same click re-reads the folder and opens it. The child's key joins
    // the parent key and the name with a backslash.
    WriteFile("content/CT/empty/新模板.dat", "");
    library->NodeClick(empty);
    EXPECT_EQ(ChildTexts(empty), QStringList({"新模板:6"}));
    EXPECT_EQ(NodeOf(empty).image, T::kTemplateFolderOpen);
    EXPECT_EQ(NodeOf(Child(empty, "新模板")).key, "content\\CT\\empty\\新模板");

    // A name with a backslash would split its key: it is not listed.
    WriteFile("content/CT/a\\b.dat", "");
    // The root is open, so the first click closes it and the second reopens and lists it again,
    // this time meeting the new file.
    library->NodeClick(Root(1));
    library->NodeClick(Root(1));
    EXPECT_EQ(ChildTexts(Root(1)), QStringList({"empty:4"}));
}

TEST_F(TemplateLibraryTest, TemplatesShowInTheViewerWithAtMostThreeNamesInTheLabel)
{
    // The viewer returns Unicode text, so these checks also cover decoding from GBK.
    WriteFile("content/CT/顶层.dat", Gbk("顶层"));
    WriteFile("content/CT/l1/一级.dat", Gbk("一级"));
    WriteFile("content/CT/l1/l2/l3/l4/深层.dat", Gbk("第一行\r\n肝脏@@大小正常^增大@@。\r\n第三行"));
    RecordingTemplateEditorOpener editor;
    library->SetTemplateEditor(&editor);
    AddRoots();

    // The template lies five folders deep, but the label keeps only the last three names joined by
    // "=>".
    const int deep = ClickPath(Root(1), {"l1", "l2", "l3", "l4", "深层"});
    ASSERT_NE(deep, 0);
    EXPECT_EQ(library->Title(), "l3=>l4=>深层");
    EXPECT_EQ(view.title, "l3=>l4=>深层");
    EXPECT_EQ(contentControl.TemplateCode(), QString::fromUtf8("第一行\r\n肝脏@@大小正常^增大@@。\r\n第三行"));
    // In the content text the @@ markers are gone and only the first choice before ^ remains:
    // "大小正常^增大" reads "大小正常".
    EXPECT_EQ(contentControl.GetContentText(), QString::fromUtf8("第一行\r\n肝脏大小正常。\r\n第三行"));
    // LineCount(3): the range 0..2, at the top.
    EXPECT_EQ(view.maximum, 2);
    EXPECT_EQ(view.value, 0);
    // EditTemplate passes the selected template's file to the editor. With a folder selected it
    // passes an empty string, as the last check records.
    library->EditTemplate();

    // A template directly under the root shows only its own name; one folder down, the label shows
    // two names.
    library->NodeClick(Child(Root(1), "顶层"));
    EXPECT_EQ(library->Title(), "顶层");
    EXPECT_EQ(contentControl.TemplateCode(), QString::fromUtf8("顶层"));
    library->NodeClick(Child(Child(Root(1), "l1"), "一级"));
    EXPECT_EQ(library->Title(), "l1=>一级");
    library->NodeClick(Child(Root(1), "l1"));  // a folder: the editor gets no file
    library->EditTemplate();
    EXPECT_EQ(editor.opened, QStringList({Data("content/CT/l1/l2/l3/l4/深层.dat"), QString()}));
}

TEST_F(TemplateLibraryTest, ALongTemplateScrollsByAScaledPosition)
{
    // The template has 40001 lines, more than the scroll bar's range. The maximum stops at 32767
    // and positions are scaled, unlike the three-line template above, whose maximum was 2.
    QByteArray lines;
    for (int i = 0; i < 40000; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    lines += "last";
    WriteFile("content/CT/long.dat", lines);
    AddRoots();
    ASSERT_NE(ClickPath(Root(1), {"long"}), 0);
    EXPECT_EQ(view.maximum, 32767);
    library->ScrollMoved(32767);
    EXPECT_EQ(contentControl.FirstLine(), 40000);
    library->ScrollMoved(100);
    EXPECT_EQ(contentControl.FirstLine(), 122);
    library->ScrollMoved(0);
    EXPECT_EQ(contentControl.FirstLine(), 0);
}

TEST_F(TemplateLibraryTest, AStandardReportLoadsIntoTheRecordAndItsSectionShowsAgain)
{
    // A standard report is saved from the record's own values. The section is then cleared, as the
    // assertion confirms, so loading it back can be seen.
    record.SetItemValue(record.ItemIndex("检查所见"), -1, "肝脏大小形态正常。");
    record.SetItemValue(record.ItemIndex("诊断意见"), -1, "未见异常。");
    ASSERT_TRUE(record.SaveLibraryEntry(Data("content/default/CT/肝脏正常.dat"), 1));
    record.SetField(-1, QString());
    ASSERT_EQ(record.GetValue("检查所见", -1), "");
    // The caption names the section being written. After loading, the report page is shown once
    // and the record's last event shows that section's value.
    pages.caption = "检查所见";
    AddRoots();
    // Events raised while saving and adding the roots are dropped, so only what the click raises
    // is checked.
    recordEvents.events.clear();

    ASSERT_NE(ClickPath(Root(2), {"肝脏正常"}), 0);
    EXPECT_EQ(record.GetValue("检查所见", -1), "肝脏大小形态正常。");
    EXPECT_EQ(record.GetValue("诊断意见", -1), "未见异常。");
    EXPECT_EQ(library->Title(), "肝脏正常");
    EXPECT_EQ(pages.reportPageShown, 1);
    ASSERT_FALSE(recordEvents.events.isEmpty());
    EXPECT_EQ(recordEvents.events.last(), "ValueShown(肝脏大小形态正常。)");
}

TEST_F(TemplateLibraryTest, AStandardReportOverWrittenSectionsAsksFirst)
{
    record.SetItemValue(record.ItemIndex("检查所见"), -1, "肝脏大小形态正常。");
    ASSERT_TRUE(record.SaveLibraryEntry(Data("content/default/CT/肝脏正常.dat"), 1));
    pages.caption = "检查所见";
    AddRoots();
    struct Case {
        bool holdsText;
        platform::MessageBoxResult answer;
        bool loaded;
    };
    // The question is asked only when the page holds text. "No" keeps the written section and
    // shows no page; "Yes" loads. With no text it loads without asking, and the queued reply is
    // left unused.
    const Case cases[] = {
        {true, platform::MessageBoxResult::No, false},
        {true, platform::MessageBoxResult::Yes, true},
        {false, platform::MessageBoxResult::No, true},  // nothing written: nothing asked
    };
    for (const Case& c : cases) {
        // Each round restores a written value, clears the boxes and queues that round's answer
        // before the click.
        record.SetField(-1, QString());
        record.SetItemValue(record.ItemIndex("检查所见"), -1, "已写的所见");
        pages.holdsText = c.holdsText;
        pages.reportPageShown = 0;
        boxes.Clear();
        boxes.QueueReply(c.answer);
        // Root 2 is collapsed so that ClickPath lists it again and the click on the report is a
        // fresh load.
        library->Collapse(Root(2));
        ASSERT_NE(ClickPath(Root(2), {"肝脏正常"}), 0);
        EXPECT_EQ(record.GetValue("检查所见", -1), c.loaded ? "肝脏大小形态正常。" : "已写的所见") << c.holdsText;
        EXPECT_EQ(pages.reportPageShown, c.loaded ? 1 : 0);
        ASSERT_EQ(boxes.Boxes().size(), c.holdsText ? 1u : 0u);
        if (c.holdsText) {
            // The question names the report and offers exactly the Yes/No buttons.
            EXPECT_TRUE(boxes.Boxes()[0].text.contains("肝脏正常"));
            EXPECT_EQ(boxes.Boxes()[0].style & platform::MessageBoxStyle::kButtonsMask,
                      platform::MessageBoxStyle::kYesNo);
        }
    }
}

TEST_F(TemplateLibraryTest, TheMenuFollowsTheSelectedNodesImage)
{
    struct Case {
        int image;
        bool shown;
        LibraryMenu menu;
    };
    // Template folders (4, 9) and report folders (10, 11) get the editing entries. Roots (7, 8, 2,
    // 3) get only the first entry, and entries (5, 6) only the last. Images 1 and 12 get no menu.
    const Case cases[] = {
        {4, true, {true, true, true, false, true, true, false}},
        {9, true, {true, true, true, false, true, true, false}},
        {7, true, {true, false, false, false, false, false, false}},
        {8, true, {true, false, false, false, false, false, false}},
        {2, true, {true, false, false, false, false, false, false}},
        {3, true, {true, false, false, false, false, false, false}},
        {10, true, {true, true, false, true, true, true, false}},
        {11, true, {true, true, false, true, true, true, false}},
        {5, true, {false, false, false, false, false, false, true}},
        {6, true, {false, false, false, false, false, false, true}},
        {1, false, {}},
        {12, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::optional<LibraryMenu> menu = TemplateLibrary::MenuFor(c.image);
        ASSERT_EQ(menu.has_value(), c.shown);
        if (menu) {
            EXPECT_EQ(*menu, c.menu);
        }
    }

    WriteFile("content/CT/t.dat", "");
    AddRoots();
    // With no node selected, RightClick offers the view no menu at all.
    library->RightClick();  // nothing selected: no menu
    EXPECT_FALSE(view.menu.has_value());
    library->NodeClick(Root(1));
    library->NodeClick(Child(Root(1), "t"));
    // A right click over another node acts on the selected one (the template).
    library->RightClick();
    ASSERT_TRUE(view.menu.has_value());
    EXPECT_TRUE(view.menu->deleteEntry);
    EXPECT_FALSE(view.menu->addNode);
    // Actions not offered for the selected node do nothing.
    library->NewTemplate();
    library->AddChildNode();
    library->DeleteNode();
    // None of the three actions opened the name dialog. Walk lists everything under data/content,
    // folders with a trailing slash, and shows it unchanged.
    EXPECT_TRUE(view.Calls().filter("OpenNameDialog").isEmpty());
    EXPECT_EQ(Walk(), QStringList({"CT/", "CT/t.dat", "default/", "default/CT/"}));
}

TEST_F(TemplateLibraryTest, FoldersTemplatesAndStandardReportsAreCreatedThroughTheMenu)
{
    MakeFolder("content/CT/腹部");
    MakeFolder("content/default/CT/腹部报告");
    WriteFile("content/CT/腹部/旧模板.dat", Gbk("旧的内容"));
    AddRoots();
    library->NodeClick(Root(1));
    const int folder = Child(Root(1), "腹部");
    library->NodeClick(folder);
    ASSERT_EQ(NodeOf(folder).image, T::kTemplateFolderOpen);

    // "子节点": a folder below the selected node, which collapses.
    library->AddChildNode();
    // The view is asked to open the name dialog with an operation number. NameEntered then carries
    // out the operation with the typed name, and its result says whether it was done.
    EXPECT_EQ(view.Calls().last(), "OpenNameDialog(0)");
    // The new folder is made under the selected folder, which collapses so that its next click
    // lists the folder again.
    EXPECT_TRUE(library->NameEntered(TemplateLibrary::kAddChild, "肝脏"));
    EXPECT_EQ(NodeOf(folder).image, T::kTemplateFolder);
    EXPECT_TRUE(NodeOf(folder).children.empty());

    // "新建模板": an empty template; a name that exists is refused and its text kept.
    library->NewTemplate();
    EXPECT_EQ(view.Calls().last(), "OpenNameDialog(2)");
    contentControl.SetTemplateCode("shown before");
    // An existing name is refused. The message names it, the old file keeps its bytes and the
    // viewer keeps what it showed.
    EXPECT_FALSE(library->NameEntered(TemplateLibrary::kNewTemplate, "旧模板"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("旧模板"));
    EXPECT_EQ(ReadFile("content/CT/腹部/旧模板.dat"), Gbk("旧的内容"));
    EXPECT_EQ(contentControl.TemplateCode(), "shown before");
    EXPECT_TRUE(library->NameEntered(TemplateLibrary::kNewTemplate, "新模板"));
    EXPECT_EQ(ReadFile("content/CT/腹部/新模板.dat"), QByteArray());
    library->NodeClick(folder);
    // The new empty template lists beside the old one, templates before the new folder.
    EXPECT_EQ(ChildTexts(folder), QStringList({"新模板:6", "旧模板:6", "肝脏:4"}));

    // "兄节点": a folder beside it; the root collapses.
    library->AddSiblingNode();
    EXPECT_EQ(view.Calls().last(), "OpenNameDialog(1)");
    // The sibling folder goes beside 腹部 in content/CT, and the root collapses.
    EXPECT_TRUE(library->NameEntered(TemplateLibrary::kAddSibling, "头颅"));
    EXPECT_EQ(NodeOf(Root(1)).image, T::kTemplateRoot);
    EXPECT_TRUE(NodeOf(Root(1)).children.empty());

    // "保存标准报告": the section being written goes into the record first.
    pages.caption = "检查所见";
    pages.text = "胆囊不大，壁不厚。";
    library->NodeClick(Root(2));
    const int reports = Child(Root(2), "腹部报告");
    library->NodeClick(reports);
    // The page's text is copied into the record's section before the name dialog is asked for.
    library->SaveStandardReport();
    EXPECT_EQ(record.GetValue("检查所见", -1), "胆囊不大，壁不厚。");
    EXPECT_EQ(view.Calls().last(), "OpenNameDialog(3)");
    EXPECT_TRUE(library->NameEntered(TemplateLibrary::kSaveStandardReport, "胆囊正常"));
    const QByteArray first = ReadFile("content/default/CT/腹部报告/胆囊正常.dat");
    // The saved file begins with the record's format tag. Its bytes are kept to compare after the
    // overwrite.
    EXPECT_TRUE(first.startsWith("RCTFSTDR"));
    EXPECT_EQ(NodeOf(reports).image, T::kReportFolder);

    // Saving over it asks first; "否" keeps the file, "是" replaces it.
    library->NodeClick(reports);
    library->NodeClick(reports);
    ASSERT_EQ(library->Tree().Selected(), reports);
    record.SetItemValue(record.ItemIndex("检查所见"), -1, "胆囊增大。");
    boxes.Clear();
    boxes.QueueReply(platform::MessageBoxResult::No);
    // "No" refuses the save and keeps the file. The next call has no reply queued and replaces it.
    EXPECT_FALSE(library->NameEntered(TemplateLibrary::kSaveStandardReport, "胆囊正常"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].style & platform::MessageBoxStyle::kButtonsMask, platform::MessageBoxStyle::kYesNo);
    EXPECT_EQ(ReadFile("content/default/CT/腹部报告/胆囊正常.dat"), first);
    EXPECT_TRUE(library->NameEntered(TemplateLibrary::kSaveStandardReport, "胆囊正常"));
    EXPECT_NE(ReadFile("content/default/CT/腹部报告/胆囊正常.dat"), first);

    EXPECT_EQ(Walk(), QStringList({"CT/", "CT/头颅/", "CT/腹部/", "CT/腹部/新模板.dat", "CT/腹部/旧模板.dat",
                                   "CT/腹部/肝脏/", "default/", "default/CT/", "default/CT/腹部报告/",
                                   "default/CT/腹部报告/胆囊正常.dat"}));
}

TEST_F(TemplateLibraryTest, UnsafeNamesAreRefusedAndWriteNothing)
{
    MakeFolder("content/CT/f");
    MakeFolder("content/default/CT/g");
    AddRoots();
    const QStringList before = Walk();
    // The refused names are: empty, names with path separators or a colon, dot names, an embedded
    // "..", control characters, and a 300-character name. Each is tried for all four operations.
    const QString names[] = {"",    "a/b",  "a\\b", "c:d",           "..", ".",
                             "a..b", "../x", "x\ny",  QString(QChar(1)), QString(300, 'n')};
    struct Target {
        int root;
        const char* folder;
        int operType;
    };
    const Target targets[] = {{1, "f", TemplateLibrary::kAddChild},
                              {1, "f", TemplateLibrary::kAddSibling},
                              {1, "f", TemplateLibrary::kNewTemplate},
                              {2, "g", TemplateLibrary::kSaveStandardReport}};
    for (const Target& target : targets) {
        ASSERT_NE(ClickPath(Root(target.root), {target.folder}), 0);
        for (const QString& name : names) {
            SCOPED_TRACE(testing::Message() << target.operType << " " << name.toStdString());
            boxes.Clear();
            EXPECT_FALSE(library->NameEntered(target.operType, name));
            // Every refusal shows exactly one message, and the final walk proves nothing was
            // written.
            EXPECT_EQ(boxes.Boxes().size(), 1u);
        }
    }
    EXPECT_EQ(Walk(), before);
}

TEST_F(TemplateLibraryTest, DeletingTakesOnlyEntriesAndEmptyFolders)
{
    WriteFile("content/CT/full/模板.dat", "x");
    MakeFolder("content/CT/full/inner");
    MakeFolder("content/CT/leer");
    WriteFile("content/default/CT/报告.dat", "");
    AddRoots();

    library->NodeClick(Root(1));
    const int full = Child(Root(1), "full");
    library->NodeClick(full);
    library->NodeClick(full);  // closed again, still selected
    boxes.Clear();
    // A folder that still holds a file is refused with a message containing "不是空的", and its file
    // stays.
    library->DeleteNode();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("不是空的"));
    EXPECT_TRUE(QFileInfo(Data("content/CT/full/模板.dat")).isFile());

    // The template goes; its parent collapses.
    library->NodeClick(full);
    library->NodeClick(Child(full, "模板"));
    // DeleteEntry removes the selected .dat file; the parent folder collapses back to its closed
    // image.
    library->DeleteEntry();
    EXPECT_FALSE(QFileInfo::exists(Data("content/CT/full/模板.dat")));
    EXPECT_TRUE(NodeOf(full).children.empty());
    EXPECT_EQ(NodeOf(full).image, T::kTemplateFolder);

    // An empty folder goes; the root collapses.
    library->NodeClick(Child(Root(1), "leer"));
    library->DeleteNode();
    EXPECT_FALSE(QFileInfo::exists(Data("content/CT/leer")));
    EXPECT_TRUE(NodeOf(Root(1)).children.empty());

    // A standard report goes the same way.
    library->NodeClick(Root(2));
    library->NodeClick(Child(Root(2), "报告"));
    library->DeleteEntry();
    // full and its inner folder remain, since they were never deleted while holding something;
    // leer and the report are gone.
    EXPECT_EQ(Walk(), QStringList({"CT/", "CT/full/", "CT/full/inner/", "default/", "default/CT/"}));
}

TEST_F(TemplateLibraryTest, TheLabelAndTheViewerForgetWhatWasDeleted)
{
    struct Case {
        const char* what;
        int openRoot;
        QStringList open;            // the template or standard report opened
        const char* goneOutside;     // a file another hand removed before the deletion, or null
        int deleteRoot;
        QStringList remove;          // the node deleted through the menu
        bool folder;                 // "删除节点" (else "删除模板/标准报告")
        QStringList thenFolder;      // the folder left empty, deleted next
        const char* title;           // Label1 afterwards
        bool viewerKept;             // the viewer still shows the template
    } cases[] = {
        {"the template shown", 1, {"腹部", "肝脏"}, nullptr, 1, {"腹部", "肝脏"}, false, {}, "", false},
        {"the template, then its folder", 1, {"头颅", "平扫"}, nullptr, 1, {"头颅", "平扫"}, false, {"头颅"}, "",
         false},
        {"its folder after another hand took the template", 1, {"头颅", "平扫"}, "content/CT/头颅/平扫.dat", 1,
         {"头颅"}, true, {}, "", false},
        {"an empty folder elsewhere", 1, {"腹部", "肝脏"}, nullptr, 1, {"空"}, true, {}, "腹部=>肝脏", true},
        {"the standard report loaded", 2, {"正常"}, nullptr, 2, {"正常"}, false, {}, "", true},
    };
    // The roots are added once. Each case writes its files again and collapses both roots so the
    // paths below are listed afresh.
    AddRoots();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("content/CT/腹部/肝脏.dat", Gbk("肝脏"));
        WriteFile("content/CT/腹部/胆囊.dat", Gbk("胆囊"));
        WriteFile("content/CT/头颅/平扫.dat", Gbk("平扫"));
        MakeFolder("content/CT/空");
        ASSERT_TRUE(record.SaveLibraryEntry(Data("content/default/CT/正常.dat"), 1));
        library->Collapse(Root(1));
        library->Collapse(Root(2));
        // The viewer is set to a known text first, so that opening the template or report visibly
        // changes it or leaves it.
        contentControl.SetTemplateCode("旧的");

        ASSERT_NE(ClickPath(Root(c.openRoot), c.open), 0);
        ASSERT_FALSE(library->Title().isEmpty());
        // What the viewer showed is kept for the cases where the deletion must leave it.
        const QString shown = contentControl.TemplateCode();
        if (c.goneOutside) {
            ASSERT_TRUE(QFile::remove(Data(c.goneOutside)));
        }
        // Both roots are collapsed again so that the path to delete is listed fresh, which also
        // drops the file removed from outside.
        library->Collapse(Root(1));
        library->Collapse(Root(2));
        ASSERT_NE(ClickPath(Root(c.deleteRoot), c.remove), 0);
        if (c.folder)
            library->DeleteNode();
        else
            library->DeleteEntry();
        if (!c.thenFolder.isEmpty()) {
            ASSERT_NE(ClickPath(Root(c.deleteRoot), c.thenFolder), 0);
            library->DeleteNode();
            EXPECT_FALSE(QFileInfo::exists(Data("content/CT/" + c.thenFolder.join('/'))));
        }
        // Deleting the shown template, or its folder, clears both titles, even when the file was
        // removed from outside first. Deleting an unrelated empty folder keeps both. Deleting the
        // loaded standard report clears the title but leaves the viewer.
        EXPECT_EQ(library->Title(), QString::fromUtf8(c.title));
        EXPECT_EQ(view.title, QString::fromUtf8(c.title));
        EXPECT_EQ(contentControl.TemplateCode(), c.viewerKept ? shown : QString());
    }
    // No message box appeared in any case: every deletion here was allowed.
    EXPECT_TRUE(boxes.Boxes().empty());
}
