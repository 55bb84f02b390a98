#pragma once
// What the benchmarks share: the median of a set of figures, the median time of
// repeated runs of a piece of work, a count taken from the command line, the
// machine's load average, and the offscreen platform unless the caller named
// one. Plain functions, any thread.

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

// The middle value (the upper of the two middle ones for an even count); 0 when there is none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

enum class Warm { No, Once };

// Runs work runs times and returns the median of the runs in milliseconds. A work
// that takes an int gets the run's number; with Warm::Once it runs once untimed
// first (number -1), so caches it fills do not count.
template <class Work>
double MedianMs(int runs, Work&& work, Warm warm = Warm::No)
{
    const auto call = [&work](int run) {
        if constexpr (std::is_invocable_v<Work&, int>)
            work(run);
        else
            work();
    };
    if (warm == Warm::Once)
        call(-1);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        call(run);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(std::move(times));
}

// The command line COUNT ROUNDS with one flag anywhere among them, e.g. `400 3
// --gate-only`: counts not given keep the defaults passed in; one given as 0 or
// as text reads 0, which the caller refuses.
struct CountsAndFlag {
    int count;
    int rounds;
    bool flag;
};
inline CountsAndFlag ParseCountsAndFlag(int argc, char** argv, const std::string& flag, int count, int rounds)
{
    CountsAndFlag parsed{count, rounds, false};
    int numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == flag)
            parsed.flag = true;
        else if (numbers++ == 0)
            parsed.count = std::atoi(argv[i]);
        else
            parsed.rounds = std::atoi(argv[i]);
    }
    return parsed;
}

// argv[index] as a count of at least 1, or fallback when it is not given.
inline int CountArg(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// QT_QPA_PLATFORM=offscreen unless the environment names a platform; call before
// the application object is made.
inline void OffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace bench
