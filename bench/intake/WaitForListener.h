#pragma once
// Waits for a receiver the bench just started (storescp, Orthanc) to accept
// connections on 127.0.0.1:port, keeping the thread's events flowing, instead
// of a fixed pause that a loaded machine may outlast. Each check connects and
// closes at once; the receivers take that for a peer that left.

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/LoopbackPort.h"

#include <QProcess>

#include <chrono>

namespace bench {

// True once something accepts on the port; false when `program` ended first or
// `bound` passed.
inline bool WaitForListener(const QProcess& program, int port,
                            std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    bool ended = false;
    const bool listening = platform::PumpUntil(
        [&] {
            ended = program.state() == QProcess::NotRunning;
            return ended || test_support::AcceptsConnections(port);
        },
        bound);
    return listening && !ended;
}

}  // namespace bench
