// The send queue end to end: studies stored through the image store, requests 17
// turned into job files (read back by a python struct script), sent by the hosted
// send control to the storage control's plain TCP gate and to a python receiver.
#include "report_server/store/SendQueue.h"
#include "report_server/sessions/testing/SessionTestSupport.h"

#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/CSendImageCtrl.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/loop/PumpingWait.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using session_test::RecordingLink;
using session_test::TestDatabase;
using namespace std::chrono_literals;

const fs::path kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
const std::string kCtUid = "1.3.6.1.4.1.5962.1.1.1.1.1.20040119072730.12322";
const std::string kMrUid = "1.3.6.1.4.1.5962.1.1.4.1.1.20040826185059.5457";
const QString kPeer = QStringLiteral(SOURCE_DIR "/../../../intake/storage/tests/tcp_gate_peer.py");

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fixture with one logged-in session "A" on connection 1, an image store writing under m_back, a
// send queue writing job files into m_temp and driving m_control, and a storage gate on a free
// local port whose arrivals are collected in m_arrived. Members are built in declaration order, so
// the paths exist before the stores that use them and m_session before m_holds, m_images and
// m_control before m_queue.
class SendQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_back);
        link.connections = {{"A", 1}};
        m_session.SetLogin(true, "lee");
        // Job files take this value as their name's prefix: the tests expect "1700000000_N.send",
        // with N from the session's jobCounter.
        m_session.createdAt = 1700000000;
        // The gate keeps what it receives under these folders; the gate test reads images back
        // from images/<modality>/<instance UID>.
        m_gateStore.SetTemppath(QString::fromStdString(m_received.string() + "/temp/"));
        m_gateStore.SetImagepath(QString::fromStdString(m_received.string() + "/images/"));
        // Event 1 is taken as an arrival, and its fourth argument as the instance UID; tests
        // compare m_arrived against kCtUid and kMrUid.
        m_gateStore.Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == 1)
                m_arrived.push_back(args[3].ToBStr().value_or(QString()).toStdString());
        });
        // The gate and the job records share this port, so requests aimed at m_gatePort reach the
        // gate rather than an outside listener.
        m_gatePort = storage_test::FreePort();
        ASSERT_TRUE(m_gateStore.CreateGate("BACKUPGATE", "127.0.0.1", m_gatePort, 0, 0));
        m_queue.SetFirstPause(300ms);
    }
    // Stores a study by sending the image store's commands straight to m_session, bypassing the
    // session server; each image's 5068 class depends on whether it is the MR instance. Only the
    // study, patient and series fields the queue needs are sent.
    void Store(const std::string& study, const std::vector<std::pair<std::string, fs::path>>& images)
    {
        auto send = [&](int code, const std::string& text) { m_images.OnCommand(m_session, code, QString::fromStdString(text)); };
        send(5050, "");
        send(5052, "P1");
        send(5059, study);
        send(5060, "CT");
        send(5064, study + ".1");
        send(5065, "s");
        for (const auto& [uid, file] : images) {
            send(5066, uid);
            send(5068, uid == kMrUid ? "1.2.840.10008.5.1.4.1.1.4" : "1.2.840.10008.5.1.4.1.1.2");
            send(5069, file.string());
        }
        send(5099, "");
        // Copies finish through the event loop, so the study's rows and files exist only once
        // every store has answered.
        ASSERT_TRUE(platform::PumpUntil([this] { return m_images.AnswersPending() == 0; }, 60s));
    }
    // Sets the session's target and asks for a job; the wait ends once the session is no longer
    // held, which covers requests that make no job as well.
    void Request(const std::string& study, int port, const std::string& address = "127.0.0.1")
    {
        m_session.targetAddress = address;
        m_session.targetPort = port;
        m_queue.OnSendRequest(m_session, QString::fromStdString(study));
        // A job made is answered once its file is on disk.
        ASSERT_TRUE(platform::PumpUntil([this] { return !m_holds.Held(); }, 20s));
    }
    // Runs the queue (its timer) until pred holds.
    bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = 20s)
    {
        // Each pump ticks the queue and then drains every file the gate has pending, so sends
        // progress and arrival events reach m_arrived before pred is checked.
        return platform::PumpUntil(
            [&] {
                m_queue.Tick();
                while (m_gateStore.GetFile()) {
                }
                return pred();
            },
            bound);
    }
    // Lists only names ending in ".send", sorted as paths, so "1700000000_1" comes before "_2" and
    // "_3".
    std::vector<fs::path> JobFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(m_temp))
            if (e.path().extension() == ".send")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    TestDatabase data;
    RecordingLink link;
    fs::path m_back = data.folder.File("back");
    fs::path m_temp = data.folder.File("temp");
    fs::path m_received = data.folder.File("received");
    CClientSession m_session{"A", 1};
    session_test::TestSessionHolds m_holds{{&m_session}};
    ImageStore m_images{data.db, m_holds, link, [this] { return m_back.string(); }};
    CSendImageCtrl m_control;
    SendQueue m_queue{data.db, m_holds, link, m_control, m_images, m_temp};
    CKelvaneCtrl m_gateStore;
    int m_gatePort = 0;
    std::vector<std::string> m_arrived;
};

TEST_F(SendQueueTest, JobFilesAreWrittenOnlyForStoredStudiesOfLoggedInSessions)
{
    Store("1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    fs::create_directories(m_temp);
    // A file already holding the first name: with jobCounter at 1, the two jobs made below must
    // land on _2 and _3 instead.
    std::ofstream(m_temp / "1700000000_1.send") << "taken";  // the counter moves past it
    m_session.jobCounter = 1;
    link.replies.clear();
    Request("1.2.1", 4321, "10.1.2.3");
    Request("1.2.1", 4322, "10.1.2.4");
    // These four requests make no job: an unstored study, port 0, an empty address and a
    // logged-out session; none gets a reply 18.
    Request("1.2.404", 4321);  // not stored
    Request("1.2.1", 0);       // no port
    Request("1.2.1", 4321, "");
    m_session.SetLogin(false, "");
    Request("1.2.1", 4321);
    // Only the two requests that made a job are answered as queued.
    EXPECT_EQ(link.Codes(), std::vector<std::int32_t>(2, 18));
    EXPECT_EQ(link.TextOf(18), "1.2.1");
    const std::vector<fs::path> files = JobFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].filename(), "1700000000_2.send");
    EXPECT_EQ(files[2].filename(), "1700000000_3.send");
    // The script unpacks the first 8 bytes as little-endian int32 port and uint32 study key, then
    // prints the file length and the address with its NUL padding stripped.
    auto r = storage_test::RunTool(
        "/usr/bin/python3",
        {"-c", "import struct,sys\nfor f in sys.argv[1:]:\n d=open(f,'rb').read()\n p,s=struct.unpack('<iI',d[:8])\n "
               "print(len(d),p,s,d[8:].rstrip(b'\\0').decode())",
         QString::fromStdString(files[1].string()), QString::fromStdString(files[2].string())});
    // 136 bytes is the 8-byte header plus a 128-byte address field; Cli output ends in a newline,
    // so substr(0, 1) keeps the single stored study's key.
    EXPECT_EQ(r.output.trimmed().toStdString(),
              "136 4321 " + data.Cli("SELECT ssid FROM studykey;").substr(0, 1) + " 10.1.2.3\n136 4322 " +
                  data.Cli("SELECT ssid FROM studykey;").substr(0, 1) + " 10.1.2.4");
    // The "taken" file occupies a job name but is not counted as a job.
    EXPECT_EQ(m_queue.JobCount(), 2u);
}

TEST_F(SendQueueTest, JobFilesHoldTheAddressInGbk)
{
    Store("1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    Request("1.2.1", 4321, "主机");
    const std::vector<fs::path> files = JobFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = Read(files[0]);
    ASSERT_EQ(bytes.size(), 136u);
    // Two GBK bytes per character give 4 bytes for the address, then the NUL padding begins.
    EXPECT_EQ(bytes.substr(8, 5), std::string("\xD6\xF7\xBB\xFA\0", 5));  // 主机 in GBK, then NUL
    const std::optional<SendJobRecord> record = SendJobRecord::ReadFile(files[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(platform::GbkToQStringReplacing(record->address), QStringLiteral("主机"));
    // An address GBK cannot hold makes no job.
    Request("1.2.1", 4321, "\xF0\x9F\x98\x80");  // an emoji
    EXPECT_EQ(JobFiles().size(), 1u);
}

// Only regular files named like jobs are jobs: a FIFO of such a name in the
// folder neither joins the queue nor holds the server up when it is read.
TEST_F(SendQueueTest, AFifoNamedLikeAJobIsNoJobAndBlocksNothing)
{
    Store("1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    const std::string ssid = data.Cli("SELECT ssid FROM studykey WHERE StudyUID='1.2.1';");
    fs::create_directories(m_temp);
    // Of the three job-like names only _3 is a regular file, so the scan must queue exactly one
    // job.
    ASSERT_EQ(::mkfifo((m_temp / "1700000000_1.send").c_str(), 0600), 0);
    fs::create_directory(m_temp / "1700000000_2.send");
    SendJobRecord r;
    r.port = m_gatePort;
    r.ssid = static_cast<std::uint32_t>(std::stoul(ssid));
    r.address = "127.0.0.1";
    const auto bytes = r.ToBytes();
    std::ofstream(m_temp / "1700000000_3.send", std::ios::binary).write(bytes.data(), bytes.size());
    m_queue.StartupScan();
    ASSERT_EQ(m_queue.JobCount(), 1u);
    // RemovalsLeft reaching 0 means the sent job's file is gone too, not only the in-memory entry.
    ASSERT_TRUE(RunUntil([&] { return m_queue.JobCount() == 0 && m_queue.RemovalsLeft() == 0; }));
    ASSERT_EQ(m_arrived.size(), 1u);
    // Read directly, the FIFO gives no record and returns at once.
    EXPECT_FALSE(SendJobRecord::ReadFile(m_temp / "1700000000_1.send"));
    EXPECT_TRUE(fs::is_fifo(m_temp / "1700000000_1.send"));
}

TEST_F(SendQueueTest, StudyReachesTheStorageGateAndTheJobEnds)
{
    Store("1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}, {kMrUid, kFiles / "MR_small.dcm"}});
    Request("1.2.1", m_gatePort);
    ASSERT_TRUE(RunUntil([&] { return m_queue.JobCount() == 0 && m_queue.RemovalsLeft() == 0; }));
    std::sort(m_arrived.begin(), m_arrived.end());
    EXPECT_EQ(m_arrived, (std::vector<std::string>{kCtUid, kMrUid}));
    EXPECT_EQ(Read(m_received / "images" / "CT" / kCtUid), Read(kFiles / "CT_small.dcm"));
    EXPECT_EQ(Read(m_received / "images" / "MR" / kMrUid), Read(kFiles / "MR_small.dcm"));
    EXPECT_TRUE(JobFiles().empty());

    // A study whose folder lists nothing ends its job at once.
    data.Exec("INSERT INTO study (StudyUID) VALUES ('1.2.2')");
    data.Exec("INSERT INTO studykey (StudyUID) VALUES ('1.2.2')");
    Request("1.2.2", m_gatePort);
    ASSERT_TRUE(RunUntil([&] { return m_queue.JobCount() == 0 && m_queue.RemovalsLeft() == 0; }));
    EXPECT_TRUE(JobFiles().empty());
}

TEST_F(SendQueueTest, FailedJobIsParkedAndALaterJobGoesFirst)
{
    Store("1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    Store("1.2.2", {{kMrUid, kFiles / "MR_small.dcm"}});
    storage_test::TempFolder out;
    const int port = storage_test::FreePort();
    QProcess receiver;
    receiver.start("/usr/bin/python3", {kPeer, "receive", QString::number(port),
                                        QString::fromStdString(out.Path().string()), "2", "1"});
    ASSERT_TRUE(receiver.waitForReadyRead(10000));
    // Computed before the request, which advances jobCounter, so this is the name of the job that
    // will be parked.
    const std::string first = "1700000000_" + std::to_string(m_session.jobCounter) + ".send";
    Request("1.2.1", port);        // answered 2 by the receiver
    Request("1.2.2", m_gatePort);  // goes first after that
    // The MR job, requested second, arrives at the gate first because the CT job failed at the
    // receiver.
    ASSERT_TRUE(RunUntil([&] { return m_arrived.size() == 1; }));
    EXPECT_EQ(m_arrived[0], kMrUid);
    // The receiver got the whole file with its header, and the parked job is kept.
    receiver.waitForFinished(10000);
    EXPECT_EQ(Read(out.Path() / "0.data"), Read(kFiles / "CT_small.dcm"));
    // The UID is expected in the header starting at offset 128.
    EXPECT_EQ(Read(out.Path() / "0.header").substr(128, kCtUid.size()), kCtUid);
    // One job stays queued and idle: the parked CT job is kept rather than dropped or retried in a
    // loop.
    ASSERT_TRUE(RunUntil([&] { return m_queue.JobCount() == 1 && !m_queue.Sending() && m_queue.RemovalsLeft() == 0; }));
    ASSERT_EQ(JobFiles().size(), 1u);
    EXPECT_EQ(JobFiles()[0].filename(), first);
}

TEST_F(SendQueueTest, JobsLeftByAStoppedServerAreSentInRequestOrder)
{
    Store("1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    Store("1.2.2", {{kMrUid, kFiles / "MR_small.dcm"}});
    const std::string ssid1 = data.Cli("SELECT ssid FROM studykey WHERE StudyUID='1.2.1';");
    const std::string ssid2 = data.Cli("SELECT ssid FROM studykey WHERE StudyUID='1.2.2';");
    fs::create_directories(m_temp);
    // Written by an earlier run: 100_10 after 100_9 (numbers, not text), both before 200_1.
    auto write = [&](const std::string& name, const std::string& ssid) {
        SendJobRecord r;
        r.port = m_gatePort;
        r.ssid = static_cast<std::uint32_t>(std::stoul(ssid));
        r.address = "127.0.0.1";
        auto bytes = r.ToBytes();
        std::ofstream(m_temp / name, std::ios::binary).write(bytes.data(), bytes.size());
    };
    write("200_1.send", ssid1);
    write("100_10.send", ssid1);
    write("100_9.send", ssid2);
    std::ofstream(m_temp / "100_5.send") << "short";  // unreadable: dropped, left on disk
    m_queue.StartupScan();
    // The short file is counted at scan time and dropped only when it fails to read, which is why
    // four jobs appear here.
    EXPECT_EQ(m_queue.JobCount(), 4u);
    ASSERT_TRUE(RunUntil([&] { return m_queue.JobCount() == 0 && m_queue.RemovalsLeft() == 0; }));
    // 100_9 (MR) first; 100_10 (CT) next; 200_1 is refused by the gate (the CT exists).
    ASSERT_EQ(m_arrived.size(), 2u);
    EXPECT_EQ(m_arrived[0], kMrUid);
    EXPECT_EQ(m_arrived[1], kCtUid);
    ASSERT_EQ(JobFiles().size(), 1u);
    EXPECT_EQ(JobFiles()[0].filename(), "100_5.send");
}

}  // namespace
