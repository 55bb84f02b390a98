// Prints N image UIDs of this process's UID maker under a root, one a line, after
// waiting until the given calendar second so that two probes start together.
#include "capture/tools/records/CaptureUidMaker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const long count = std::atol(argv[2]);
    const std::time_t start = std::atol(argv[3]);
    while (std::time(nullptr) < start)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (long i = 0; i < count; ++i) {
        auto uid = grapnel::CaptureUidMaker::ForProcess().Make(argv[1], grapnel::UidKind(1 + i % 3));
        if (!uid)
            return 1;
        std::printf("%s\n", uid->c_str());
    }
    return 0;
}
