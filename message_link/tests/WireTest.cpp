// The control against an independent peer (a raw-socket Python script): split
// headers, byte-by-byte payloads, the length limit, discarded messages and their
// payloads, the hello forms, and what a link sends and receives, byte for byte.
#include "message_link/tests/ControlHarness.h"

#include <QJsonArray>
#include <QFile>
#include <QTemporaryDir>

using namespace link_test;
using Ctl = CCorvinaCtrl;

namespace {

// The Python peer connects as a client and sends its messages. The handler answers only command
// 9999, so result["replies"] holds just the three answers from that handler, in the order they are
// sent.
TEST(MessageLinkWire, ServerReassemblesLimitsAndDiscards)
{
    RecordedControl server;
    // A port of zero or below means the server could not listen.
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    // Replies are sent from inside event delivery, by the title the hello gave (e.Str(0)).
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_GetCommandMessage && e.Int(2) == 9999) {
            // Replies go back by the remote title the hello gave.
            EXPECT_TRUE(server.control->SaveCommand(e.Str(0), 2951, QStringLiteral("张三")));
            EXPECT_TRUE(server.control->SaveDataForLong(e.Str(0), 2709, -123456));
            EXPECT_TRUE(server.control->SaveDataForDouble(e.Str(0), 1057, 0.1));
        }
    };
    // Runs the script in client-wire mode against the port; WaitResult returns its JSON report.
    WirePeer peer({"client-wire", QString::number(port)});
    QJsonObject result = peer.WaitResult();
    // Each connection raises two status events: 0 when its hello names it and 1 when the peer
    // closes. Waiting for both means every message has been delivered before the events are
    // checked.
    ASSERT_TRUE(PumpUntil([&] { return server.Of(Ctl::EVENT_PutCommandStatus).size() == 2; }));

    // Hello, then the messages in order, with nothing from the discarded ones.
    std::vector<RaisedEvent> seen;
    // File-name requests are left out so the indexes below count only status and message events;
    // the single request is checked on its own below.
    for (const RaisedEvent& e : server.events)
        if (e.id != Ctl::EVENT_GetFileName)
            seen.push_back(e);
    // 9 is the hello status, the seven delivered messages of order, and the closing status.
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0].id, Ctl::EVENT_PutCommandStatus);
    EXPECT_EQ(seen[0].Str(0), "pyclient");
    EXPECT_EQ(seen[0].Int(1), 0);

    // Pairs an event id with the command number found in Int(2).
    struct Expected {
        platform::DispId id;
        int command;
    };
    // The seven messages that must arrive, in this order; a discarded message or payload adds no
    // entry and leaves no gap.
    const Expected order[] = {
        {Ctl::EVENT_GetCommandMessage, 2700}, {Ctl::EVENT_GetCommandMessage, 31}, {Ctl::EVENT_GetCommandMessage, 34},
        {Ctl::EVENT_GetCommandMessage, 0},    {Ctl::EVENT_GetCommandLong, 1202},  {Ctl::EVENT_GetCommandDouble, 1052},
        {Ctl::EVENT_GetCommandMessage, 9999},
    };
    // Str(0) is the remote title from the hello and Str(1) the server's own title, for every
    // message.
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(seen[i + 1].id, order[i].id) << i;
        EXPECT_EQ(seen[i + 1].Int(2), order[i].command) << i;
        EXPECT_EQ(seen[i + 1].Str(0), "pyclient") << i;
        EXPECT_EQ(seen[i + 1].Str(1), "dunmark") << i;
    }
    EXPECT_EQ(seen[1].Str(3), QStringLiteral("用户登录"));
    // The 32768-byte text arrives whole, however the peer split it on the wire.
    EXPECT_EQ(seen[2].Str(3), QString(32768, 'a'));
    EXPECT_EQ(seen[3].Str(3), "");
    EXPECT_EQ(seen[4].Str(3), "");
    EXPECT_EQ(seen[5].Int(3), -7);
    EXPECT_EQ(seen[6].Real(3), 2.5);
    EXPECT_EQ(seen[7].Str(3), "end");
    EXPECT_EQ(seen[8].id, Ctl::EVENT_PutCommandStatus);  // the peer closed
    EXPECT_EQ(seen[8].Int(1), 1);
    // The stream asked for a target; none was given, so its bytes were skipped.
    ASSERT_EQ(server.Of(Ctl::EVENT_GetFileName).size(), 1u);
    // Int(1) is 0 on this server-side connection; the link test below sees 1.
    EXPECT_EQ(server.Of(Ctl::EVENT_GetFileName)[0].Int(1), 0);
    // Replies as the peer read them off the wire: text without terminator.
    QJsonArray replies = result["replies"].toArray();
    // One reply per Save call in the handler, in the order the handler makes them.
    ASSERT_EQ(replies.size(), 3);
    EXPECT_EQ(replies[0].toObject()["command"].toInt(), 2951);
    EXPECT_EQ(replies[0].toObject()["type"].toInt(), 1);
    EXPECT_EQ(replies[0].toObject()["hex"].toString(), "d5c5c8fd");  // 张三 in GBK, 4 bytes
    // The long reply's four bytes as the peer read them, with type 2.
    EXPECT_EQ(replies[1].toObject()["hex"].toString(), "c01dfeff");
    EXPECT_EQ(replies[1].toObject()["type"].toInt(), 2);
    // An 8-byte double that arrives as exactly 0.1.
    EXPECT_EQ(replies[2].toObject()["value"].toDouble(), 0.1);
    EXPECT_EQ(replies[2].toObject()["length"].toInt(), 8);
}

// The part of the hello before "::" becomes the connection's title and the part after it the
// remote host name. Without "::", or with "::" at the very start, the whole text is the title and
// the host is empty.
TEST(MessageLinkWire, HelloFormsNameTheConnection)
{
    struct Case {
        const char* hello;
        QString title;
        QString host;
    };
    const Case cases[] = {
        {"report-ws1::ws1.local", "report-ws1", "ws1.local"},
        {"plaintitle", "plaintitle", ""},
        {"::leading", "::leading", ""},
        {"报告::主机", QStringLiteral("报告"), QStringLiteral("主机")},
    };
    RecordedControl server;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    for (const Case& c : cases) {
        QString remoteHost;
        // Cleared for each case so status[0] is this case's hello and not an earlier one.
        server.events.clear();
        server.onEvent = [&](const RaisedEvent& e) {
            if (e.id == Ctl::EVENT_GetCommandMessage) {
                // Read inside the handler, while the connection is still open.
                remoteHost = server.control->GetRemoteName(e.Str(0));
                // Echoing the title shows the reply is routed back by that title.
                server.control->SaveCommand(e.Str(0), 2, "pong:" + e.Str(0));
            }
        };
        WirePeer peer({"client-hello", QString::number(port), QString::fromUtf8(c.hello)});
        QJsonObject result = peer.WaitResult();
        std::vector<RaisedEvent> status = server.Of(Ctl::EVENT_PutCommandStatus);
        ASSERT_FALSE(status.empty()) << c.hello;
        EXPECT_EQ(status[0].Str(0), c.title) << c.hello;
        EXPECT_EQ(status[0].Int(1), 0);
        EXPECT_EQ(remoteHost, c.host) << c.hello;
        EXPECT_EQ(result["reply"].toObject()["text"].toString(), "pong:" + c.title) << c.hello;
        // Waits for this connection's closing status so it does not land among the next case's
        // events.
        PumpUntil([&] { return server.Of(Ctl::EVENT_PutCommandStatus).size() == 2; });
    }
}

// Closing the whole server from inside a message handler: the reply queued just before still
// reaches the peer.
TEST(MessageLinkWire, ServerHandlerMayCloseTheServer)
{
    RecordedControl server;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_GetCommandMessage) {
            EXPECT_TRUE(server.control->SaveCommand(e.Str(0), 2, "last words"));
            // "dunmark" is the server's own title, as Str(1) shows in the first test.
            EXPECT_TRUE(server.control->CloseServer("dunmark"));
        }
    };
    WirePeer peer({"client-hello", QString::number(port), "ws::h"});
    QJsonObject result = peer.WaitResult();
    EXPECT_EQ(result["reply"].toObject()["text"].toString(), "last words");
    // Closed silently: no status 1 for the connection CloseServer destroyed.
    EXPECT_EQ(server.Of(Ctl::EVENT_PutCommandStatus).size(), 1u);
    // Listening again on the same port succeeds, so CloseServer released the listener.
    EXPECT_TRUE(server.control->CreateServer("dunmark", port));
}

// The peer in client-cut mode starts a stream and does not finish it; the file opened for it must
// be gone afterwards.
TEST(MessageLinkWire, UnfinishedStreamFileIsDeleted)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/cut.bin";
    RecordedControl server;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    bool opened = false;
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_GetFileName) {
            EXPECT_FALSE(server.control->SetFileName(e.Int(0), 1, target));  // not a link
            // opened records that the file was really accepted, so a missing file below is not
            // caused by a refused SetFileName.
            opened = server.control->SetFileName(e.Int(0), e.Int(1), target);
        }
    };
    WirePeer peer({"client-cut", QString::number(port)});
    peer.WaitResult();
    // The closing status means the server has handled the cut connection before the file is
    // checked.
    ASSERT_TRUE(PumpUntil([&] { return server.Of(Ctl::EVENT_PutCommandStatus).size() == 2; }));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(MessageLinkWire, LinkStreamThatCannotBeWrittenLeavesNoFile)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/stream.bin";
    RecordedControl client;
    // The script listens in server-link mode and reports its port.
    WirePeer peer({"server-link"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    client.onEvent = [&](const RaisedEvent& e) {
        // The 2700 text is sent only once status 0 says the link is up.
        if (e.id == Ctl::EVENT_GetCommandStatus && e.Int(1) == 0)
            client.control->SaveCommand("report", 2700, "x");
        if (e.id == Ctl::EVENT_GetFileName) {
            EXPECT_TRUE(client.control->SetFileName(e.Int(0), e.Int(1), target));
        }
    };
    {
        // The disk takes 20000 of the stream's 70000 bytes.
        FileSizeLimit limit(20000);
        // The limit covers only this block: the link runs and the stream is written under it.
        ASSERT_TRUE(client.control->LinkServer("report", "127.0.0.1", port));
        client.control->SaveCommand("report", 2950, "");
        client.control->SaveDataForLong("report", 19, 0);
        client.control->SaveDataForDouble("report", 1052, 0.5);
        peer.WaitResult();
        // Status 2 marks the peer closing the link; it must be the last status before the checks.
        ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus) &&
                                           client.Of(Ctl::EVENT_GetCommandStatus).back().Int(1) == 2; }));
    }
    EXPECT_TRUE(client.Has(Ctl::EVENT_GetFileName));
    EXPECT_FALSE(QFile::exists(target)) << "a truncated stream was kept";
    // The link stayed in step: the messages behind the stream arrived whole.
    std::vector<RaisedEvent> texts = client.Of(Ctl::EVENT_PutCommandMessage);
    // Same three texts as in the full exchange test, so the failed write did not put the link out
    // of step.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].Str(2), "hi");
    EXPECT_EQ(texts[2].Int(1), 2999);
}

// The client-reconnect script connects a second time; its result reports "fresh" as the pong
// received there and "stale_got" as 0 received elsewhere. The host name read in the handler is the
// one from the latest hello.
TEST(MessageLinkWire, ReconnectedClientGetsItsOwnReplies)
{
    RecordedControl server;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    QString remoteHost;
    server.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_GetCommandMessage) {
            remoteHost = server.control->GetRemoteName(e.Str(0));
            server.control->SaveCommand(e.Str(0), 2, "pong");
        }
    };
    WirePeer peer({"client-reconnect", QString::number(port)});
    QJsonObject result = peer.WaitResult();
    EXPECT_EQ(result["fresh"].toObject()["text"].toString(), "pong");
    EXPECT_EQ(result["stale_got"].toInt(), 0);
    EXPECT_EQ(remoteHost, "second");
}

TEST(MessageLinkWire, LinkSendsHelloThenQueuedAndReceivesEveryType)
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/stream.bin";
    RecordedControl client;
    WirePeer peer({"server-link"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);

    client.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_GetCommandStatus && e.Int(1) == 0)
            client.control->SaveCommand("report", 2700, QStringLiteral("李四"));
        if (e.id == Ctl::EVENT_GetFileName) {
            EXPECT_TRUE(client.control->SetFileName(e.Int(0), e.Int(1), target));
        }
    };
    ASSERT_TRUE(client.control->LinkServer("report", "127.0.0.1", port));
    // A second LinkServer for a title that is still pending is refused.
    EXPECT_FALSE(client.control->LinkServer("report", "127.0.0.1", port));
    // Queued before the connection exists.
    ASSERT_TRUE(client.control->SaveCommand("report", 2950, ""));
    ASSERT_TRUE(client.control->SaveDataForLong("report", 19, 0));
    ASSERT_TRUE(client.control->SaveDataForDouble("report", 1052, 0.5));
    // Nothing is raised synchronously: the status arrives later from the event loop.
    EXPECT_TRUE(client.events.empty());

    QJsonObject result = peer.WaitResult();
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus) &&
                                       client.Of(Ctl::EVENT_GetCommandStatus).back().Int(1) == 2; }));

    QJsonArray received = result["received"].toArray();
    // Five messages: the hello, the three queued ones in order, then the 2700 sent from the status
    // handler.
    ASSERT_EQ(received.size(), 5);
    // The hello takes the form "<title>::<host name>".
    const QString hello = "report::" + client.control->GetHostName();
    EXPECT_EQ(received[0].toObject()["command"].toInt(), 0);
    EXPECT_EQ(received[0].toObject()["type"].toInt(), 1);
    EXPECT_EQ(received[0].toObject()["text"].toString(), hello);
    EXPECT_EQ(received[0].toObject()["length"].toInt(), hello.toUtf8().size());  // ASCII: no terminator sent
    EXPECT_EQ(received[1].toObject()["command"].toInt(), 2950);
    // An empty text goes out with a zero-length payload.
    EXPECT_EQ(received[1].toObject()["length"].toInt(), 0);
    // The long 0 as four bytes.
    EXPECT_EQ(received[2].toObject()["hex"].toString(), "00000000");
    EXPECT_EQ(received[2].toObject()["type"].toInt(), 2);
    EXPECT_EQ(received[3].toObject()["hex"].toString(), "000000000000e03f");
    EXPECT_EQ(received[4].toObject()["command"].toInt(), 2700);
    EXPECT_EQ(received[4].toObject()["hex"].toString(), "c0eecbc4");  // 李四

    // Status 0 when the link comes up and status 2 when the peer closes it, both for "report".
    std::vector<RaisedEvent> status = client.Of(Ctl::EVENT_GetCommandStatus);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].Int(1), 0);
    EXPECT_EQ(status[1].Str(0), "report");

    std::vector<RaisedEvent> texts = client.Of(Ctl::EVENT_PutCommandMessage);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Str(2), QStringLiteral("张三"));
    EXPECT_EQ(texts[1].Int(1), 0);
    EXPECT_EQ(texts[1].Str(2), "hi");
    EXPECT_EQ(texts[2].Int(1), 2999);
    EXPECT_EQ(texts[2].Str(2), "");
    ASSERT_EQ(client.Of(Ctl::EVENT_PutCommandLong).size(), 1u);
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandLong)[0].Int(2), 31029);
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandDouble)[0].Real(2), -1.75);
    std::vector<RaisedEvent> wanted = client.Of(Ctl::EVENT_GetFileName);
    ASSERT_EQ(wanted.size(), 1u);
    // Int(1) is 1 on a link; the server-side connection in the first test sees 0.
    EXPECT_EQ(wanted[0].Int(1), 1);

    // Byte i of the stream is (i*7)%251; for example, byte 300 is 2100 % 251 = 92.
    std::string expected(70000, '\0');
    for (int i = 0; i < 70000; ++i)
        expected[i] = static_cast<char>((i * 7) % 251);
    EXPECT_EQ(ReadWholeFile(target.toStdString()), expected);
    // The closed link is gone: its title is free and nothing can be sent on it.
    EXPECT_FALSE(client.control->SaveCommand("report", 1, "x"));
}

}  // namespace
