#pragma once
// Helpers of the link tests: the event-loop pump with a bound, whole-file reads,
// the file-size limit that makes writes fail, and running the independent Python
// peers and fixture writers of this folder.

#include "platform/testsupport/FileSizeLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace link_test {

using test_support::FileSizeLimit;

inline bool PumpUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The scripts' folder: from the environment CTest passes, else the one the build
// recorded.
inline QString TestScript(const char* name)
{
    QString root = qEnvironmentVariable("PROJECT_SOURCE_DIR");
    QString folder = root.isEmpty() ? QStringLiteral(LINK_TEST_SCRIPT_DIR) : root + "/message_link/tests";
    return folder + "/" + name;
}

// Runs a script of this folder with the system's Python; true when it exits 0.
inline bool RunScript(const char* name, const QStringList& args, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("/usr/bin/python3", QStringList{TestScript(name)} + args);
    if (!process.waitForFinished(30000))
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace link_test
