// Shows the template library on a real display for library_screen.py: tab 1 with
// the demo library opened down to a template (the viewer showing it, Label1 its
// names), the menu editcontent on a template folder, the name dialog for a new
// template, and the template deleted through the menu. Prints "rect NAME x y w h" (global pixels) for what is to be read and
// "shot NAME" when a picture is due, then waits for a line on standard input.
//
// usage: LibraryShow PROGRAM_FOLDER   (its data/ made by make-demo-data.py)
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/library/CAddTitleDlg.h"
#include "workstation/library/CLibraryView.h"
#include "workstation/library/LibraryAssembly.h"
#include "workstation/library/LibraryControls.h"
#include "workstation/library/TemplateLibrary.h"

#include "message_link/CCorvinaCtrl.h"
#include "outside/report_controls/folium/CReportContentCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <iostream>
#include <string>

using show_protocol::Rect;
using show_protocol::Settle;
using show_protocol::Shot;

namespace {

int ChildNamed(const TemplateLibrary& library, int id, const char* text)
{
    for (int child : library.Tree().Find(id)->children)
        if (library.Tree().Find(child)->text == QString::fromUtf8(text))
            return child;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: LibraryShow PROGRAM_FOLDER\n");
        return 2;
    }
    platform::SetProgramFolder(std::filesystem::path(argv[1]));
    WorkstationState state;
    state.LoginDevice = QStringLiteral("CT");
    CCorvinaCtrl link;
    link.hide();
    CLarderCtrl larder;
    ILarderCtrl& record(larder);
    HostedControls controls;
    controls.record = &record;
    LibraryControls content(controls);
    CMainWindow window(state, link, controls);
    DeskAssembly desk(window, state, link, controls);
    LibraryAssembly assembly(window, content, desk.Desk());
    record.LoadTemplate(QString::fromUtf8(argv[1]) + QStringLiteral("/data/format/value/default.dat"));
    window.resize(1200, 860);
    window.show();
    window.TabStrip()->setTabEnabled(1, true);
    window.TabStrip()->setCurrentIndex(1);
    Settle({&window});

    // The roots as the tab switch makes them for device "CT", opened down to a template.
    auto* tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView1")));
    ITemplateRoots* roots = ITemplateRoots::Of(tree);
    roots->AddRoot(QStringLiteral("content\\CT"), QStringLiteral("CT(计算机断层扫描)"), 8);
    roots->AddRoot(QStringLiteral("content\\default\\CT"), QStringLiteral("标准报告模板库"), 2);
    TemplateLibrary& library = assembly.Library();
    const int root = library.Tree().NodeAt(1);
    library.NodeClick(root);
    const int abdomen = ChildNamed(library, root, "腹部");
    library.NodeClick(abdomen);
    library.NodeClick(ChildNamed(library, abdomen, "肝脏平扫"));
    assembly.View().SyncNow();
    Settle({tree, window.Control(QStringLiteral("Label1")), &content.Window()});
    Rect("tree", tree);
    Rect("label", window.Control(QStringLiteral("Label1")));
    Rect("viewer", &content.Window());
    Shot("tree");

    // The menu on a template folder (the one clicked last).
    library.NodeClick(ChildNamed(library, root, "头颅"));
    assembly.View().SyncNow();
    QCursor::setPos(tree->mapToGlobal(tree->rect().center()));
    Settle({tree});
    emit tree->customContextMenuRequested(tree->rect().center());
    Settle({tree, assembly.View().Menu()});
    Rect("tree", tree);
    Rect("menu", assembly.View().Menu());
    Shot("menu");
    assembly.View().Menu()->hide();
    Settle({&window});

    // The name dialog for a new template, a name typed.
    CAddTitleDlg& dialog = assembly.NameDialog();
    dialog.Open(TemplateLibrary::kNewTemplate);
    dialog.NameBox()->setText(QStringLiteral("胰腺平扫"));
    Settle({&dialog});
    Rect("dialog", &dialog);
    std::printf("visible dialog %d\n", dialog.isVisible() ? 1 : 0);
    Shot("dialog");

    // The template shown again, then deleted through the menu: Label1 and the viewer forget it.
    dialog.close();
    library.NodeClick(ChildNamed(library, abdomen, "肝脏平扫"));
    assembly.View().SyncNow();
    emit tree->customContextMenuRequested(tree->rect().center());
    Settle({assembly.View().Menu()});
    QMenu* menu = assembly.View().Menu();
    menu->hide();
    for (QAction* action : menu->findChildren<QAction*>())
        if (action->text() == QStringLiteral("删除模板/标准报告"))
            action->trigger();
    assembly.View().SyncNow();
    Settle({tree, window.Control(QStringLiteral("Label1")), &content.Window()});
    Rect("tree", tree);
    Rect("label", window.Control(QStringLiteral("Label1")));
    Rect("viewer", &content.Window());
    Shot("deleted");
    return 0;
}
