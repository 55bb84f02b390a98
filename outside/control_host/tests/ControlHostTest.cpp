// The control host driving a test control: calls by name and DISPID, properties,
// out-parameters, refusals, events from a worker; and the host program itself run
// on a script file.

#include "outside/control_host/ControlHost.h"
#include "outside/control_host/testing/EchoControl.h"

#include "platform/settings/SettingsStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace control_host {
namespace {

class ControlHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own registry. The control is created by a lower-case ProgID, and the
        // assertion requires that lookup to succeed.
        ASSERT_TRUE(m_registry.AddModule(EchoModule()));
        ASSERT_TRUE(m_host.Create(QStringLiteral("echo.echoctrl.1")));
    }

    // Runs the lines and returns what the host wrote.
    QStringList Run(const QStringList& lines, int* refused = nullptr)
    {
        // Clearing the output makes each Run return only its own lines, while the host keeps its
        // event counts across runs.
        m_output.clear();
        const int r = m_host.RunLines(lines);
        if (refused)
            *refused = r;
        return m_output;
    }

    platform::ClassRegistry m_registry;
    QStringList m_output;
    // This member is declared after m_registry and m_output, so both already exist when the host
    // is constructed.
    ControlHost m_host{m_registry, [this](const QString& line) { m_output << line; }};
};

TEST_F(ControlHostFixture, CallsMembersByNameAndDispid)
{
    int refused = -1;
    // The put replies "(empty)", "ECHO" reaches Echo despite its case, and "#1" passes quoted text
    // that holds a blank. The prefix read then returns ">", and "#4 1.5 2" gives 3.5.
    const QStringList out = Run({"prefix = \">\"", "ECHO ab 2", "#1 \"影 像\" 1", "prefix", "#4 1.5 2"},
                                &refused);
    EXPECT_EQ(refused, 0);
    const QStringList expected = {
        "result prefix = (empty)",
        "event Echoed 1 \"ab\"",
        "result Echo = \">abab\"",
        "event Echoed 1 \"影 像\"",
        "result Echo = \">影 像\"",
        "result prefix = \">\"",
        "result Add = 3.5",
    };
    EXPECT_EQ(out, expected);
}

TEST_F(ControlHostFixture, NamedResultsPassOnToLaterCalls)
{
    int refused = -1;
    // sum is 3.5 and Add $sum $sum gives 7; text is "ab", so Echo $text 2 gives "abab". The
    // $nothing line is refused, and Measure $text reports length 2.
    const QStringList out = Run({"sum := Add 1.5 2", "Add $sum $sum", "text := Echo ab 1", "Echo $text 2",
                                 "Add $nothing 1", "Measure $text 0 \"\""},
                                &refused);
    EXPECT_EQ(refused, 1);
    const QStringList expected = {
        "result Add = 3.5",
        "result Add = 7",
        "event Echoed 1 \"ab\"",
        "result Echo = \"ab\"",
        "event Echoed 1 \"ab\"",
        "result Echo = \"abab\"",
        "error Add: no result named $nothing",
        "result Measure = True",
        "out 2 = 2",
        "out 3 = \"AB\"",
    };
    EXPECT_EQ(out, expected);
}

TEST_F(ControlHostFixture, PrintsOutParameters)
{
    // Out-parameters are numbered by argument position: "abc d" has length 5 in argument 2 and its
    // upper-case form in argument 3.
    const QStringList out = Run({"Measure \"abc d\" 0 \"\""});
    const QStringList expected = {"result Measure = True", "out 2 = 5", "out 3 = \"ABC D\""};
    EXPECT_EQ(out, expected);
}

TEST_F(ControlHostFixture, RefusedLinesAreReportedAndTheScriptGoesOn)
{
    struct Case {
        const char* line;
        const char* errorStart;
    };
    // Each case is a refused line followed by "Add 1 1", which must still run. 99999 overflows
    // Echo's short, and "x" cannot become Measure's long. No worker runs, so "waitfor Done" sees 0
    // of 1, and "waitfile /tmp" lacks its milliseconds.
    const Case cases[] = {
        {"Nothing 1", "error unknown member Nothing"},
        {"Echo ab", "error Echo: bad parameter count"},
        {"Echo ab many", "error Echo: type mismatch"},
        {"Echo ab 99999", "error Echo: overflow"},
        {"Measure abc x \"\"", "error Measure: argument 2 (x) is not a I4"},
        {"#77", "error #77: member not found"},
        {"Echo \"open", "error unterminated quoted text"},
        {"wait soon", "error usage: wait"},
        {"waitfor Done 1 10", "error waitfor Done: 0 of 1 after 10 ms"},
        {"waitfile /nonexistent/done 10", "error waitfile /nonexistent/done: not there after 10 ms"},
        {"waitfile /tmp", "error usage: waitfile"},
    };
    for (const Case& c : cases) {
        int refused = 0;
        const QStringList out = Run({QString::fromUtf8(c.line), "Add 1 1"}, &refused);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(refused, 1);
        ASSERT_EQ(out.size(), 2);
        EXPECT_TRUE(out[0].startsWith(QString::fromUtf8(c.errorStart))) << out[0].toStdString();
        EXPECT_EQ(out[1], QStringLiteral("result Add = 2"));
    }
}

TEST_F(ControlHostFixture, WaitsForEventsRaisedByAWorker)
{
    // "quit" stops the script before "Add 1 1", so exactly 52 lines arrive: one result, 50 ticks
    // in order, and Done.
    const QStringList out = Run({"StartTicks 50", "waitfor Done 1 10000", "quit", "Add 1 1"});
    ASSERT_EQ(out.size(), 1 + 50 + 1) << out.join('\n').toStdString();
    EXPECT_EQ(out.front(), QStringLiteral("result StartTicks = True"));
    for (int n = 1; n <= 50; ++n)
        EXPECT_EQ(out[n], QStringLiteral("event Tick 2 %1 \"tick %1\"").arg(n));
    EXPECT_EQ(out.back(), QStringLiteral("event Done 3 50"));
    EXPECT_TRUE(m_host.QuitRequested());
}

TEST_F(ControlHostFixture, WaitsForOneParticularEvent)
{
    // The worker raises Tick 1..50 then Done 50: waiting for "Tick 20" returns once
    // the twentieth tick is in, not after the first one.
    int refused = -1;
    // The doubled blank and the lower-case name still match "Tick 20", because matching ignores
    // case and runs of blanks.
    QStringList out = Run({"StartTicks 50", "waitfor \"tick  20\" 1 10000"}, &refused);
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(out.contains(QStringLiteral("event Tick 2 20 \"tick 20\""))) << out.join('\n').toStdString();
    EXPECT_EQ(m_host.EventCount(QStringLiteral("Tick 20")), 1);
    // Every argument of the line counts; a value no event had never arrives.
    out = Run({"waitfor \"Done 50\" 1 10000", "waitfor \"Tick 20 \\\"tick 20\\\"\" 1 10", "waitfor \"Tick 7\" 2 10"},
              &refused);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(out.back(), QStringLiteral("error waitfor Tick 7: 1 of 2 after 10 ms"));
    // A bare name counts every event of that name, here all 50 ticks.
    EXPECT_EQ(m_host.EventCount(QStringLiteral("Tick")), 50);
    EXPECT_EQ(m_host.EventCount(QStringLiteral("Done 49")), 0);
}

TEST_F(ControlHostFixture, WaitsForAFileToAppear)
{
    // The file is made by a timer that fires only while the host runs its loop,
    // as a test's peer makes it from outside once it is done.
    QTemporaryDir folder;
    const QString done = folder.filePath(QStringLiteral("done"));
    // The timer fires only while the host's event loop runs, so the file appears only if waitfile
    // spins that loop. Opening the file for writing creates it.
    QTimer::singleShot(100, [&] { QFile(done).open(QIODevice::WriteOnly); });
    int refused = -1;
    const QStringList out = Run({QStringLiteral("waitfile \"%1\" 60000").arg(done), "Add 1 1"}, &refused);
    EXPECT_EQ(refused, 0) << out.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(done));
    EXPECT_EQ(out.back(), QStringLiteral("result Add = 2"));
}

// Uses no fixture. After an unknown ProgID, RunLine also fails because there is no control.
TEST(ControlHostCreate, UnknownProgIdIsAnError)
{
    platform::ClassRegistry registry;
    registry.AddModule(EchoModule());
    QStringList out;
    ControlHost host(registry, [&](const QString& line) { out << line; });
    EXPECT_FALSE(host.Create(QStringLiteral("ECHO.EchoCtrl.2")));
    ASSERT_EQ(out.size(), 1);
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("error unknown ProgID"))) << out[0].toStdString();
    EXPECT_FALSE(host.RunLine(QStringLiteral("Add 1 2")));
}

// The host program with the test controls lies beside this test in the program folder.
QString HostProgram()
{
    // The host program is looked up in the test executable's own folder.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ControlHostWithTestControls");
}

struct ProgramRun {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// Closing the write channel lets a host that reads standard input see the end of its input.
// exitCode stays -1 when the process fails to start, times out or crashes.
ProgramRun RunProgram(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(HostProgram(), arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        run.errors = HostProgram() + QStringLiteral(": ") + process.errorString();
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (process.exitStatus() != QProcess::NormalExit)
        run.errors = process.errorString() + QLatin1Char('\n');
    // SkipEmptyParts drops the empty piece after the final newline.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors += QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(ControlHostProgram, RunsAScriptFileAndPrintsTheEvents)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("echo.txt"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comment line prints nothing; "#1 \"文本\" 2" shows that non-ASCII text passes through the
    // file's UTF-8 decoding and the output.
    file.write("// worker events, then a call and its event\n"
               "StartTicks 3\n"
               "waitfor Done 1 10000\n"
               "#1 \"文本\" 2\n"
               "Measure xyz 0 \"\"\n");
    file.close();

    const ProgramRun run = RunProgram({QStringLiteral("ECHO.EchoCtrl.1"), script});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList expected = {
        "result StartTicks = True",
        "event Tick 2 1 \"tick 1\"",
        "event Tick 2 2 \"tick 2\"",
        "event Tick 2 3 \"tick 3\"",
        "event Done 3 3",
        "event Echoed 1 \"文本\"",
        "result Echo = \"文本文本\"",
        "result Measure = True",
        "out 2 = 3",
        "out 3 = \"XYZ\"",
    };
    EXPECT_EQ(run.lines, expected) << run.lines.join('\n').toStdString();
}

TEST(ControlHostProgram, CommandLineCallsStandardInputAndExitCodes)
{
    // Both -c lines run, but one is refused, so the exit status is 1.
    ProgramRun run = RunProgram({"ECHO.EchoCtrl.1", "-c", "Add 2 3", "-c", "Nothing"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, (QStringList{"result Add = 5", "error unknown member Nothing"}));

    // The script comes from standard input, and "quit" keeps "Echo never 1" from running.
    run = RunProgram({"ECHO.EchoCtrl.1"}, "Echo hi 1\nquit\nEcho never 1\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{"event Echoed 1 \"hi\"", "result Echo = \"hi\""}));

    // The listing holds only the ProgID of the module this test program is linked with.
    run = RunProgram({"--list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{"ECHO.EchoCtrl.1"}));

    // An unknown ProgID and an empty command line both give status 2.
    run = RunProgram({"NO.SuchCtrl.1", "-c", "Add 1 1"});
    EXPECT_EQ(run.exitCode, 2);
    run = RunProgram({});
    EXPECT_EQ(run.exitCode, 2);
}

TEST(ControlHostProgram, RegistersTheLinkedLibrariesInTheSettingsStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test relies on this variable placing the program's default settings store in the
    // temporary folder, which the store below opens directly.
    env.insert(QStringLiteral("SETTINGS_ROOT"), dir.path());
    auto runWith = [&](const QString& option) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(HostProgram(), {option});
        EXPECT_TRUE(process.waitForFinished(30000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const platform::SettingsStore store(dir.path().toStdString());
    const std::string progIdKey = "Software\\Classes\\ECHO.EchoCtrl.1";
    EXPECT_EQ(runWith(QStringLiteral("--register")), QStringLiteral("registered ECHO"));
    // The ProgID key's CLSID is the control class GUID given in EchoModule.
    EXPECT_EQ(store.ReadString(progIdKey, "CLSID"), "{5E7D0C1B-1B2C-4D3E-8F40-112233445566}");
    EXPECT_EQ(runWith(QStringLiteral("--unregister")), QStringLiteral("unregistered ECHO"));
    // Unregistering removes the whole ProgID key.
    EXPECT_FALSE(store.KeyExists(progIdKey));
}

}  // namespace
}  // namespace control_host
