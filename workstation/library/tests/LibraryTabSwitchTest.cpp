// The tab switch's template roots reach the library through the main window's
// panel face: tab 1 makes the device group's two roots in the library's model,
// collapses them on every entry and keeps the tree while the group stays; another
// group empties it and makes that group's roots.
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/assembly/MainWindowPanelFace.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/library/CLibraryView.h"
#include "workstation/library/LibraryAssembly.h"
#include "workstation/library/LibraryControls.h"
#include "workstation/library/TemplateLibrary.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/testing/RecordingPanelLink.h"
#include "workstation/panels/testing/RecordingToolPalette.h"

#include "message_link/CCorvinaCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

// The tab switch's SSTab1_Click is called directly here, and the result is read twice: through the
// panel face's numbered node list and through the library's own tree model. The two must agree.
TEST(LibraryTabSwitch, TabOneMakesTheGroupsRootsInTheLibrary)
{
    // The process-wide program folder points at this temporary directory until the last line
    // resets it, and the library lists the data folders relative to it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
    // Only the CT group's folders are made: content/CT holds one folder, so opening root 1 adds
    // exactly one node (2 to 3). content/default/CT stays empty.
    ASSERT_TRUE(QDir().mkpath(folder.filePath("data/content/CT/腹部")));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("data/content/default/CT")));

    // LoginDevice "CT" picks the group whose roots are content\CT and content\default\CT, as the
    // key checks below show.
    WorkstationState state;
    state.LoginDevice = "CT";
    CCorvinaCtrl link;
    CLarderCtrl larder;
    ILarderCtrl& record(larder);
    HostedControls controls;
    // The record control goes into the hosted controls before the library controls and the window
    // are built from them.
    controls.record = &record;
    LibraryControls content(controls);
    CMainWindow window(state, link, controls);
    DeskAssembly desk(window, state, link, controls);
    LibraryAssembly assembly(window, content, desk.Desk());
    // The face numbers the tree's nodes from 1. TreeNodeKey(1) and TreeNodeKey(2) are the two
    // roots in the order they were added.
    MainWindowPanelFace face(window);
    RecordingToolPalette palette(state);
    RecordingPanelLink panelLink;
    TabSwitch tabs(state, window, face, window.Logic().Controls(), palette, panelLink, folder.path(), {});
    const TemplateLibrary& library = assembly.Library();
    auto* treeWidget = qobject_cast<QTreeWidget*>(window.Control("TreeView1"));

    // Tab 1 is enabled and made current by hand; the tab switch's handler is then called directly
    // rather than through a widget signal.
    window.TabStrip()->setTabEnabled(1, true);
    window.TabStrip()->setCurrentIndex(1);
    tabs.SSTab1_Click(0);
    ASSERT_EQ(face.TreeNodeCount(), 2);
    EXPECT_EQ(face.TreeNodeKey(1), "content\\CT");
    EXPECT_EQ(face.TreeNodeKey(2), "content\\default\\CT");
    EXPECT_EQ(library.Tree().Find(library.Tree().NodeAt(1))->text, "CT(计算机断层扫描)");
    // The image tells the two roots apart: the template root and the standard report root.
    EXPECT_EQ(library.Tree().Find(library.Tree().NodeAt(1))->image, LibraryTree::kTemplateRoot);
    EXPECT_EQ(library.Tree().Find(library.Tree().NodeAt(2))->image, LibraryTree::kReportRoot);
    // The widget's item count is read only after SyncNow has brought the view up to the model.
    assembly.View().SyncNow();
    EXPECT_EQ(treeWidget->topLevelItemCount(), 2);

    // Opened, then tab 1 again: the roots collapse, the tree stays.
    assembly.Library().NodeClick(library.Tree().NodeAt(1));
    ASSERT_EQ(face.TreeNodeCount(), 3);
    // The root's id is kept to prove that a second entry with the same group reuses the node
    // rather than building a new tree.
    const int root = library.Tree().NodeAt(1);
    tabs.SSTab1_Click(0);
    // The opened folder's node is gone again, node 1 is the same id, and its image is back to the
    // closed template root.
    EXPECT_EQ(face.TreeNodeCount(), 2);
    EXPECT_EQ(library.Tree().NodeAt(1), root);
    EXPECT_EQ(library.Tree().Find(root)->image, LibraryTree::kTemplateRoot);

    // Another group: a new tree with that group's roots.
    state.LoginDevice = "USMF";
    // A different device group clears the tree and adds that group's two roots, even though no US
    // folders exist on disk.
    tabs.SSTab1_Click(0);
    ASSERT_EQ(face.TreeNodeCount(), 2);
    EXPECT_EQ(face.TreeNodeKey(1), "content\\US");
    EXPECT_EQ(face.TreeNodeKey(2), "content\\default\\US");
    EXPECT_EQ(library.Tree().Find(library.Tree().NodeAt(1))->text, "超声/多普勒");
    // Cleared before the QTemporaryDir removes its directory on leaving scope, so nothing later
    // sees the removed path.
    platform::SetProgramFolder(std::nullopt);
}
