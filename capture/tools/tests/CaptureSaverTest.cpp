// The capture saving without a panel: the real camera shell over the simulated
// device and the real file shell under a CaptureSaver and a GrabSequence. Frames
// are saved in the order captured, each with its own grab, and stamping reaches
// every file; a write that fails (a file size limit, a full folder, a read-only
// folder) leaves the series and the captured frames as they were, is told in the
// system's words, and the same save or stamping run goes through once the folder
// takes files again.

#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/tools/panels/CaptureSaver.h"
#include "capture/tools/panels/GrabSequence.h"
#include "capture/tools/records/ConfigChoice.h"
#include "capture/tools/tests/PanelFixture.h"
#include "platform/testsupport/FileSizeLimit.h"

#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

using namespace grapnel;
using namespace grapnel::testing;
using namespace edit_test;
namespace fs = std::filesystem;

namespace {

constexpr char kCtSopClass[] = "1.2.840.10008.5.1.4.1.1.2";

// A fault put on the folder the CT images go to and lifted again: a file size limit
// for the process, or a small file system of its own on the folder that is filled
// up or made read-only.
class FolderFault {
public:
    enum class Kind { FileSizeLimit, FullFolder, ReadOnlyFolder };

    FolderFault(Kind kind, fs::path folder) : m_kind(kind), m_folder(std::move(folder)) {}
    ~FolderFault()
    {
        m_limit.reset();
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    FolderFault(const FolderFault&) = delete;
    FolderFault& operator=(const FolderFault&) = delete;

    // Makes the folder (its own file system where the fault needs one); false when
    // this process may not mount one.
    bool Prepare()
    {
        fs::create_directories(m_folder);
        if (m_kind == Kind::FileSizeLimit)
            return true;
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
        return m_mounted;
    }
    void Put()
    {
        switch (m_kind) {
        case Kind::FileSizeLimit:
            m_limit.emplace(1024);  // a frame's file is larger
            break;
        case Kind::FullFolder: {
            std::ofstream filler(m_folder / "filler", std::ios::binary | std::ios::app);
            const std::vector<char> block(4096, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
            break;
        }
        case Kind::ReadOnlyFolder:
            ASSERT_EQ(::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
            break;
        }
    }
    void Lift()
    {
        switch (m_kind) {
        case Kind::FileSizeLimit:
            m_limit.reset();
            break;
        case Kind::FullFolder:
            fs::remove(m_folder / "filler");
            break;
        case Kind::ReadOnlyFolder:
            ASSERT_EQ(::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
            break;
        }
    }

private:
    Kind m_kind;
    fs::path m_folder;
    std::optional<test_support::FileSizeLimit> m_limit;
    bool m_mounted = false;
};

class CaptureSaverTest : public CaptureFolders {
protected:
    void SetUp() override
    {
        CaptureFolders::SetUp();
        if (HasFatalFailure())
            return;
        StartStudy();
    }
    void TearDown() override
    {
        m_camera.CloseDevice();
        m_grabs.SetBound(false);
        CaptureFolders::TearDown();
    }
    // The CT configuration of the capture folder, a patient and a first series on a
    // bound device, as a panel has them once the host started a study.
    void StartStudy()
    {
        ResetLibrary();
        CaptureLibrary& library = CaptureLibrary::Instance();
        const std::optional<CaptureConfigRecord> config = FindConfigForSopClass(ConfigFilePath(m_current), kCtSopClass);
        ASSERT_TRUE(config.has_value());
        library.config = *config;
        library.study.Set(StudyField::PatientId, "P0001");
        library.study.Set(StudyField::PatientName, "DOE^JOHN");
        ASSERT_TRUE(library.NewStudy());
        ASSERT_TRUE(m_camera.SelectDevice(library.config.deviceLibrary));
        m_grabs.SetBound(true);
    }
    // A single-frame capture; the grab numbers the store holds after it.
    std::vector<std::uint32_t> Capture()
    {
        m_grabs.Single(0, false, false);
        return StoreGrabs(m_camera);
    }
    // Starts a stamping run and waits for its end; the news of the run.
    std::vector<CaptureSaver::StampNews> Stamp()
    {
        m_news.clear();
        EXPECT_TRUE(m_saver.QueueStamping());
        if (!m_saver.BeginStamping()) {
            ADD_FAILURE() << "stamping did not start";
            return {};
        }
        EXPECT_TRUE(platform::PumpUntil(
            [this] { return !m_news.empty() && m_news.back().kind != CaptureSaver::StampNews::Kind::FileWritten; },
            std::chrono::seconds(30)));
        return m_news;
    }
    // Elements of a saved file as pydicom reads them: "keyword=value" per keyword.
    static std::string Elements(const fs::path& file, const std::string& keywords)
    {
        const std::string script = "import pydicom,sys\n"
                                   "d=pydicom.dcmread(sys.argv[1],force=True)\n"
                                   "print(' '.join(k+'='+str(d.get(k,'')) for k in sys.argv[2].split()))\n";
        return RunTool("/usr/bin/python3 -c " + Quote(script) + " " + Quote(file.string()) + " " + Quote(keywords) +
                       " 2>/dev/null")
            .value_or("(unreadable)\n");
    }
    static std::vector<CapturedFrame*> OldestFirst(const CaptureSeriesRecord& series)
    {
        std::vector<CapturedFrame*> frames;
        for (CapturedFrame* f = series.firstFrame != nullptr ? series.firstFrame->GetTail() : nullptr; f != nullptr;
             f = f->GetPrev())
            frames.push_back(f);
        return frames;
    }
    fs::path CtFolder() const { return fs::path(m_imageFolder.Path()) / "CT"; }

    CZAZOZOzovovOvoreCtrl m_camera;
    CVEDEZEdadUdezaCtrl m_shell;
    GrabSequence m_grabs{m_camera, [this] { return m_saver.SaveCurrentFrame().frame != nullptr; }};
    std::vector<CaptureSaver::StampNews> m_news;
    CaptureSaver m_saver{m_camera,
                         m_shell,
                         CaptureLibrary::Instance(),
                         m_grabs,
                         [this] { return m_images; },
                         [this](const CaptureSaver::StampNews& news) { m_news.push_back(news); }};
};

using Kind = CaptureSaver::StampNews::Kind;

}  // namespace

TEST_F(CaptureSaverTest, FramesAreSavedInTheOrderCapturedAndStampingReachesEach)
{
    std::vector<std::vector<std::uint32_t>> captured;
    for (int i = 0; i < 3; ++i) {
        captured.push_back(Capture());
        ASSERT_EQ(captured.back().size(), 1u);
        ASSERT_TRUE(m_grabs.SaveAllowed());
        const CaptureSaver::FrameSave saved = m_saver.SaveCurrentFrame();
        ASSERT_NE(saved.frame, nullptr) << saved.problem.toStdString();
        EXPECT_TRUE(saved.problem.isEmpty());
        EXPECT_FALSE(m_grabs.SaveAllowed());  // saved after its capture
    }
    EXPECT_LT(captured[0][0], captured[1][0]);
    EXPECT_LT(captured[1][0], captured[2][0]);

    const CaptureSeriesRecord& series = *CaptureLibrary::Instance().CurrentSeries();
    EXPECT_EQ(series.instanceCounter, "3");
    const std::vector<CapturedFrame*> frames = OldestFirst(series);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.back(), series.firstFrame);  // the newest heads the chain
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i]->number, long(i + 1));
        const fs::path file = frames[i]->fileName.toStdString();
        EXPECT_EQ(file, CtFolder() / frames[i]->imageUid.toStdString());
        EXPECT_EQ(FileGrabs(file.string()), captured[i]);
        EXPECT_EQ(Elements(file, "InstanceNumber SOPInstanceUID BodyPartExamined"),
                  "InstanceNumber=" + std::to_string(i + 1) + " SOPInstanceUID=" + frames[i]->imageUid.toStdString() +
                      " BodyPartExamined=\n");
    }

    // The examination's fields given after the saves reach every file by stamping.
    CaptureLibrary::Instance().study.Set(StudyField::BodyPart, "CHEST");
    const std::vector<CaptureSaver::StampNews> news = Stamp();
    std::vector<QString> written;
    for (const CaptureSaver::StampNews& n : news)
        if (n.kind == Kind::FileWritten)
            written.push_back(n.text);
    EXPECT_EQ(written, (std::vector<QString>{frames[2]->fileName, frames[1]->fileName, frames[0]->fileName}));
    ASSERT_FALSE(news.empty());
    EXPECT_EQ(news.back().kind, Kind::RunSaved);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path file = frames[i]->fileName.toStdString();
        EXPECT_EQ(Elements(file, "InstanceNumber BodyPartExamined"),
                  "InstanceNumber=" + std::to_string(i + 1) + " BodyPartExamined=CHEST\n");
        EXPECT_EQ(FileGrabs(file.string()), captured[i]);
    }
    EXPECT_TRUE(m_boxes.Texts().empty());  // the saver shows nothing itself
}

TEST_F(CaptureSaverTest, AFailedWriteKeepsTheFramesAndTheSameSaveGoesThroughLater)
{
    struct Case {
        const char* name;
        FolderFault::Kind fault;
        const char* cause;
        const char* remedy;
    } cases[] = {
        {"a file size limit", FolderFault::Kind::FileSizeLimit, "写入图像文件时出错", "检查磁盘或更改压缩方式后可重新保存"},
        {"a full folder", FolderFault::Kind::FullFolder, "磁盘空间不足", "腾出磁盘空间后可重新保存"},
        {"a read-only folder", FolderFault::Kind::ReadOnlyFolder, "图像文件夹不可写", "检查图像文件夹后可重新保存"},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartStudy();
        ASSERT_FALSE(HasFatalFailure());
        fs::remove_all(CtFolder());
        FolderFault fault(c.fault, CtFolder());
        if (!fault.Prepare()) {
            std::printf("%s: skipped, no right to mount a file system here\n", c.name);
            ++skipped;
            continue;
        }
        const std::vector<std::uint32_t> kept = Capture();
        ASSERT_TRUE(m_saver.SaveCurrentFrame().frame != nullptr);  // one file saved before the fault
        const std::vector<std::uint32_t> captured = Capture();
        ASSERT_NE(captured, kept);
        fault.Put();

        // The save writes nothing and keeps what there was.
        const CaptureSaver::FrameSave failed = m_saver.SaveCurrentFrame();
        EXPECT_EQ(failed.frame, nullptr);
        EXPECT_EQ(failed.problem.toStdString(),
                  std::string("图像未能保存：") + c.cause + "。\n采集的图像仍然保留，" + c.remedy + "。");
        CaptureSeriesRecord& series = *CaptureLibrary::Instance().CurrentSeries();
        EXPECT_EQ(series.instanceCounter, "1");
        ASSERT_EQ(OldestFirst(series).size(), 1u);
        EXPECT_TRUE(m_grabs.SaveAllowed());
        EXPECT_EQ(StoreGrabs(m_camera), captured);
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(CtFolder()))
            if (entry.path().filename() != "filler")
                files.push_back(entry.path());
        EXPECT_EQ(files, std::vector<fs::path>{series.firstFrame->fileName.toStdString()}) << "no half-written file";

        // Once the folder takes files again the same save goes through with the frame captured before.
        fault.Lift();
        const CaptureSaver::FrameSave retried = m_saver.SaveCurrentFrame();
        ASSERT_NE(retried.frame, nullptr) << retried.problem.toStdString();
        EXPECT_EQ(retried.frame->number, 2);
        EXPECT_EQ(series.firstFrame, retried.frame);
        EXPECT_EQ(FileGrabs(retried.frame->fileName.toStdString()), captured);
        EXPECT_FALSE(m_grabs.SaveAllowed());

        // Stamping under the same fault writes nothing, says which files stayed and why.
        CaptureLibrary::Instance().study.Set(StudyField::BodyPart, "CHEST");
        const std::vector<std::uint8_t> before = ReadBytes(retried.frame->fileName.toStdString());
        fault.Put();
        const std::vector<CaptureSaver::StampNews> news = Stamp();
        ASSERT_EQ(news.size(), 1u);
        EXPECT_EQ(news[0].kind, Kind::RunFailed);
        EXPECT_EQ(news[0].text.toStdString(), std::string("检查未能保存：2 个图像文件未写成（") + c.cause +
                                                  "），0 个已保存。\n未写成的图像仍保留在原处，" + c.remedy + "：\n" +
                                                  retried.frame->fileName.toStdString() + "\n" +
                                                  retried.frame->GetNext()->fileName.toStdString());
        EXPECT_EQ(ReadBytes(retried.frame->fileName.toStdString()), before);

        // And goes through again once the fault is lifted.
        fault.Lift();
        const std::vector<CaptureSaver::StampNews> again = Stamp();
        ASSERT_EQ(again.size(), 3u);
        EXPECT_EQ(again[0].text.toStdString(), retried.frame->fileName.toStdString());
        EXPECT_EQ(again[2].kind, Kind::RunSaved);
        EXPECT_EQ(Elements(retried.frame->fileName.toStdString(), "BodyPartExamined"), "BodyPartExamined=CHEST\n");
        EXPECT_EQ(FileGrabs(retried.frame->fileName.toStdString()), captured);
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " case(s) need the right to mount a file system";
}

TEST_F(CaptureSaverTest, NothingIsWrittenWithoutASeriesOrADevice)
{
    struct Case {
        const char* name;
        bool dropSeries, unbind;
    } cases[] = {{"no series", true, false}, {"no device", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartStudy();
        ASSERT_FALSE(HasFatalFailure());
        Capture();
        if (c.dropSeries)
            CaptureLibrary::Instance().series.clear();
        if (c.unbind)
            m_grabs.SetBound(false);
        const CaptureSaver::FrameSave saved = m_saver.SaveCurrentFrame();
        EXPECT_EQ(saved.frame, nullptr);
        EXPECT_TRUE(saved.problem.isEmpty());  // nothing to tell: no file was tried
        EXPECT_EQ(RegularFiles(), 0);
        EXPECT_FALSE(m_saver.QueueStamping());
    }
}

// A run in which only some jobs wrote their files: the files written are reported,
// the study is not, and the user reads how many files were saved and which stayed.
TEST_F(CaptureSaverTest, ARunWithAFailedJobCountsTheSavedFilesAndNamesTheOthers)
{
    for (int i = 0; i < 3; ++i) {
        Capture();
        ASSERT_NE(m_saver.SaveCurrentFrame().frame, nullptr);
    }
    const std::vector<CapturedFrame*> frames = OldestFirst(*CaptureLibrary::Instance().CurrentSeries());
    ASSERT_EQ(frames.size(), 3u);
    fs::remove(frames[1]->fileName.toStdString());  // gone behind the saver's back
    const std::vector<CaptureSaver::StampNews> news = Stamp();
    ASSERT_EQ(news.size(), 3u);
    EXPECT_EQ(news[0].kind, Kind::FileWritten);
    EXPECT_EQ(news[0].text.toStdString(), frames[2]->fileName.toStdString());
    EXPECT_EQ(news[1].kind, Kind::FileWritten);
    EXPECT_EQ(news[1].text.toStdString(), frames[0]->fileName.toStdString());
    EXPECT_EQ(news[2].kind, Kind::RunFailed);
    EXPECT_EQ(news[2].text.toStdString(), "检查未能保存：1 个图像文件未写成（写入图像文件时出错），2 个已保存。\n"
                                          "未写成的图像仍保留在原处，检查磁盘或更改压缩方式后可重新保存：\n" +
                                              frames[1]->fileName.toStdString());
}
