// The image store's commands against a real report database (rows read back with
// the sqlite3 command line) and pydicom's test files as images.
#include "report_server/store/ImageStore.h"
#include "report_server/sessions/CSessionServer.h"
#include "report_server/sessions/testing/SessionTestSupport.h"

#include "platform/loop/PumpingWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using session_test::RecordingLink;
using session_test::TestDatabase;
using namespace std::chrono_literals;

const fs::path kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
const std::string kCtUid = "1.3.6.1.4.1.5962.1.1.1.1.1.20040119072730.12322";
const std::string kMrUid = "1.3.6.1.4.1.5962.1.1.4.1.1.20040826185059.5457";

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Image {
    std::string uid;
    fs::path file;
};

class ImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_back = data.folder.File("back");
        fs::create_directories(m_back);
        server.SetOtherCommandHandler([this](CClientSession& s, std::int32_t code, const QString& text) {
            store.OnCommand(s, code, text);
        });
        for (const auto& [title, connection] : {std::pair{"A", 1}, std::pair{"B", 2}}) {
            link.connections.emplace_back(title, connection);
            link.current = connection;
            server.OnPutCommandStatus(title, 0);
        }
    }
    // A command of the client with that title, on its connection.
    void Send(const std::string& title, std::int32_t code, const std::string& text = {})
    {
        link.current = title == "A" ? 1 : 2;
        server.OnGetCommandMessage(QString::fromStdString(title), code, QString::fromStdString(text));
    }
    void SendLong(const std::string& title, std::int32_t code, std::int32_t value)
    {
        link.current = title == "A" ? 1 : 2;
        server.OnGetCommandLong(QString::fromStdString(title), code, value);
    }
    // Runs the loop until every study under way is stored and answered.
    void Settle() { ASSERT_TRUE(platform::PumpUntil([this] { return store.AnswersPending() == 0; }, 60s)); }
    // The replies 5050 since the last call, once every store has answered.
    std::vector<std::string> Answers()
    {
        Settle();
        std::vector<std::string> texts;
        for (const auto& r : link.replies)
            if (r.command == 5050)
                texts.push_back(r.Text());
        link.replies.clear();
        return texts;
    }
    void Offer(const std::string& s, const std::vector<std::string>& studies)
    {
        Send(s, 5000);
        for (const std::string& uid : studies)
            Send(s, 5001, uid);
        Send(s, 5049);
    }
    // One study with one series; description and date as given; the commit 5099
    // unless told otherwise.
    void StoreStudy(const std::string& s, const std::string& study, const std::vector<Image>& images,
                    const std::string& description = "chest", const std::string& date = "20261214",
                    bool commit = true)
    {
        Send(s, 5050);
        for (auto [code, text] : std::vector<std::pair<int, std::string>>{
                 {5051, "S1"}, {5052, "P001"}, {5053, description}, {5054, date}, {5055, "CHEST"},
                 {5056, "CT"}, {5059, study}, {5060, "CT"}, {5064, study + ".1"}, {5065, "axial"}})
            Send(s, code, text);
        for (const Image& image : images) {
            Send(s, 5066, image.uid);
            Send(s, 5068, "1.2.840.10008.5.1.4.1.1.2");
            SendLong(s, 5070, 512);
            Send(s, 5069, image.file.string());
        }
        for (auto [code, text] : std::vector<std::pair<int, std::string>>{
                 {5071, "李四"}, {5072, "M"}, {5073, "19700102"}, {5074, "123"}, {5075, "Street 1"}})
            Send(s, code, text);
        if (commit)
            Send(s, 5099);
        Settle();
    }
    std::string Ssid(const std::string& study) { return data.Cli("SELECT ssid FROM studykey WHERE StudyUID='" + study + "';"); }

    TestDatabase data;
    UserTable users = session_test::MakeUsers();
    RecordingLink link;
    CSessionServer server{data.db, users, link};
    std::string m_back;
    ImageStore store{data.db, server, link, [this] { return m_back; }};
};

TEST_F(ImageStoreTest, OffersLoopUntilEveryStudyIsStoredWithRowsAndCopies)
{
    data.Exec("INSERT INTO study (StudyUID, PatientID) VALUES ('1.2.9', 'P9')");  // already stored
    Offer("A", {"1.2.1", "1.2.9", "1.2.2"});
    EXPECT_EQ(Answers(), std::vector<std::string>{"1.2.1"});
    StoreStudy("A", "1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    EXPECT_EQ(Answers(), std::vector<std::string>{"1.2.2"});
    StoreStudy("A", "1.2.2", {{kMrUid, kFiles / "MR_small.dcm"}});
    EXPECT_EQ(Answers(), std::vector<std::string>{""});

    EXPECT_EQ(data.Cli("SELECT StudyUID, PatientID, StudyID, Description, BodyPart, ExamType, Modality, "
                       "StudyDate FROM study ORDER BY StudyUID;"),
              "1.2.1|P001|S1|chest|CHEST|CT|CT|2026-12-14 00:00:00\n"
              "1.2.2|P001|S1|chest|CHEST|CT|CT|2026-12-14 00:00:00\n1.2.9|P9||||||\n");
    EXPECT_EQ(data.Cli("SELECT SerInsUID, StudyUID, Description FROM series ORDER BY SerInsUID;"),
              "1.2.1.1|1.2.1|axial\n1.2.2.1|1.2.2|axial\n");
    EXPECT_EQ(data.Cli("SELECT InstanceUID, SerInsUID, ImageSize FROM image ORDER BY SerInsUID;"),
              kCtUid + "|1.2.1.1|512\n" + kMrUid + "|1.2.2.1|512\n");
    EXPECT_EQ(data.Cli("SELECT PatientID, Name, Sex, Birth, Tel, Address FROM patient;"),
              "P001|李四|M|19700102|123|Street 1\n");
    const fs::path ct = store.ImageFile(std::stoll(Ssid("1.2.1")), kCtUid);
    EXPECT_EQ(Read(ct), Read(kFiles / "CT_small.dcm"));
    EXPECT_EQ(Read(store.ImageFile(std::stoll(Ssid("1.2.2")), kMrUid)), Read(kFiles / "MR_small.dcm"));

    // Everything offered is stored: the answer is empty at once.
    Offer("A", {"1.2.1", "1.2.2", "1.2.9"});
    EXPECT_EQ(Answers(), std::vector<std::string>{""});
}

TEST_F(ImageStoreTest, StudyRowsWithoutTheirFilesAreAskedForAgainAndDeadCopiesGo)
{
    // Rows an earlier run wrote for a store that never copied its file.
    data.Exec("INSERT INTO studykey (StudyUID) VALUES ('1.2.8')");
    data.Exec("INSERT INTO study (StudyUID, PatientID) VALUES ('1.2.8', 'P8')");
    data.Exec("INSERT INTO series (SerInsUID, StudyUID) VALUES ('1.2.8.1', '1.2.8')");
    data.Exec("INSERT INTO image (InstanceUID, SerInsUID) VALUES ('" + kCtUid + "', '1.2.8.1')");
    // Copies a dead server left in the study's folder; a name of another kind stays.
    const fs::path folder = store.StudyFolder(std::stoll(Ssid("1.2.8")));
    fs::create_directories(folder);
    for (const std::string& name : std::vector<std::string>{"." + kCtUid + ".copy", ".1.2.3.copy", ".notes.copy"})
        std::ofstream(folder / name) << "part";
    Offer("A", {"1.2.8"});
    EXPECT_EQ(Answers(), std::vector<std::string>{"1.2.8"});
    StoreStudy("A", "1.2.8", {{kCtUid, kFiles / "CT_small.dcm"}});
    EXPECT_EQ(Answers(), std::vector<std::string>{""});
    EXPECT_EQ(Read(folder / kCtUid), Read(kFiles / "CT_small.dcm"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".notes.copy", kCtUid}));
    Offer("A", {"1.2.8"});
    EXPECT_EQ(Answers(), std::vector<std::string>{""});
}

TEST_F(ImageStoreTest, ComparedColumnsDecideWhetherTheStudyRowIsRewritten)
{
    StoreStudy("A", "1.2.1", {}, "chest", "20261214");
    const std::string saved = data.Cli("SELECT SaveDate FROM study;");
    data.Exec("UPDATE study SET SaveDate = '2000-01-01 00:00:00'");
    StoreStudy("A", "1.2.1", {}, "chest", "20261214");  // unchanged: left alone
    EXPECT_EQ(data.Cli("SELECT SaveDate FROM study;"), "2000-01-01 00:00:00\n");
    StoreStudy("A", "1.2.1", {}, "chest", "2026/1/5");  // the date is compared
    EXPECT_EQ(data.Cli("SELECT StudyDate, SaveDate <> '2000-01-01 00:00:00' FROM study;"), "2026-01-05 00:00:00|1\n");
    StoreStudy("A", "1.2.1", {}, "chest", "85.3.4");  // a short year gets 1900 added
    EXPECT_EQ(data.Cli("SELECT StudyDate FROM study;"), "1985-03-04 00:00:00\n");
    // A study without UID writes no row.
    StoreStudy("A", "", {});
    EXPECT_EQ(data.Cli("SELECT count(*) FROM study;"), "1\n");
    EXPECT_EQ(data.Cli("SELECT count(*) FROM studykey;"), "1\n");
    EXPECT_FALSE(saved.empty());
}

TEST_F(ImageStoreTest, HostileFilesAndNamesCopyNothingAndTheStudyIsOfferedAgainUnlessNeverReadable)
{
    const fs::path other = kFiles / "MR_small.dcm";  // DICOM, but another instance
    struct Case {
        std::string uid;
        fs::path file;
        bool forGood;  // the file can never be read: the study is stored without it
        const char* why;
    };
    const Case cases[] = {
        {kCtUid, "/etc/passwd", true, "a system file"},
        {kCtUid, other, false, "a DICOM file of another instance"},
        {"../x", kFiles / "CT_small.dcm", false, "a path as UID"},
        {kCtUid, kFiles / "missing.dcm", false, "no such file"},
        {kCtUid, kFiles, false, "a folder"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string study = "1.2.5." + std::to_string(++n);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            Offer("A", {study});
            if (c.forGood && attempt == 2) {
                EXPECT_EQ(Answers(), std::vector<std::string>{""}) << c.why << ": asked for again";
                break;
            }
            ASSERT_EQ(Answers(), std::vector<std::string>{study}) << c.why;
            StoreStudy("A", study, {{c.uid, c.file}});
            EXPECT_EQ(Answers(), std::vector<std::string>{""}) << c.why;
        }
        // Nothing under the back path but the study folders (empty).
        for (const auto& e : fs::recursive_directory_iterator(m_back))
            EXPECT_TRUE(e.is_directory()) << c.why << ": " << e.path();
        EXPECT_EQ(data.Cli("SELECT count(*) FROM study WHERE StudyUID = '" + study + "';"), c.forGood ? "1\n" : "0\n")
            << c.why;
        // The series row stays; the image row stays for the next attempt, or goes
        // with a file refused for good.
        EXPECT_EQ(data.Cli("SELECT count(*) FROM series WHERE StudyUID = '" + study + "';"), "1\n") << c.why;
        EXPECT_EQ(data.Cli("SELECT count(*) FROM image WHERE SerInsUID = '" + study + ".1';"),
                  c.forGood ? "0\n" : "1\n")
            << c.why;
    }
    EXPECT_FALSE(fs::exists(fs::path(m_back) / "x"));
    EXPECT_FALSE(fs::exists(fs::path(m_back) / "image" / "x"));
}

TEST_F(ImageStoreTest, TwoClientsKeepTheirOwnOffersAndQueues)
{
    Offer("A", {"1.2.1", "1.2.2"});
    Offer("B", {"1.2.3"});
    EXPECT_EQ(Answers(), (std::vector<std::string>{"1.2.1", "1.2.3"}));
    // Interleaved: A announces its image, B starts its study, A commits.
    Send("A", 5050);
    Send("A", 5059, "1.2.1");
    Send("A", 5060, "CT");
    Send("A", 5066, kCtUid);
    Send("A", 5069, (kFiles / "CT_small.dcm").string());
    Send("B", 5050);
    Send("B", 5059, "1.2.3");
    Send("B", 5060, "MR");
    Send("B", 5066, kMrUid);
    Send("B", 5069, (kFiles / "MR_small.dcm").string());
    Send("A", 5099);
    Settle();
    EXPECT_EQ(link.replies.at(0).connection, 1);
    EXPECT_EQ(Answers(), std::vector<std::string>{"1.2.2"});
    Send("B", 5099);
    Settle();
    EXPECT_EQ(link.replies.at(0).connection, 2);
    EXPECT_EQ(Answers(), std::vector<std::string>{""});
    EXPECT_TRUE(fs::exists(store.ImageFile(std::stoll(Ssid("1.2.1")), kCtUid)));
    EXPECT_FALSE(fs::exists(store.ImageFile(std::stoll(Ssid("1.2.1")), kMrUid)));
    EXPECT_TRUE(fs::exists(store.ImageFile(std::stoll(Ssid("1.2.3")), kMrUid)));
    // 5001 outside 5000...5049 offers nothing.
    Send("A", 5001, "1.2.7");
    Send("A", 5049);
    EXPECT_EQ(Answers(), std::vector<std::string>{""});
}

TEST_F(ImageStoreTest, AStoringClientsLaterCommandsWaitForItsAnswerWhileOthersAreServed)
{
    // The copies run on the store's worker and come back through the loop, which
    // this test runs only in Settle: until then the store is under way.
    struct Case {
        bool closesMeanwhile;  // A's connection closes before its answer
        const char* what;
    };
    for (const Case c : {Case{false, "A stays"}, Case{true, "A leaves"}}) {
        const std::string study = c.closesMeanwhile ? "1.2.7" : "1.2.6";
        Offer("A", {study});
        ASSERT_EQ(Answers(), std::vector<std::string>{study}) << c.what;
        StoreStudy("A", study, {{kCtUid, kFiles / "CT_small.dcm"}}, "chest", "20261214", false);
        Send("A", 5099);
        Send("A", 2950);  // waits behind the answer of its 5099
        Send("B", 2950);  // answered at once
        ASSERT_FALSE(link.replies.empty()) << c.what;
        EXPECT_EQ(link.replies.back().command, 2999) << c.what;
        for (const auto& r : link.replies)
            EXPECT_EQ(r.connection, 2) << c.what << ": " << r.command << " answered during the store";
        EXPECT_EQ(data.Cli("SELECT count(*) FROM study WHERE StudyUID = '" + study + "';"), "0\n") << c.what;
        link.replies.clear();
        if (c.closesMeanwhile) {
            link.current = 1;
            server.OnPutCommandStatus("A", 1);
        }
        Settle();
        std::vector<std::int32_t> a;
        for (const auto& r : link.replies)
            if (r.connection == 1)
                a.push_back(r.command);
        if (c.closesMeanwhile)
            EXPECT_TRUE(a.empty()) << c.what;
        else
            EXPECT_EQ(a, (std::vector<std::int32_t>{5050, 2951, 2951, 2951, 2999})) << c.what;
        // Stored all the same: its files are durable and its rows written.
        EXPECT_EQ(data.Cli("SELECT count(*) FROM study WHERE StudyUID = '" + study + "';"), "1\n") << c.what;
        EXPECT_EQ(Read(store.ImageFile(std::stoll(Ssid(study)), kCtUid)), Read(kFiles / "CT_small.dcm")) << c.what;
        link.replies.clear();
    }
}

TEST_F(ImageStoreTest, ALongOfferIsLookedUpInSlicesWhileOthersAreServed)
{
    StoreStudy("A", "1.2.1", {{kCtUid, kFiles / "CT_small.dcm"}});
    Answers();
    store.SetCollectSlice(std::chrono::milliseconds(0));  // one study a slice
    Offer("A", {"1.2.1", "1.2.2", "1.2.3"});
    Send("A", 2950);
    Send("B", 2950);
    // Only B is answered before the loop runs the later slices.
    ASSERT_FALSE(link.replies.empty());
    for (const auto& r : link.replies)
        EXPECT_EQ(r.connection, 2) << r.command;
    link.replies.clear();
    Settle();
    std::vector<std::int32_t> a;
    for (const auto& r : link.replies)
        a.push_back(r.command);
    EXPECT_EQ(a, (std::vector<std::int32_t>{5050, 2951, 2951, 2951, 2999}));
    EXPECT_EQ(link.replies.at(0).Text(), "1.2.2");  // 1.2.1 is stored
    link.replies.clear();
    // The rest of the pending list is A's alone, in the order offered.
    Send("A", 5050);
    Send("A", 5099);
    EXPECT_EQ(Answers(), std::vector<std::string>{"1.2.3"});
}

}  // namespace
