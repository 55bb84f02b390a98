// The send and delete dialogs of the running workstation against the real local
// peer, reached as the tool palette reaches them (codes 311 and 306 through the
// image panel): the send dialog lists the peer's workstations and DICOM nodes and
// sends the study to dcmtk's storescp through the peer (1200-1202, 17); deleting
// the study closes its tab and the peer drops its images (27).

#include "workstation/assembly/SecondaryForms.h"
#include "workstation/assembly/tests/WiringFixture.h"
#include "workstation/palette/CDeleteForm.h"
#include "workstation/palette/CSendForm.h"
#include "workstation/panels/ImagePanel.h"

#include "tabs/CStudyPageLableCtrl.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <unistd.h>

namespace {

using wiring_testing::RunProgram;

class SecondaryFormsTest : public wiring_testing::WiringFixture {
protected:
    void TearDown() override
    {
        WiringFixture::TearDown();
        if (m_storescp.state() != QProcess::NotRunning) {
            m_storescp.kill();
            m_storescp.waitForFinished(5000);
        }
    }
    // dcmtk's storescp on a loopback port as the DICOM node "STORESCP".
    void StartStorescp()
    {
        m_storePort = test_support::FreeLoopbackPort();
        m_storescp.start(QStringLiteral("storescp"), {QStringLiteral("-od"), m_received.path(), QStringLiteral("-aet"),
                                                      QStringLiteral("STORESCP"), QString::number(m_storePort)});
        ASSERT_TRUE(m_storescp.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const int fd = test_support::ConnectLoopback(m_storePort);
                if (fd < 0)
                    return false;
                ::close(fd);
                return true;
            },
            10000));
    }
    QStringList Rows(QTreeWidget* list) const
    {
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2).trimmed();
        }
        return rows;
    }

    QProcess m_storescp;
    QTemporaryDir m_received;
    int m_storePort = 0;
};

TEST_F(SecondaryFormsTest, SendListsThePeersHostsAndSendsTheStudyThenDeleteDropsIt)
{
    StartStorescp();
    ASSERT_FALSE(HasFailure());
    StartPeer(QStringLiteral("CREATE TABLE host (name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, "
                             "dicom INTEGER NOT NULL, PRIMARY KEY (name, dicom)); INSERT INTO host VALUES "
                             "('阅片室一', '127.0.0.1', 31030, 0), ('STORESCP', '127.0.0.1', %1, 1);")
                  .arg(m_storePort),
              true);
    StartWorkstation();
    ASSERT_FALSE(HasFailure());

    // The study in its tab (tab 3 asks the peer for it).
    m_state.CurrentStudyUID = QLatin1String(kStudyUid);
    m_window->TabStrip()->setCurrentIndex(3);
    CStudyPageLableCtrl& studyPage = m_panelControls->StudyPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return studyPage.FindStudy(QLatin1String(kStudyUid)); }, 20000))
        << "the study tab never came";

    // The palette's send button (311): the dialog loads and the peer's workstations fill page 0.
    CSendForm& send = m_capture->Forms().SendDialog();
    send.SetCloseOnDeactivate(false);  // offscreen windows lose activation at will
    m_panels->Images().menubar_TransStatus(311);
    ASSERT_TRUE(send.isVisible());
    EXPECT_EQ(m_window->Logic().Controls().sendHosts, &send.Logic());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(send.List(0)).size() == 1 && !send.List(0)->topLevelItem(0)->text(2).isEmpty(); }, 10000));
    EXPECT_EQ(Rows(send.List(0)), QStringList{QStringLiteral("阅片室一|127.0.0.1|31030")});
    EXPECT_FALSE(send.SendButton(0)->isEnabled());
    // Page 1: the DICOM nodes.
    send.Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(send.List(1)).size() == 1 && !send.List(1)->topLevelItem(0)->text(2).isEmpty(); }, 10000));
    EXPECT_EQ(Rows(send.List(1)), QStringList{QStringLiteral("STORESCP|127.0.0.1|%1").arg(m_storePort)});
    if (const QString shots = wiring_testing::Env("ASSEMBLY_SHOTS"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        send.grab().save(shots + QStringLiteral("/send-offscreen.png"));
    }
    emit send.List(1)->itemClicked(send.List(1)->topLevelItem(0), 0);
    ASSERT_TRUE(send.SendButton(1)->isEnabled());
    send.SendButton(1)->click();
    EXPECT_FALSE(send.isVisible());
    EXPECT_EQ(m_state.SendDialogOpen, 0);
    EXPECT_EQ(m_window->Logic().Controls().sendHosts, nullptr) << "host rows would still reach a closed dialog";

    // The peer took 1200-1202 and 17 and sent both images to storescp.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Query(QStringLiteral("select host||'|'||address||'|'||port||'|'||study_uid||'|'||state from "
                                        "send_request")) ==
                   QStringLiteral("STORESCP|127.0.0.1|%1|%2|done").arg(m_storePort).arg(QLatin1String(kStudyUid));
        },
        30000))
        << Query(QStringLiteral("select * from send_request")).value_or(QStringLiteral("(no database)")).toStdString();
    EXPECT_EQ(QDir(m_received.path()).entryList(QDir::Files).size(), 2);

    // The palette's delete button (306): the study option closes the tab, then the peer deletes it.
    CDeleteForm& remove = m_capture->Forms().DeleteDialog();
    remove.SetCloseOnDeactivate(false);
    m_panels->Images().menubar_TransStatus(306);
    ASSERT_TRUE(remove.isVisible());
    remove.Option(1)->click();
    remove.OkButton()->click();
    EXPECT_FALSE(remove.isVisible());
    EXPECT_FALSE(studyPage.FindStudy(QLatin1String(kStudyUid)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Query(QStringLiteral("select count(*) from study_image where study_uid='%1'")
                             .arg(QLatin1String(kStudyUid))) == QStringLiteral("0");
        },
        15000))
        << "the peer kept the study";
    EXPECT_TRUE(QDir(m_peerFolder.filePath(QStringLiteral("image/CT"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(m_ended.has_value());
}

}  // namespace
