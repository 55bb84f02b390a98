// The workstation's main window with the real image-panel controls and the tool
// palette (PanelAssembly) against the real local peer (LocalDatabaseService): a
// study made with dcmodify in the peer's image folder is chosen, tab 3 is clicked,
// and the study's images must reach the real view control and be drawn, with their
// thumbnails in the strip beside it; tabs whose control is not hosted (2, 5) must
// not take the window down. With ASSEMBLY_SHOTS set, the window's picture is
// written there.

#include "workstation/forms/CMainWindow.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/assembly/MainWindowPanelFace.h"
#include "workstation/assembly/PanelAssembly.h"
#include "workstation/assembly/PanelControls.h"
#include "workstation/forms/CSplashForm.h"
#include "workstation/panels/TabSwitch.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/SpawnedProgram.h"
#include "tabs/CStudyPageLableCtrl.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/strip/CDisplayIconCtrl.h"
#include "viewer/controls/strip/IconStrip.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

namespace {

constexpr char kStudyUid[] = "1.2.826.0.1.3680043.95.7";

QString Env(const char* name) { return QString::fromUtf8(qgetenv(name)); }

// Pixels of the picture brighter than near-black.
int LitPixels(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (qGray(rgb.pixel(x, y)) > 40)
                ++lit;
    return lit;
}

TEST(PanelAssembly, TabThreeShowsTheLocalPeersStudyInTheRealViewControl)
{
    // The peer's image folder: two CT images of one study.
    QTemporaryDir peerFolder;
    ASSERT_TRUE(QDir(peerFolder.path()).mkpath(QStringLiteral("image/CT")));
    const QString source = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");
    for (int i = 0; i < 2; ++i) {
        const QString path = peerFolder.filePath(QStringLiteral("image/CT/%1.dcm").arg(i));
        ASSERT_TRUE(QFile::copy(source, path));
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_EQ(QProcess::execute(QStringLiteral("dcmodify"),
                                    {QStringLiteral("-nb"), QStringLiteral("-gin"), QStringLiteral("-m"),
                                     QStringLiteral("(0020,000d)=%1").arg(QLatin1String(kStudyUid)), path}),
                  0);
    }
    // The report server the peer announces: something that listens and says nothing.
    QTcpServer reportServer;
    ASSERT_TRUE(reportServer.listen(QHostAddress::LocalHost));
    const int port = test_support::FreeLoopbackPort();
    {
        QFile ini(peerFolder.filePath(QStringLiteral("LocalDatabaseService.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[server]\naddress=127.0.0.1\nport=%1\n[local]\nport=%2\n")
                      .arg(reportServer.serverPort())
                      .arg(port)
                      .toUtf8());
    }
    test_support::SpawnedProgram peer(Env("PROJECT_BINARY_DIR").toStdString() + "/bin/LocalDatabaseService",
                                        {"PROGRAM_FOLDER=" + peerFolder.path().toStdString(),
                                         "LOCAL_PEER_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(peer.WaitUntilListening(port, std::chrono::seconds(20)));

    QTemporaryDir programFolder;
    ASSERT_TRUE(QDir(programFolder.path()).mkpath(QStringLiteral("data")));
    platform::SetProgramFolder(std::filesystem::path(programFolder.path().toStdString()));
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    // Outlives the window: the view control, a child of the window, still raises
    // its StatusChange 5 when the window deletes it.
    QList<int> statusIndexes;
    {
        WorkstationState state;
        CCorvinaCtrl link;
        link.hide();
        HostedControls controls;
        CLarderCtrl larder;
        ILarderCtrl& record(larder);
        controls.record = &record;
        PanelControls panelControls(controls);
        CMainWindow window(state, link, controls);
        std::optional<int> ended;
        window.SetEndHandler([&ended](int code) { ended = code; });
        PanelAssembly panels(window, state, link, panelControls);
        CTessarinCtrl& viewer = panelControls.Viewer();
        viewer.Advise([&statusIndexes](platform::DispId id, std::span<const platform::Variant> a) {
            if (id == CTessarinCtrl::kStatusChange && !a.empty())
                statusIndexes << a[0].ToI4().value_or(-1);
        });

        window.resize(1280, 900);
        window.Logic().SetLocalPeerPort(port);
        window.Logic().FormLoad();
        window.show();
        ASSERT_NE(window.SplashForm(), nullptr);
        window.SplashForm()->Unload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.LocalLinkState == 0; }, 15000));
        ASSERT_FALSE(ended.has_value());

        // What a login and a chosen examination leave behind.
        state.LoginDevice = QStringLiteral("CT");
        state.CurrentStudyUID = QLatin1String(kStudyUid);
        window.SetTabStripEnabled(true);
        for (int tab = 0; tab < 6; ++tab)
            window.SetTabEnabled(tab, true);

        // Tabs whose control the program does not host get their layout only.
        window.TabStrip()->setCurrentIndex(2);
        window.TabStrip()->setCurrentIndex(5);
        EXPECT_FALSE(ended.has_value());

        window.TabStrip()->setCurrentIndex(3);
        EXPECT_NE(state.menubar_flags, 0) << "tab 3 loads the tool palette";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return panelControls.StudyPage().GetPageCount() == 1 && viewer.Model().ImageCount() == 2; },
            20000))
            << "pages " << panelControls.StudyPage().GetPageCount() << " images " << viewer.Model().ImageCount();
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusIndexes.contains(0); }, 20000))
            << "the viewer never reported its loading finished";
        EXPECT_TRUE(window.TabStripEnabled());
        EXPECT_FALSE(panels.Tabs().StudyWaitRunning());
        EXPECT_TRUE(panelControls.StudyPage().FindStudy(QLatin1String(kStudyUid)));
        ASSERT_NE(viewer.Screen(), nullptr) << "no display-mode window";

        // The images are drawn: the viewer's place is no longer all black.
        QImage picture;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                picture = viewer.grab().toImage();
                return LitPixels(picture) > picture.width() * picture.height() / 50;
            },
            20000))
            << "lit pixels " << LitPixels(picture) << " of " << picture.width() * picture.height();
        // The thumbnail strip in its place on tab 3: the series' two thumbnails are
        // painted (lit inside their squares), the square after them stays black.
        CDisplayIconCtrl& strip = panelControls.Thumbnails();
        EXPECT_TRUE(strip.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip.GetIconSum() == 2; }, 20000))
            << "icons " << strip.GetIconSum();
        const std::optional<StripLayout> squares = LayOutStrip(strip.width(), strip.height(), strip.GetImRow());
        ASSERT_TRUE(squares && squares->sum >= 3) << "strip " << strip.width() << "x" << strip.height();
        auto litInside = [&squares](const QImage& icons, int square) {
            const Rect r = squares->Square(square);
            // The middle half of the square: no outline and no number.
            const QRect middle(r.left + r.Width() / 4, r.top + r.Height() / 4, r.Width() / 2, r.Height() / 2);
            return double(LitPixels(icons.copy(middle))) / (middle.width() * middle.height());
        };
        QImage icons;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                icons = strip.grab().toImage();
                return litInside(icons, 0) > 0.2 && litInside(icons, 1) > 0.2;
            },
            20000))
            << "lit " << litInside(icons, 0) << " " << litInside(icons, 1);
        EXPECT_EQ(litInside(icons, 2), 0.0);

        if (const QString shots = Env("ASSEMBLY_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            window.grab().save(shots + QStringLiteral("/tab3-offscreen.png"));
        }
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text.toStdString();

        window.close();
        EXPECT_EQ(ended, 0);
    }
    platform::SetProgramFolder(std::nullopt);
}

// The panels' boxes (an image not inserted into the report, bitmaps not written,
// a file to overwrite) bear the caption every box of the window bears, not the
// program's file name.
TEST(PanelAssembly, ThePanelsBoxesBearTheWindowsCaption)
{
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    WorkstationState state;
    CCorvinaCtrl link;
    link.hide();
    HostedControls controls;
    CMainWindow window(state, link, controls);
    MainWindowPanelFace face(window);
    face.ShowMessage(QStringLiteral("图象没有插入报告"));
    boxes.QueueReply(platform::MessageBoxResult::No);
    EXPECT_FALSE(face.ConfirmOverwrite(QStringLiteral("/tmp/1.bmp")));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    for (const platform::RecordingMessageBox::Shown& box : boxes.Boxes())
        EXPECT_EQ(box.caption, QStringLiteral("Merevane")) << box.text.toStdString();
}

}  // namespace
