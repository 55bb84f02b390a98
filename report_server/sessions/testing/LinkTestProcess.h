#pragma once
// Helpers of the session tests that talk over loopback: a free port, and running
// an outside client (the raw-socket script or the link client program) while the
// test's event loop keeps serving. Test-only; the test's main thread.

#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace session_test {

// A loopback port nobody listens on now (the OS picks it).
using test_support::FreeLoopbackPort;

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
    test_support::PeerProcess client(program, args);
    if (!client.WaitStarted(10000))
        return run;
    client.Feed(input);
    if (!client.WaitFinished(60000))
        return run;  // killed when client goes
    run.finished = true;
    run.exitCode = client.ExitCode();
    run.output = QString::fromUtf8(client.Output()) + QString::fromUtf8(client.ErrorOutput());
    run.result = client.Result();
    return run;
}

inline QString ScriptPath(const char* name)
{
    return qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/report_server/sessions/tests/" + name;
}

// Runs a plan of the raw-socket client against the sessions served on port; the
// messages received, per connection name.
inline QJsonObject RunPlan(int port, const QJsonArray& plan)
{
    ClientRun run = RunClient("/usr/bin/python3", {ScriptPath("session_client.py"), "plan", QString::number(port)},
                              QJsonDocument(plan).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    return run.result;
}

// One step of a plan.
inline QJsonArray Step(std::initializer_list<QJsonValue> values)
{
    return QJsonArray(values);
}

// The command codes of a connection's messages, in order.
inline std::vector<int> Codes(const QJsonValue& log)
{
    std::vector<int> codes;
    for (const QJsonValue& m : log.toArray())
        codes.push_back(m.toArray()[0].toInt());
    return codes;
}

// The text of a connection's first message with that code, or "<none>".
inline QString TextOf(const QJsonValue& log, int code)
{
    for (const QJsonValue& m : log.toArray())
        if (m.toArray()[0].toInt() == code)
            return m.toArray()[2].toString();
    return "<none>";
}

}  // namespace session_test
