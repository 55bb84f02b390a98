// The cine player and bar on real multi-frame files (dump2dcm) loaded by the
// image library's loader, shown in a real image cell through its cine-bar hook.

#include "viewer/controls/cine/CCineBarDlg.h"
#include "viewer/controls/cine/CPlayMultiFrameImage.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/DibImage.h"
#include "platform/handles/HandleTable.h"
#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/loading/CLoadingImage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSlider>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// A 16 × 16, 8-bit file of `frames` frames; every pixel of frame f is 10 + 20 × f.
std::string WriteMultiFrame(const std::string& folder, int frames)
{
    const std::string raw = folder + "/frames.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < 256; ++i)
                out.put(char(10 + 20 * f));
    }
    std::ofstream(folder + "/frames.dump")
        << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
        << "(0008,0018) UI 1.2.3.4.5\n(0020,0013) IS 1\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
        << "(0028,0008) IS " << frames << "\n(0028,0010) US 16\n(0028,0011) US 16\n(0028,0100) US 8\n"
        << "(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =" << raw << "\n";
    const std::string path = folder + "/frames" + std::to_string(frames) + ".dcm";
    if (!RunCommand("dump2dcm -q +te " + ShellQuote(folder + "/frames.dump") + " " + ShellQuote(path)))
        return "";
    return path;
}

// The grey of the display picture's first pixel (the frame shown).
int ShownGrey(const CImageObject& image)
{
    const QImage picture = platform::DibImage::ToQImage(image.m_displayDib);
    return picture.isNull() ? -1 : qRed(picture.pixel(0, 0));
}

class CineTest : public ::testing::Test {
protected:
    void SetUp() override { view_module::ResetForTests(); }

    std::unique_ptr<CImageObject> Load(int frames)
    {
        const std::string path = WriteMultiFrame(m_folder, frames);
        if (path.empty())
            return nullptr;
        auto image = std::make_unique<CImageObject>(path);
        CLoadingImage loader;
        if (loader.LoadOne(image.get()) != 1)
            return nullptr;
        return image;
    }
    // Runs the event loop until `done` holds or 20 s pass (a loaded machine may
    // be slow to start a player or to let it step); whether it holds.
    template <typename Done>
    static bool PumpUntil(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

// A host whose cine bar is the real one.
class CineHost : public RecordingCellHost {
public:
    std::unique_ptr<QWidget> OpenCineBar(CImageCell& cell, CImageObject* image, bool forward) override
    {
        m_cineOpened.push_back(forward);
        auto bar = std::make_unique<CCineBarDlg>(cell, this, image, forward ? 1 : 0);
        m_bar = bar.get();
        return bar;
    }
    int RunningCinePlayers() const override { return CPlayMultiFrameImage::RunningCount(); }
    CCineBarDlg* m_bar = nullptr;
};

}  // namespace

TEST_F(CineTest, StepBouncesAndWrapsAtBothEnds)
{
    auto image = Load(10);
    ASSERT_TRUE(image);
    const struct {
        int start, delta;
        bool bounce;
        int frame;
        bool backwardsAfter;
    } cases[] = {
        {9, 1, true, 8, true}, {0, -1, true, 1, false}, {9, 1, false, 0, false},
        {0, -1, false, 9, true}, {4, 1, true, 5, false}, {4, -1, false, 3, true},
    };
    for (const auto& c : cases) {
        image->m_currentFrame = c.start;
        CPlayMultiFrameImage player;
        player.SetFlag(CPlayMultiFrameImage::kBounce, c.bounce);
        player.SetFlag(CPlayMultiFrameImage::kBackwards, c.delta < 0);
        player.Init(nullptr, {}, image.get());
        // Init keeps only the backwards flag.
        EXPECT_FALSE(player.FlagsValue() & CPlayMultiFrameImage::kBounce);
        player.SetFlag(CPlayMultiFrameImage::kBounce, c.bounce);
        player.Step(c.delta);
        EXPECT_EQ(player.Frame(), c.frame) << c.start << " by " << c.delta;
        EXPECT_EQ(image->m_currentFrame, c.frame);
        EXPECT_EQ(ShownGrey(*image), 10 + 20 * c.frame);
        EXPECT_EQ(bool(player.FlagsValue() & CPlayMultiFrameImage::kBackwards), c.backwardsAfter);
    }
}

TEST_F(CineTest, OneFrameImagesAndCountsStayInRange)
{
    auto image = Load(1);
    ASSERT_TRUE(image);
    image->m_numberOfFrames = 0;  // a count below 1 counts as 1
    for (bool bounce : {true, false}) {
        CPlayMultiFrameImage player;
        player.Init(nullptr, {}, image.get());
        player.SetFlag(CPlayMultiFrameImage::kBounce, bounce);
        EXPECT_EQ(player.FrameCount(), 1);
        for (int delta : {1, -1, 5, -7}) {
            player.Step(delta);
            EXPECT_EQ(player.Frame(), 0);
        }
        EXPECT_EQ(ShownGrey(*image), 10);
    }
}

TEST_F(CineTest, CacheOnlyForTheFirstPlayerAndNoHandleGrowth)
{
    auto image = Load(10);
    auto second = Load(10);
    ASSERT_TRUE(image && second);
    CPlayMultiFrameImage::SetCacheBudgetForTests(std::int64_t(1) << 30);
    {
        CPlayMultiFrameImage first;
        first.Init(nullptr, {}, image.get());
        EXPECT_TRUE(first.HasCache());
        first.SetIntervalMs(1000);
        ASSERT_TRUE(first.Start());
        EXPECT_EQ(CPlayMultiFrameImage::RunningCount(), 1);
        EXPECT_EQ(view_module::RunningCinePlayers().load(), 1);

        CPlayMultiFrameImage other;
        other.Init(nullptr, {}, second.get());
        EXPECT_FALSE(other.HasCache());  // another player runs
        first.Stop();
        EXPECT_EQ(CPlayMultiFrameImage::RunningCount(), 0);
        EXPECT_TRUE(first.FlagsValue() & CPlayMultiFrameImage::kFinished);

        // Cached loop: frames come back from the cache, pictures intact.
        for (int i = 0; i < 25; ++i)
            first.Step(1);
        EXPECT_EQ(ShownGrey(*image), 10 + 20 * first.Frame());
    }
    EXPECT_NE(ShownGrey(*image), -1);  // the picture shown survives the player

    // Without a cache 1000 steps replace the picture each time and leak nothing.
    CPlayMultiFrameImage::SetCacheBudgetForTests(1);
    CPlayMultiFrameImage plain;
    plain.Init(nullptr, {}, second.get());
    EXPECT_FALSE(plain.HasCache());
    const std::size_t before = platform::HandleTable::Instance().Count();
    for (int i = 0; i < 1000; ++i)
        plain.Step(1);
    EXPECT_EQ(platform::HandleTable::Instance().Count(), before);
    EXPECT_EQ(ShownGrey(*second), 10 + 20 * plain.Frame());
    CPlayMultiFrameImage::SetCacheBudgetForTests(0);
}

TEST_F(CineTest, ASlowPlayerSleepsBetweenFrames)
{
    auto image = Load(10);
    ASSERT_TRUE(image);
    CPlayMultiFrameImage player;
    player.Init(nullptr, {}, image.get());
    player.SetIntervalMs(560);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(player.Start());
    // Two steps, at 560 and 1120 ms at the earliest (a busy machine may make them later).
    while (player.Steps() < 2 && clock.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const qint64 elapsed = clock.elapsed();
    const std::size_t steps = player.Steps();
    player.Stop();
    getrusage(RUSAGE_SELF, &after);
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) / 1e6;
    ASSERT_GE(steps, 2u);
    EXPECT_GE(elapsed, 1120);  // never sooner than its interval
    EXPECT_LE(steps, std::size_t(elapsed / 560));
    // A polling loop would burn the whole wait of one core.
    EXPECT_LT(cpu, 0.25 * clock.elapsed() / 1000.0);
    // Stop wakes a sleeping player at once.
    player.SetIntervalMs(560);
    ASSERT_FALSE(player.Start());  // a player runs once
}

TEST_F(CineTest, BarThroughTheCellHook)
{
    auto image = Load(10);
    ASSERT_TRUE(image);
    CineHost host;
    QWidget parent;
    parent.resize(300, 300);
    CImageCell cell(&parent, &host, 1, 1, 0, image.get());
    parent.show();
    ASSERT_TRUE(cell.FrameBar());

    cell.OnCommand(ID_PLAY_FORWARD);
    ASSERT_TRUE(host.m_bar);
    EXPECT_EQ(cell.CineBar(), host.m_bar);
    // The bar keeps its own size, centred on the cell's bottom edge, where its "S"
    // is looked for; so too after the cell's layout changes.
    for (const QSize parentSize : {QSize(300, 300), QSize(420, 360)}) {
        parent.resize(parentSize);
        cell.RecalcLayout();
        EXPECT_EQ(host.m_bar->geometry(), QRect((cell.width() - 160) / 2, cell.height() - 24, 160, 24))
            << "bar at x " << host.m_bar->x() << ", " << host.m_bar->width() << " wide, in a cell of "
            << cell.width() << " x " << cell.height();
    }
    // No player ran: the control hears VE_CINE_STOPPED with 1.
    auto stopped = host.WithCode(VE_CINE_STOPPED);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].param, 1);
    EXPECT_EQ(host.m_bar->Slider()->value(), 8);
    EXPECT_EQ(host.m_bar->Slider()->minimum(), 1);
    EXPECT_TRUE(host.m_bar->StartPending());
    EXPECT_FALSE(host.m_bar->Player());

    ASSERT_TRUE(PumpUntil([&] { return host.m_bar->Player() != nullptr; }));
    CPlayMultiFrameImage* player = host.m_bar->Player();
    EXPECT_EQ(player->IntervalMs(), 20);  // whatever the slider shows, until it moves
    host.m_bar->Slider()->setValue(5);
    EXPECT_EQ(player->IntervalMs(), 240);
    host.m_bar->Slider()->setValue(1);
    EXPECT_EQ(player->IntervalMs(), 560);
    host.m_bar->Slider()->setValue(7);
    EXPECT_TRUE(PumpUntil([&] { return player->Steps() > 2u; }));
    EXPECT_EQ(ShownGrey(*image), 10 + 20 * image->m_currentFrame);

    // "R" bounces, keeping the bar's direction.
    host.m_bar->BounceButton()->click();
    EXPECT_TRUE(player->FlagsValue() & CPlayMultiFrameImage::kBounce);
    EXPECT_FALSE(player->FlagsValue() & CPlayMultiFrameImage::kBackwards);

    // A second bar while this one plays: no VE_CINE_STOPPED(1), no cache.
    auto other = Load(10);
    CineHost host2;
    QWidget parent2;
    CImageCell cell2(&parent2, &host2, 1, 1, 0, other.get());
    cell2.OnCommand(ID_PLAY_BACKWARD);
    ASSERT_TRUE(host2.m_bar);
    EXPECT_TRUE(host2.WithCode(VE_CINE_STOPPED).empty());
    ASSERT_TRUE(PumpUntil([&] { return host2.m_bar->Player() != nullptr; }));
    EXPECT_FALSE(host2.m_bar->Player()->HasCache());
    EXPECT_TRUE(host2.m_bar->Player()->FlagsValue() & CPlayMultiFrameImage::kBackwards);
    EXPECT_EQ(CPlayMultiFrameImage::RunningCount(), 2);

    // "S": the player stops, the cell drops the bar on the posted notice.
    host.m_bar->StopButton()->click();
    EXPECT_EQ(CPlayMultiFrameImage::RunningCount(), 1);
    EXPECT_TRUE(cell.CineBar());
    QCoreApplication::processEvents();
    EXPECT_FALSE(cell.CineBar());
    // One player still runs, so the cell does not report the cine stopped.
    EXPECT_EQ(host.WithCode(VE_CINE_STOPPED).size(), 1u);
}

TEST_F(CineTest, StopBeforeThePlayerStartsOnlyEndsTheBar)
{
    auto image = Load(10);
    ASSERT_TRUE(image);
    CineHost host;
    QWidget parent;
    parent.resize(200, 200);
    CImageCell cell(&parent, &host, 1, 1, 0, image.get());
    cell.OnCommand(ID_PLAY_FORWARD);
    ASSERT_TRUE(host.m_bar);
    host.m_bar->StopButton()->click();  // within the first 40 ms
    EXPECT_FALSE(host.m_bar->Player());
    EXPECT_FALSE(host.m_bar->StartPending());
    EXPECT_EQ(CPlayMultiFrameImage::RunningCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(cell.CineBar());
    platform::PumpPast(std::chrono::milliseconds(CCineBarDlg::kStartDelayMs));  // the start would have come
    EXPECT_EQ(CPlayMultiFrameImage::RunningCount(), 0);
}
