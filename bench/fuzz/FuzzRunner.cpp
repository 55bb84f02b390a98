/*
 * Runs numbered fuzz cases in worker processes that re-execute this same binary over ranges of
 * case indices, and turns their crashes, hangs and leaks into grouped findings. The runner maps a
 * file holding one Shared record per slot; each worker writes into its record the case it runs,
 * its stage, when the case began and its tallies, so the runner can tell which case stopped a
 * worker and kill one that is stuck. When a worker ends, its log is split at leak marks into leak
 * findings, and an unclean end becomes one more finding, after which the rest of its batch is
 * queued again. Record groups findings by kind, stage and top stack frames, rebuilds the case's
 * bytes from its index, and replays the first input of each kind on its own for a symbolized
 * report. Inside a worker, a SIGALRM handler prints the hang report.
 */
#include "FuzzRunner.h"

#include "FuzzTarget.h"
#include "LeakWatch.h"
#include "platform/core/UniqueFd.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz {

// What a worker shares with the runner (a file both map): the case it runs,
// its stage, when the case began, and the tallies.
struct Shared {
    // Index of the case the worker is running. StartWorker sets it to the batch's first index
    // before the fork, so a worker that dies before its first case is still blamed on a real case.
    std::atomic<std::uint64_t> current{0};
    // A Stage value stored as an int. It is reset to Idle at the start of each case, and the
    // FuzzTarget advances it through a reference.
    std::atomic<int> stage{0};
    // Steady-clock milliseconds at which the current case began. The runner kills a worker once
    // this is more than timeoutSeconds + 30 s old.
    std::atomic<std::int64_t> caseStartedMs{0};
    // Handed by reference to the worker's FuzzTarget. The runner sums this field over every slot
    // for its progress lines and its totals.
    CaseTally tally;
};

namespace {

namespace fs = std::filesystem;

// A fixed buffer rather than a std::string, because the signal handler reads it. ArmHangReport
// copies into it, and snprintf cuts longer text to 255 characters.
char g_hangWhat[256] = "";
int g_hangSeconds = 0;
// Points into the shared mapping. It stays null until a stage is given, and a later call that
// passes null keeps the last stage.
const std::atomic<int>* g_hangStage = nullptr;

// SIGALRM handler. It writes straight to descriptor 2 and leaves with _exit, so no stdio buffers
// or exit handlers run. The kHangExit status is how the runner recognizes a hang.
extern "C" void ReportHang(int)
{
    char text[400];
    const int n = std::snprintf(text, sizeof text, "dicom_fuzz: hang: %s still running after %d s in stage %s\n",
                                g_hangWhat, g_hangSeconds, g_hangStage ? StageName(g_hangStage->load()) : "unknown");
    (void)!::write(2, text, static_cast<std::size_t>(std::max(n, 0)));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's stack print is used when built with ASan, and glibc's backtrace otherwise.
    // FramesFromLog skips the ReportHang frame that either one shows.
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
#endif
    ::_exit(kHangExit);
}

// Used only to compare stamps and deadlines, so the clock's epoch does not matter.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the whole file, bytes as they are. A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A worker prints this after each leak report, followed by the case index and the numeric stage.
// Run's regex is built on it to split the log. ReportOf matches a mark with a named stage instead.
constexpr const char* kLeakMark = "dicom_fuzz: the leak above: case ";

std::string SharedFile(const RunOptions& options)
{
    return options.work + "/shared";
}

std::string LogFile(const RunOptions& options, int slot)
{
    return options.work + "/worker-" + std::to_string(slot) + ".log";
}

// The runner calls this with create set: it sizes the file to `jobs` records and constructs them.
// A worker maps only slot + 1 records, just enough to reach its own (slot 2 maps 3), and reuses
// the runner's objects. Any failure returns null.
Shared* MapShared(const std::string& path, int jobs, bool create)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600));
    if (!fd)
        return nullptr;
    const std::size_t size = sizeof(Shared) * static_cast<std::size_t>(jobs);
    if (create && ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
        return nullptr;
    // The mapping outlives the descriptor.
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // The placement new gives zeroed atomics exactly once, in the runner. With MAP_SHARED, each
    // side's writes are seen by the other.
    return create ? new (memory) Shared[jobs] : static_cast<Shared*>(memory);
}

// What the sanitizer's report says happened, without this case's numbers.
std::string KindFromLog(const std::string& log)
{
    // The checks run in order, and the first match wins. A leak is tested first, so a log that
    // also holds another report still counts as a leak.
    static const std::regex leak(R"(ERROR: LeakSanitizer)");
    static const std::regex size(R"(requested allocation size)");
    static const std::regex rss(R"(RSS limit)");
    static const std::regex asan(R"(ERROR: AddressSanitizer: ([A-Za-z\-]+( on unknown address)?))");
    static const std::regex ubsan(R"(runtime error: ([^\n]{0,100}))");
    std::smatch m;
    if (std::regex_search(log, m, leak))
        return "leak";
    if (std::regex_search(log, m, size))
        return "allocation too large";
    if (std::regex_search(log, m, rss))
        return "memory past the limit";
    // The ASan report's own name for the error, such as "heap-buffer-overflow", or "SEGV on
    // unknown address" with the suffix.
    if (std::regex_search(log, m, asan))
        return m[1].str();
    if (std::regex_search(log, m, ubsan))
        return "undefined: " + std::regex_replace(m[1].str(), std::regex(R"(-?(0x)?[0-9a-f]{2,}|-?\d+)"), "N");
    return {};
}

// The first frames of the report's first stack that are neither the
// sanitizer's, nor the fuzzer's, nor unreadable: names when symbolized, else
// module offsets.
std::string FramesFromLog(const std::string& log, int count)
{
    // Group 2 holds a symbolized name after "in". Group 3 holds the parenthesized
    // module-and-offset text of an unsymbolized frame.
    static const std::regex frame(R"(\n\s+#\d+ 0x[0-9a-f]+ +(in ([^\s(]+)|\(([^)]+)\)))");
    std::string frames;
    int taken = 0;
    // The loop stops once `count` names are taken. Skipped frames do not count toward that number.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), frame); it != std::sregex_iterator() && taken < count;
         ++it) {
        const std::string name = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
        // Skips the sanitizer runtime, the fuzzer's own fuzz:: code, libc, startup code and the
        // hang handler. "operator" appears because the name stops at a space, so "in operator
        // new(unsigned long)" yields only "operator".
        if (name.find("sanitizer") != std::string::npos || name.rfind("__asan", 0) == 0 ||
            name.rfind("__lsan", 0) == 0 || name.rfind("__interceptor", 0) == 0 || name.rfind("__ubsan", 0) == 0 ||
            name.find("libasan") != std::string::npos || name.find("libubsan") != std::string::npos ||
            name.find("unknown module") != std::string::npos || name == "ReportHang" ||
            name.find("fuzz::") != std::string::npos || name.find("libc.so") != std::string::npos ||
            name.rfind("__restore_rt", 0) == 0 || name.rfind("_start", 0) == 0 || name == "main" ||
            name.rfind("__libc_start", 0) == 0 || name == "operator")
            continue;
        // Innermost frame first, joined like "f < g < h".
        frames += (frames.empty() ? "" : " < ") + name;
        ++taken;
    }
    return frames;
}

std::string AsanOptions(bool forWorker)
{
    // Workers leave their reports unsymbolized (a symbolizer started for each
    // report would cost more than the cases); a replay symbolizes, and unwinds
    // slowly at every allocation so a leak's report names its whole path.
    const char* base = forWorker ? "symbolize=0" : "symbolize=1:fast_unwind_on_malloc=0";
    // The user's ASAN_OPTIONS are appended after the base options, separated by ':'. They are left
    // out when unset or empty.
    const char* extra = std::getenv("ASAN_OPTIONS");
    return std::string(base) + (extra && *extra ? std::string(":") + extra : std::string());
}

}  // namespace

// Installs the handler on the first call only, then stores the text and seconds and starts the
// alarm. That alarm replaces any pending one, and zero seconds cancels it, so timeoutSeconds of 0
// gives no hang reports.
void ArmHangReport(int seconds, const char* what, const std::atomic<int>* stage)
{
    if (stage != nullptr)
        g_hangStage = stage;
    static bool installed = false;
    if (!installed) {
        struct sigaction action {};
        action.sa_handler = ReportHang;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, nullptr);
        installed = true;
    }
    // The text is copied because RunWorker passes a temporary's c_str(), which dies when the call
    // returns.
    std::snprintf(g_hangWhat, sizeof g_hangWhat, "%s", what);
    g_hangSeconds = seconds;
    ::alarm(static_cast<unsigned>(seconds));
}

void DisarmHangReport()
{
    ::alarm(0);
}

// Workers and replays exec this path, so they run the same binary. The overload of read_symlink
// used here throws if the link cannot be read.
FuzzRunner::FuzzRunner(const DicomMutator& mutator, RunOptions options)
    : m_mutator(mutator), m_options(std::move(options)), m_self(fs::read_symlink("/proc/self/exe"))
{
}

// Runs in the exec'd child. It makes and runs cases begin to end - 1, then calls _exit(0). If the
// shared file cannot be mapped it exits with 3, which the runner records as "exit 3".
void FuzzRunner::RunWorker(const DicomMutator& mutator, const RunOptions& options, int slot, std::uint64_t begin,
                           std::uint64_t end)
{
    Shared* shared = MapShared(SharedFile(options), slot + 1, false);
    if (shared == nullptr) {
        std::perror("dicom_fuzz worker: shared file");
        ::_exit(3);
    }
    Shared& mine = shared[slot];
    FuzzTarget target(options.work + "/worker-" + std::to_string(slot), mine.stage, mine.tally);
    // A leak is reported and the case goes on: the report is followed by a
    // line that names the case and stage, which the runner splits the log by.
    StartLeakWatch();
    // Passed to target.Run, and called once more after the last case. The mark carries the current
    // case and the numeric stage, which is the form Run's regex expects.
    const auto leakCheck = [&] {
        if (CheckLeaks())
            std::fprintf(stderr, "%s%llu stage %d\n", kLeakMark, static_cast<unsigned long long>(mine.current.load()),
                         mine.stage.load());
    };
    for (std::uint64_t i = begin; i < end; ++i) {
        // Case, stage and start time are written before the alarm is armed, so a hang report and
        // the runner both see the right case. The alarm also covers MakeCase.
        mine.current = i;
        mine.stage = static_cast<int>(Stage::Idle);
        mine.caseStartedMs = NowMs();
        ArmHangReport(options.timeoutSeconds, ("case " + std::to_string(i)).c_str(), &mine.stage);
        std::string recipe;
        const Bytes bytes = mutator.MakeCase(options.seed, i, recipe);
        target.Run(bytes, leakCheck);
        DisarmHangReport();
    }
    // Catches leaks still held after the last case. _exit then skips static destructors.
    leakCheck();
    ::_exit(0);
}

pid_t FuzzRunner::StartWorker(int slot, std::uint64_t begin, std::uint64_t end)
{
    // The slot's record is reset in the runner before the fork. The kill timer starts now, and a
    // worker that dies at once is blamed on `begin`.
    m_shared[slot].current = begin;
    m_shared[slot].stage = static_cast<int>(Stage::Idle);
    m_shared[slot].caseStartedMs = NowMs();
    const std::vector<std::string> args = {m_self,
                                           "--worker",
                                           std::to_string(slot),
                                           std::to_string(begin),
                                           std::to_string(end),
                                           "--work",
                                           m_options.work,
                                           "--seed",
                                           std::to_string(m_options.seed),
                                           "--timeout",
                                           std::to_string(m_options.timeoutSeconds),
                                           "--corpus",
                                           m_options.corpus};
    const std::string asan = AsanOptions(true);
    const std::string log = LogFile(m_options, slot);
    // Arguments and environment strings are built before the fork, so the child only opens the
    // log, duplicates descriptors, sets the environment and execs. A failed exec ends with 127,
    // which is recorded as "exit 127"; a failed fork returns -1.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child's log becomes its output; the descriptor is handed to 1 and 2
    // before the exec, which is all this process does from here.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // If the log cannot be opened, the child keeps the runner's own output.
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("UBSAN_OPTIONS", "symbolize=0:print_stacktrace=1:halt_on_error=1", 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(m_self.c_str(), argv.data());
    ::_exit(127);
}

// Runs one input with --run in a child that has symbolized ASan and UBSan's default options, and
// returns that run's log. It returns an empty string if the fork fails.
std::string FuzzRunner::Replay(const std::string& input)
{
    const std::string log = m_options.work + "/replay.log";
    const std::string asan = AsanOptions(false);
    const std::string timeout = std::to_string(m_options.timeoutSeconds);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Handed to 1 and 2 before the exec, as a worker's log.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::unsetenv("UBSAN_OPTIONS");
        ::execl(m_self.c_str(), m_self.c_str(), "--timeout", timeout.c_str(), "--run", input.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return {};
    // The child gets 60 s beyond the case timeout (a timeout of 10 gives 70 s). Polling every 20
    // ms, the runner kills it with SIGKILL past that point; the log is read either way.
    const std::int64_t deadline = NowMs() + (m_options.timeoutSeconds + 60) * 1000ll;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (NowMs() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ReadText(log);
}

namespace {

// The part of a run's log that reports `kind` in `stage`: a leak's report
// comes before the mark that names its stage, a hang's after its own line,
// anything else from the sanitizer's first report that is not a leak.
std::string ReportOf(const std::string& log, const std::string& kind, const std::string& stage)
{
    // A hang's report runs from the handler's line to the end of the log.
    if (kind == "hang") {
        const std::size_t at = log.find("dicom_fuzz: hang");
        return at == std::string::npos ? std::string() : log.substr(at);
    }
    if (kind == "leak") {
        // Text between the previous mark and the mark whose stage name matches is that leak's
        // report. With no match, the tail after the last mark is used, and only if it holds a
        // LeakSanitizer report.
        static const std::regex mark(R"(dicom_fuzz: the leak above: [^\n]*, stage ([a-z\-]+)\n)");
        std::size_t rest = 0;
        for (auto m = std::sregex_iterator(log.begin(), log.end(), mark); m != std::sregex_iterator(); ++m) {
            if ((*m)[1].str() == stage)
                return log.substr(rest, static_cast<std::size_t>(m->position()) - rest);
            rest = static_cast<std::size_t>(m->position() + m->length());
        }
        return log.substr(rest).find("LeakSanitizer") != std::string::npos ? log.substr(rest) : std::string();
    }
    std::size_t first = std::string::npos;
    // find returns npos for an absent header, so the min picks the earliest header that is
    // present. The slice then goes back to the start of that header's line.
    for (const char* header : {"ERROR: AddressSanitizer", "runtime error:", "requested allocation size", "RSS limit"})
        first = std::min(first, log.find(header));
    if (first == std::string::npos)
        return {};
    const std::size_t line = log.rfind('\n', first);
    return log.substr(line == std::string::npos ? 0 : line);
}

}  // namespace

void FuzzRunner::Record(std::uint64_t index, const std::string& kind, int stage, const std::string& log)
{
    // Every finding is counted, even past `keep`.
    ++m_findings;
    // A hang is stopped wherever it spins, and a leak's stack in a worker is
    // whole only to the function that allocated (CTN keeps no frame pointers):
    // their later frames differ from case to case.
    const int frames = kind == "hang" ? 0 : kind == "leak" ? 1 : 3;
    const std::string key =
        kind + " | " + StageName(stage) + (frames == 0 ? std::string() : " | " + FramesFromLog(log, frames));
    auto [it, added] = m_kinds.try_emplace(key);
    Kind& found = it->second;
    // Ids are 1, 2, 3 in the order kinds are first seen, since the size is read after the insert.
    if (added)
        found.id = static_cast<int>(m_kinds.size());
    ++found.count;
    // Only the first `keep` findings of a kind are written. With keep 0 none are written, and the
    // kind's example stays empty.
    if (found.count > static_cast<std::uint64_t>(m_options.keep))
        return;
    const std::string base = m_options.findings + "/kind" + std::to_string(found.id) + "-case" + std::to_string(index);
    std::string recipe;
    // The bytes are remade from the index, since a case depends only on the seed and the index.
    const Bytes bytes = m_mutator.MakeCase(m_options.seed, index, recipe);
    std::ofstream(base + ".dcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The first input of a kind is run again on its own for a symbolized,
    // whole report; the others keep the worker's.
    const std::string replay = added ? Replay(base + ".dcm") : std::string();
    // For a kind that is not new, replay is empty and so is `again`.
    const std::string again = ReportOf(replay, kind, StageName(stage));
    if (added)
        found.text = kind + " in " + StageName(stage) + ": " +
                     (again.empty() ? "(not again when run on its own) " + FramesFromLog(log, 3)
                                    : FramesFromLog(again, 5));
    std::ofstream report(base + ".txt");
    report << "finding: " << kind << " in " << StageName(stage) << "\nseed " << m_options.seed << ", case " << index
           << " (" << bytes.size() << " bytes): " << recipe << "\nreplay: dicom_fuzz --run " << base << ".dcm\n"
           << "\n";
    if (added)
        report << "\n--- run on its own: " << (again.empty() ? "did not happen again" : "the same report") << " ---\n"
               << again;
    report << "\n--- in the worker (unsymbolized) ---\n" << log;
    if (added)
        report << "\n--- the whole run on its own ---\n" << replay;
    if (found.example.empty())
        found.example = base + ".dcm";
}

std::uint64_t FuzzRunner::Run()
{
    // The findings of any earlier run are removed first.
    fs::remove_all(m_options.findings);
    fs::create_directories(m_options.findings);
    fs::create_directories(m_options.work);
    const int jobs = std::max(1, m_options.jobs);
    m_shared = MapShared(SharedFile(m_options), jobs, true);
    if (m_shared == nullptr) {
        std::perror("dicom_fuzz: shared file");
        // Returns 1 here, the same value as a run with one finding.
        return 1;
    }

    struct Range {
        std::uint64_t begin, end;
    };
    std::deque<Range> pending;
    // Example: 250 cases in batches of 100 gives [0,100), [100,200) and [200,250).
    for (std::uint64_t at = 0; at < m_options.cases; at += m_options.batch)
        pending.push_back({at, std::min(m_options.cases, at + m_options.batch)});
    struct Worker {
        pid_t pid = 0;
        Range range{};
    };
    std::vector<Worker> workers(jobs);
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    CaseTally total;
    auto add = [&] {
        // Totals are rebuilt from scratch from every slot on each call.
        total.cases = total.walkSound = total.imported = total.opened = total.exported = total.scanned = 0;
        for (int i = 0; i < jobs; ++i) {
            total.cases += m_shared[i].tally.cases;
            total.walkSound += m_shared[i].tally.walkSound;
            total.imported += m_shared[i].tally.imported;
            total.opened += m_shared[i].tally.opened;
            total.exported += m_shared[i].tally.exported;
            total.scanned += m_shared[i].tally.scanned;
        }
    };
    double lastProgress = 0;
    for (;;) {
        for (int slot = 0; slot < jobs; ++slot) {
            if (workers[slot].pid != 0 || pending.empty())
                continue;
            const Range range = pending.front();
            pending.pop_front();
            const pid_t pid = StartWorker(slot, range.begin, range.end);
            // On a failed fork the range goes back to the front of the queue, and filling stops
            // until the next pass.
            if (pid < 0) {
                std::perror("dicom_fuzz: fork");
                pending.push_front(range);
                break;
            }
            workers[slot] = {pid, range};
        }
        // The loop ends once no slot has a running worker.
        if (std::none_of(workers.begin(), workers.end(), [](const Worker& w) { return w.pid != 0; }))
            break;
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done <= 0) {
            // A worker its own alarm did not stop is stopped here, well past
            // its limit.
            for (int slot = 0; slot < jobs; ++slot)
                if (workers[slot].pid != 0 &&
                    NowMs() - m_shared[slot].caseStartedMs > (m_options.timeoutSeconds + 30) * 1000ll)
                    ::kill(workers[slot].pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A progress line is printed at most once every 60 s.
            if (seconds() - lastProgress >= 60) {
                lastProgress = seconds();
                add();
                std::printf("  %llu cases, %llu findings, %.0f s\n", static_cast<unsigned long long>(total.cases),
                            static_cast<unsigned long long>(m_findings), seconds());
                std::fflush(stdout);
            }
            continue;
        }
        const auto it = std::find_if(workers.begin(), workers.end(), [&](const Worker& w) { return w.pid == done; });
        // A pid that belongs to no slot is ignored.
        if (it == workers.end())
            continue;
        const int slot = static_cast<int>(it - workers.begin());
        const Range range = it->range;
        it->pid = 0;
        // The leaks the worker reported and went on after, each report
        // followed by its mark; then what stopped it, if anything did.
        const std::string log = ReadText(LogFile(m_options, slot));
        // The stage here is the number the worker printed. Each leak's report is the text since
        // the previous mark.
        static const std::regex mark(std::string(kLeakMark) + R"((\d+) stage (\d+)\n)");
        std::size_t rest = 0;
        for (auto m = std::sregex_iterator(log.begin(), log.end(), mark); m != std::sregex_iterator(); ++m) {
            Record(std::stoull((*m)[1].str()), "leak", std::stoi((*m)[2].str()),
                   log.substr(rest, static_cast<std::size_t>(m->position()) - rest));
            rest = static_cast<std::size_t>(m->position() + m->length());
        }
        // A clean exit means the batch finished; any leaks were recorded above.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            continue;
        // After the worker dies, the record still holds its last case and stage.
        const std::uint64_t index = m_shared[slot].current;
        const int stage = m_shared[slot].stage;
        const std::string stop = log.substr(rest);
        std::string kind = KindFromLog(stop);
        // The hang exit code wins over any sanitizer text. An unrecognized stop is named by its
        // signal or exit code.
        if (WIFEXITED(status) && WEXITSTATUS(status) == kHangExit)
            kind = "hang";
        else if (kind.empty())
            kind = WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status))
                                       : "exit " + std::to_string(WEXITSTATUS(status));
        Record(index, kind, stage, stop);
        // The batch goes on after the case that failed.
        if (index + 1 < range.end)
            pending.push_front({index + 1, range.end});
    }

    add();
    std::printf("cases run: %llu in %.1f s (seed %llu; walk sound %llu, imported %llu, opened %llu, exported %llu, "
                "scanned by the viewer %llu)\n",
                static_cast<unsigned long long>(total.cases), seconds(),
                static_cast<unsigned long long>(m_options.seed), static_cast<unsigned long long>(total.walkSound),
                static_cast<unsigned long long>(total.imported), static_cast<unsigned long long>(total.opened),
                static_cast<unsigned long long>(total.exported), static_cast<unsigned long long>(total.scanned));
    std::printf("findings: %llu (%zu kinds)\n", static_cast<unsigned long long>(m_findings), m_kinds.size());
    std::vector<const Kind*> kinds;
    for (const auto& [key, kind] : m_kinds)
        kinds.push_back(&kind);
    // m_kinds is ordered by key, so the kinds are sorted to print in the order they were first
    // seen.
    std::sort(kinds.begin(), kinds.end(), [](const Kind* a, const Kind* b) { return a->id < b->id; });
    std::ofstream summary(m_options.findings + "/summary.txt");
    summary << "seed " << m_options.seed << ", " << total.cases << " cases, " << m_findings << " findings\n";
    for (const Kind* kind : kinds) {
        std::printf("  kind%d: %llu x %s\n         e.g. %s\n", kind->id, static_cast<unsigned long long>(kind->count),
                    kind->text.c_str(), kind->example.c_str());
        summary << "kind" << kind->id << ": " << kind->count << " x " << kind->text << "\n    e.g. " << kind->example
                << "\n";
    }
    ::munmap(m_shared, sizeof(Shared) * static_cast<std::size_t>(jobs));
    // Removes the logs, the shared file and the workers' directories.
    fs::remove_all(m_options.work);
    return m_findings;
}

}  // namespace fuzz
