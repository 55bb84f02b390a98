// Drives two AsyncSockets against each other over loopback and checks the
// callback order the link relies on: connect, receive, send-after-would-block,
// close, and a refused connect reported after Connect returned.
#include "platform/net/AsyncSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using platform::AsyncSocket;

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class Probe : public AsyncSocket {
public:
    std::vector<std::string> events;
    std::string received;
    std::unique_ptr<Probe> accepted;
    int connectError = -1;
    bool drainOnReceive = true;

    void OnAccept(int) override
    {
        accepted = std::make_unique<Probe>();
        EXPECT_TRUE(Accept(*accepted));
        events.push_back("accept");
    }
    void OnReceive(int) override
    {
        events.push_back("receive");
        if (!drainOnReceive)
            return;
        char buffer[65536];
        long got;
        while ((got = Receive(buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<size_t>(got));
    }
    void OnSend(int) override { events.push_back("send"); }
    void OnConnect(int error) override
    {
        connectError = error;
        events.push_back("connect");
    }
    void OnClose(int) override { events.push_back("close"); }
};

struct Pair {
    Probe listener;
    Probe client;
    void Open()
    {
        ASSERT_TRUE(listener.Listen(0).ok());
        ASSERT_NE(listener.LocalPort(), 0);
        ASSERT_TRUE(client.Connect("127.0.0.1", listener.LocalPort()).ok());
        ASSERT_TRUE(PumpUntil([&] { return client.connectError == 0 && listener.accepted; }));
    }
};

TEST(AsyncSocket, ConnectsExchangesAndReportsPeerClose)
{
    Pair pair;
    pair.Open();
    Probe& server = *pair.listener.accepted;
    EXPECT_EQ(pair.client.PeerAddress(), "127.0.0.1");
    EXPECT_TRUE(pair.client.IsConnected());

    ASSERT_EQ(pair.client.Send("hello", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return server.received == "hello"; }));
    ASSERT_EQ(server.Send("back", 4), 4);
    ASSERT_TRUE(PumpUntil([&] { return pair.client.received == "back"; }));

    pair.client.Close();
    ASSERT_TRUE(PumpUntil([&] { return !server.events.empty() && server.events.back() == "close"; }));
    // The close is reported once, however long the loop keeps running.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(std::count(server.events.begin(), server.events.end(), "close"), 1);
}

TEST(AsyncSocket, RefusedConnectIsReportedAfterConnectReturns)
{
    // A port that was just free: bind one, note it, close it.
    uint16_t port;
    {
        AsyncSocket probe;
        ASSERT_TRUE(probe.Listen(0).ok());
        port = probe.LocalPort();
    }
    Probe client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port).ok());
    EXPECT_TRUE(client.events.empty());
    ASSERT_TRUE(PumpUntil([&] { return client.connectError != -1; }));
    EXPECT_EQ(client.connectError, ECONNREFUSED);
    EXPECT_FALSE(client.IsConnected());
}

TEST(AsyncSocket, WouldBlockSendIsFollowedByOnSend)
{
    Pair pair;
    pair.Open();
    Probe& server = *pair.listener.accepted;
    server.drainOnReceive = false;
    // Fill the socket buffers until the kernel refuses more.
    std::string block(1 << 16, 'x');
    size_t total = 0;
    for (int i = 0; i < 10000; ++i) {
        long sent = pair.client.Send(block.data(), block.size());
        if (sent < 0)
            break;
        total += static_cast<size_t>(sent);
    }
    ASSERT_EQ(pair.client.Send("y", 1), -1);
    EXPECT_TRUE(pair.client.LastError() == EAGAIN || pair.client.LastError() == EWOULDBLOCK);
    EXPECT_TRUE(std::find(pair.client.events.begin(), pair.client.events.end(), "send") == pair.client.events.end());

    server.drainOnReceive = true;
    ASSERT_TRUE(PumpUntil([&] {
        return std::find(pair.client.events.begin(), pair.client.events.end(), "send") != pair.client.events.end();
    }));
    ASSERT_TRUE(PumpUntil([&] { return server.received.size() == total; }));
}

TEST(AsyncSocket, RequestedOnSendComesOnceWhenControlIsBackInTheLoop)
{
    Probe unconnected;
    EXPECT_FALSE(unconnected.RequestOnSend());
    Pair pair;
    pair.Open();
    pair.client.events.clear();
    // Work the turn posted before asking still comes after the OnSend: the sender's
    // gathered bytes do not wait for it.
    QObject context;
    QMetaObject::invokeMethod(&context, [&] { pair.client.events.push_back("posted"); }, Qt::QueuedConnection);
    ASSERT_TRUE(pair.client.RequestOnSend());
    ASSERT_TRUE(pair.client.RequestOnSend());  // asked twice, sent once
    EXPECT_TRUE(pair.client.events.empty());  // never inside the call
    ASSERT_TRUE(PumpUntil([&] { return pair.client.events.size() >= 2; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(pair.client.events, (std::vector<std::string>{"send", "posted"}));
    // The same holds inside a running loop, asked from a callback of the loop.
    pair.client.events.clear();
    QEventLoop loop;
    QMetaObject::invokeMethod(&context, [&] {
        QMetaObject::invokeMethod(&context, [&] {
            pair.client.events.push_back("posted");
            loop.quit();
        }, Qt::QueuedConnection);
        pair.client.RequestOnSend();
    }, Qt::QueuedConnection);
    loop.exec();
    EXPECT_EQ(pair.client.events, (std::vector<std::string>{"send", "posted"}));
    // A socket closed or destroyed before the turn ends hears nothing.
    Probe otherListener;
    ASSERT_TRUE(otherListener.Listen(0).ok());
    auto doomed = std::make_unique<Probe>();
    ASSERT_TRUE(doomed->Connect("127.0.0.1", otherListener.LocalPort()).ok());
    ASSERT_TRUE(PumpUntil([&] { return doomed->connectError == 0; }));
    pair.client.events.clear();
    ASSERT_TRUE(pair.client.RequestOnSend());
    ASSERT_TRUE(doomed->RequestOnSend());
    doomed.reset();
    pair.client.Close();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(pair.client.events.empty());
    // Closed sockets ask for nothing.
    pair.client.Close();
    EXPECT_FALSE(pair.client.RequestOnSend());
}

TEST(AsyncSocket, LoopbackConnectOutcomeComesWhenControlIsBackInTheLoop)
{
    // A loopback handshake, and a refusal, are over by the end of the turn that
    // connected: the outcome comes before the work posted in that turn.
    Probe listener;
    ASSERT_TRUE(listener.Listen(0, 5, AsyncSocket::ListenScope::LoopbackOnly).ok());
    AsyncSocket closed;
    ASSERT_TRUE(closed.Listen(0, 5, AsyncSocket::ListenScope::LoopbackOnly).ok());
    const uint16_t refusingPort = closed.LocalPort();
    closed.Close();
    struct Case {
        uint16_t port;
        bool refused;
    };
    for (const Case& c : {Case{listener.LocalPort(), false}, Case{refusingPort, true}}) {
        Probe client;
        QObject context;
        ASSERT_TRUE(client.Connect("127.0.0.1", c.port).ok());
        QMetaObject::invokeMethod(&context, [&] { client.events.push_back("posted"); }, Qt::QueuedConnection);
        EXPECT_TRUE(client.events.empty());  // never inside Connect
        ASSERT_TRUE(PumpUntil([&] { return client.events.size() >= 2; }));
        EXPECT_EQ(client.events, (std::vector<std::string>{"connect", "posted"})) << c.port;
        EXPECT_EQ(client.connectError != 0, c.refused);
        EXPECT_EQ(client.IsConnected(), !c.refused);
    }
}

TEST(AsyncSocket, ListenOnTakenPortFails)
{
    AsyncSocket first;
    ASSERT_TRUE(first.Listen(0).ok());
    AsyncSocket second;
    platform::Status status = second.Listen(first.LocalPort());
    // Not listen() refusing: the listeners report a taken port as the socket's making failing.
    EXPECT_EQ(status.code(), platform::StatusCode::Failed) << status.text();
    EXPECT_FALSE(second.IsOpen());
}

TEST(AsyncSocket, ListenScopeChoosesTheBoundAddress)
{
    AsyncSocket everywhere;
    ASSERT_TRUE(everywhere.Listen(0).ok());
    EXPECT_EQ(everywhere.LocalAddress(), "0.0.0.0");
    AsyncSocket loopback;
    ASSERT_TRUE(loopback.Listen(0, 5, AsyncSocket::ListenScope::LoopbackOnly).ok());
    EXPECT_EQ(loopback.LocalAddress(), "127.0.0.1");
    // A loopback listener still takes connections on 127.0.0.1.
    AsyncSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", loopback.LocalPort()).ok());
}

TEST(AsyncSocket, UnknownHostFailsAtOnce)
{
    AsyncSocket client;
    EXPECT_EQ(client.Connect("no-such-host.invalid", 1).code(), platform::StatusCode::Failed);
    EXPECT_FALSE(client.IsOpen());
}

TEST(AsyncSocket, DestroyingInsideCallbackIsSafe)
{
    // A receive handler that deletes its own socket, as link owners do when a peer
    // message closes the link.
    struct SelfDeleting : AsyncSocket {
        std::unique_ptr<SelfDeleting>* owner = nullptr;
        bool* gone = nullptr;
        void OnReceive(int) override
        {
            *gone = true;
            owner->reset();
        }
    };
    Probe listener;
    ASSERT_TRUE(listener.Listen(0).ok());
    bool gone = false;
    auto client = std::make_unique<SelfDeleting>();
    client->owner = &client;
    client->gone = &gone;
    ASSERT_TRUE(client->Connect("127.0.0.1", listener.LocalPort()).ok());
    ASSERT_TRUE(PumpUntil([&] { return listener.accepted != nullptr; }));
    ASSERT_EQ(listener.accepted->Send("z", 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return gone; }));
    EXPECT_EQ(client, nullptr);
    PumpUntil([] { return false; }, 50);
}

}  // namespace
