// The capture tab, the send dialog and the image tab of the workstation on a real
// screen, for wiring_screen.py: the same set-up as the wiring tests (real local
// peer, the simulated capture device), then for each picture the place of what must
// be read ("rect NAME x y w h", screen coordinates), what it must show ("value NAME
// TEXT") and "shot NAME" on standard output; a line on standard input goes on. Run
// under Xvfb, not offscreen.

#include "workstation/assembly/SecondaryForms.h"
#include "workstation/assembly/tests/WiringFixture.h"
#include "workstation/palette/CExamForm.h"
#include "workstation/palette/CSendForm.h"
#include "workstation/panels/ImagePanel.h"
#include "platform/testsupport/ShowProtocol.h"

#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "tabs/CPageLableCtrl.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

class WiringShow : public wiring_testing::WiringFixture {
protected:
    static void Rect(const char* name, QWidget* widget) { show_protocol::Rect(name, widget); }
    static void Value(const char* name, const QString& text)
    {
        std::printf("value %s %s\n", name, text.toUtf8().constData());
    }
    static void Shot(const char* name) { show_protocol::Shot(name); }
};

TEST_F(WiringShow, CaptureTabAndSendDialog)
{
    StartPeer(QStringLiteral("CREATE TABLE host (name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, "
                             "dicom INTEGER NOT NULL, PRIMARY KEY (name, dicom)); INSERT INTO host VALUES "
                             "('阅片室一', '127.0.0.1', 31030, 0), ('阅片室二', '127.0.0.1', 31031, 0);"),
              true);
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    m_window->move(0, 0);

    // Tab 5 for an examination, one frame captured, the exam sheet out of the way.
    m_state.CurrentExamNo = QStringLiteral("E0042");
    m_record.SetField(47, QStringLiteral("P0042"));
    m_window->TabStrip()->setCurrentIndex(5);
    auto* panel = dynamic_cast<grapnel::CCapturePanel*>(m_captureControls->Capture().Panel());
    ASSERT_NE(panel, nullptr);
    CExamForm& sheet = m_capture->Forms().ExamSheet();
    sheet.SetCloseOnDeactivate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command5"))->click();
    panel->Button(1077)->click();
    panel->Button(1037)->click();
    panel->Button(1091)->click();
    ASSERT_TRUE(show_protocol::Settle({panel, m_window->TabStrip()->tabBar()}));
    Rect("capture", panel);
    Rect("tabs", m_window->TabStrip()->tabBar());
    Shot("tab5");

    // The send dialog over the window, page 0 with the peer's workstations.
    m_state.CurrentStudyUID = QLatin1String(kStudyUid);
    CSendForm& send = m_capture->Forms().SendDialog();
    send.SetCloseOnDeactivate(false);
    m_panels->Images().menubar_TransStatus(311);
    ASSERT_TRUE(QTest::qWaitFor([&] { return send.List(0)->topLevelItemCount() == 2; }, 10000));
    send.move(200, 150);
    send.raise();
    ASSERT_TRUE(show_protocol::Settle({&send}));
    Rect("send", &send);
    Shot("send");
}

// A lossy series captured on tab 5 and saved, then tab 3 with its study: the study
// tab shows the patient's name and the study date, the page strip stands whole
// beside the viewer with a cell for each of its pages.
TEST_F(WiringShow, LossyCaptureShownInTabThree)
{
    StartPeer();
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    m_window->move(0, 0);
    m_state.CurrentExamNo = QStringLiteral("E0047");
    m_state.CurrentStudyUID.clear();
    m_record.SetField(48, QStringLiteral("E0047"));
    m_record.SetField(47, QStringLiteral("P0047"));
    m_record.SetField(45, QStringLiteral("王建国"));
    ASSERT_EQ(CaptureAndSave(2, 2).size(), 2);
    ASSERT_TRUE(ShowStudyInTabThree(2));

    const CStudyPageLableCtrl& tabs = m_panelControls->StudyPage();
    ASSERT_EQ(tabs.Strip().Tabs().size(), 1u);
    const StudyTabRecord& tab = *tabs.Strip().Tabs().front();
    Value("name", tab.InfoText(StudyInfoRecord::Name));
    Value("date", tab.InfoText(StudyInfoRecord::StudyDate));
    CPageLableCtrl& pages = m_panelControls->ImagePages();
    Value("pages", QString::number(pages.GetTotle()));
    ASSERT_TRUE(show_protocol::Settle({m_window.get(), &m_panelControls->StudyPage(), &pages,
                                       &m_panelControls->Viewer()}));
    Rect("window", m_window.get());
    Rect("page", m_window->TabStrip()->currentWidget());
    Rect("studytabs", &m_panelControls->StudyPage());
    Rect("pagestrip", &pages);
    Rect("viewer", &m_panelControls->Viewer());
    Shot("tab3");
}

}  // namespace
