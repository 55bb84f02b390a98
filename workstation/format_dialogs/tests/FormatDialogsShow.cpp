// Shows the format designer's dialogs on the X server for dialog_screen.py, over
// the real report document with the demo CT format and the real record control
// with the demo item definitions: the font table editor with the format's fonts,
// the region split with the bar at 12, the variable chooser on its "报告" tab.
// Prints the rectangles to read, the words they must show and "shot NAME" once
// each is drawn.
// usage: FormatDialogsShow DEMO_SCRIPT

#include "workstation/format_dialogs/CFontDlg.h"
#include "workstation/format_dialogs/CGroupBoxDlg.h"
#include "workstation/format_dialogs/CSelectValueDlg.h"
#include "workstation/format_dialogs/FormatDialogs.h"
#include "workstation/format_dialogs/QtFontChooser.h"
#include "workstation/format_dialogs/tests/FoliumRecorder.h"
#include "workstation/format_dialogs/tests/LarderRecorder.h"

#include "workstation/controls/IPropertyGrid.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <iostream>
#include <string>

using show_protocol::Rect;
using show_protocol::Settle;
using show_protocol::Shot;

namespace {

// A property grid with no rows: it reports nothing selected, names no row and drops any value
// written to it, so a choice made in the value chooser changes nothing outside the dialogs.
class NoGrid : public IPropertyGrid {
public:
    bool HasSelectedRow() const override { return false; }
    int SelectItem() const override { return 0; }
    QString RowName(int) const override { return {}; }
    void SetRowValue(int, const QString&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: FormatDialogsShow DEMO_SCRIPT\n");
        return 2;
    }
    // One face at 15 pixels for the whole application, so the words the printed rectangles frame
    // do not depend on the host's default font.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(15);
    QApplication::setFont(font);
    // The temporary directory and the demo data written under it are removed when main returns;
    // the script gets the target folder as its one argument.
    QTemporaryDir dir;
    // A non-zero exit status from the demo script, or a failure to start python3, ends the run
    // with 1 before any dialog is built.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QString::fromLocal8Bit(argv[1]), dir.filePath(QStringLiteral("data"))}) != 0)
        return 1;
    CReportFormatCtrl control;
    if (!control.OpenFormat(dir.filePath(QStringLiteral("data/format/CT/常规报告.rep"))))
        return 1;
    CLarderCtrl larder;
    larder.LoadTemplate(dir.filePath(QStringLiteral("data/format/value/default.dat")));
    // The dialogs' owner, shown at the top left of the screen so the modal dialogs have a visible
    // parent.
    QWidget owner;
    owner.setGeometry(0, 0, 200, 100);
    owner.show();
    FoliumRecorder format(control);
    LarderRecorder record(larder);
    NoGrid grid;
    QtFontChooser chooser(&owner);
    FormatDialogs dialogs(format, record, grid, chooser, &owner);
    // Each font entry the document reports while its table is listed becomes a row of the open
    // font dialog.
    format.fontEntry = [&dialogs](const QString& name, std::int32_t size) { dialogs.AddFontRow(name, size); };
    // Item names the record control lists reach the chooser only while it is open; at any other
    // time they are dropped.
    record.itemListed = [&dialogs](const QString& name) {
        if (dialogs.ValueChooserOpen())
            dialogs.AddValueName(name);
    };
    int failures = 0;

    // Queued before EditFonts, this runs inside the font dialog's modal loop, once the dialog is
    // up.
    QTimer::singleShot(0, [&] {
        CFontDlg* dlg = dialogs.FontDialog();
        if (dlg)
            Settle({dlg});
        if (!dlg || dlg->ListView1()->topLevelItemCount() != 3)
            ++failures;
        Rect("fontlist", dlg->ListView1());
        Rect("fontok", dlg->Button("Command4"));
        Rect("fontinsert", dlg->Button("Command1"));
        // Each "expect" line gives a shot name, a rectangle name and the words dialog_screen.py
        // must read inside that rectangle.
        std::printf("expect fonts fontlist 序号 字体名 字高 SimSun 16 12\n");
        std::printf("expect fonts fontok 保存\n");
        std::printf("expect fonts fontinsert 插入新字体\n");
        Shot("fonts");
        // Rejecting ends the modal loop, so EditFonts returns and the next step can be queued.
        dlg->reject();
    });
    // With -1 the save button reads "保存", as the expected words say.
    std::int32_t modleFlags = -1;
    dialogs.EditFonts(modleFlags);

    // Queued before SplitRegion for the same reason: it finds the split dialog as the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CGroupBoxDlg*>(QApplication::activeModalWidget());
        if (!dlg) {
            ++failures;
            return;
        }
        // The count label follows the bar, so it shows "12".
        dlg->HScroll1()->setValue(12);
        Settle({dlg});
        Rect("split", dlg);
        Rect("count", dlg->Label1());
        std::printf("expect split split 拆分方向 横向 纵向 指定网格数目\n");
        std::printf("expect split count 12\n");
        Shot("split");
        dlg->reject();
    });
    dialogs.SplitRegion();

    // The chooser is modeless, so ChooseValue returns with it open and no timer is needed.
    dialogs.ChooseValue();
    CSelectValueDlg* chooserDlg = dialogs.ValueChooser();
    // Index 1 is the "报告" tab; switching to it lists that kind's item names through itemListed.
    chooserDlg->SSTab1()->setCurrentIndex(1);
    Settle({chooserDlg});
    Rect("tabs", chooserDlg->SSTab1());
    Rect("names", chooserDlg->List1());
    std::printf("expect values tabs 申请 报告 附加\n");
    std::printf("expect values names 检查所见 诊断意见 建议\n");
    Shot("values");
    if (chooserDlg->List1()->count() != 3)
        ++failures;
    // app.exec() is never entered: the queued steps run inside the modal loops of EditFonts and
    // SplitRegion, and the exit status is 0 only when no check counted a failure.
    return failures == 0 ? 0 : 1;
}
