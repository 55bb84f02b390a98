// LocalDatabaseService in its own process against a raw-socket client that speaks
// the wire format itself: the answer to 19, the report index block and the lists
// built from it (checked with sqlite3), a database that refuses the write, a
// two-series study made with dcmodify and its presentation states, host rows and
// send requests, and deletions that stay inside the peer's folders.
#include "message_link/CommandCodes.h"
#include "message_link/testing/LoopbackPort.h"
#include "message_link/testing/PeerProcess.h"
#include "message_link/testing/RawWire.h"
#include "platform/records/tests/SqliteCli.h"
#include "platform/text/GbkCodec.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <fstream>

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
        port = link_testing::FreeLoopbackPort();
        if (!preSql.empty())
            platform::testing::RunSqlite((folder + "/local.db").toStdString(), preSql);
        qputenv("PROGRAM_FOLDER", folder.toUtf8());
        qputenv("LOCAL_PEER_PORT", QByteArray::number(port));
        process = std::make_unique<link_testing::PeerProcess>(
            QString::fromUtf8(qgetenv("PROJECT_BINARY_DIR")) + "/bin/LocalDatabaseService", QStringList{});
        qunsetenv("PROGRAM_FOLDER");
        qunsetenv("LOCAL_PEER_PORT");
    }
    bool Ready() { return process->WaitMarker("LISTENING ", 20000); }

    int port = 0;
    std::unique_ptr<link_testing::PeerProcess> process;
};

class Client {
public:
    explicit Client(int port)
    {
        fd = link_testing::ConnectLoopback(port, true, 100);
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
    return platform::testing::RunSqlite((folder + "/local.db").toStdString(), sql).out;
}

void MakeImage(const fs::path& target, const std::string& study, const std::string& series, const std::string& uid,
               int number)
{
    fs::create_directories(target.parent_path());
    fs::copy_file(std::string(kSamples) + "CT_small.dcm", target, fs::copy_options::overwrite_existing);
    const auto result = platform::testing::RunProgram(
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
        platform::testing::RunProgram({"ss", "-ltnH", "sport = :" + std::to_string(peer.port)});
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
    EXPECT_EQ(Sql(Path(), "SELECT host, address, port, study_uid FROM send_request;"), "PACS|127.0.0.1|104|1.2.826.5\n");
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

}  // namespace
