#include "outside/local_peer/StudySender.h"

#include "intake/storage/CSendImageCtrl.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint32_t kSopClassUid = 0x00080016;
// The gate this sender creates for each request (plain TCP mode sends no called
// title; DICOM mode uses the host's name instead).
constexpr const char* kGateTitle = "LOCALSEND";

std::string Trimmed(std::optional<std::string> value)
{
    std::string text = value.value_or(std::string());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

StudySender::StudySender(LocalDatabase& db, CSendImageCtrl& control) : m_db(db), m_control(control)
{
    m_cookie = m_control.Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == 1 && args.size() == 2)
            OnResult(args[1].ToI4().value_or(2));
    });
    m_poll.setInterval(200);
    QObject::connect(&m_poll, &QTimer::timeout, &m_anchor, [this] { Step(); });
}

StudySender::~StudySender() { m_control.Events().Unadvise(m_cookie); }

void StudySender::Wake()
{
    if (m_stepPosted)
        return;
    m_stepPosted = true;
    QTimer::singleShot(0, &m_anchor, [this] {
        m_stepPosted = false;
        Step();
    });
}

void StudySender::Step()
{
    // A send is running (its results are still to come): nothing to do yet. This
    // also keeps CloseGate below from waiting.
    if (m_control.GetCount() != 0)
        return;
    while (!m_request) {
        if (!StartNextRequest()) {
            m_poll.stop();
            return;
        }
    }
    if (m_files.empty()) {
        Finish();
        Wake();  // the next request
        return;
    }
    StartNextSend();
}

bool StudySender::StartNextRequest()
{
    std::optional<SendRequestRow> request = m_db.NextWaitingSend();
    if (!request)
        return false;
    m_request = request;
    m_files.clear();
    m_sent = m_failed = 0;
    const HostRow& to = request->destination;
    if (to.port < 1 || to.port > 65535 || to.address.empty() || to.address.size() > 127) {
        LOG_WARNING("send of study " << platform::LogText(request->studyUid) << ": no valid address and port");
        Finish();
        return true;
    }
    for (const LocalImageRow& image : m_db.StudyImages(request->studyUid)) {
        platform::DicomObject object;
        std::string sopClass;
        if (object.OpenFile(image.file))
            sopClass = Trimmed(object.FindText(kSopClassUid));
        if (sopClass.empty()) {
            LOG_WARNING("send of study " << platform::LogText(request->studyUid) << ": " << image.file
                                         << " cannot be read");
            ++m_failed;
            continue;
        }
        m_files.push_back({image.file, image.imageUid, sopClass});
    }
    if (m_files.empty()) {
        LOG_WARNING("send of study " << platform::LogText(request->studyUid) << ": no image to send");
        Finish();
        return true;
    }
    if (to.dicom) {
        // One association per SOP class: keep each class's files together, in order.
        std::stable_sort(m_files.begin(), m_files.end(),
                         [](const File& a, const File& b) { return a.sopClass < b.sopClass; });
    }
    // Gates of earlier requests go (nothing runs now, so CloseGate does not wait).
    while (long gate = m_control.GetGate(0))
        if (!m_control.CloseGate(m_control.GetInfo(gate, 3)))
            break;
    const QString title = to.dicom ? QString::fromStdString(to.name) : QString::fromLatin1(kGateTitle);
    if (!m_control.CreateGate(title, m_control.GetHostName(), to.port, QString::fromStdString(to.address))) {
        m_failed += static_cast<int>(m_files.size());
        m_files.clear();
        Finish();
        return true;
    }
    if (to.dicom)
        m_control.SetInfo(m_control.GetGate(0), 5, QStringLiteral("DICOM"));
    LOG_INFO("sending study " << platform::LogText(request->studyUid) << " (" << m_files.size() << " files) to "
                              << platform::LogText(to.address) << ":" << to.port << (to.dicom ? " by DICOM" : ""));
    m_poll.start();
    return true;
}

void StudySender::StartNextSend()
{
    const long gate = m_control.GetGate(0);
    if (gate == 0) {
        m_failed += static_cast<int>(m_files.size());
        m_files.clear();
        return;
    }
    if (m_request->destination.dicom) {
        // The files of one SOP class; the control sends the last added first.
        const std::string sopClass = m_files.front().sopClass;
        std::vector<File> batch;
        while (!m_files.empty() && m_files.front().sopClass == sopClass) {
            batch.push_back(m_files.front());
            m_files.pop_front();
        }
        m_control.SetInfo(gate, 0, QString::fromStdString(sopClass));
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            m_control.SetInfo(gate, 4, QString::fromStdString(it->path));
        m_control.SendBegin(gate);  // one result per file, as events
        return;
    }
    const File file = m_files.front();
    m_files.pop_front();
    m_control.SetInfo(gate, 0, QString::fromStdString(file.sopClass));
    m_control.SetInfo(gate, 1, QString::fromStdString(file.instanceUid));
    m_control.SetInfo(gate, 4, QString::fromStdString(file.path));
    // Its result comes as SendError; before SendBegin returns when it cannot
    // start (a result 1 then means the file here could not be read).
    m_starting = true;
    m_control.SendBegin(gate);
    m_starting = false;
}

void StudySender::OnResult(long code)
{
    if (!m_request)
        return;
    // A plain TCP gate answers 1 when it holds the instance already (it never
    // replaces a file): the file is delivered, as after a send cut off by a
    // restart of this peer once the gate had it.
    const bool alreadyThere = code == 1 && !m_starting && !m_request->destination.dicom;
    if (code == 0 || alreadyThere) {
        ++m_sent;
    } else {
        ++m_failed;
        if (code == 2 && !m_files.empty()) {
            // The gate cannot be reached (or cannot write): the rest of the study fails with it.
            m_failed += static_cast<int>(m_files.size());
            m_files.clear();
        }
    }
    Wake();
}

void StudySender::Finish()
{
    if (!m_request)
        return;
    const bool done = m_failed == 0 && m_sent > 0;
    if (platform::Status status = m_db.FinishSend(m_request->id, done, m_sent, m_failed); !status)
        LOG_WARNING("send request " << m_request->id << " not marked: " << status.text());
    LOG_INFO("send of study " << platform::LogText(m_request->studyUid) << (done ? " done: " : " failed: ") << m_sent
                              << " sent, " << m_failed << " failed");
    m_request.reset();
    m_files.clear();
}
