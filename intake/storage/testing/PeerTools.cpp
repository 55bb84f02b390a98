/*
 * Test helpers built on QProcess and the platform's event pumping. Outside dcmtk tools are started
 * and waited for while this thread keeps handling events. dcmdump output is reduced to a text that
 * two encodings of one data set share, so FirstDifference can compare an expected file with a
 * received one line by line. StoreScp owns a running storescp and probes it with echoscu through
 * the same RunTool path.
 */
#include "intake/storage/testing/PeerTools.h"

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/LoopbackPort.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace storage_test {

QString TempFolder::WithSlash(const std::string& sub) const
{
    // An empty sub gives the folder itself: with folder /tmp/t, "in" gives /tmp/t/in/ and no
    // argument gives /tmp/t/.
    std::filesystem::path p = sub.empty() ? m_path : m_path / sub;
    return QString::fromStdString(p.string() + "/");
}

int FreePort()
{
    return test_support::FreeLoopbackPort();
}

StoreScp::StoreScp(const std::filesystem::path& folder, int port)
{
    using namespace std::chrono_literals;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start("storescp", {"-od", QString::fromStdString(folder.string()), "-aet", "STORESCP", "--fork",
                                 QString::number(port)});
    m_process.waitForStarted(10000);
    // Each probe is an echoscu run of up to 10 s; between failed probes 200 ms of events are
    // pumped, for at most 100 probes.
    for (int attempt = 0; attempt < 100 && !Answers(port); ++attempt)
        platform::PumpFor(200ms);
}

StoreScp::~StoreScp()
{
    m_process.terminate();
    // Killed only when it has not ended 5 s after the terminate request.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool StoreScp::Answers(int port)
{
    return RunTool("echoscu", {"-aec", "STORESCP", "127.0.0.1", QString::number(port)}, std::chrono::seconds(10))
               .exitCode == 0;
}

ToolResult RunTool(const QString& program, const QStringList& args,
                   std::chrono::milliseconds bound)
{
    ToolResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // A program that does not start leaves exitCode at -1 and output empty.
    if (!process.waitForStarted(10000))
        return result;
    bool done = platform::PumpUntil(
        [&] { return process.state() == QProcess::NotRunning; }, bound);
    // Timed out: the process is killed and its output kept for the test's message, but exitCode
    // stays -1.
    if (!done) {
        process.kill();
        process.waitForFinished(5000);
        result.output = QString::fromLocal8Bit(process.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

std::string DataSetText(const std::filesystem::path& file)
{
    ToolResult dump = RunTool("dcmdump", {"-q", "+L", QString::fromStdString(file.string())});
    // A single warning, error or fatal line from dcmdump makes the whole text empty.
    if (dump.exitCode != 0 || dump.output.contains(QRegularExpression("^[WEF]:", QRegularExpression::MultilineOption)))
        return {};
    static const QRegularExpression groupLength(R"(^\([0-9a-f]{4},0000\))");
    static const QRegularExpression itemLength(R"(\((Item|Sequence) with (explicit|undefined) length)");
    std::ostringstream out;
    for (QString line : dump.output.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith('(') || line.startsWith("(0002,") || line.contains(groupLength) ||
            line.startsWith("(fffe,e00d)") || line.startsWith("(fffe,e0dd)") ||
            line.startsWith("(fffc,fffc)"))  // trailing padding: dcmtk's senders drop it
            continue;
        int note = line.indexOf('#');
        if (note >= 0)
            line.truncate(note);
        // Runs after the cut at '#': "(Sequence with undefined length #=2)" becomes "(Sequence
        // with undefined length ", then "(Sequence", the same as an explicit-length sequence.
        line.replace(itemLength, "(\\1");
        out << line.trimmed().toStdString() << '\n';
    }
    return out.str();
}

std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return {};
    std::istringstream a(expected), b(actual);
    std::string la, lb;
    for (int line = 1;; ++line) {
        bool ga = static_cast<bool>(std::getline(a, la));
        bool gb = static_cast<bool>(std::getline(b, lb));
        if (!ga)
            la = "(end)";
        if (!gb)
            lb = "(end)";
        if (la != lb || (!ga && !gb))
            return "line " + std::to_string(line) + ": expected \"" + la.substr(0, 120) +
                   "\" but found \"" + lb.substr(0, 120) + "\"";
    }
}

std::filesystem::path PydicomFiles()
{
    return "/usr/lib/python3/dist-packages/pydicom/data/test_files";
}

}  // namespace storage_test
