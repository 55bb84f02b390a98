// The image panel against the real local peer (LocalDatabaseService): a study made
// with dcmodify in its image folder is opened on tab 3, a changed image's state goes
// to the peer as a block, and opening the study again after closing it gives the
// study tabs (and so the viewer's LoadModify) the stored state back.

#include "workstation/core/MainWindowLogic.h"
#include "workstation/panels/CorvinaPanelLink.h"
#include "workstation/panels/ImagePanel.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/TambourEventRouting.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>

namespace {

// An unset variable gives an empty string.
QString Env(const char* name) { return QString::fromUtf8(qgetenv(name)); }

// Returns the text between the first '[' and the first ']' of dcmdump's output for the tag. For
// example, a line "(0008,0018) UI [1.2.3] # ..." gives "1.2.3".
QString Tag(const QString& file, const char* tag)
{
    QProcess dump;
    dump.start(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QString::fromLatin1(tag), file});
    dump.waitForFinished();
    const QByteArray out = dump.readAllStandardOutput();
    return QString::fromLatin1(out.mid(out.indexOf('[') + 1, out.indexOf(']') - out.indexOf('[') - 1));
}

TEST(ImagePanelLocalPeer, ReopeningTheStudyRestoresTheStoredState)
{
    QTemporaryDir peerFolder;
    // The peer looks for images under image/CT in its program folder.
    ASSERT_TRUE(QDir(peerFolder.path()).mkpath(QStringLiteral("image/CT")));
    const QString source = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        const QString path = peerFolder.filePath(QStringLiteral("image/CT/%1.dcm").arg(i));
        ASSERT_TRUE(QFile::copy(source, path));
        // The copy is made owner-writable so dcmodify can rewrite it in place (-nb, no backup).
        // -gin gives each copy its own SOP instance UID, and -m sets the shared study UID.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_EQ(QProcess::execute(QStringLiteral("dcmodify"),
                                    {QStringLiteral("-nb"), QStringLiteral("-gin"), QStringLiteral("-m"),
                                     QStringLiteral("(0020,000d)=1.2.826.0.1.3680043.95.1"), path}),
                  0);
        files << path;
    }
    const QString studyUid = QStringLiteral("1.2.826.0.1.3680043.95.1");
    // The first image's SOP instance UID, used as the image id in the viewer and study tab calls
    // below.
    const QString sop0 = Tag(files[0], "0008,0018");

    // The report server the peer announces: something that listens and says nothing.
    QTcpServer reportServer;
    // The listener exists only so the peer has a report address to connect to; it never answers.
    ASSERT_TRUE(reportServer.listen(QHostAddress::LocalHost));
    const int port = test_support::FreeLoopbackPort();
    {
        QFile ini(peerFolder.filePath(QStringLiteral("LocalDatabaseService.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // [server] points the peer at the listener above; [local] is the port the workstation will
        // connect to.
        ini.write(QStringLiteral("[server]\naddress=127.0.0.1\nport=%1\n[local]\nport=%2\n")
                      .arg(reportServer.serverPort())
                      .arg(port)
                      .toUtf8());
    }
    const std::string dir = peerFolder.path().toStdString();
    test_support::SpawnedProgram peer(Env("PROJECT_BINARY_DIR").toStdString() + "/bin/LocalDatabaseService",
                                        {"PROGRAM_FOLDER=" + dir, "LOCAL_PEER_PORT=" + std::to_string(port),
                                         "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(peer.WaitUntilListening(port, std::chrono::seconds(20)));

    QTemporaryDir programFolder;
    // The workstation's program folder is an empty temporary directory; it is reset at the end so
    // later tests are unaffected.
    platform::SetProgramFolder(std::filesystem::path(programFolder.path().toStdString()));
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    PanelFixture f;
    CCorvinaCtrl link;
    CorvinaPanelLink panelLink(link);
    auto logic = std::make_unique<MainWindowLogic>(f.state, link, f.face, f.controls);
    TabSwitch tabs(f.state, f.face, f.panel, f.controls, f.palette, panelLink, QString(), {});
    ImagePanel panel(f.state, f.face, f.panel, f.controls, f.palette, panelLink);
    ConnectStudyPage(f.studyCtrl, panel);
    // The start sequence runs in this order: FormLoad, then the peer port, then SplashUnloaded.
    // The test then waits for the local link state to reach 0.
    logic->FormLoad();
    logic->SetLocalPeerPort(port);
    logic->SplashUnloaded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state.LocalLinkState == 0; }, 10000));

    // Opening means setting the study, standing on tab 3 and clicking from tab 0. It is done once
    // the study tabs hold one page and the strip is enabled again.
    auto open = [&] {
        f.state.CurrentStudyUID = studyUid;
        f.face.m_currentTab = 3;
        tabs.SSTab1_Click(0);
        return QTest::qWaitFor([&] { return f.studyCtrl.GetPageCount() == 1 && f.face.TabStripEnabled(); }, 10000);
    };
    ASSERT_TRUE(open());
    // One AddFile per copied image.
    EXPECT_EQ(f.viewer.Calls().filter(QStringLiteral("AddFile")).size(), 2);
    EXPECT_FALSE(f.studyCtrl.IsImage(sop0)) << "no state stored yet";

    // The viewer reports a change; the block goes to the peer, which stores it.
    panel.Tessarin1_StatusChange(0, 0, 0);
    // The values are the ones expected back in ModifyObject after reopening; they are given in
    // SaveModify's argument order.
    panel.Tessarin1_SaveModify(sop0, 2.5, 0.25, 350, 45, 3, QStringLiteral("|R1 1 9 9|O"));
    // Closing the study page sends the changed image's state to the peer.
    ASSERT_TRUE(f.studyCtrl.ClosePage(QString()));
    panel.Tessarin1_StatusChange(0, 0, 0);  // the viewer closed its studies
    // The viewer log is cleared so the second open is checked on its own.
    f.viewer.ClearCalls();

    // Opened again: the peer sends the stored state with the image.
    ASSERT_TRUE(open());
    EXPECT_TRUE(f.studyCtrl.IsImage(sop0));
    panel.Tessarin1_LoadModify(sop0);
    // LoadModify passes the stored values to the viewer in the same order SaveModify received
    // them.
    EXPECT_TRUE(f.viewer.Calls().contains(QStringLiteral("ModifyObject(%1,2.5,0.25,350,45,3,|R1 1 9 9|O)").arg(sop0)))
        << f.viewer.Calls().join(QLatin1Char(' ')).toStdString();

    // The logic is unloaded before it is destroyed, and only then is the program folder cleared.
    logic->FormUnload();
    logic.reset();
    platform::SetProgramFolder(std::nullopt);
}

}  // namespace
