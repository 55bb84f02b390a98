#pragma once
// The capture library's process-wide state, shared by every capture control of the
// process: the default transfer syntax (profile "CAMEAR"/"TransferSyntaxUID", read
// once), the current configuration, the study record, the series list with its
// current index, the series number counter and the device name of the last
// CreateTools. Owns the series (and through them the frame chains). UI thread only.

#include "capture/tools/records/CaptureConfigRecord.h"
#include "capture/tools/records/CaptureSeriesRecord.h"
#include "capture/tools/records/CaptureStudyRecord.h"
#include "capture/tools/records/CaptureUidMaker.h"

#include <QtCore/QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace grapnel {

class CaptureLibrary {
public:
    static constexpr const char* kProfileSection = "CAMEAR";
    static constexpr const char* kProfileKey = "TransferSyntaxUID";
    static constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";

    static CaptureLibrary& Instance();

    // The library's profile: "<program folder>/GRAPNEL.INI".
    static std::filesystem::path ProfilePath();
    // Read from the profile at the first call, then kept.
    const QString& DefaultTransferSyntax();

    // A UID under the configuration's UID root; none when the root is refused.
    std::optional<QString> MakeUid(UidKind kind);

    // Steps 1-4 of a new study: UID, dates, SOP class, creator, series counter 0 and
    // the first series. False (nothing changed, logged) when the root is refused.
    bool NewStudy();
    // A new current series appended to the list; null when the root is refused.
    CaptureSeriesRecord* NewSeries();
    CaptureSeriesRecord* CurrentSeries();
    // Empties the study record and the series list; with deleteFiles the file of
    // every frame is removed first.
    void EmptyCapture(bool deleteFiles);

    CaptureConfigRecord config;
    CaptureStudyRecord study;
    std::vector<std::unique_ptr<CaptureSeriesRecord>> series;
    int currentSeries = -1;
    std::uint32_t seriesCounter = 0;
    QString deviceName;
    int liveControls = 0;

private:
    CaptureLibrary() = default;
    std::optional<QString> m_defaultTransferSyntax;
};

// "ImagePath<type name>/<image UID>" with native separators.
std::filesystem::path CapturedFileName(const QString& imagePath, const QString& typeName, const QString& imageUid);
// Creates every missing folder up to the last separator of fileName.
bool MakeFolderChain(const std::filesystem::path& fileName);
// Local date "%Y-%m-%d" and time "%H:%M:%S" of now.
QString LocalDate();
QString LocalTime();

}  // namespace grapnel
