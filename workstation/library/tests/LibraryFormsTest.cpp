// The library's Qt face in the main window (offscreen) with the real content viewer
// and record control on the demo data: the viewer in its frame and in the window's
// hosted controls, the tree widget mirroring the model and handing clicks back,
// Label1 and VScroll1, the menu editcontent with its entries by node, the name
// dialog from the menu writing a template, Command10 to the template editor.
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/library/AddTitleDialogLogic.h"
#include "workstation/library/CAddTitleDlg.h"
#include "workstation/library/CLibraryView.h"
#include "workstation/library/FoliumContentAdapter.h"
#include "workstation/library/LibraryAssembly.h"
#include "workstation/library/LibraryControls.h"
#include "workstation/library/TemplateLibrary.h"
#include "workstation/library/testing/RecordingFormatList.h"
#include "workstation/library/testing/RecordingTemplateEditorOpener.h"
#include "workstation/testing/RecordingReportFormatControl.h"

#include "message_link/CCorvinaCtrl.h"
#include "outside/report_controls/folium/CReportContentCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

QStringList VisibleEntries(QMenu* menu)
{
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        shown << action->text();
        if (QMenu* sub = action->menu())
            for (QAction* inner : sub->actions())
                if (inner->isVisible())
                    shown << "  " + inner->text();
    }
    return shown;
}

QAction* Entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

void Click(CLibraryView& view, int id)
{
    view.SyncNow();
    QTreeWidget* tree = view.TreeWidget();
    QTreeWidgetItem* item = view.ItemOf(id);
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    view.SyncNow();
}

}  // namespace

class LibraryForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
        QProcess script;
        script.start("/usr/bin/python3", {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), folder.filePath("data")});
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitCode(), 0);
        controls.record = &record;
        content = std::make_unique<LibraryControls>(controls);
        window = std::make_unique<CMainWindow>(state, link, controls);
        desk = std::make_unique<DeskAssembly>(*window, state, link, controls);
        assembly = std::make_unique<LibraryAssembly>(*window, *content, desk->Desk());
        assembly->SetTemplateEditor(&editor);
        window->resize(1200, 860);
        window->show();
        // Its activation comes from the window system after the showing: a name
        // dialog opened before it would be left by it, and close.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 30000));
    }

    void TearDown() override
    {
        assembly.reset();
        desk.reset();
        window.reset();
        content.reset();
        platform::SetProgramFolder(std::nullopt);
    }

    QTemporaryDir folder;
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped{boxes};
    WorkstationState state;
    CCorvinaCtrl link;
    CLarderCtrl larder;
    ILarderCtrl& record{larder};
    HostedControls controls;
    std::unique_ptr<LibraryControls> content;
    std::unique_ptr<CMainWindow> window;
    std::unique_ptr<DeskAssembly> desk;
    std::unique_ptr<LibraryAssembly> assembly;
    RecordingTemplateEditorOpener editor;
};

TEST_F(LibraryForms, TheTreeTheViewerAndTheMenuInTheMainWindow)
{
    // The real viewer is the window's ReportContent1, in its frame; it starts empty
    // when tab 1 is first laid out.
    EXPECT_EQ(window->Logic().Controls().reportContent, &content->Adapter());
    EXPECT_EQ(content->Window().parentWidget(), window->Control("ReportContent1"));
    content->Content().SetTemplateCode("旧的");
    window->TabStrip()->setCurrentIndex(1);
    EXPECT_TRUE(platform::PumpUntil([&] { return content->Content().TemplateCode().isEmpty(); },
                                    std::chrono::seconds(30)))
        << content->Content().TemplateCode().toStdString();

    // The tab switch reaches the library through TreeView1.
    auto* treeWidget = qobject_cast<QTreeWidget*>(window->Control("TreeView1"));
    ITemplateRoots* roots = ITemplateRoots::Of(treeWidget);
    ASSERT_EQ(roots, &assembly->Library());
    roots->AddRoot("content\\CT", "CT(计算机断层扫描)", 8);
    roots->AddRoot("content\\default\\CT", "标准报告模板库", 2);
    CLibraryView& view = assembly->View();
    view.SyncNow();
    ASSERT_EQ(treeWidget->topLevelItemCount(), 2);
    EXPECT_EQ(treeWidget->topLevelItem(0)->text(0), "CT(计算机断层扫描)");
    EXPECT_FALSE(treeWidget->topLevelItem(0)->icon(0).isNull());

    const TemplateLibrary& library = assembly->Library();
    const int root = library.Tree().NodeAt(1);
    Click(view, root);
    ASSERT_EQ(treeWidget->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(treeWidget->topLevelItem(0)->isExpanded());
    EXPECT_EQ(treeWidget->topLevelItem(0)->child(1)->text(0), "腹部");
    const int abdomen = library.Tree().Find(root)->children.at(1);
    Click(view, abdomen);
    const int liver = library.Tree().Find(abdomen)->children.at(0);
    EXPECT_EQ(library.Tree().Find(liver)->text, "肝脏平扫");
    Click(view, liver);
    EXPECT_EQ(qobject_cast<QLabel*>(window->Control("Label1"))->text(), "腹部=>肝脏平扫");
    EXPECT_TRUE(content->Content().TemplateCode().startsWith("肝脏@@"));
    auto* scroll = qobject_cast<QScrollBar*>(window->Control("VScroll1"));
    EXPECT_EQ(scroll->maximum(), 1);
    scroll->setValue(1);
    EXPECT_EQ(static_cast<CReportContentCtrl&>(content->Content()).FirstLine(), 1);
    QTest::mouseClick(qobject_cast<QPushButton*>(window->Control("Command10")), Qt::LeftButton);
    EXPECT_EQ(editor.opened, QStringList({folder.filePath("data/content/CT/腹部/肝脏平扫.dat")}));

    // The menu on a template, then on the folder.
    emit treeWidget->customContextMenuRequested(QPoint(2, 2));
    QMenu* menu = view.Menu();
    EXPECT_EQ(VisibleEntries(menu), QStringList({"删除模板/标准报告"}));
    menu->hide();
    Click(view, abdomen);  // closes it
    emit treeWidget->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(VisibleEntries(menu),
              QStringList({"添加节点", "  子节点", "  兄节点", "新建模板", "删除节点", "节点改名"}));
    menu->hide();

    // "新建模板" through the name dialog.
    Entry(menu, "新建模板")->trigger();
    CAddTitleDlg& dialog = assembly->NameDialog();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "添加新模板");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.NameBox(), "a/b");
    ASSERT_TRUE(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());  // refused: the dialog stays
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    dialog.NameBox()->setText("胰腺");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(QFileInfo(folder.filePath("data/content/CT/腹部/胰腺.dat")).isFile());
    Click(view, abdomen);
    EXPECT_EQ(treeWidget->topLevelItem(0)->child(1)->childCount(), 3);

    // A collapse from the tree widget's expander reaches the library.
    treeWidget->topLevelItem(0)->setExpanded(false);
    EXPECT_TRUE(library.Tree().Find(root)->children.empty());
    EXPECT_EQ(library.Tree().Find(root)->image, LibraryTree::kTemplateRoot);

    // "取消" closes the dialog, writing nothing.
    dialog.Open(0);
    EXPECT_EQ(dialog.windowTitle(), "在库中添加新节点");
    EXPECT_TRUE(dialog.NameBox()->text().isEmpty());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());

    // Another window taking the activation closes it.
    dialog.Open(1);
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 30000));
    platform::PumpPast(std::chrono::milliseconds(0));  // a close its activation posted would have run
    ASSERT_TRUE(dialog.isVisible());
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(platform::PumpUntil([&] { return !dialog.isVisible(); }, std::chrono::seconds(30)));
}

// The name dialog as each of its callers opens it: a name confirmed by a mouse click
// on "确定", then a second name confirmed by Enter in the name box (the click left
// "确定" focused, and the next opening disables it again), then a third name
// cancelled by Escape. The first two are written, the third is not.
class NameDialogCallers : public LibraryForms {
protected:
    void SetUp() override
    {
        controls.reportFormat = &format;
        LibraryForms::SetUp();
        formats.folder = folder.filePath("data/format/CT/");
        assembly->SetFormatList(&formats);
    }

    // Clicks down from root (1 or 2) through the folders named, reading each one
    // not read yet; the last one is left selected.
    void Select(int root, const QStringList& path)
    {
        CLibraryView& view = assembly->View();
        const LibraryTree& tree = assembly->Library().Tree();
        int node = tree.NodeAt(root);
        for (const QString& name : path) {
            if (!tree.HasChildren(node))
                Click(view, node);
            int next = 0;
            for (int child : tree.Find(node)->children)
                if (tree.Find(child)->text == name)
                    next = child;
            ASSERT_NE(next, 0) << name.toStdString();
            node = next;
        }
        Click(view, node);
        ASSERT_EQ(tree.Selected(), node);
    }

    RecordingReportFormatControl format;
    RecordingFormatList formats;
};

TEST_F(NameDialogCallers, EnterConfirmsAfterAMouseConfirmAndEscapeCancels)
{
    auto* treeWidget = qobject_cast<QTreeWidget*>(window->Control("TreeView1"));
    ITemplateRoots* roots = ITemplateRoots::Of(treeWidget);
    roots->AddRoot("content\\CT", "CT(计算机断层扫描)", 8);
    roots->AddRoot("content\\default\\CT", "标准报告模板库", 2);
    CLibraryView& view = assembly->View();
    CAddTitleDlg& dialog = assembly->NameDialog();
    const auto onDisk = [this](const QString& path) { return QFileInfo::exists(folder.filePath("data/" + path)); };
    const auto formatSaved = [this](const QString& name) {
        return format.Calls().contains("SaveFormat(" + formats.folder + name + ".rep)");
    };

    struct Caller {
        const char* what;
        int root;                                    // 0: the format designer's "新建"
        QStringList path;                            // the node selected first
        const char* entry;                           // the menu entry that opens the dialog
        std::function<bool(const QString&)> written; // whether a name was written
    };
    const Caller callers[] = {
        {"子节点", 1, {"腹部"}, "子节点", [&](const QString& n) { return onDisk("content/CT/腹部/" + n); }},
        {"兄节点", 1, {"腹部"}, "兄节点", [&](const QString& n) { return onDisk("content/CT/" + n); }},
        {"新建模板", 1, {"腹部"}, "新建模板", [&](const QString& n) { return onDisk("content/CT/腹部/" + n + ".dat"); }},
        {"保存标准报告", 2, {"腹部"}, "保存标准报告",
         [&](const QString& n) { return onDisk("content/default/CT/腹部/" + n + ".dat"); }},
        {"报告格式 新建", 0, {}, nullptr, formatSaved},
    };
    struct Finish {
        const char* name;  // the name typed, numbered by caller
        Qt::Key key;       // 0: a mouse click on "确定"
        bool writes;
    };
    const Finish finishes[] = {
        {"Mouse", Qt::Key(0), true},
        {"Enter", Qt::Key_Return, true},
        {"Escape", Qt::Key_Escape, false},
    };
    int number = 0;
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.what);
        ++number;
        const auto open = [&] {
            // What the last closing posted (an activation it left, a close) has run first.
            platform::PumpPast(std::chrono::milliseconds(0));
            if (caller.root == 0) {
                dialog.Open(AddTitleDialogLogic::kSaveFormat);  // as the designer's "新建" does
            } else {
                Select(caller.root, caller.path);
                emit treeWidget->customContextMenuRequested(QPoint(2, 2));
                view.Menu()->hide();
                Entry(view.Menu(), QString::fromUtf8(caller.entry))->trigger();
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, 30000));
            platform::PumpPast(std::chrono::milliseconds(0));  // a close its activation posted would have run
        };
        // In this order: the click leaves "确定" holding the keyboard for the opening after it.
        for (const Finish& finish : finishes) {
            const QString name = QString::fromLatin1(finish.name) + QString::number(number);
            open();
            ASSERT_TRUE(dialog.isVisible()) << finish.name;
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            QTest::keyClicks(dialog.NameBox(), name);
            if (finish.key == 0)
                QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            else
                QTest::keyClick(dialog.NameBox(), finish.key);
            EXPECT_FALSE(dialog.isVisible()) << finish.name;
            EXPECT_EQ(caller.written(name), finish.writes) << finish.name;
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}
