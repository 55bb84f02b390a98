#pragma once
// The file shell's stamping: the PassCommand codes (FileShellCommand) that fill
// the control's study information record and paths, one queued job
// (StampJobRecord) and the job itself (stamp the record's fields into a DICOM
// file and write it, re-encoded when a target syntax is set). Plain values; a
// job record is read by the worker and changed by it only through its flags and
// its result, which the host reads after the worker has gone.

#include "common/study_info/StudyInfoRecord.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

enum class FileShellCommand : int {
    Clear = 0,
    PatientID = 1,
    PatientName = 2,
    Sex = 3,
    Birth = 4,
    Telephone = 5,
    Address = 6,
    StudyID = 8,
    HostName = 44,
    ImageUid = 45,
    SourceFile = 46,
    DestinationFile = 47,
    TargetSyntax = 48,
    QueueJob = 49,
    BodyPart = 100,
    ExamMethod = 101,
    ExamTechnique = 102,
    StudyDescription = 103,
    SeriesDescription = 104,
};

// What PassCommand changes: the info record and three texts.
struct FileShellState {
    StudyInfoRecord info;
    QString hostName;
    QString source;
    QString destination;
};

// Applies one PassCommand code. Texts go into the info record as GBK, cut to the
// field's width less one byte. True when the code asks for a job to be queued
// (49 with both paths set); unknown codes change nothing.
bool ApplyFileShellCommand(FileShellState& state, int code, const QString& text);

struct StampJobRecord {
    static constexpr std::uint32_t kTaken = 1u << 15;

    std::atomic<std::uint32_t> flags{0};
    StudyInfoRecord info;
    QString source;
    QString destination;
    QString hostName;
    bool written = false;  // set by the worker; read after it has gone
};

// The elements a job stamps, in the order it sets them, with their info codes.
struct StampElement {
    std::uint32_t tag;
    int code;
};
inline constexpr StampElement kStampElements[] = {
    {0x00100020, StudyInfoRecord::PatientID},  {0x00100010, StudyInfoRecord::Name},
    {0x00100030, StudyInfoRecord::Birth},      {0x00100040, StudyInfoRecord::Sex},
    {0x00200010, StudyInfoRecord::StudyID},    {0x00180015, StudyInfoRecord::BodyPart},
    {0x40014000, StudyInfoRecord::ExamMothed}, {0x00181301, StudyInfoRecord::ExamTech},
    {0x00081030, StudyInfoRecord::StudyDescription}, {0x0008103E, StudyInfoRecord::SeriesDescription},
};

// The files a run stamped in place, by folder: each folder is made durable once,
// at the end of the run and before its jobs are reported (the reports come only
// after the worker has gone); the jobs in a folder that cannot be synced are
// reported as not written, the cause logged. Worker thread only.
class InPlaceStamps {
public:
    void Add(StampJobRecord& job, const std::filesystem::path& folder);
    void MakeDurable();

private:
    std::map<std::filesystem::path, std::vector<StampJobRecord*>> m_jobs;
};

// Runs one job: opens the source, sets every element whose field is not empty and
// writes the destination (through a temporary file renamed into place, so equal
// paths replace the source only once the stamped file is complete). In place,
// the file's folder is made durable through inPlace. Into another file: the
// output is made durable in its folder, then the source is deleted, a note
// (StampNote) beside the output meanwhile, so an instance never stays twice; a
// removal that fails then is finished before a later job. True once the output
// is written (and, into another file, durable). False, with the cause logged,
// when the source cannot be opened or a step of writing the output fails (a
// write, a sync, a rename): the source stays, and no output of the job beside it.
bool RunStampJob(StampJobRecord& job, InPlaceStamps& inPlace);
