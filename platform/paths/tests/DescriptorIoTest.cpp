// Whole writes and reads on descriptors: a pipe whose reader is slow makes write()
// block and move only part of a large buffer, and a signal without SA_RESTART
// interrupts the blocked call; every byte must still arrive, in order.

#include "platform/paths/DescriptorIo.h"
#include "platform/testsupport/ThreadState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_signals{0};
void CountSignal(int) { ++g_signals; }

// SIGUSR1 counted, with no SA_RESTART, while the object lives.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = &CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_old);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_old, nullptr); }

private:
    struct sigaction m_old {};
};

// Fills the pipe until a write would block, so the next one waits for the reader.
std::size_t FillPipe(int writeEnd)
{
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'f');
    std::size_t filled = 0;
    ssize_t put;
    while ((put = ::write(writeEnd, chunk.data(), chunk.size())) > 0)
        filled += static_cast<std::size_t>(put);
    ::fcntl(writeEnd, F_SETFL, flags);
    return filled;
}

std::string ReadExactly(int fd, std::size_t n)
{
    std::string bytes(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, bytes.data() + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

TEST(DescriptorIo, AWriteInterruptedOrCutShortIsCarriedOnToTheEnd)
{
    struct Case {
        const char* what;
        std::size_t size;
    };
    // A small write is atomic on a pipe: the signal finds it waiting with nothing
    // moved (EINTR). A large one moves what fits, is interrupted after a part
    // (a short count) and must go on from there.
    const Case cases[] = {{"a small write on a full pipe", 100}, {"a write many times the pipe's size", 1 << 20}};
    const InterruptingSignal signal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::size_t filled = FillPipe(ends[1]);
        ASSERT_GT(filled, 0u);
        std::string payload(c.size, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>('a' + i % 26);

        std::atomic<bool> done{false};
        std::atomic<pid_t> writerId{0};
        bool written = false;
        // The writer closes its end when it returns, so the reads below end
        // (short) rather than wait when it gives up early.
        std::thread writer([&] {
            writerId = test_support::ThisThreadId();
            written = platform::WriteAll(ends[1], payload.data(), payload.size());
            ::close(ends[1]);
            done = true;
        });
        while (writerId.load() == 0)
            std::this_thread::yield();
        // The writer waits on the full pipe all this time: each signal lands in its
        // write() call.
        const int before = g_signals.load();
        for (int i = 0; i < 5 && test_support::WaitUntilBlockedIn(writerId, {SYS_write}, std::chrono::seconds(30));
             ++i)
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_signals.load() < before + 5 && !done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(done.load()) << "the write cannot end before the pipe is read";

        EXPECT_EQ(ReadExactly(ends[0], filled).size(), filled);
        // Read the payload in small bites, so a large write keeps being cut short.
        std::string received;
        while (received.size() < payload.size()) {
            const std::string bite = ReadExactly(ends[0], std::min<std::size_t>(7000, payload.size() - received.size()));
            if (bite.empty())
                break;
            received += bite;
            if (received.size() % 70000 < 7000 && !done.load())
                ::pthread_kill(writer.native_handle(), SIGUSR1);
        }
        writer.join();
        EXPECT_TRUE(written);
        EXPECT_TRUE(received == payload) << "received " << received.size() << " of " << payload.size() << " bytes";
        ::close(ends[0]);
    }
}

TEST(DescriptorIo, AWriteNobodyReadsFailsWithItsError)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    const std::string bytes(10, 'x');
    errno = 0;
    EXPECT_FALSE(platform::WriteAll(ends[1], bytes.data(), bytes.size()));
    EXPECT_EQ(errno, EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);
    ::close(ends[1]);
}

TEST(DescriptorIo, ReadsTakeExactlyTheBytesAskedForOrFail)
{
    char name[] = "/tmp/descriptor-io-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    const std::string contents = "0123456789abcdef";
    ASSERT_TRUE(platform::WriteAll(fd, contents.data(), contents.size()));

    struct Case {
        std::uint64_t at;
        std::size_t n;
        bool whole;
    };
    const Case cases[] = {{0, 16, true}, {10, 6, true}, {3, 0, true}, {10, 7, false}, {16, 1, false}, {99, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.at) + ", " + std::to_string(c.n) + " bytes");
        std::string into(c.n, '?');
        EXPECT_EQ(platform::ReadAllAt(fd, into.data(), c.n, c.at), c.whole);
        if (c.whole) {
            EXPECT_EQ(into, contents.substr(c.at, c.n));
        }
    }
    // pread leaves the position where the writes left it.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(contents.size()));
    ::close(fd);
}

}  // namespace
