// LocalDatabaseService in its own process against a raw-socket client that speaks
// the wire format itself: the answer to 19, the report index block and the lists
// built from it (checked with sqlite3), a database that refuses the write, a
// two-series study made with dcmodify and its presentation states, host rows and
// send requests, deletions that stay inside the peer's folders, and crafted files
// in the image folder passed over and logged. Study sends
// reach dcmtk's storescp (DICOM mode, compared under dcmdump) and a python
// receiver of the plain TCP file gate; dead and refusing destinations fail.
#include "intake/storage/testing/PeerTools.h"
#include "message_link/CommandCodes.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"
#include "message_link/testing/RawWire.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/text/GbkCodec.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

using namespace link_commands;
namespace fs = std::filesystem;

namespace {

const char* const kSamples = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

struct Message {
    int command = 0;
    int type = 0;
    std::string text;  // UTF-8 for texts
    int longValue = 0;
    double doubleValue = 0;
};

class Peer {
public:
    explicit Peer(const QString& folder, const std::string& preSql = {})
    {
        port = test_support::FreeLoopbackPort();
        if (!preSql.empty())
            test_support::RunSqlite((folder + "/local.db").toStdString(), preSql);
        qputenv("PROGRAM_FOLDER", folder.toUtf8());
        qputenv("LOCAL_PEER_PORT", QByteArray::number(port));
        process = std::make_unique<test_support::PeerProcess>(
            QString::fromUtf8(qgetenv("PROJECT_BINARY_DIR")) + "/bin/LocalDatabaseService", QStringList{});
        qunsetenv("PROGRAM_FOLDER");
        qunsetenv("LOCAL_PEER_PORT");
    }
    bool Ready() { return process->WaitMarker("LISTENING ", 20000); }

    int port = 0;
    std::unique_ptr<test_support::PeerProcess> process;
};

class Client {
public:
    explicit Client(int port)
    {
        fd = test_support::ConnectLoopback(port, true, 100);
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        Text(0, "localtest::testhost");
    }
    ~Client()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void Text(int command, const std::string& utf8)
    {
        ASSERT_TRUE(link_testing::SendMessage(fd, command, 1, platform::Utf8ToGbk(utf8).value()));
    }
    void Long(int command, int value)
    {
        std::string payload(4, '\0');
        std::memcpy(payload.data(), &value, 4);
        ASSERT_TRUE(link_testing::SendMessage(fd, command, 2, payload));
    }
    void Double(int command, double value)
    {
        std::string payload(8, '\0');
        std::memcpy(payload.data(), &value, 8);
        ASSERT_TRUE(link_testing::SendMessage(fd, command, 3, payload));
    }
    std::optional<Message> Read()
    {
        pair_wire::PairMessageHeader header{};
        std::optional<std::string> payload = link_testing::ReadMessage(fd, &header);
        if (!payload)
            return std::nullopt;
        Message m{header.command, header.type, {}, 0, 0};
        if (header.type == 1)
            m.text = platform::GbkToUtf8(*payload).value_or("<not GBK>");
        else if (header.type == 2 && payload->size() >= 4)
            std::memcpy(&m.longValue, payload->data(), 4);
        else if (header.type == 3 && payload->size() >= 8)
            std::memcpy(&m.doubleValue, payload->data(), 8);
        return m;
    }
    // Reads until a message with `last` (inclusive); the messages in order.
    std::vector<Message> ReadUntil(int last)
    {
        std::vector<Message> messages;
        while (std::optional<Message> m = Read()) {
            messages.push_back(*m);
            if (m->command == last)
                break;
        }
        return messages;
    }

    int fd = -1;
};

std::vector<int> Codes(const std::vector<Message>& messages)
{
    std::vector<int> codes;
    for (const Message& m : messages)
        codes.push_back(m.command);
    return codes;
}

// The peer's database may be written a moment after the answer went out: none
// here, the answer follows the commit.
std::string Sql(const QString& folder, const std::string& sql)
{
    return test_support::RunSqlite((folder + "/local.db").toStdString(), sql).out;
}

// Polls until `count` send requests are no longer waiting (the peer writes them
// after its answers, so a read may meet its write lock and is tried again).
bool WaitSends(const QString& folder, int count, int seconds = 60)
{
    const std::string want = std::to_string(count) + "\n";
    for (int i = 0; i < seconds * 10; ++i) {
        if (test_support::RunSqlite((folder + "/local.db").toStdString(),
                                         "SELECT count(*) FROM send_request WHERE state != 'waiting';")
                .out == want)
            return true;
        QCoreApplication::processEvents();
        ::usleep(100000);
    }
    return false;
}

void MakeImage(const fs::path& target, const std::string& study, const std::string& series, const std::string& uid,
               int number, const char* sample = "CT_small.dcm")
{
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(kSamples) + sample, target, fs::copy_options::overwrite_existing);
    const auto result = test_support::RunProgram(
        {"dcmodify", "-nb", "-q", "-i", "(0020,000D)=" + study, "-i", "(0020,000E)=" + series, "-i",
         "(0008,0018)=" + uid, "-i", "(0020,0013)=" + std::to_string(number), "-i", "(0008,0020)=20261214",
         target.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

class LocalPeer : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString Path() const { return folder.path(); }
};

TEST_F(LocalPeer, AnswersTheLinkedNoticeWithServerAddressPortAndFolders)
{
    {
        std::ofstream ini((Path() + "/LocalDatabaseService.ini").toStdString());
        ini << "[server]\r\naddress=127.0.0.1\r\nport=40404\r\n";
    }
    Peer peer(Path());
    ASSERT_TRUE(peer.Ready()) << peer.process->ErrorOutput().toStdString();
    // The peer serves its own host only: it listens on the loopback address.
    const auto listening =
        test_support::RunProgram({"ss", "-ltnH", "sport = :" + std::to_string(peer.port)});
    EXPECT_NE(listening.out.find("127.0.0.1:" + std::to_string(peer.port)), std::string::npos) << listening.out;
    EXPECT_EQ(listening.out.find("0.0.0.0:" + std::to_string(peer.port)), std::string::npos) << listening.out;
    Client client(peer.port);
    client.Long(CMD_LOCAL_LINKED, 0);
    const std::vector<Message> answer = client.ReadUntil(CMD_IMAGE_PATH);
    ASSERT_EQ(Codes(answer), (std::vector<int>{CMD_SERVER_ADDRESS, CMD_SERVER_PORT, CMD_REPORT_DIR, CMD_IMAGE_PATH}));
    EXPECT_EQ(answer[0].text, "127.0.0.1");
    EXPECT_EQ(answer[1].type, 2);
    EXPECT_EQ(answer[1].longValue, 40404);
    EXPECT_EQ(answer[2].text, Path().toStdString() + "/report/");
    EXPECT_EQ(answer[3].text, Path().toStdString() + "/image/");
}

TEST_F(LocalPeer, IndexBlockIsStoredBeforeItsOneAndFillsThePatientAndReportLists)
{
    Peer peer(Path());
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    const std::string file = Path().toStdString() + "/report/900000001_15.rep";
    client.Text(CMD_REPORT_META_BEGIN, "");
    client.Text(CMD_META_NAME, "张伟");
    client.Text(CMD_META_REPORT_DATE, "2026年12月14日");
    client.Text(CMD_META_PHYSICIAN, "demo");
    client.Text(CMD_META_FILE, file);
    client.Text(CMD_META_STUDYUID, "1.2.3");
    client.Text(CMD_META_PATIENT_ID, "D0001");
    client.Text(CMD_REPORT_META_COMMIT, "900000001_15");
    std::optional<Message> answer = client.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->command, CMD_REPORT_META_COMMIT);
    EXPECT_EQ(answer->text, "1");
    EXPECT_EQ(Sql(Path(), "SELECT exam_no, name, patient_id, lock IS NULL OR lock = '' FROM report_index;"),
              "900000001_15|张伟|D0001|1\n");

    client.Text(CMD_PATIENTS_BEGIN, "");
    client.Text(CMD_PATIENTS_DATE, "2026年12月14日");
    client.Text(CMD_PATIENTS_END, "7");
    std::vector<Message> patients = client.ReadUntil(CMD_PATIENTS_END);
    ASSERT_EQ(Codes(patients), (std::vector<int>{CMD_PATIENTS_BEGIN, CMD_PATIENTS_DATE, CMD_PATIENTS_ROW, CMD_PATIENTS_END}));
    EXPECT_EQ(patients[1].text, "张伟");
    EXPECT_EQ(patients[2].text, "D0001");

    client.Text(CMD_REPORTS_BEGIN, "");
    client.Text(CMD_REPORTS_END, "D0001");
    std::vector<Message> reports = client.ReadUntil(CMD_REPORTS_END);
    ASSERT_EQ(Codes(reports), (std::vector<int>{CMD_REPORTS_BEGIN, CMD_REPORTS_TEXT1, CMD_REPORTS_TEXT2,
                                                CMD_REPORTS_TEXT3, CMD_REPORTS_PATH, CMD_REPORTS_ROW, CMD_REPORTS_END}));
    EXPECT_EQ(reports[1].text, "900000001_15");
    EXPECT_EQ(reports[4].text, file);
    EXPECT_EQ(reports[5].text, "NULL");
}

TEST_F(LocalPeer, DatabaseThatRefusesTheWriteAnswersOtherThanOne)
{
    // The index table exists and refuses every row, as a read-only store would.
    Peer peer(Path(), "CREATE TABLE report_index (exam_no TEXT PRIMARY KEY NOT NULL, name TEXT, sex TEXT, birth TEXT, "
                      "exam_date TEXT, report_date TEXT, physician TEXT, performed_by TEXT, file TEXT, studyuid TEXT, "
                      "patient_id TEXT, lock TEXT); CREATE TRIGGER refuse BEFORE INSERT ON report_index "
                      "BEGIN SELECT RAISE(ABORT, 'read only'); END;");
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    for (const char* exam : {"900000002_40", ""}) {
        client.Text(CMD_REPORT_META_BEGIN, "");
        client.Text(CMD_META_PATIENT_ID, "D0002");
        client.Text(CMD_REPORT_META_COMMIT, exam);
        std::optional<Message> answer = client.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->command, CMD_REPORT_META_COMMIT);
        EXPECT_NE(answer->text, "1") << exam;
    }
    EXPECT_EQ(Sql(Path(), "SELECT count(*) FROM report_index;"), "0\n");
}

TEST_F(LocalPeer, StudyLoadSendsItemsInOrderAndGivesPresentationStatesBack)
{
    const fs::path images = fs::path(Path().toStdString()) / "image" / "CT";
    // Two series; the second's first instance number is lower, so it comes first.
    MakeImage(images / "a", "1.2.826.5", "1.2.826.5.2", "1.2.826.5.2.7", 7);
    MakeImage(images / "b", "1.2.826.5", "1.2.826.5.1", "1.2.826.5.1.3", 3);
    MakeImage(images / "c", "1.2.826.5", "1.2.826.5.2", "1.2.826.5.2.1", 1);
    MakeImage(images / "d", "1.2.826.9", "1.2.826.9.1", "1.2.826.9.1.1", 1);  // another study
    { std::ofstream(images / "notes.txt") << "not an image"; }
    Peer peer(Path());
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    client.Text(CMD_LOAD_STUDY, "1.2.826.5");
    std::vector<Message> load = client.ReadUntil(CMD_STUDY_LOADED);
    std::vector<int> want{CMD_STUDY_LOADING};
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), {CMD_IMAGE_FILE, CMD_IMAGE_ID, CMD_IMAGE_SERIES});
    want.insert(want.end(), {CMD_SERIES_UID, CMD_SERIES_UID, CMD_STUDY_DATE_TEXT, CMD_STUDY_PAGE_NEW, CMD_STUDY_LOADED});
    ASSERT_EQ(Codes(load), want);
    EXPECT_EQ(load[0].longValue, 3);
    EXPECT_EQ(load[2].text, "1.2.826.5.2.1");
    EXPECT_EQ(load[3].longValue, 0);
    EXPECT_EQ(load[1].text, (images / "c").string());
    EXPECT_EQ(load[5].text, "1.2.826.5.2.7");
    EXPECT_EQ(load[8].text, "1.2.826.5.1.3");
    EXPECT_EQ(load[9].longValue, 1);
    EXPECT_EQ(load[10].text, "1.2.826.5.2");
    EXPECT_EQ(load[11].text, "1.2.826.5.1");
    EXPECT_EQ(load[12].text, "2026年12月14日");

    client.Long(CMD_STATE_BEGIN, 0);
    client.Text(CMD_IMAGE_ID, "1.2.826.5.1.3");
    client.Text(CMD_IMAGE_OVERLAY, "|R10,10,20,20|O");
    client.Double(CMD_IMAGE_ZOOM, 2.5);
    client.Double(CMD_IMAGE_MEASURE, 0.7);
    client.Long(CMD_IMAGE_WIDTH, 400);
    client.Long(CMD_IMAGE_LEVEL, 40);
    client.Long(CMD_IMAGE_STATE, 0x300);
    client.Long(CMD_STATE_END, 0);
    client.Text(CMD_LOAD_STUDY, "1.2.826.5");
    load = client.ReadUntil(CMD_STUDY_LOADED);
    ASSERT_GE(load.size(), 15u);
    // The third image item carries its state after its series index.
    EXPECT_EQ(load[8].text, "1.2.826.5.1.3");
    ASSERT_EQ(Codes({load.begin() + 10, load.begin() + 16}),
              (std::vector<int>{CMD_IMAGE_OVERLAY, CMD_IMAGE_ZOOM, CMD_IMAGE_MEASURE, CMD_IMAGE_WIDTH, CMD_IMAGE_LEVEL,
                                CMD_IMAGE_STATE}));
    EXPECT_EQ(load[10].text, "|R10,10,20,20|O");
    EXPECT_DOUBLE_EQ(load[11].doubleValue, 2.5);
    EXPECT_EQ(load[13].longValue, 400);
    EXPECT_EQ(load[15].longValue, 0x300);

    // A deleted image leaves the next answer and its file goes (it lies in the image folder).
    client.Text(CMD_DELETE_IMAGE, "1.2.826.5.2.7");
    client.Text(CMD_LOAD_STUDY, "1.2.826.5");
    load = client.ReadUntil(CMD_STUDY_LOADED);
    ASSERT_FALSE(load.empty());
    EXPECT_EQ(load[0].longValue, 2);
    EXPECT_FALSE(fs::exists(images / "a"));
    EXPECT_TRUE(fs::exists(images / "c"));

    // An unknown study: the load ends without a study page.
    client.Text(CMD_LOAD_STUDY, "9.9.9");
    EXPECT_EQ(Codes(client.ReadUntil(CMD_STUDY_LOADED)), (std::vector<int>{CMD_STUDY_LOADING, CMD_STUDY_LOADED}));
}

// Crafted files in the image folder (platform/dicom/testing/crafted_samples.py:
// an odd fragment, values not a whole number of their unit, elements out of
// order...) are passed over and logged, at start, when a study is looked for
// again and when one is named as captured; the peer serves on.
TEST_F(LocalPeer, CraftedFilesInTheImageFolderArePassedOverAndLogged)
{
    const fs::path images = fs::path(Path().toStdString()) / "image";
    MakeImage(images / "CT" / "a", "1.2.826.6", "1.2.826.6.1", "1.2.826.6.1.1", 1);
    ASSERT_TRUE(platform::testing::WriteCraftedSamples((images / "crafted").string()));
    fs::remove(images / "crafted" / "syntax-space.dcm");  // a sound file: indexed
    std::vector<std::string> crafted;
    for (const auto& entry : fs::directory_iterator(images / "crafted"))
        crafted.push_back(entry.path().string());
    ASSERT_GT(crafted.size(), 8u);

    Peer peer(Path());
    ASSERT_TRUE(peer.Ready()) << "exit " << peer.process->ExitCode() << ": "
                              << peer.process->ErrorOutput().toStdString();
    std::string log = peer.process->ErrorOutput().toStdString();
    for (const std::string& file : crafted)
        EXPECT_NE(log.find(file + " passed over: "), std::string::npos) << file << "\n" << log;
    EXPECT_NE(log.find("1 images indexed, " + std::to_string(crafted.size()) + " files passed over"),
              std::string::npos)
        << log;

    Client client(peer.port);
    client.Text(CMD_LOAD_STUDY, "1.2.826.6");
    std::vector<Message> load = client.ReadUntil(CMD_STUDY_LOADED);
    ASSERT_FALSE(load.empty());
    EXPECT_EQ(load[0].longValue, 1);
    // A study not indexed walks the folder again; a crafted file named as captured.
    client.Text(CMD_LOAD_STUDY, "1.2.826.6.404");
    EXPECT_EQ(Codes(client.ReadUntil(CMD_STUDY_LOADED)), (std::vector<int>{CMD_STUDY_LOADING, CMD_STUDY_LOADED}));
    client.Text(CMD_CAPTURE_SAVED, (images / "crafted" / "odd-fragment.dcm").string());
    client.Text(CMD_LOAD_STUDY, "1.2.826.6");
    load = client.ReadUntil(CMD_STUDY_LOADED);
    ASSERT_FALSE(load.empty());
    EXPECT_EQ(load[0].longValue, 1);
    EXPECT_TRUE(peer.process->Running());
}

// A deflated data set (dcmconv +td), which CTN does not read, is indexed with
// its study all the same, at start and when named as captured, so the viewer
// lists it and says that it cannot show it; one whose deflated stream is cut is
// passed over and logged.
TEST_F(LocalPeer, DeflatedObjectsAreIndexedWithTheirStudyAndACutOneIsPassedOver)
{
    const fs::path images = fs::path(Path().toStdString()) / "image" / "CT";
    const auto deflate = [](const fs::path& from, const fs::path& to) {
        const auto result = test_support::RunProgram({"dcmconv", "-q", "+td", from.string(), to.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        fs::remove(from);
    };
    MakeImage(images / "plain", "1.2.826.7", "1.2.826.7.1", "1.2.826.7.1.1", 1);
    MakeImage(images / "source", "1.2.826.7", "1.2.826.7.2", "1.2.826.7.2.1", 2);
    deflate(images / "source", images / "deflated");
    MakeImage(images / "source", "1.2.826.7", "1.2.826.7.3", "1.2.826.7.3.1", 3);
    deflate(images / "source", images / "cut");
    fs::resize_file(images / "cut", fs::file_size(images / "cut") / 2);

    Peer peer(Path());
    ASSERT_TRUE(peer.Ready());
    const std::string log = peer.process->ErrorOutput().toStdString();
    EXPECT_NE(log.find((images / "cut").string() + " passed over: "), std::string::npos) << log;
    EXPECT_NE(log.find("2 images indexed, 1 files passed over"), std::string::npos) << log;
    Client client(peer.port);
    const auto studyFiles = [&client] {
        client.Text(CMD_LOAD_STUDY, "1.2.826.7");
        std::map<std::string, std::string> files;  // image UID: file
        std::string file;
        for (const Message& m : client.ReadUntil(CMD_STUDY_LOADED)) {
            if (m.command == CMD_IMAGE_FILE)
                file = m.text;
            else if (m.command == CMD_IMAGE_ID)
                files[m.text] = file;
        }
        return files;
    };
    EXPECT_EQ(studyFiles(), (std::map<std::string, std::string>{{"1.2.826.7.1.1", (images / "plain").string()},
                                                                {"1.2.826.7.2.1", (images / "deflated").string()}}));

    // One saved by capture is named to the peer.
    MakeImage(images / "source", "1.2.826.7", "1.2.826.7.4", "1.2.826.7.4.1", 4);
    deflate(images / "source", images / "captured");
    client.Text(CMD_CAPTURE_SAVED, (images / "captured").string());
    EXPECT_EQ(studyFiles().count("1.2.826.7.4.1"), 1u);
}

TEST_F(LocalPeer, HostListsAndSendRequests)
{
    Peer peer(Path(), "CREATE TABLE host (name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, "
                      "dicom INTEGER NOT NULL, PRIMARY KEY (name, dicom)); INSERT INTO host VALUES "
                      "('WS2', '127.0.0.1', 31030, 0), ('PACS', '127.0.0.1', 104, 1);");
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    for (const char* kind : {"", "DICOM"}) {
        client.Text(CMD_LIST_HOSTS, kind);
        std::vector<Message> hosts = client.ReadUntil(CMD_HOST_PORT);
        ASSERT_EQ(Codes(hosts), (std::vector<int>{CMD_HOST_NAME, CMD_HOST_ADDRESS, CMD_HOST_PORT}));
        EXPECT_EQ(hosts[0].text, *kind ? "PACS" : "WS2");
        EXPECT_EQ(hosts[2].longValue, *kind ? 104 : 31030);
    }
    client.Text(CMD_HOST_NAME, "PACS");
    client.Text(CMD_HOST_ADDRESS, "127.0.0.1");
    client.Long(CMD_HOST_PORT, 104);
    client.Text(CMD_SEND_STUDY, "1.2.826.5");
    client.Long(CMD_LOCAL_LINKED, 0);  // a command with an answer: all before it was handled
    client.ReadUntil(CMD_IMAGE_PATH);
    // Recorded as a DICOM send (the host is a DICOM node); nothing listens there, so it fails.
    ASSERT_TRUE(WaitSends(Path(), 1));
    EXPECT_EQ(Sql(Path(), "SELECT host, address, port, study_uid, dicom, state FROM send_request;"),
              "PACS|127.0.0.1|104|1.2.826.5|1|failed\n");
}

TEST_F(LocalPeer, ClientThatStopsReadingOrDiesMidBlockDoesNotHoldUpAnother)
{
    const fs::path images = fs::path(Path().toStdString()) / "image";
    for (int i = 1; i <= 4; ++i)
        MakeImage(images / std::to_string(i), "1.2.826.7", "1.2.826.7.1", "1.2.826.7.1." + std::to_string(i), i);
    Peer peer(Path());
    ASSERT_TRUE(peer.Ready());
    {
        // Asks for the study again and again and never reads an answer.
        Client stuck(peer.port);
        for (int i = 0; i < 3000; ++i)
            stuck.Text(CMD_LOAD_STUDY, "1.2.826.7");
        // Another dies in the middle of an index block.
        Client dying(peer.port);
        dying.Text(CMD_REPORT_META_BEGIN, "");
        dying.Text(CMD_META_PATIENT_ID, "P9");
        std::string half(pair_wire::kHeaderSize, '\0');
        pair_wire::WriteHeader(half.data(), {CMD_META_NAME, 100, 1});
        link_testing::SendAll(dying.fd, half.data(), half.size());
        link_testing::SendAll(dying.fd, "abc", 3);
        ::close(dying.fd);
        dying.fd = -1;

        Client other(peer.port);
        other.Long(CMD_LOCAL_LINKED, 0);
        EXPECT_EQ(Codes(other.ReadUntil(CMD_IMAGE_PATH)),
                  (std::vector<int>{CMD_SERVER_ADDRESS, CMD_SERVER_PORT, CMD_REPORT_DIR, CMD_IMAGE_PATH}));
    }
    Client later(peer.port);
    later.Text(CMD_LOAD_STUDY, "1.2.826.7");
    const std::vector<Message> load = later.ReadUntil(CMD_STUDY_LOADED);
    ASSERT_FALSE(load.empty());
    EXPECT_EQ(load[0].longValue, 4);
    EXPECT_EQ(Sql(Path(), "SELECT count(*) FROM report_index;"), "0\n");
    EXPECT_TRUE(peer.process->Running());
}

TEST_F(LocalPeer, DeletionsRemoveFilesOnlyInsideThePeersFolders)
{
    const fs::path root(Path().toStdString());
    const fs::path outside = root / "outside.rep";
    const fs::path inside = root / "report" / "E2.rep";
    fs::create_directories(inside.parent_path());
    std::ofstream(outside) << "keep";
    std::ofstream(inside) << "go";
    const fs::path sneaky = root / "report" / ".." / "outside.rep";
    Peer peer(Path());
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    struct Row {
        const char* exam;
        std::string file;
    };
    for (const Row& row : {Row{"E1", outside.string()}, Row{"E2", inside.string()}, Row{"E3", sneaky.string()}}) {
        client.Text(CMD_REPORT_META_BEGIN, "");
        client.Text(CMD_META_FILE, row.file);
        client.Text(CMD_META_PATIENT_ID, "P1");
        client.Text(CMD_REPORT_META_COMMIT, row.exam);
        ASSERT_EQ(client.Read()->text, "1");
    }
    for (const char* exam : {"E1", "E2", "E3"})
        client.Text(CMD_DELETE_REPORT, exam);
    client.Long(CMD_LOCAL_LINKED, 0);
    client.ReadUntil(CMD_IMAGE_PATH);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_EQ(Sql(Path(), "SELECT count(*) FROM report_index;"), "0\n");
}

// Study sends (17) through the hosted send control to real receivers.

// Names the destination and asks for the study, then waits for the 19 answer: the
// peer has taken the request by then and still serves.
void AskSend(Client& client, const std::string& host, int port, const std::string& study)
{
    client.Text(CMD_HOST_NAME, host);
    client.Text(CMD_HOST_ADDRESS, "127.0.0.1");
    client.Long(CMD_HOST_PORT, port);
    client.Text(CMD_SEND_STUDY, study);
    client.Long(CMD_LOCAL_LINKED, 0);
    ASSERT_EQ(Codes(client.ReadUntil(CMD_IMAGE_PATH)),
              (std::vector<int>{CMD_SERVER_ADDRESS, CMD_SERVER_PORT, CMD_REPORT_DIR, CMD_IMAGE_PATH}));
}

std::string HostRows(int dicomPort, int gatePort)
{
    return "CREATE TABLE host (name TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, dicom INTEGER NOT "
           "NULL, PRIMARY KEY (name, dicom)); INSERT INTO host VALUES ('PACS', '127.0.0.1', " +
           std::to_string(dicomPort) + ", 1), ('WS2', '127.0.0.1', " + std::to_string(gatePort) + ", 0);";
}

class StoreScp {
public:
    StoreScp(const fs::path& folder, int port)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("storescp", {QString::fromStdString("-od"), QString::fromStdString(folder.string()), "-aet",
                                     "STORESCP", "--fork", QString::number(port)});
        m_process.waitForStarted(10000);
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (storage_test::RunTool("echoscu", {"-aec", "STORESCP", "127.0.0.1", QString::number(port)},
                                      std::chrono::seconds(10))
                    .exitCode == 0)
                break;
            ::usleep(200000);
        }
    }
    ~StoreScp()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(LocalPeer, SendToADicomNodeStoresEveryImageOverOneAssociationPerSopClass)
{
    const fs::path images = fs::path(Path().toStdString()) / "image";
    // Two CT slices and an MR image in one study: two SOP classes, two associations.
    MakeImage(images / "ct1", "1.2.826.11", "1.2.826.11.1", "1.2.826.11.1.1", 1);
    MakeImage(images / "ct2", "1.2.826.11", "1.2.826.11.1", "1.2.826.11.1.2", 2);
    MakeImage(images / "mr1", "1.2.826.11", "1.2.826.11.2", "1.2.826.11.2.1", 3, "MR_small.dcm");
    MakeImage(images / "other", "1.2.826.12", "1.2.826.12.1", "1.2.826.12.1.1", 1);
    storage_test::TempFolder received;
    const int scpPort = test_support::FreeLoopbackPort();
    StoreScp scp(received.Path(), scpPort);
    Peer peer(Path(), HostRows(scpPort, 1));
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    AskSend(client, "PACS", scpPort, "1.2.826.11");
    ASSERT_TRUE(WaitSends(Path(), 1)) << peer.process->ErrorOutput().toStdString();
    EXPECT_EQ(Sql(Path(), "SELECT dicom, state, sent, failed, finished IS NOT NULL FROM send_request;"),
              "1|done|3|0|1\n");
    struct Stored {
        const char* source;
        std::string name;
    };
    for (const Stored& s : {Stored{"ct1", "CT.1.2.826.11.1.1"}, Stored{"ct2", "CT.1.2.826.11.1.2"},
                            Stored{"mr1", "MR.1.2.826.11.2.1"}}) {
        const fs::path stored = received.Path() / s.name;
        ASSERT_TRUE(fs::exists(stored)) << s.name;
        const std::string expected = storage_test::DataSetText(images / s.source);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(storage_test::FirstDifference(expected, storage_test::DataSetText(stored)), "") << s.name;
    }
    EXPECT_FALSE(fs::exists(received.Path() / "CT.1.2.826.12.1.1"));  // another study stays
}

TEST_F(LocalPeer, SendToAWorkstationGateGoesOverPlainTcpAndResumesWaitingRequests)
{
    const fs::path images = fs::path(Path().toStdString()) / "image";
    MakeImage(images / "old", "1.2.826.20", "1.2.826.20.1", "1.2.826.20.1.1", 1);
    for (int i = 1; i <= 3; ++i)
        MakeImage(images / ("new" + std::to_string(i)), "1.2.826.21", "1.2.826.21.1",
                  "1.2.826.21.1." + std::to_string(i), i);
    storage_test::TempFolder received;
    const int gatePort = test_support::FreeLoopbackPort();
    test_support::PeerProcess receiver("/usr/bin/python3", {SOURCE_DIR "/../../../intake/storage/tests/tcp_gate_peer.py",
                                                            "receive", QString::number(gatePort),
                                                            QString::fromStdString(received.Path().string()), "0", "4"});
    ASSERT_TRUE(receiver.WaitMarker("ready", 10000));
    // A request recorded by an earlier run, before sends were performed (its table
    // has no state columns yet): sent once the peer starts.
    Peer peer(Path(), HostRows(1, gatePort) +
                          "CREATE TABLE send_request (id INTEGER PRIMARY KEY, host TEXT, address TEXT, port INTEGER, "
                          "study_uid TEXT, asked TEXT); INSERT INTO send_request (host, address, port, study_uid) "
                          "VALUES ('WS2', '127.0.0.1', " +
                          std::to_string(gatePort) + ", '1.2.826.20');");
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    AskSend(client, "WS2", gatePort, "1.2.826.21");
    ASSERT_TRUE(WaitSends(Path(), 2)) << peer.process->ErrorOutput().toStdString();
    EXPECT_EQ(Sql(Path(), "SELECT study_uid, dicom, state, sent, failed FROM send_request ORDER BY id;"),
              "1.2.826.20|0|done|1|0\n1.2.826.21|0|done|3|0\n");
    // Each connection: a header naming the instance and its SOP class, then the file as it is.
    std::map<std::string, fs::path> sources{{"1.2.826.20.1.1", images / "old"},
                                            {"1.2.826.21.1.1", images / "new1"},
                                            {"1.2.826.21.1.2", images / "new2"},
                                            {"1.2.826.21.1.3", images / "new3"}};
    for (int n = 0; n < 4; ++n) {
        const std::string header = ReadAll(received.Path() / (std::to_string(n) + ".header"));
        ASSERT_EQ(header.size(), 384u);
        const std::string uid = header.substr(128, 128).c_str();
        EXPECT_EQ(std::string(header.substr(256, 128).c_str()), "1.2.840.10008.5.1.4.1.1.2") << uid;
        ASSERT_TRUE(sources.count(uid)) << uid;
        EXPECT_EQ(ReadAll(received.Path() / (std::to_string(n) + ".data")), ReadAll(sources[uid])) << uid;
        sources.erase(uid);
    }
    EXPECT_TRUE(sources.empty());
}

TEST_F(LocalPeer, SendToTheStorageControlsPlainGateInTheControlHostStoresTheFilesAsTheyAre)
{
    const fs::path images = fs::path(Path().toStdString()) / "image";
    for (int i = 1; i <= 2; ++i)
        MakeImage(images / std::to_string(i), "1.2.826.40", "1.2.826.40.1", "1.2.826.40.1." + std::to_string(i), i);
    storage_test::TempFolder received;
    const int gatePort = test_support::FreeLoopbackPort();
    // The storage control's plain TCP gate (dicom_flags 0), collected with GetFile.
    test_support::PeerProcess host(QString::fromUtf8(qgetenv("PROJECT_BINARY_DIR")) + "/bin/ControlHost",
                                   {"KELVANE.KelvaneCtrl.1", "-"});
    QByteArray script = "temppath = \"" + QByteArray::fromStdString(received.Path().string()) + "/temp/\"\n" +
                        "imagepath = \"" + QByteArray::fromStdString(received.Path().string()) + "/images/\"\n" +
                        "CreateGate \"\" 127.0.0.1 " + QByteArray::number(gatePort) + " 0 0\n";
    for (int i = 0; i < 120; ++i)
        script += "wait 250\nGetFile\n";
    host.Feed(script + "quit\n");
    ASSERT_TRUE(host.WaitMarker("result CreateGate = True", 20000));
    Peer peer(Path(), HostRows(1, gatePort));
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    AskSend(client, "WS2", gatePort, "1.2.826.40");
    ASSERT_TRUE(WaitSends(Path(), 1)) << peer.process->ErrorOutput().toStdString();
    EXPECT_EQ(Sql(Path(), "SELECT state, sent, failed FROM send_request;"), "done|2|0\n");
    for (int i = 1; i <= 2; ++i) {
        const std::string uid = "1.2.826.40.1." + std::to_string(i);
        EXPECT_EQ(ReadAll(received.Path() / "images" / "CT" / uid), ReadAll(images / std::to_string(i))) << uid;
        // Its record reached the host: GetFile named the instance.
        const QByteArray instance = QByteArray("\"") + uid.c_str() + "\"";
        EXPECT_TRUE(host.PumpUntil([&] { return host.Output().contains(instance); }, 10000)) << uid;
    }
    // Sent again: the gate has both instances and answers so for each; they are
    // delivered, and stored once.
    AskSend(client, "WS2", gatePort, "1.2.826.40");
    ASSERT_TRUE(WaitSends(Path(), 2));
    EXPECT_EQ(Sql(Path(), "SELECT state, sent, failed FROM send_request ORDER BY id DESC LIMIT 1;"), "done|2|0\n");
}

TEST_F(LocalPeer, UnreachableOrRefusingDestinationsMarkTheRequestFailedAndThePeerServesOn)
{
    const fs::path images = fs::path(Path().toStdString()) / "image";
    for (int i = 1; i <= 3; ++i)
        MakeImage(images / std::to_string(i), "1.2.826.30", "1.2.826.30.1", "1.2.826.30.1." + std::to_string(i), i);
    storage_test::TempFolder received;
    const int refusingPort = test_support::FreeLoopbackPort();
    // A gate that takes each file and answers 1 (already there).
    test_support::PeerProcess refusing("/usr/bin/python3",
                                       {SOURCE_DIR "/../../../intake/storage/tests/tcp_gate_peer.py", "receive",
                                        QString::number(refusingPort), QString::fromStdString(received.Path().string()),
                                        "1", "3"});
    ASSERT_TRUE(refusing.WaitMarker("ready", 10000));
    const int deadPort = test_support::FreeLoopbackPort();  // nothing listens there
    Peer peer(Path(), HostRows(deadPort, deadPort));
    ASSERT_TRUE(peer.Ready());
    Client client(peer.port);
    struct Case {
        const char* host;
        int port;
        const char* study;
        const char* row;  // dicom|state|sent|failed
    };
    const Case cases[] = {
        {"PACS", deadPort, "1.2.826.30", "1|failed|0|3"},     // DICOM node down: one failure per file
        {"WS2", deadPort, "1.2.826.30", "0|failed|0|3"},      // gate down: the study stops at the first
        {"WS3", refusingPort, "1.2.826.30", "0|done|3|0"},    // every file held already: delivered
        {"WS2", deadPort, "9.9.9", "0|failed|0|0"},           // no such study
        {"WS2", 0, "1.2.826.30", "0|failed|0|0"},             // no valid port
    };
    int asked = 0;
    for (const Case& c : cases) {
        AskSend(client, c.host, c.port, c.study);
        ASSERT_TRUE(WaitSends(Path(), ++asked)) << c.host;
        EXPECT_EQ(Sql(Path(), "SELECT dicom || '|' || state || '|' || sent || '|' || failed FROM send_request "
                              "ORDER BY id DESC LIMIT 1;"),
                  std::string(c.row) + "\n")
            << c.host << " " << c.study;
    }
    // A gate that takes connections into its backlog and never reads or answers:
    // the send waits for it in the background while the peer answers at once.
    const int silentPort = test_support::FreeLoopbackPort();
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(silentPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    AskSend(client, "WS2", silentPort, "1.2.826.30");
    // The request is recorded as soon as the peer has read it (a loaded machine may
    // take a while); it stays waiting while the gate never answers.
    const std::string lastState = "SELECT state FROM send_request WHERE study_uid = '1.2.826.30' ORDER BY id DESC LIMIT 1;";
    for (int waited = 0; Sql(Path(), lastState).empty() && waited < 30000; waited += 50)
        ::usleep(50000);
    EXPECT_EQ(Sql(Path(), "SELECT state FROM send_request ORDER BY id DESC LIMIT 1;"), "waiting\n");
    client.Long(CMD_LOCAL_LINKED, 0);
    EXPECT_EQ(client.ReadUntil(CMD_IMAGE_PATH).size(), 4u);
    // The gate dies: its queued connection is reset and the study fails.
    ::close(silent);
    ASSERT_TRUE(WaitSends(Path(), ++asked));
    EXPECT_EQ(Sql(Path(), "SELECT state, sent FROM send_request ORDER BY id DESC LIMIT 1;"), "failed|0\n");

    // Still serving, to this client and a new one.
    Client later(peer.port);
    later.Text(CMD_LOAD_STUDY, "1.2.826.30");
    const std::vector<Message> load = later.ReadUntil(CMD_STUDY_LOADED);
    ASSERT_FALSE(load.empty());
    EXPECT_EQ(load[0].longValue, 3);
    EXPECT_TRUE(peer.process->Running());
}

}  // namespace
