// dicom_fuzz: structure-aware fuzzing of the DICOM walks and of CTN behind
// platform::DicomObject (README.md). Built with the tree; scripts/fuzz-dicom
// builds it with AddressSanitizer and UndefinedBehaviorSanitizer and runs it.

#include "DicomMutator.h"
#include "FuzzRunner.h"
#include "FuzzTarget.h"
#include "LeakWatch.h"
#include "platform/testsupport/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Defaults for a run started by hand: stop at the first report, unwind through
// CTN's frames (built without frame pointers) with the slow unwinder, and take
// any allocation a few-kilobyte case asks past 512 MB as a finding.
extern "C" const char* __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:fast_unwind_on_fatal=0:max_allocation_size_mb=512:"
           "allocator_may_return_null=0:detect_stack_use_after_return=0:hard_rss_limit_mb=1536";
}
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
#endif

namespace {

// Printed to stderr when an argument is unknown or is missing its values; main then returns 2.
void Usage()
{
    std::fprintf(stderr,
                 "usage: dicom_fuzz [--cases N] [--seed S] [--jobs J] [--batch B] [--timeout SEC]\n"
                 "                  [--keep K] [--findings DIR] [--corpus DIR]\n"
                 "       dicom_fuzz --run FILE...        run inputs once each in this process\n"
                 "       dicom_fuzz --make N OUT [--seed S] [--corpus DIR]   write case N to OUT\n");
}

// Collects each regular file ending in .dcm directly inside `folder`, without recursing, together
// with its whole contents. A missing or unreadable folder sets `error` and gives an empty list
// instead of throwing. The list is sorted by file name, so the mutator gets the same order
// whatever order the directory iteration returns.
std::vector<fuzz::CorpusFile> ReadCorpus(const std::string& folder)
{
    std::vector<fuzz::CorpusFile> corpus;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".dcm")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.push_back({entry.path().filename().string(),
                          fuzz::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(corpus.begin(), corpus.end(),
              [](const fuzz::CorpusFile& a, const fuzz::CorpusFile& b) { return a.name < b.name; });
    return corpus;
}

// Base 0 lets strtoull read "0x10" as hex and "010" as octal. Text that is not a number gives 0.
std::uint64_t Number(const char* text)
{
    return std::strtoull(text, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz::RunOptions options;
    std::string corpusFolder = DICOM_FUZZ_CORPUS;
    std::vector<std::string> replay;
    bool run = false;
    // -1 means no --make was given; later code checks it with make >= 0.
    std::int64_t make = -1;
    std::string makeInto;
    int workerSlot = -1;
    std::uint64_t workerBegin = 0, workerEnd = 0;
    // Arguments are read left to right. Once --run appears, every later argument is taken as an
    // input path, flags included. An option whose values are missing falls through to Usage.
    // --worker, which Usage does not list, takes three numbers: a slot, a begin and an end.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--run") {
            run = true;
        } else if (run) {
            replay.push_back(arg);
        } else if (arg == "--make" && i + 2 < argc) {
            make = static_cast<std::int64_t>(Number(argv[++i]));
            makeInto = argv[++i];
        } else if (arg == "--worker" && i + 3 < argc) {
            workerSlot = static_cast<int>(Number(argv[++i]));
            workerBegin = Number(argv[++i]);
            workerEnd = Number(argv[++i]);
        } else if (arg == "--work" && hasValue) {
            options.work = argv[++i];
        } else if (arg == "--cases" && hasValue) {
            options.cases = Number(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            options.seed = Number(argv[++i]);
        } else if (arg == "--jobs" && hasValue) {
            options.jobs = static_cast<int>(Number(argv[++i]));
        } else if (arg == "--batch" && hasValue) {
            // Batch and timeout are raised to at least 1, so a value of 0 or non-numeric text
            // (which Number reads as 0) still gives a working run.
            options.batch = std::max<std::uint64_t>(1, Number(argv[++i]));
        } else if (arg == "--timeout" && hasValue) {
            options.timeoutSeconds = std::max(1, static_cast<int>(Number(argv[++i])));
        } else if (arg == "--keep" && hasValue) {
            options.keep = static_cast<int>(Number(argv[++i]));
        } else if (arg == "--findings" && hasValue) {
            options.findings = argv[++i];
        } else if (arg == "--corpus" && hasValue) {
            corpusFolder = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }

    if (run) {
        // Each input once, here: a sanitizer report comes straight to the terminal.
        std::atomic<int> stage{0};
        fuzz::CaseTally tally;
        const test_support::TempFolder workFolder;
        const std::string work = workFolder.Path();
        bool leaked = false;
        // The leak watch starts before the target is built. The target lives in the inner scope,
        // so it is destroyed before the process returns.
        fuzz::StartLeakWatch();
        {
            fuzz::FuzzTarget target(work, stage, tally);
            std::vector<std::string> notes;
            target.KeepNotes(&notes);
            for (const std::string& path : replay) {
                notes.clear();
                std::ifstream in(path, std::ios::binary);
                const fuzz::Bytes bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
                // These are the tally counters before this input. Comparing them afterwards gives
                // the result for this input alone. For example, exported going from 5 to 7 prints
                // "exports 2".
                const std::uint64_t sound = tally.walkSound, imported = tally.imported, opened = tally.opened,
                                    exported = tally.exported;
                bool leakedHere = false;
                // The hang report is armed with the timeout, the path and the stage for this input
                // only, and disarmed once Run returns.
                fuzz::ArmHangReport(options.timeoutSeconds, path.c_str(), &stage);
                target.Run(bytes, [&] {
                    if (fuzz::CheckLeaks()) {
                        std::fprintf(stderr, "dicom_fuzz: the leak above: %s, stage %s\n", path.c_str(),
                                     fuzz::StageName(stage));
                        leakedHere = true;
                    }
                });
                fuzz::DisarmHangReport();
                leaked = leaked || leakedHere;
                std::printf("%s: %zu bytes, walk %s, import %s, open %s, exports %llu%s\n", path.c_str(), bytes.size(),
                            tally.walkSound > sound ? "sound" : "refused", tally.imported > imported ? "ok" : "failed",
                            tally.opened > opened ? "ok" : "failed",
                            static_cast<unsigned long long>(tally.exported - exported), leakedHere ? ", leaked" : "");
                for (const std::string& note : notes)
                    std::printf("    %s\n", note.c_str());
                // Flushing after each input keeps stdout in step with sanitizer reports on stderr.
                // It also keeps lines from being lost when halt_on_error ends the process on a
                // later input.
                std::fflush(stdout);
            }
        }
        // Exits with 1 when any input leaked.
        return leaked ? 1 : 0;
    }

    // Fuzzing, --worker and --make all need the corpus; an empty one ends with 2.
    std::vector<fuzz::CorpusFile> corpus = ReadCorpus(corpusFolder);
    if (corpus.empty()) {
        std::fprintf(stderr, "dicom_fuzz: no .dcm files in %s\n", corpusFolder.c_str());
        return 2;
    }
    const fuzz::DicomMutator mutator(std::move(corpus));
    options.corpus = corpusFolder;
    if (workerSlot >= 0)
        fuzz::FuzzRunner::RunWorker(mutator, options, workerSlot, workerBegin, workerEnd);
    if (make >= 0) {
        std::string recipe;
        // Case N under the seed is rebuilt, written to the file and printed with its recipe. Only
        // --seed and --corpus affect it, and the runner never starts.
        const fuzz::Bytes bytes = mutator.MakeCase(options.seed, static_cast<std::uint64_t>(make), recipe);
        std::ofstream(makeInto, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::printf("%s: %zu bytes: %s\n", makeInto.c_str(), bytes.size(), recipe.c_str());
        return 0;
    }
    if (options.findings.empty())
        options.findings = "dicom_fuzz_findings";
    // Each seed gets its own subfolder, even under a --findings folder, so runs with different
    // seeds never mix. For example, seed 7 gives dicom_fuzz_findings/seed-7.
    options.findings += "/seed-" + std::to_string(options.seed);
    // The temporary work folder replaces any --work value. It lives until main returns, which
    // covers the whole runner.
    const test_support::TempFolder workFolder;
    options.work = workFolder.Path();
    std::printf("dicom_fuzz: %llu cases, seed %llu, %zu corpus files, %d jobs, %d s per case; findings in %s\n",
                static_cast<unsigned long long>(options.cases), static_cast<unsigned long long>(options.seed),
                mutator.CorpusSize(), options.jobs, options.timeoutSeconds, options.findings.c_str());
    fuzz::FuzzRunner runner(mutator, options);
    return runner.Run() == 0 ? 0 : 1;
}
