// Two controls of one process linked over loopback: server and link bookkeeping,
// the title lookups, connect failure, the bounded CloseLink drain, recording and
// replay, parameter files through the control, the tray icon and the dispatch
// interface hosts bind to by DISPID.
#include "message_link/CommandCodes.h"
#include "message_link/tests/ControlHarness.h"
#include "platform/automation/ServerModule.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/net/AsyncSocket.h"
#include "platform/text/GbkCodec.h"
#include "platform/tray/AnimatedTrayIcon.h"
#include "platform/tray/ITrayIcon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace link_test;
using Ctl = CCorvinaCtrl;

namespace {

// Links `client` to `server` (already listening at port) under linkTitle and waits
// for both ends to report it.
bool Connect(RecordedControl& server, RecordedControl& client, const QString& linkTitle, int port)
{
    // LinkServer only starts the connect and returns at once; the outcome arrives later as status
    // events, so success here says nothing yet about the link being up.
    if (!client.control->LinkServer(linkTitle, "127.0.0.1", port))
        return false;
    // Done only when both ends have raised status 0 for this title: PutCommandStatus on the
    // accepting control and GetCommandStatus on the linking one. Either alone is not enough, since
    // the two events can come in either order.
    return PumpUntil([&] {
        for (const RaisedEvent& e : server.Of(Ctl::EVENT_PutCommandStatus))
            if (e.Str(0) == linkTitle && e.Int(1) == 0)
                for (const RaisedEvent& c : client.Of(Ctl::EVENT_GetCommandStatus))
                    if (c.Str(0) == linkTitle && c.Int(1) == 0)
                        return true;
        return false;
    });
}

TEST(MessageLinkControl, CreateServerRefusesDuplicatesAndTakenPorts)
{
    RecordedControl a, b;
    // Scoped over the harness's static recorder, so only the boxes raised in this test are checked
    // below.
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    const int port = ListenOnFreePort(*a.control);
    ASSERT_GT(port, 0);
    // A fresh free port isolates the title clash: the listener titles are shared by every control
    // in the process, not kept per control.
    EXPECT_FALSE(b.control->CreateServer("dunmark", FreeLoopbackPort()));  // title used in the process
    EXPECT_FALSE(b.control->CreateServer("other", port));          // port used in the process
    // Refusing a duplicate title or port is silent; only a listen that fails at the socket raises
    // a box.
    EXPECT_TRUE(boxes.Texts().isEmpty());

    // A port some other socket holds: the listener cannot be created.
    platform::AsyncSocket holder;
    ASSERT_TRUE(holder.Listen(0).ok());
    EXPECT_FALSE(b.control->CreateServer("other", holder.LocalPort()));
    // Exactly one box, raised by this call and not by the two refusals before it.
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("创建TCP/IP对象失败！")});

    // Closing an unknown title fails, and closing "dunmark" then frees both its title and its port
    // for control b.
    EXPECT_FALSE(b.control->CloseServer("nosuch"));
    EXPECT_TRUE(a.control->CloseServer("dunmark"));
    EXPECT_TRUE(b.control->CreateServer("dunmark", port));  // title and port free again
}

TEST(MessageLinkControl, FailedConnectIsReportedLaterAndFreesTheTitle)
{
    RecordedControl client;
    struct Case {
        const char* what;
        QString address;
        int port;
    };
    // Three targets that fail in different ways: nothing listens, the name cannot resolve, and
    // 70000 lies outside the 16-bit port range. All must take the same path below.
    const Case cases[] = {
        {"refused", "127.0.0.1", FreeLoopbackPort()},
        {"unknown host", "no-such-host.invalid", 1},
        {"port out of range", "127.0.0.1", 70000},
    };
    for (const Case& c : cases) {
        client.events.clear();
        // Even a target that cannot work is accepted at first. The failure is never raised inside
        // the call, which the next line checks.
        ASSERT_TRUE(client.control->LinkServer("local", c.address, c.port)) << c.what;
        EXPECT_TRUE(client.events.empty()) << c.what << ": raised inside LinkServer";
        // While the first attempt is pending its title stays taken, so a second link under "local"
        // is refused.
        EXPECT_FALSE(client.control->LinkServer("local", c.address, c.port)) << c.what;
        ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); })) << c.what;
        std::vector<RaisedEvent> status = client.Of(Ctl::EVENT_GetCommandStatus);
        ASSERT_EQ(status.size(), 1u) << c.what;
        EXPECT_EQ(status[0].Str(0), "local");
        // Status 1 is what a failed connect reports, raised once only.
        EXPECT_EQ(status[0].Int(1), 1);
        // After the failure the link under "local" is gone, so a send under that title finds
        // nothing.
        EXPECT_FALSE(client.control->SaveCommand("local", 1, "x")) << c.what << ": link still there";
    }
    // The title can be linked again, this time to a server that is there.
    RecordedControl server;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(Connect(server, client, "local", port));
}

TEST(MessageLinkControl, TitleLookupsPreferAcceptedForSendAndLinkForAddress)
{
    // In one process the link "x" and the connection it made on the server share
    // their title: sends take the accepted connection, the address lookup the link.
    RecordedControl server, client;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, client, "x", port));

    // The client sends under its own link's title. Because the accepted connection wins the
    // lookup, the bytes leave from the server side and come back over the link.
    ASSERT_TRUE(client.control->SaveCommand("x", 5, "to accepted"));
    // The message arrives at the sending control itself, which proves it went out over the
    // accepted connection.
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_PutCommandMessage); }));
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandMessage)[0].Str(2), "to accepted");

    // Here the lookup picks the link, whose remote end is the loopback address. An unknown title
    // gives an empty string, not a failure.
    EXPECT_EQ(server.control->GetRemoteName("x"), "127.0.0.1");
    EXPECT_EQ(server.control->GetRemoteName("nobody"), "");
    EXPECT_FALSE(server.control->SaveCommand("nobody", 5, "lost"));
    // A text GBK cannot hold is refused rather than sent altered.
    EXPECT_FALSE(server.control->SaveCommand("x", 5, QString::fromUtf8("\xF0\x9F\x98\x80")));

    // The message did not also take the link: what the link sent would reach the
    // server before the link's end, which the server reports once it has read to it.
    ASSERT_TRUE(client.control->CloseLink("x"));
    // Status 1 for "x" on the server means it has read to the link's end. Anything the link had
    // sent would have come before that point.
    ASSERT_TRUE(PumpUntil([&] {
        for (const RaisedEvent& e : server.Of(Ctl::EVENT_PutCommandStatus))
            if (e.Str(0) == "x" && e.Int(1) == 1)
                return true;
        return false;
    }));
    EXPECT_FALSE(server.Has(Ctl::EVENT_GetCommandMessage));
}

TEST(MessageLinkControl, LinkHandlerMayCloseItsOwnLink)
{
    RecordedControl server, client;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, client, "ws", port));
    // The handler closes the very link whose message it is handling. The control must stop
    // delivering from that link once the handler returns.
    client.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_PutCommandMessage) {
            EXPECT_TRUE(client.control->CloseLink("ws"));
        }
    };
    // Two messages in one burst: the second must not reach a destroyed link.
    ASSERT_TRUE(server.control->SaveCommand("ws", 1, "first"));
    ASSERT_TRUE(server.control->SaveCommand("ws", 2, "second"));
    // Two server statuses: the 0 from Connect and a 1 once the client's close reaches it.
    ASSERT_TRUE(PumpUntil([&] { return server.Of(Ctl::EVENT_PutCommandStatus).size() == 2; }));
    EXPECT_EQ(server.Of(Ctl::EVENT_PutCommandStatus)[1].Int(1), 1);
    // Only "first" was delivered. "second" was already in the same read but its link had been
    // destroyed.
    EXPECT_EQ(client.Of(Ctl::EVENT_PutCommandMessage).size(), 1u);
    EXPECT_EQ(client.Of(Ctl::EVENT_GetCommandStatus).size(), 1u);  // CloseLink raises nothing
}

TEST(MessageLinkControl, CloseLinkDrainsQueueThenReturns)
{
    WirePeer peer({"server-drain"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    // The peer is a Python process listening on the port it printed. The control links to it as a
    // plain client.
    ASSERT_TRUE(client.control->LinkServer("ws", "127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    // Far more than the socket buffers hold while the peer is not reading yet.
    const QString block(30000, 'q');
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(client.control->SaveCommand("ws", 100 + i, block));
    // Returns only after the queue has drained, or after Ctl::kCloseLinkDrainMs (see the
    // stuck-peer test below).
    ASSERT_TRUE(client.control->CloseLink("ws"));
    // The first close already freed the title, so a second close finds nothing.
    EXPECT_FALSE(client.control->CloseLink("ws"));
    QJsonObject result = peer.WaitResult();
    // 301 = 300 queued messages plus the hello the link sends first. The peer sees them in send
    // order, so the last code is 100 + 299 = 399.
    EXPECT_EQ(result["count"].toInt(), 301);  // the hello and every queued message
    EXPECT_EQ(result["last"].toInt(), 399);
    // The blocks are ASCII, so GBK bytes equal characters. The total is 300 × 30000 plus the
    // hello's payload, which is "ws::" followed by the host name.
    EXPECT_EQ(result["payload_bytes"].toInt(), 300 * 30000 + ("ws::" + client.control->GetHostName()).size());
    // Only the connect status: neither the drain nor the close raises another GetCommandStatus.
    EXPECT_EQ(client.Of(Ctl::EVENT_GetCommandStatus).size(), 1u);
}

// "<command>," repeated to length characters: a payload the peer can check.
QString Patterned(int command, int length)
{
    // Example: command 1005 and length 12 give the unit "1005," (5 chars). 12 / 5 + 1 = 3 copies
    // make 15 chars, cut to "1005,1005,10". A length of 0 gives an empty string.
    const QString unit = QString::number(command) + ",";
    return unit.repeated(length / unit.size() + 1).left(length);
}

TEST(MessageLinkControl, MessagesQueuedInOneTurnLeaveInOrderAndIntact)
{
    // Runs of small messages, then larger ones that pass the amount the link holds
    // back for one send, all queued without the loop turning in between.
    WirePeer peer({"server-drain"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    RecordedControl client;
    ASSERT_TRUE(client.control->LinkServer("ws", "127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    const int count = 3000;
    long long payloadBytes = ("ws::" + client.control->GetHostName()).size();
    for (int i = 0; i < count; ++i) {
        // The first 2000 lengths cycle through 0–39. After that they spread up to 4999; for
        // example i = 2001 gives 2001 × 7919 % 5000 = 919.
        const int length = i < 2000 ? i % 40 : (i * 7919) % 5000;
        // Patterned texts are ASCII, so their byte count equals the length. The total starts from
        // the hello's payload.
        payloadBytes += length;
        ASSERT_TRUE(client.control->SaveCommand("ws", 1000 + i, Patterned(1000 + i, length)));
        if (i == 1000)
            PumpFor(20);  // turns of the loop in the middle, which send what was queued so far
                          // (no check depends on how long they run)
    }
    ASSERT_TRUE(client.control->CloseLink("ws"));
    QJsonObject result = peer.WaitResult();
    // One more than count for the hello, which is neither patterned nor part of the ascending run
    // of codes 1000 and up.
    EXPECT_EQ(result["count"].toInt(), count + 1);
    EXPECT_TRUE(result["ascending"].toBool());
    EXPECT_EQ(result["patterned"].toInt(), count);
    EXPECT_EQ(result["payload_bytes"].toDouble(), static_cast<double>(payloadBytes));
}

TEST(MessageLinkControl, MessagesQueuedJustBeforeTheControlGoesAwayStillLeave)
{
    WirePeer peer({"server-drain"});
    const int port = peer.WaitPort();
    ASSERT_GT(port, 0);
    auto client = std::make_unique<RecordedControl>();
    ASSERT_TRUE(client->control->LinkServer("ws", "127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return client->Has(Ctl::EVENT_GetCommandStatus); }));
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(client->control->SaveCommand("ws", 100 + i, Patterned(100 + i, 20)));
    // Destroying the control with the queue never flushed by the loop; its destructor must still
    // deliver everything.
    client.reset();  // no turn of the loop since the messages were queued
    QJsonObject result = peer.WaitResult();
    // 500 messages plus the hello, the last with code 100 + 499 = 599, all intact.
    EXPECT_EQ(result["count"].toInt(), 501);
    EXPECT_EQ(result["last"].toInt(), 599);
    EXPECT_EQ(result["patterned"].toInt(), 500);
}

TEST(MessageLinkControl, CloseLinkToPeerThatStopsReadingIsBounded)
{
    // A peer that accepts and never reads.
    platform::AsyncSocket listener;
    ASSERT_TRUE(listener.Listen(0).ok());
    RecordedControl client;
    ASSERT_TRUE(client.control->LinkServer("stuck", "127.0.0.1", listener.LocalPort()));
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    const QString block(32000, 'z');
    for (int i = 0; i < 2000; ++i)  // about 64 MB: far beyond what the kernel buffers
        ASSERT_TRUE(client.control->SaveCommand("stuck", 1, block));
    QElapsedTimer clock;
    clock.start();
    // Still true although most of the queue was never taken: the drain gives up at its bound
    // instead of failing the close.
    EXPECT_TRUE(client.control->CloseLink("stuck"));
    // It returned (no hang) and the title is free again.
    EXPECT_LT(clock.elapsed(), Ctl::kCloseLinkDrainMs + 5000);
    EXPECT_FALSE(client.control->SaveCommand("stuck", 1, "x"));
}

TEST(MessageLinkControl, RecordingReplaysTheSameEvents)
{
    QTemporaryDir dir;
    const QString recording = dir.path() + "/link.rec";
    RecordedControl server, client;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, client, "ws", port));
    // Recording fails for an unknown title and for a path whose folders do not exist; SaveToBuffer
    // creates no folders.
    EXPECT_FALSE(client.control->SaveToBuffer("nosuch", recording));
    EXPECT_FALSE(client.control->SaveToBuffer("ws", dir.path() + "/missing/folder/x.rec"));
    ASSERT_TRUE(client.control->SaveToBuffer("ws", recording));
    // Only one recording per link at a time: a second path is refused while the first is open.
    EXPECT_FALSE(client.control->SaveToBuffer("ws", dir.path() + "/second.rec"));

    // Five sends of different kinds: text, long, double, file and empty text. All of them are
    // recorded.
    server.control->SaveCommand("ws", 2951, QStringLiteral("王五"));
    server.control->SaveDataForLong("ws", 2709, -5);
    server.control->SaveDataForDouble("ws", 1057, 3.5);
    server.control->SaveDataForFile("ws", 1100, "a/b.dcm");  // recorded, raises nothing
    server.control->SaveCommand("ws", 2999, "");
    // Only the two texts raise PutCommandMessage. The empty 2999 is sent last, so by the time it
    // arrives the long, double and file sent before it have been handled and recorded.
    ASSERT_TRUE(PumpUntil([&] { return client.Of(Ctl::EVENT_PutCommandMessage).size() == 2; }));
    // True because every record was written in full.
    ASSERT_TRUE(client.control->CloseBuffer("ws"));
    // Sent after CloseBuffer, so it reaches the host but not the file.
    server.control->SaveCommand("ws", 7, "after the recording");
    ASSERT_TRUE(PumpUntil([&] { return client.Of(Ctl::EVENT_PutCommandMessage).size() == 3; }));

    // Whole records: header, payload and four zeros each.
    const std::string bytes = ReadWholeFile(recording.toStdString());
    // One term per send, in order. The payload parts are 4 (the two Chinese characters in GBK), 4
    // (the long), 8 (the double), 7 (the path "a/b.dcm") and 0 (the empty text).
    EXPECT_EQ(bytes.size(), size_t{(16 + 4) + (16 + 4) + (16 + 8) + (16 + 7) + 16});
    // The first record opens with the first send's header, byte for byte.
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x87\x0B\x00\x00\x04\x00\x00\x00\x01\x00\x00\x00", 12));

    // The events raised while recording, trimmed below to the ones the recording covers.
    std::vector<RaisedEvent> live(client.events.begin(), client.events.end());
    live.erase(live.begin());  // GetCommandStatus 0
    live.pop_back();           // the message after CloseBuffer
    client.events.clear();
    // Replaying raises the recorded events through the same handler as live traffic, with equal
    // ids and arguments.
    ASSERT_TRUE(client.control->LoadFromFile("ws", recording));
    ASSERT_EQ(client.events.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(client.events[i].id, live[i].id) << i;
        EXPECT_EQ(client.events[i].args, live[i].args) << i;
    }
    // A missing file or an unknown title makes replay fail.
    EXPECT_FALSE(client.control->LoadFromFile("ws", dir.path() + "/none.rec"));
    EXPECT_FALSE(client.control->LoadFromFile("nosuch", recording));
}

TEST(MessageLinkControl, RecordingThatCannotBeWrittenSaysSo)
{
    QTemporaryDir dir;
    const QString recording = dir.path() + "/link.rec";
    RecordedControl server, client;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, client, "ws", port));
    ASSERT_TRUE(client.control->SaveToBuffer("ws", recording));
    {
        // Room for the first record (16 + 4 bytes) only.
        FileSizeLimit limit(30);
        server.control->SaveCommand("ws", 2951, "abcd");
        server.control->SaveCommand("ws", 2952, "efgh");
        server.control->SaveCommand("ws", 2999, "");
        // A failed record write does not stop delivery to the host.
        ASSERT_TRUE(PumpUntil([&] { return client.Of(Ctl::EVENT_PutCommandMessage).size() == 3; }));
    }
    // The messages still reached the host; the recording says it is not whole.
    EXPECT_FALSE(client.control->CloseBuffer("ws"));
    client.events.clear();
    ASSERT_TRUE(client.control->LoadFromFile("ws", recording));
    // Replay stops cleanly after the one whole record, code 2951.
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].Int(1), 2951);
    // A new recording starts clean.
    ASSERT_TRUE(client.control->SaveToBuffer("ws", dir.path() + "/again.rec"));
    EXPECT_TRUE(client.control->CloseBuffer("ws"));
}

TEST(MessageLinkControl, TextsThatAreNoGbkPassThroughTheControlUnchanged)
{
    RecordedControl server, client;
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, client, "ws", port));
    // The client sends back every text 2700 it receives as 2701 (in one process
    // both go over the server's connection to the client).
    client.onEvent = [&](const RaisedEvent& e) {
        if (e.id == Ctl::EVENT_PutCommandMessage && e.Int(1) == 2700) {
            EXPECT_TRUE(client.control->SaveCommand("ws", 2701, e.Str(2)));
        }
    };
    const std::string texts[] = {"SP1\xFF", "\x80", "1.2.\x81", "\xB2\xBF\xAA\xA1x"};
    for (const std::string& gbk : texts) {
        // Each byte string must decode to some QString, even where the bytes are not strict GBK.
        const std::optional<QString> text = platform::GbkToQString(gbk);
        ASSERT_TRUE(text.has_value());
        ASSERT_TRUE(server.control->SaveCommand("ws", 2700, *text));
    }
    // Four texts, each arriving once as 2700 and once as its 2701 echo: eight messages.
    ASSERT_TRUE(PumpUntil([&] { return client.Of(Ctl::EVENT_PutCommandMessage).size() == 2 * std::size(texts); }));
    std::vector<RaisedEvent> received = client.Of(Ctl::EVENT_PutCommandMessage);
    for (std::size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(platform::QStringToGbk(received[i].Str(2)), texts[i % std::size(texts)]) << i;
    EXPECT_EQ(received[1].Str(2), QString(QChar(0x20AC)));  // 0x80 is the euro sign
}

TEST(MessageLinkControl, ParameterFilesThroughTheControl)
{
    QTemporaryDir dir;
    RecordedControl host;
    const QString path = dir.path() + "/data/perset_wl_CT.wl";
    // Two presets of three fields each, appended to one file. The control creates the "data"
    // folder on the first write.
    for (auto [name, width, level] : {std::tuple{"CT", "400", "40"}, std::tuple{"胸部纵隔", "350", "-50"}}) {
        ASSERT_TRUE(host.control->AddParamString(link_commands::PARAM_PRESET_NAME, QString::fromUtf8(name), path));
        ASSERT_TRUE(host.control->AddParamString(link_commands::PARAM_PRESET_WIDTH, width, path));
        ASSERT_TRUE(host.control->AddParamString(link_commands::PARAM_PRESET_LEVEL, level, path));
    }
    const QString reference = dir.path() + "/reference.wl";
    // A Python fixture writes the same presets; the two files must match byte for byte.
    ASSERT_TRUE(RunScript("param_fixture.py", {"preset", reference}));
    EXPECT_EQ(ReadWholeFile(path.toStdString()), ReadWholeFile(reference.toStdString()));
    // A character GBK cannot hold: nothing is written.
    EXPECT_FALSE(host.control->AddParamString(1, QString::fromUtf8("\xF0\x9F\x98\x80"), path));
    // The failed add left the file exactly as before.
    EXPECT_EQ(ReadWholeFile(path.toStdString()), ReadWholeFile(reference.toStdString()));

    // Mode 0 reads the file and raises one EvenParam per record in file order. So index 3 is the
    // second preset's name.
    ASSERT_TRUE(host.control->EvenParam(path, 0));
    std::vector<RaisedEvent> records = host.Of(Ctl::EVENT_EvenParam);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[3].Int(0), link_commands::PARAM_PRESET_NAME);
    // The second argument is 1 for these texts, 2 for the long and 3 for the double below. The
    // text, long and double slots follow it.
    EXPECT_EQ(records[3].Int(1), 1);
    EXPECT_EQ(records[3].Str(2), QStringLiteral("胸部纵隔"));

    const QString layout = dir.path() + "/CT_layout.dat";
    ASSERT_TRUE(host.control->AddParamLong(link_commands::PARAM_LAYOUT_ROWS, 2, layout));
    ASSERT_TRUE(host.control->AddParamDouble(9, 0.25, layout));
    host.events.clear();
    ASSERT_TRUE(host.control->EvenParam(layout, 0));
    ASSERT_EQ(host.events.size(), 2u);
    // The record's code, 1300, is PARAM_LAYOUT_ROWS.
    EXPECT_EQ(host.events[0].args, (std::vector<platform::Variant>{1300, 2, QString(), 2, 0.0}));
    EXPECT_EQ(host.events[1].args, (std::vector<platform::Variant>{9, 3, QString(), 0, 0.25}));

    // Delete the file, then remove the (now empty) folder.
    EXPECT_TRUE(host.control->EvenParam(path, 1));
    EXPECT_TRUE(host.control->EvenParam(dir.path() + "/data", 2));
    EXPECT_FALSE(QDir(dir.path() + "/data").exists());
    host.events.clear();
    EXPECT_TRUE(host.control->EvenParam(path, 0));
    EXPECT_TRUE(host.events.empty());
}

TEST(MessageLinkControl, TrayIconAnimatesOnlyWithConnectedClients)
{
    RecordedControl server, client;
    // Hiding puts the tray icon up with the server tooltip and raises ShowIt with 0.
    server.control->HideIt();
    ASSERT_NE(server.control->TrayIcon(), nullptr);
    EXPECT_TRUE(server.control->TrayIcon()->IsVisible());
    EXPECT_EQ(server.control->TrayIcon()->ToolTip(), QStringLiteral("SorvantaRIS服务器"));
    ASSERT_EQ(server.Of(Ctl::EVENT_ShowIt).size(), 1u);
    EXPECT_EQ(server.Of(Ctl::EVENT_ShowIt)[0].Int(0), 0);
    platform::AnimatedTrayIcon* animation = server.control->TrayAnimation();
    // The animation runs but does not step while no client is connected: Tick returns false and
    // the frame stays at 0.
    EXPECT_TRUE(animation->IsRunning());
    EXPECT_FALSE(animation->Tick());
    EXPECT_EQ(animation->Frame(), 0);

    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, client, "ws", port));
    // With one client linked, each tick moves to the next frame.
    EXPECT_TRUE(animation->Tick());
    EXPECT_EQ(animation->Frame(), 1);

    struct Case {
        long lParam;
        bool shows;
    };
    // Two of the four click codes leave the window hidden and two show it again. The loop re-hides
    // before each one so every case starts hidden.
    for (Case c : {Case{0x200, false}, Case{0x203, false}, Case{0x204, true}, Case{0x201, true}}) {
        server.control->HideIt();
        server.events.clear();
        EXPECT_EQ(server.control->TrayIconClick(c.lParam), 0);
        EXPECT_EQ(server.Has(Ctl::EVENT_ShowIt), c.shows) << std::hex << c.lParam;
        EXPECT_EQ(server.control->TrayIcon()->IsVisible(), !c.shows) << std::hex << c.lParam;
        if (c.shows) {
            EXPECT_EQ(server.Of(Ctl::EVENT_ShowIt)[0].Int(0), 1);
            // Showing takes the icon down and stops its animation.
            EXPECT_FALSE(animation->IsRunning());
        }
    }
}

TEST(MessageLinkControl, HostsReachMembersByDispidAndName)
{
    platform::ServerModule& module = CorvinaModule();
    ASSERT_EQ(module.Classes().size(), 1u);
    EXPECT_EQ(module.Classes()[0].progId, "CORVINA.CorvinaCtrl.1");
    std::optional<platform::ClassFactory> factory = module.GetClassObject(module.Classes()[0].clsid);
    ASSERT_TRUE(factory.has_value());
    std::unique_ptr<platform::IDispatchObject> object = factory->CreateInstance();
    ASSERT_NE(object, nullptr);

    struct Case {
        const char* name;
        platform::DispId id;
    };
    // Name lookup ignores case: "createserver" finds DISPID 1.
    const Case members[] = {{"createserver", 1}, {"CloseServer", 2}, {"SaveCommand", 3}, {"LinkServer", 4},
                            {"CloseLink", 5}, {"SaveDataForLong", 6}, {"SaveDataForDouble", 7},
                            {"SaveToBuffer", 8}, {"GetHostName", 9}, {"ShowIt", 10}, {"HideIt", 11},
                            {"LoadFromFile", 12}, {"CloseBuffer", 13}, {"AddParamString", 14},
                            {"AddParamLong", 15}, {"AddParamDouble", 16}, {"EvenParam", 17},
                            {"GetRemoteName", 18}, {"CreatePath", 19}, {"SaveDataForFile", 20},
                            {"SetFileName", 21}, {"AboutBox", -552}};
    for (const Case& m : members)
        EXPECT_EQ(object->GetIDsOfNames(QString::fromUtf8(m.name)), m.id) << m.name;
    const Case events[] = {{"GetCommandStatus", 1}, {"PutCommandStatus", 2}, {"GetCommandMessage", 3},
                           {"PutCommandMessage", 4}, {"GetCommandLong", 5}, {"GetCommandDouble", 6},
                           {"PutCommandLong", 7}, {"PutCommandDouble", 8}, {"ShowIt", 9},
                           {"EvenParam", 10}, {"GetFileName", 11}};
    for (const Case& e : events)
        EXPECT_EQ(object->Events().Events().FindId(QString::fromUtf8(e.name)), e.id) << e.name;

    // A whole exchange through the table alone.
    std::vector<std::pair<platform::DispId, std::vector<platform::Variant>>> raised;
    object->Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        raised.emplace_back(id, std::vector<platform::Variant>(args.begin(), args.end()));
    });
    int port = 0;
    // The same retry as ListenOnFreePort, done through DISPID 1 (CreateServer) alone.
    for (int attempt = 0; attempt < 10 && port == 0; ++attempt) {
        const int candidate = FreeLoopbackPort();
        if (object->Call(1, QString("dunmark"), candidate).value == platform::Variant(true))
            port = candidate;
    }
    ASSERT_GT(port, 0);
    // DISPID 4 links the object to its own listener under "self". DISPID 6 then sends code 19 with
    // value 42 over that title.
    EXPECT_EQ(object->Call(4, QString("self"), QString("127.0.0.1"), port).value, platform::Variant(true));
    EXPECT_EQ(object->Call(6, QString("self"), 19, 42).value, platform::Variant(true));
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& r : raised)
            if (r.first == Ctl::EVENT_GetCommandLong)
                return true;
        return false;
    }));
    for (auto& r : raised)
        if (r.first == Ctl::EVENT_GetCommandLong) {
            // The arguments are the link's title, the listener's title, the code and the value.
            EXPECT_EQ(r.second, (std::vector<platform::Variant>{QString("self"), QString("dunmark"), 19, 42}));
        }
    // DISPID 9 (GetHostName) gives a non-empty name.
    EXPECT_FALSE(object->Call(9).value.ToBStr().value_or("").isEmpty());
    EXPECT_EQ(object->Call(21, 999999, 0, QString("/tmp/x")).value, platform::Variant(false));
}

TEST(MessageLinkControl, DestroyingAControlClosesWhatItOwnsSilently)
{
    RecordedControl server;
    auto client = std::make_unique<RecordedControl>();
    const int port = ListenOnFreePort(*server.control);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Connect(server, *client, "ws", port));
    client->events.clear();
    // Destroying the control closes its link without raising anything to its own host.
    client->control.reset();
    EXPECT_TRUE(client->events.empty());
    // The server still sees the link end, as a second status with 1 for "ws".
    ASSERT_TRUE(PumpUntil([&] {
        auto status = server.Of(Ctl::EVENT_PutCommandStatus);
        return status.size() == 2 && status[1].Int(1) == 1 && status[1].Str(0) == "ws";
    }));
    server.control.reset();
    RecordedControl again;
    // With both controls gone, the listener title and port can be taken again.
    EXPECT_TRUE(again.control->CreateServer("dunmark", port));
}

}  // namespace
