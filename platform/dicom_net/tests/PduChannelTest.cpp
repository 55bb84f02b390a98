// The read-ahead of whole protocol units: messages split over units and
// fragments, units that are not data, a peer that closes, stalls or is stopped.
#include "platform/dicom_net/PduChannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using platform::PduChannel;
using platform::UniqueFd;
using namespace std::chrono_literals;

std::string Be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A P-DATA-TF unit with one value item; control bit 0 = command, bit 1 = last.
std::string DataUnit(bool command, bool last, const std::string& payload)
{
    std::string item = Be32(std::uint32_t(payload.size() + 2)) + char(1) +
                       char((command ? 1 : 0) | (last ? 2 : 0)) + payload;
    return std::string("\x04\x00", 2) + Be32(std::uint32_t(item.size())) + item;
}

std::string ReleaseRequest() { return std::string("\x05\x00", 2) + Be32(4) + std::string(4, '\0'); }

struct Pair {
    Pair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ours = UniqueFd(fds[0]);
        peer = UniqueFd(fds[1]);
    }
    void Send(const std::string& bytes) { ASSERT_EQ(::write(peer.Get(), bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    UniqueFd ours, peer;
};

std::string Drain(PduChannel& channel)
{
    std::string out(channel.Buffered(), '\0');
    EXPECT_EQ(channel.Read(out.data(), int(out.size())), int(out.size()));
    return out;
}

TEST(PduChannelTest, ReadsUntilTheLastFragmentOfTheWantedKind)
{
    struct Case {
        const char* name;
        bool wantCommand;
        std::string stream;
        std::string expected;  // what is read ahead; the rest stays in the socket
    };
    const std::string cmd1 = DataUnit(true, false, "C1");
    const std::string cmd2 = DataUnit(true, true, "C2");
    const std::string data1 = DataUnit(false, false, "D1");
    const std::string data2 = DataUnit(false, true, "D2");
    const Case cases[] = {
        {"command in one unit", true, cmd2 + data1, cmd2},
        {"command over two units", true, cmd1 + cmd2 + data2, cmd1 + cmd2},
        {"data set over two units", false, data1 + data2 + cmd2, data1 + data2},
        {"a last data fragment does not end a command", true, data2 + cmd2, data2 + cmd2},
        {"release ends the wait", true, ReleaseRequest() + cmd2, ReleaseRequest()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
        pair.Send(c.stream);
        EXPECT_EQ(channel.FillMessage(c.wantCommand, 1 << 20), PduChannel::ReadResult::Ready);
        EXPECT_EQ(Drain(channel), c.expected);
    }
}

TEST(PduChannelTest, DiscardDropsOnlyTheDataSet)
{
    const std::string data1 = DataUnit(false, false, std::string(5000, 'd'));
    const std::string data2 = DataUnit(false, true, "D2");
    const std::string next = DataUnit(true, true, "C2");
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    pair.Send(data1 + data2 + next);
    EXPECT_EQ(channel.DiscardMessage(false), PduChannel::ReadResult::Ready);
    EXPECT_EQ(channel.Buffered(), 0u);
    EXPECT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Ready);
    EXPECT_EQ(Drain(channel), next);

    // A release met while discarding stays for the caller.
    Pair other;
    PduChannel released(std::move(other.ours), nullptr, 2000ms);
    other.Send(data1 + ReleaseRequest());
    EXPECT_EQ(released.DiscardMessage(false), PduChannel::ReadResult::Ready);
    EXPECT_EQ(Drain(released), ReleaseRequest());
}

TEST(PduChannelTest, UnitArrivingInChunksIsCompletedBeforeReturning)
{
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    const std::string unit = DataUnit(true, true, std::string(3000, 'x'));
    std::thread writer([&] {
        for (std::size_t i = 0; i < unit.size(); i += 700) {
            std::string chunk = unit.substr(i, 700);
            (void)!::write(pair.peer.Get(), chunk.data(), chunk.size());
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Ready);
    writer.join();
    EXPECT_EQ(Drain(channel), unit);
}

TEST(PduChannelTest, CapStopsReadAheadAndReadFallsBackToTheSocket)
{
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    const std::string first = DataUnit(false, false, std::string(100, 'a'));
    const std::string last = DataUnit(false, true, "zz");
    pair.Send(first + last);
    EXPECT_EQ(channel.FillMessage(false, 50), PduChannel::ReadResult::Ready);
    EXPECT_EQ(channel.Buffered(), first.size());
    std::string all = Drain(channel);
    std::string rest(last.size(), '\0');
    std::size_t got = 0;
    while (got < rest.size()) {
        int n = channel.Read(rest.data() + got, int(rest.size() - got));
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    EXPECT_EQ(all + rest, first + last);
}

TEST(PduChannelTest, OversizedUnitIsRefusedBeforeItIsRead)
{
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    pair.Send(std::string("\x01\x00", 2) + Be32(0xFFFFFFF0u));
    EXPECT_EQ(channel.FillUnit(), PduChannel::ReadResult::Failed);
    Pair data;
    PduChannel other(std::move(data.ours), nullptr, 2000ms);
    data.Send(std::string("\x04\x00", 2) + Be32(0x7FFFFFFFu));
    EXPECT_EQ(other.FillMessage(true, 1 << 20), PduChannel::ReadResult::Failed);
    EXPECT_EQ(other.DiscardMessage(false), PduChannel::ReadResult::Failed);
}

TEST(PduChannelTest, WaitsEndOnCloseIdleAndStop)
{
    {
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
        pair.Send(DataUnit(true, false, "C1").substr(0, 5));
        pair.peer.Reset();
        EXPECT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Closed);
    }
    {
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 150ms);
        EXPECT_EQ(channel.FillUnit(), PduChannel::ReadResult::Idle);
    }
    {
        Pair pair;
        std::atomic<bool> stop{false};
        PduChannel channel(std::move(pair.ours), &stop, 60000ms);
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            stop = true;
        });
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(channel.FillUnit(), PduChannel::ReadResult::Stopped);
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

}  // namespace
