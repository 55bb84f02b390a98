// Shows the format designer on a real display for designer_screen.py: tab 2 of
// the main window with the demo CT format open on the real report document, the
// variables filled from a record loaded into the real record control, design
// mode on with a text selected (its properties in the grid), then the right-click
// menu on a region. Prints "rect NAME x y w h" (global pixels) for what is to be
// read and "shot NAME" when a picture is due, then waits for a line on standard
// input before it goes on.
//
// usage: DesignerShow PROGRAM_FOLDER   (its data/ made by make-demo-data.py and
//                                       MakeDesignerDemo)
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/designer/CDesignerView.h"
#include "workstation/designer/FoliumFormatAdapter.h"
#include "workstation/designer/FormatDesigner.h"
#include "workstation/testing/RecordingPageStrip.h"

#include "message_link/CCorvinaCtrl.h"
#include "outside/report_controls/folium/CReportFormatCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <iostream>
#include <string>

using show_protocol::Rect;
using show_protocol::Settle;
using show_protocol::Shot;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: DesignerShow PROGRAM_FOLDER\n");
        return 2;
    }
    const QString program = QString::fromUtf8(argv[1]);
    platform::SetProgramFolder(std::filesystem::path(argv[1]));
    WorkstationState state;
    CCorvinaCtrl link;
    link.hide();
    CLarderCtrl larder;
    ILarderCtrl& record(larder);
    auto* ctrl = new CReportFormatCtrl;
    FoliumFormatAdapter adapter(*ctrl);
    RecordingPageStrip strip;
    HostedControls controls;
    controls.record = &record;
    controls.reportFormat = &adapter;
    controls.reportPages = &strip;
    CMainWindow window(state, link, controls);
    auto* fill = new QVBoxLayout(window.Control(QStringLiteral("ReportFormat1")));
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(ctrl);
    CDesignerView view(window);
    FormatDesigner designer(view, controls, program, [] { return QStringLiteral("CT"); });
    view.Bind(designer);
    adapter.SetEvents(&designer);
    designer.Start();

    // The open report: the record of a written examination.
    record.LoadTemplate(program + QStringLiteral("/data/format/value/default.dat"));
    const struct {
        int field;
        const char* value;
    } fields[] = {{45, "张伟"}, {44, "男"}, {48, "900000001_15"}, {42, "胸部增强扫描"},
                  {13, "两肺纹理清晰，未见明显实质性病变。"}, {12, "胸部CT增强扫描未见异常。"}};
    for (const auto& f : fields)
        record.SetField(f.field, QString::fromUtf8(f.value));

    window.resize(1200, 900);
    window.show();
    window.TabStrip()->setCurrentIndex(2);
    // As the tab switch does on entry with the group CT.
    adapter.ListFormats(program + QStringLiteral("/data/format/CT/"));
    designer.SelectFormat(0);
    Settle({ctrl, window.Control(QStringLiteral("Combo1")), window.Control(QStringLiteral("Frame6"))});
    Rect("document", ctrl);
    Rect("formats", window.Control(QStringLiteral("Combo1")));
    Rect("frame6", window.Control(QStringLiteral("Frame6")));
    Shot("view");

    // Design mode, a text of the page selected: its properties in the grid.
    qobject_cast<QCheckBox*>(window.Control(QStringLiteral("Check1")))->click();
    ctrl->Select(0);
    ctrl->ChangeLevel(1);
    ctrl->ChangeLevel(1);  // the page's first object, the title
    Settle({window.Control(QStringLiteral("ListView2")), window.Control(QStringLiteral("Frame7"))});
    Rect("grid", window.Control(QStringLiteral("ListView2")));
    Rect("parts", window.Control(QStringLiteral("Frame7")));
    if (auto* parts = qobject_cast<QListWidget*>(window.Control(QStringLiteral("List2"))); parts && parts->count()) {
        const QRect row = parts->visualItemRect(parts->item(0));
        const QPoint at = parts->viewport()->mapToGlobal(row.topLeft());
        std::printf("rect partrow %d %d %d %d\n", at.x(), at.y(), row.width(), row.height() + 4);
    }
    Shot("design");

    // The right-click menu on the page's region (design mode: the insert entries).
    const QRectF page = ctrl->PageRectOnScreen();
    const QPoint inside = ctrl->mapToGlobal(QPointF(page.left() + 4, page.bottom() - 12).toPoint());
    QCursor::setPos(inside);
    ctrl->Select(0);
    designer.ContextMenu(1);
    Settle({view.Menu()});
    Rect("menu", view.Menu());
    Shot("menu");
    view.Menu()->hide();
    adapter.SetEvents(nullptr);
    return 0;
}
