// The plain TCP file gate: the storage control's receiving gate against a raw
// python sender, and CGateSendSocket against a python receiver and against the
// gate itself.
#include "intake/storage/CGateReceiveSocket.h"
#include "intake/storage/CGateSendSocket.h"
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/DataSetBoundary.h"
#include "intake/storage/ImageCompleteness.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/testsupport/FileSizeLimit.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using test_support::FileSizeLimit;
using storage_test::TempFolder;
using namespace std::chrono_literals;

const QString kPeer = QStringLiteral(SOURCE_DIR "/tcp_gate_peer.py");
constexpr const char* kCtClass = "1.2.840.10008.5.1.4.1.1.2";

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

fs::path CtFile() { return storage_test::PydicomFiles() / "CT_small.dcm"; }

// Every file under a folder, hidden ones included.
std::vector<fs::path> FilesUnder(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    return files;
}

struct Event {
    std::vector<platform::Variant> args;
};

class TcpGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ctrl = std::make_unique<CKelvaneCtrl>();
        m_ctrl->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == 1)
                m_events.push_back({{args.begin(), args.end()}});
        });
        m_ctrl->SetTemppath(m_dir.WithSlash("temp"));
        m_ctrl->SetImagepath(m_dir.WithSlash("images"));
        m_port = storage_test::FreePort();
        ASSERT_TRUE(m_ctrl->CreateGate("TCPGATE", "127.0.0.1", m_port, 0, 0));
    }
    void TearDown() override
    {
        CGateReceiveSocket::SetIdleBound(120s);
        m_ctrl.reset();
    }
    QString Peer(const QStringList& args, std::chrono::milliseconds bound = 60s)
    {
        storage_test::ToolResult r = storage_test::RunTool("/usr/bin/python3", QStringList{kPeer} + args, bound);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return r.output.trimmed();
    }
    QString Send(const std::string& uid, const fs::path& file, int split = 384)
    {
        return Peer({"send", QString::number(m_port), "CT01", QString::fromStdString(uid), kCtClass,
                     QString::fromStdString(file.string()), QString::number(split)});
    }
    // Records the control leaves (each GetFile raises one event), once the gate
    // has ended every connection it took (and recorded or dropped what came).
    void TakeRecords()
    {
        EXPECT_TRUE(platform::PumpUntil([&] { return m_ctrl->GetThreadTotle() == 0; }, 30s));
        while (m_ctrl->GetFile()) {
        }
    }
    fs::path Images() const { return m_dir.Path() / "images"; }

    platform::RecordingMessageBox m_box;
    platform::ScopedMessageBox m_scope{m_box};
    TempFolder m_dir;
    std::unique_ptr<CKelvaneCtrl> m_ctrl;
    std::vector<Event> m_events;
    int m_port = 0;
};

TEST_F(TcpGateTest, HeaderInTwoPiecesNamesTheFileWhichIsStoredAndRecorded)
{
    EXPECT_EQ(Send("1.2.3.4", CtFile(), 100), "reply none");
    TakeRecords();
    ASSERT_EQ(m_events.size(), 1u);
    const fs::path stored = Images() / "CT" / "1.2.3.4";
    EXPECT_EQ(m_events[0].args[0].ToBStr(), QString::fromStdString(stored.string()));
    EXPECT_EQ(m_events[0].args[1].ToI4(), 0);  // plain TCP gate, his_long 0
    EXPECT_EQ(m_events[0].args[2].ToBStr(), kCtClass);
    EXPECT_EQ(m_events[0].args[3].ToBStr(), "1.2.3.4");
    EXPECT_EQ(m_events[0].args[4].ToBStr(), "CT01");
    EXPECT_EQ(m_events[0].args[5].ToBStr(), "TCPGATE");
    EXPECT_EQ(Read(stored), Read(CtFile()));
    // Nothing else is left beside it.
    EXPECT_EQ(FilesUnder(Images()).size(), 1u);
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 0);
}

TEST_F(TcpGateTest, RefusedHeadersGetReplyOneAndLeaveNothing)
{
    fs::create_directories(Images() / "CT");
    Write(Images() / "CT" / "1.2.3.9", "earlier");
    struct Case {
        std::string uid;
        const char* why;
    };
    const Case cases[] = {
        {"1.2.3.9", "the target exists"},
        {"../x", "not a UID"},
        {"1.2/../../x", "a path in the UID"},
        {std::string(127, '1'), "longer than a UID"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(c.uid, CtFile()), "reply 1") << c.why;
        TakeRecords();
        EXPECT_TRUE(m_events.empty()) << c.why;
    }
    EXPECT_EQ(Read(Images() / "CT" / "1.2.3.9"), "earlier");
    EXPECT_EQ(FilesUnder(m_dir.Path() / "images").size(), 1u);
    EXPECT_FALSE(fs::exists(m_dir.Path() / "x"));
}

TEST_F(TcpGateTest, AResendTakesAFilePlacedWithoutItsRecord)
{
    // A power loss right after the rename can keep the file's name and lose the
    // hidden mark beside it and the unsynced record: the object then looks stored
    // but is never recorded, so a resend must store and record it. A file whose
    // record the host has taken is stored: its resend is refused.
    const fs::path folder = Images() / "CT";
    struct Case {
        const char* name;
        const char* uid;
        bool lost;  // mark and record lost, else the record taken
        const char* reply;
        std::size_t events;
    };
    const Case cases[] = {
        {"mark and record lost", "1.2.3.51", true, "reply none", 1},
        {"record taken", "1.2.3.52", false, "reply 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Send(c.uid, CtFile()), "reply none");
        if (c.lost) {
            for (const fs::path& f : FilesUnder(folder))
                if (f.filename().string().rfind(std::string(".") + c.uid + ".", 0) == 0)
                    fs::remove(f);
            for (const fs::path& f : FilesUnder(m_dir.Path() / "temp" / "new"))
                fs::remove(f);
        } else {
            TakeRecords();
        }
        m_events.clear();
        EXPECT_EQ(Send(c.uid, CtFile()), c.reply);
        TakeRecords();
        EXPECT_EQ(m_events.size(), c.events);
        EXPECT_EQ(Read(folder / c.uid), Read(CtFile()));
        // Nothing but the stored files is left beside them.
        for (const fs::path& f : FilesUnder(folder))
            EXPECT_NE(f.filename().string()[0], '.') << f;
    }
}

TEST_F(TcpGateTest, ResetOrCutOffTransfersLeaveNoFileAndNoRecord)
{
    const std::string whole = Read(CtFile());
    // A reset in the middle of the file.
    EXPECT_EQ(Peer({"reset", QString::number(m_port), "CT01", "1.2.3.5", kCtClass,
                    QString::fromStdString(CtFile().string()), "5000"}),
              "reset");
    // Senders that end the connection normally inside an element, and exactly
    // between two elements before the pixel data: told they failed.
    const fs::path cut = m_dir.Path() / "cut.dcm";
    Write(cut, whole.substr(0, whole.size() - 7));
    EXPECT_EQ(Send("1.2.3.6", cut), "reply 2");
    Write(cut, whole.substr(0, whole.rfind(std::string("\xE0\x7F\x10\x00", 4))));
    EXPECT_EQ(Send("1.2.3.6", cut), "reply 2");
    TakeRecords();
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(FilesUnder(Images()).empty());
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 0);
    // Nor a pending record: each is written while its data set arrives, and
    // dropped with a transfer that fails.
    for (const fs::path& file : FilesUnder(m_dir.Path() / "temp"))
        EXPECT_NE(file.filename().string().rfind(".unrecorded-", 0), 0u) << file;
    // The same instances come through afterwards.
    EXPECT_EQ(Send("1.2.3.5", CtFile()), "reply none");
    TakeRecords();
    EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(TcpGateTest, AFileTheDiskCannotTakeIsAnsweredTwoAndLeavesNothing)
{
    // Files of this process cannot grow past 16 KB (a full disk as the gate sees
    // it): the sender hears 2, not a plain close it would count as sent.
    ASSERT_GT(fs::file_size(CtFile()), 32u * 1024);
    {
        FileSizeLimit full(16 * 1024);
        EXPECT_EQ(Send("1.2.3.8", CtFile()), "reply 2");
    }
    TakeRecords();
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(FilesUnder(Images()).empty());
    // With room again the instance comes through.
    EXPECT_EQ(Send("1.2.3.8", CtFile()), "reply none");
    TakeRecords();
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_EQ(Read(Images() / "CT" / "1.2.3.8"), Read(CtFile()));
}

// A bare CT data set of exactly `total` bytes (even) whose pixel data fill what
// its other elements leave; `shortPixels`: its rows need one row more than they hold.
std::string ImageOfLength(const std::string& uid, std::size_t total, bool shortPixels)
{
    auto element = [](std::uint32_t tag, const std::string& value) {
        std::string bytes(8, '\0');
        const std::uint32_t length = static_cast<std::uint32_t>(value.size());
        const std::uint16_t group = static_cast<std::uint16_t>(tag >> 16), number = static_cast<std::uint16_t>(tag);
        std::memcpy(bytes.data(), &group, 2);
        std::memcpy(bytes.data() + 2, &number, 2);
        std::memcpy(bytes.data() + 4, &length, 4);
        return bytes + value;
    };
    auto us = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    constexpr std::uint16_t kColumns = 4096;
    std::string even = uid.size() % 2 != 0 ? uid + '\0' : uid;
    auto head = [&](std::uint16_t rows) {
        return element(0x00080016, std::string(kCtClass) + '\0') + element(0x00080018, even) +
               element(0x00280010, us(rows)) + element(0x00280011, us(kColumns)) + element(0x00280100, us(16));
    };
    const std::size_t pixels = total - head(0).size() - 8;
    const std::uint16_t rows = static_cast<std::uint16_t>(pixels / (kColumns * 2) + (shortPixels ? 1 : 0));
    std::string bytes = head(rows) + element(0x7FE00010, std::string(pixels, '\x21'));
    EXPECT_EQ(bytes.size(), total);
    return bytes;
}

// Either side of the length the gate keeps in memory to judge, a whole image is
// stored byte for byte and one whose pixel data are short is answered 2.
TEST_F(TcpGateTest, FilesAreJudgedAlikeEitherSideOfTheKeptLength)
{
    struct Case {
        std::size_t total;
        bool shortPixels;
        const char* reply;
    };
    const std::size_t bound = CGateReceiveSocket::kLargestKeptFile;
    const Case cases[] = {
        {bound, false, "reply none"},
        {bound + 2, false, "reply none"},
        {bound, true, "reply 2"},
        {bound + 2, true, "reply 2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string uid = "1.2.3.77." + std::to_string(++n);
        SCOPED_TRACE(std::to_string(c.total) + (c.shortPixels ? " bytes, short pixel data" : " bytes, whole"));
        const fs::path file = m_dir.Path() / "sent";
        const std::string bytes = ImageOfLength(uid, c.total, c.shortPixels);
        Write(file, bytes);
        EXPECT_EQ(Send(uid, file), c.reply);
        TakeRecords();
        const fs::path stored = Images() / "CT" / uid;
        EXPECT_EQ(fs::exists(stored), !c.shortPixels);
        if (!c.shortPixels) {
            EXPECT_TRUE(Read(stored) == bytes);
        }
    }
    EXPECT_EQ(m_events.size(), 2u);
}

TEST_F(TcpGateTest, SilentSendersAreDroppedAndCloasGateEndsOpenReceivers)
{
    CGateReceiveSocket::SetIdleBound(1s);
    EXPECT_EQ(Peer({"idle", QString::number(m_port), "CT01", "1.2.3.7", kCtClass,
                    QString::fromStdString(CtFile().string()), "3000", "8"}),
              "closed");
    TakeRecords();
    EXPECT_TRUE(m_events.empty());
    EXPECT_TRUE(FilesUnder(Images()).empty());

    // A receiver with half a file open when its gate closes.
    CGateReceiveSocket::SetIdleBound(120s);
    QProcess peer;
    peer.start("/usr/bin/python3", {kPeer, "idle", QString::number(m_port), "CT01", "1.2.3.8", kCtClass,
                                    QString::fromStdString(CtFile().string()), "3000", "20"});
    ASSERT_TRUE(platform::PumpUntil([&] { return !FilesUnder(Images()).empty(); }, 10s));
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 1);
    EXPECT_TRUE(m_ctrl->CloasGate("TCPGATE"));
    EXPECT_EQ(m_ctrl->GetThreadTotle(), 0);
    EXPECT_TRUE(FilesUnder(Images()).empty());
    ASSERT_TRUE(platform::PumpUntil([&] { return peer.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(QString::fromLatin1(peer.readAllStandardOutput()).trimmed(), "closed");
    EXPECT_FALSE(m_ctrl->CloasGate("TCPGATE"));
}

TEST_F(TcpGateTest, TitlesAndPortsAreCheckedApartFromDicomGates)
{
    const int other = storage_test::FreePort();
    EXPECT_FALSE(m_ctrl->CreateGate("TCPGATE", "127.0.0.1", other, 0, 0));  // same title
    EXPECT_FALSE(m_ctrl->CreateGate("OTHER", "127.0.0.1", m_port, 0, 0));   // same port
    EXPECT_TRUE(m_ctrl->CreateGate("TCPGATE", "127.0.0.1", other, 1, 0));   // a DICOM gate may share it
    EXPECT_TRUE(m_box.Texts().isEmpty());
    // A port another program holds: the listener says so.
    EXPECT_FALSE(m_ctrl->CreateGate("THIRD", "127.0.0.1", other, 0, 0));
    ASSERT_EQ(m_box.Texts().size(), 1);
    EXPECT_EQ(m_box.Texts()[0], QStringLiteral("创建TCP/IP对象失败！"));
    EXPECT_TRUE(m_ctrl->CloasGate("TCPGATE"));  // the TCP gate first
    EXPECT_TRUE(m_ctrl->CloasGate("TCPGATE"));  // then the DICOM gate
}

// The results senders report, in order.
class ResultLog : public IGateSendOwner {
public:
    void GateSendResult(long code, const ObjectRecord& record) override
    {
        results.emplace_back(code, record.SopInstanceUid());
    }
    std::vector<std::pair<long, std::string>> results;
};

ObjectRecord SendRecord(const std::string& uid, const fs::path& file)
{
    ObjectRecord r;
    r.SetCallingAeTitle("REPORTS");
    r.SetCalledAeTitle("BACKUPGATE");
    r.SetSopClassUid(kCtClass);
    r.SetSopInstanceUid(uid);
    r.SetFilePath(file.string());
    return r;
}

TEST_F(TcpGateTest, SenderReachesPythonReceiverAndHearsLateReplies)
{
    ResultLog log;
    for (int reply : {0, 2}) {
        TempFolder out;
        const int port = storage_test::FreePort();
        QProcess receiver;
        receiver.start("/usr/bin/python3", {kPeer, "receive", QString::number(port),
                                            QString::fromStdString(out.Path().string()),
                                            QString::number(reply), "1"});
        ASSERT_TRUE(receiver.waitForReadyRead(10000));
        log.results.clear();
        CGateSendSocket* sender = CGateSendSocket::Add(
            std::make_unique<CGateSendSocket>(SendRecord("1.2.3.4", CtFile()), &log, "127.0.0.1", port));
        ASSERT_EQ(sender->State(), CGateSendSocket::kSending);
        ASSERT_TRUE(platform::PumpUntil([&] { return !log.results.empty(); }, 20s));
        ASSERT_EQ(log.results.size(), 1u);
        EXPECT_EQ(log.results[0].first, reply) << "the receiver answered " << reply;
        EXPECT_EQ(CGateSendSocket::Count(), 0);
        receiver.waitForFinished(10000);
        const std::string head = Read(out.Path() / "0.header");
        ASSERT_EQ(head.size(), 384u);
        EXPECT_STREQ(head.c_str(), "REPORTS");
        EXPECT_STREQ(head.c_str() + 128, "1.2.3.4");
        EXPECT_STREQ(head.c_str() + 256, kCtClass);
        EXPECT_EQ(Read(out.Path() / "0.data"), Read(CtFile()));
    }
}

TEST_F(TcpGateTest, SenderToTheGateItselfAndItsFailures)
{
    ResultLog log;
    auto send = [&](const std::string& uid, const fs::path& file, long port) {
        auto sender = std::make_unique<CGateSendSocket>(SendRecord(uid, file), &log, "127.0.0.1", port);
        const std::uint32_t state = sender->State();
        if (state == CGateSendSocket::kSending)
            CGateSendSocket::Add(std::move(sender));
        return state;
    };
    ASSERT_EQ(send("1.2.3.4", CtFile(), m_port), CGateSendSocket::kSending);
    ASSERT_TRUE(platform::PumpUntil([&] { return log.results.size() == 1; }, 20s));
    EXPECT_EQ(log.results[0].first, 0);
    TakeRecords();
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(Read(Images() / "CT" / "1.2.3.4"), Read(CtFile()));

    // The same instance again: refused, however far the sender got.
    ASSERT_EQ(send("1.2.3.4", CtFile(), m_port), CGateSendSocket::kSending);
    ASSERT_TRUE(platform::PumpUntil([&] { return log.results.size() == 2; }, 20s));
    EXPECT_EQ(log.results[1].first, 1);
    // No source file; nothing listening.
    EXPECT_EQ(send("1.2.3.5", m_dir.Path() / "missing.dcm", m_port), CGateSendSocket::kNoSource);
    ASSERT_EQ(send("1.2.3.6", CtFile(), storage_test::FreePort()), CGateSendSocket::kSending);
    ASSERT_TRUE(platform::PumpUntil([&] { return log.results.size() == 3; }, 20s));
    EXPECT_EQ(log.results[2].first, 2);
    EXPECT_EQ(CGateSendSocket::Count(), 0);
}

// Files of one block and of several 64 KB blocks with a part-block tail pass
// through the gate's own sender and receiver byte for byte.
TEST_F(TcpGateTest, FilesOfSeveralBlocksArriveWhole)
{
    ResultLog log;
    const char* names[] = {"CT_small.dcm", "J2K_pixelrep_mismatch.dcm", "SC_rgb_jpeg_dcmd.dcm", "waveform_ecg.dcm"};
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path file = storage_test::PydicomFiles() / name;
        const std::string uid = "1.2.3.9." + std::to_string(++n);
        auto sender = std::make_unique<CGateSendSocket>(SendRecord(uid, file), &log, "127.0.0.1", m_port);
        ASSERT_EQ(sender->State(), CGateSendSocket::kSending);
        CGateSendSocket::Add(std::move(sender));
        ASSERT_TRUE(platform::PumpUntil([&] { return log.results.size() == std::size_t(n); }, 20s));
        EXPECT_EQ(log.results.back().first, 0);
        const std::vector<fs::path> stored = FilesUnder(Images() / "CT");
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const fs::path& p) { return p.filename() == uid; });
        ASSERT_NE(it, stored.end());
        EXPECT_TRUE(Read(*it) == Read(file)) << fs::file_size(*it) << " of " << fs::file_size(file) << " bytes";
    }
    TakeRecords();
    EXPECT_EQ(m_events.size(), std::size(names));
}

TEST(DataSetBoundaryTest, WholeFilesPassAndCutOffOnesFail)
{
    TempFolder dir;
    for (const char* name : {"CT_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm", "JPEG2000.dcm",
                             "ExplVR_LitEndNoMeta.dcm", "ExplVR_BigEndNoMeta.dcm", "rtplan.dcm", "UN_sequence.dcm"}) {
        const fs::path file = storage_test::PydicomFiles() / name;
        const std::string whole = Read(file);
        ASSERT_FALSE(whole.empty()) << name;
        EXPECT_TRUE(EndsOnElementBoundary(file)) << name;
        // (A cut exactly between two top-level elements cannot be told from a whole
        // data set; these land inside the last element or delimiter.)
        for (std::size_t cut : {1, 3, 9}) {
            const fs::path part = dir.Path() / "part";
            Write(part, whole.substr(0, whole.size() - cut));
            EXPECT_FALSE(EndsOnElementBoundary(part)) << name << " without its last " << cut << " bytes";
        }
    }
    // The system's own bare form, as the storage gate writes it.
    const fs::path file = dir.Path() / "bare";
    const storage_test::ToolResult r = storage_test::RunTool(
        "dcmconv", {"+ti", "-F", QString::fromStdString(CtFile().string()), QString::fromStdString(file.string())});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_NE(Read(file).substr(128, 4), "DICM");
    EXPECT_TRUE(EndsOnElementBoundary(file));
    EXPECT_FALSE(EndsOnElementBoundary(dir.Path() / "missing"));
}

// A data set cut exactly between two elements ends as cleanly as a whole one;
// an image tells them apart by its pixel data.
TEST(ImageCompletenessTest, ImagesNeedAllTheirPixelDataOtherObjectsPassWhole)
{
    TempFolder dir;
    // The system's own bare form of the CT (implicit VR little endian).
    const fs::path bare = dir.Path() / "bare";
    const storage_test::ToolResult r = storage_test::RunTool(
        "dcmconv", {"+ti", "-F", QString::fromStdString(CtFile().string()), QString::fromStdString(bare.string())});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const std::string bareCt = Read(bare);
    const std::string pixelTag("\xE0\x7F\x10\x00", 4);
    const std::size_t pixelAt = bareCt.rfind(pixelTag);
    ASSERT_NE(pixelAt, std::string::npos);
    // Its pixel data announced (and holding) half of what 128 × 128 × 16 bits need.
    std::string halfPixels = bareCt.substr(0, pixelAt + 4);
    const std::uint32_t half = 128 * 128;
    halfPixels.append(reinterpret_cast<const char*>(&half), 4);
    halfPixels.append(half, '\x10');
    // A bare data set of one element (no SOP class of its own).
    const std::string nameOnly("\x10\x00\x10\x00\x04\x00\x00\x00LI^A", 12);
    constexpr const char* kPlanClass = "1.2.840.10008.5.1.4.1.1.481.5";

    struct Case {
        const char* what;
        std::string bytes;  // empty: the pydicom file `file` as it is
        const char* file;
        const char* headerClass;
        bool whole;
    };
    const Case cases[] = {
        {"whole bare CT", bareCt, nullptr, kCtClass, true},
        {"bare CT cut before its pixel data", bareCt.substr(0, pixelAt), nullptr, kCtClass, false},
        {"bare CT cut after its SOP class", bareCt.substr(0, 400), nullptr, kCtClass, false},
        {"bare CT whose pixel data are too short", halfPixels, nullptr, kCtClass, false},
        {"empty file", "", nullptr, kCtClass, false},
        {"one element, image class named", nameOnly, nullptr, kCtClass, false},
        {"one element, plan class named", nameOnly, nullptr, kPlanClass, true},
        {"whole DICOM file, explicit little endian", "", "CT_small.dcm", kCtClass, true},
        {"whole big endian MR", "", "MR_small_bigendian.dcm", kCtClass, true},
        {"whole encapsulated JPEG 2000", "", "JPEG2000.dcm", kCtClass, true},
        {"whole multi-frame dose", "", "rtdose.dcm", kCtClass, true},
        {"whole encapsulated RLE, two frames", "", "SC_rgb_rle_2frame.dcm", kCtClass, true},
        {"a plan without pixel data", "", "rtplan.dcm", kCtClass, true},
        {"a waveform without pixel data", "", "waveform_ecg.dcm", kCtClass, true},
        {"whole deflated secondary capture", "", "image_dfl.dcm", kCtClass, true},
    };
    for (const Case& c : cases) {
        fs::path file;
        if (c.file) {
            file = storage_test::PydicomFiles() / c.file;
        } else {
            file = dir.Path() / "case";
            Write(file, c.bytes);
        }
        EXPECT_EQ(ImageIsWhole(file, c.headerClass), c.whole) << c.what;
    }
    // A 15-frame dose whose pixel data hold one frame less than it announces.
    {
        const std::string dose = Read(storage_test::PydicomFiles() / "rtdose.dcm");
        const std::size_t at = dose.rfind(pixelTag);
        ASSERT_NE(at, std::string::npos);
        std::uint32_t length = 0;
        std::memcpy(&length, dose.data() + at + 4, 4);
        ASSERT_EQ(dose.size(), at + 8 + length);
        const std::uint32_t fewer = length - length / 15;
        std::string cut = dose.substr(0, at + 4);
        cut.append(reinterpret_cast<const char*>(&fewer), 4);
        cut.append(dose, at + 8, fewer);
        const fs::path file = dir.Path() / "dose";
        Write(file, cut);
        EXPECT_FALSE(ImageIsWhole(file, kCtClass)) << "dose without its last frame";
    }
    // Multi-frame and encapsulated images cut before their pixel data.
    for (const char* name : {"rtdose.dcm", "JPEG2000.dcm", "SC_rgb_rle_2frame.dcm"}) {
        const std::string whole = Read(storage_test::PydicomFiles() / name);
        const fs::path file = dir.Path() / name;
        Write(file, whole.substr(0, whole.rfind(pixelTag)));
        EXPECT_FALSE(ImageIsWhole(file, kCtClass)) << name << " cut before its pixel data";
    }
    EXPECT_FALSE(ImageIsWhole(dir.Path() / "missing", kCtClass));
}

// A deflated data set cut anywhere is judged by what it inflates to: cut in its
// stream, it is neither whole elements nor a whole image.
TEST(ImageCompletenessTest, DeflatedFilesAreInflatedToBeJudged)
{
    TempFolder dir;
    const std::string whole = Read(storage_test::PydicomFiles() / "image_dfl.dcm");
    ASSERT_GT(whole.size(), 1000u);
    // Judged where a gate judges it (a folder that can hold the inflated copy).
    Write(dir.Path() / "whole", whole);
    EXPECT_TRUE(EndsOnElementBoundary(dir.Path() / "whole"));
    EXPECT_TRUE(ImageIsWhole(dir.Path() / "whole", "1.2.840.10008.5.1.4.1.1.7"));
    // The meta information (group 0002) ends where the deflated stream begins.
    std::uint32_t groupLength = 0;
    std::memcpy(&groupLength, whole.data() + 140, 4);
    const std::size_t metaEnd = 144 + groupLength;
    // The sample's stream is followed by 8 bytes of checksum and length, which are
    // not the data set's: its last byte is 9 from the end.
    for (std::size_t cut : {metaEnd, metaEnd + 1, metaEnd + 50, (metaEnd + whole.size()) / 2, whole.size() - 9}) {
        const fs::path file = dir.Path() / "cut";
        Write(file, whole.substr(0, cut));
        EXPECT_FALSE(EndsOnElementBoundary(file)) << "cut at " << cut << " of " << whole.size();
        EXPECT_FALSE(ImageIsWhole(file, "1.2.840.10008.5.1.4.1.1.7")) << "cut at " << cut << " of " << whole.size();
    }
    // A stream that is no deflated data is not whole either.
    std::string corrupt = whole;
    for (std::size_t i = metaEnd; i < metaEnd + 64; ++i)
        corrupt[i] = '\xFF';
    const fs::path file = dir.Path() / "corrupt";
    Write(file, corrupt);
    EXPECT_FALSE(EndsOnElementBoundary(file));
}

// Every image storage class is judged, not only the system's own: a digital
// X-ray cut between two elements before its rows is not whole.
TEST(ImageCompletenessTest, ImagesOfEveryImageClassNeedTheirPixelData)
{
    TempFolder dir;
    const fs::path dx = dir.Path() / "dx";
    storage_test::ToolResult r = storage_test::RunTool(
        "dcmconv", {"+ti", "-F", QString::fromStdString(CtFile().string()), QString::fromStdString(dx.string())});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    r = storage_test::RunTool("dcmodify", {"-nb", "-m", "(0008,0016)=1.2.840.10008.5.1.4.1.1.1.1", "-m",
                                           "(0008,0060)=DX", QString::fromStdString(dx.string())});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const std::string whole = Read(dx);
    ASSERT_NE(whole.find("1.2.840.10008.5.1.4.1.1.1.1"), std::string::npos);
    EXPECT_TRUE(ImageIsWhole(dx, "1.2.840.10008.5.1.4.1.1.1.1"));
    const std::size_t rowsAt = whole.find(std::string("\x28\x00\x10\x00\x02\x00\x00\x00", 8));
    ASSERT_NE(rowsAt, std::string::npos);
    const fs::path cut = dir.Path() / "cut";
    Write(cut, whole.substr(0, rowsAt));
    EXPECT_TRUE(EndsOnElementBoundary(cut));
    EXPECT_FALSE(ImageIsWhole(cut, "1.2.840.10008.5.1.4.1.1.1.1")) << "DX cut before its rows";
    // Other image classes the system has no folder for, by the class the sender named.
    Write(cut, whole.substr(0, whole.find(std::string("\x08\x00\x16\x00", 4))));
    for (const char* sopClass : {"1.2.840.10008.5.1.4.1.1.1.2", "1.2.840.10008.5.1.4.1.1.77.1.4",
                                 "1.2.840.10008.5.1.4.1.1.4.1", "1.2.840.10008.5.1.4.1.1.13.1.3"})
        EXPECT_FALSE(ImageIsWhole(cut, sopClass)) << sopClass << " cut before its SOP class";
}

}  // namespace
