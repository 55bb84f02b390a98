/*
 * Runs one pass over a remote FTP folder: Start lists it into the data source, clears the seen
 * marks and opens a cursor on the listing. Each Step then handles one name: a known name is marked
 * seen, and a new one is fetched, converted and recorded. Finish ends the pass. Start must come
 * first, and Step is called until it returns false. m_listing holds the cursor; while it has a
 * value the run is under way. m_position drives the progress hook and wraps around kProgressSteps.
 * m_listingComplete and m_abort decide whether Finish deletes the rows left unseen.
 */
#include "intake/ftp/DownloadRun.h"

#include "intake/ftp/CFileListRecord.h"
#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"

#include <memory>
#include <vector>

namespace skiffle {

DownloadRun::DownloadRun(OdbcSource& source, FtpSession& ftp, Hooks hooks)
    : m_source(source), m_ftp(ftp), m_hooks(std::move(hooks))
{
}

void DownloadRun::SetPlaces(std::string remoteFolder, std::string pattern, std::filesystem::path tempFolder)
{
    m_remoteFolder = std::move(remoteFolder);
    m_pattern = std::move(pattern);
    m_tempFolder = std::move(tempFolder);
}

void DownloadRun::Advance()
{
    // Wraps the bar rather than filling it: with 300 steps, position 299 goes to 0.
    m_position = (m_position + 1) % kProgressSteps;
    if (m_hooks.progress)
        m_hooks.progress(m_position);
}

FtpSession::Progress DownloadRun::FetchProgress()
{
    // Shared so every copy of the returned callback counts the same blocks; each Fetch gets a
    // fresh counter starting at 0.
    auto last = std::make_shared<std::uint64_t>(0);
    return [this, last](std::uint64_t blocks) {
        // One step per new block: with last at 3 and blocks at 7, the bar moves four steps and
        // last becomes 7.
        for (; *last < blocks; ++*last)
            m_position = (m_position + 1) % kProgressSteps;
        if (m_hooks.progress)
            m_hooks.progress(m_position);
        // Returning false makes FtpSession cut the transfer, so Fetch fails and Handle records
        // nothing for that name.
        return !m_abort;
    };
}

bool DownloadRun::Start()
{
    // A run that is under way is not restarted; its cursor stays as it is.
    if (Running())
        return false;
    m_abort = false;
    m_listingComplete = false;
    m_position = 0;
    if (m_hooks.progress)
        m_hooks.progress(0);
    platform::Status status = m_source.Open();
    if (status.ok())
        status = m_source.Begin();
    if (status.ok())
        status = CDownload::EmptyListing(m_source);
    // Commit ends whatever transaction Begin opened before the failing step.
    if (!status.ok()) {
        (void)m_source.Commit();
        // Without the record every name would look new: fetch nothing this time.
        LOG_WARNING("FTP run not started: " << status.text());
        return false;
    }
    std::vector<std::string> names;
    // A failed listing leaves m_listingComplete false, so Finish keeps the unseen rows instead of
    // deleting them.
    if (platform::Status listed = m_ftp.List(m_remoteFolder, m_pattern, names); listed.ok())
        m_listingComplete = true;
    else
        LOG_WARNING("FTP listing: " << listed.text());
    for (const std::string& name : names) {
        if (platform::Status added = CDownload::AddListed(m_source, name); !added.ok())
            LOG_WARNING("FTP listing: " << added.text());
        Advance();
    }
    // Every row must be unmarked before stepping, or a row seen in an earlier run would survive
    // DeleteUnseen.
    if (platform::Status unmarked = CFileListRecord(m_source).UnmarkAll(); !unmarked.ok()) {
        LOG_WARNING("FTP run: " << unmarked.text());
        m_listingComplete = false;  // rows not reset must not be taken for unlisted ones
    }
    // The emptied and refilled listing and the unmarking are committed as one transaction.
    Commit();
    CDownload listing;
    if (platform::Status opened = listing.Open(m_source); !opened.ok()) {
        LOG_WARNING("FTP run: " << opened.text());
        return false;
    }
    // An empty listing starts no run: m_listing stays empty, Finish is not called and the buttons
    // are not disabled.
    if (listing.IsEOF())
        return false;
    m_listing = std::move(listing);
    if (m_hooks.buttons)
        m_hooks.buttons(false);
    return true;
}

bool DownloadRun::Step()
{
    if (!Running())
        return false;
    // After Abort the remaining names are not handled; the cursor only moves, and the check below
    // ends the run.
    if (!m_abort) {
        (void)m_source.Begin();
        Handle(m_listing->Name());
        CommitSometimes();
    }
    m_listing->MoveNext();
    if (m_abort || m_listing->IsEOF()) {
        Finish();
        return false;
    }
    return true;
}

void DownloadRun::Handle(const std::string& name)
{
    if (!platform::IsSafeFileName(name)) {
        LOG_WARNING("FTP run: the listed name \"" << name << "\" is not a plain file name; skipped");
        return;
    }
    CFileListRecord record(m_source);
    // nullopt means the lookup itself failed, which is not the same as false (a name not yet
    // recorded).
    std::optional<bool> known = record.Contains(name);
    if (!known) {
        LOG_WARNING("FTP run: \"" << name << "\" cannot be looked up; skipped this time");
        return;
    }
    if (*known) {
        if (platform::Status marked = record.MarkSeen(name); !marked.ok())
            LOG_WARNING("FTP run: " << marked.text());
        return;
    }
    std::error_code ec;
    // The error is ignored here: a folder that cannot be made shows up as Fetch failing to create
    // the file.
    std::filesystem::create_directories(m_tempFolder, ec);
    std::filesystem::path local = m_tempFolder / name;
    if (platform::Status fetched = m_ftp.Fetch(m_remoteFolder, name, local, FetchProgress()); !fetched.ok()) {
        LOG_WARNING("FTP run: " << fetched.text());
        return;
    }
    // A server that gives no size can call a cut transfer complete: the converter
    // finds it short, and the name stays unrecorded so the next run fetches it again.
    const ConvertOutcome outcome = m_hooks.convert ? m_hooks.convert(local) : ConvertOutcome::Refused;
    // The local copy goes whatever the outcome, including a cut input.
    std::filesystem::remove(local, ec);
    if (outcome == ConvertOutcome::InputCut) {
        LOG_WARNING("FTP run: \"" << name << "\" came cut short; not recorded, fetched again next run");
        return;
    }
    if (platform::Status inserted = record.Insert(name); !inserted.ok())
        LOG_WARNING("FTP run: " << inserted.text());
}

void DownloadRun::Commit()
{
    if (platform::Status status = m_source.Commit(); !status.ok())
        LOG_WARNING("FTP run: " << status.text());
    // Stamped even after a failed commit, so a failing commit is retried once per interval rather
    // than on every step.
    m_lastCommit = std::chrono::steady_clock::now();
}

void DownloadRun::CommitSometimes()
{
    // With a 200 ms interval, names handled within the same 200 ms share one transaction.
    if (std::chrono::steady_clock::now() - m_lastCommit >= kCommitInterval)
        Commit();
}

void DownloadRun::Finish()
{
    m_ftp.Close();
    if (m_hooks.buttons)
        m_hooks.buttons(true);
    // Reset first so Running() is already false during the cleanup below.
    m_listing.reset();
    // Rows are deleted only after a full listing, a successful unmarking and no abort; otherwise a
    // name missing from a partial listing would lose its record.
    if (m_listingComplete && !m_abort) {
        // In the run's last transaction.
        platform::Status status = m_source.Open();
        if (status.ok())
            status = m_source.Begin();
        if (status.ok())
            status = CFileListRecord(m_source).DeleteUnseen();
        if (!status.ok())
            LOG_WARNING("FTP run end: " << status.text());
    }
    // Commits both the last names handled and the deletion.
    Commit();
}

}  // namespace skiffle
