// A study stored through the real report server (Dunmark) while another client
// waits for its answers. A raw link client offers one study (5000, 5001, 5049),
// then sends it whole in one write: 5050, the study's fields, per image 5066,
// 5068, long 5070 and 5069 naming a CT image of 512 x 512 (16 bit, made by
// bench/intake/MakeCtFiles.py), the patient's fields and 5099; the store's time
// runs from that write to the answer 5050. Meanwhile a second, logged-in client
// asks for the user list (2950 -> 2999) every 50 ms (at once again after a wait
// longer than that); its waits for answers asked during the store are counted.
// This build's Dunmark and the others named on the command line take turns in
// every round (the order turned each round), each on a fresh program folder
// whose database the server makes; after each store the folder holds every
// image and the study row, or the run counts as failed.
//
// usage: bench_store_link [images] [rounds] [DUNMARK...]
//   (defaults 2000 and 3; the README's figures: 2000 images, this build beside
//   the build before the image store's synced copies)

#include "bench/common/BenchTools.h"
#include "message_link/PairMessage.h"
#include "message_link/testing/RawWire.h"
#include "platform/core/UniqueFd.h"
#include "platform/dicom/DicomObject.h"
#include "platform/records/Database.h"
#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/SpawnedProgram.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kStudy = "1.2.826.0.1.3680043.2.1143.68";

void Append(std::string& bytes, int command, const std::string& text)
{
    const std::size_t start = bytes.size();
    bytes.resize(start + pair_wire::kHeaderSize);
    pair_wire::WriteHeader(bytes.data() + start,
                           {command, static_cast<std::int32_t>(text.size()), pair_wire::PAIR_TYPE_TEXT});
    bytes += text;
}

void AppendLong(std::string& bytes, int command, std::int32_t value)
{
    const std::size_t start = bytes.size();
    bytes.resize(start + pair_wire::kHeaderSize + 4);
    pair_wire::WriteHeader(bytes.data() + start, {command, 4, pair_wire::PAIR_TYPE_LONG});
    pair_wire::WriteInt32(bytes.data() + start + pair_wire::kHeaderSize, value);
}

// A raw link client on one blocking socket.
class Client {
public:
    Client(int port, const std::string& title) : m_fd(test_support::ConnectLoopback(port, true, 200))
    {
        if (m_fd.IsOpen())
            Send(0, title + "::bench");
    }
    bool Connected() const { return m_fd.IsOpen(); }
    bool Send(int command, const std::string& text)
    {
        std::string bytes;
        Append(bytes, command, text);
        return Write(bytes);
    }
    bool Write(const std::string& bytes) { return link_testing::SendAll(m_fd.Get(), bytes.data(), bytes.size()); }
    // Reads to the answer `command`; its text, nullopt when the link broke.
    // *seen, when given, tells whether `also` came before it.
    std::optional<std::string> ReadUntil(int command, int also = -1, bool* seen = nullptr)
    {
        for (;;) {
            pair_wire::PairMessageHeader header;
            std::optional<std::string> payload = link_testing::ReadMessage(m_fd.Get(), &header);
            if (!payload)
                return std::nullopt;
            if (seen && header.command == also)
                *seen = true;
            if (header.command == command)
                return payload;
        }
    }

private:
    platform::UniqueFd m_fd;
};

struct Ask {
    Clock::time_point at;
    double waitMs;
};

struct Run {
    double storeSeconds = -1;
    double longestMs = 0;
    double longestAt = 0;  // seconds into the store of the ask that waited longest
    double medianMs = 0;
    std::size_t asks = 0;
};

// One store by the server at dunmark, the other client asking meanwhile.
Run StoreOnce(const std::string& dunmark, const std::vector<std::pair<std::string, std::string>>& images,
              std::int32_t imageSize)
{
    Run run;
    test_support::TempFolder folder;
    test_support::TempFolder settings;
    UserTable users{};
    if (!platform::WriteFixedFieldFromUtf8(users[0].name, "bench").ok() ||
        !platform::WriteFixedFieldFromUtf8(users[0].code, "B01").ok() ||
        !platform::WriteFixedFieldFromUtf8(users[0].password, MakePasswordVerifier("pw")).ok() ||
        !SaveUserFile(folder.File("user.config"), users).ok())
        return run;
    const int port = test_support::FreeLoopbackPort();
    test_support::SpawnedProgram server(dunmark, {"PROGRAM_FOLDER=" + folder.Path(), "SETTINGS_ROOT=" + settings.Path(),
                                                  "DUNMARK_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen"},
                                        folder.File("server.log"));
    if (!server.Started() || !server.WaitUntilListening(port, 30s)) {
        std::fprintf(stderr, "%s did not start listening\n", dunmark.c_str());
        return run;
    }
    Client asker(port, "asker");
    bool loggedIn = false;
    if (!asker.Connected() || !asker.Send(2700, "bench") || !asker.Send(2701, "pw") ||
        !asker.ReadUntil(2749, 2706, &loggedIn) || !loggedIn) {
        std::fprintf(stderr, "the asking client did not log in\n");
        return run;
    }
    Client storer(port, "storer");
    if (!storer.Connected() || !storer.Send(5000, "") || !storer.Send(5001, kStudy) || !storer.Send(5049, "") ||
        storer.ReadUntil(5050) != std::optional<std::string>(kStudy)) {
        std::fprintf(stderr, "the study was not asked for\n");
        return run;
    }
    std::string study;
    Append(study, 5050, "");
    for (const auto& [code, text] : std::vector<std::pair<int, std::string>>{
             {5051, "S68"}, {5052, "P68"}, {5053, "bench study"}, {5054, "20261216"}, {5055, "CHEST"},
             {5056, "CT"}, {5059, kStudy}, {5060, "CT"}, {5064, std::string(kStudy) + ".1"}, {5065, "axial"}})
        Append(study, code, text);
    for (const auto& [uid, path] : images) {
        Append(study, 5066, uid);
        Append(study, 5068, "1.2.840.10008.5.1.4.1.1.2");
        AppendLong(study, 5070, imageSize);
        Append(study, 5069, path);
    }
    for (const auto& [code, text] : std::vector<std::pair<int, std::string>>{
             {5071, "BENCH"}, {5072, "M"}, {5073, "19700102"}, {5074, "1"}, {5075, "Road 68"}})
        Append(study, code, text);
    Append(study, 5099, "");

    std::atomic<bool> stop{false};
    std::atomic<bool> broken{false};
    std::vector<Ask> asks;
    std::thread asking([&] {
        while (!stop) {
            const Clock::time_point at = Clock::now();
            if (!asker.Send(2950, "") || !asker.ReadUntil(2999)) {
                broken = true;
                return;
            }
            asks.push_back({at, std::chrono::duration<double, std::milli>(Clock::now() - at).count()});
            std::this_thread::sleep_until(at + 50ms);
        }
    });
    std::this_thread::sleep_for(200ms);  // a few answers before the store
    const Clock::time_point start = Clock::now();
    const bool stored = storer.Write(study) && storer.ReadUntil(5050).has_value();
    const Clock::time_point end = Clock::now();
    std::this_thread::sleep_for(200ms);
    stop = true;
    asking.join();
    if (!stored || broken) {
        std::fprintf(stderr, "the link broke (%s)\n", stored ? "asking" : "storing");
        return run;
    }
    std::vector<double> waits;
    for (const Ask& ask : asks)
        if (ask.at >= start && ask.at < end) {
            waits.push_back(ask.waitMs);
            if (ask.waitMs >= run.longestMs) {
                run.longestMs = ask.waitMs;
                run.longestAt = std::chrono::duration<double>(ask.at - start).count();
            }
        }
    // The study is stored whole: every image in its folder and the study row.
    std::size_t files = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(folder.Path()) / "image" / "1", ec))
        files += entry.path().filename().string().front() != '.';
    platform::Database db;
    platform::Statement row;
    const bool hasRow = db.Open(folder.File("server.mdb")).ok() &&
                        row.Prepare(db.Handle(), std::string("SELECT 1 FROM study WHERE StudyUID = '") + kStudy + "'")
                            .ok() &&
                        row.Step() == platform::Statement::StepResult::Row;
    if (files != images.size() || !hasRow) {
        std::fprintf(stderr, "%s stored %zu of %zu images%s\n", dunmark.c_str(), files, images.size(),
                     hasRow ? "" : ", no study row");
        return run;
    }
    run.storeSeconds = std::chrono::duration<double>(end - start).count();
    run.asks = waits.size();
    run.medianMs = bench::Median(waits);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = bench::CountArg(argc, argv, 1, 2000);
    const int rounds = bench::CountArg(argc, argv, 2, 3);
    const char* binaryDir = std::getenv("PROJECT_BINARY_DIR");
    std::vector<std::string> builds{std::string(binaryDir ? binaryDir : BENCH_BINARY_DIR) + "/bin/Dunmark"};
    for (int i = 3; i < argc; ++i)
        builds.push_back(argv[i]);

    test_support::TempFolder input;
    QProcess make;
    make.start("/usr/bin/python3", {QStringLiteral(BENCH_MAKE_CT_FILES), QString::fromStdString(input.Path()),
                                    QString::number(count)});
    make.waitForFinished(-1);
    std::vector<std::pair<std::string, std::string>> images;  // instance UID, path
    for (const QString& name : QDir(QString::fromStdString(input.Path())).entryList({"*.dcm"}, QDir::Files)) {
        const std::string path = input.File(name.toStdString());
        platform::DicomObject object;
        if (!object.OpenFile(path).ok())
            return 1;
        std::string uid = object.FindText(0x00080018).value_or(std::string());
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
            uid.pop_back();
        images.emplace_back(uid, path);
    }
    if (static_cast<int>(images.size()) != count) {
        std::fprintf(stderr, "could not make the input images\n");
        return 1;
    }
    const auto imageSize = static_cast<std::int32_t>(fs::file_size(images.front().second));
    // The images made are written out before the first round, which would
    // otherwise share the disk with their writing.
    ::sync();

    std::printf("a study of %d CT images of 512x512 (%.0f MB) stored over the link while a logged-in client asks "
                "for the user list every 50 ms\n%d rounds, the builds taking turns; load average at start %s\n",
                count, count * static_cast<double>(imageSize) / 1e6, rounds, bench::LoadAverage().c_str());
    std::printf("%5s %-48s | %9s | %15s | %7s | %14s | %5s | %s\n", "round", "build", "store s", "longest wait ms",
                "at s", "median wait ms", "asks", "load");
    std::vector<std::vector<Run>> runs(builds.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < builds.size(); ++k) {
            const std::size_t b = (k + static_cast<std::size_t>(round)) % builds.size();
            const std::string load = bench::LoadAverage();
            const Run run = StoreOnce(builds[b], images, imageSize);
            if (run.storeSeconds < 0)
                return 1;
            runs[b].push_back(run);
            std::printf("%5d %-48s | %9.3f | %15.1f | %7.3f | %14.1f | %5zu | %s\n", round + 1, builds[b].c_str(),
                        run.storeSeconds, run.longestMs, run.longestAt, run.medianMs, run.asks, load.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("medians of the rounds (min - max):\n");
    for (std::size_t b = 0; b < builds.size(); ++b) {
        std::vector<double> store, longest;
        for (const Run& run : runs[b]) {
            store.push_back(run.storeSeconds);
            longest.push_back(run.longestMs);
        }
        std::printf("  %s: store %.3f s (%.3f - %.3f), longest wait %.1f ms (%.1f - %.1f)\n", builds[b].c_str(),
                    bench::Median(store), *std::min_element(store.begin(), store.end()),
                    *std::max_element(store.begin(), store.end()), bench::Median(longest),
                    *std::min_element(longest.begin(), longest.end()),
                    *std::max_element(longest.begin(), longest.end()));
    }
    std::printf("load average at end %s (target: longest wait <= 100 ms; store no slower than the build before "
                "the synced copies)\n",
                bench::LoadAverage().c_str());
    return 0;
}
