// The DSA panel over the simulated device (start-up from a stored block, cine range
// stepped by the clock, delays on a timer with the event loop alive, pass-through
// filling the store, stages, its 304-byte settings file) and the playback panel
// ("videoOut.dat", the choice of configuration, the zoom that keeps the picture's
// aspect).

#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/tools/panels/CDsaCapturePanel.h"
#include "capture/tools/panels/CPlaybackPanel.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/records/ConfigChoice.h"
#include "capture/tools/tests/PanelFixture.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace grapnel;
using namespace grapnel::testing;
using namespace edit_test;

namespace {

class DsaPanelTest : public PanelFixture {
protected:
    CDsaCapturePanel* Open()
    {
        EXPECT_TRUE(m_control->CreateTools("XRA", 1));
        DeliverPosted();
        return dynamic_cast<CDsaCapturePanel*>(m_control->Panel());
    }
    void StartStudyFields()
    {
        m_control->PassCommand(2497, "P1");
        m_control->PassCommand(2499, "");
        DeliverPosted();
    }
    int Count(const std::string& log, const std::string& line)
    {
        int n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }
};

}  // namespace

// The start-up from a stored block: pass-through and modes the panel lacks start
// as continuous capture, a stored "playing" bit starts browsing, and the reverse
// box, the bounded period, the mode's palette and the patient-list request follow.
TEST_F(DsaPanelTest, StartUpRestoresTheStoredModeWithoutPlaying)
{
    struct Case {
        std::int32_t word;
        int mode;
    };
    const Case cases[] = {{4 | kCinePlaying | kReverseCine, 0}, {3 | kCinePlaying, 3}, {7 | kReverseCine, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        SettingsBlock stored = DsaSettings::Make();
        stored.At(DsaSettings::kMode) = c.word;
        stored.At(DsaSettings::kCineSpin) = 5;
        stored.At(DsaSettings::PaletteSlot(c.mode)) = 2;
        ASSERT_TRUE(stored.Write(m_capture.File("camear_xra")));
        m_events.clear();
        CDsaCapturePanel* panel = Open();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->Mode(), c.mode);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(panel->Button(1076 + i)->isChecked(), i == c.mode) << i;
        EXPECT_FALSE(panel->CinePlaying());
        EXPECT_FALSE(panel->Button(1088)->isChecked());
        EXPECT_TRUE(panel->Button(1089)->isChecked());
        EXPECT_EQ(panel->Button(1040)->isChecked(), (c.word & kReverseCine) != 0);
        EXPECT_EQ(panel->CinePeriod(), 20);
        EXPECT_EQ(panel->findChild<QComboBox*>("9001")->currentIndex(), 2);
        EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"0", "0", "0"}), 1);
        m_control->CloseTools();
        SettingsBlock written = DsaSettings::Make();
        ASSERT_TRUE(written.Read(m_capture.File("camear_xra")));
        EXPECT_EQ(written.At(DsaSettings::kMode), (c.word & ~kModeMask & ~kCinePlaying) | c.mode);
    }
}

TEST_F(DsaPanelTest, CineRangeStepsByTheClock)
{
    CDsaCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), "102");
    panel->Settings().At(DsaSettings::kContFrames) = 10;
    panel->Settings().At(DsaSettings::kContInterval) = 1;
    panel->StartCapture();
    ASSERT_EQ(panel->Camera()->GetInfo(ICameraShell::kInfoFramesHeld), 10);
    EXPECT_TRUE(panel->CinePlaying());
    EXPECT_EQ(panel->Last(), 9);
    EXPECT_TRUE(panel->Button(1090)->isEnabled());
    std::uint32_t now = 1000;
    panel->SetClock([&now] { return now; });
    panel->SetRange(2, 4);
    panel->SetPosition(2);
    panel->OnTimer0();  // sets the time base
    std::vector<int> positions;
    for (int i = 0; i < 5; ++i) {
        now += std::uint32_t(panel->CinePeriod()) + 1;
        panel->OnTimer0();
        positions.push_back(panel->Position());
    }
    EXPECT_EQ(positions, (std::vector<int>{3, 4, 2, 3, 4}));
    // A long pause moves three frames at most, then the base catches up.
    now += 10 * std::uint32_t(panel->CinePeriod());
    panel->OnTimer0();
    EXPECT_EQ(panel->Position(), 4);  // 2, 3, 4
    now += 5;
    panel->OnTimer0();
    EXPECT_EQ(panel->Position(), 4);
    // Backwards, with every step played on the video output too.
    panel->Button(1040)->click();
    panel->Button(1042)->click();
    TakeLog();
    now += std::uint32_t(panel->CinePeriod()) + 1;
    panel->OnTimer0();
    EXPECT_EQ(panel->Position(), 3);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("HardwareContorl 5 -5 0\n"), std::string::npos) << log;  // play back from 3
    EXPECT_NE(log.find("HardwareContorl 1 0 3\n"), std::string::npos) << log;
    // Range spins keep first within 0..last and last at or above first.
    panel->SpinFirst(+5);
    EXPECT_EQ(panel->First(), 4);
    panel->SpinLast(-1);
    EXPECT_EQ(panel->Last(), 4);
}

TEST_F(DsaPanelTest, SubtractionDelayRunsOnATimerAndRefusesCaptures)
{
    CDsaCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    panel->SelectMode(3);
    panel->Settings().At(DsaSettings::kSubMask) = 2;
    panel->Settings().At(DsaSettings::kSubFrames) = 3;
    panel->Settings().At(DsaSettings::kSubDelay) = 2;
    panel->Settings().At(DsaSettings::kSubInterval) = 1;
    TakeLog();
    panel->StartCapture();
    EXPECT_TRUE(panel->Waiting());
    EXPECT_TRUE(panel->IsBusy());
    panel->StartCapture();  // refused while waiting
    EXPECT_EQ(Count(TakeLog(), "HardwareContorl 8 "), 1);
    // The UI keeps running: a timer ticks while the capture waits for its delay.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks, panel] { ticks += panel->Waiting() ? 1 : 0; });
    ticker.start(20);
    ASSERT_TRUE(platform::PumpUntil([panel] { return !panel->Waiting(); }, std::chrono::seconds(60)));
    EXPECT_GE(ticks, 2);
    EXPECT_FALSE(panel->IsBusy());
    EXPECT_EQ(panel->Camera()->GetInfo(ICameraShell::kInfoFramesHeld), 5);
    EXPECT_NE(TakeLog().find("HardwareContorl 8 2 65539\n"), std::string::npos);  // 3 frames after the mask
    // Closing cancels a capture waiting for its delay.
    panel->StartCapture();
    ASSERT_TRUE(panel->Waiting());
    panel->Button(202)->click();
    EXPECT_FALSE(panel->Waiting());
    platform::PumpPast(std::chrono::seconds(2));  // the delay would have ended
    EXPECT_EQ(Count(TakeLog(), "HardwareContorl 8 2 "), 0);
}

// A live device keeps delivering frames through the subtraction delay and the
// cine that follows: the run saved afterwards holds its mask grabs and one
// sequence of subtraction grabs.
TEST_F(DsaPanelTest, ASubtractionRunSavedLaterHoldsItsMaskAndRunGrabs)
{
    for (int rate : {25, 50}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        WriteDeviceIni(16, rate);
        CDsaCapturePanel* panel = Open();
        ASSERT_NE(panel, nullptr);
        StartStudyFields();
        panel->SelectMode(3);
        panel->Settings().At(DsaSettings::kSubFlags) = 0;
        panel->Settings().At(DsaSettings::kSubMask) = 2;
        panel->Settings().At(DsaSettings::kSubFrames) = 3;
        panel->Settings().At(DsaSettings::kSubDelay) = 1;
        panel->Settings().At(DsaSettings::kSubInterval) = 1;
        panel->StartCapture();
        ASSERT_TRUE(panel->Waiting());
        const std::vector<std::uint32_t> mask = StoreGrabs(*panel->Camera());
        ASSERT_EQ(mask.size(), 2u);
        ASSERT_EQ(mask[1], mask[0] + 1);
        ASSERT_TRUE(platform::PumpUntil([panel] { return !panel->Waiting(); }, std::chrono::seconds(20)));
        TakeLog();
        ASSERT_TRUE(PumpUntilCalls("HardwareContorl 1 0 ", 40));  // cine runs while live frames arrive
        ASSERT_TRUE(panel->SaveCurrentFrame());
        const CaptureSeriesRecord* series = CaptureLibrary::Instance().CurrentSeries();
        ASSERT_TRUE(series != nullptr && series->firstFrame != nullptr);
        const std::vector<std::uint32_t> saved = FileGrabs(series->firstFrame->fileName.toStdString());
        ASSERT_EQ(saved.size(), 5u);
        EXPECT_EQ(saved[0], mask[0]);
        EXPECT_EQ(saved[1], mask[1]);
        EXPECT_GT(saved[2], mask[1]);
        EXPECT_EQ(saved[3], saved[2] + 1);
        EXPECT_EQ(saved[4], saved[2] + 2);
        m_control->Clear();
    }
}

// On a 640 x 480 control every control of the DSA panel lies inside the panel
// and none covers another (at 800 x 600 as well).
TEST_F(DsaPanelTest, EveryControlStaysInsideAndUncoveredOnSmallAndLargeControls)
{
    for (const QSize size : {QSize(640, 480), QSize(800, 600), QSize(1000, 700)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        m_control->resize(size);
        m_control->show();
        CDsaCapturePanel* panel = Open();
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->size(), size);
        ASSERT_TRUE(panel->isVisible());
        std::vector<QWidget*> shown;
        for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isHidden())
                shown.push_back(child);
        auto name = [](const QWidget* w) {
            const auto* label = qobject_cast<const QLabel*>(w);
            return (w->objectName() + " " + (label != nullptr ? label->text() : QString())).toStdString();
        };
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(panel->rect().contains(shown[i]->geometry())) << name(shown[i]);
            for (std::size_t k = i + 1; k < shown.size(); ++k)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[k]->geometry()))
                    << name(shown[i]) << " covers " << name(shown[k]);
        }
    }
}

TEST_F(DsaPanelTest, PassThroughFillsTheStoreThenContinuousMode)
{
    CDsaCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    panel->SelectMode(4);
    EXPECT_FALSE(panel->Button(1087)->isEnabled());
    const long start = panel->Camera()->GetInfo(ICameraShell::kInfoFramesHeld);  // the device begins with its live frame
    for (long held = start; held < 16; ++held) {
        ASSERT_EQ(panel->Mode(), 4) << held;
        panel->StartCapture();
        EXPECT_EQ(panel->Camera()->GetInfo(ICameraShell::kInfoFramesHeld), held + 1);
    }
    EXPECT_EQ(panel->Mode(), 0);
    EXPECT_TRUE(panel->Button(1087)->isEnabled());
    const auto beeps = m_boxes.Beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), platform::BeepKind::Question), 1);
}

TEST_F(DsaPanelTest, StagesAtOnceStopAtAnEmptyStageAndTheBlockIsWritten)
{
    CDsaCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    panel->SelectMode(1);
    SettingsBlock& block = panel->Settings();
    block.At(DsaSettings::kStageFlags) = kNoiseReduction;  // all stages at once
    const int counts[] = {2, 3, 0, 4, 1};
    for (std::size_t s = 0; s < 5; ++s) {
        block.At(DsaSettings::kStageCounts + 4 * s) = counts[s];
        block.At(DsaSettings::kStageWords + 4 * s) = 1;  // interval 1, no delay
    }
    TakeLog();
    panel->StartCapture();
    const std::string log = TakeLog();
    EXPECT_NE(log.find("HardwareContorl 8 0 65538\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HardwareContorl 8 2 65539\n"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "HardwareContorl 8 "), 2);
    m_control->CloseTools();
    const std::string make =
        "import struct,sys\nw=[0]*76\nw[1]=1|(1<<15)\nw[32]=0x4000\nw[33:38]=[2,3,0,4,1]\nw[38:43]=[1]*5\n"
        "for o in (124,180,200,236,264,300): w[o//4]=255\nsys.stdout.buffer.write(struct.pack('<76i',*w))\n";
    std::ofstream(m_capture.File("dsa.py")) << make;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + m_capture.File("dsa.py") + " > " + m_capture.File("dsa")).c_str()), 0);
    EXPECT_EQ(ReadBytes(m_capture.File("camear_xra")), ReadBytes(m_capture.File("dsa")));
}

TEST_F(DsaPanelTest, ManualStagesOnePerPressThroughTheProgressDialog)
{
    CDsaCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    panel->SelectMode(1);
    SettingsBlock& block = panel->Settings();
    block.At(DsaSettings::kStageFlags) = kSaveAfterCapture;
    block.At(DsaSettings::kStageCounts) = 2;
    block.At(DsaSettings::kStageCounts + 4) = 3;
    block.At(DsaSettings::kStageWords) = 1;
    block.At(DsaSettings::kStageWords + 4) = 2;
    StartStudyFields();
    int presses = 0, footDuringDialog = 0;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (presses == 0) {  // a foot press while the dialog is open starts nothing
                m_foot->Press();
                m_foot->Lift();
                footDuringDialog = int(m_boxes.Beeps().size());
            }
            ++presses;
            d->findChild<QAbstractButton*>("1000")->click();
        }
    });
    presser.start(30);
    TakeLog();
    panel->StartCapture();
    presser.stop();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(footDuringDialog, 0);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("HardwareContorl 8 0 65538\n"), std::string::npos) << log;  // 2 frames, interval 1
    EXPECT_NE(log.find("HardwareContorl 8 2 131075\n"), std::string::npos) << log;  // 3 frames, interval 2
    const auto beeps = m_boxes.Beeps();
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0], platform::BeepKind::Question);
    EXPECT_EQ(panel->Strip()->Count(), 1);  // saved after capture
}

TEST(PlaybackZoom, FitsTheWidthAndKeepsTheAspect)
{
    struct Case {
        long w, h, cw;
        std::optional<std::pair<long, long>> zoom;
    } cases[] = {{640, 480, 320, std::make_pair(500L, 500L)}, {768, 576, 700, std::make_pair(911L, 911L)},
                 {640, 480, 640, std::nullopt}, {640, 480, 900, std::nullopt}, {0, 480, 100, std::nullopt},
                 {640, 0, 100, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(CPlaybackPanel::FitZoom(c.w, c.h, c.cw), c.zoom) << c.w << "x" << c.h << " in " << c.cw;
}

class PlaybackPanelTest : public PanelFixture {};

TEST_F(PlaybackPanelTest, VideoOutChoosesTheConfigurationAndTheChoiceIsKept)
{
    // A short "videoOut.dat" is ignored.
    std::ofstream(m_capture.File("videoOut.dat")) << "short";
    ASSERT_TRUE(m_control->CreateTools("", 1));
    auto* panel = dynamic_cast<CPlaybackPanel*>(m_control->Panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ConfigName().isEmpty());
    EXPECT_FALSE(CaptureLibrary::Instance().config.IsLoaded());
    // The choice binds the second record and writes it as "videoOut.dat".
    QTimer::singleShot(50, [] {
        if (QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->findChild<QListWidget*>("1051")->setCurrentRow(1);
            d->findChild<QAbstractButton*>("1")->click();
        }
    });
    ASSERT_TRUE(panel->Choose());
    EXPECT_EQ(panel->ConfigName(), "DSA");
    const auto all = ReadBytes(m_capture.File("capture_data.config"));
    EXPECT_EQ(ReadBytes(m_capture.File("videoOut.dat")), std::vector<std::uint8_t>(all.begin() + 1280, all.end()));
    // A capture panel made afterwards keeps the playback's configuration; a new
    // playback panel reads it back from "videoOut.dat".
    ASSERT_TRUE(m_control->CreateTools("CT", 1));
    EXPECT_EQ(CaptureLibrary::Instance().config.name, "DSA");
    CaptureLibrary::Instance().config = {};
    ASSERT_TRUE(m_control->CreateTools("", 1));
    EXPECT_EQ(dynamic_cast<CPlaybackPanel*>(m_control->Panel())->ConfigName(), "DSA");
    EXPECT_EQ(CaptureLibrary::Instance().config.suffix, "xra");
    // The host's frames reach the playback panel's camera.
    EXPECT_EQ(m_control->AllocFrame(4), 4);
}

namespace {

// Opens the writing end of a FIFO once, when a reader still waits on it after the
// deadline: a reader stuck in its open gets the end of the stream, so a test of a
// read that must never wait there fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo)
        : m_thread([this, fifo = std::move(fifo)] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (!m_done && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              while (!m_done) {
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      m_freed = true;
                      ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~FifoWatchdog() { Stop(); }
    // True when a reader had to be freed.
    bool Stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_freed;
    }

private:
    std::atomic<bool> m_done{false}, m_freed{false};
    std::thread m_thread;
};

}  // namespace

// A configuration file that is no regular file of a configuration's size (a FIFO
// nobody writes, a link to /dev/zero, a huge file, a folder) is refused with a
// log line naming it and read as a missing one: the panels open at once, and the
// choice of configuration lists nothing.
TEST_F(PlaybackPanelTest, ConfigurationFilesThatAreNoRegularFilesAreRefusedWithALogLine)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a huge file",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary);
             fs::resize_file(p, 4096 * CaptureConfigRecord::kSize);
         }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    const fs::path config = m_capture.File("capture_data.config"), videoOut = m_capture.File("videoOut.dat");
    const fs::path good = m_capture.File("good.config");
    fs::rename(config, good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "videoOut.dat" of that kind: the playback panel opens without a configuration.
        fs::remove_all(videoOut);
        fs::remove_all(config);
        fs::copy_file(good, config);
        c.make(videoOut);
        ResetLibrary();
        {
            FifoWatchdog watchdog(videoOut.string());
            ::testing::internal::CaptureStderr();
            const bool opened = m_control->CreateTools("", 1);
            const std::string logged = ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(watchdog.Stop()) << "the panel waited on the file";
            ASSERT_TRUE(opened);
            auto* panel = dynamic_cast<CPlaybackPanel*>(m_control->Panel());
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->ConfigName().isEmpty());
            EXPECT_NE(logged.find("videoOut.dat"), std::string::npos) << logged;
        }
        ASSERT_TRUE(CloseToolsAndWait());

        // "capture_data.config" of that kind: a capture panel finds no configuration
        // and asks to close; the choice of the playback panel lists nothing.
        fs::remove_all(videoOut);
        fs::remove_all(config);
        c.make(config);
        ResetLibrary();
        m_events.clear();
        FifoWatchdog watchdog(config.string());
        ::testing::internal::CaptureStderr();
        const bool captureOpened = m_control->CreateTools("CT", 1);
        DeliverPosted();
        const bool playbackOpened = m_control->CreateTools("", 1);
        int listed = -1;
        QTimer::singleShot(50, [&listed] {
            if (QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                listed = d->findChild<QListWidget*>("1051")->count();
                d->findChild<QAbstractButton*>("2")->click();
            }
        });
        auto* panel = dynamic_cast<CPlaybackPanel*>(m_control->Panel());
        const bool chosen = panel != nullptr && panel->Choose();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(watchdog.Stop()) << "a panel waited on the file";
        EXPECT_TRUE(captureOpened);
        EXPECT_EQ(CountEvents(CGrapnelCtrl::kClose), 1);
        EXPECT_TRUE(playbackOpened);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(chosen);
        EXPECT_EQ(listed, 0);
        EXPECT_NE(logged.find("capture_data.config"), std::string::npos) << logged;
        ASSERT_TRUE(CloseToolsAndWait());
    }
}
