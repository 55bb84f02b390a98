#pragma once
// Runs one input through everything that reads outside DICOM bytes here: the
// structure walks (file, request data set, command set, the file-on-disk walk),
// then platform::DicomObject's import from memory and open from a file, and on
// each object that opened a scan of every element, the lookups, the items of
// its sequences, a write, an export and an import of what was exported; last
// our own JPEG frame decoders on every fragment's bytes. Notes
// the stage it is in, so a crash or hang can be placed. One thread.

#include "DicomLayout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

enum class Stage : int {
    Idle, Walk, Import, Open, FileWalk, Scan, Lookup, Items, Write, Export, Reimport, Decode, ViewerScan
};
const char* StageName(int stage);

// How far the cases went (kept in memory shared with the runner).
struct CaseTally {
    std::atomic<std::uint64_t> cases{0};
    std::atomic<std::uint64_t> walkSound{0};   // the file walk found nothing wrong
    std::atomic<std::uint64_t> imported{0};    // ImportDataSet succeeded
    std::atomic<std::uint64_t> opened{0};      // OpenFile succeeded
    std::atomic<std::uint64_t> exported{0};    // an export succeeded
    std::atomic<std::uint64_t> scanned{0};     // the viewer's file scanner read the file
};

class FuzzTarget {
public:
    // `folder`: where the case's temporary files go (made when missing).
    FuzzTarget(std::string folder, std::atomic<int>& stage, CaseTally& tally);

    // `checkpoint` is called after the import and after the open, every
    // object of that stage closed, the stage still noted (a leak check).
    void Run(const Bytes& bytes, const std::function<void()>& checkpoint = {});

    // Has each stage's outcome (the walk's reason, CTN's refusal) appended to
    // `notes` (cleared by the caller), for a run by hand.
    void KeepNotes(std::vector<std::string>* notes) { m_notes = notes; }

private:
    void Enter(Stage stage) { m_stage.store(static_cast<int>(stage), std::memory_order_relaxed); }
    void Note(const std::string& text)
    {
        if (m_notes != nullptr)
            m_notes->push_back(text);
    }

    std::string m_input;   // the case as a file, for OpenFile
    std::string m_output;  // what WriteDataSetFile writes
    std::atomic<int>& m_stage;
    CaseTally& m_tally;
    std::vector<std::string>* m_notes = nullptr;
};

}  // namespace fuzz
