// Shows the report desk on a real display for desk_screen.py: a worklist
// examination with its record on tab 0, the same record being written on tab 1,
// the tree's popup menu on a library report, and the window at its design size
// (622 x 630) with the status line and the input-method options. Prints "rect NAME x y w h"
// (global pixels) for what is to be read and "shot NAME" when a picture is due,
// then waits for a line on standard input before it goes on.
//
// usage: DeskShow PROGRAM_FOLDER   (its data/ made by make-demo-data.py)
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/CDeskView.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/desk/ReportDesk.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <iostream>
#include <string>

using namespace link_commands;

using show_protocol::Rect;
using show_protocol::Settle;
using show_protocol::Shot;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: DeskShow PROGRAM_FOLDER\n");
        return 2;
    }
    platform::SetProgramFolder(std::filesystem::path(argv[1]));
    WorkstationState state;
    state.LocalLinkTitle = QStringLiteral("localshow");
    state.ReportLinkTitle = QStringLiteral("reportshow");
    state.LoginUserName = QStringLiteral("demo");
    state.LoginUserCode = QStringLiteral("U1");
    state.LoginDevice = QStringLiteral("CT");
    state.ReportFilePrefix = QString::fromUtf8(argv[1]) + QStringLiteral("/");
    CCorvinaCtrl link;
    link.hide();
    CLarderCtrl larder;
    ILarderCtrl& record(larder);
    HostedControls controls;
    controls.record = &record;
    CMainWindow window(state, link, controls);
    DeskAssembly assembly(window, state, link, controls);
    MainWindowLogic& logic = window.Logic();
    record.LoadTemplate(QString::fromUtf8(argv[1]) + QStringLiteral("/data/format/value/default.dat"));
    window.resize(1200, 860);
    window.show();
    Settle({&window});
    auto server = [&](std::int32_t command, const char* text) {
        logic.Corvina1_PutCommandMessage(state.ReportLinkTitle, command, QString::fromUtf8(text));
    };
    auto peer = [&](std::int32_t command, const char* text) {
        logic.Corvina1_PutCommandMessage(state.LocalLinkTitle, command, QString::fromUtf8(text));
    };

    // Tab 0: the day's worklist, an examination clicked and its record from the server.
    server(CMD_WORKLIST_ROW_EXAM_NO, "900000001_15");
    server(CMD_WORKLIST_ROW_NAME, "张伟");
    server(CMD_WORKLIST_ROW_DATE, "2026/12/14");
    server(CMD_WORKLIST_ROW_EXAM_NO, "900000003_05");
    server(CMD_WORKLIST_ROW_NAME, "李娜");
    server(CMD_WORKLIST_ROW_DATE, "2026/12/14");
    server(CMD_WORKLIST_RUN, "");
    ReportDesk& desk = assembly.Desk();
    desk.NodeClick(desk.Tree().Find(DeskTree::kWorklistRootId)->children.at(0));
    server(CMD_REPORT_FIELDS_BEGIN, "");
    server(CMD_REPORT_FIELD_BASE + 48, "900000001_15");
    server(CMD_REPORT_FIELD_BASE + 45, "张伟");
    server(CMD_REPORT_FIELD_BASE + 44, "男");
    server(CMD_REPORT_FIELD_BASE + 39, "1968/05/12");
    server(CMD_REPORT_FIELD_BASE + 47, "D0001");
    server(CMD_REPORT_FIELD_BASE + 42, "胸部平扫");
    server(CMD_REPORT_FIELD_BASE + 6, "1.2.826.0.1.3680043.9.7.101");
    server(CMD_REPORT_FIELD_BASE + 13, "两肺纹理清晰，未见明显实质性病变。");
    server(CMD_REPORT_FIELDS_END, "");
    Settle({window.Control(QStringLiteral("ListView1")), window.Control(QStringLiteral("TreeView2"))});
    Rect("list1", window.Control(QStringLiteral("ListView1")));
    Rect("tree", window.Control(QStringLiteral("TreeView2")));
    Shot("tab0");

    // Tab 1: "写报告" on that record.
    desk.StartWriting();
    Settle({window.Control(QStringLiteral("ListView4"))});
    Rect("list4", window.Control(QStringLiteral("ListView4")));
    Shot("tab1");

    // Tab 0 again: a library report, selected, and the popup menu on it.
    desk.Discard();
    window.TabStrip()->setCurrentIndex(0);
    desk.NodeClick(DeskTree::kLibraryRootId);
    peer(CMD_PATIENTS_BEGIN, "");
    peer(CMD_PATIENTS_DATE, "张伟");
    peer(CMD_PATIENTS_ROW, "D0001");
    peer(CMD_PATIENTS_END, "");
    const int patient = desk.Tree().Find(DeskTree::kLibraryRootId)->children.at(0);
    desk.NodeClick(patient);
    peer(CMD_REPORTS_BEGIN, "");
    peer(CMD_REPORTS_TEXT1, "900000004_20");
    peer(CMD_REPORTS_TEXT2, "2026年12月07日");
    peer(CMD_REPORTS_TEXT3, "demo");
    peer(CMD_REPORTS_PATH, "/nowhere/900000004_20.rep");
    peer(CMD_REPORTS_ROW, "NULL");
    peer(CMD_REPORTS_END, "");
    desk.Tree().Select(desk.Tree().Find(patient)->children.at(0));
    assembly.View().TreeChanged();
    auto* tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView2")));
    QCursor::setPos(tree->mapToGlobal(tree->rect().center()));
    Settle({tree});
    desk.RightClick();
    Settle({assembly.View().TreeMenuWidget(), tree});
    Rect("menu", assembly.View().TreeMenuWidget());
    Rect("tree", tree);
    Shot("menu");
    assembly.View().TreeMenuWidget()->hide();

    // The window at its design size, logged in: tab 0 with the status line of two
    // lines, tab 1 with the input-method options below its pages.
    window.resize(622, 630);
    window.SetStatusText(QString::fromUtf8("注册用户：demo  设备:CT  日期:2026年12月15日"));
    window.TabStrip()->setCurrentIndex(0);
    Settle({&window, window.Control(QStringLiteral("Label2"))});
    Rect("window", &window);
    Rect("status", window.Control(QStringLiteral("Label2")));
    Shot("design0");
    window.SetTabEnabled(1, true);
    window.TabStrip()->setCurrentIndex(1);
    Settle({&window, window.Control(QStringLiteral("Option1_0"))});
    Rect("window", &window);
    for (const char* option : {"Option1_0", "Option1_1", "Option1_2"})
        Rect(option, window.Control(QString::fromLatin1(option)));
    Shot("design1");
    return 0;
}
