#pragma once
// Makes fuzz cases from a small corpus of DICOM files: each case is one corpus
// file changed by one to a few structure-aware mutations (element lengths, value
// representations, value sizes of binary representations, element order,
// transfer syntax, preamble and meta information, fragments, nesting,
// truncation) or plain byte changes. A case is a pure function of (seed, case
// index), so any case can be made again from its number. Looks up value
// representations in the DICOM dictionary (takes the CTN lock); one thread.

#include "DicomLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A small, fast generator (splitmix64): the same numbers on every build.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next();
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
    bool Percent(int p) { return Below(100) < static_cast<std::uint64_t>(p); }
    template <class T> const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }

private:
    std::uint64_t m_state;
};

struct CorpusFile {
    std::string name;
    Bytes bytes;
};

class DicomMutator {
public:
    explicit DicomMutator(std::vector<CorpusFile> corpus);

    // Case `index` of run `seed`. The first cases are the corpus files
    // unchanged. `recipe` says which file and which mutations made it.
    Bytes MakeCase(std::uint64_t seed, std::uint64_t index, std::string& recipe) const;

    std::size_t CorpusSize() const { return m_corpus.size(); }

private:
    std::vector<CorpusFile> m_corpus;
    std::vector<Layout> m_layouts;
};

}  // namespace fuzz
