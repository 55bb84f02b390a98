/*
 * Lets the host name MediaDirectory objects by integer handles: opening adds a shared directory to
 * the process-wide handle table with this object as owner, and closing takes it back only for that
 * owner. The destructor frees whatever is still owned. GetPatient reads records into the control's
 * info record and converts the GBK fields to QString for the sink, and CreateDicomDir passes
 * straight to MediaDirectory::Create with the settings store.
 */
#include "capture/shell/MediaDirectoryMembers.h"

#include "platform/paths/ProgramFolder.h"
#include "platform/text/GbkCodec.h"

#include <memory>

MediaDirectoryMembers::MediaDirectoryMembers(StudyInfoRecord& info, platform::SettingsStore settings,
                                             PatientInfoSink patientInfo)
    : m_info(info), m_settings(std::move(settings)), m_patientInfo(std::move(patientInfo)) {}

MediaDirectoryMembers::~MediaDirectoryMembers() { FreeAll(); }

void MediaDirectoryMembers::FreeAll() { platform::HandleTable::Instance().FreeAllOwnedBy(this); }

std::int32_t MediaDirectoryMembers::OpenDicomDir(const QString& fileName) {
    auto directory = std::make_shared<MediaDirectory>();
    if (fileName.isEmpty() || !directory->Open(fileName.toStdString())) return 0;
    return std::int32_t(platform::HandleTable::Instance().Add(kHandleKind, directory, this));
}

bool MediaDirectoryMembers::CloseDicomDir(std::int32_t handle) {
    if (handle <= 0) return false;
    auto& table = platform::HandleTable::Instance();
    // The owner check keeps one control from closing a directory another control opened; Find in
    // GetPatient has no such check.
    if (table.FindOwner(platform::Handle(handle)) != std::optional<platform::HandleOwner>(this)) return false;
    return table.Take<MediaDirectory>(platform::Handle(handle), kHandleKind) != nullptr;
}

bool MediaDirectoryMembers::GetPatient(std::int32_t handle) {
    if (handle <= 0) return false;
    auto directory = platform::HandleTable::Instance().Find<MediaDirectory>(platform::Handle(handle), kHandleKind);
    if (!directory) return false;
    // The walk stops at the first record ReadPatient rejects, so it ends at the record count or at
    // a record that is no item.
    for (std::size_t n = 0; directory->ReadPatient(n, m_info); ++n) {
        // Without a sink the records are still read into the info record, but no events are
        // raised.
        if (!m_patientInfo) continue;
        m_patientInfo(platform::GbkToQStringReplacing(m_info.Field(StudyInfoRecord::PatientID)),
                      platform::GbkToQStringReplacing(m_info.Field(StudyInfoRecord::Name)),
                      platform::GbkToQStringReplacing(m_info.Field(StudyInfoRecord::Birth)),
                      platform::GbkToQStringReplacing(m_info.Field(StudyInfoRecord::Sex)));
    }
    return false;
}

void MediaDirectoryMembers::test() {
    const QString path = QString::fromStdString((platform::ProgramFolder() / "DICOMDIR").string());
    const std::int32_t handle = OpenDicomDir(path);
    // 0 is the handle OpenDicomDir returns when the file is missing or will not open.
    if (handle == 0) return;
    GetPatient(handle);
    CloseDicomDir(handle);
}

bool MediaDirectoryMembers::CreateDicomDir(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    return MediaDirectory::Create(fileName.toStdString(), m_settings);
}
