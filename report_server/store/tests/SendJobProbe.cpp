// A send-job writer for tests run as a process of its own: at its start removes
// what writes of job files cut off by a process's end left in FOLDER (as the
// server's start does), then COUNT times writes a job whose study key is that
// write's number and moves it onto FOLDER/NAME; prints how many writes failed
// ("failed N of COUNT", each failure on the standard error stream), and reads
// FOLDER/NAME back: it must hold the last write.
//
//     send_job_probe FOLDER NAME COUNT
#include "report_server/store/SendJobRecord.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: send_job_probe FOLDER NAME COUNT\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    const std::filesystem::path file = folder / argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    SendJobRecord::RemoveAbandonedParts(folder);
    SendJobRecord record;
    record.port = 104;
    record.address = "probe";
    std::int32_t counter = 0;
    long failed = 0;
    for (long i = 0; i < count; ++i) {
        record.ssid = static_cast<std::uint32_t>(i);
        std::filesystem::path written;
        std::vector<std::filesystem::path> leftovers;
        platform::Status status = record.WriteNew(folder, ::getpid(), counter, written, leftovers);
        std::error_code ec;
        if (status.ok())
            std::filesystem::rename(written, file, ec);
        if (!status.ok() || ec) {
            ++failed;
            std::fprintf(stderr, "write %ld: %s\n", i, status.ok() ? ec.message().c_str() : status.text().c_str());
        }
    }
    std::printf("failed %ld of %ld\n", failed, count);
    const std::optional<SendJobRecord> last = SendJobRecord::ReadFile(file);
    if (count > 0 && (!last || last->ssid != static_cast<std::uint32_t>(count - 1))) {
        std::fprintf(stderr, "the file holds %s, not the last write\n",
                     last ? std::to_string(last->ssid).c_str() : "no job");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
