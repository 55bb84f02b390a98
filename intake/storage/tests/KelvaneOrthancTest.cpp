// Orthanc, started on loopback with a temporary configuration, stores a study to
// a DICOM gate through its REST interface; the records and files must match.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/testing/PeerTools.h"

#include "platform/loop/PumpingWait.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using storage_test::RunTool;

// The Orthanc process, temporary folder, ports and readiness flag are static. They are set up once
// for the whole suite, so every test talks to the same peer and the same gate port.
class KelvaneOrthancTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Holds the configuration file, the peer's storage and index folders, and its log. It is
        // deleted in TearDownTestSuite only after the process has been stopped.
        s_folder = new storage_test::TempFolder();
        s_gatePort = storage_test::FreePort();
        s_httpPort = storage_test::FreePort();
        // The modality "kelvane" is entered as AE title "STORE" at loopback on the gate port. The
        // test later creates its gate with that same title and port, so Orthanc's store to
        // /modalities/kelvane/store reaches it.
        QJsonObject modalities{{"kelvane", QJsonArray{"STORE", "127.0.0.1", s_gatePort}}};
        // The peer gets its own free DICOM port, which the test never uses. Remote access and
        // authentication are off, so curl on loopback needs no credentials. "ORTHANCPEER" is the
        // calling AE title the test expects in every record.
        QJsonObject config{
            {"Name", "KelvaneTestPeer"},
            {"StorageDirectory", QString::fromStdString((s_folder->Path() / "storage").string())},
            {"IndexDirectory", QString::fromStdString((s_folder->Path() / "index").string())},
            {"HttpPort", s_httpPort},
            {"DicomPort", storage_test::FreePort()},
            {"DicomAet", "ORTHANCPEER"},
            {"RemoteAccessAllowed", false},
            {"AuthenticationEnabled", false},
            {"Plugins", QJsonArray{}},
            {"DicomModalities", modalities},
        };
        const fs::path file = s_folder->Path() / "orthanc.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Orthanc is started and reads it.
        std::ofstream(file) << QJsonDocument(config).toJson().toStdString();
        s_orthanc = new QProcess();
        // Its log goes to a file: an unread pipe would stall it once full.
        const QString log = QString::fromStdString((s_folder->Path() / "orthanc.log").string());
        s_orthanc->setStandardOutputFile(log);
        // Appending keeps stderr from truncating what stdout has already written to the same log
        // file.
        s_orthanc->setStandardErrorFile(log, QIODevice::Append);
        s_orthanc->start("Orthanc", {QString::fromStdString(file.string())});
        // The result is not checked. If the process never starts, the polling below never
        // succeeds, s_ready stays false, and the test fails with a pointer to the log.
        s_orthanc->waitForStarted(10000);
        // Ready once its REST interface answers.
        for (int attempt = 0; attempt < 120 && !s_ready; ++attempt) {
            // With -f, curl exits nonzero on an HTTP error, so only a successful answer counts.
            // 120 attempts with 500 ms pauses give the peer at least a minute to come up.
            s_ready = RunTool("curl", {"-sf", Url("/system")}, 5s).exitCode == 0;
            if (!s_ready)
                platform::PumpFor(500ms);
        }
    }
    static void TearDownTestSuite()
    {
        if (s_orthanc) {
            // The process is asked to stop first, and it is killed only if it has not finished
            // within 15 s.
            s_orthanc->terminate();
            if (!s_orthanc->waitForFinished(15000)) {
                s_orthanc->kill();
                s_orthanc->waitForFinished(5000);
            }
            delete s_orthanc;
            s_orthanc = nullptr;
        }
        delete s_folder;
        s_folder = nullptr;
    }
    static QString Url(const QString& path)
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(s_httpPort).arg(path);
    }

    static storage_test::TempFolder* s_folder;
    static QProcess* s_orthanc;
    static int s_gatePort;
    static int s_httpPort;
    static bool s_ready;
};

storage_test::TempFolder* KelvaneOrthancTest::s_folder = nullptr;
QProcess* KelvaneOrthancTest::s_orthanc = nullptr;
int KelvaneOrthancTest::s_gatePort = 0;
int KelvaneOrthancTest::s_httpPort = 0;
// This stays false until the setup loop gets an answer, so a peer that never came up fails the
// test instead of hanging it.
bool KelvaneOrthancTest::s_ready = false;

TEST_F(KelvaneOrthancTest, StudySentByOrthancIsStoredAndRecorded)
{
    ASSERT_TRUE(s_ready) << "Orthanc did not come up; see " << s_folder->Path() / "orthanc.log";
    storage_test::TempFolder store;
    CKelvaneCtrl ctrl;
    ctrl.SetTemppath(store.WithSlash("temp"));
    ctrl.SetImagepath(store.WithSlash("images"));
    // The gate listens on the port and under the AE title that the Orthanc configuration sends to.
    ASSERT_TRUE(ctrl.CreateGate("STORE", "127.0.0.1", s_gatePort, 1, 0));

    const fs::path sources[] = {storage_test::PydicomFiles() / "CT_small.dcm",
                                storage_test::PydicomFiles() / "MR_small.dcm"};
    QJsonArray ids;
    for (const fs::path& source : sources) {
        // The "@" prefix makes curl send the file's bytes as the body. Orthanc answers with JSON
        // whose "ID" names the new instance.
        auto upload = RunTool("curl", {"-sf", "-X", "POST", "--data-binary",
                                       "@" + QString::fromStdString(source.string()), Url("/instances")});
        ASSERT_EQ(upload.exitCode, 0) << upload.output.toStdString();
        ids.append(QJsonDocument::fromJson(upload.output.toUtf8()).object().value("ID").toString());
    }
    // The collected IDs go as one compact JSON array, for example ["a","b"], in the body of the
    // store request. Exit code 0 under -f means Orthanc reported success.
    auto send = RunTool("curl", {"-sf", "-X", "POST", "--data",
                                 QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)),
                                 Url("/modalities/kelvane/store")});
    ASSERT_EQ(send.exitCode, 0) << send.output.toStdString();

    // Keyed by instance UID, so an instance recorded twice counts only once toward the two
    // expected.
    std::map<std::string, std::string> stored;  // instance UID -> file
    ctrl.Events().Advise([&](platform::DispId id, std::span<const platform::Variant> a) {
        // Event 1 with six arguments is read as a record: argument 0 is the file, 3 the instance
        // UID, 4 the calling AE title and 5 the called one.
        if (id == 1 && a.size() == 6) {
            EXPECT_EQ(a[4].ToBStr(), "ORTHANCPEER");
            EXPECT_EQ(a[5].ToBStr(), "STORE");
            stored[a[3].ToBStr()->toStdString()] = a[0].ToBStr()->toStdString();
        }
    });
    // Records are written on this thread shortly after Orthanc got its answers.
    platform::PumpUntil(
        [&] {
            // The empty loop drains every file GetFile reports until two are stored. PumpUntil
            // repeats this for up to 10 s.
            while (stored.size() < 2 && ctrl.GetFile()) {
            }
            return stored.size() >= 2;
        },
        10s);
    // With both instances stored, no further file should be waiting; a third would be an extra
    // record.
    EXPECT_FALSE(ctrl.GetFile());
    ASSERT_EQ(stored.size(), 2u);
    for (const fs::path& source : sources) {
        const std::string sent = storage_test::DataSetText(source);
        ASSERT_FALSE(sent.empty());
        bool matched = false;
        for (const auto& [uid, file] : stored)
            if (storage_test::FirstDifference(sent, storage_test::DataSetText(file)).empty())
                matched = true;
        EXPECT_TRUE(matched) << source;
    }
}

}  // namespace
