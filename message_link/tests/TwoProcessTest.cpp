// Two processes: this one links, corvina_peer listens as "dunmark". Text, integer
// and double messages go both ways, a file stream arrives in the peer's file, a
// connect to a port nobody listens on fails after LinkServer returned, and the
// same title links once the peer is up; the peer going away closes the link.
#include "message_link/tests/ControlHarness.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/tcp.h>

using namespace link_test;
using Ctl = CCorvinaCtrl;

namespace {

class PeerProcess {
public:
    PeerProcess(int port, const QString& folder)
    {
        m_process.start(QStringLiteral(CORVINA_PEER_PATH), {QString::number(port), folder});
    }
    ~PeerProcess() { Stop(); }
    bool WaitReady()
    {
        return PumpUntil([&] {
            m_out += m_process.readAllStandardOutput();
            return m_out.contains("READY") || m_process.state() == QProcess::NotRunning;
        }) && m_out.contains("READY");
    }
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
    QByteArray m_out;
};

// A blocking writer of raw link messages: the control itself never sends streams.
class RawSender {
public:
    explicit RawSender(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawSender() { ::close(m_fd); }
    bool Connected() const { return m_connected; }

    bool Message(int command, int type, const std::string& payload, int length = -1)
    {
        char header[12];
        pair_wire::WriteHeader(header, {command, length < 0 ? static_cast<int>(payload.size()) : length, type});
        return SendAll(std::string(header, 12) + payload);
    }
    bool SendAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t sent = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }
    // Reads one message's payload (blocking, bounded by a receive timeout).
    std::optional<std::string> Read()
    {
        timeval timeout{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char header[12];
        if (!ReadExact(header, 12))
            return std::nullopt;
        std::string payload(static_cast<size_t>(pair_wire::ReadHeader(header).length), '\0');
        if (!ReadExact(payload.data(), payload.size()))
            return std::nullopt;
        return payload;
    }

private:
    bool ReadExact(char* into, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            ssize_t got = ::recv(m_fd, into + done, size - done, 0);
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
};

TEST(MessageLinkTwoProcess, LinkAfterFailureExchangesAllTypesAndStreams)
{
    QTemporaryDir dir;
    const int port = FreePort();
    RecordedControl client;

    // Nobody listens yet: the failure arrives after LinkServer returned.
    ASSERT_TRUE(client.control->LinkServer("report", "127.0.0.1", port));
    EXPECT_TRUE(client.events.empty());
    ASSERT_TRUE(PumpUntil([&] { return client.Has(Ctl::EVENT_GetCommandStatus); }));
    EXPECT_EQ(client.Of(Ctl::EVENT_GetCommandStatus)[0].Int(1), 1);

    PeerProcess peer(port, dir.path());
    ASSERT_TRUE(peer.WaitReady());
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
