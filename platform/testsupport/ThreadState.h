#pragma once
// What the kernel says a thread of this process is doing: blocked in a system call
// (and which), or running or ready to run. A test that must know a thread of its
// own has gone to wait (a worker blocked on a lock the test holds, a helper thread
// asleep again after whatever woke it) waits for that here instead of pausing a
// fixed time: the thread's state is the later event that comes after what it
// would have done first. Linux only (/proc/self/task/<id>/syscall); any thread.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The calling thread's id, as /proc/self/task names it.
inline pid_t ThisThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The ids of this process's threads now, in ascending order.
inline std::vector<pid_t> ThreadsOfThisProcess()
{
    std::vector<pid_t> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The threads in `now` that are not in `before` (both as ThreadsOfThisProcess gives them).
inline std::vector<pid_t> ThreadsStartedBetween(const std::vector<pid_t>& before, const std::vector<pid_t>& now)
{
    std::vector<pid_t> started;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(started));
    return started;
}

namespace detail {

// What /proc/self/task/<id>/status tells of a thread: whether it sleeps ('S' or
// 'D'; a thread being woken reads 'R') and how often it has gone to sleep.
struct Sleep {
    bool asleep = false;
    long times = -1;
};

inline std::optional<Sleep> ReadSleep(pid_t id)
{
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/status");
    if (!in)
        return std::nullopt;
    Sleep sleep;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("State:", 0) == 0) {
            const std::size_t at = line.find_first_not_of(" \t", 6);
            sleep.asleep = at != std::string::npos && (line[at] == 'S' || line[at] == 'D');
        } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            sleep.times = std::stol(line.substr(24));
        }
    }
    return sleep;
}

// The first word of the thread's /proc syscall line: the number of the call it is
// in, or "running"; nullopt once the thread has ended. A thread just woken still
// shows the call it slept in for a moment.
inline std::optional<std::string> SyscallWord(pid_t id)
{
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/syscall");
    std::string first;
    if (!(in >> first))
        return std::nullopt;
    return first;
}

// The call's number in that word; nullopt for "running" (running or ready to run).
inline std::optional<long> CallNumber(const std::string& word)
{
    try {
        return std::stol(word);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace detail

// Polls until thread `id` of this process sleeps in one of `calls` (SYS_futex for
// a lock or a condition variable, SYS_clock_nanosleep for a sleep...), for `bound`
// at most; whether it did. It counts only when the thread was asleep before and
// after its call was read and did not wake in between, so a thread woken a moment
// ago is not taken for one still asleep. False at once when the thread has ended.
inline bool WaitUntilBlockedIn(pid_t id, std::initializer_list<long> calls, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const std::optional<detail::Sleep> before = detail::ReadSleep(id);
        const std::optional<std::string> word = detail::SyscallWord(id);
        const std::optional<detail::Sleep> after = detail::ReadSleep(id);
        if (!before || !word || !after)
            return false;
        const std::optional<long> call = detail::CallNumber(*word);
        if (before->asleep && after->asleep && before->times == after->times && call &&
            std::find(calls.begin(), calls.end(), *call) != calls.end())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace test_support
