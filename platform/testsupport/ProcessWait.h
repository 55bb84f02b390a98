#pragma once
// Waits on a QProcess that hold however early the program ends. QProcess's own
// waitForStarted / waitForFinished answer false for a program that already ended
// (its end seen while the caller's event loop turned, or by an earlier wait), so
// a peer that finishes quickly on a busy machine would read as one that hung.
// These look at the process's state instead. The thread that owns the process.

#include <QProcess>

namespace test_support {

// True once the program has ended, before the call or within ms; false when it
// never started or still runs after ms.
inline bool WaitEnded(QProcess& process, int ms)
{
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(ms);
    return process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart;
}

// True once the program has started, within ms, whether it still runs or has
// already ended; false when it could not be started.
inline bool WaitStarted(QProcess& process, int ms)
{
    if (process.state() == QProcess::Starting)
        process.waitForStarted(ms);
    return process.state() == QProcess::Running ||
           (process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart);
}

// WaitEnded and an exit of the program's own with code 0.
inline bool EndedCleanly(QProcess& process, int ms)
{
    return WaitEnded(process, ms) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace test_support
