#pragma once
// One run of the converter: refills "f2" from the FTP listing, marks every row of
// "file" unseen, then handles one listed name per Step(): a known name is marked
// seen, a new one is fetched into the temp folder, converted, recorded in "file"
// unless the converter found it cut short, and its local copy deleted. The end closes the FTP
// connection, enables the buttons again and, after a listing that completed,
// deletes the rows of names no longer listed. Unsafe names (not one plain path
// component) are skipped. A data source that cannot be used ends the run before
// anything is fetched. UI thread; failures are logged, never thrown.

#include "intake/ftp/CDownload.h"
#include "intake/ftp/FtpSession.h"
#include "intake/ftp/OdbcSource.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace skiffle {

// What the conversion of a fetched file came to.
enum class ConvertOutcome {
    Made,      // a DICOM file was made
    Refused,   // the file is unusable as it is (recorded all the same)
    InputCut,  // the file ends early: a transfer cut short that the server called complete
};

class DownloadRun {
public:
    static constexpr int kProgressSteps = 300;
    static constexpr std::chrono::milliseconds kCommitInterval{200};

    struct Hooks {
        std::function<void(int position)> progress;  // 0 .. kProgressSteps - 1
        std::function<void(bool enabled)> buttons;   // the run and settings buttons
        // Converts a fetched local file; only a file found cut short stays
        // unrecorded (fetched again by the next run).
        std::function<ConvertOutcome(const std::filesystem::path& local)> convert;
    };

    DownloadRun(OdbcSource& source, FtpSession& ftp, Hooks hooks = {});
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Remote folder and file pattern of the listing, and the local temp folder.
    void SetPlaces(std::string remoteFolder, std::string pattern, std::filesystem::path tempFolder);

    // Lists and prepares the bookkeeping; true when there are names to step through
    // (the buttons are then disabled until the run ends).
    bool Start();
    // Handles the current name and moves on; false once the run has ended.
    bool Step();
    bool Running() const { return m_listing.has_value(); }
    // Ends the run at the next Step (an ongoing fetch is cut and not recorded);
    // unseen rows are then kept.
    void Abort() { m_abort = true; }

    // The progress callback of a fetch: moves the bar per 1,000-byte block.
    FtpSession::Progress FetchProgress();

private:
    void Handle(const std::string& name);
    void Finish();
    void Advance();
    // The record is written in transactions: the listing in one, then the names
    // handled within each kCommitInterval (a crash loses at most that much record,
    // whose files are then fetched again).
    void Commit();
    void CommitSometimes();

    OdbcSource& m_source;
    FtpSession& m_ftp;
    Hooks m_hooks;
    std::string m_remoteFolder;
    std::string m_pattern = "*";
    std::filesystem::path m_tempFolder;
    std::optional<CDownload> m_listing;
    bool m_listingComplete = false;
    bool m_abort = false;
    int m_position = 0;
    std::chrono::steady_clock::time_point m_lastCommit;
};

}  // namespace skiffle
