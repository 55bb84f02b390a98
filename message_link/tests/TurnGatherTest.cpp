// Messages queued in one turn of the event loop leave together at the end of the
// turn: a raw peer reads a request whole in one recv, kinds and a large stream keep
// their order, a peer that stops reading holds the queue without losing it up to
// the bound of unsent bytes and is closed past it, a peer that closes mid-request
// ends the link cleanly, a client that sends many requests at once leaves other
// clients their turn, and a host that blocks without the loop hands the queue over
// first. An answer leaves as soon as its request is handled, not after other
// clients' work of the same turn, and one larger than the sockets hold reaches a
// slow reader whole while others are answered. Messages a host framed itself join
// the others in their order.
#include "message_link/CommandCodes.h"
#include "message_link/PairRegistry.h"
#include "message_link/CPairLinkSocket.h"
#include "message_link/tests/ControlHarness.h"
#include "message_link/testing/RawWire.h"

#include <QJsonArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <map>
#include <optional>
#include <unistd.h>

using namespace link_test;
using Ctl = CCorvinaCtrl;

namespace {

bool LinkUp(RecordedControl& client, const QString& title, int port)
{
    return client.control->LinkServer(title, "127.0.0.1", port) &&
           PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }) &&
           client.Of(Ctl::EVENT_GetCommandStatus).front().Int(1) == 0;
}

// A stream payload the peer can check: byte i is (i * 7 + command) % 251.
std::string StreamBytes(int command, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(command)) % 251);
    return bytes;
}

// "<command>," repeated to length characters.
QString Patterned(int command, int length)
{
    const QString unit = QString::number(command) + ",";
    return unit.repeated(length / unit.size() + 1).left(length);
}

}  // namespace

TEST(MessageLinkTurn, RequestOfOneTurnReachesTheRawPeerInOneRead)
{
    // The peer's recv is waiting when the handler queues its request and the handler
    // goes on working after it, so a request that left in pieces would show as a
    // first read holding only part of it.
    WirePeer peer({"server-request"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    client.onEvent = [&](const RaisedEvent& e) {
        if (e.id != Ctl::EVENT_PutCommandMessage || e.Int(1) != 7)
            return;
        EXPECT_TRUE(client.control->SaveCommand("desk", 2410, QStringLiteral("检查号 A-17")));
        EXPECT_TRUE(client.control->SaveDataForLong("desk", 2411, -31029));
        EXPECT_TRUE(client.control->SaveDataForDouble("desk", 2412, 2.5));
        EXPECT_TRUE(client.control->SaveDataForFile("desk", 2413, QStringLiteral("报告/17.rpt")));
        EXPECT_TRUE(client.control->SaveCommand("desk", 2414, ""));
        // The host goes on with other work of this turn (filling its window).
        ::usleep(30000);
    };
    ASSERT_TRUE(LinkUp(client, "desk", port));
    QJsonObject result = peer.WaitResult();
    EXPECT_EQ(result["hello"].toObject()["command"].toInt(), 0);
    QJsonArray first = result["first_read"].toArray();
    ASSERT_EQ(first.size(), 5) << QJsonDocument(result).toJson().toStdString();
    EXPECT_EQ(result["left_over"].toInt(), 0);
    const int commands[] = {2410, 2411, 2412, 2413, 2414};
    const int types[] = {pair_wire::PAIR_TYPE_TEXT, pair_wire::PAIR_TYPE_LONG, pair_wire::PAIR_TYPE_DOUBLE,
                         pair_wire::PAIR_TYPE_FILENAME, pair_wire::PAIR_TYPE_TEXT};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(first[i].toObject()["command"].toInt(), commands[i]);
        EXPECT_EQ(first[i].toObject()["type"].toInt(), types[i]);
    }
    EXPECT_EQ(first[0].toObject()["text"].toString(), QStringLiteral("检查号 A-17"));
    EXPECT_EQ(first[1].toObject()["value"].toInt(), -31029);
    EXPECT_EQ(first[2].toObject()["value"].toDouble(), 2.5);
    EXPECT_EQ(first[3].toObject()["text"].toString(), QStringLiteral("报告/17.rpt"));
    EXPECT_EQ(first[4].toObject()["length"].toInt(), 0);
}

TEST(MessageLinkTurn, AnswerOfOneTurnReachesTheRawClientInOneRead)
{
    // The server side: a handler answering one connection with several messages,
    // some queued one by one and some framed by the host itself, in one call.
    RecordedControl server;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id != Ctl::EVENT_GetCommandMessage || e.Int(2) != 7)
            return;
        const std::int32_t connection = server.control->EventConnection();
        std::string value(4, '\0');
        pair_wire::WriteInt32(value.data(), 2);
        for (int row = 0; row < 10; ++row)
            EXPECT_TRUE(server.control->SendToConnection(connection, 2400 + row, pair_wire::PAIR_TYPE_TEXT, "row"));
        std::string framed;
        for (int row = 10; row < 20; ++row) {
            char header[pair_wire::kHeaderSize];
            pair_wire::WriteHeader(header, {2400 + row, 3, pair_wire::PAIR_TYPE_TEXT});
            framed.append(header, sizeof header).append("row");
        }
        EXPECT_TRUE(server.control->SendWireToConnection(connection, framed));
        for (int row = 20; row < 30; ++row)
            EXPECT_TRUE(server.control->SendToConnection(connection, 2400 + row, pair_wire::PAIR_TYPE_TEXT, "row"));
        EXPECT_TRUE(server.control->SendToConnection(connection, 2430, pair_wire::PAIR_TYPE_LONG, value));
        // Held for the end of the delivery, all of it; no other connection has it.
        EXPECT_EQ(server.control->UnsentOnConnection(connection), 31 * pair_wire::kHeaderSize + 30 * 3 + 4u);
        EXPECT_EQ(server.control->UnsentOnConnection(connection + 1000), 0u);
        EXPECT_FALSE(server.control->SendWireToConnection(connection + 1000, framed));
        ::usleep(30000);
    };
    WirePeer peer({"client-request", QString::number(port)});
    QJsonObject result = peer.WaitResult();
    QJsonArray first = result["first_read"].toArray();
    ASSERT_EQ(first.size(), 31) << QJsonDocument(result).toJson().toStdString();
    EXPECT_EQ(result["left_over"].toInt(), 0);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(first[i].toObject()["command"].toInt(), 2400 + i);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(first[i].toObject()["text"].toString(), "row") << i;
    EXPECT_EQ(first[30].toObject()["value"].toInt(), 2);
}

TEST(MessageLinkTurn, KindsAndLargeStreamsKeepTheirOrder)
{
    // One turn: small messages of every kind around streams larger than what the
    // link holds back, then the link closed in the same turn.
    WirePeer peer({"server-all"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    ASSERT_TRUE(LinkUp(client, "ws", port));
    CPairLinkSocket* link = PairRegistry::Instance().FindLink("ws");
    ASSERT_NE(link, nullptr);

    ASSERT_TRUE(client.control->SaveCommand("ws", 1, QStringLiteral("开始")));
    ASSERT_TRUE(client.control->SaveDataForLong("ws", 2, 7));
    ASSERT_TRUE(link->Enqueue(3, pair_wire::PAIR_TYPE_FILESTREAM, StreamBytes(3, 300000)));
    ASSERT_TRUE(client.control->SaveDataForDouble("ws", 4, -0.125));
    ASSERT_TRUE(client.control->SaveDataForFile("ws", 5, "a.dcm"));
    ASSERT_TRUE(link->Enqueue(6, pair_wire::PAIR_TYPE_FILESTREAM, StreamBytes(6, 70000)));
    ASSERT_TRUE(link->Enqueue(7, pair_wire::PAIR_TYPE_FILESTREAM, StreamBytes(7, 10)));
    ASSERT_TRUE(client.control->SaveCommand("ws", 8, QStringLiteral("结束")));
    ASSERT_TRUE(client.control->CloseLink("ws"));

    QJsonArray received = peer.WaitResult()["received"].toArray();
    ASSERT_EQ(received.size(), 9);  // the hello first
    EXPECT_EQ(received[0].toObject()["command"].toInt(), 0);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(received[i].toObject()["command"].toInt(), i);
    EXPECT_EQ(received[1].toObject()["text"].toString(), QStringLiteral("开始"));
    EXPECT_EQ(received[2].toObject()["value"].toInt(), 7);
    EXPECT_EQ(received[4].toObject()["value"].toDouble(), -0.125);
    EXPECT_EQ(received[5].toObject()["text"].toString(), "a.dcm");
    EXPECT_EQ(received[8].toObject()["text"].toString(), QStringLiteral("结束"));
    const int streams[][2] = {{3, 300000}, {6, 70000}, {7, 10}};
    for (const auto& [index, length] : streams) {
        EXPECT_EQ(received[index].toObject()["type"].toInt(), pair_wire::PAIR_TYPE_FILESTREAM);
        EXPECT_EQ(received[index].toObject()["length"].toInt(), length);
        EXPECT_TRUE(received[index].toObject()["pattern"].toBool()) << index;
    }
}

TEST(MessageLinkTurn, PeerThatStopsReadingHoldsTheQueueAndLosesNothing)
{
    // The peer reads nothing while the host queues about 40 MB over many turns: the
    // loop keeps turning, the rest waits, and all of it arrives in order once the
    // peer reads again.
    WirePeer peer({"server-drain", "stdin"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    ASSERT_TRUE(LinkUp(client, "ws", port));
    CPairLinkSocket* link = PairRegistry::Instance().FindLink("ws");
    ASSERT_NE(link, nullptr);
    int command = 100;
    for (int turn = 0; turn < 100; ++turn) {
        for (int i = 0; i < 13; ++i, ++command)
            ASSERT_TRUE(client.control->SaveCommand("ws", command, Patterned(command, 30000)));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(link->HasUnsent());  // far more than the socket holds
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] { return !link->HasUnsent(); }, 60000));
    ASSERT_TRUE(client.control->CloseLink("ws"));
    QJsonObject result = peer.WaitResult();
    EXPECT_EQ(result["count"].toInt(), 1 + 1300);
    EXPECT_EQ(result["last"].toInt(), command - 1);
    EXPECT_TRUE(result["ascending"].toBool());
    EXPECT_EQ(result["patterned"].toInt(), 1300);
}

TEST(MessageLinkTurn, PeerThatLeavesTooMuchUnreadIsClosedAsIfItHadClosed)
{
    // The peer reads nothing while the host queues more than the bound in one turn:
    // the message that would pass it is refused, and so is every later one; the host
    // hears of the close from the loop (status 2, as for a peer that closed), never
    // inside the call, and the title is free again. What the socket had taken still
    // reaches the peer, in order.
    WirePeer peer({"server-drain", "stdin"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    ASSERT_TRUE(LinkUp(client, "ws", port));
    constexpr int kLength = 30000;
    int refused = -1;
    for (int i = 0; i < 3000 && refused < 0; ++i)
        if (!client.control->SaveCommand("ws", 100 + i, Patterned(100 + i, kLength)))
            refused = i;
    ASSERT_GT(refused, 0);
    EXPECT_GE(static_cast<std::size_t>(refused) * (kLength + pair_wire::kHeaderSize), CPairConnection::kMaxUnsentBytes);
    EXPECT_FALSE(client.control->SaveCommand("ws", 99, "x"));
    EXPECT_EQ(client.Of(Ctl::EVENT_GetCommandStatus).size(), 1u);
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<RaisedEvent> status = client.Of(Ctl::EVENT_GetCommandStatus);
        return status.size() == 2 && status.back().Int(1) == 2;
    }));
    EXPECT_EQ(PairRegistry::Instance().FindLink("ws"), nullptr);
    QJsonObject result = peer.WaitResult();
    EXPECT_GT(result["count"].toInt(), 1);
    EXPECT_LT(result["count"].toInt(), 1 + refused);
    EXPECT_TRUE(result["ascending"].toBool());
    EXPECT_EQ(result["patterned"].toInt(), result["count"].toInt() - 1);
    // The title links again.
    WirePeer again({"server-drain", "0"});
    const int next = again.WaitPort();
    ASSERT_GT(next, 0);
    client.events.clear();
    ASSERT_TRUE(LinkUp(client, "ws", next));
    ASSERT_TRUE(client.control->SaveCommand("ws", 5, Patterned(5, 100)));
    ASSERT_TRUE(client.control->CloseLink("ws"));
    EXPECT_EQ(again.WaitResult()["count"].toInt(), 2);
}

TEST(MessageLinkTurn, AClientSendingManyRequestsAtOnceLeavesOthersTheirTurn)
{
    // 200 requests of 5 ms work each arrive at once on one connection. A second
    // client that links afterwards is answered while most of them still wait, not
    // after the whole second they take; all of them are handled, in order.
    RecordedControl server;
    int handled = 0;
    bool inOrder = true;
    int handledAtPong = -1;
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id != Ctl::EVENT_GetCommandMessage)
            return;
        if (e.Int(2) == 7000) {
            inOrder = inOrder && e.Str(3) == QString::number(handled);
            ++handled;
            ::usleep(5000);
        } else if (e.Int(2) == 7001) {
            EXPECT_TRUE(server.control->SaveCommand(e.Str(0), 7002, "pong"));
        }
    };
    const int port = ListenOnFreePort(*server.control, "srv");
    ASSERT_GT(port, 0);
    const int flood = test_support::ConnectLoopback(port, true);
    ASSERT_GE(flood, 0);
    constexpr int kRequests = 200;
    ASSERT_TRUE(link_testing::SendMessage(flood, 0, pair_wire::PAIR_TYPE_TEXT, "flood::raw"));
    for (int i = 0; i < kRequests; ++i)
        ASSERT_TRUE(link_testing::SendMessage(flood, 7000, pair_wire::PAIR_TYPE_TEXT, std::to_string(i)));

    RecordedControl client;
    client.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_PutCommandMessage && e.Int(1) == 7002)
            handledAtPong = handled;
    };
    // The request is queued before the link is up: once the server (in this same
    // process) has the hello, "ping" also names its accepted connection, which a
    // title lookup finds first.
    ASSERT_TRUE(client.control->LinkServer("ping", "127.0.0.1", port));
    ASSERT_TRUE(client.control->SaveCommand("ping", 7001, "ping"));
    ASSERT_TRUE(PumpUntil([&] { return handledAtPong >= 0; }));
    EXPECT_LT(handledAtPong, kRequests / 2);
    ASSERT_TRUE(PumpUntil([&] { return handled == kRequests; }));
    EXPECT_TRUE(inOrder);
    ::close(flood);
}

TEST(MessageLinkTurn, PeerThatClosesMidRequestEndsTheLink)
{
    WirePeer peer({"server-cut"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    ASSERT_TRUE(LinkUp(client, "ws", port));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(client.control->SaveCommand("ws", 100 + i, Patterned(100 + i, 20000)));
    EXPECT_TRUE(peer.WaitResult()["cut"].toBool());
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<RaisedEvent> status = client.Of(Ctl::EVENT_GetCommandStatus);
        return status.size() == 2 && status.back().Int(1) == 2;
    }));
    EXPECT_EQ(PairRegistry::Instance().FindLink("ws"), nullptr);
    EXPECT_FALSE(client.control->SaveCommand("ws", 1, "x"));
}

TEST(MessageLinkTurn, HeldUntilTheTurnEndsOrAHostFlushes)
{
    // A raw peer in this process, read without running the loop: what a turn
    // queued is not on the wire until the turn ends, or until the host flushes
    // before it blocks; then one read holds all of it.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    RecordedControl client;
    ASSERT_TRUE(LinkUp(client, "raw", ntohs(address.sin_port)));
    const int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_GE(peer, 0);
    timeval wait{5, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ASSERT_TRUE(link_testing::ReadMessage(peer));  // the hello

    struct Case {
        const char* name;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"turn ends", [] { QCoreApplication::processEvents(); }},
        {"host flushes", [&] { client.control->FlushSends(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.control->SaveCommand("raw", 2410, "A-17"));
        ASSERT_TRUE(client.control->SaveDataForLong("raw", 2411, 5));
        ASSERT_TRUE(client.control->SaveDataForDouble("raw", 2412, 1.5));
        char buffer[4096];
        EXPECT_EQ(::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT), -1);
        EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
        c.release();
        const std::size_t whole = 3 * pair_wire::kHeaderSize + 4 + 4 + 8;
        EXPECT_EQ(::recv(peer, buffer, sizeof buffer, 0), static_cast<ssize_t>(whole));
        EXPECT_EQ(pair_wire::ReadHeader(buffer).command, 2410);
        EXPECT_EQ(pair_wire::ReadHeader(buffer + pair_wire::kHeaderSize + 4).command, 2411);
        EXPECT_EQ(pair_wire::ReadHeader(buffer + 2 * pair_wire::kHeaderSize + 8).command, 2412);
    }
    ::close(peer);
}

namespace {

// A raw client of the server in this process: connected, its hello sent.
int RawClient(int port, const std::string& title)
{
    const int fd = test_support::ConnectLoopback(port, true);
    if (fd >= 0 && !link_testing::SendMessage(fd, 0, pair_wire::PAIR_TYPE_TEXT, title + "::raw")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Bytes waiting on a raw socket now, without taking them.
ssize_t WaitingBytes(int fd)
{
    char buffer[65536];
    return ::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
}

}  // namespace

TEST(MessageLinkTurn, AnAnswerLeavesOnceItsRequestIsHandledNotAtTheTurnsEnd)
{
    // Two clients' requests are read in one turn of the loop. The answer to the
    // first is on the wire while the second is handled: a client does not wait
    // for another client's work of the same turn.
    RecordedControl server;
    std::map<QString, int> clients;
    std::vector<QString> handled;
    std::optional<ssize_t> firstAnswerSeenBySecond;
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id != Ctl::EVENT_GetCommandMessage || e.Int(2) != 7)
            return;
        const QString title = e.Str(0);
        EXPECT_TRUE(server.control->SendToConnection(server.control->EventConnection(), 8,
                                                     pair_wire::PAIR_TYPE_TEXT, "answer"));
        if (!handled.empty())
            firstAnswerSeenBySecond = WaitingBytes(clients.at(handled.front()));
        handled.push_back(title);
    };
    const int port = ListenOnFreePort(*server.control, "srv");
    ASSERT_GT(port, 0);
    for (const char* title : {"a", "b"}) {
        clients[title] = RawClient(port, title);
        ASSERT_GE(clients[title], 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return server.Of(Ctl::EVENT_PutCommandStatus).size() == 2; }));
    for (const auto& [title, fd] : clients)
        ASSERT_TRUE(link_testing::SendMessage(fd, 7, pair_wire::PAIR_TYPE_TEXT, "go"));
    ASSERT_TRUE(PumpUntil([&] { return handled.size() == 2; }));
    ASSERT_TRUE(firstAnswerSeenBySecond.has_value());
    EXPECT_EQ(*firstAnswerSeenBySecond, static_cast<ssize_t>(pair_wire::kHeaderSize + 6));
    for (const auto& [title, fd] : clients) {
        pair_wire::PairMessageHeader header{};
        EXPECT_EQ(link_testing::ReadMessage(fd, &header).value_or("?"), "answer") << title.toStdString();
        EXPECT_EQ(header.command, 8);
        ::close(fd);
    }
}

TEST(MessageLinkTurn, ALargeAnswerToASlowReaderArrivesWholeAndOthersAreAnswered)
{
    // One request is answered with far more than the sockets hold; its client reads
    // a little at a time. The rest of the answer waits without holding the server:
    // another client is answered meanwhile, and the slow one gets every message of
    // its answer, whole and in order.
    RecordedControl server;
    constexpr int kMessages = 400;
    constexpr int kLength = 30000;
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id != Ctl::EVENT_GetCommandMessage || e.Int(2) != 7)
            return;
        const std::int32_t connection = server.control->EventConnection();
        const int count = e.Str(3).toInt();
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(server.control->SendToConnection(connection, 100 + i, pair_wire::PAIR_TYPE_TEXT,
                                                         Patterned(100 + i, kLength).toStdString()));
    };
    const int port = ListenOnFreePort(*server.control, "srv");
    ASSERT_GT(port, 0);
    const int slow = RawClient(port, "slow");
    const int other = RawClient(port, "other");
    ASSERT_GE(slow, 0);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(PumpUntil([&] { return server.Of(Ctl::EVENT_PutCommandStatus).size() == 2; }));
    ASSERT_TRUE(link_testing::SendMessage(slow, 7, pair_wire::PAIR_TYPE_TEXT, std::to_string(kMessages)));

    std::string received;
    const std::size_t whole = static_cast<std::size_t>(kMessages) * (pair_wire::kHeaderSize + kLength);
    const auto readALittle = [&] {
        char buffer[16384];
        const ssize_t got = ::recv(slow, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    ASSERT_TRUE(PumpUntil([&] { return !received.empty() || (readALittle(), false); }));
    ASSERT_TRUE(link_testing::SendMessage(other, 7, pair_wire::PAIR_TYPE_TEXT, "1"));
    ASSERT_TRUE(PumpUntil([&] { return WaitingBytes(other) > 0; }));
    EXPECT_LT(received.size(), whole / 2);  // the slow client is far from done
    pair_wire::PairMessageHeader header{};
    EXPECT_EQ(link_testing::ReadMessage(other, &header).value_or("?"), Patterned(100, kLength).toStdString());
    EXPECT_EQ(header.command, 100);

    ASSERT_TRUE(PumpUntil([&] {
        readALittle();
        return received.size() >= whole;
    }));
    EXPECT_EQ(received.size(), whole);
    std::size_t at = 0;
    for (int i = 0; i < kMessages && at + pair_wire::kHeaderSize <= received.size(); ++i) {
        const pair_wire::PairMessageHeader h = pair_wire::ReadHeader(received.data() + at);
        ASSERT_EQ(h.command, 100 + i);
        ASSERT_EQ(h.length, kLength);
        ASSERT_EQ(received.compare(at + pair_wire::kHeaderSize, kLength, Patterned(100 + i, kLength).toStdString()), 0)
            << i;
        at += pair_wire::kHeaderSize + kLength;
    }
    ::close(slow);
    ::close(other);
}
