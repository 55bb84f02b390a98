// The file shell control: CTN reads judged by dcmdump, the modality dictionaries,
// edit handles written and read back by dcmdump and dcmdjpeg, and the stamping
// queue with its PassInfo events.

#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/StampQueue.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "platform/automation/Variant.h"
#include "platform/loop/PumpingWait.h"
#include "platform/paths/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using namespace edit_test;
namespace fs = std::filesystem;

namespace {

// A PassInfo with all three texts empty is the event that closes a run; WaitForFinalEvent and the
// expected lists rely on this.
struct PassInfo {
    QString uid, destination, host;
    bool operator==(const PassInfo&) const = default;
};

// Lets gtest print PassInfo values as their three texts in failure messages.
void PrintTo(const PassInfo& info, std::ostream* os)
{
    *os << "{" << info.uid.toStdString() << ", " << info.destination.toStdString() << ", " << info.host.toStdString()
        << "}";
}

class FileShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only kPassInfo events are kept. An argument that is not a string becomes "?", so it
        // shows up as a mismatch rather than as an empty field that could look like the closing
        // event.
        m_shell.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == CVEDEZEdadUdezaCtrl::kPassInfo)
                m_passInfo.push_back({args[0].ToBStr().value_or("?"), args[1].ToBStr().value_or("?"),
                                      args[2].ToBStr().value_or("?")});
        });
    }

    // Copies CT_small to name in the scratch folder.
    QString CopyCt(const std::string& name)
    {
        fs::copy_file(Pydicom("CT_small.dcm"), m_folder.File(name));
        return QString::fromStdString(m_folder.File(name));
    }
    // Command 49 queues the UID, source and destination set just before it. That is why it comes
    // last: an empty destination at that moment queues nothing, as the three-job test shows.
    void Queue(const QString& source, const QString& destination, const QString& uid)
    {
        m_shell.PassCommand(45, uid);
        m_shell.PassCommand(46, source);
        m_shell.PassCommand(47, destination);
        m_shell.PassCommand(49, "");
    }
    // Events are reached by pumping the event loop. This returns true once the latest event is the
    // empty closing one, and false if the deadline passes first.
    bool WaitForFinalEvent(std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        return platform::PumpUntil([this] { return !m_passInfo.empty() && m_passInfo.back() == PassInfo{}; },
                                   deadline);
    }

    TempFolder m_folder;
    CVEDEZEdadUdezaCtrl m_shell;
    std::vector<PassInfo> m_passInfo;
};

// A dcmdump value without the NUL pad byte our writer gives odd-length texts.
std::string Text(const std::optional<std::string>& value)
{
    std::string text = value.value_or("");
    // Every NUL is removed, not only a trailing one; for the values compared here that is just the
    // pad byte.
    std::erase(text, '\0');
    return text;
}

std::string Unbracketed(const std::optional<std::string>& value)
{
    if (!value)
        return {};
    std::string text = *value;
    // Only one outer pair of brackets is stripped. "[]" becomes empty, and a value missing either
    // bracket is kept whole.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

TEST_F(FileShellTest, GetInfoReadsWhatDcmdumpShows)
{
    // The value-type numbers are passed to GetInfo as they stand; each case pairs one with a tag
    // read from both sample files.
    struct Case {
        long vr;
        std::uint16_t group, element;
    } cases[] = {{25, 0x0010, 0x0010}, {19, 0x0008, 0x0018}, {6, 0x0018, 0x0050}, {21, 0x0028, 0x0010},
                 {21, 0x0028, 0x0011}, {3, 0x0008, 0x0060}, {10, 0x0009, 0x1234}};
    for (const char* file : {"CT_small.dcm", "MR_small.dcm"}) {
        const std::string path = Pydicom(file);
        const long hd = m_shell.OpenFile(QString::fromStdString(path));
        ASSERT_NE(hd, 0) << file;
        for (const Case& c : cases) {
            char tag[10];
            // "%04x,%04x" yields nine characters, for example "0028,0010" for 0x0028 and 0x0010,
            // so the ten-byte buffer holds it with its NUL.
            std::snprintf(tag, sizeof tag, "%04x,%04x", c.group, c.element);
            SCOPED_TRACE(std::string(file) + " " + tag);
            // Where dcmdump shows no such element, Unbracketed gives an empty string, so the
            // control must answer empty too.
            EXPECT_EQ(m_shell.GetInfo(hd, c.vr, c.group, c.element).toStdString(), Unbracketed(DumpValue(path, tag)));
        }
        // Closing ends the handle: a second close fails and reads through the old handle give an
        // empty string.
        EXPECT_TRUE(m_shell.CloseFile(hd));
        EXPECT_FALSE(m_shell.CloseFile(hd));
        EXPECT_EQ(m_shell.GetInfo(hd, 25, 0x0010, 0x0010), "");
    }
    // A quote in a value comes back as a blank.
    const std::string quoted = MakeWithDump2dcm(m_folder, "quoted.dcm",
                                                "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                                "(0010,0010) PN [O'Brien^Pat]\n",
                                                "-q");
    ASSERT_FALSE(quoted.empty());
    const long quotedHd = m_shell.OpenFile(QString::fromStdString(quoted));
    ASSERT_NE(quotedHd, 0);
    EXPECT_EQ(m_shell.GetInfo(quotedHd, 25, 0x0010, 0x0010), "O Brien^Pat");
    // A value-type number the control does not know gives an empty answer even for an element that
    // exists.
    EXPECT_EQ(m_shell.GetInfo(quotedHd, 22, 0x0010, 0x0010), "");  // no such number
    m_shell.CloseFile(quotedHd);
    // A missing file gives handle 0, and every member refuses handle 0.
    EXPECT_EQ(m_shell.OpenFile(QString::fromStdString(m_folder.File("missing.dcm"))), 0);
    EXPECT_FALSE(m_shell.CloseFile(0));
    EXPECT_EQ(m_shell.GetInfo(0, 25, 0x0010, 0x0010), "");
}

TEST_F(FileShellTest, DictionariesAndSizes)
{
    struct Case {
        QString sopClass, type;
    } cases[] = {{"1.2.840.10008.5.1.4.1.1.2", "CT"},
                 {"1.2.840.10008.5.1.4.1.1.4", "MR"},
                 {"1.2.840.10008.5.1.4.1.1.2000.2.0001", "CAMEAR"},
                 {"1.2.840.10008.5.1.4.1.1.2 ", ""},
                 {"", ""}};
    for (const Case& c : cases) {
        // TypeDict matches the whole UID exactly, so a trailing space or an empty UID gives an
        // empty type.
        EXPECT_EQ(m_shell.TypeDict(c.sopClass), c.type) << c.sopClass.toStdString();
        if (!c.type.isEmpty()) {
            // Each known type maps back to its UID, so for these entries the two dictionaries are
            // inverses.
            EXPECT_EQ(m_shell.ModalityDict(c.type), c.sopClass);
        }
    }
    // ModalityDict is case sensitive: "ct" does not find "CT".
    EXPECT_EQ(m_shell.ModalityDict("ct"), "");
    // GetSize gives the file's byte count, and 0 for a file that does not exist.
    EXPECT_EQ(m_shell.GetSize(QString::fromStdString(Pydicom("CT_small.dcm"))),
              long(fs::file_size(Pydicom("CT_small.dcm"))));
    EXPECT_EQ(m_shell.GetSize(QString::fromStdString(m_folder.File("none"))), 0);
}

TEST_F(FileShellTest, EditHandlesWriteWhatWasSet)
{
    const QString source = CopyCt("source.dcm");
    const long hd = m_shell.ModifyDICOMFile(source);
    ASSERT_NE(hd, 0);
    // A tag is one 32-bit number with the group in the high half, so 0x00100010 is (0010,0010).
    EXPECT_TRUE(m_shell.ModifyItem(hd, 0x00100010, "Stamped^Name"));
    const std::string saved = m_folder.File("saved.dcm");
    ASSERT_TRUE(m_shell.SaveModify(hd, QString::fromStdString(saved)));
    // The value is read back from the saved copy, so the edit must have been written by
    // SaveModify.
    EXPECT_EQ(Text(DumpValue(saved, "0010,0010", "-f -ti")), "[Stamped^Name]");
    EXPECT_FALSE(m_shell.ModifyItem(hd, 0x00100010, "x"));  // freed by SaveModify
    EXPECT_FALSE(m_shell.CancelModify(hd));

    // 3 x 3 RGB, 8 bits: re-encoded as baseline JPEG.
    const long jpeg = m_shell.ModifyDICOMFile(QString::fromStdString(Pydicom("SC_rgb_small_odd.dcm")));
    ASSERT_TRUE(m_shell.ModifyItem(jpeg, 0x00100020, "ID-42"));
    const std::string converted = m_folder.File("converted.dcm");
    // 1.2.840.10008.1.2.4.50 is the JPEG baseline transfer syntax. The edit made before the
    // conversion must survive the re-encoding.
    ASSERT_TRUE(m_shell.ChangeFormat(jpeg, QString::fromStdString(converted), "1.2.840.10008.1.2.4.50"));
    // pydicom reads the converted file separately to confirm that the edited Patient ID came
    // through.
    EXPECT_EQ(RunTool("/usr/bin/python3 -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1],force=True);"
                      "print(d.PatientID)\" " + Quote(converted) + " 2>/dev/null")
                  .value_or(""),
              "ID-42\n");
    // 3 x 3 pixels of 3 bytes each make 27 bytes, so dcmdjpeg must decode at least the full pixel
    // data.
    EXPECT_GE(DecodeWithDcmdjpeg(m_folder, converted).size(), 27u);

    const long cancelled = m_shell.ModifyDICOMFile(source);
    // CancelModify frees a handle without writing anything.
    EXPECT_TRUE(m_shell.CancelModify(cancelled));
    // The loop runs once, with handle 0, which every edit member must refuse.
    for (long zero : {0L}) {
        EXPECT_FALSE(m_shell.CancelModify(zero));
        EXPECT_FALSE(m_shell.SaveModify(zero, "x"));
        EXPECT_FALSE(m_shell.ModifyItem(zero, 0x00100010, "x"));
        EXPECT_FALSE(m_shell.ChangeFormat(zero, "x", "y"));
    }
    EXPECT_EQ(m_shell.ModifyDICOMFile(QString::fromStdString(m_folder.File("missing"))), 0);
}

TEST_F(FileShellTest, ThreeJobsGiveThreePassInfoThenOneEmpty)
{
    // With an empty queue, BeginWait starts nothing and returns false.
    EXPECT_FALSE(m_shell.BeginWait());  // nothing queued
    // The commands below set the patient ID (1), series text (8), a private element (101), the
    // series description (104) and the host (44). The stamped files and events are checked against
    // these values.
    m_shell.PassCommand(0, "ignored");
    m_shell.PassCommand(1, "PID-7");
    m_shell.PassCommand(2, QString::fromUtf8("张三"));
    m_shell.PassCommand(8, "S1");
    m_shell.PassCommand(101, "Method");
    m_shell.PassCommand(104, "Series text");
    m_shell.PassCommand(44, "host-a");
    std::vector<PassInfo> expected;
    for (int i = 0; i < 3; ++i) {
        const QString source = CopyCt("In" + std::to_string(i) + ".dcm");
        const QString destination = QString::fromStdString(m_folder.File("Out" + std::to_string(i) + ".DCM"));
        Queue(source, destination, "1.2.3." + QString::number(i));
        expected.push_back({"1.2.3." + QString::number(i), destination, "host-a"});
    }
    // Clearing the destination makes the following 49 queue nothing, so the queue still holds
    // exactly three jobs.
    m_shell.PassCommand(47, "");
    m_shell.PassCommand(49, "");  // empty destination: nothing queued
    EXPECT_EQ(StampQueue::Instance().Size(), 3u);
    ASSERT_TRUE(m_shell.BeginWait());
    // A second BeginWait fails while the first run's worker exists.
    EXPECT_FALSE(m_shell.BeginWait());
    m_shell.PassCommand(0, "");  // ignored while the worker exists
    ASSERT_TRUE(WaitForFinalEvent());
    expected.push_back({});
    // Events come in queue order, each with its job's UID, destination and host, followed by the
    // one empty event.
    EXPECT_EQ(m_passInfo, expected);
    // The patient ID from command 1 stays in the control's own study record after the run.
    EXPECT_EQ(m_shell.State().info.Field(StudyInfoRecord::PatientID), "PID-7");

    const std::string out = m_folder.File("Out1.DCM");
    EXPECT_EQ(Text(DumpValue(out, "0010,0020", "-f -ti")), "[PID-7]");
    EXPECT_EQ(Text(DumpValue(out, "0020,0010", "-f -ti")), "[S1]");
    // A private element: dcmdump shows its bytes ("Method" and a pad byte).
    EXPECT_EQ(DumpValue(out, "4001,4000", "-f -ti").value_or("").substr(0, 17), "4d\\65\\74\\68\\6f\\64");
    EXPECT_EQ(Text(DumpValue(out, "0008,103e", "-f -ti")), "[Series text]");
    // Sex was never set: the file's own value stays.
    EXPECT_EQ(DumpValue(out, "0010,0040", "-f -ti"), DumpValue(Pydicom("CT_small.dcm"), "0010,0040"));
    // The source file of a stamped job is gone after the run.
    EXPECT_FALSE(fs::exists(m_folder.File("In1.dcm")));
}

TEST_F(FileShellTest, EqualPathsLeaveOneStampedFileAndMissingInputsNoDestination)
{
    const QString same = CopyCt("Same.dcm");
    m_shell.PassCommand(1, "SAME-ID");
    // With source and destination equal, the file is stamped in place. The host is empty because
    // this test never sets one.
    Queue(same, same, "1.1");
    // A missing input still produces an event with its UID, but with an empty destination and no
    // output file.
    Queue(QString::fromStdString(m_folder.File("missing.dcm")), QString::fromStdString(m_folder.File("out.dcm")),
          "1.2");
    ASSERT_TRUE(m_shell.BeginWait());
    ASSERT_TRUE(WaitForFinalEvent());
    EXPECT_EQ(m_passInfo, (std::vector<PassInfo>{{"1.1", same, ""}, {"1.2", "", ""}, {}}));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_folder.Path()))
        files.push_back(entry.path().filename().string());
    // Only Same.dcm remains: neither out.dcm nor any other file is left behind.
    EXPECT_EQ(files, std::vector<std::string>{"Same.dcm"});
    EXPECT_EQ(Text(DumpValue(same.toStdString(), "0010,0020", "-f -ti")), "[SAME-ID]");
}

TEST_F(FileShellTest, EndWaitDuringARunReportsOnlyTakenJobs)
{
    m_shell.PassCommand(1, "ID");
    // Forty jobs keep the run going long enough for EndWait to arrive while jobs are still queued.
    for (int i = 0; i < 40; ++i)
        Queue(CopyCt("in" + std::to_string(i)), QString::fromStdString(m_folder.File("out" + std::to_string(i))),
              QString::number(i));
    ASSERT_TRUE(m_shell.BeginWait());
    // EndWait empties the queue before it returns, and the events of jobs already taken have
    // arrived by then, without pumping.
    ASSERT_TRUE(m_shell.EndWait());
    EXPECT_EQ(StampQueue::Instance().Size(), 0u);
    ASSERT_LT(m_passInfo.size(), 40u);
    ASSERT_FALSE(m_passInfo.empty());
    for (std::size_t i = 0; i < m_passInfo.size(); ++i) {
        // Taken jobs are reported in queue order, so event i carries UID i, and each reported
        // destination was written.
        EXPECT_EQ(m_passInfo[i].uid, QString::number(i));
        EXPECT_TRUE(fs::exists(m_passInfo[i].destination.toStdString()));
    }
    // Jobs not taken were freed unreported and their inputs left alone.
    EXPECT_TRUE(fs::exists(m_folder.File("in39")));
    EXPECT_FALSE(fs::exists(m_folder.File("out39")));
    // Past the 40 ms tick that reports the end of a run: no final empty event after EndWait.
    platform::PumpPast(std::chrono::milliseconds(40));
    // The last event is a job's, not the empty closing one.
    EXPECT_NE(m_passInfo.back(), PassInfo{});
}

// Several file shell controls share the one stamping queue. A control that
// started nothing (a second capture panel's, an editor's) may stop or go while
// another control's run is under way: the run goes on and every event of it
// reaches the control that started it.
TEST_F(FileShellTest, AnotherControlLeavesARunItDidNotStartAlone)
{
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<CVEDEZEdadUdezaCtrl>&)> act;
    } cases[] = {
        {"destroyed", [](std::unique_ptr<CVEDEZEdadUdezaCtrl>& other) { other.reset(); }},
        {"EndWait", [](std::unique_ptr<CVEDEZEdadUdezaCtrl>& other) { EXPECT_TRUE(other->EndWait()); }},
    };
    constexpr int kJobs = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // m_shell and its events are reused by both cases, so the events are cleared and every
        // file name carries the case's prefix.
        m_passInfo.clear();
        const std::string prefix = std::string(c.name) + "-";
        auto other = std::make_unique<CVEDEZEdadUdezaCtrl>();
        std::vector<PassInfo> otherEvents;
        // The other control counts any PassInfo it receives, and it must receive none.
        other->Advise([&otherEvents](platform::DispId id, std::span<const platform::Variant>) {
            if (id == CVEDEZEdadUdezaCtrl::kPassInfo)
                otherEvents.push_back({});
        });
        m_shell.PassCommand(1, "RUN-ID");
        std::vector<PassInfo> expected;
        for (int i = 0; i < kJobs; ++i) {
            const QString destination = QString::fromStdString(m_folder.File(prefix + "out" + std::to_string(i)));
            Queue(CopyCt(prefix + "in" + std::to_string(i)), destination, QString::number(i));
            expected.push_back({QString::number(i), destination, ""});
        }
        expected.push_back({});
        ASSERT_TRUE(m_shell.BeginWait());
        // The other control must act while the run is still under way.
        ASSERT_FALSE(StampQueue::Instance().WorkerGone());
        c.act(other);
        ASSERT_TRUE(WaitForFinalEvent(std::chrono::seconds(120)));
        EXPECT_EQ(m_passInfo, expected);
        // After the run no worker remains and the queue is empty. The first and last jobs' files
        // show the whole run completed.
        EXPECT_TRUE(otherEvents.empty());
        EXPECT_FALSE(StampQueue::Instance().WorkerExists());
        EXPECT_EQ(StampQueue::Instance().Size(), 0u);
        for (int i : {0, kJobs - 1}) {
            const std::string out = m_folder.File(prefix + "out" + std::to_string(i));
            EXPECT_EQ(Text(DumpValue(out, "0010,0020", "-f -ti")), "[RUN-ID]") << out;
            EXPECT_FALSE(fs::exists(m_folder.File(prefix + "in" + std::to_string(i))));
        }
    }
}

// The control that started a run stops it when it goes, as an explicit EndWait
// would: the queue is left idle and another control can start a run of its own.
TEST_F(FileShellTest, TheStartingControlGoingStopsItsRun)
{
    auto starter = std::make_unique<CVEDEZEdadUdezaCtrl>();
    starter->PassCommand(1, "ID");
    for (int i = 0; i < 40; ++i) {
        starter->PassCommand(46, CopyCt("in" + std::to_string(i)));
        starter->PassCommand(47, QString::fromStdString(m_folder.File("out" + std::to_string(i))));
        starter->PassCommand(49, "");
    }
    ASSERT_TRUE(starter->BeginWait());
    ASSERT_FALSE(StampQueue::Instance().WorkerGone());
    // Destroying the starter stops its run. By the time reset returns there is no worker, the
    // queue is empty, and untaken inputs are still in place.
    starter.reset();
    EXPECT_FALSE(StampQueue::Instance().WorkerExists());
    EXPECT_EQ(StampQueue::Instance().Size(), 0u);
    EXPECT_TRUE(fs::exists(m_folder.File("in39")));  // not taken: left alone

    const QString destination = QString::fromStdString(m_folder.File("after.dcm"));
    // m_shell, which saw none of that run, can start its own, and its events hold only its one
    // job.
    Queue(CopyCt("after-in.dcm"), destination, "9.9");
    ASSERT_TRUE(m_shell.BeginWait());
    ASSERT_TRUE(WaitForFinalEvent());
    EXPECT_EQ(m_passInfo, (std::vector<PassInfo>{{"9.9", destination, ""}, {}}));
}

// The control hosted by ControlHost, called by name as an outside host would.
TEST(FileShellHosted, ControlHostReadsFilesThroughTheDispatchTable)
{
    // The ControlHost program is found under PROJECT_BINARY_DIR/bin.
    const std::string host = std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/ControlHost";
    const std::string ct = Pydicom("CT_small.dcm");
    // A fresh process hands out its first handle as 1 << 18; the script relies on it.
    const std::optional<std::string> out =
        RunTool(Quote(host) + " NIMBREL.VEDEZEdadUdezaCtrl.1 -c " + Quote("OpenFile \"" + ct + "\"") +
                " -c 'GetInfo 262144 25 16 16' -c 'GetInfo 262144 21 40 16' -c 'GetInfo 262144 19 8 24'"
                " -c 'GetInfo 262144 10 9 4660' -c 'CloseFile 262144' -c 'CloseFile 262144'"
                " -c 'TypeDict 1.2.840.10008.5.1.4.1.1.4' 2>/dev/null");
    // The script's numbers are decimal: 16 16 is (0010,0010), 40 16 is (0028,0010), 8 24 is
    // (0008,0018) and 9 4660 is (0009,1234).
    ASSERT_TRUE(out.has_value());
    // Each call prints one "result" line: strings in quotes, booleans as True or False, handles as
    // numbers.
    const std::string expected = "result OpenFile = 262144\n"
                                 "result GetInfo = \"" + Unbracketed(DumpValue(ct, "0010,0010")) + "\"\n"
                                 "result GetInfo = \"" + Unbracketed(DumpValue(ct, "0028,0010")) + "\"\n"
                                 "result GetInfo = \"" + Unbracketed(DumpValue(ct, "0008,0018")) + "\"\n"
                                 "result GetInfo = \"\"\n"
                                 "result CloseFile = True\n"
                                 "result CloseFile = False\n"
                                 "result TypeDict = \"MR\"\n";
    EXPECT_EQ(*out, expected);
}

// The DICOMDIR members answer through the control: patients of pydicom's
// directory as PatientInfo events, a new directory dcmtk accepts.
TEST(FileShellDirectories, PatientsComeAsEventsAndNewDirectoriesAreValid)
{
    TempFolder folder;
    // The inner block destroys the control before the program folder is reset after it.
    platform::SetProgramFolder(fs::path(folder.Path()));  // settings store below it
    {
        CVEDEZEdadUdezaCtrl shell;
        std::vector<std::pair<QString, QString>> patients;
        shell.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == CVEDEZEdadUdezaCtrl::kPatientInfo)
                patients.emplace_back(args[0].ToBStr().value_or("?"), args[1].ToBStr().value_or("?"));
        });
        const long hd = shell.OpenDicomDir(QString::fromStdString(Pydicom("dicomdirtests/DICOMDIR")));
        ASSERT_NE(hd, 0);
        // GetPatient raises one kPatientInfo event per patient record, with the ID and the name as
        // its first two arguments.
        shell.GetPatient(hd);
        EXPECT_EQ(patients, (std::vector<std::pair<QString, QString>>{{"77654033", "Doe^Archibald"},
                                                                      {"98890234", "Doe^Peter"}}));
        EXPECT_TRUE(shell.CloseDicomDir(hd));
        EXPECT_FALSE(shell.CloseDicomDir(hd));
        EXPECT_EQ(shell.OpenDicomDir(QString::fromStdString(folder.File("none"))), 0);

        const std::string created = folder.File("DICOMDIR");
        ASSERT_TRUE(shell.CreateDicomDir(QString::fromStdString(created)));
        // dcmtk's dcmftest must accept the directory that CreateDicomDir wrote.
        EXPECT_TRUE(RunTool("dcmftest " + Quote(created)).has_value());
    }
    platform::SetProgramFolder(std::nullopt);
}
