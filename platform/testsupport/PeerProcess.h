#pragma once
// Another program run beside a test or bench (a Python peer, a client or a second
// link process) while the caller's event loop keeps serving: its standard output
// is collected as the loop is pumped, and the lines it prints ("READY",
// "PORT n", "RESULT {json}") are looked up. Owns the process and ends it when
// destroyed. The thread that owns the event loop; failures are false / empty.

#include "platform/testsupport/ProcessWait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace test_support {

class PeerProcess {
public:
    // stopGraceMs: how long Stop waits for the program to end by itself once its
    // standard input is closed before it is killed (0: killed at once).
    PeerProcess(const QString& program, const QStringList& args, int stopGraceMs = 0) : m_stopGraceMs(stopGraceMs)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, args);
    }
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool WaitStarted(int ms) { return test_support::WaitStarted(m_process, ms); }
    qint64 ProcessId() const { return m_process.processId(); }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }

    // Writes input to the program's standard input and closes it.
    void Feed(const QByteArray& input)
    {
        m_process.write(input);
        m_process.closeWriteChannel();
    }

    // Pumps the event loop, collecting the program's output, until done() holds or
    // ms passed; done() at the end.
    bool PumpUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_out += m_process.readAllStandardOutput();
            if (done() || timer.elapsed() >= ms)
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        m_out += m_process.readAllStandardOutput();
        return done();
    }
    // Pumps until the program printed a line starting with marker or ended; true
    // when the marker came.
    bool WaitMarker(const QByteArray& marker, int ms)
    {
        return PumpUntil([&] { return Line(marker).has_value() || !Running(); }, ms) && Line(marker).has_value();
    }
    // Pumps until the program ended; true when it did within ms.
    bool WaitFinished(int ms)
    {
        return PumpUntil([&] { return !Running(); }, ms);
    }

    int ExitCode() const { return m_process.exitCode(); }
    bool ExitedCleanly() const { return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0; }
    // Standard output collected so far.
    const QByteArray& Output() const { return m_out; }
    QByteArray ErrorOutput() { return m_process.readAllStandardError(); }

    // The rest of the first output line that starts with marker.
    std::optional<QString> Line(const QByteArray& marker) const
    {
        for (const QByteArray& line : m_out.split('\n'))
            if (line.startsWith(marker))
                return QString::fromUtf8(line.mid(marker.size()));
        return std::nullopt;
    }
    // The object of the "RESULT {...}" line, or empty.
    QJsonObject Result() const
    {
        std::optional<QString> json = Line("RESULT ");
        return json ? QJsonDocument::fromJson(json->toUtf8()).object() : QJsonObject();
    }

    // Closes the program's standard input, gives it the grace time to end, then
    // kills it.
    void Stop()
    {
        if (!Running())
            return;
        m_process.closeWriteChannel();
        if (m_stopGraceMs > 0 && test_support::WaitEnded(m_process, m_stopGraceMs))
            return;
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
    QByteArray m_out;
    int m_stopGraceMs;
};

}  // namespace test_support
