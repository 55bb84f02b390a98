// A DICOM gate answering dcmtk's tools: verification, empty query answers, the
// called-title check, and C-STORE of real files (plain and compressed) whose
// stored data sets dcmdump reads back unchanged, in the modality folders.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/loop/PumpingWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <malloc.h>

namespace {

namespace fs = std::filesystem;
using storage_test::RunTool;
using storage_test::TempFolder;

// The six arguments of event 1, in the order the control passes them.
struct Received {
    QString path;
    int style = 0;
    QString sopClass, instance, calling, called;
};

// One image gate "STORE" on a free port; dcmtk's command-line tools, started through RunTool, are
// the peers, and every record handed over through event 1 lands in m_received.
class KelvaneDcmtkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ctrl = std::make_unique<CKelvaneCtrl>();
        m_ctrl->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> a) {
            // Only event 1 with its six arguments is kept; any other event is ignored.
            if (id == 1 && a.size() == 6)
                m_received.push_back({*a[0].ToBStr(), *a[1].ToI4(), *a[2].ToBStr(),
                                      *a[3].ToBStr(), *a[4].ToBStr(), *a[5].ToBStr()});
        });
        m_ctrl->SetTemppath(m_dir.WithSlash("temp"));
        m_ctrl->SetImagepath(m_dir.WithSlash("images"));
        m_port = storage_test::FreePort();
        ASSERT_TRUE(m_ctrl->CreateGate("STORE", "127.0.0.1", m_port, 1, 0));
    }
    void TearDown() override { m_ctrl.reset(); }

    // dcmtk's called-title option, then host and port; by default the title names the fixture's
    // gate.
    QStringList Peer(const QString& title = "STORE") const
    {
        return {"-aec", title, "127.0.0.1", QString::number(m_port)};
    }
    // Takes record files until `expected` have been handed over (records are
    // written on this thread shortly after the peer got its answer), then checks
    // that no further one is left.
    void CollectRecords(std::size_t expected)
    {
        platform::PumpUntil(
            [&] {
                // The inner loop takes every record present on each round, while the pump keeps
                // this thread serving the gate. The ten-second limit is not asserted; the count
                // checks that follow catch a shortfall.
                while (m_received.size() < expected && m_ctrl->GetFile()) {
                }
                return m_received.size() >= expected;
            },
            std::chrono::seconds(10));
        // Once the expected records are in, no further record may be waiting.
        EXPECT_FALSE(m_ctrl->GetFile());
    }
    fs::path Source(const char* name) const { return storage_test::PydicomFiles() / name; }

    TempFolder m_dir;
    std::unique_ptr<CKelvaneCtrl> m_ctrl;
    int m_port = 0;
    std::vector<Received> m_received;
};

TEST_F(KelvaneDcmtkTest, VerificationAndQueriesAreAnswered)
{
    auto echo = RunTool("echoscu", QStringList{"-v"} + Peer());
    EXPECT_TRUE(echo.output.contains("Received Echo Response (Success)")) << echo.output.toStdString();

    // A study-level query with a return key: the only answer is the final success, with no pending
    // result.
    auto find = RunTool("findscu", QStringList{"-v", "-S", "-k", "QueryRetrieveLevel=STUDY", "-k",
                                               "PatientName"} + Peer());
    EXPECT_TRUE(find.output.contains("Received Final Find Response (Success)")) << find.output.toStdString();
    EXPECT_FALSE(find.output.contains("Find Response: 1 (Pending)")) << find.output.toStdString();

    // A move request to a destination the gate does not know still ends in a final success.
    auto move = RunTool("movescu", QStringList{"-v", "-S", "-aem", "ELSEWHERE", "-k",
                                               "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=1.2.3"} + Peer());
    EXPECT_TRUE(move.output.contains("Received Final Move Response (Success)")) << move.output.toStdString();
}

// The tools run as separate processes, so the heap measured here is the test process's own, where
// the gate runs. The bound is 200 KB for 600 requests, about 340 bytes each, well below the 1.2 MB
// that 2 KB per request would leave.
TEST_F(KelvaneDcmtkTest, QueriesAnsweredOverAndOverKeepNoMemory)
{
    // Heap in use (all arenas) before and after 300 C-FIND and 300 C-MOVE
    // requests, after a first round that makes what stays for the process's
    // life. Each request left about 2 KB behind before.
    const QStringList find = {"-S", "--repeat", "300", "-k", "QueryRetrieveLevel=STUDY", "-k", "PatientName"};
    const QStringList move = {"-S", "--repeat", "300", "-aem", "ELSEWHERE", "-k", "QueryRetrieveLevel=STUDY",
                              "-k", "StudyInstanceUID=1.2.3"};
    // The warm-up round makes the allocations that stay for the life of the process before the
    // first measurement.
    ASSERT_EQ(RunTool("findscu", QStringList{"-S", "-k", "QueryRetrieveLevel=STUDY"} + Peer()).exitCode, 0);
    ASSERT_EQ(RunTool("movescu", QStringList{"-S", "-aem", "X", "-k", "QueryRetrieveLevel=STUDY"} + Peer()).exitCode, 0);
    // Waits for every association thread to end, so memory still held by an association does not
    // count.
    platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, std::chrono::seconds(10));
    const std::size_t before = ::mallinfo2().uordblks;
    ASSERT_EQ(RunTool("findscu", find + Peer()).exitCode, 0);
    ASSERT_EQ(RunTool("movescu", move + Peer()).exitCode, 0);
    platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, std::chrono::seconds(10));
    const std::size_t after = ::mallinfo2().uordblks;
    EXPECT_LT(after, before + 200 * 1024) << "grew by " << (after - before) << " bytes";
}

TEST_F(KelvaneDcmtkTest, CalledTitleMustNameTheGateUnlessTheGateHasNone)
{
    // A called title that names no gate is rejected, and the echo never runs.
    auto wrong = RunTool("echoscu", QStringList{"-v"} + Peer("OTHER"));
    EXPECT_TRUE(wrong.output.contains("Called AE Title Not Recognized")) << wrong.output.toStdString();
    EXPECT_FALSE(wrong.output.contains("Received Echo Response (Success)"));

    const int port = storage_test::FreePort();
    // A gate with an empty title accepts any called title.
    ASSERT_TRUE(m_ctrl->CreateGate("", "127.0.0.1", port, 1, 0));
    auto any = RunTool("echoscu", {"-v", "-aec", "WHATEVER", "127.0.0.1", QString::number(port)});
    EXPECT_TRUE(any.output.contains("Received Echo Response (Success)")) << any.output.toStdString();
}

TEST_F(KelvaneDcmtkTest, StoredFilesEqualTheSentOnesInTheirModalityFolders)
{
    // Compressed variants made by dcmtk from pydicom's CT file.
    const fs::path made = m_dir.Path() / "made";
    // Lossless JPEG and RLE copies of the CT file, and a baseline JPEG copy of the RGB secondary
    // capture (+eb).
    fs::create_directories(made);
    const QString ct = QString::fromStdString(Source("CT_small.dcm").string());
    ASSERT_EQ(RunTool("dcmcjpeg", {ct, QString::fromStdString((made / "ct_lossless.dcm").string())}).exitCode, 0);
    ASSERT_EQ(RunTool("dcmcrle", {ct, QString::fromStdString((made / "ct_rle.dcm").string())}).exitCode, 0);
    ASSERT_EQ(RunTool("dcmcjpeg", {"+eb", QString::fromStdString(Source("SC_rgb_small_odd.dcm").string()),
                                   QString::fromStdString((made / "sc_baseline.dcm").string())}).exitCode, 0);

    struct Case {
        fs::path file;
        QStringList options;
        const char* folder;
    };
    // Each option makes storescu propose a particular transfer syntax for that file; the folder is
    // the one named from the object's class, e.g. RTSSET for the structure set.
    const Case cases[] = {
        {Source("CT_small.dcm"), {}, "CT"},
        {Source("CT_small.dcm"), {"-xi"}, "CT"},
        {Source("MR_small_bigendian.dcm"), {"-xb"}, "MR"},
        {Source("rtdose.dcm"), {}, "RTDOSE"},
        {Source("rtplan.dcm"), {"-xi"}, "RTPLAN"},
        {Source("rtstruct.dcm"), {}, "RTSSET"},
        {Source("JPEG-lossy.dcm"), {"-xx"}, "SC"},
        {Source("MR_small_RLE.dcm"), {"-xr"}, "MR"},
        {made / "ct_lossless.dcm", {"-xs"}, "CT"},
        {made / "ct_rle.dcm", {"-xr"}, "CT"},
        {made / "sc_baseline.dcm", {"-xy"}, "SC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + c.options.join(' ').toStdString());
        m_received.clear();
        auto store = RunTool("storescu", c.options + Peer() + QStringList{QString::fromStdString(c.file.string())});
        ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();
        CollectRecords(1);
        ASSERT_EQ(m_received.size(), 1u);
        const Received& r = m_received[0];
        // The stored file is named by its instance UID inside its modality folder; STORESCU is the
        // calling title storescu uses by default.
        const fs::path stored = r.path.toStdString();
        EXPECT_EQ(stored.parent_path().filename(), c.folder);
        EXPECT_EQ(stored.filename(), r.instance.toStdString());
        EXPECT_EQ(r.style, 0x4000);
        EXPECT_EQ(r.calling, "STORESCU");
        EXPECT_EQ(r.called, "STORE");
        // The sent and the stored data sets are compared as dumped text; FirstDifference returns
        // "" when they match.
        const std::string sent = storage_test::DataSetText(c.file);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(storage_test::FirstDifference(sent, storage_test::DataSetText(stored)), "");
    }
}

TEST_F(KelvaneDcmtkTest, ClassesOutsideTheListAreRefused)
{
    // The SR class is not in the gate's list, so storescu finds no accepted presentation context
    // and fails, and no record appears.
    auto store = RunTool("storescu", Peer() + QStringList{QString::fromStdString(Source("test-SR.dcm").string())});
    EXPECT_NE(store.exitCode, 0);
    EXPECT_TRUE(store.output.contains("no presentation context", Qt::CaseInsensitive)) << store.output.toStdString();
    EXPECT_FALSE(m_ctrl->GetFile());
}

// A plain file named CT keeps the CT folder from being made, so writing the object fails and the
// peer is told OutOfResources.
TEST_F(KelvaneDcmtkTest, FileThatCannotBeWrittenIsAFailureWithoutRecord)
{
    // A plain file where the CT folder should be: the object cannot be written.
    std::ofstream(m_dir.Path() / "images" / "CT") << "in the way";
    auto store = RunTool("storescu", QStringList{"-v"} + Peer() +
                                         QStringList{QString::fromStdString(Source("CT_small.dcm").string())});
    EXPECT_TRUE(store.output.contains("Received Store Response (Refused: OutOfResources)"))
        << store.output.toStdString();
    // Whatever the association would record is recorded once its thread has ended.
    EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, std::chrono::seconds(30)));
    // Waiting for the thread to end, then pumping once, runs anything the association posted
    // before checking that no record was made.
    platform::PumpPast(std::chrono::milliseconds(0));
    EXPECT_FALSE(m_ctrl->GetFile());
}

// The last argument 1 makes "HIS" a temporary gate (style 0xC000). The same CT file is sent twice
// to each gate, two objects per gate, and four records are expected.
TEST_F(KelvaneDcmtkTest, TemporaryGateAndRepeatedInstances)
{
    const int port = storage_test::FreePort();
    ASSERT_TRUE(m_ctrl->CreateGate("HIS", "127.0.0.1", port, 1, 1));
    const QString ct = QString::fromStdString(Source("CT_small.dcm").string());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RunTool("storescu", {"-aec", "HIS", "127.0.0.1", QString::number(port), ct}).exitCode, 0);
        ASSERT_EQ(RunTool("storescu", Peer() + QStringList{ct}).exitCode, 0);
    }
    CollectRecords(4);
    ASSERT_EQ(m_received.size(), 4u);
    std::vector<std::string> temporary, images;
    for (const Received& r : m_received)
        (r.style == 0xC000 ? temporary : images).push_back(r.path.toStdString());
    ASSERT_EQ(temporary.size(), 2u);
    ASSERT_EQ(images.size(), 2u);
    // The temporary gate keeps both copies; the image gate overwrites its file.
    EXPECT_NE(temporary[0], temporary[1]);
    // Both image copies carry the same UID and so the same path, with the later one overwriting
    // the earlier. The temporary copies get two numbered names, which leaves the file counter at
    // 2.
    EXPECT_EQ(images[0], images[1]);
    for (const std::string& t : temporary) {
        EXPECT_EQ(fs::path(t).parent_path(), m_dir.Path() / "temp");
        EXPECT_EQ(fs::path(t).extension(), ".temp");
        const std::string sent = storage_test::DataSetText(ct.toStdString());
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(storage_test::FirstDifference(sent, storage_test::DataSetText(t)), "");
    }
    EXPECT_EQ(m_ctrl->GetFiletotle(), 2);
}

}  // namespace
