#pragma once
// Runs the cases of one fuzz run in child processes (this program started
// again as a worker), a batch at a time, each case under a time limit, and
// keeps what went wrong: a sanitizer report, a crash, a case that ran past its
// limit, memory a case lost. Each finding is run once more on its own to get
// its full, symbolized stack; its input and report go to the findings folder,
// grouped by kind. The runner owns its children and waits for each; one thread.

#include "DicomMutator.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace fuzz {

struct RunOptions {
    std::uint64_t cases = 100000;
    std::uint64_t seed = 1;
    int jobs = 3;                 // children at a time
    std::uint64_t batch = 500;    // cases per child
    int timeoutSeconds = 10;      // per case
    int keep = 3;                 // inputs kept per kind of finding
    std::string corpus;           // the corpus folder (the workers read it again)
    std::string findings;         // this run's findings (emptied first)
    std::string work;             // the children's temporary files
};

class FuzzRunner {
public:
    FuzzRunner(const DicomMutator& mutator, RunOptions options);
    // Runs every case; prints progress and a summary. The number of findings.
    std::uint64_t Run();

    // A worker's whole life: cases [begin, end) of the run, noting each in
    // slot `slot` of the shared file; exits the process.
    [[noreturn]] static void RunWorker(const DicomMutator& mutator, const RunOptions& options, int slot,
                                       std::uint64_t begin, std::uint64_t end);

private:
    struct Kind {
        int id = 0;
        std::string text;     // from the symbolized report of its first case
        std::uint64_t count = 0;
        std::string example;  // the first input kept
    };
    pid_t StartWorker(int slot, std::uint64_t begin, std::uint64_t end);
    void Record(std::uint64_t index, const std::string& kind, int stage, const std::string& log);
    std::string Replay(const std::string& input);

    const DicomMutator& m_mutator;
    RunOptions m_options;
    std::string m_self;  // this program
    struct Shared* m_shared = nullptr;
    std::map<std::string, Kind> m_kinds;  // by kind, stage and the first frames of the report
    std::uint64_t m_findings = 0;
};

// The exit code of a worker stopped by a case that ran past its limit.
inline constexpr int kHangExit = 71;

// Arms a limit of `seconds` on what runs next: past it, the stack is printed and
// the process exits with kHangExit. `what` names it in the report, `stage`
// (when given) says where it was.
void ArmHangReport(int seconds, const char* what, const std::atomic<int>* stage = nullptr);
void DisarmHangReport();

}  // namespace fuzz
