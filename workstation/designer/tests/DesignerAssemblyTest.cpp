// The designer put together in the main window (offscreen) with the report desk,
// the real report document, record control, page strip and dialogs: the document
// sits in its frame, the page strip and the document follow each other, and the
// record control's ItemListed reaches the variable chooser while it is open on
// tab 2, whose choice lands in the grid row and the document.
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/designer/CDesignerView.h"
#include "workstation/designer/DesignerAssembly.h"
#include "workstation/designer/FormatControls.h"
#include "workstation/designer/FormatDesigner.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/format_dialogs/CSelectValueDlg.h"
#include "workstation/format_dialogs/FormatDialogs.h"
#include "workstation/panels/PageStripAdapter.h"

#include "message_link/CCorvinaCtrl.h"
#include "outside/report_controls/folium/CReportFormatCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "tabs/CPageLableCtrl.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

TEST(DesignerAssembly, DocumentStripAndVariableChooserInTheMainWindow)
{
    QTemporaryDir folder;
    platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), folder.filePath(QStringLiteral("data"))});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0);
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);

    WorkstationState state;
    CCorvinaCtrl link;
    CLarderCtrl larder;
    ILarderCtrl& record(larder);
    ASSERT_TRUE(record.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
    larder.SetField(45, Q("张伟"));
    auto* strip = new CPageLableCtrl;
    PageStripAdapter pages(*strip);
    HostedControls controls;
    controls.record = &record;
    controls.reportPages = &pages;
    FormatControls format(controls);
    ASSERT_NE(controls.reportFormat, nullptr);
    {
        CMainWindow window(state, link, controls);
        window.Control(QStringLiteral("PageLable2"))->setLayout(new QVBoxLayout);
        window.Control(QStringLiteral("PageLable2"))->layout()->addWidget(strip);
        DeskAssembly desk(window, state, link, controls);
        DesignerAssembly assembly(window, format, *strip, desk.Desk(), [] { return QStringLiteral("CT"); });
        window.resize(1200, 900);
        window.show();
        window.TabStrip()->setCurrentIndex(2);
        platform::PumpPast(std::chrono::milliseconds(0));  // the layouts the showing posted
        auto& ctrl = static_cast<CReportFormatCtrl&>(format.Control());
        EXPECT_TRUE(window.Control(QStringLiteral("ReportFormat1"))->isAncestorOf(&ctrl));

        // Pages: the document's change reaches the strip, the strip's pick the document.
        qobject_cast<QCheckBox*>(window.Control(QStringLiteral("Check1")))->click();
        qobject_cast<QPushButton*>(window.Control(QStringLiteral("Command21")))->click();
        EXPECT_EQ(strip->GetTotle(), 2);
        EXPECT_EQ(strip->GetSelect(), 1);  // the strip counts from 0
        strip->SetSelect(0);
        EXPECT_EQ(ctrl.CurrentPage(), 1);
        ctrl.SetCurrentPage(2);
        EXPECT_EQ(strip->GetSelect(), 1);

        // A variable of page 1 selected, its "变量" row chosen: the chooser opens and
        // lists the record's request items through the desk.
        ctrl.Select(0);
        ctrl.ChangeLevel(1);
        assembly.Designer().MenuChosen(FormatMenuEntry::InsertVariable);
        const int variable = ctrl.GetCurrentObject();
        ASSERT_EQ(ctrl.GetObjectKind(variable), 2);
        auto* grid = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView2")));
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < grid->topLevelItemCount(); ++i)
            if (grid->topLevelItem(i)->text(0) == Q("变量"))
                row = grid->topLevelItem(i);
        ASSERT_NE(row, nullptr);
        grid->setCurrentItem(row);
        assembly.Designer().ListView2_DblClick();
        ASSERT_NE(assembly.OwnDialogs(), nullptr);
        CSelectValueDlg* chooser = assembly.OwnDialogs()->ValueChooser();
        ASSERT_NE(chooser, nullptr);
        QStringList names;
        for (int i = 0; i < chooser->List1()->count(); ++i)
            names << chooser->List1()->item(i)->text();
        EXPECT_TRUE(names.contains(Q("姓名"))) << names.join(' ').toStdString();
        EXPECT_FALSE(names.contains(Q("检查所见")));  // a report section, not a request item

        QListWidget* list = chooser->List1();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(int(names.indexOf(Q("姓名"))))).center());
        chooser->ChooseButton()->click();
        EXPECT_EQ(row->text(1), Q("姓名"));
        const folium::ReportObject* object = ctrl.Document().Find(variable);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->name, Q("姓名"));
        EXPECT_EQ(object->value, Q("张伟"));
    }
    platform::SetProgramFolder(std::nullopt);
}

}  // namespace
