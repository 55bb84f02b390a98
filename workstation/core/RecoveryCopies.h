#pragma once
// The recovery copies of reports being written: the record as typed, written to
// <folder>/<exam number>.rep when a link is lost or the window is asked to close
// while a report is being written ("report.rep" when the number cannot name a
// file), and the saved report when the report server did not confirm it. A copy
// is offered back when its examination's report is opened again and the copy is
// newer than the report saved since (or none was saved); "report.rep" is nobody's
// in particular and never offered. A report the server confirmed or a declined
// offer makes the copy go. Plain file operations; UI thread only; failures to remove a
// copy are logged and leave it in place.

#include <QtCore/QString>

#include <filesystem>
#include <optional>

class RecoveryCopies {
public:
    // The folder the copies live in (the data folder's "recovery").
    explicit RecoveryCopies(std::filesystem::path folder);
    // The program's own: DataFolder() / "recovery".
    static RecoveryCopies OfProgram();

    const std::filesystem::path& Folder() const { return m_folder; }
    // The file exam's copy goes to (the folder is made when missing).
    std::filesystem::path PrepareFileOf(const QString& exam) const;
    // exam's copy when there is one to offer: a regular file, newer than the
    // report saved at savedReport (any copy when nothing was saved there).
    std::optional<std::filesystem::path> NewerCopyOf(const QString& exam, const QString& savedReport) const;
    // Removes exam's copy; false when one is still there.
    bool Drop(const QString& exam) const;

private:
    std::optional<std::filesystem::path> FileOf(const QString& exam) const;

    std::filesystem::path m_folder;
};
