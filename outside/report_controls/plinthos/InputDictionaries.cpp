/*
 * Reads and writes both dictionaries as tagged files of version 1, each with its own kind tag and
 * holding pairs of texts. Parse gathers every pair into a local vector and replaces the dictionary
 * only when the whole file passes, so a refused file leaves the old contents. CodeDictionary keeps
 * its entries in file order, plus a multimap from code to index for exact and prefix search.
 * AssociationDictionary groups followers under their word.
 */
#include "outside/report_controls/plinthos/InputDictionaries.h"

#include "outside/report_controls/common/TaggedFile.h"

#include <set>

namespace plinthos {

using report_files::TaggedReader;
using report_files::TaggedWriter;

namespace {

bool IsCode(const QString& code)
{
    // A code is 1 to 16 lowercase ASCII letters; "GAN" is refused.
    if (code.isEmpty() || code.size() > kMaxCodeLength)
        return false;
    for (QChar c : code)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

template <class Fn>
platform::Status ParsePairs(std::string_view file, const char* kindTag, Fn&& accept,
                            std::vector<std::pair<QString, QString>>& pairs)
{
    std::string_view body;
    // The kind tag and version 1 are checked here, and only the body after them is read as pairs.
    platform::Status status = report_files::SplitTaggedFile(file, kindTag, 1, body);
    if (!status.ok())
        return status;
    TaggedReader in(body);
    // The entry count is capped at kMaxEntries.
    const std::uint32_t count = in.Count(kMaxEntries, 10);
    pairs.reserve(count);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        QString first = in.Text(64);
        QString second = in.Text(64);
        // A pair the caller rejects fails the reader, so Finish returns a failure and Parse keeps
        // the dictionary as it was.
        if (in.ok() && !accept(first, second))
            in.Fail("dictionary entry " + std::to_string(i) + " is malformed");
        pairs.emplace_back(std::move(first), std::move(second));
    }
    return in.Finish();
}

platform::Status WritePairs(const std::filesystem::path& path, const char* kindTag,
                            const std::vector<std::pair<QString, QString>>& entries)
{
    TaggedWriter out;
    // The count goes first, matching the Count read in ParsePairs.
    out.U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [first, second] : entries) {
        out.Text(first);
        out.Text(second);
    }
    return report_files::WriteTaggedFile(path, kindTag, 1, out);
}

platform::Status ReadFile(const std::filesystem::path& path, std::string& bytes)
{
    return report_files::ReadWholeFile(path, bytes);
}

}  // namespace

platform::Status CodeDictionary::Parse(std::string_view file)
{
    std::vector<Entry> entries;
    platform::Status status = ParsePairs(
        file, report_files::kind::CodeDictionary,
        [](const QString& code, const QString& word) { return IsCode(code) && !word.isEmpty(); }, entries);
    // On failure m_entries and m_byCode are untouched.
    if (!status.ok())
        return status;
    m_entries = std::move(entries);
    m_byCode.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byCode.emplace(m_entries[i].first, i);
    return platform::Status::Ok();
}

platform::Status CodeDictionary::Read(const std::filesystem::path& path)
{
    std::string bytes;
    platform::Status status = ReadFile(path, bytes);
    return status.ok() ? Parse(bytes) : status;
}

platform::Status CodeDictionary::Write(const std::filesystem::path& path, const std::vector<Entry>& entries)
{
    return WritePairs(path, report_files::kind::CodeDictionary, entries);
}

QStringList CodeDictionary::Candidates(const QString& code, int limit) const
{
    QStringList words;
    std::set<QString> seen;
    // A word is added once, however many codes lead to it, and only while under the limit.
    auto add = [&](std::size_t index) {
        const QString& word = m_entries[index].second;
        if (words.size() < limit && seen.insert(word).second)
            words.append(word);
    };
    // Exact matches come first, in file order.
    auto [exactBegin, exactEnd] = m_byCode.equal_range(code);
    for (auto it = exactBegin; it != exactEnd; ++it)
        add(it->second);
    // upper_bound skips the exact code; sorted codes sharing the prefix sit together, so the walk
    // stops at the first that lacks it. For "ga", this yields gan, gang, then ganzang.
    for (auto it = m_byCode.upper_bound(code); it != m_byCode.end() && it->first.startsWith(code) &&
                                                words.size() < limit;
         ++it)
        add(it->second);
    return words;
}

platform::Status AssociationDictionary::Parse(std::string_view file)
{
    std::vector<Entry> entries;
    platform::Status status = ParsePairs(
        file, report_files::kind::Association,
        [](const QString& word, const QString& follower) { return !word.isEmpty() && !follower.isEmpty(); },
        entries);
    if (!status.ok())
        return status;
    m_followers.clear();
    // Each word's followers are appended in file order.
    for (auto& [word, follower] : entries)
        m_followers[word].append(follower);
    // Size counts pairs, not distinct words.
    m_count = entries.size();
    return platform::Status::Ok();
}

platform::Status AssociationDictionary::Read(const std::filesystem::path& path)
{
    std::string bytes;
    platform::Status status = ReadFile(path, bytes);
    return status.ok() ? Parse(bytes) : status;
}

platform::Status AssociationDictionary::Write(const std::filesystem::path& path,
                                              const std::vector<Entry>& entries)
{
    return WritePairs(path, report_files::kind::Association, entries);
}

QStringList AssociationDictionary::Followers(const QString& word) const
{
    auto it = m_followers.find(word);
    // An unknown word gives an empty list, which Choose takes as the end of the input.
    return it == m_followers.end() ? QStringList() : it->second;
}

}  // namespace plinthos
