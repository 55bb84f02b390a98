/*
 * Serves the workstation of its own host over the command link: the constructor subscribes OnEvent
 * to the link's events and Start opens a loopback server. Each incoming text, long or double
 * command is routed by remote to a Client in m_clients, where multi-command blocks (report fields,
 * a presentation state, a destination host) are gathered until their commit or end command reaches
 * LocalDatabase. Answers go back as sequences of commands through Send, SendLong and SendDouble.
 * Study loads are cached per study UID in m_studies, which is cleared when a state is stored or
 * images are deleted or indexed; files are removed only inside the configured folders.
 */
#include "outside/local_peer/LocalPeerService.h"

#include "outside/local_peer/ImageIndexer.h"
#include "outside/local_peer/StudySender.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/records/Database.h"

#include <exception>
#include <filesystem>
#include <set>
#include <vector>

using namespace link_commands;

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// "yyyy年mm月dd日" of a DICOM date "yyyymmdd"; other texts as they are.
std::string DateText(const std::string& date)
{
    // Only a text of exactly eight digits is reformatted into year, month and day with 年, 月 and 日;
    // an empty or otherwise shaped text is returned unchanged.
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos)
        return date;
    return date.substr(0, 4) + "年" + date.substr(4, 2) + "月" + date.substr(6, 2) + "日";
}

bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    std::error_code error;
    // Both paths are made weakly canonical first, so existing symlinks are resolved and "." and
    // ".." are folded; "folder/../other" then does not count as inside.
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
    if (error)
        return false;
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        // A folder given with a trailing separator ends in an empty element, which would match
        // nothing in the file, so it is skipped.
        if (b->empty() && std::next(b) == base.end())
            break;  // a trailing separator
        if (t == target.end() || *b != *t)
            return false;
    }
    // The file must have at least one element past the folder, so the folder itself is not inside.
    return t != target.end();
}

}  // namespace

LocalPeerService::LocalPeerService(CCorvinaCtrl& link, LocalDatabase& db, LocalPeerSettings settings,
                                   StudySender* sender)
    : m_link(link), m_db(db), m_settings(std::move(settings)), m_sender(sender)
{
    // The callback captures this; exceptions from OnEvent are logged here so none reaches the
    // link, and m_cookie lets the destructor remove the callback before the object goes.
    m_cookie = m_link.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        try {
            OnEvent(id, args);
        } catch (const std::exception& e) {
            LOG_ERROR("local peer event " << id << ": " << e.what());
        } catch (...) {
            LOG_ERROR("local peer event " << id << ": unknown failure");
        }
    });
}

LocalPeerService::~LocalPeerService()
{
    m_link.Unadvise(m_cookie);
}

bool LocalPeerService::Start()
{
    // The peer serves the workstation of its own host only.
    return m_link.CreateLoopbackServer(kServerTitle, m_settings.listenPort);
}

void LocalPeerService::OnEvent(platform::DispId id, std::span<const platform::Variant> args)
{
    // Every event but the command status carries four arguments: remote at 0, command at 2 and
    // value at 3; shorter ones are dropped.
    if (args.size() < 4 && id != CCorvinaCtrl::EVENT_PutCommandStatus)
        return;
    auto text = [&args](std::size_t i) { return args[i].ToBStr().value_or(QString()); };
    switch (id) {
    case CCorvinaCtrl::EVENT_PutCommandStatus:
        if (args.size() >= 2 && args[1].ToI4().value_or(0) != 0)
            m_clients.erase(text(0));  // a closed connection's half-sent blocks go with it
        break;
    case CCorvinaCtrl::EVENT_GetCommandMessage: OnText(text(0), args[2].ToI4().value_or(0), text(3)); break;
    case CCorvinaCtrl::EVENT_GetCommandLong:
        OnLong(text(0), args[2].ToI4().value_or(0), args[3].ToI4().value_or(0));
        break;
    case CCorvinaCtrl::EVENT_GetCommandDouble:
        OnDouble(text(0), args[2].ToI4().value_or(0), args[3].ToR8().value_or(0));
        break;
    default: break;
    }
}

void LocalPeerService::Send(const QString& remote, std::int32_t command, const std::string& text)
{
    m_link.SaveCommand(remote, command, QString::fromStdString(text));
}

void LocalPeerService::SendLong(const QString& remote, std::int32_t command, std::int32_t value)
{
    m_link.SaveDataForLong(remote, command, value);
}

void LocalPeerService::SendDouble(const QString& remote, std::int32_t command, double value)
{
    m_link.SaveDataForDouble(remote, command, value);
}

void LocalPeerService::OnText(const QString& remote, std::int32_t command, const QString& message)
{
    // operator[] creates an empty Client on a remote's first command; it lives until a command
    // status with a nonzero second argument erases it.
    Client& client = m_clients[remote];
    const std::string text = Utf8(message);
    switch (command) {
    case CMD_PATIENTS_BEGIN: client.patientsDate.clear(); break;
    case CMD_PATIENTS_DATE: client.patientsDate = text; break;
    case CMD_PATIENTS_END: AnswerPatients(remote); break;
    case CMD_REPORTS_BEGIN: break;
    case CMD_REPORTS_END: AnswerReports(remote, text); break;
    case CMD_REPORT_META_BEGIN: client.reportFields.clear(); break;
    case CMD_REPORT_META_COMMIT: CommitReport(remote, client, text); break;
    case CMD_LOAD_STUDY: AnswerStudy(remote, text); break;
    case CMD_LIST_HOSTS: AnswerHosts(remote, text == "DICOM"); break;
    case CMD_HOST_NAME: client.host.name = text; break;
    case CMD_HOST_ADDRESS: client.host.address = text; break;
    case CMD_SEND_STUDY: {
        // Kept first, then sent by the study sender in the mode of the named host.
        HostRow destination = client.host;
        // client.host holds whatever earlier HOST_NAME, HOST_ADDRESS and HOST_PORT commands set;
        // the mode comes from the stored host rows, so an unknown host is sent in non-DICOM mode.
        // The host is kept after the send, so a later send without new host commands goes to the
        // same place.
        destination.dicom = m_db.IsDicomHost(destination.name, destination.address, destination.port);
        if (platform::Status status = m_db.RecordSend(destination, text); !status)
            LOG_WARNING("send of study " << text << " not recorded: " << status.text());
        else if (m_sender)
            m_sender->Wake();
        break;
    }
    case CMD_IMAGE_ID:
        // Image ID and overlay count only inside a block opened by STATE_BEGIN.
        if (client.inStateBlock)
            client.state.imageUid = text;
        break;
    case CMD_IMAGE_OVERLAY:
        if (client.inStateBlock)
            client.state.overlay = text;
        break;
    case CMD_DELETE_PATIENT: DeletePatient(text); break;
    case CMD_DELETE_REPORT: DeleteReport(text); break;
    case CMD_DELETE_STUDY: DeleteStudy(text); break;
    case CMD_DELETE_IMAGE: DeleteImage(text); break;
    case CMD_CAPTURE_SAVED: CaptureSaved(text); break;
    default:
        // Codes after REPORT_META_BEGIN up to and including CMD_META_LOCK are report fields kept
        // by code until the commit; a repeated code overwrites the earlier text.
        if (command > CMD_REPORT_META_BEGIN && command <= CMD_META_LOCK)
            client.reportFields[command] = text;
        break;
    }
}

void LocalPeerService::OnLong(const QString& remote, std::int32_t command, std::int32_t value)
{
    Client& client = m_clients[remote];
    switch (command) {
    case CMD_LOCAL_LINKED: AnswerLinked(remote); break;
    case CMD_STATE_BEGIN:
        // A new block starts from an empty state, so values from an earlier block do not carry
        // over.
        client.state = PresentationStateRow{};
        client.inStateBlock = true;
        break;
    case CMD_STATE_END:
        // A block without an image ID is dropped. The study cache is cleared because cached rows
        // carry the old state; the block is closed whether or not the store succeeds.
        if (client.inStateBlock && !client.state.imageUid.empty()) {
            m_studies.clear();
            if (platform::Status status = m_db.StoreState(client.state); !status)
                LOG_WARNING("presentation state of " << client.state.imageUid << " not stored: " << status.text());
        }
        client.inStateBlock = false;
        break;
    case CMD_IMAGE_WIDTH: client.state.width = value; break;
    case CMD_IMAGE_LEVEL: client.state.level = value; break;
    case CMD_IMAGE_STATE: client.state.state = value; break;
    case CMD_HOST_PORT: client.host.port = value; break;
    default: break;
    }
}

void LocalPeerService::OnDouble(const QString& remote, std::int32_t command, double value)
{
    Client& client = m_clients[remote];
    if (command == CMD_IMAGE_ZOOM)
        client.state.zoom = value;
    else if (command == CMD_IMAGE_MEASURE)
        client.state.measure = value;
}

void LocalPeerService::AnswerLinked(const QString& remote)
{
    // The linked workstation is told the server address and port, then its report and image
    // locations, in this order.
    Send(remote, CMD_SERVER_ADDRESS, m_settings.serverAddress);
    SendLong(remote, CMD_SERVER_PORT, m_settings.serverPort);
    Send(remote, CMD_REPORT_DIR, m_settings.ReportPrefix());
    Send(remote, CMD_IMAGE_PATH, m_settings.ImagePath());
}

void LocalPeerService::AnswerPatients(const QString& remote)
{
    Send(remote, CMD_PATIENTS_BEGIN, "");
    for (const auto& [patientId, name] : m_db.Patients()) {
        // Per patient the name goes first under PATIENTS_DATE, then the ID as PATIENTS_ROW; the
        // list is framed by BEGIN and END even when empty.
        Send(remote, CMD_PATIENTS_DATE, name);
        Send(remote, CMD_PATIENTS_ROW, patientId);
    }
    Send(remote, CMD_PATIENTS_END, "");
}

void LocalPeerService::AnswerReports(const QString& remote, const std::string& patientId)
{
    Send(remote, CMD_REPORTS_BEGIN, "");
    for (const LocalReportRow& report : m_db.ReportsOf(patientId)) {
        Send(remote, CMD_REPORTS_TEXT1, report.examNo);
        Send(remote, CMD_REPORTS_TEXT2, report.reportDate);
        Send(remote, CMD_REPORTS_TEXT3, report.physician);
        Send(remote, CMD_REPORTS_PATH, report.file);
        // An empty lock is sent as the text NULL.
        Send(remote, CMD_REPORTS_ROW, report.lock.empty() ? std::string("NULL") : report.lock);
    }
    Send(remote, CMD_REPORTS_END, "");
}

void LocalPeerService::CommitReport(const QString& remote, Client& client, const std::string& examNo)
{
    // Fields the workstation did not send become empty texts.
    auto field = [&client](std::int32_t code) {
        auto it = client.reportFields.find(code);
        return it == client.reportFields.end() ? std::string() : it->second;
    };
    LocalReportRow row{examNo,
                       field(CMD_META_NAME),
                       field(CMD_META_SEX),
                       field(CMD_META_BIRTH),
                       field(CMD_META_EXAM_DATE),
                       field(CMD_META_REPORT_DATE),
                       field(CMD_META_PHYSICIAN),
                       field(CMD_META_PERFORMED_BY),
                       field(CMD_META_FILE),
                       field(CMD_META_STUDYUID),
                       field(CMD_META_PATIENT_ID),
                       field(CMD_META_LOCK)};
    // An empty examination number is refused without touching the database, since exam_no is the
    // non-null key.
    platform::Status status = examNo.empty() ? platform::Status::Error("no examination number") : platform::Status::Ok();
    if (status) {
        platform::Transaction transaction(m_db.Db());
        status = m_db.StoreReport(row);
        if (status)
            status = transaction.Commit();
    }
    // The gathered fields are cleared whatever the outcome, so the next block starts empty; the
    // answer is "1" or "0".
    client.reportFields.clear();
    if (!status)
        LOG_WARNING("report index of " << examNo << " not stored: " << status.text());
    Send(remote, CMD_REPORT_META_COMMIT, status ? "1" : "0");
}

void LocalPeerService::AnswerStudy(const QString& remote, const std::string& studyUid)
{
    // A pointer, not a reference: clearing m_studies destroys the entry it points to, so after
    // indexing it is fetched again.
    const StudyRows* rows = &StudyOf(studyUid);
    if (rows->empty()) {
        // An empty result, cached or fresh, triggers one walk of the image folder; the cache is
        // cleared only when files were indexed, so StudyOf then queries again, and otherwise
        // returns the same empty rows.
        if (ImageIndexer(m_db).IndexFolder(m_settings.imageFolder).indexed > 0)  // files that came since the start
            m_studies.clear();
        rows = &StudyOf(studyUid);
    }
    const StudyRows& images = *rows;
    SendLong(remote, CMD_STUDY_LOADING, static_cast<std::int32_t>(images.size()));
    if (images.empty()) {
        // Nothing to show: no study page, only the end of the load.
        SendLong(remote, CMD_STUDY_LOADED, 0);
        return;
    }
    std::vector<std::string> series;
    for (const auto& [image, state] : images) {
        // Images come grouped by series: a new series is the last one seen or a new one.
        if (series.empty() || series.back() != image.seriesUid)
            series.push_back(image.seriesUid);
        Send(remote, CMD_IMAGE_FILE, image.file);
        Send(remote, CMD_IMAGE_ID, image.imageUid);
        // The series index counts from 0 in order of appearance: images in series A, A, B get 0,
        // 0, 1.
        SendLong(remote, CMD_IMAGE_SERIES, static_cast<std::int32_t>(series.size() - 1));
        // The six state commands follow an image only when a state is stored for it.
        if (state) {
            Send(remote, CMD_IMAGE_OVERLAY, state->overlay);
            SendDouble(remote, CMD_IMAGE_ZOOM, state->zoom);
            SendDouble(remote, CMD_IMAGE_MEASURE, state->measure);
            SendLong(remote, CMD_IMAGE_WIDTH, state->width);
            SendLong(remote, CMD_IMAGE_LEVEL, state->level);
            SendLong(remote, CMD_IMAGE_STATE, state->state);
        }
    }
    for (const std::string& uid : series)
        Send(remote, CMD_SERIES_UID, uid);
    Send(remote, CMD_STUDY_DATE_TEXT, DateText(images.front().first.studyDate));
    SendLong(remote, CMD_STUDY_PAGE_NEW, 0);
    SendLong(remote, CMD_STUDY_LOADED, 0);
}

const LocalPeerService::StudyRows& LocalPeerService::StudyOf(const std::string& studyUid)
{
    auto it = m_studies.find(studyUid);
    if (it == m_studies.end()) {
        // When 64 studies are held the whole cache is dropped rather than one entry; references
        // returned earlier become invalid then.
        if (m_studies.size() >= 64)
            m_studies.clear();  // a bound on what is kept
        it = m_studies.emplace(studyUid, m_db.StudyImagesWithStates(studyUid)).first;
    }
    return it->second;
}

void LocalPeerService::AnswerHosts(const QString& remote, bool dicom)
{
    // Hosts are sent without begin or end commands, three commands each.
    for (const HostRow& host : m_db.Hosts(dicom)) {
        Send(remote, CMD_HOST_NAME, host.name);
        Send(remote, CMD_HOST_ADDRESS, host.address);
        SendLong(remote, CMD_HOST_PORT, host.port);
    }
}

void LocalPeerService::RemoveInside(const std::filesystem::path& folder, const std::string& file)
{
    if (file.empty())
        return;
    if (!IsInside(folder, file)) {
        LOG_WARNING("not removed: " << file << " lies outside " << folder.string());
        return;
    }
    std::error_code error;
    // A failed removal is ignored; the callers delete the database row regardless.
    std::filesystem::remove(file, error);
}

void LocalPeerService::DeletePatient(const std::string& patientId)
{
    // Only the patient's reports and their files are deleted; images are not.
    for (const LocalReportRow& report : m_db.ReportsOf(patientId))
        DeleteReport(report.examNo);
}

void LocalPeerService::DeleteReport(const std::string& examNo)
{
    std::optional<LocalReportRow> report = m_db.Report(examNo);
    if (!report)
        return;
    // The file goes first, then the row, which is deleted even when the file lay outside the
    // folder or could not be removed.
    RemoveInside(m_settings.reportFolder, report->file);
    if (platform::Status status = m_db.DeleteReport(examNo); !status)
        LOG_WARNING("report " << examNo << " not deleted: " << status.text());
}

void LocalPeerService::DeleteStudy(const std::string& studyUid)
{
    // The image list is read once up front, then each image goes through DeleteImage, which also
    // drops its state.
    for (const LocalImageRow& image : m_db.StudyImages(studyUid))
        DeleteImage(image.imageUid);
}

void LocalPeerService::DeleteImage(const std::string& imageUid)
{
    std::optional<LocalImageRow> image = m_db.Image(imageUid);
    if (!image)
        return;
    // The cache is cleared before the deletion since cached study rows would still list this
    // image.
    m_studies.clear();
    RemoveInside(m_settings.imageFolder, image->file);
    if (platform::Status status = m_db.DeleteImage(imageUid); !status)
        LOG_WARNING("image " << imageUid << " not deleted: " << status.text());
}

void LocalPeerService::CaptureSaved(const std::string& file)
{
    // Only files inside the image folder are indexed; the cache is cleared first so the next study
    // load sees the new image, and IndexFile's result is not checked.
    if (IsInside(m_settings.imageFolder, file)) {
        m_studies.clear();
        ImageIndexer(m_db).IndexFile(file);
    }
    else
        LOG_WARNING("captured file " << file << " lies outside the image folder: not indexed");
}
