#pragma once
// The workstation as the program puts it together (record control, image-panel
// controls, capture control, main window, panel and capture assemblies) against
// the real local peer LocalDatabaseService on a loopback port, in a program folder
// that holds the simulated capture device (Pewterly.so, 64 × 32 grey frames) and the
// capture configurations the demo script writes (python's struct). The peer's image folder
// may be given a study of two CT images (dcmodify) and its database host rows
// before it starts. A listening report server that says nothing stands in for the
// report server the peer names. Every server started here is stopped here.

#include "workstation/forms/CMainWindow.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/assembly/CaptureAssembly.h"
#include "workstation/assembly/CaptureControls.h"
#include "workstation/assembly/PanelAssembly.h"
#include "workstation/assembly/PanelControls.h"
#include "workstation/assembly/SecondaryForms.h"
#include "workstation/forms/CSplashForm.h"
#include "workstation/palette/CExamForm.h"

#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/records/CapturedFrame.h"
#include "capture/tools/colour/IColorControls.h"
#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/SpawnedProgram.h"
#include "tabs/CStudyPageLableCtrl.h"
#include "viewer/controls/CTessarinCtrl.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace wiring_testing {

inline QString Env(const char* name) { return QString::fromUtf8(qgetenv(name)); }

// Runs a program to its end; its standard output, or nothing when it failed.
inline std::optional<QString> RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pixels of the picture in mid grey: a grey image drawn there, not the white cell
// frames and annotation text of the view control nor its black background.
inline int GreyPixels(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    int grey = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (const int g = qGray(rgb.pixel(x, y)); g > 50 && g < 230)
                ++grey;
    return grey;
}

class WiringFixture : public ::testing::Test {
protected:
    static constexpr char kStudyUid[] = "1.2.826.0.1.3680043.95.7";

    // The peer's database before it starts (sqlite3), its study, then the window.
    void StartPeer(const QString& databaseSql = {}, bool withStudy = false)
    {
        ASSERT_TRUE(QDir(m_peerFolder.path()).mkpath(QStringLiteral("image")));
        if (withStudy) {
            ASSERT_TRUE(QDir(m_peerFolder.path()).mkpath(QStringLiteral("image/CT")));
            const QString source = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");
            for (int i = 0; i < 2; ++i) {
                const QString path = m_peerFolder.filePath(QStringLiteral("image/CT/%1.dcm").arg(i));
                ASSERT_TRUE(QFile::copy(source, path));
                QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                ASSERT_TRUE(RunProgram(QStringLiteral("dcmodify"),
                                {QStringLiteral("-nb"), QStringLiteral("-gin"), QStringLiteral("-m"),
                                 QStringLiteral("(0020,000d)=%1").arg(QLatin1String(kStudyUid)), QStringLiteral("-m"),
                                 QStringLiteral("(0008,0018)=%1.%2").arg(QLatin1String(kStudyUid)).arg(i + 1), path}));
            }
        }
        if (!databaseSql.isEmpty()) {
            ASSERT_TRUE(RunProgram(QStringLiteral("sqlite3"), {Database(), databaseSql}));
        }
        ASSERT_TRUE(m_reportServer.listen(QHostAddress::LocalHost));
        m_port = test_support::FreeLoopbackPort();
        QFile ini(m_peerFolder.filePath(QStringLiteral("LocalDatabaseService.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[server]\naddress=127.0.0.1\nport=%1\n[local]\nport=%2\n")
                      .arg(m_reportServer.serverPort())
                      .arg(m_port)
                      .toUtf8());
        ini.close();
        m_peer = std::make_unique<test_support::SpawnedProgram>(
            Env("PROJECT_BINARY_DIR").toStdString() + "/bin/LocalDatabaseService",
            std::vector<std::string>{"PROGRAM_FOLDER=" + m_peerFolder.path().toStdString(),
                                     "LOCAL_PEER_PORT=" + std::to_string(m_port), "QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(m_peer->WaitUntilListening(m_port, std::chrono::seconds(20)));
    }

    // The program folder with the simulated device and the CT capture configuration,
    // then the window with its assemblies, linked to the peer.
    void StartWorkstation()
    {
        const QString program = m_programFolder.path();
        ASSERT_TRUE(QDir(program).mkpath(QStringLiteral("data")));
        // The simulated device at 64 × 32 and the CT capture configuration.
        ASSERT_TRUE(RunProgram(QStringLiteral("/usr/bin/python3"),
                               {Env("PROJECT_SOURCE_DIR") + QStringLiteral("/workstation/assembly/demo/make_capture_demo.py"),
                                program, Env("PROJECT_BINARY_DIR") + QStringLiteral("/bin"), QStringLiteral("64"),
                                QStringLiteral("32")}));
        platform::SetProgramFolder(std::filesystem::path(program.toStdString()));
        ResetCapture();

        m_link.hide();
        m_controls.record = &m_record;
        m_panelControls = std::make_unique<PanelControls>(m_controls);
        m_captureControls = std::make_unique<CaptureControls>(m_controls);
        m_window = std::make_unique<CMainWindow>(m_state, m_link, m_controls);
        m_window->SetEndHandler([this](int code) { m_ended = code; });
        m_panels = std::make_unique<PanelAssembly>(*m_window, m_state, m_link, *m_panelControls);
        m_capture = std::make_unique<CaptureAssembly>(*m_window, m_state, *m_panels, *m_captureControls);
        m_window->resize(1280, 900);
        m_window->Logic().SetLocalPeerPort(m_port);
        m_window->Logic().FormLoad();
        m_window->show();
        ASSERT_NE(m_window->SplashForm(), nullptr);
        m_window->SplashForm()->Unload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_state.LocalLinkState == 0; }, 15000));
        // The peer answers 19 with its image folder, where captures go.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_state.CaptureImagePath.isEmpty(); }, 15000));
        m_state.LoginDevice = QStringLiteral("CT");
        m_window->SetTabStripEnabled(true);
        for (int tab = 0; tab < 6; ++tab)
            m_window->SetTabEnabled(tab, true);
    }

    // Tab 5 for the examination the record holds, the exam sheet's compression
    // chosen (0 "不压缩", 2 "有损压缩"), frames single-captured and each saved with
    // "保存图像", then the examination saved from the sheet ("保存本次检查结果"):
    // the files the frames went to, empty (with the failure recorded) when a step
    // did not come.
    QStringList CaptureAndSave(int compression, int frames)
    {
        m_window->TabStrip()->setCurrentIndex(5);
        auto* panel = dynamic_cast<grapnel::CCapturePanel*>(m_captureControls->Capture().Panel());
        if (panel == nullptr) {
            ADD_FAILURE() << "no capture panel";
            return {};
        }
        CExamForm& sheet = m_capture->Forms().ExamSheet();
        sheet.SetCloseOnDeactivate(false);  // offscreen windows lose activation at will
        if (!QTest::qWaitFor([&] { return sheet.isVisible(); }, 10000)) {
            ADD_FAILURE() << "the exam sheet never opened";
            return {};
        }
        sheet.Compression(compression)->click();
        sheet.findChild<QAbstractButton*>(QStringLiteral("Command5"))->click();  // "继续采集图象"
        panel->Button(1077)->click();                                          // "单帧采集"
        for (int i = 0; i < frames; ++i) {
            panel->Button(1037)->click();  // "采集开始"
            panel->Button(1091)->click();  // "保存图像"
        }
        QStringList files;
        for (int i = 0; i < panel->Strip()->Count(); ++i)
            files << panel->Strip()->Nth(i)->fileName;
        if (files.size() != frames) {
            ADD_FAILURE() << "frames saved: " << files.size() << " of " << frames;
            return {};
        }
        panel->Button(202)->click();  // "关闭": the sheet again
        if (!QTest::qWaitFor([&] { return sheet.isVisible(); }, 10000)) {
            ADD_FAILURE() << "the exam sheet never came back";
            return {};
        }
        sheet.findChild<QAbstractButton*>(QStringLiteral("Command6"))->click();  // "保存本次检查结果"
        if (!QTest::qWaitFor([&] { return m_window->CurrentTab() != 5; }, 30000)) {
            ADD_FAILURE() << "SaveOK never came";
            return {};
        }
        return files;
    }

    // Tab 3 chosen: the study the record names becomes the one study tab and its
    // images reach the real view control, which reports its loading finished (0).
    // False (with the failure recorded) when that does not come.
    bool ShowStudyInTabThree(int images)
    {
        CTessarinCtrl& viewer = m_panelControls->Viewer();
        bool finished = false;
        const platform::SinkCookie cookie = viewer.Advise([&finished](platform::DispId id, std::span<const platform::Variant> a) {
            if (id == CTessarinCtrl::kStatusChange && !a.empty() && a[0].ToI4().value_or(-1) == 0)
                finished = true;
        });
        m_window->TabStrip()->setCurrentIndex(3);
        CStudyPageLableCtrl& tabs = m_panelControls->StudyPage();
        const bool loaded = QTest::qWaitFor(
            [&] { return tabs.GetPageCount() == 1 && viewer.Model().ImageCount() == images && finished; }, 30000);
        viewer.Unadvise(cookie);
        if (!loaded)
            ADD_FAILURE() << "tab 3: pages " << tabs.GetPageCount() << ", images " << viewer.Model().ImageCount()
                          << " of " << images << (finished ? "" : ", loading never finished");
        return loaded;
    }

    void TearDown() override
    {
        if (m_window)
            m_window->close();
        m_capture.reset();
        m_panels.reset();
        m_window.reset();
        m_captureControls.reset();
        m_panelControls.reset();
        ResetCapture();
        grapnel::SetColorControlsFactory(nullptr);
        platform::SetProgramFolder(std::nullopt);
        if (m_peer)
            m_peer->Stop();
    }

    static void ResetCapture()
    {
        grapnel::CaptureLibrary& library = grapnel::CaptureLibrary::Instance();
        library.EmptyCapture(false);
        library.config = {};
        library.deviceName.clear();
    }

    QString Database() const { return m_peerFolder.filePath(QStringLiteral("local.db")); }
    // One value of the peer's database (sqlite3), or nothing.
    std::optional<QString> Query(const QString& sql) const
    {
        std::optional<QString> out = RunProgram(QStringLiteral("sqlite3"), {Database(), sql});
        if (out)
            *out = out->trimmed();
        return out;
    }

    QTemporaryDir m_peerFolder, m_programFolder;
    QTcpServer m_reportServer;
    int m_port = 0;
    std::unique_ptr<test_support::SpawnedProgram> m_peer;
    platform::RecordingMessageBox m_boxes;
    platform::ScopedMessageBox m_scopedBoxes{m_boxes};
    WorkstationState m_state;
    CCorvinaCtrl m_link;
    HostedControls m_controls;
    CLarderCtrl m_larder;
    ILarderCtrl& m_record{m_larder};
    std::unique_ptr<PanelControls> m_panelControls;
    std::unique_ptr<CaptureControls> m_captureControls;
    std::unique_ptr<CMainWindow> m_window;
    std::unique_ptr<PanelAssembly> m_panels;
    std::unique_ptr<CaptureAssembly> m_capture;
    std::optional<int> m_ended;
};

}  // namespace wiring_testing
