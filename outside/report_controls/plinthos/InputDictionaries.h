#pragma once
// The input method's dictionaries: a code dictionary (kind CODE: pinyin or wubi
// codes to words, candidates in file order) and an association dictionary (kind
// ASSO: a word to the words that often follow it). Readers refuse a damaged file
// as a whole and leave the dictionary as it was. Plain classes, one thread.

#include "platform/core/Status.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <filesystem>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace plinthos {

inline constexpr std::uint32_t kMaxEntries = 1000000;
inline constexpr int kMaxCodeLength = 16;

class CodeDictionary {
public:
    using Entry = std::pair<QString, QString>;  // code (a-z), word

    platform::Status Parse(std::string_view file);
    platform::Status Read(const std::filesystem::path& path);
    static platform::Status Write(const std::filesystem::path& path, const std::vector<Entry>& entries);

    // Words whose code is `code` (file order), then words whose code starts with
    // it (by code, then file order); each word once, at most `limit`.
    QStringList Candidates(const QString& code, int limit = 90) const;
    std::size_t Size() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;              // file order
    std::multimap<QString, std::size_t> m_byCode;  // code -> entry index
};

class AssociationDictionary {
public:
    using Entry = std::pair<QString, QString>;  // word, follower

    platform::Status Parse(std::string_view file);
    platform::Status Read(const std::filesystem::path& path);
    static platform::Status Write(const std::filesystem::path& path, const std::vector<Entry>& entries);

    // What follows the word, in file order.
    QStringList Followers(const QString& word) const;
    std::size_t Size() const { return m_count; }

private:
    std::map<QString, QStringList> m_followers;
    std::size_t m_count = 0;
};

}  // namespace plinthos
