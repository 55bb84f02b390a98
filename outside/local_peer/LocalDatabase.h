#pragma once
// The local peer's own SQLite database: the local report index, the presentation
// states of images, the send destinations, the study images found in its image
// folder and the sends asked for. Creates its tables when missing. Parameterised
// statements only. One thread (the peer's event loop); failures are a Status and
// leave the database as it was (each change is one transaction).

#include "platform/core/Status.h"
#include "platform/records/Database.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One report of the index, as the workstation's index block gives it (UTF-8).
struct LocalReportRow {
    std::string examNo, name, sex, birth, examDate, reportDate, physician, performedBy, file, studyUid, patientId,
        lock;
};

struct LocalImageRow {
    std::string imageUid, studyUid, seriesUid, file, studyDate;
    std::int32_t instanceNumber = 0;
};

struct PresentationStateRow {
    std::string imageUid, overlay;
    double zoom = 0, measure = 0;
    std::int32_t width = 0, level = 0, state = 0;
};

struct HostRow {
    std::string name, address;
    std::int32_t port = 0;
    bool dicom = false;
};

// A send asked for with 17 and not yet finished.
struct SendRequestRow {
    std::int64_t id = 0;
    HostRow destination;
    std::string studyUid;
};

class LocalDatabase {
public:
    platform::Status Open(const std::string& path);
    platform::Database& Db() { return m_db; }

    platform::Status StoreReport(const LocalReportRow& row);
    // Patients with reports: (patient ID, name of the latest report), by patient ID.
    std::vector<std::pair<std::string, std::string>> Patients();
    std::vector<LocalReportRow> ReportsOf(const std::string& patientId);
    std::optional<LocalReportRow> Report(const std::string& examNo);
    platform::Status DeleteReport(const std::string& examNo);

    platform::Status StoreImage(const LocalImageRow& row);
    bool HasImageFile(const std::string& file);
    // Images of a study by series (a series before another when its lowest instance
    // number is lower), then by instance number.
    std::vector<LocalImageRow> StudyImages(const std::string& studyUid);
    // The same, each with its presentation state when one is kept.
    std::vector<std::pair<LocalImageRow, std::optional<PresentationStateRow>>> StudyImagesWithStates(
        const std::string& studyUid);
    std::optional<LocalImageRow> Image(const std::string& imageUid);
    platform::Status DeleteImage(const std::string& imageUid);

    platform::Status StoreState(const PresentationStateRow& row);
    std::optional<PresentationStateRow> State(const std::string& imageUid);

    platform::Status StoreHost(const HostRow& row);
    std::vector<HostRow> Hosts(bool dicom);

    // A DICOM node when a host row with dicom = 1 has this name, address and port.
    bool IsDicomHost(const std::string& name, const std::string& address, std::int32_t port);

    // Sends: recorded "waiting" (destination.dicom is the mode), finished as "done"
    // (every file sent) or "failed" with the counts of sent and failed files.
    platform::Status RecordSend(const HostRow& destination, const std::string& studyUid);
    std::optional<SendRequestRow> NextWaitingSend();  // the oldest
    platform::Status FinishSend(std::int64_t id, bool done, int sent, int failed);

private:
    std::vector<std::vector<std::string>> Query(const std::string& sql, const std::vector<platform::SqlValue>& values);

    platform::Database m_db;
};
