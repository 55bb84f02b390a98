// A writer for tests run as a process of its own: replaces the file FOLDER/NAME
// COUNT times through the atomic file writer, each time with its number, and
// prints how many writes failed ("failed N of COUNT"), each failure on the
// standard error stream, and reads the file back: it must hold the last write.
// Its first write into the folder runs the clean-up of
// what killed writers left there, as every writer's does.
//
//     writer_probe FOLDER NAME COUNT
#include "platform/settings/AtomicFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: writer_probe FOLDER NAME COUNT\n");
        return 2;
    }
    const std::filesystem::path file = std::filesystem::path(argv[1]) / argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    long failed = 0;
    for (long i = 0; i < count; ++i) {
        const platform::Status written = platform::WriteFileAtomically(file, std::to_string(i));
        if (!written.ok()) {
            ++failed;
            std::fprintf(stderr, "write %ld: %s\n", i, written.text().c_str());
        }
    }
    std::printf("failed %ld of %ld\n", failed, count);
    std::ifstream in(file);
    const std::string last{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (count > 0 && last != std::to_string(count - 1)) {
        std::fprintf(stderr, "the file holds %s, not the last write\n", last.c_str());
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
