#pragma once
// A control under test with every event it raises recorded (through the event
// interface hosts connect to), optional reactions to events, free-port lookup and
// an asynchronous runner for the Python peer.

#include "message_link/CCorvinaCtrl.h"
#include "message_link/tests/LinkTestSupport.h"
#include "platform/loop/RecordingMessageBox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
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

// A TCP port the system has just handed out and released.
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

// Starts a listener under `title` on a free port (another test process may take
// a port between the lookup and the listen: then the next one is tried). The port,
// or 0.
inline int ListenOnFreePort(CCorvinaCtrl& control, const QString& title = "dunmark")
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int port = FreePort();
        if (control.CreateServer(title, port))
            return port;
    }
    return 0;
}

// The Python wire peer, run while the test pumps the event loop.
class WirePeer {
public:
    explicit WirePeer(const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start("/usr/bin/python3", QStringList{TestScript("wire_peer.py")} + args);
    }
    ~WirePeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // The port a listening peer printed, or 0.
    int WaitPort()
    {
        PumpUntil([&] { return m_out.contains("\n") || m_process.state() == QProcess::NotRunning; }, 10000, true);
        for (const QString& line : QString::fromUtf8(m_out).split('\n'))
            if (line.startsWith("PORT "))
                return line.mid(5).toInt();
        return 0;
    }

    // Pumps until the peer ended; its result object (empty when it failed).
    QJsonObject WaitResult(int ms = 20000)
    {
        PumpUntil([&] { return m_process.state() == QProcess::NotRunning; }, ms, true);
        for (const QString& line : QString::fromUtf8(m_out).split('\n'))
            if (line.startsWith("RESULT "))
                return QJsonDocument::fromJson(line.mid(7).toUtf8()).object();
        ADD_FAILURE() << "peer failed: " << m_out.toStdString() << m_process.readAllStandardError().toStdString();
        return {};
    }

private:
    bool PumpUntil(const std::function<bool()>& done, int ms, bool collect)
    {
        return link_test::PumpUntil([&] {
            if (collect)
                m_out += m_process.readAllStandardOutput();
            return done();
        }, ms);
    }

    QProcess m_process;
    QByteArray m_out;
};

}  // namespace link_test
