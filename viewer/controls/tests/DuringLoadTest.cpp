// Changes to the current study while its loader and window/level thread run:
// deleting, sorting, adding and closing must neither block on the image lock
// nor touch an image a worker holds. Run under ThreadSanitizer and
// AddressSanitizer as well (see README).

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/image/CImageObject.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace view_test {
namespace {

// Ends the test program with a failure when the guarded steps have not returned
// in time: a user-interface thread stuck in a pumping wait for a worker cannot be
// freed from inside the test, and CTest must not hang on it.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, const char* what)
        : m_thread([this, limit, what] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_wake.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "FAILED: %s did not return within %lld s (hang)\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::thread m_thread;  // last: starts once the members it uses exist
};

class DuringLoadTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        for (int i = 0; i < kFiles; ++i)
            m_files.push_back(WriteDicom(m_folder, "f" + std::to_string(i),
                                         {.uid = "5.1." + std::to_string(i), .instance = kFiles - i, .rows = 128,
                                          .columns = 128, .bits = 16, .fill = 100 + i}));
        ASSERT_FALSE(m_files.back().empty());
    }
    int OpenStudy(int seriesCount)
    {
        std::vector<std::vector<std::string>> series{size_t(seriesCount)};
        for (int i = 0; i < kFiles; ++i)
            series[size_t(i % seriesCount)].push_back(m_files[size_t(i)]);
        const int study = MakeStudy(series);
        EXPECT_TRUE(m_control->OpenDicom(study));
        return study;
    }
    bool FirstSeriesLoaded(int study)
    {
        for (int h : SeriesHandles(study, 0))
            if (!Image(h)->IsLoaded())
                return false;
        return true;
    }
    static constexpr int kFiles = 40;
    std::vector<std::string> m_files;
};

TEST_F(DuringLoadTest, DeleteSelectWhileLoading)
{
    const int study = MakeStudy({m_files});
    for (int h : SeriesHandles(study, 0))
        if (std::filesystem::path(Image(h)->m_filePath).filename().string().rfind("f1", 0) == 0)
            Image(h)->SetFlags(kImageMarked);  // f1, f10..f19: 11 images
    ASSERT_TRUE(m_control->OpenDicom(study));
    EXPECT_TRUE(m_control->DeleteSelect());
    EXPECT_EQ(m_control->Model().ImageCount(), kFiles - 11);
    int deleted = 0;
    for (const auto& e : TakeEvents())
        deleted += e.rfind("DeletePicture", 0) == 0;
    EXPECT_EQ(deleted, 11);
    // The loader, started again, loads every image left.
    EXPECT_TRUE(platform::PumpUntil([&] { return FirstSeriesLoaded(study); }, std::chrono::seconds(60)));
}

TEST_F(DuringLoadTest, SortAndAddWhileLoading)
{
    const int study = OpenStudy(2);
    // A sort moves images only once the loader has read an instance number:
    // wait for the first image it starts decoding (its attributes are read).
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            return std::any_of(m_events.begin(), m_events.end(),
                               [](const std::string& e) { return e.rfind("LoadModify", 0) == 0; });
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(m_control->SortImage());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(m_control->AddFile(study, QString::fromStdString(m_files[size_t(i)]), i % 3));
    EXPECT_EQ(m_control->GetInfo(0, 13), 3);
    WaitForLoad();
    EXPECT_EQ(m_control->Model().ImageCount(), kFiles + 10);
    // A second OpenDicom loads what was added.
    TakeEvents();
    EXPECT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    for (size_t slot = 0; slot < 3; ++slot)
        for (int h : SeriesHandles(study, slot))
            EXPECT_TRUE(Image(h)->IsLoaded());
    // Now every instance number is known: a sort orders each stack.
    m_control->SortImage();
    for (size_t slot = 0; slot < 3; ++slot) {
        std::vector<int> numbers;
        for (int h : SeriesHandles(study, slot))
            numbers.push_back(Image(h)->m_instanceNumber);
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    }
    EXPECT_EQ(m_control->Model().ImageCount(), kFiles + 10);
}

// LoadModify comes while the loader waits for the control: a host that sorts
// the stacks or adds a file from it takes the image lock, which the loader must
// not hold meanwhile (it did, and the host's call waited for ever).
TEST_F(DuringLoadTest, HostSortsAndAddsFromLoadModify)
{
    const int study = MakeStudy({m_files});
    int calls = 0;
    bool added = true;
    m_control->Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant>) {
        if (dispid != CTessarinCtrl::kLoadModify || calls >= 3)
            return;
        ++calls;
        m_control->SortImage();  // moves images or not, as far as instance numbers are known
        added = m_control->AddFile(study, QString::fromStdString(m_files[size_t(calls)]), 0) && added;
    });
    ASSERT_TRUE(m_control->OpenDicom(study));
    EXPECT_TRUE(platform::PumpUntil([&] { return calls >= 3; }, std::chrono::seconds(60)));
    WaitForLoad();
    EXPECT_TRUE(added);
    EXPECT_EQ(m_control->Model().ImageCount(), kFiles + 3);
    EXPECT_EQ(SeriesHandles(study, 0).size(), size_t(kFiles + 3));
}

// A host that deletes the marked images from LoadModify: the loader waits inside
// the call that raised the event, so stopping it must not wait for it (that
// waited for ever); it ends once the call returns, and a new loader loads the rest.
// The first image's LoadModify comes from inside OpenDicom, the others' from the
// loader thread.
TEST_F(DuringLoadTest, HostDeletesFromLoadModify)
{
    for (const int at : {2, 0}) {
        SCOPED_TRACE(at);
        const int study = MakeStudy({m_files});
        for (int h : SeriesHandles(study, 0))
            if (std::filesystem::path(Image(h)->m_filePath).filename().string().rfind("f1", 0) == 0)
                Image(h)->SetFlags(kImageMarked);  // f1, f10..f19: 11 images
        int calls = 0;
        bool deleted = false;
        const auto cookie = m_control->Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant>) {
            if (dispid == CTessarinCtrl::kLoadModify && calls++ == at)
                deleted = m_control->DeleteSelect();
        });
        const Watchdog watchdog(std::chrono::seconds(60), "DeleteSelect from LoadModify");
        ASSERT_TRUE(m_control->OpenDicom(study));
        ASSERT_TRUE(platform::PumpUntil([&] { return calls > at; }, std::chrono::seconds(30)));
        EXPECT_TRUE(deleted);
        // The image loading while the host deletes is not marked: every marked image goes.
        const int left = m_control->Model().ImageCount();
        EXPECT_EQ(left, kFiles - 11);
        EXPECT_TRUE(platform::PumpUntil([&] { return FirstSeriesLoaded(study); }, std::chrono::seconds(60)));
        EXPECT_EQ(int(SeriesHandles(study, 0).size()), left);
        WaitForRest();
        m_control->Events().Unadvise(cookie);
        EXPECT_TRUE(m_control->CloseDicom(0));
    }
}

// A host that closes the study from LoadModify: closing stops the loader, which
// waits inside that call, so the close is kept and carried out once it returned.
TEST_F(DuringLoadTest, HostClosesFromLoadModify)
{
    struct Case { int which; int at; };  // the study itself or every study (0); at the first image or the third
    for (const Case c : {Case{1, 2}, Case{0, 2}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "close " << c.which << " at " << c.at);
        const int which = c.which;
        const int study = MakeStudy({m_files});
        int calls = 0;
        bool closed = false;
        const auto cookie = m_control->Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant>) {
            if (dispid == CTessarinCtrl::kLoadModify && calls++ == c.at)
                closed = m_control->CloseDicom(which ? study : 0);
        });
        const Watchdog watchdog(std::chrono::seconds(60), "CloseDicom from LoadModify");
        ASSERT_TRUE(m_control->OpenDicom(study));
        ASSERT_TRUE(platform::PumpUntil([&] { return m_control->Model().ImageCount() == 0; }, std::chrono::seconds(30)));
        EXPECT_TRUE(closed);
        EXPECT_GE(calls, c.at + 1);  // the loader may start one more image before the close runs
        EXPECT_EQ(m_control->GetInfo(0, 12), 0);
        EXPECT_FALSE(m_control->HasLoader());
        EXPECT_FALSE(m_control->HasLutThread());
        WaitForRest();
        m_control->Events().Unadvise(cookie);
    }
}

// Each image reaches the screen as the workers bring it: its LoadModify, then
// once its redraw request (loaded) and once its picture (rendered; the window/
// level thread's message may overtake the loader's), in stack order; the first
// image too, which is loaded and rendered before the threads start.
TEST_F(DuringLoadTest, EachImageIsReportedLoadedThenRendered)
{
    for (const int seriesCount : {1, 4}) {
        SCOPED_TRACE(seriesCount);
        std::vector<std::string> steps;  // "L uid", "R uid", "C uid"
        const auto cookie = m_control->Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant> args) {
            if (dispid == CTessarinCtrl::kLoadModify)
                steps.push_back("L " + args[0].ToBStr().value_or(QString()).toStdString());
        });
        m_screens->onMessage = [&steps](const RecordingScreen::Message& m) {
            if (m.message == ViewMessage::Update && (m.code == VU_REFRESH_IMAGE || m.code == VU_IMAGE_CHANGED))
                steps.push_back((m.code == VU_REFRESH_IMAGE ? "R " : "C ") +
                                reinterpret_cast<CImageObject*>(m.param)->m_sopInstanceUid);
        };
        const int study = OpenStudy(seriesCount);
        WaitForLoad();
        WaitForRest();
        m_screens->onMessage = nullptr;
        m_control->Events().Unadvise(cookie);
        std::vector<std::string> loads;
        for (const std::string& step : steps)
            if (step[0] == 'L')
                loads.push_back(step.substr(2));
        std::vector<std::string> stacks;  // every image, stack by stack
        for (size_t slot = 0; slot < size_t(seriesCount); ++slot)
            for (int h : SeriesHandles(study, slot))
                stacks.push_back(Image(h)->m_sopInstanceUid);
        EXPECT_EQ(loads, stacks);
        for (const std::string& uid : stacks) {
            SCOPED_TRACE(uid);
            std::vector<std::string> mine;
            for (const std::string& step : steps)
                if (step.substr(2) == uid)
                    mine.push_back(step.substr(0, 1));
            ASSERT_FALSE(mine.empty());
            EXPECT_EQ(mine[0], "L");
            std::sort(mine.begin() + 1, mine.end());
            EXPECT_EQ(mine, (std::vector<std::string>{"L", "C", "R"}));
        }
        EXPECT_TRUE(m_control->CloseDicom(0));
    }
}

// A host that restores saved views from LoadModify: each call sets the window of
// every image already loaded, which the window/level thread is rendering at the
// same time. The thread must never see a window half written, and once it rests
// every picture is rendered with its image's current window.
TEST_F(DuringLoadTest, HostSetsWindowsFromLoadModifyWhileImagesRender)
{
    const int study = MakeStudy({m_files});
    int calls = 0;
    m_control->Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant>) {
        if (dispid != CTessarinCtrl::kLoadModify)
            return;
        ++calls;
        for (int i = 0; i < kFiles; ++i)
            m_control->ModifyObject(QString("5.1.%1").arg(i), 1.0, 0.5, 200 + calls, 40 + calls + i, 0, QString());
    });
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    EXPECT_EQ(calls, kFiles);
    // After the load: rounds of changes, each followed by resuming the thread (as
    // the screens do after a window change), the next round written while it renders.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < kFiles; ++i)
            m_control->ModifyObject(QString("5.1.%1").arg(i), 1.0, 0.5, 880 + round + 1, 100 + i, 0, QString());
        m_control->SendViewMessage(ViewMessage::Update, VU_RESUME_LUT, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WaitForRest();
    for (int h : SeriesHandles(study, 0)) {
        CImageObject* image = Image(h);
        SCOPED_TRACE(image->m_sopInstanceUid);
        EXPECT_TRUE(image->IsLoaded());
        EXPECT_EQ(image->m_windowWidth, 900);
        EXPECT_EQ(image->m_appliedWidth, 900);
        EXPECT_EQ(image->m_appliedCentre, image->m_windowCentre);
    }
}

// A host restoring an image's saved window from its LoadModify keeps it: the
// files have no window of their own, and the window the decoder computes from the
// samples becomes the image's preset, not its window.
TEST_F(DuringLoadTest, WindowRestoredInLoadModifyOutlastsTheDecode)
{
    const int study = MakeStudy({m_files});
    m_control->Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant> args) {
        if (dispid != CTessarinCtrl::kLoadModify)
            return;
        const QString id = args[0].ToBStr().value_or(QString());
        const int i = id.section('.', 2).toInt();
        m_control->ModifyObject(id, 1.0, 0.5, 700, 300 + i, 0, QString());
    });
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    WaitForRest();
    for (int h : SeriesHandles(study, 0)) {
        CImageObject* image = Image(h);
        SCOPED_TRACE(image->m_sopInstanceUid);
        const int i = std::stoi(image->m_sopInstanceUid.substr(4));
        EXPECT_EQ(image->m_windowWidth, 700);
        EXPECT_EQ(image->m_windowCentre, 300 + i);
        EXPECT_EQ(image->m_appliedWidth, 700);
        EXPECT_EQ(image->m_presetCount, 1);  // the samples' range
        EXPECT_NE(image->m_presetWidths[0], 700);
    }
}

TEST_F(DuringLoadTest, CloseWhileLoading)
{
    const int first = OpenStudy(1);
    EXPECT_TRUE(m_control->CloseDicom(first));
    EXPECT_EQ(m_control->Model().ImageCount(), 0);
    EXPECT_FALSE(m_control->HasLoader());
    const int second = OpenStudy(4);
    (void)second;
    const int other = MakeStudy({{m_files[0]}});
    ASSERT_TRUE(m_control->OpenDicom(other));
    ASSERT_TRUE(m_control->OpenDicom(second));
    EXPECT_TRUE(m_control->CloseDicom(other));  // not current: the load goes on
    EXPECT_TRUE(m_control->CloseDicom(0));
    EXPECT_EQ(m_control->GetInfo(0, 12), 0);
    EXPECT_FALSE(m_control->HasLoader());
    EXPECT_FALSE(m_control->HasLutThread());
    // A window change while the LUT thread works, then the control goes.
    OpenStudy(1);
    m_control->CallAPI(1, 4, m_control->MakeLong(300, 120));
    m_control->CallAPI(1, 5, 0);
}

}  // namespace
}  // namespace view_test

