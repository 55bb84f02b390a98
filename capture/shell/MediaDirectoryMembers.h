#pragma once
// The file shell's media-directory members (OpenDicomDir, CloseDicomDir,
// GetPatient, test, CreateDicomDir) over MediaDirectory objects named by handles
// of the process's handle table, owned by this object and freed with it. The
// control's info record is the work area of GetPatient; PatientInfo events go to
// the sink. The host's user-interface thread calls every member.

#include "capture/shell/MediaDirectory.h"
#include "common/study_info/StudyInfoRecord.h"
#include "platform/handles/HandleTable.h"
#include "platform/settings/SettingsStore.h"

#include <QString>

#include <cstdint>
#include <functional>

class MediaDirectoryMembers {
public:
    // Handle kind of an open media directory.
    static constexpr platform::HandleKind kHandleKind =
        platform::HandleKind(static_cast<std::uint8_t>(platform::HandleKind::User) + 1);

    // PatientInfo(PatientID, PatientNmae, PatientBrith, PatientSex).
    using PatientInfoSink =
        std::function<void(const QString& id, const QString& name, const QString& birth, const QString& sex)>;

    MediaDirectoryMembers(StudyInfoRecord& info, platform::SettingsStore settings, PatientInfoSink patientInfo);
    ~MediaDirectoryMembers();
    MediaDirectoryMembers(const MediaDirectoryMembers&) = delete;
    MediaDirectoryMembers& operator=(const MediaDirectoryMembers&) = delete;

    // A handle of the directory opened from the file; 0 when it cannot be opened.
    std::int32_t OpenDicomDir(const QString& fileName);
    // Frees the directory; FALSE for 0 or a handle that names none of ours.
    bool CloseDicomDir(std::int32_t handle);
    // Raises PatientInfo for every top-level record in chain order, reading each
    // into the info record; always FALSE, as callers expect.
    bool GetPatient(std::int32_t handle);
    // Runs GetPatient on the directory file "DICOMDIR" of the program folder.
    void test();
    // Writes a new, empty directory; TRUE when the file was written.
    bool CreateDicomDir(const QString& fileName);

    // Frees every directory this object opened (the control closing).
    void FreeAll();

private:
    StudyInfoRecord& m_info;
    platform::SettingsStore m_settings;
    PatientInfoSink m_patientInfo;
};
