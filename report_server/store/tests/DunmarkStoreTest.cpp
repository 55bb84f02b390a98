// The Dunmark program itself against raw-socket python clients: studies stored
// through the image store (rows read with the sqlite3 command line, copies
// compared byte for byte), two clients storing at once, and a send request whose
// job survives a restart of the server before it reaches the storage control's
// plain TCP gate.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/SqliteCli.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::RunSqlite;
using test_support::TempFolder;

const QString kClient = QStringLiteral(SOURCE_DIR "/store_client.py");
const fs::path kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files";

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DunmarkStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserTable users{};
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].name, "lee").ok());
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].code, "T01").ok());
        ASSERT_TRUE(platform::WriteFixedFieldFromUtf8(users[0].password, MakePasswordVerifier(*platform::Utf8ToGbk("pw"))).ok());
        ASSERT_TRUE(SaveUserFile(m_base.File("user.config"), users).ok());
        m_port = test_support::FreeLoopbackPort();
        Start();
    }
    // errorFile, when given, takes the server's log.
    void Start(const std::string& errorFile = std::string())
    {
        m_server = std::make_unique<test_support::SpawnedProgram>(
            std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/Dunmark",
            std::vector<std::string>{"PROGRAM_FOLDER=" + m_base.Path(), "SETTINGS_ROOT=" + m_settings.Path(),
                                     "DUNMARK_PORT=" + std::to_string(m_port), "QT_QPA_PLATFORM=offscreen"},
            errorFile);
        ASSERT_TRUE(m_server->WaitUntilListening(m_port, 15s));
    }
    // A plan of studies made of copies of pydicom's files with their own UIDs.
    QString Plan(const std::string& name, const std::vector<std::string>& studies)
    {
        QJsonObject plan;
        for (const std::string& study : studies) {
            const std::string instance = study + ".1.1";
            const fs::path file = fs::path(m_files.Path()) / (instance + ".dcm");
            fs::copy_file(kFiles / "CT_small.dcm", file, fs::copy_options::overwrite_existing);
            auto r = storage_test::RunTool("dcmodify", {"-nb", "-m", QString::fromStdString("(0008,0018)=" + instance),
                                                        QString::fromStdString(file.string())});
            EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
            plan[QString::fromStdString(study)] = QJsonObject{
                {"patient", "P1"}, {"date", "20261214"}, {"modality", "CT"},
                {"series", QString::fromStdString(study + ".1")},
                {"images", QJsonArray{QJsonArray{QString::fromStdString(instance),
                                                 QString::fromStdString(file.string()), 10000}}}};
        }
        const fs::path path = fs::path(m_files.Path()) / (name + ".json");
        std::ofstream(path) << QJsonDocument(plan).toJson().toStdString();
        return QString::fromStdString(path.string());
    }
    QString Client(const QStringList& args)
    {
        auto r = storage_test::RunTool("/usr/bin/python3", QStringList{kClient} + args, 60s);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return r.output.trimmed();
    }
    std::string Sql(const std::string& sql) { return RunSqlite(m_base.File("server.mdb"), sql).out; }
    fs::path Copy(const std::string& study)
    {
        const std::string ssid = Sql("SELECT ssid FROM studykey WHERE StudyUID='" + study + "';");
        return fs::path(m_base.Path()) / "image" / ssid.substr(0, ssid.size() - 1) / (study + ".1.1");
    }

    TempFolder m_base;
    TempFolder m_settings;
    TempFolder m_files;
    int m_port = 0;
    std::unique_ptr<test_support::SpawnedProgram> m_server;
};

TEST_F(DunmarkStoreTest, StudiesAreStoredOnceAndTwoClientsStoreAtOnce)
{
    const std::string s1 = "1.2.826.0.1.3680043.2.9.1", s2 = "1.2.826.0.1.3680043.2.9.2",
                      s3 = "1.2.826.0.1.3680043.2.9.3";
    EXPECT_EQ(Client({"store", QString::number(m_port), "first", Plan("first", {s3})}),
              QString::fromStdString("stored " + s3 + "\ndone"));
    // Three offered, one already stored.
    EXPECT_EQ(Client({"store", QString::number(m_port), "second", Plan("second", {s1, s2, s3})}),
              QString::fromStdString("stored " + s1 + "\nstored " + s2 + "\ndone"));
    EXPECT_EQ(Sql("SELECT StudyUID, PatientID, Modality, StudyDate FROM study ORDER BY StudyUID;"),
              s1 + "|P1|CT|2026-12-14 00:00:00\n" + s2 + "|P1|CT|2026-12-14 00:00:00\n" + s3 +
                  "|P1|CT|2026-12-14 00:00:00\n");
    EXPECT_EQ(Sql("SELECT count(*), sum(ImageSize) FROM image;"), "3|30000\n");
    EXPECT_EQ(Sql("SELECT Name FROM patient;"), "张三\n");
    for (const std::string& s : {s1, s2, s3})
        EXPECT_EQ(Read(Copy(s)), Read(fs::path(m_files.Path()) / (s + ".1.1.dcm"))) << s;

    // Two clients at once, each with its own studies.
    std::vector<std::string> a, b;
    for (int i = 0; i < 6; ++i) {
        a.push_back("1.2.826.0.1.3680043.2.9.10" + std::to_string(i));
        b.push_back("1.2.826.0.1.3680043.2.9.20" + std::to_string(i));
    }
    const QString planA = Plan("a", a), planB = Plan("b", b);
    QProcess first, second;
    first.start("/usr/bin/python3", {kClient, "store", QString::number(m_port), "clientA", planA});
    second.start("/usr/bin/python3", {kClient, "store", QString::number(m_port), "clientB", planB});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    const QString outA = QString::fromUtf8(first.readAllStandardOutput());
    const QString outB = QString::fromUtf8(second.readAllStandardOutput());
    EXPECT_EQ(outA.count("stored"), 6) << outA.toStdString();
    EXPECT_EQ(outB.count("stored"), 6) << outB.toStdString();
    EXPECT_FALSE(outA.contains(".9.20")) << "client A was offered a study of B";
    for (const auto& list : {a, b})
        for (const std::string& s : list)
            EXPECT_EQ(Read(Copy(s)), Read(fs::path(m_files.Path()) / (s + ".1.1.dcm"))) << s;
}

TEST_F(DunmarkStoreTest, SendJobSurvivesARestartAndReachesTheStorageGate)
{
    const std::string study = "1.2.826.0.1.3680043.2.9.50";
    EXPECT_EQ(Client({"store", QString::number(m_port), "store", Plan("p", {study})}),
              QString::fromStdString("stored " + study + "\ndone"));
    const int gatePort = storage_test::FreePort();
    // Nobody listens yet: the job fails and stays.
    EXPECT_EQ(Client({"send", QString::number(m_port), "ws", "lee", "pw", "127.0.0.1",
                      QString::number(gatePort), QString::fromStdString(study)}),
              QString::fromStdString("18 " + study));
    std::vector<fs::path> jobs;
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            jobs.clear();
            for (const auto& e : fs::directory_iterator(fs::path(m_base.Path()) / "temp"))
                if (e.path().extension() == ".send")
                    jobs.push_back(e.path());
            return jobs.size() == 1;
        },
        10s));
    EXPECT_EQ(fs::file_size(jobs[0]), 136u);
    m_server->Stop();

    storage_test::TempFolder received;
    CKelvaneCtrl gate;
    gate.SetTemppath(received.WithSlash("temp"));
    gate.SetImagepath(received.WithSlash("images"));
    ASSERT_TRUE(gate.CreateGate("BACKUPGATE", "127.0.0.1", gatePort, 0, 0));
    std::vector<std::string> arrived;
    gate.Events().Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == 1)
            arrived.push_back(args[3].ToBStr().value_or(QString()).toStdString());
    });
    Start();
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            while (gate.GetFile()) {
            }
            return !arrived.empty() && !fs::exists(jobs[0]);
        },
        30s));
    EXPECT_EQ(arrived, std::vector<std::string>{study + ".1.1"});
    EXPECT_EQ(Read(received.Path() / "images" / "CT" / (study + ".1.1")),
              Read(fs::path(m_files.Path()) / (study + ".1.1.dcm")));

    // Without a login no job is written, nor with a target named before the login;
    // neither request is answered as queued.
    for (const char* mode : {"send", "send-target-first"}) {
        const bool good = std::string(mode) != "send";
        EXPECT_EQ(Client({mode, QString::number(m_port), "ws2", "lee", good ? "pw" : "wrong", "127.0.0.1",
                          QString::number(gatePort), QString::fromStdString(study)})
                      .toStdString(),
                  "no 18");
    }
    // No wait needed: a request that makes a job holds its client's later
    // commands until the job file is written, so once the user list asked after
    // it has come, any job file would be there.
    for (const auto& e : fs::directory_iterator(fs::path(m_base.Path()) / "temp"))
        EXPECT_NE(e.path().extension(), ".send") << e.path();
}

TEST_F(DunmarkStoreTest, StudyReachesAPlainTcpGateOfTheControlHost)
{
    const std::string study = "1.2.826.0.1.3680043.2.9.60";
    EXPECT_EQ(Client({"store", QString::number(m_port), "store", Plan("p", {study})}),
              QString::fromStdString("stored " + study + "\ndone"));
    storage_test::TempFolder received;
    const int gatePort = storage_test::FreePort();
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(env);
    const QString folder = QString::fromStdString(received.Path().string());
    host.start(QString::fromStdString(std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/ControlHost"),
               {"KELVANE.KelvaneCtrl.1", "-c", "temppath = \"" + folder + "/temp/\"", "-c",
                "imagepath = \"" + folder + "/images/\"", "-c",
                QStringLiteral("CreateGate BACKUPGATE 127.0.0.1 %1 0 0").arg(gatePort), "-c",
                QStringLiteral("waitfile \"%1/sent.done\" 300000").arg(folder), "-c", "GetFile", "-c", "quit"});
    QString output;
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            output += QString::fromUtf8(host.readAll());
            return output.contains("result CreateGate = True");
        },
        15s))
        << output.toStdString();
    EXPECT_EQ(Client({"send", QString::number(m_port), "ws", "lee", "pw", "127.0.0.1", QString::number(gatePort),
                      QString::fromStdString(study)}),
              QString::fromStdString("18 " + study));
    // The answer 18 only acknowledges the request: the send queue sends later, on
    // its own tick. The host collects the file once the gate has recorded it (the
    // record is written after the file took its name), however long that took.
    const fs::path records = received.Path() / "temp" / "new";
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            output += QString::fromUtf8(host.readAll());
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(records, ec))
                if (e.path().extension() == ".dat")
                    return true;
            return false;
        },
        120s))
        << output.toStdString();
    QFile(folder + "/sent.done").open(QIODevice::WriteOnly);
    ASSERT_TRUE(platform::PumpUntil([&] { return host.state() == QProcess::NotRunning; }, 120s));
    output += QString::fromUtf8(host.readAll());
    EXPECT_TRUE(output.contains(QString::fromStdString("\"" + study + ".1.1\" \"BACKUPGATE\"")) ||
                output.contains(QString::fromStdString(study + ".1.1")))
        << output.toStdString();
    EXPECT_TRUE(output.contains("event GetFile")) << output.toStdString();
    EXPECT_EQ(Read(received.Path() / "images" / "CT" / (study + ".1.1")),
              Read(fs::path(m_files.Path()) / (study + ".1.1.dcm")));
}

// The answer 18 says the study is queued: it comes only once the job is on disk.
// A job folder with no room left (a small tmpfs filled to its last byte) or one
// that is not a folder at all makes no job: the client hears no 18 and the server
// logs why. With the folder mended, the same request is queued.
TEST_F(DunmarkStoreTest, ARequestWhoseJobCannotBeWrittenIsNotAnsweredQueued)
{
    const std::string study = "1.2.826.0.1.3680043.2.9.70";
    EXPECT_EQ(Client({"store", QString::number(m_port), "store", Plan("p", {study})}),
              QString::fromStdString("stored " + study + "\ndone"));
    m_server->Stop();
    const std::string errors = m_files.File("dunmark.log");
    Start(errors);
    const fs::path temp = fs::path(m_base.Path()) / "temp";
    fs::create_directories(temp);
    auto request = [&] {
        return Client({"send", QString::number(m_port), "ws", "lee", "pw", "127.0.0.1",
                       QString::number(storage_test::FreePort()), QString::fromStdString(study)})
            .toStdString();
    };
    auto entries = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(temp, ec))
            names.push_back(e.path().filename().string());
        return names;
    };
    // Whether the server logged a line with all the texts.
    auto logged = [&](const std::vector<std::string>& texts) {
        return platform::PumpUntil(
            [&] {
                std::istringstream log(Read(errors));
                for (std::string line; std::getline(log, line);)
                    if (std::all_of(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return line.find(t) != std::string::npos; }))
                        return true;
                return false;
            },
            10s);
    };

    // Not a folder: a file stands in its place.
    fs::remove(temp);
    std::ofstream(temp) << "in the way";
    EXPECT_EQ(request(), "no 18");
    EXPECT_TRUE(logged({study, "the job cannot be kept", "Not a directory"})) << Read(errors);
    fs::remove(temp);
    fs::create_directories(temp);

    // No room: a tmpfs of 64 KiB mounted on the folder and filled.
    if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{temp};
    {
        const int fd = ::open((temp / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, '\0');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    EXPECT_EQ(request(), "no 18");
    EXPECT_TRUE(logged({study, "the job cannot be kept", "No space left on device"})) << Read(errors);
    EXPECT_EQ(entries(), std::vector<std::string>{"filler"});  // no job, no part of one left

    // With room again the request is queued and its job is on disk.
    fs::remove(temp / "filler");
    EXPECT_EQ(request(), "18 " + study);
    const std::vector<std::string> jobs = entries();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(fs::path(jobs[0]).extension(), ".send");
    EXPECT_EQ(fs::file_size(temp / jobs[0]), 136u);
}

}  // namespace
