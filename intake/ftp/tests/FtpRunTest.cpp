// Runs of the converter dialog against a pyftpdlib server on loopback, with the
// bookkeeping read back through the sqlite3 command line.
#include "intake/ftp/CConvertDlg.h"
#include "intake/ftp/CSkiffleCtrl.h"
#include "intake/ftp/FtpSession.h"
#include "intake/ftp/SkiffleSettings.h"
#include "intake/ftp/testing/FtpTestBench.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/loop/PumpingWait.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using skiffle_test::FtpServer;
using skiffle_test::Workplace;
using Rows = std::map<std::string, int>;

class FtpRunTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: networking is set up, both session timeouts are set to five
    // seconds, and the scanner fixtures are written once into a shared folder that Serve copies
    // from.
    static void SetUpTestSuite()
    {
        skiffle::InitialiseNetworking();
        // SetTimeouts is static, so any test that changes it must set it back to these values.
        skiffle::FtpSession::SetTimeouts({std::chrono::seconds(5), std::chrono::seconds(5)});
        s_fixtures = new storage_test::TempFolder;
        storage_test::ToolResult made = storage_test::RunTool(
            "/usr/bin/python3", {skiffle_test::TestingScript("make_scanner_files.py"),
                                 QString::fromStdString(s_fixtures->Path().string())});
        // An ASSERT here ends the suite setup; every test then fails, because Serve reads from the
        // fixture folder.
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_fixtures;
        s_fixtures = nullptr;
    }

    // Serves a copy of a fixture under another name.
    void Serve(const char* fixture, const std::string& name)
    {
        // copy_file throws if the target exists, so each served name may be used only once per
        // test.
        fs::copy_file(s_fixtures->Path() / fixture, m_place.Served() / name);
    }

    void Configure(const FtpServer& server, std::map<std::string, std::string> extra = {})
    {
        std::map<std::string, std::string> keys{{"host", "127.0.0.1:" + std::to_string(server.Port())},
                                                {"temp", "/*"},
                                                {"device", std::string(skiffle::kDevice16P)},
                                                {"database", "book.db"}};
        for (auto& [k, v] : extra)
            keys[k] = v;
        m_place.WriteIni(keys);
    }

    std::unique_ptr<CConvertDlg> Dialog()
    {
        // The callback captures this, so the dialog must not outlive the fixture; each saved
        // output is collected as a pair of file and study.
        return std::make_unique<CConvertDlg>(
            m_place.Ini(), m_place.CurrentPath(), m_place.ImagePath(),
            [this](const std::string& file, const std::string& study) { m_saved.emplace_back(file, study); });
    }

    // One run to its end; false when it did not start.
    static bool Run(CConvertDlg& dialog)
    {
        // A run that does not start is reported to the caller rather than waited for.
        if (!dialog.StartRun())
            return false;
        // EXPECT rather than ASSERT, so a run still going after 60 s is a failure but Run still
        // returns true.
        EXPECT_TRUE(platform::PumpUntil([&] { return !dialog.Running(); }, std::chrono::seconds(60)));
        return true;
    }

    // Two runs over a.16p (cut on its first transfer) and b.16p: the first
    // records and converts only b, leaving no partial copy (then `afterFirst`
    // checks more); the second fetches a again, whole.
    void ExpectTheCutFileFetchedAgain(CConvertDlg& dialog, const FtpServer& server,
                                      const std::function<void()>& afterFirst)
    {
        ASSERT_TRUE(Run(dialog));
        // Only b is recorded, because a ended early on its first transfer.
        EXPECT_EQ(m_place.FileRows(), (Rows{{"b.16p", 1}}));
        EXPECT_EQ(m_saved.size(), 1u);
        // The fetched copies, including the partial copy of a, have been removed from work/temp.
        EXPECT_TRUE(m_place.FilesUnder(m_place.CurrentPath() + "temp").empty());
        afterFirst();
        m_saved.clear();
        ASSERT_TRUE(Run(dialog));
        EXPECT_EQ(m_place.FileRows(), (Rows{{"a.16p", 1}, {"b.16p", 1}}));
        EXPECT_EQ(m_saved.size(), 1u);
        const std::string log = server.Log();
        std::size_t fetches = 0;
        // Each search starts one past the last hit, so every logged retrieval of a.16p is counted:
        // one cut and one whole.
        for (std::size_t at = log.find("RETR a.16p"); at != std::string::npos; at = log.find("RETR a.16p", at + 1))
            ++fetches;
        EXPECT_EQ(fetches, 2u);
    }

    static storage_test::TempFolder* s_fixtures;
    Workplace m_place;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

storage_test::TempFolder* FtpRunTest::s_fixtures = nullptr;

// Three served names against a record holding c.16p (not yet marked) and gone.16p (no longer on
// the server).
TEST_F(FtpRunTest, NewNamesAreFetchedConvertedAndRecordedKnownOnesOnlyMarked)
{
    Serve("a12.16p", "a.16p");
    Serve("a8.16p", "it's.16p");  // a quote in a listed name
    Serve("a12.16p", "c.16p");
    m_place.MakeDatabase({{"c.16p", 0}, {"gone.16p", 1}});
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    Configure(server);
    auto dialog = Dialog();
    ASSERT_TRUE(Run(*dialog));

    // After the run the record matches the listing: c.16p is marked 1 without being fetched, the
    // two new names are recorded, and gone.16p, which was not listed, is removed.
    EXPECT_EQ(m_place.FileRows(), (Rows{{"a.16p", 1}, {"c.16p", 1}, {"it's.16p", 1}}));
    ASSERT_EQ(m_saved.size(), 2u);
    // Only the two fetched .16p files are converted, so exactly two images are written.
    EXPECT_EQ(m_place.FilesUnder(m_place.ImagePath()).size(), 2u);
    for (const auto& [file, study] : m_saved)
        EXPECT_EQ(fs::path(file).parent_path().filename(), "MR");
    // Fetched copies are gone; only the new names were fetched.
    EXPECT_TRUE(m_place.FilesUnder(m_place.CurrentPath() + "temp").empty());
    std::string log = server.Log();
    EXPECT_NE(log.find("RETR a.16p"), std::string::npos);
    EXPECT_NE(log.find("RETR it's.16p"), std::string::npos);
    EXPECT_EQ(log.find("RETR c.16p"), std::string::npos);
    // Active mode, binary transfers.
    EXPECT_NE(log.find("PORT "), std::string::npos);
    EXPECT_NE(log.find("TYPE I"), std::string::npos);
    EXPECT_EQ(log.find("PASV"), std::string::npos);

    // A second run finds everything known and fetches nothing.
    m_saved.clear();
    // The same dialog is reused, so the second run reads the record the first one wrote.
    ASSERT_TRUE(Run(*dialog));
    EXPECT_TRUE(m_saved.empty());
    EXPECT_EQ(m_place.FileRows().size(), 3u);
}

TEST_F(FtpRunTest, EmptyListingEndsAtOnceAndKeepsTheRecord)
{
    m_place.MakeDatabase({{"old.16p", 1}});
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    Configure(server);
    auto dialog = Dialog();
    // With nothing listed, StartRun reports no run and the dialog does not stay running.
    EXPECT_FALSE(dialog->StartRun());
    EXPECT_FALSE(dialog->Running());
    // The name stays in the record, but its mark is cleared to 0 even though nothing was fetched.
    EXPECT_EQ(m_place.FileRows(), (Rows{{"old.16p", 0}}));
}

TEST_F(FtpRunTest, WholeFilesOfAnySizeAreRecordedWithoutConversion)
{
    // 2,000 bytes: two full blocks, then the end; and an empty file.
    std::ofstream(m_place.Served() / "two.bin", std::ios::binary) << std::string(2000, 'x');
    std::ofstream(m_place.Served() / "empty.bin", std::ios::binary);
    m_place.MakeDatabase();
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    // The device "none" converts nothing, so files of any content are fetched and recorded only.
    Configure(server, {{"device", "none"}});
    auto dialog = Dialog();
    ASSERT_TRUE(Run(*dialog));
    // The empty file is recorded just like the 2,000-byte one.
    EXPECT_EQ(m_place.FileRows(), (Rows{{"empty.bin", 1}, {"two.bin", 1}}));
    EXPECT_TRUE(m_saved.empty());
    EXPECT_TRUE(m_place.FilesUnder(m_place.CurrentPath() + "temp").empty());
}

TEST_F(FtpRunTest, PatternAndFolderOfTempChooseTheListedNames)
{
    fs::create_directories(m_place.Served() / "scans");
    std::ofstream(m_place.Served() / "scans" / "x1.img") << "1";
    std::ofstream(m_place.Served() / "scans" / "x2.txt") << "2";
    std::ofstream(m_place.Served() / "top.img") << "3";
    m_place.MakeDatabase();
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    Configure(server, {{"temp", "/scans/*.img"}, {"device", "none"}});
    auto dialog = Dialog();
    ASSERT_TRUE(Run(*dialog));
    // Only x1.img matches both the folder and the pattern.
    EXPECT_EQ(m_place.FileRows(), (Rows{{"x1.img", 1}}));
}

TEST_F(FtpRunTest, LoginSendsThePasswordOnlyWithAUserName)
{
    std::ofstream(m_place.Served() / "f.bin") << "data";
    m_place.MakeDatabase();
    {
        FtpServer anonymous(m_place.Served());
        ASSERT_TRUE(anonymous.Ready());
        // An empty user makes the client log in anonymously.
        Configure(anonymous, {{"device", "none"}, {"user", ""}});
        // A password is saved through SaveFtp after Load, so the anonymous login has one
        // available; the log shows it is never sent.
        skiffle::SkiffleSettings settings = skiffle::SkiffleSettings::Load(m_place.Ini());
        settings.password = "hunter2";
        ASSERT_TRUE(settings.SaveFtp(m_place.Ini()).ok());
        auto dialog = Dialog();
        ASSERT_TRUE(Run(*dialog));
        std::string log = anonymous.Log();
        EXPECT_NE(log.find("USER anonymous"), std::string::npos) << log;
        EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
        EXPECT_EQ(m_place.FileRows(), (Rows{{"f.bin", 1}}));
    }
    m_place.MakeDatabase();
    // The database is removed and made again, so the second half starts from an empty "file"
    // table.
    fs::remove(m_place.Database());
    m_place.MakeDatabase();
    // This server accepts only the given user and password, so a recorded f.bin proves the stored
    // password was sent with the named user.
    FtpServer named(m_place.Served(), {"--user", "scanner", "--password", "hunter2"});
    ASSERT_TRUE(named.Ready());
    Configure(named, {{"device", "none"}, {"user", "scanner"}});
    auto dialog = Dialog();
    ASSERT_TRUE(Run(*dialog));
    EXPECT_NE(named.Log().find("USER scanner"), std::string::npos);
    EXPECT_EQ(m_place.FileRows(), (Rows{{"f.bin", 1}}));
}

TEST_F(FtpRunTest, HostilePeerWritesNothingOutsideTempAndACutFileIsFetchedAgain)
{
    Serve("a12.16p", "a.16p");
    Serve("a8.16p", "b.16p");
    m_place.MakeDatabase();
    // The server lists two extra names that point outside the folder, and cuts a.16p after 500
    // bytes.
    FtpServer server(m_place.Served(), {"--extra-name", "../evil", "--extra-name", "sub/evil", "--cut",
                                        "a.16p:500"});
    ASSERT_TRUE(server.Ready());
    Configure(server);
    auto dialog = Dialog();
    ExpectTheCutFileFetchedAgain(*dialog, server, [&] {
        // Nothing was written beside the working folder.
        std::vector<std::string> everywhere = m_place.FilesUnder(m_place.Root());
        for (const std::string& file : everywhere)
            EXPECT_EQ(file.find("evil"), std::string::npos) << file;
        // The name that climbs out of the folder is never even requested.
        EXPECT_EQ(server.Log().find("RETR ../evil"), std::string::npos);
    });
}

// A server that gives no size and calls a cut transfer complete: the converter
// finds the file short, so its name stays unrecorded and the next run fetches it.
TEST_F(FtpRunTest, AFileCutWithoutASizeIsNotRecordedAndFetchedAgain)
{
    Serve("a12.16p", "a.16p");
    Serve("a8.16p", "b.16p");
    m_place.MakeDatabase();
    // With no SIZE answer the client cannot detect the cut at 1030 bytes; the converter reports
    // the input cut instead, and the name is left unrecorded.
    FtpServer server(m_place.Served(), {"--no-size", "--cut", "a.16p:1030"});
    ASSERT_TRUE(server.Ready());
    Configure(server);
    auto dialog = Dialog();
    ExpectTheCutFileFetchedAgain(*dialog, server, [] {});
}

TEST_F(FtpRunTest, MissingDatabaseFetchesNothing)
{
    Serve("a12.16p", "a.16p");
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    // Only the INI names book.db; the file itself does not exist.
    Configure(server);  // book.db is never made
    auto dialog = Dialog();
    EXPECT_FALSE(dialog->StartRun());
    EXPECT_EQ(server.Log().find("RETR"), std::string::npos);
    EXPECT_TRUE(m_saved.empty());
    // The failed start does not create the database as a side effect.
    EXPECT_FALSE(fs::exists(m_place.Database()));
}

TEST_F(FtpRunTest, UnreachableServerEndsTheRunAndKeepsTheRecord)
{
    m_place.MakeDatabase({{"kept.16p", 1}});
    // A port that was free when asked, with no server listening on it, so the connection is
    // refused.
    int port = test_support::FreeLoopbackPort();
    // Written directly, without a device key, because there is no FtpServer to pass to Configure.
    m_place.WriteIni({{"host", "127.0.0.1:" + std::to_string(port)}, {"temp", "/*"}, {"database", "book.db"}});
    auto dialog = Dialog();
    EXPECT_FALSE(dialog->StartRun());
    // As with the empty listing, the name is kept but its mark is cleared to 0.
    EXPECT_EQ(m_place.FileRows(), (Rows{{"kept.16p", 0}}));
}

TEST_F(FtpRunTest, SilentServerEndsTheRunWithinTheBoundedWait)
{
    m_place.MakeDatabase({{"kept.16p", 1}});
    // The server accepts the connection but never answers.
    FtpServer server(m_place.Served(), {"--silent"});
    ASSERT_TRUE(server.Ready());
    Configure(server);
    // Shorter bounds make the 10 s limit below a real test of the wait; they are restored at the
    // end because SetTimeouts is shared by every test in the suite.
    skiffle::FtpSession::SetTimeouts({std::chrono::seconds(2), std::chrono::seconds(2)});
    auto dialog = Dialog();
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(dialog->StartRun());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    skiffle::FtpSession::SetTimeouts({std::chrono::seconds(5), std::chrono::seconds(5)});
    EXPECT_EQ(m_place.FileRows(), (Rows{{"kept.16p", 0}}));
}

TEST_F(FtpRunTest, InterfileHeaderFetchesItsDataFileFromTheRemoteFolder)
{
    fs::create_directories(m_place.Served() / "nm");
    fs::copy_file(s_fixtures->Path() / "unknown.hdr", m_place.Served() / "nm" / "unknown.hdr");
    fs::copy_file(s_fixtures->Path() / "scan01.img", m_place.Served() / "nm" / "scan01.img");
    m_place.MakeDatabase();
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    // The pattern lists only headers, but the header's data file, scan01.img, must still be
    // fetched from the same remote folder.
    Configure(server, {{"temp", "/nm/*.hdr"}, {"device", std::string(skiffle::kDeviceEct)}});
    auto dialog = Dialog();
    ASSERT_TRUE(Run(*dialog));
    ASSERT_EQ(m_saved.size(), 1u);
    // Converted ECT output is filed under NM, and only the header name is recorded.
    EXPECT_EQ(fs::path(m_saved[0].first).parent_path().filename(), "NM");
    EXPECT_NE(server.Log().find("RETR scan01.img"), std::string::npos);
    EXPECT_EQ(m_place.FileRows(), (Rows{{"unknown.hdr", 1}}));
}

// A server without SIZE cuts an Interfile header before its matrix lines and
// answers 226: the first run neither converts nor records it (it once made an
// 8 x 8 image of the 20 x 30 one and recorded it for good); the next run fetches
// it whole and converts the real image.
TEST_F(FtpRunTest, AnInterfileHeaderCutBeforeItsMatrixIsFetchedAgain)
{
    fs::create_directories(m_place.Served() / "nm");
    for (const char* name : {"matrix.hdr", "scan03.img"})
        fs::copy_file(s_fixtures->Path() / name, m_place.Served() / "nm" / name);
    std::ifstream in(s_fixtures->Path() / "matrix.hdr", std::ios::binary);
    const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cut offset is the start of the first matrix line, so the cut header still parses but has
    // no matrix size.
    const std::size_t cut = header.find("!matrix size");
    ASSERT_NE(cut, std::string::npos);
    m_place.MakeDatabase();
    FtpServer server(m_place.Served(), {"--no-size", "--cut", QString("matrix.hdr:%1").arg(cut)});
    ASSERT_TRUE(server.Ready());
    Configure(server, {{"temp", "/nm/*.hdr"}, {"device", std::string(skiffle::kDeviceEct)}});
    auto dialog = Dialog();

    ASSERT_TRUE(Run(*dialog));
    EXPECT_TRUE(m_saved.empty());
    // Nothing is recorded, so the next run lists matrix.hdr as new and fetches it again.
    EXPECT_TRUE(m_place.FileRows().empty());
    EXPECT_TRUE(m_place.FilesUnder(m_place.ImagePath()).empty());

    ASSERT_TRUE(Run(*dialog));
    EXPECT_EQ(m_place.FileRows(), (Rows{{"matrix.hdr", 1}}));
    ASSERT_EQ(m_saved.size(), 1u);
    storage_test::ToolResult fields = storage_test::RunTool(
        "/usr/bin/python3", {skiffle_test::TestingScript("dicom_fields.py"), QString::fromStdString(m_saved[0].first)});
    ASSERT_EQ(fields.exitCode, 0) << fields.output.toStdString();
    // Only the last line of the script's output is parsed as JSON.
    const QJsonObject read = QJsonDocument::fromJson(fields.output.trimmed().split('\n').last().toUtf8()).object();
    // Standard DICOM rows (0028,0010) is 30 and columns (0028,0011) is 20, matching the whole
    // header rather than a default.
    EXPECT_EQ(read.value("00280010").toString().toStdString(), "30");
    EXPECT_EQ(read.value("00280011").toString().toStdString(), "20");
    // Pixels arrive as hex: 30 x 20 = 600 one-byte pixels at two hex digits each gives 1200
    // characters.
    EXPECT_EQ(read.value("pixels").toString().size(), 2 * 600);
}

// A listing of header and data file alike (pattern "*"): the header is converted,
// the data file is recorded as a file of its own (not taken for a header cut
// short), so a second run against the unchanged server fetches nothing.
TEST_F(FtpRunTest, AnInterfileDataFileListedBesideItsHeaderIsFetchedOnlyOnce)
{
    fs::create_directories(m_place.Served() / "nm");
    for (const char* name : {"unknown.hdr", "scan01.img", "nomatrix.hdr", "scan02.img"})
        fs::copy_file(s_fixtures->Path() / name, m_place.Served() / "nm" / name);
    m_place.MakeDatabase();
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    Configure(server, {{"temp", "/nm/*"}, {"device", std::string(skiffle::kDeviceEct)}});
    auto dialog = Dialog();
    // Counts every "RETR " in the log, so a data file fetched both for its header and under its
    // own listed name adds two.
    const auto fetches = [&server] {
        const std::string log = server.Log();
        std::size_t n = 0;
        for (std::size_t at = log.find("RETR "); at != std::string::npos; at = log.find("RETR ", at + 1))
            ++n;
        return n;
    };

    ASSERT_TRUE(Run(*dialog));
    // Only the two headers produce images; the data files are recorded but not converted.
    EXPECT_EQ(m_saved.size(), 2u);
    const Rows all{{"nomatrix.hdr", 1}, {"scan01.img", 1}, {"scan02.img", 1}, {"unknown.hdr", 1}};
    EXPECT_EQ(m_place.FileRows(), all);
    const std::size_t firstRun = fetches();
    // At least the four listed names; fetches of data files for their headers add to this count.
    EXPECT_GE(firstRun, 4u);

    m_saved.clear();
    ASSERT_TRUE(Run(*dialog));
    // An unchanged count shows that neither the headers nor their data files were fetched a second
    // time.
    EXPECT_EQ(fetches(), firstRun) << server.Log();
    EXPECT_TRUE(m_saved.empty());
    EXPECT_EQ(m_place.FileRows(), all);
}

TEST_F(FtpRunTest, ClosingDuringASlowFetchCutsItAndLeavesTheNameUnrecorded)
{
    std::ofstream(m_place.Served() / "slow.bin", std::ios::binary) << std::string(400000, 's');
    m_place.MakeDatabase();
    FtpServer server(m_place.Served(), {"--slow", "100000"});
    ASSERT_TRUE(server.Ready());
    Configure(server, {{"device", "none"}});
    auto dialog = Dialog();
    // open() shows the dialog without blocking, so the test can keep pumping events and watch for
    // finished.
    dialog->open();
    bool finished = false;
    QObject::connect(dialog.get(), &QDialog::finished, [&] { finished = true; });
    ASSERT_TRUE(dialog->StartRun());
    // The fetch takes about four seconds; "退出" is pressed (from the events the
    // fetch serves) while the partial file is there, and answered well before.
    bool partialSeen = false;
    std::chrono::steady_clock::time_point pressed;
    // Fires from the events the fetch pumps while it runs. It first checks for the partial copy in
    // work/temp, then presses the exit button.
    QTimer::singleShot(500, dialog.get(), [&] {
        partialSeen = fs::exists(m_place.CurrentPath() + "temp/slow.bin");
        pressed = std::chrono::steady_clock::now();
        dialog->findChild<QPushButton*>("IDCANCEL")->click();
    });
    EXPECT_TRUE(platform::PumpUntil([&] { return finished; }, std::chrono::seconds(10)));
    EXPECT_TRUE(partialSeen);
    // The press is answered within 2 s, well before the four-second fetch would have ended on its
    // own.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(2));
    EXPECT_FALSE(dialog->Running());
    // The cut name is not recorded, and its partial copy has been removed.
    EXPECT_TRUE(m_place.FileRows().empty());
    EXPECT_TRUE(m_place.FilesUnder(m_place.CurrentPath() + "temp").empty());
}

TEST_F(FtpRunTest, DownLoadRunsTheDialogModallyAndRaisesSaveFile)
{
    Serve("a12.16p", "a.16p");
    m_place.MakeDatabase();
    FtpServer server(m_place.Served());
    ASSERT_TRUE(server.Ready());
    Configure(server);
    CSkiffleCtrl control;
    control.SetCurrentpath(QString::fromStdString(m_place.CurrentPath()));
    control.SetConfigfile(QString::fromStdString(m_place.Ini()));
    control.SetImagepath(QString::fromStdString(m_place.ImagePath()));
    std::vector<QStringList> events;
    control.Events().Advise([&](platform::DispId dispid, std::span<const platform::Variant> args) {
        QStringList texts{QString::number(dispid)};
        for (const platform::Variant& a : args)
            texts << a.ToBStr().value_or(QString());
        events.push_back(texts);
    });
    // The user presses the run button, waits for the end, then "退出".
    bool sawEnabledAgain = false;
    // Queued before Invoke, so it runs inside the modal loop that Invoke enters; the ASSERTs in it
    // end only this lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CConvertDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Buttons are found by their object names "6008" and "6009".
        auto* start = dialog->findChild<QPushButton*>("6008");
        ASSERT_NE(start, nullptr);
        start->click();
        EXPECT_TRUE(platform::PumpUntil([&] { return !dialog->Running(); }, std::chrono::seconds(30)));
        // Both buttons must be enabled again once the run has ended.
        sawEnabledAgain = start->isEnabled() && dialog->findChild<QPushButton*>("6009")->isEnabled();
        dialog->findChild<QPushButton*>("IDCANCEL")->click();
    });
    // Blocks until the exit button closes the modal dialog.
    ASSERT_TRUE(control.Invoke(4, platform::DispatchKind::Method).ok());
    EXPECT_TRUE(sawEnabledAgain);
    // Delivers any events still posted, so events holds every event the run raised.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0], "1");
    // The event carries the saved output file, which exists, and a study UID built on the default
    // root.
    EXPECT_TRUE(fs::exists(events[0][1].toStdString()));
    EXPECT_TRUE(events[0][2].startsWith(QString::fromStdString(std::string(skiffle::kDefaultUidRoot)) + "432."));
}

}  // namespace
