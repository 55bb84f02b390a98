// The send control: gates and their fields, plain TCP sends to the storage
// control's gate, DICOM sends to dcmtk's storescp and to Orthanc.
#include "intake/storage/CKelvaneCtrl.h"
#include "intake/storage/CSendImageCtrl.h"
#include "intake/storage/CSendObject.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/testsupport/ProcessWait.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using storage_test::RunTool;
using storage_test::StoreScp;
using storage_test::TempFolder;
using namespace std::chrono_literals;

// Tests of the send control CSendImageCtrl: the fields of its gates, plain TCP sends to a
// CKelvaneCtrl storage gate, and DICOM sends to dcmtk's storescp, to lying Python peers and to
// Orthanc. The fixture listens for event 1 and records, at the moment each event fires, its handle
// and code together with GetInfo fields 1 and 4 of that handle. Each test sets a gate's fields
// with SetInfo, calls SendBegin, then pumps the event loop through WaitResults until enough
// results have come and nothing is left queued. In DICOM mode each SetInfo on field 4 adds a file
// to a list, and the send uses that list up.
constexpr const char* kCtClass = "1.2.840.10008.5.1.4.1.1.2";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so comparing
// against a missing stored file fails the test instead of throwing.
std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// One send result as event 1 reported it. The two strings are read while the event runs, because
// the handle it names need not outlive it.
struct Result {
    long hd;
    long code;
    QString instance;  // GetInfo(HD, 1) read during the event
    QString path;      // GetInfo(HD, 4)
};

class SendImageCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_send = std::make_unique<CSendImageCtrl>();
        m_send->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            // Only event 1, the send result, is recorded. args[0] is the handle and args[1] the
            // code. An argument that is not an integer gives handle 0 or code -1, so a malformed
            // event still shows up as a failing result.
            if (id != 1)
                return;
            const long hd = args[0].ToI4().value_or(0);
            m_results.push_back({hd, args[1].ToI4().value_or(-1), m_send->GetInfo(hd, 1), m_send->GetInfo(hd, 4)});
        });
    }
    // Copies of CT_small with their own instance UIDs.
    fs::path CtCopy(const std::string& uid)
    {
        // The UID goes into the file name, so the DICOM test can take the stem "ct-<uid>" and drop
        // its first three characters to get the UID back.
        const fs::path file = m_dir.Path() / ("ct-" + uid + ".dcm");
        fs::copy_file(storage_test::PydicomFiles() / "CT_small.dcm", file, fs::copy_options::overwrite_existing);
        // dcmodify -nb writes no backup file, and -m sets SOP Instance UID (0008,0018), so each
        // copy reaches the peer as a distinct instance.
        auto r = RunTool("dcmodify", {"-nb", "-m", QString::fromStdString("(0008,0018)=" + uid), Q(file)});
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        return file;
    }
    // Creates a gate with calling title SENDER and finds it by its called title. It then switches
    // the gate to DICOM mode (field 5) and names CT as its class (field 0). A CreateGate that
    // fails leaves FindGate returning 0.
    long DicomGate(int port, const QString& title = "STORESCP")
    {
        EXPECT_TRUE(m_send->CreateGate(title, "SENDER", port, "127.0.0.1"));
        const long hd = m_send->FindGate(title);
        m_send->SetInfo(hd, 5, "DICOM");
        m_send->SetInfo(hd, 0, kCtClass);
        return hd;
    }
    bool WaitResults(std::size_t n)
    {
        // Both conditions must hold: the results have come and the queue is empty. WaitResults(0)
        // therefore waits only for the queue to drain. It gives up after 60 s and returns false.
        return platform::PumpUntil([&] { return m_results.size() >= n && m_send->GetCount() == 0; }, 60s);
    }

    platform::RecordingMessageBox m_box;
    // Declared after m_box and before m_send. Members are destroyed in reverse order, so the
    // control is destroyed while the recording box is still in place.
    platform::ScopedMessageBox m_scope{m_box};
    TempFolder m_dir;
    std::unique_ptr<CSendImageCtrl> m_send;
    std::vector<Result> m_results;
};

TEST_F(SendImageCtrlTest, GatesKeepTheirFieldsInCreationOrder)
{
    EXPECT_TRUE(m_send->IsEmpty());
    ASSERT_TRUE(m_send->CreateGate("FIRST", "LOCAL", 104, "10.0.0.1"));
    ASSERT_TRUE(m_send->CreateGate("SECOND", "LOCAL", 105, "10.0.0.2"));
    const long first = m_send->GetGate(0);
    const long second = m_send->GetGate(1);
    EXPECT_NE(first, 0);
    // Indexes outside 0..count-1, including negative ones, give handle 0.
    EXPECT_EQ(m_send->GetGate(2), 0);
    EXPECT_EQ(m_send->GetGate(-1), 0);
    EXPECT_EQ(m_send->FindGate("SECOND"), second);
    // Titles are matched case-sensitively.
    EXPECT_EQ(m_send->FindGate("second"), 0);

    struct Case {
        long index;
        QString text;
        QString expected;
    };
    // Field 4 keeps its text as given. Field 5 takes only the exact text DICOM, and any other text
    // gives DISPAT. Field 2 is cut to 127 characters, so 200 A's read back as 127.
    const Case cases[] = {
        {0, kCtClass, kCtClass},
        {1, "1.2.3", "1.2.3"},
        {2, "CALLING", "CALLING"},
        {3, "CALLED", "CALLED"},
        {4, "/data/Image/Study/1.2.3", "/data/Image/Study/1.2.3"},  // case kept
        {5, "dicom", "DISPAT"},
        {5, "DICOM", "DICOM"},
        {2, QString(200, 'A'), QString(127, 'A')},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(m_send->SetInfo(second, c.index, c.text));
        EXPECT_EQ(m_send->GetInfo(second, c.index), c.expected) << "index " << c.index;
    }
    EXPECT_EQ(m_send->GetInfo(first, 3), "FIRST");
    EXPECT_EQ(m_send->GetInfo(first, 2), "LOCAL");
    EXPECT_EQ(m_send->GetInfo(first, 5), "DISPAT");
    // An unknown field reads as empty.
    EXPECT_EQ(m_send->GetInfo(first, 6), "");
    // Handle 0 reads as empty and SetInfo on it still reports true, but SendBegin on it fails.
    EXPECT_EQ(m_send->GetInfo(0, 3), "");
    EXPECT_TRUE(m_send->SetInfo(0, 3, "X"));
    EXPECT_FALSE(m_send->SendBegin(0));
    EXPECT_LE(m_send->GetHostName().size(), 79);
    EXPECT_FALSE(m_send->GetHostName().isEmpty());

    EXPECT_FALSE(m_send->CloseGate("NONE"));
    // An empty title closes the first gate. The second gate then moves to index 0.
    EXPECT_TRUE(m_send->CloseGate(""));  // the first gate
    EXPECT_EQ(m_send->GetGate(0), second);
    EXPECT_EQ(m_send->GetInfo(first, 3), "");  // its handle is gone
    // Field 3 holds the called title. After the loop set it to CALLED, closing by the old title
    // SECOND would not find this gate.
    EXPECT_TRUE(m_send->CloseGate("CALLED"));  // its title as last set
    EXPECT_TRUE(m_send->IsEmpty());
}

TEST_F(SendImageCtrlTest, PlainTcpSendsReachTheStorageGate)
{
    CKelvaneCtrl store;
    store.SetTemppath(m_dir.WithSlash("temp"));
    store.SetImagepath(m_dir.WithSlash("images"));
    const int port = storage_test::FreePort();
    ASSERT_TRUE(store.CreateGate("BACKUPGATE", "127.0.0.1", port, 0, 0));

    // The sender's called title BACKUPGATE matches the name of the storage gate created on the
    // same port. The calling title is this host's name.
    ASSERT_TRUE(m_send->CreateGate("BACKUPGATE", m_send->GetHostName(), port, "127.0.0.1"));
    const long hd = m_send->GetGate(0);
    const fs::path source = storage_test::PydicomFiles() / "CT_small.dcm";
    m_send->SetInfo(hd, 0, kCtClass);
    m_send->SetInfo(hd, 1, "1.2.3.4");
    m_send->SetInfo(hd, 4, Q(source));
    ASSERT_TRUE(m_send->SendBegin(hd));
    EXPECT_EQ(m_send->GetCount(), 1);
    EXPECT_TRUE(m_send->HaveObject("BACKUPGATE"));
    EXPECT_FALSE(m_send->IsEmpty());
    ASSERT_TRUE(WaitResults(1));
    EXPECT_EQ(m_results[0].code, 0);
    EXPECT_EQ(m_results[0].instance, "1.2.3.4");  // the event record, read during the event
    // The event carries a handle other than the gate's own, yet GetInfo on it read the instance,
    // so each send has a record of its own.
    EXPECT_NE(m_results[0].hd, hd);
    // The storage gate files the object under images/<modality folder>/<instance UID>, byte for
    // byte as sent.
    EXPECT_EQ(Read(m_dir.Path() / "images" / "CT" / "1.2.3.4"), Read(source));

    // No source file: the result comes before SendBegin answers.
    m_send->SetInfo(hd, 4, Q(m_dir.Path() / "missing"));
    // A missing source fails at once: result code 1 has already been recorded when SendBegin
    // returns false.
    EXPECT_FALSE(m_send->SendBegin(hd));
    ASSERT_EQ(m_results.size(), 2u);
    EXPECT_EQ(m_results[1].code, 1);
    // Nothing listening.
    ASSERT_TRUE(m_send->CreateGate("NOBODY", "X", storage_test::FreePort(), "127.0.0.1"));
    const long nobody = m_send->FindGate("NOBODY");
    m_send->SetInfo(nobody, 4, Q(source));
    EXPECT_TRUE(m_send->SendBegin(nobody));
    ASSERT_TRUE(WaitResults(3));
    // An address where nobody listens gives code 2, unlike code 1 for a missing file.
    EXPECT_EQ(m_results[2].code, 2);
    EXPECT_EQ(m_send->GetCount(), 0);
}


TEST_F(SendImageCtrlTest, DicomSendsToStorescpOnePerFileInReverseOrder)
{
    TempFolder received;
    const int port = storage_test::FreePort();
    StoreScp scp(received.Path(), port);
    const long hd = DicomGate(port);
    const fs::path a = CtCopy("1.2.826.0.1.3680043.2.1.1"), b = CtCopy("1.2.826.0.1.3680043.2.1.2"),
                   c = CtCopy("1.2.826.0.1.3680043.2.1.3");
    for (const fs::path& f : {a, b, c})
        m_send->SetInfo(hd, 4, Q(f));
    // In DICOM mode field 4 reads as empty after adding files, because they go into the list.
    EXPECT_EQ(m_send->GetInfo(hd, 4), "");  // DICOM mode keeps a list instead
    ASSERT_TRUE(m_send->SendBegin(hd));
    ASSERT_TRUE(WaitResults(3));
    ASSERT_EQ(m_results.size(), 3u);
    // The files were added a, b, c and are sent c, b, a, so the results come in that order.
    const char* const order[] = {"1.2.826.0.1.3680043.2.1.3", "1.2.826.0.1.3680043.2.1.2", "1.2.826.0.1.3680043.2.1.1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_results[i].code, 0);
        EXPECT_EQ(m_results[i].instance, order[i]);
    }
    EXPECT_EQ(m_results[0].path, Q(c));
    for (const fs::path& f : {a, b, c}) {
        const std::string uid = f.stem().string().substr(3);
        // storescp names each stored file after its modality prefix and SOP Instance UID.
        const fs::path stored = received.Path() / ("CT." + uid);
        ASSERT_TRUE(fs::exists(stored)) << stored;
        // An empty first difference means the stored data set's dump matches the source's.
        EXPECT_EQ(storage_test::FirstDifference(storage_test::DataSetText(f), storage_test::DataSetText(stored)), "");
    }
    EXPECT_EQ(m_send->GetCount(), 0);
    // The list went with the send.
    m_results.clear();
    // The list was used up by the first send, so a second SendBegin still succeeds but reports
    // nothing.
    ASSERT_TRUE(m_send->SendBegin(hd));
    ASSERT_TRUE(WaitResults(0));
    EXPECT_TRUE(m_results.empty());
}

TEST_F(SendImageCtrlTest, EveryFileOfAFailedDicomSendGetsResultOne)
{
    TempFolder received;
    const int port = storage_test::FreePort();
    StoreScp scp(received.Path(), port);
    const fs::path good = CtCopy("1.2.826.0.1.3680043.2.1.7");
    const fs::path notDicom = m_dir.Path() / "text.txt";
    std::ofstream(notDicom) << "not an image";
    const fs::path mr = storage_test::PydicomFiles() / "MR_small.dcm";  // a class not negotiated

    // An unreadable file and an object of another class among good ones.
    const long hd = DicomGate(port);
    for (const fs::path& f : {good, notDicom, mr, m_dir.Path() / "missing.dcm"})
        m_send->SetInfo(hd, 4, Q(f));
    ASSERT_TRUE(m_send->SendBegin(hd));
    ASSERT_TRUE(WaitResults(4));
    ASSERT_EQ(m_results.size(), 4u);
    // The results come in reverse order of adding, so the missing file comes first and the good CT
    // file last.
    EXPECT_EQ(m_results[0].code, 1);  // missing
    EXPECT_EQ(m_results[1].code, 1);  // MR on a CT context
    EXPECT_EQ(m_results[2].code, 1);  // not DICOM
    EXPECT_EQ(m_results[3].code, 0);
    EXPECT_EQ(m_results[3].path, Q(good));

    // Nobody at the address; a called title the peer refuses.
    m_results.clear();
    const long nobody = DicomGate(storage_test::FreePort(), "NOBODY");
    m_send->SetInfo(nobody, 4, Q(good));
    // The same file added twice gives two results, one per list entry.
    m_send->SetInfo(nobody, 4, Q(good));
    ASSERT_TRUE(m_send->SendBegin(nobody));
    ASSERT_TRUE(WaitResults(2));
    EXPECT_EQ(m_results.size(), 2u);
    for (const Result& r : m_results)
        EXPECT_EQ(r.code, 1);
    EXPECT_EQ(m_send->GetCount(), 0);
    EXPECT_TRUE(m_send->CloseGate("NOBODY"));

    // A peer that takes the connection and never answers the association request.
    m_results.clear();
    // Lowers the idle bound so the association request to the silent peer gives up after 1 s. It
    // is restored right after waiting, before any assertion on the code can stop the test.
    CSendObject::SetIdleBound(1s);
    TempFolder silentOut;
    const int silentPort = storage_test::FreePort();
    QProcess silent;
    silent.start("/usr/bin/python3", {SOURCE_DIR "/tcp_gate_peer.py", "receive", QString::number(silentPort),
                                      Q(silentOut.Path()), "0", "1"});
    ASSERT_TRUE(silent.waitForReadyRead(10000));
    const long quiet = DicomGate(silentPort, "SILENT");
    m_send->SetInfo(quiet, 4, Q(good));
    ASSERT_TRUE(m_send->SendBegin(quiet));
    ASSERT_TRUE(WaitResults(1));
    CSendObject::SetIdleBound(180s);
    EXPECT_EQ(m_results.at(0).code, 1);
    // The peer process must end once the sender has given up on it.
    EXPECT_TRUE(test_support::WaitEnded(silent, 10000));
}

// A storage SCP whose second C-STORE answer does not answer that request (or
// comes on a presentation context never negotiated), or carries a status wider
// than the command dictionary's US, or a data set: that
// file fails, the association is given up (as dcmtk's storescu does on a wrong
// message ID) and the file after it fails too; the one before it was stored. A
// data set the answer did not announce fails the file whose answer it stands
// before. A peer that accepts the context in a transfer syntax the sender never
// proposed is sent nothing: every file fails.
TEST_F(SendImageCtrlTest, AnAnswerThatIsNotTheRequestsFailsThatFile)
{
    struct Case {
        const char* mode;
        // One code per file in the order the files are sent.
        std::vector<long> codes;
        int stores;       // C-STORE requests the peer received
        const char* end;  // how the association ended, as the peer saw it
        const char* why;  // what the sender logged
    };
    const Case cases[] = {
        {"honest", {0, 0, 0}, 3, "release", ""},
        {"other-id", {0, 1, 1}, 2, "abort", "not to message ID"},
        {"no-id", {0, 1, 1}, 2, "abort", "names no request"},
        {"wide-id", {0, 1, 1}, 2, "abort", "names no request"},
        {"wide-status", {0, 1, 1}, 2, "abort", "no status of 2 bytes"},  // its first two bytes read 0x0000
        {"with-data", {0, 1, 1}, 2, "abort", "C-STORE response carries a data set"},
        {"stray-data", {0, 0, 1}, 3, "abort", "a data set came before the answer's command"},
        {"other-context", {0, 1, 1}, 2, "abort", "context 3, which was not negotiated, not on context 1"},
        {"big-endian", {1, 1, 1}, 0, "release", "transfer syntax 1.2.840.10008.1.2.2, which was not proposed"},
    };
    std::vector<fs::path> files;
    for (int i = 1; i <= 3; ++i)
        files.push_back(CtCopy("1.2.826.0.1.3680043.2.1.3" + std::to_string(i)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_results.clear();
        const fs::path log = m_dir.Path() / (std::string(c.mode) + ".log");
        const int port = storage_test::FreePort();
        QProcess peer;
        // The lying peer gets its port, the mode naming its lie, the argument 2, and the log file
        // where it records each store and how the association ended.
        peer.start("/usr/bin/python3", {SOURCE_DIR "/lying_store_scp.py", QString::number(port), c.mode, "2", Q(log)});
        ASSERT_TRUE(peer.waitForReadyRead(10000));
        const long hd = DicomGate(port, QString("LIAR-") + c.mode);
        // The list is sent from its last entry first, so adding the files in reverse makes
        // files[0] go first. Then codes[i] and m_results[i] belong to files[i].
        for (auto it = files.rbegin(); it != files.rend(); ++it)  // the list is sent head first
            m_send->SetInfo(hd, 4, Q(*it));
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(m_send->SendBegin(hd));
        const bool answered = WaitResults(3);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        ASSERT_TRUE(test_support::WaitEnded(peer, 30000));
        std::vector<long> codes;
        for (const Result& r : m_results)
            codes.push_back(r.code);
        EXPECT_EQ(codes, c.codes);
        ASSERT_EQ(m_results.size(), 3u);
        EXPECT_EQ(m_results[1].path, Q(files[1]));
        const std::string seen = Read(log);
        EXPECT_NE(seen.find(c.end), std::string::npos) << seen;
        std::size_t stores = 0;
        // Counts the peer's "store " log entries, one per C-STORE request it received. Example:
        // with other-id the third file is never sent, so 2.
        for (std::size_t at = seen.find("store "); at != std::string::npos; at = seen.find("store ", at + 1))
            ++stores;
        EXPECT_EQ(stores, std::size_t(c.stores)) << seen;
        EXPECT_NE(logged.find(c.why), std::string::npos) << logged;
        // Each case opens a gate with its own title, and closing it keeps the next case's FindGate
        // unambiguous.
        EXPECT_TRUE(m_send->CloseGate(QString("LIAR-") + c.mode));
    }
}

TEST_F(SendImageCtrlTest, DicomSendReachesOrthanc)
{
    TempFolder orthancDir;
    const int dicomPort = storage_test::FreePort();
    const int httpPort = storage_test::FreePort();
    QJsonObject config{
        {"Name", "SendTestPeer"},
        {"StorageDirectory", Q(orthancDir.Path() / "storage")},
        {"IndexDirectory", Q(orthancDir.Path() / "index")},
        {"HttpPort", httpPort},
        {"DicomPort", dicomPort},
        {"DicomAet", "ORTHANC"},
        {"RemoteAccessAllowed", false},
        {"AuthenticationEnabled", false},
        {"Plugins", QJsonArray{}},
    };
    const fs::path file = orthancDir.Path() / "orthanc.json";
    std::ofstream(file) << QJsonDocument(config).toJson().toStdString();
    QProcess orthanc;
    const QString log = Q(orthancDir.Path() / "orthanc.log");
    orthanc.setStandardOutputFile(log);
    orthanc.setStandardErrorFile(log, QIODevice::Append);
    orthanc.start("Orthanc", {Q(file)});
    ASSERT_TRUE(orthanc.waitForStarted(10000));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(httpPort);
    bool ready = false;
    // Polls Orthanc's /system over HTTP up to 120 times, pumping 500 ms between tries and bounding
    // each curl call to 5 s, until the server answers.
    for (int attempt = 0; attempt < 120 && !ready; ++attempt) {
        ready = RunTool("curl", {"-sf", url + "/system"}, 5s).exitCode == 0;
        if (!ready)
            platform::PumpFor(500ms);
    }
    ASSERT_TRUE(ready) << "Orthanc did not come up; see " << log.toStdString();

    const long hd = DicomGate(dicomPort, "ORTHANC");
    const std::string uids[] = {"1.2.826.0.1.3680043.2.1.21", "1.2.826.0.1.3680043.2.1.22"};
    for (const std::string& uid : uids)
        m_send->SetInfo(hd, 4, Q(CtCopy(uid)));
    ASSERT_TRUE(m_send->SendBegin(hd));
    ASSERT_TRUE(WaitResults(2));
    for (const Result& r : m_results)
        EXPECT_EQ(r.code, 0);
    // The expanded instance list carries each instance's tags, so each sent SOP Instance UID must
    // appear somewhere in its text.
    auto found = RunTool("curl", {"-sf", url + "/instances?expand"});
    ASSERT_EQ(found.exitCode, 0);
    for (const std::string& uid : uids)
        EXPECT_TRUE(found.output.contains(QString::fromStdString(uid))) << uid;

    orthanc.terminate();
    // Orthanc gets 15 s to stop after terminate before it is killed.
    if (!orthanc.waitForFinished(15000)) {
        orthanc.kill();
        orthanc.waitForFinished(5000);
    }
}

}  // namespace
