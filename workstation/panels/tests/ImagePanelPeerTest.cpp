// The image panel with the main window's logic over a real message link to a
// raw-socket local peer (study_peer.py) that answers the study request for a
// two-series study made with dcmodify; closing the workstation sends one
// presentation-state block per changed image, which the peer checks byte for byte.

#include "workstation/core/MainWindowLogic.h"
#include "workstation/panels/ImagePanel.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/TambourEventRouting.h"
#include "workstation/panels/ViewerControlAdapter.h"

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/image/CImageObject.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

namespace {

const QString kSource = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");

// Four images in two series: copies of a real CT file with new SOP instance UIDs.
bool MakeStudy(const QString& folder)
{
    const char* names[] = {"a1.dcm", "a2.dcm", "b1.dcm", "b2.dcm"};
    for (int i = 0; i < 4; ++i) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(names[i]);
        if (!QFile::copy(kSource, path))
            return false;
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString series = QStringLiteral("1.2.826.0.1.3680043.99.%1").arg(i / 2 + 1);
        const int rc = QProcess::execute(QStringLiteral("dcmodify"),
                                         {QStringLiteral("-nb"), QStringLiteral("-gin"), QStringLiteral("-m"),
                                          QStringLiteral("(0020,000e)=") + series, QStringLiteral("-m"),
                                          QStringLiteral("(0020,0011)=%1").arg(i / 2 + 1), path});
        if (rc != 0)
            return false;
    }
    return true;
}

struct PeerWorld : PanelFixture {
    // realViewer: the view control Tessarin3 instead of the recording double.
    explicit PeerWorld(bool realViewer = false)
    {
        platform::SetProgramFolder(std::filesystem::path(programFolder.path().toStdString()));
        if (realViewer) {
            tessarin = std::make_unique<CTessarinCtrl>();
            viewerAdapter = std::make_unique<ViewerControlAdapter>(*tessarin);
            controls.viewer = viewerAdapter.get();
        }
        logic = std::make_unique<MainWindowLogic>(state, link, face, controls);
        tabSwitch = std::make_unique<TabSwitch>(state, face, panel, controls, palette, link2, QString(), TabSwitch::Hooks{});
        imagePanel = std::make_unique<ImagePanel>(state, face, panel, controls, palette, link2);
        ConnectStudyPage(studyCtrl, *imagePanel);
        if (tessarin)
            ConnectViewer(*tessarin, *imagePanel);
    }
    ~PeerWorld()
    {
        // The view control goes first: its events are advised to the panel, and a
        // control closing its studies still raises them.
        viewerAdapter.reset();
        tessarin.reset();
        imagePanel.reset();
        logic.reset();
        platform::SetProgramFolder(std::nullopt);
    }
    // The panels send through the same message-link control as the logic.
    struct Link : IPanelLink {
        CCorvinaCtrl* ctrl = nullptr;
        bool SendText(const QString& t, std::int32_t c, const QString& x) override { return ctrl->SaveCommand(t, c, x); }
        bool SendLong(const QString& t, std::int32_t c, std::int32_t v) override { return ctrl->SaveDataForLong(t, c, v); }
        bool SendDouble(const QString& t, std::int32_t c, double v) override { return ctrl->SaveDataForDouble(t, c, v); }
    };

    QTemporaryDir programFolder;
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scopedBoxes{boxes};
    CCorvinaCtrl link;
    Link link2 = [this] {
        Link l;
        l.ctrl = &link;
        return l;
    }();
    std::unique_ptr<CTessarinCtrl> tessarin;
    std::unique_ptr<ViewerControlAdapter> viewerAdapter;
    std::unique_ptr<MainWindowLogic> logic;
    std::unique_ptr<TabSwitch> tabSwitch;
    std::unique_ptr<ImagePanel> imagePanel;
};

TEST(ImagePanelPeer, StudyFromARawPeerAndStateBlocksBackOnClose)
{
    QTemporaryDir studyDir;
    ASSERT_TRUE(MakeStudy(studyDir.path()));
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(PANELS_TEST_DIR "/study_peer.py"), studyDir.path()});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForReadyRead(30000));
    const QByteArray portLine = peer.readLine().trimmed();
    ASSERT_TRUE(portLine.startsWith("PORT ")) << portLine.toStdString();

    PeerWorld w;
    w.logic->FormLoad();
    w.logic->SetLocalPeerPort(portLine.mid(5).toInt());
    w.logic->SplashUnloaded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state.LocalLinkState == 0; }, 10000));

    // Tab 3 for the report's study: the request, the peer's answer, the study tab.
    w.state.CurrentStudyUID = QStringLiteral("1.2.3.4.5");
    w.face.m_currentTab = 3;
    w.tabSwitch->SSTab1_Click(0);
    EXPECT_FALSE(w.face.TabStripEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.studyCtrl.GetPageCount() == 1 && w.face.TabStripEnabled(); }, 10000));

    // The files as the peer read them with dcmdump.
    QStringList sops, files;
    for (const QString& name : QDir(studyDir.path()).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name)) {
        files << studyDir.filePath(name);
        QProcess dump;
        dump.start(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QStringLiteral("0008,0018"), files.back()});
        dump.waitForFinished();
        const QByteArray out = dump.readAllStandardOutput();
        sops << QString::fromLatin1(out.mid(out.indexOf('[') + 1, out.indexOf(']') - out.indexOf('[') - 1));
    }
    ASSERT_EQ(sops.size(), 4);
    EXPECT_EQ(w.panel.series,
              QStringList({"1.2.826.0.1.3680043.99.1", "1.2.826.0.1.3680043.99.2"}));
    EXPECT_EQ(w.viewer.Calls().filter(QStringLiteral("AddFile")),
              QStringList({QStringLiteral("AddFile(1,%1,0)").arg(files[0]), QStringLiteral("AddFile(1,%1,0)").arg(files[1]),
                           QStringLiteral("AddFile(1,%1,1)").arg(files[2]), QStringLiteral("AddFile(1,%1,1)").arg(files[3])}));
    EXPECT_TRUE(w.viewer.Calls().contains(QStringLiteral("OpenDicom(1)")));

    // The viewer reports two changed images and one unchanged one.
    w.imagePanel->Tessarin1_SaveModify(sops[0], 2.0, 0.5, 400, 40, 1, QStringLiteral("|R1 2 3 4|O"));
    w.imagePanel->Tessarin1_SaveModify(sops[1], 0.0, 0.0, 0, 0, 0, QString());  // as stored: nothing
    w.imagePanel->Tessarin1_SaveModify(sops[3], 1.25, 0.0, 2000, -600, 0, QStringLiteral("|T255 0 0 10 10 注释|O"));
    w.logic->FormUnload();  // closes the viewer's studies and drains both links

    // The event loop runs meanwhile: the link's socket may close from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, 30000));
    QByteArray result;
    for (const QByteArray& line : peer.readAllStandardOutput().split('\n'))
        if (line.startsWith("RESULT "))
            result = line.mid(7);
    const QJsonObject r = QJsonDocument::fromJson(result).object();
    ASSERT_FALSE(r.isEmpty()) << result.toStdString();
    EXPECT_EQ(r[QStringLiteral("asked")].toString(), QStringLiteral("1.2.3.4.5"));
    EXPECT_TRUE(r[QStringLiteral("errors")].toArray().isEmpty()) << result.toStdString();
    const QJsonArray blocks = r[QStringLiteral("blocks")].toArray();
    ASSERT_EQ(blocks.size(), 2) << result.toStdString();
    const QJsonArray first = blocks[0].toArray();
    EXPECT_EQ(first[1].toString(), sops[0]);
    EXPECT_EQ(first[2].toString(), QStringLiteral("|R1 2 3 4|O"));
    EXPECT_EQ(first[3].toDouble(), 2.0);
    EXPECT_EQ(first[4].toDouble(), 0.5);
    EXPECT_EQ(first[5].toInt(), 400);
    EXPECT_EQ(first[6].toInt(), 40);
    EXPECT_EQ(first[7].toInt(), 1);
    const QJsonArray second = blocks[1].toArray();
    EXPECT_EQ(second[1].toString(), sops[3]);
    EXPECT_EQ(second[2].toString(), QStringLiteral("|T255 0 0 10 10 注释|O"));
    EXPECT_EQ(second[6].toInt(), -600);
}

// The same road with the real view control: the files are loaded, the viewer's
// loading-finished status unlocks the study tabs, and a state changed on an image
// comes back as a presentation-state block when the viewer closes its studies.
TEST(ImagePanelPeer, RealViewControlLoadsTheStudyAndReportsItsStates)
{
    QTemporaryDir studyDir;
    ASSERT_TRUE(MakeStudy(studyDir.path()));
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(PANELS_TEST_DIR "/study_peer.py"), studyDir.path()});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForReadyRead(30000));
    const QByteArray portLine = peer.readLine().trimmed();
    ASSERT_TRUE(portLine.startsWith("PORT ")) << portLine.toStdString();

    QList<int> statuses;  // outlives the world: the viewer raises events while it closes
    PeerWorld w(true);
    w.tessarin->Advise([&](platform::DispId id, std::span<const platform::Variant> a) {
        if (id == CTessarinCtrl::kStatusChange)
            statuses << a[0].ToI4().value_or(-1);
    });
    w.logic->FormLoad();
    w.logic->SetLocalPeerPort(portLine.mid(5).toInt());
    w.logic->SplashUnloaded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state.LocalLinkState == 0; }, 10000));

    w.state.CurrentStudyUID = QStringLiteral("1.2.3.4.6");
    w.face.m_currentTab = 3;
    w.face.SetTabEnabled(5, false);
    w.tabSwitch->SSTab1_Click(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.contains(0); }, 30000)) << "loading finished";
    EXPECT_EQ(w.tessarin->GetInfo(0, 12), 1) << "one study in the viewer";
    EXPECT_EQ(w.studyCtrl.GetSelectflags(), 0);
    EXPECT_EQ(w.tessarin->GetEnableFlags(), 1);
    EXPECT_TRUE(w.face.TabStripEnabled());
    EXPECT_FALSE(w.face.TabEnabled(5)) << "the viewer holds a study: capture stays disabled";
    EXPECT_EQ(w.panel.series.size(), 2);

    QStringList sops;
    for (const QString& name : QDir(studyDir.path()).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name)) {
        QProcess dump;
        dump.start(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QStringLiteral("0008,0018"), studyDir.filePath(name)});
        dump.waitForFinished();
        const QByteArray out = dump.readAllStandardOutput();
        sops << QString::fromLatin1(out.mid(out.indexOf('[') + 1, out.indexOf(']') - out.indexOf('[') - 1));
    }
    ASSERT_EQ(sops.size(), 4);
    // A user's change on the image (the cells' tools mark it modified the same way);
    // closing the viewer's studies raises SaveModify, and the study tabs pass it on
    // as one block on the study's link title (recorded here; the bytes on the wire
    // are checked by the test above).
    EXPECT_TRUE(w.tessarin->ModifyObject(sops[2], 2.0, 0.5, 400, 40, 0, QString()));
    CImageObject* image = w.tessarin->Model().FindById(sops[2].toStdString());
    ASSERT_NE(image, nullptr);
    image->AssignFlags(kImageModified, kImageModified);
    RecordingPanelLink recorded;
    ImagePanel recordingPanel(w.state, w.face, w.panel, w.controls, w.palette, recorded);
    ConnectStudyPage(w.studyCtrl, recordingPanel);
    // The window/level thread renders the change and holds the image busy while it
    // does: the state word is read once the workers rest, as closing finds it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.tessarin->WorkersAtRest(); }, 30000));
    const std::uint32_t flags = image->Flags();
    w.tessarin->CloseDicom(0);
    const QStringList sent = recorded.Calls();
    ASSERT_EQ(sent.size(), 9) << sent.join(QLatin1Char(' ')).toStdString();
    const QString title = w.state.LocalLinkTitle;
    EXPECT_EQ(sent, QStringList({QStringLiteral("Long(%1,13,0)").arg(title), QStringLiteral("Text(%1,1050,%2)").arg(title, sops[2]),
                                 QStringLiteral("Text(%1,1053,)").arg(title), QStringLiteral("Double(%1,1057,2)").arg(title),
                                 QStringLiteral("Double(%1,1052,0.5)").arg(title), QStringLiteral("Long(%1,1056,400)").arg(title),
                                 QStringLiteral("Long(%1,1055,40)").arg(title),
                                 // the state word as the viewer keeps it
                                 QStringLiteral("Long(%1,1054,%2)").arg(title).arg(flags),
                                 QStringLiteral("Long(%1,14,0)").arg(title)}));
    w.logic->FormUnload();
    peer.kill();
    peer.waitForFinished(5000);
}

}  // namespace
