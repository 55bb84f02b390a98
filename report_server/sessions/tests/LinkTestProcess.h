#pragma once
// Helpers of the session tests that talk over loopback: a free port, and running
// an outside client (the raw-socket script or the link client program) while the
// test's event loop keeps serving. Test-only; the test's main thread.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace session_test {

// A loopback port nobody listens on now (the OS picks it).
inline int FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct ClientRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
    QJsonObject result;  // the "RESULT {...}" line
};

// Runs program with args, feeding input to its standard input, and serves the
// event loop until it ends (at most 60 s).
inline ClientRun RunClient(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    ClientRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.finished = true;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
    for (const QString& line : run.output.split('\n'))
        if (line.startsWith("RESULT "))
            run.result = QJsonDocument::fromJson(line.mid(7).toUtf8()).object();
    return run;
}

inline QString ScriptPath(const char* name)
{
    return qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/report_server/sessions/tests/" + name;
}

}  // namespace session_test
