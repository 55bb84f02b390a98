/*
 * Keeps one recovery copy file per examination number in a folder. FileOf maps an exam to
 * <exam>.rep under it and refuses an empty number. PrepareFileOf creates the folder and falls back
 * to the shared report.rep. NewerCopyOf offers a copy only when it was written later than the
 * saved report. Drop deletes the copy.
 */
#include "workstation/core/RecoveryCopies.h"

#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"
#include "platform/paths/ProgramFolder.h"

#include <system_error>

namespace {
const std::string kExtension = ".rep";
const std::string kNobodysCopy = "report" + kExtension;
}  // namespace

RecoveryCopies::RecoveryCopies(std::filesystem::path folder) : m_folder(std::move(folder)) {}

RecoveryCopies RecoveryCopies::OfProgram() { return RecoveryCopies(platform::DataFolder() / "recovery"); }

std::optional<std::filesystem::path> RecoveryCopies::FileOf(const QString& exam) const
{
    const std::string name = exam.toStdString() + kExtension;
    // Exam "report" also gives report.rep, so it is handled like an empty number: nothing is
    // offered or dropped, and PrepareFileOf writes to the shared file.
    if (exam.isEmpty() || name == kNobodysCopy)
        return std::nullopt;
    return platform::JoinUnder(m_folder, name);
}

std::filesystem::path RecoveryCopies::PrepareFileOf(const QString& exam) const
{
    std::error_code error;
    // The error_code form keeps a failure from throwing, and the failure is not reported here.
    std::filesystem::create_directories(m_folder, error);
    return FileOf(exam).value_or(m_folder / kNobodysCopy);
}

std::optional<std::filesystem::path> RecoveryCopies::NewerCopyOf(const QString& exam, const QString& savedReport) const
{
    const std::optional<std::filesystem::path> copy = FileOf(exam);
    std::error_code error;
    if (!copy || !std::filesystem::is_regular_file(*copy, error))
        return std::nullopt;
    const auto copied = std::filesystem::last_write_time(*copy, error);
    if (error)
        return std::nullopt;
    if (!savedReport.isEmpty()) {
        const std::filesystem::path saved = savedReport.toStdString();
        const auto written = std::filesystem::last_write_time(saved, error);
        // A report saved after the copy holds what the user kept.
        if (!error && written >= copied)
            return std::nullopt;
    }
    return copy;
}

bool RecoveryCopies::Drop(const QString& exam) const
{
    const std::optional<std::filesystem::path> copy = FileOf(exam);
    if (!copy)
        return true;
    std::error_code error;
    // A file that is already gone sets no error, so Drop returns true.
    std::filesystem::remove(*copy, error);
    if (error) {
        LOG_WARNING("recovery copy " << copy->string() << " not removed: " << error.message());
        return false;
    }
    return true;
}
