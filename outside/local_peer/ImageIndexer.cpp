#include "outside/local_peer/ImageIndexer.h"

#include "outside/local_peer/LocalDatabase.h"

#include "intake/storage/ReceivedFileWalk.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"
#include "platform/records/Database.h"

#include <cstdlib>
#include <map>

namespace {

constexpr std::uint32_t kSopInstanceUid = 0x00080018;
constexpr std::uint32_t kStudyDate = 0x00080020;
constexpr std::uint32_t kStudyInstanceUid = 0x0020000D;
constexpr std::uint32_t kSeriesInstanceUid = 0x0020000E;
constexpr std::uint32_t kInstanceNumber = 0x00200013;

// Identifiers are short texts: a longer value is no identifier.
constexpr std::uint32_t kLongestIdentifier = 1024;

// The identifiers of a data set read element by element as the storage control
// walks a received file: the way to read a deflated data set, which CTN does
// not read. Top-level values only.
class IdentifierWalk : public platform::FileWalkVisitor {
public:
    void Restart() override { m_values.clear(); }
    bool Value(platform::ElementFile& in, const platform::ElementHeader& header, platform::ElementEncoding,
               bool topLevel) override
    {
        if (!topLevel || header.length > kLongestIdentifier || !Wanted(header.tag))
            return in.Skip(header.length);
        std::string value(header.length, '\0');
        if (!in.Read(value.data(), header.length))
            return false;
        m_values[header.tag] = std::move(value);
        return true;
    }
    std::optional<std::string> FindText(std::uint32_t tag) const
    {
        const auto found = m_values.find(tag);
        return found == m_values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

private:
    static bool Wanted(std::uint32_t tag)
    {
        return tag == kSopInstanceUid || tag == kStudyDate || tag == kStudyInstanceUid || tag == kSeriesInstanceUid ||
               tag == kInstanceNumber;
    }
    std::map<std::uint32_t, std::string> m_values;
};

std::string Trimmed(std::optional<std::string> value)
{
    std::string text = value.value_or(std::string());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

template <class Source>
LocalImageRow RowOf(const Source& source, const std::filesystem::path& file)
{
    LocalImageRow row;
    row.imageUid = Trimmed(source.FindText(kSopInstanceUid));
    row.studyUid = Trimmed(source.FindText(kStudyInstanceUid));
    row.seriesUid = Trimmed(source.FindText(kSeriesInstanceUid));
    row.studyDate = Trimmed(source.FindText(kStudyDate));
    row.instanceNumber = static_cast<std::int32_t>(std::atol(Trimmed(source.FindText(kInstanceNumber)).c_str()));
    row.file = file.string();
    return row;
}

// Whether the file is a DICOM file whose meta information names a deflated data set.
bool IsDeflated(const std::filesystem::path& file)
{
    platform::FileWalkVisitor skipEverything;
    return platform::WalkFileToEnd(file, skipEverything) == platform::FileWalkResult::Deflated;
}

// The file's identifiers; none (logged) when it does not read.
std::optional<LocalImageRow> ReadIdentifiers(const std::filesystem::path& file)
{
    platform::DicomObject object;
    const platform::Status status = object.OpenFile(file.string());
    if (status)
        return RowOf(object, file);
    // A deflated data set is indexed all the same: the viewer says that it cannot
    // show it, where a study passed over would hide that it holds it.
    if (IsDeflated(file)) {
        IdentifierWalk walk;
        if (WalkReceivedFile(ReceivedObject(file), walk) == platform::FileWalkResult::Whole)
            return RowOf(walk, file);
        LOG_WARNING("image " << platform::LogText(file.string(), 1024)
                             << " passed over: its deflated data set is cut or corrupt");
        return std::nullopt;
    }
    LOG_WARNING("image " << platform::LogText(file.string(), 1024) << " passed over: " << status.text());
    return std::nullopt;
}

}  // namespace

ImageIndexer::Counts ImageIndexer::IndexFolder(const std::filesystem::path& folder)
{
    Counts counts;
    // One transaction for the whole walk: a row per file would cost a journal each.
    platform::Transaction transaction(m_db.Db());
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error) || m_db.HasImageFile(it->path().string()))
            continue;
        if (IndexFile(it->path()))
            ++counts.indexed;
        else
            ++counts.skipped;
    }
    if (platform::Status status = transaction.Commit(); !status) {
        LOG_WARNING("images of " << folder.string() << " not indexed: " << status.text());
        return {0, counts.indexed + counts.skipped};
    }
    return counts;
}

bool ImageIndexer::IndexFile(const std::filesystem::path& file)
{
    // A file that is no DICOM object, or one whose structure is refused, is
    // passed over: one such file never stops the indexing of the others.
    std::optional<LocalImageRow> read = ReadIdentifiers(file);
    if (!read)
        return false;
    LocalImageRow& row = *read;
    if (row.imageUid.empty() || row.studyUid.empty()) {
        LOG_WARNING("image " << platform::LogText(row.file, 1024) << " passed over: no instance or study UID");
        return false;
    }
    if (platform::Status status = m_db.StoreImage(row); !status) {
        LOG_WARNING("image " << row.file << " not indexed: " << status.text());
        return false;
    }
    return true;
}
