#pragma once
// A control under test with every event it raises recorded (through the event
// interface hosts connect to), optional reactions to events, listening on a free
// port and an asynchronous runner for the Python peer.

#include "message_link/CCorvinaCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"
#include "message_link/tests/LinkTestSupport.h"
#include "platform/loop/RecordingMessageBox.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace link_test {

struct RaisedEvent {
    platform::DispId id;
    std::vector<platform::Variant> args;

    QString Str(size_t i) const { return args.at(i).ToBStr().value_or("?"); }
    int Int(size_t i) const { return args.at(i).ToI4().value_or(-99999); }
    double Real(size_t i) const { return args.at(i).ToR8().value_or(-99999.0); }
};

class RecordedControl {
public:
    RecordedControl() : control(std::make_unique<CCorvinaCtrl>())
    {
        // A listener that cannot start shows a box: in tests it is recorded, never
        // left waiting for a click.
        static platform::RecordingMessageBox boxes;
        static bool installed = (platform::InstallMessageBox(&boxes), true);
        (void)installed;
        control->Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            events.push_back({id, std::vector<platform::Variant>(args.begin(), args.end())});
            if (onEvent)
                onEvent(events.back());
        });
    }

    std::vector<RaisedEvent> Of(platform::DispId id) const
    {
        std::vector<RaisedEvent> found;
        for (const RaisedEvent& e : events)
            if (e.id == id)
                found.push_back(e);
        return found;
    }
    bool Has(platform::DispId id) const { return !Of(id).empty(); }

    std::unique_ptr<CCorvinaCtrl> control;
    std::vector<RaisedEvent> events;
    std::function<void(const RaisedEvent&)> onEvent;
};

using test_support::FreeLoopbackPort;

// Starts a listener under `title` on a free port (another test process may take
// a port between the lookup and the listen: then the next one is tried). The port,
// or 0.
inline int ListenOnFreePort(CCorvinaCtrl& control, const QString& title = "dunmark")
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int port = FreeLoopbackPort();
        if (control.CreateServer(title, port))
            return port;
    }
    return 0;
}

// The Python wire peer, run while the test pumps the event loop.
class WirePeer {
public:
    explicit WirePeer(const QStringList& args)
        : m_peer("/usr/bin/python3", QStringList{TestScript("wire_peer.py")} + args)
    {
    }

    // The port a listening peer printed, or 0.
    int WaitPort()
    {
        m_peer.PumpUntil([&] { return m_peer.Output().contains("\n") || !m_peer.Running(); }, 60000);
        return m_peer.Line("PORT ").value_or("0").toInt();
    }

    // Lets a peer that holds until told ("server-drain stdin") go on.
    void Release() { m_peer.Feed("go\n"); }

    // Pumps until the peer ended; its result object (empty when it failed).
    QJsonObject WaitResult(int ms = 60000)
    {
        m_peer.WaitFinished(ms);
        if (m_peer.Line("RESULT "))
            return m_peer.Result();
        ADD_FAILURE() << "peer failed: " << m_peer.Output().toStdString() << m_peer.ErrorOutput().toStdString();
        return {};
    }

private:
    test_support::PeerProcess m_peer;
};

}  // namespace link_test
