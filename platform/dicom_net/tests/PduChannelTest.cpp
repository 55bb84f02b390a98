// The read-ahead of whole protocol units: messages split over units and
// fragments, units that are not data, a peer that closes, stalls or is stopped,
// and the wait for the peer to close a released connection.
#include "platform/dicom_net/PduChannel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
        std::string part;      // the wanted part put together from its fragments
    };
    const std::string cmd1 = DataUnit(true, false, "C1");
    const std::string cmd2 = DataUnit(true, true, "C2");
    const std::string data1 = DataUnit(false, false, "D1");
    const std::string data2 = DataUnit(false, true, "D2");
    const Case cases[] = {
        {"command in one unit", true, cmd2 + data1, cmd2, "C2"},
        {"command over two units", true, cmd1 + cmd2 + data2, cmd1 + cmd2, "C1C2"},
        {"data set over two units", false, data1 + data2 + cmd2, data1 + data2, "D1D2"},
        {"a last data fragment does not end a command", true, data2 + cmd2, data2 + cmd2, "C2"},
        {"release ends the wait", true, ReleaseRequest() + cmd2, ReleaseRequest(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
        pair.Send(c.stream);
        EXPECT_EQ(channel.FillMessage(c.wantCommand, 1 << 20), PduChannel::ReadResult::Ready);
        const std::vector<std::uint8_t> part = channel.BufferedPart(c.wantCommand);
        EXPECT_EQ(std::string(part.begin(), part.end()), c.part);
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

    // A release met while discarding interrupts the data set and stays for the caller.
    Pair other;
    PduChannel released(std::move(other.ours), nullptr, 2000ms);
    other.Send(data1 + ReleaseRequest());
    EXPECT_EQ(released.DiscardMessage(false), PduChannel::ReadResult::Interrupted);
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

TEST(PduChannelTest, MessageOverItsCapIsRefusedAndCtnNeverReadsTheSocket)
{
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    const std::string first = DataUnit(true, false, std::string(100, 'a'));
    const std::string next = DataUnit(true, false, std::string(100, 'b'));
    pair.Send(first + next);
    EXPECT_EQ(channel.FillMessage(true, 150), PduChannel::ReadResult::Failed);
    // What was read ahead is served; past it CTN gets an error at once although
    // the socket holds more, and every read after that fails too.
    std::string all(channel.Buffered(), '\0');
    ASSERT_EQ(channel.Read(all.data(), int(all.size())), int(all.size()));
    char byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.Read(&byte, 1), -1);
    pair.Send(first);
    EXPECT_EQ(channel.Poll(1), 0);
    EXPECT_EQ(channel.Read(&byte, 1), -1);
    // A write that waited for the peer would never return (nothing is read), so any
    // bound a loaded machine meets shows it did not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // no wait for the peer
}

TEST(PduChannelTest, CommandAndDataSetInOneUnitAreSplitForCtn)
{
    // P-DATA holding the command's last fragment and the data set: CTN is given a
    // unit with the command only; the data set stays as a unit of its own.
    auto item = [](bool command, bool last, const std::string& payload) {
        return Be32(std::uint32_t(payload.size() + 2)) + char(1) +
               char((command ? 1 : 0) | (last ? 2 : 0)) + payload;
    };
    auto unit = [](const std::string& items) {
        return std::string("\x04\x00", 2) + Be32(std::uint32_t(items.size())) + items;
    };
    const std::string command = item(true, true, "COMMAND");
    const std::string data = item(false, true, std::string(3000, 'd'));
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    pair.Send(unit(command + data) + unit(item(true, true, "NEXT")));
    ASSERT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Ready);
    const std::vector<std::uint8_t> part = channel.BufferedPart(true);
    EXPECT_EQ(std::string(part.begin(), part.end()), "COMMAND");
    std::string ctn(unit(command).size(), '\0');
    ASSERT_EQ(channel.Read(ctn.data(), int(ctn.size())), int(ctn.size()));
    EXPECT_EQ(ctn, unit(command));
    std::string received;
    EXPECT_EQ(channel.StreamMessage(false,
                                    [&](const std::uint8_t* p, std::size_t n) {
                                        received.append(reinterpret_cast<const char*>(p), n);
                                        return true;
                                    }),
              PduChannel::ReadResult::Ready);
    EXPECT_EQ(received, std::string(3000, 'd'));
    EXPECT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Ready);
    EXPECT_EQ(Drain(channel), unit(item(true, true, "NEXT")));

    // The other way round: the data set's last fragment and the next command in
    // one unit; the command stays whole for CTN.
    Pair other;
    PduChannel second(std::move(other.ours), nullptr, 2000ms);
    other.Send(unit(item(false, true, "DATA") + command));
    std::string kept;
    EXPECT_EQ(second.StreamMessage(false,
                                   [&](const std::uint8_t* p, std::size_t n) {
                                       kept.append(reinterpret_cast<const char*>(p), n);
                                       return true;
                                   }),
              PduChannel::ReadResult::Ready);
    EXPECT_EQ(kept, "DATA");
    EXPECT_EQ(second.FillMessage(true, 1 << 20), PduChannel::ReadResult::Ready);
    EXPECT_EQ(Drain(second), unit(command));
}

TEST(PduChannelTest, DataSetCutOffByReleaseOrAbortIsInterrupted)
{
    for (const std::string& end : {ReleaseRequest(), std::string("\x07\x00", 2) + Be32(4) + std::string(4, '\0')}) {
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
        pair.Send(DataUnit(false, false, "part") + end);
        EXPECT_EQ(channel.StreamMessage(false, [](const std::uint8_t*, std::size_t) { return true; }),
                  PduChannel::ReadResult::Interrupted);
        EXPECT_EQ(Drain(channel), end);  // left for CTN
    }
    // A command that had begun is interrupted the same way; a release instead of
    // the next command is no interruption.
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
    pair.Send(DataUnit(true, false, "C1") + ReleaseRequest());
    EXPECT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Interrupted);
}

TEST(PduChannelTest, AnswersAreQueuedWhenThePeerStopsReading)
{
    // CTN's writes never wait: what the socket does not take is kept for Flush,
    // which waits (without any lock) and gives up after the idle bound.
    Pair pair;
    PduChannel channel(std::move(pair.ours), nullptr, 300ms);
    const std::string big(8u << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.Write(big.data(), int(big.size())), int(big.size()));
    // A write that waited for the peer would never return (nothing is read), so any
    // bound a loaded machine meets shows it did not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_GT(channel.Unsent(), 0u);
    EXPECT_FALSE(channel.Flush());
    EXPECT_EQ(channel.Unsent(), 0u);

    Pair reading;
    PduChannel served(std::move(reading.ours), nullptr, 5000ms);
    EXPECT_EQ(served.Write(big.data(), int(big.size())), int(big.size()));
    std::size_t got = 0;
    std::thread reader([&] {
        std::vector<char> sink(1 << 16);
        ssize_t n;
        while (got < big.size() && (n = ::read(reading.peer.Get(), sink.data(), sink.size())) > 0)
            got += std::size_t(n);
    });
    EXPECT_TRUE(served.Flush());
    reader.join();
    EXPECT_EQ(got, big.size());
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

    // Past the largest unit this end announced, whatever the kind of read.
    const std::string unit = DataUnit(false, true, std::string(2000, 'x'));
    for (int kind = 0; kind < 3; ++kind) {
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
        channel.SetLargestUnit(1024);
        pair.Send(unit);
        PduChannel::ReadResult r = kind == 0   ? channel.FillUnit()
                                   : kind == 1 ? channel.FillMessage(false, 1 << 20)
                                               : channel.DiscardMessage(false);
        EXPECT_EQ(r, PduChannel::ReadResult::Failed) << kind;
    }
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
        // The stop is meant to come while the read waits; one that came before it
        // ends it the same way.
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

namespace {

TEST(PduChannelEndTest, WaitForPeerCloseEndsAsThePeerDoes)
{
    struct Case {
        const char* name;
        std::string sentBeforeClose;  // what the peer still sends
        bool peerCloses;
        bool raiseStop;
        PduChannel::ReadResult expected;
    };
    const Case cases[] = {
        {"peer closes at once", "", true, false, PduChannel::ReadResult::Closed},
        {"trailing bytes are dropped", std::string(3000, 'x'), true, false,
         PduChannel::ReadResult::Closed},
        {"silent peer: the bound passes", "", false, false, PduChannel::ReadResult::Idle},
        {"stop flag ends the wait", "", false, true, PduChannel::ReadResult::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        std::atomic<bool> stop{c.raiseStop};
        // An idle bound far beyond the wait's own bound: the shorter one holds.
        PduChannel channel(std::move(pair.ours), &stop, 60s);
        if (!c.sentBeforeClose.empty())
            pair.Send(c.sentBeforeClose);
        if (c.peerCloses)
            pair.peer.Reset();
        EXPECT_EQ(channel.WaitForPeerClose(200ms), c.expected);
        EXPECT_EQ(channel.Buffered(), 0u);
    }
}

}  // namespace

namespace {

TEST(PduChannelStreamTest, StreamedDataSetLeavesTheNextMessageWhole)
{
    // The whole data set and the next command arrive together: the sink gets the
    // data payloads only, in order, and the next command is read intact after it,
    // whether it was read along with the data set or not.
    const std::string payload1(100000, 'a');
    const std::string payload2(70000, 'b');
    const std::string next = DataUnit(true, true, "C2");
    struct Case {
        const char* name;
        std::string afterData;
        std::string expectedNext;
    };
    const Case cases[] = {
        {"next command", next, next},
        {"release", ReleaseRequest(), ReleaseRequest()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        PduChannel channel(std::move(pair.ours), nullptr, 2000ms);
        const std::string stream =
            DataUnit(false, false, payload1) + DataUnit(false, true, payload2) + c.afterData;
        std::thread writer([&] { pair.Send(stream); });
        std::string received;
        EXPECT_EQ(channel.StreamMessage(false,
                                        [&](const std::uint8_t* data, std::size_t size) {
                                            received.append(reinterpret_cast<const char*>(data), size);
                                            return true;
                                        }),
                  PduChannel::ReadResult::Ready);
        writer.join();
        EXPECT_EQ(received, payload1 + payload2);
        EXPECT_EQ(channel.FillMessage(true, 1 << 20), PduChannel::ReadResult::Ready);
        EXPECT_EQ(Drain(channel), c.expectedNext);
    }
}

}  // namespace
