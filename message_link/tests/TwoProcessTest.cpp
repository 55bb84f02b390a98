// Two processes: this one links, corvina_peer listens as "dunmark". Text, integer
// and double messages go both ways, a file stream arrives in the peer's file, a
// connect to a port nobody listens on fails after LinkServer returned, and the
// same title links once the peer is up; the peer going away closes the link. A
// listener out of descriptors backs off instead of spinning. A client that asks
// and never reads is cut off at the bound of unsent bytes; one that reads slowly
// but steadily is not.
#include "message_link/CPairConnection.h"
#include "message_link/testing/RawWire.h"
#include "message_link/tests/ControlHarness.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/tcp.h>

using namespace link_test;
using Ctl = CCorvinaCtrl;

namespace {

// A blocking writer of raw link messages: the control itself never sends streams.
class RawSender {
public:
    explicit RawSender(int port)
    {
        m_fd = test_support::ConnectLoopback(port, true);
        m_connected = m_fd >= 0;
    }
    ~RawSender() { ::close(m_fd); }
    bool Connected() const { return m_connected; }

    bool Message(int command, int type, const std::string& payload, int length = -1)
    {
        return link_testing::SendMessage(m_fd, command, type, payload, length);
    }
    // Reads one message's payload (blocking, bounded by a receive timeout).
    std::optional<std::string> Read()
    {
        timeval timeout{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return link_testing::ReadMessage(m_fd);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

TEST(MessageLinkTwoProcess, LinkAfterFailureExchangesAllTypesAndStreams)
{
    QTemporaryDir dir;
    const int port = FreeLoopbackPort();
    RecordedControl client;

    // Nobody listens yet: the failure arrives after LinkServer returned.
    ASSERT_TRUE(client.control->LinkServer("report", "127.0.0.1", port));
    EXPECT_TRUE(client.events.empty());
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    EXPECT_EQ(client.Of(Ctl::EVENT_GetCommandStatus)[0].Int(1), 1);

    // The peer prints READY once it listens; stopped, it is given time to close.
    test_support::PeerProcess peer(QStringLiteral(CORVINA_PEER_PATH), {QString::number(port), dir.path()}, 5000);
    ASSERT_TRUE(peer.WaitMarker("READY", 10000));
    client.events.clear();
    ASSERT_TRUE(client.control->LinkServer("report", "127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    ASSERT_EQ(client.Of(Ctl::EVENT_GetCommandStatus)[0].Int(1), 0);

    ASSERT_TRUE(client.control->SaveCommand("report", 2700, QStringLiteral("张三")));
    ASSERT_TRUE(client.control->SaveDataForLong("report", 2709, -21));
    ASSERT_TRUE(client.control->SaveDataForDouble("report", 1052, 5.0));
    ASSERT_TRUE(client.control->SaveCommand("report", 2950, ""));
    ASSERT_TRUE(PumpUntil([&] { return client.Of(Ctl::EVENT_PutCommandMessage).size() == 2 &&
                                       client.Has(Ctl::EVENT_PutCommandLong) &&
                                       client.Has(Ctl::EVENT_PutCommandDouble); }));
    std::vector<RaisedEvent> texts = client.Of(Ctl::EVENT_PutCommandMessage);
    EXPECT_EQ(texts[0].args, (std::vector<platform::Variant>{QString("report"), 2701, QStringLiteral("张三|dunmark")}));
    EXPECT_EQ(texts[1].args, (std::vector<platform::Variant>{QString("report"), 2951, QString("|dunmark")}));
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandLong)[0].args,
              (std::vector<platform::Variant>{QString("report"), 2710, -42}));
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandDouble)[0].args,
              (std::vector<platform::Variant>{QString("report"), 1053, 2.5}));

    // A stream of 300000 bytes into the peer's file; the question after it is
    // answered only once the whole stream is in.
    std::string stream(300000, '\0');
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<char>((i * 13 + 5) % 256);
    RawSender sender(port);
    ASSERT_TRUE(sender.Connected());
    ASSERT_TRUE(sender.Message(0, pair_wire::PAIR_TYPE_TEXT, "streamer::h"));
    ASSERT_TRUE(sender.Message(40, pair_wire::PAIR_TYPE_FILESTREAM, stream));
    ASSERT_TRUE(sender.Message(9001, pair_wire::PAIR_TYPE_TEXT, "size?"));
    EXPECT_EQ(sender.Read(), std::optional<std::string>("300000"));
    EXPECT_EQ(ReadWholeFile((dir.path() + "/stream.bin").toStdString()), stream);

    // The peer goes away: status 2, and the title is free.
    peer.Stop();
    ASSERT_TRUE(PumpUntil([&] { return client.Of(Ctl::EVENT_GetCommandStatus).size() == 2; }));
    EXPECT_EQ(client.Of(Ctl::EVENT_GetCommandStatus)[1].Int(1), 2);
    EXPECT_FALSE(client.control->SaveCommand("report", 1, "x"));
}

}  // namespace

namespace {

// Lines of text that hold a back-off notice of the listener.
int CountLines(const QByteArray& text, const QByteArray& needle)
{
    int lines = 0;
    for (const QByteArray& line : text.split('\n'))
        if (line.contains(needle))
            ++lines;
    return lines;
}

}  // namespace

TEST(MessageLinkTwoProcess, ListenerOutOfDescriptorsBacksOffAndRecovers)
{
    ASSERT_TRUE(QFile::exists("/usr/bin/prlimit")) << "/usr/bin/prlimit is missing: scripts/install-deps installs util-linux";
#ifdef PROJECT_SANITIZE_UNDEFINED
    // The peer is run out of descriptors on purpose. UndefinedBehaviorSanitizer's
    // runtime opens a pipe to check an object's type the first time it meets
    // that type; without a free descriptor it reports the object as broken and
    // ends the peer. The back-off is checked in the normal run.
    GTEST_SKIP() << "UndefinedBehaviorSanitizer needs free descriptors of its own";
#endif
    QTemporaryDir dir;
    const int port = FreeLoopbackPort();
    // 64 descriptors: the peer's own (standard streams, event loop, listener)
    // leave room for fewer than the 62 connections the flood holds.
    test_support::PeerProcess peer("/usr/bin/prlimit", {"--nofile=64:64", QStringLiteral(CORVINA_PEER_PATH),
                                                        QString::number(port), dir.path()});
    ASSERT_TRUE(peer.WaitMarker("READY", 10000)) << peer.ErrorOutput().toStdString();

    test_support::PeerProcess flood("/usr/bin/python3", {TestScript("accept_flood.py"), QString::number(port),
                                                         QString::number(peer.ProcessId()), "62"});
    ASSERT_TRUE(flood.WaitFinished(30000));
    const QJsonObject result = flood.Result();
    ASSERT_FALSE(result.isEmpty()) << flood.Output().toStdString() << flood.ErrorOutput().toStdString();
    const QByteArray log = peer.ErrorOutput();

    // Near idle while the connections it cannot accept wait (a spinning listener
    // takes the whole two seconds), and a few lines of log, not one per attempt.
    EXPECT_LT(result["cpu_seconds"].toDouble(), 0.3) << log.left(2000).toStdString();
    const int notices = CountLines(log, "not accepting for");
    EXPECT_GE(notices, 1);
    EXPECT_LE(notices, 12) << log.left(2000).toStdString();
    EXPECT_LT(log.count('\n'), 40);
    // Once descriptors are free again, new clients are served.
    EXPECT_EQ(result["reply_command"].toInt(), 6);
    EXPECT_EQ(result["reply"].toString(), "ping|dunmark");
}

namespace {

// A kB figure of /proc/<pid>/status ("VmRSS", "VmHWM"), or -1.
long StatusKb(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toLong();
    return -1;
}

}  // namespace

TEST(MessageLinkTwoProcess, ClientThatAsksAndNeverReadsIsCutOffWhileOthersAreServed)
{
    // A raw client sends 400 MB of requests, each answered about as long, and
    // reads nothing. The server keeps at most the bound for it (its peak resident
    // size grows by about twice that while the buffer grows, not by 400 MB), then
    // closes that connection alone, with one log line; a second client is
    // answered meanwhile and afterwards.
    QTemporaryDir dir;
    const int port = FreeLoopbackPort();
    test_support::PeerProcess peer(QStringLiteral(CORVINA_PEER_PATH), {QString::number(port), dir.path()}, 5000);
    ASSERT_TRUE(peer.WaitMarker("READY", 10000));
    const long startKb = StatusKb(peer.ProcessId(), "VmHWM");
    ASSERT_GT(startKb, 0);

    test_support::PeerProcess flood("/usr/bin/python3",
                                    {TestScript("unread_peer.py"), "flood", QString::number(port), "400"});
    ASSERT_TRUE(flood.WaitFinished(60000));
    const QJsonObject result = flood.Result();
    ASSERT_FALSE(result.isEmpty()) << flood.Output().toStdString() << flood.ErrorOutput().toStdString();
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer keeps freed buffers in quarantine: its sizes say nothing.)
    const long peakKb = StatusKb(peer.ProcessId(), "VmHWM");
    const long boundKb = static_cast<long>(CPairConnection::kMaxUnsentBytes / 1024);
    EXPECT_LT(peakKb - startKb, 2 * boundKb + 48 * 1024) << "from " << startKb << " kB to " << peakKb << " kB";
#endif

    EXPECT_TRUE(result["closed"].toBool());
    const double sent = result["flood_sent"].toDouble();
    EXPECT_GT(sent, static_cast<double>(CPairConnection::kMaxUnsentBytes));  // not cut before the bound
    EXPECT_LT(sent, 200e6);
    EXPECT_GE(result["served_during_flood"].toInt(), 1);
    EXPECT_GT(result["served"].toInt(), result["served_during_flood"].toInt());

    // One line says why; the server is back near where it started.
    peer.PumpUntil([] { return false; }, 300);  // its standard error arrives
    const QByteArray log = peer.ErrorOutput();
    EXPECT_EQ(CountLines(log, "the peer may leave unread; closed"), 1) << log.left(2000).toStdString();
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(StatusKb(peer.ProcessId(), "VmRSS"), startKb + 32 * 1024);
#endif

    // A new link is served as before.
    RecordedControl client;
    ASSERT_TRUE(client.control->LinkServer("report", "127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    ASSERT_EQ(client.Of(Ctl::EVENT_GetCommandStatus)[0].Int(1), 0);
    ASSERT_TRUE(client.control->SaveCommand("report", 2700, "after"));
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_PutCommandMessage); }));
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandMessage)[0].Str(2), "after|dunmark");
}

TEST(MessageLinkTwoProcess, ClientThatReadsSlowlyButSteadilyGetsEveryAnswer)
{
    // 100 MB of answers, more than the bound in all, read at 50 MB/s by a client
    // that asks at most 48 MB ahead of what it read: the backlog stays under the
    // bound and nothing is cut off.
    QTemporaryDir dir;
    const int port = FreeLoopbackPort();
    test_support::PeerProcess peer(QStringLiteral(CORVINA_PEER_PATH), {QString::number(port), dir.path()}, 5000);
    ASSERT_TRUE(peer.WaitMarker("READY", 10000));
    test_support::PeerProcess slow("/usr/bin/python3",
                                   {TestScript("unread_peer.py"), "slow", QString::number(port), "100", "48", "50"});
    ASSERT_TRUE(slow.WaitFinished(60000));
    const QJsonObject result = slow.Result();
    ASSERT_FALSE(result.isEmpty()) << slow.Output().toStdString() << slow.ErrorOutput().toStdString();
    EXPECT_FALSE(result["closed_early"].toBool());
    EXPECT_EQ(result["answers"].toInt(), result["expected"].toInt());
    EXPECT_GT(result["expected"].toInt(), 3000);
    EXPECT_TRUE(result["in_order"].toBool());
    EXPECT_EQ(CountLines(peer.ErrorOutput(), "the peer may leave unread"), 0);
}
