#include "outside/local_peer/ImageIndexer.h"

#include "outside/local_peer/LocalDatabase.h"

#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"
#include "platform/records/Database.h"

#include <cstdlib>

namespace {

constexpr std::uint32_t kSopInstanceUid = 0x00080018;
constexpr std::uint32_t kStudyDate = 0x00080020;
constexpr std::uint32_t kStudyInstanceUid = 0x0020000D;
constexpr std::uint32_t kSeriesInstanceUid = 0x0020000E;
constexpr std::uint32_t kInstanceNumber = 0x00200013;

std::string Trimmed(std::optional<std::string> value)
{
    std::string text = value.value_or(std::string());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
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
    platform::DicomObject object;
    if (platform::Status status = object.OpenFile(file.string()); !status) {
        LOG_WARNING("image " << platform::LogText(file.string(), 1024) << " passed over: " << status.text());
        return false;
    }
    LocalImageRow row;
    row.imageUid = Trimmed(object.FindText(kSopInstanceUid));
    row.studyUid = Trimmed(object.FindText(kStudyInstanceUid));
    row.seriesUid = Trimmed(object.FindText(kSeriesInstanceUid));
    row.studyDate = Trimmed(object.FindText(kStudyDate));
    row.instanceNumber = static_cast<std::int32_t>(std::atol(Trimmed(object.FindText(kInstanceNumber)).c_str()));
    row.file = file.string();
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
