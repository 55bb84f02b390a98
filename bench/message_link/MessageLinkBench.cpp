// Throughput of the message link over loopback between two processes, beside a
// plain blocking-socket baseline measured in the same run with the same framing:
//  - small text messages per second, link control to link control (corvina_peer)
//    against a blocking sender to a blocking reader;
//  - file-stream MB/s into a link control against a blocking reader, both writing
//    the stream to a file in the same folder.
// Prints the figures and the ratios.
//
// usage: bench_message_link [messages] [stream-MiB]
//        bench_message_link --baseline-server PORT FOLDER   (started by the bench)

#include "message_link/CCorvinaCtrl.h"
#include "message_link/PairMessage.h"
#include "platform/core/UniqueFd.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/PeerProcess.h"
#include "message_link/testing/RawWire.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace pair_wire;

namespace {

using link_testing::ReadExact;
using link_testing::ReadMessage;
using link_testing::SendAll;
using link_testing::SendMessage;

int ConnectBlocking(int port)
{
    return test_support::ConnectLoopback(port, true, 200);
}

// The baseline reader: blocking accept, header then payload with blocking recv,
// streams written to a file with a 64 KiB buffer; answers 9001 with the stream size
// and 9101 with the number of texts.
int BaselineServer(int port, const std::string& folder)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 5) != 0)
        return 1;
    std::printf("READY\n");
    std::fflush(stdout);
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const platform::UniqueFd link(::accept(listener, nullptr, nullptr));
        if (!link)
            return 1;
        const int fd = link.Get();
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        long texts = 0;
        long long streamSize = 0;
        for (;;) {
            char header[12];
            if (!ReadExact(fd, header, 12))
                break;
            PairMessageHeader h = ReadHeader(header);
            if (h.type == PAIR_TYPE_FILESTREAM) {
                std::FILE* out = std::fopen((folder + "/baseline.bin").c_str(), "wb");
                long long left = h.length;
                while (left > 0) {
                    ssize_t got = ::recv(fd, chunk.data(), std::min<long long>(left, chunk.size()), 0);
                    if (got <= 0)
                        break;
                    std::fwrite(chunk.data(), 1, static_cast<size_t>(got), out);
                    left -= got;
                }
                std::fclose(out);
                streamSize = h.length - left;
                continue;
            }
            std::string payload(static_cast<size_t>(h.length), '\0');
            if (!ReadExact(fd, payload.data(), payload.size()))
                break;
            if (h.command == 9001)
                SendMessage(fd, 9002, PAIR_TYPE_TEXT, std::to_string(streamSize));
            else if (h.command == 9101)
                SendMessage(fd, 9102, PAIR_TYPE_TEXT, std::to_string(texts + 1));
            else if (h.type == PAIR_TYPE_TEXT)
                ++texts;
        }
    }
}

// A reader process that prints READY once it listens; given 2 s to end when stopped.
class Child {
public:
    Child(const QString& program, const QStringList& args) : m_process(program, args, 2000)
    {
        m_ready = m_process.WaitMarker("READY", 10000);
    }
    bool Ready() const { return m_ready; }

private:
    test_support::PeerProcess m_process;
    bool m_ready = false;
};

// Messages per second from a blocking sender; each message goes out with one send.
double BaselineMessages(int port, int count, const std::string& text)
{
    const platform::UniqueFd link(ConnectBlocking(port));
    if (!link)
        return 0;
    const int fd = link.Get();
    QElapsedTimer clock;
    clock.start();
    SendMessage(fd, 0, PAIR_TYPE_TEXT, "bench::local");
    for (int i = 0; i < count; ++i)
        SendMessage(fd, 8000 + i % 1000, PAIR_TYPE_TEXT, text);
    SendMessage(fd, 9101, PAIR_TYPE_TEXT, "");
    std::optional<std::string> reply = ReadMessage(fd);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!reply || std::stol(*reply) < count)
        std::fprintf(stderr, "baseline: reply %s\n", reply ? reply->c_str() : "(none)");
    return count / seconds;
}

// Messages per second from one link control to another.
double ControlMessages(int port, int count, const QString& text)
{
    CCorvinaCtrl control;
    bool connected = false;
    QString reply;
    control.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CCorvinaCtrl::EVENT_GetCommandStatus)
            connected = args[1].ToI4() == 0;
        if (id == CCorvinaCtrl::EVENT_PutCommandMessage && args[1].ToI4() == 9102)
            reply = args[2].ToBStr().value_or("");
    });
    control.LinkServer("bench", "127.0.0.1", port);
    QElapsedTimer wait;
    wait.start();
    while (!connected && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        control.SaveCommand("bench", 8000 + i % 1000, text);
        if (i % 256 == 0)
            QCoreApplication::processEvents();  // let the socket drain as a host's loop would
    }
    control.SaveCommand("bench", 9101, "");
    while (reply.isEmpty() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (reply.toLong() < count)
        std::fprintf(stderr, "control: reply '%s'\n", reply.toStdString().c_str());
    return count / seconds;
}

// MB/s of one stream of `size` bytes from a blocking sender to the reader at port.
double StreamRate(int port, long long size)
{
    const platform::UniqueFd link(ConnectBlocking(port));
    if (!link)
        return 0;
    const int fd = link.Get();
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31);
    QElapsedTimer clock;
    clock.start();
    SendMessage(fd, 0, PAIR_TYPE_TEXT, "stream::local");
    char header[12];
    WriteHeader(header, {40, static_cast<int>(size), PAIR_TYPE_FILESTREAM});
    SendAll(fd, header, 12);
    for (long long left = size; left > 0; left -= static_cast<long long>(block.size()))
        SendAll(fd, block.data(), static_cast<size_t>(std::min<long long>(left, block.size())));
    SendMessage(fd, 9001, PAIR_TYPE_TEXT, "size?");
    std::optional<std::string> reply = ReadMessage(fd);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!reply || std::stoll(*reply) != size)
        std::fprintf(stderr, "stream: reply %s\n", reply ? reply->c_str() : "(none)");
    return size / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--baseline-server") == 0)
        return BaselineServer(std::atoi(argv[2]), argv[3]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 200000;
    const long long streamBytes = (argc > 2 ? std::atoll(argv[2]) : 256) * 1024 * 1024;

    QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/bench_link_XXXXXX") : QString());
    const QString folder = dir.path();
    const QString self = QCoreApplication::applicationFilePath();
    const QString peer = QCoreApplication::applicationDirPath() + "/corvina_peer";
    const std::string text = "PID000123456789";  // a typical field: a few GBK bytes

    const int basePort = test_support::FreeLoopbackPort();
    Child baseline(self, {"--baseline-server", QString::number(basePort), folder});
    const int peerPort = test_support::FreeLoopbackPort();
    Child control(peer, {QString::number(peerPort), folder});
    if (!baseline.Ready() || !control.Ready()) {
        std::fprintf(stderr, "bench: the reader processes did not start\n");
        return 1;
    }

    const double baseRate = BaselineMessages(basePort, messages, text);
    const double linkRate = ControlMessages(peerPort, messages, QString::fromStdString(text));
    const double sendOnly = ControlMessages(basePort, messages, QString::fromStdString(text));
    const double receiveOnly = BaselineMessages(peerPort, messages, text);
    const double baseStream = StreamRate(basePort, streamBytes);
    const double linkStream = StreamRate(peerPort, streamBytes);

    std::printf("small text messages (%d x %zu bytes, two processes, loopback)\n", messages, text.size());
    std::printf("  blocking-socket baseline : %10.0f msg/s\n", baseRate);
    std::printf("  link control to control  : %10.0f msg/s  (%.0f%% of baseline)\n", linkRate,
                100.0 * linkRate / baseRate);
    std::printf("  link sender, blocking reader: %7.0f msg/s;  blocking sender, link reader: %.0f msg/s\n", sendOnly,
                receiveOnly);
    std::printf("file stream (%lld MiB into a file under %s)\n", streamBytes >> 20, folder.toStdString().c_str());
    std::printf("  blocking-socket baseline : %10.1f MB/s\n", baseStream);
    std::printf("  link control             : %10.1f MB/s  (%.0f%% of baseline)\n", linkStream,
                100.0 * linkStream / baseStream);
    return 0;
}
