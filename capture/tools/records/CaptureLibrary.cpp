/*
 * Implements the process-wide capture state held by one lazily built instance. NewStudy checks the
 * UID root, fills the study record and opens the first series, and NewSeries appends series that
 * take fresh UIDs from the process UID maker. EmptyCapture tears the study and series down again.
 * Free helpers build captured file names, create their folders and format the local date and time.
 */
#include "capture/tools/records/CaptureLibrary.h"

#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"
#include "platform/settings/ProfileFile.h"

#include <QtCore/QDateTime>

#include <system_error>

namespace grapnel {

CaptureLibrary& CaptureLibrary::Instance()
{
    // This function-local static is built on the first call, and the private constructor makes it
    // the only instance.
    static CaptureLibrary library;
    return library;
}

std::filesystem::path CaptureLibrary::ProfilePath() { return platform::ModuleProfilePath("GRAPNEL"); }

const QString& CaptureLibrary::DefaultTransferSyntax()
{
    // The profile is read at most once, so later edits to it are not seen; implicit little endian
    // is the fallback value.
    if (!m_defaultTransferSyntax)
        m_defaultTransferSyntax = QString::fromStdString(platform::GetPrivateProfileString(
            kProfileSection, kProfileKey, kImplicitLittleEndian, ProfilePath()));
    return *m_defaultTransferSyntax;
}

std::optional<QString> CaptureLibrary::MakeUid(UidKind kind)
{
    // Only the first 64 characters of the configured root are used, the same cut that NewStudy
    // checks and stores.
    const std::string root = config.uidRoot.left(64).toStdString();
    std::optional<std::string> uid = CaptureUidMaker::ForProcess().Make(root, kind);
    if (!uid) {
        LOG_WARNING("capture: UID root \"" << root << "\" refused (digits and dots, UIDs of at most 64 characters)");
        return std::nullopt;
    }
    return QString::fromStdString(*uid);
}

bool CaptureLibrary::NewStudy()
{
    // The root is checked before any field is touched, so a refused root leaves the study record
    // as it was.
    if (!CaptureUidMaker::ForProcess().AcceptsRoot(config.uidRoot.left(64).toStdString())) {
        LOG_WARNING("capture: no study started, UID root \"" << config.uidRoot.toStdString() << "\" refused");
        return false;
    }
    const std::optional<QString> uid = MakeUid(UidKind::Study);
    if (!uid)
        return false;
    study.Set(StudyField::StudyInstanceUid, *uid);
    const QString date = LocalDate(), time = LocalTime();
    study.Set(StudyField::StudyDate, date);
    study.Set(StudyField::StudyTime, time);
    // Creation date and time are kept from earlier unless empty, while study date and time always
    // take the current time.
    if (study.Get(StudyField::CreationDate).isEmpty())
        study.Set(StudyField::CreationDate, date);
    if (study.Get(StudyField::CreationTime).isEmpty())
        study.Set(StudyField::CreationTime, time);
    study.Set(StudyField::SopClassUid, config.sopClassUid.left(64));
    study.Set(StudyField::InstanceCreatorUid, config.uidRoot.left(64));
    // Series numbers restart with each study.
    seriesCounter = 0;
    return NewSeries() != nullptr;
}

CaptureSeriesRecord* CaptureLibrary::NewSeries()
{
    const std::optional<QString> uid = MakeUid(UidKind::Series);
    if (!uid)
        return nullptr;
    auto record = std::make_unique<CaptureSeriesRecord>();
    record->seriesUid = *uid;
    record->seriesDate = LocalDate();
    record->seriesTime = LocalTime();
    record->instanceCounter = "0";
    // Post-increment: with the counter at 0, the series gets number "0" and the counter is left at
    // 1.
    record->seriesNumber = QString::number(seriesCounter++);
    // A width of 65 keeps at most 64 GBK bytes.
    record->transferSyntax = CaptureStudyRecord::CutToWidth(DefaultTransferSyntax(), 65);
    series.push_back(std::move(record));
    // The returned pointer stays valid after the vector reallocates, because the unique_ptr owns
    // the record.
    currentSeries = int(series.size()) - 1;
    return series.back().get();
}

CaptureSeriesRecord* CaptureLibrary::CurrentSeries()
{
    // The value -1, set before any series and after EmptyCapture, reads as no series, as does any
    // out-of-range index.
    if (currentSeries < 0 || currentSeries >= int(series.size()))
        return nullptr;
    return series[std::size_t(currentSeries)].get();
}

void CaptureLibrary::EmptyCapture(bool deleteFiles)
{
    study.Clear();
    // Files are removed before series.clear(), because clearing destroys the frame chains that
    // this loop walks.
    if (deleteFiles) {
        for (const auto& record : series)
            for (CapturedFrame* frame = record->firstFrame; frame != nullptr; frame = frame->GetNext()) {
                std::error_code error;
                // Errors are ignored per file, so one file that cannot be removed does not stop
                // the rest.
                std::filesystem::remove(frame->fileName.toStdString(), error);
            }
    }
    series.clear();
    currentSeries = -1;
}

std::filesystem::path CapturedFileName(const QString& imagePath, const QString& typeName, const QString& imageUid)
{
    // The path is built by plain concatenation, so imagePath must end with its own separator:
    // "/data/img/" + "US" + "/" + uid.
    return std::filesystem::path(platform::ToNativeSeparators(imagePath.toStdString()) + typeName.toStdString() +
                                 "/" + imageUid.toStdString());
}

bool MakeFolderChain(const std::filesystem::path& fileName)
{
    std::error_code error;
    const std::filesystem::path folder = fileName.parent_path();
    // A bare file name has no folder to create.
    if (folder.empty())
        return true;
    std::filesystem::create_directories(folder, error);
    // The is_directory check confirms that a folder is really there after the call.
    return !error && std::filesystem::is_directory(folder);
}

QString LocalDate() { return QDateTime::currentDateTime().toString("yyyy-MM-dd"); }
QString LocalTime() { return QDateTime::currentDateTime().toString("HH:mm:ss"); }

}  // namespace grapnel
