// The cost of a whole-file write on a per-file path: the settings store's value
// (64 bytes, one file replaced again and again) and a report file (8 KiB,
// replaced again and again), each through WriteFileAtomically, beside the same
// bytes written and synced in place (open, write, fsync, close) in the same
// rounds. Prints each round's median microseconds a write and the ratio.
//
//     file_write_bench [writes] [rounds] [folder]   (folder: a fresh one under /tmp)
#include "platform/core/UniqueFd.h"
#include "platform/settings/AtomicFile.h"

#include "bench/common/BenchTools.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

double MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The median microseconds of `writes` writes of `bytes` into `file`.
template <class Write>
double MedianWrite(int writes, const fs::path& file, const std::string& bytes, Write&& write)
{
    std::vector<double> times;
    for (int i = 0; i < writes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!write(file, bytes)) {
            std::fprintf(stderr, "write of %s failed\n", file.c_str());
            std::exit(1);
        }
        times.push_back(MicrosecondsSince(start));
    }
    return bench::Median(std::move(times));
}

bool WriteInPlace(const fs::path& file, const std::string& bytes)
{
    const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return fd && ::write(fd.Get(), bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd.Get()) == 0;
}

bool WriteAtomically(const fs::path& file, const std::string& bytes)
{
    return platform::WriteFileAtomically(file, bytes).ok();
}

}  // namespace

int main(int argc, char** argv)
{
    const int writes = bench::CountArg(argc, argv, 1, 500);
    const int rounds = bench::CountArg(argc, argv, 2, 5);
    char pattern[] = "/tmp/file-write-bench-XXXXXX";
    const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::path(::mkdtemp(pattern));
    fs::create_directories(folder);
    std::printf("file_write_bench: %d writes a path a round, %d rounds, in %s, load %s\n", writes, rounds,
                folder.c_str(), bench::LoadAverage().c_str());
    const struct {
        const char* name;
        std::string bytes;
    } paths[] = {{"settings value (64 B)", std::string(64, 's')}, {"report file (8 KiB)", std::string(8192, 'r')}};
    for (const auto& path : paths) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const double atomic = MedianWrite(writes, folder / "atomic", path.bytes, WriteAtomically);
            const double plain = MedianWrite(writes, folder / "plain", path.bytes, WriteInPlace);
            ratios.push_back(atomic / plain);
            std::printf("%-22s round %d: %8.1f us a write, in place %8.1f us (%.2f x)\n", path.name, round + 1,
                        atomic, plain, atomic / plain);
        }
        std::printf("%-22s median ratio %.2f x\n", path.name, bench::Median(ratios));
    }
    if (argc <= 3)
        fs::remove_all(folder);
    return 0;
}
