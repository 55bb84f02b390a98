#include "intake/storage/CSendObject.h"

#include "intake/storage/GateNotify.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom/ElementHeader.h"
#include "platform/dicom_net/DicomRequestAssociation.h"
#include "platform/net/AsyncSocket.h"
#include "platform/text/GbkCodec.h"

#include <filesystem>
#include <optional>

namespace {

std::atomic<long> g_running{0};
std::atomic<long long> g_idleBoundMs{180000};

// Message ids of the library's C-STORE requests.
std::uint16_t NextMessageId()
{
    static std::atomic<std::uint16_t> next{1};
    return next++;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

struct StoreItem {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string dataSet;  // implicit VR little endian, without group 0002
};

// The object of a file ready to store: a bare data set or a DICOM file without
// its meta information, with pixel data of a defined length and both UIDs. The
// data set is encoded into `buffer`, whose room is kept from the file before:
// the string is sized once and its pages are not taken afresh for each file.
std::optional<StoreItem> LoadForStore(const std::string& path, std::string buffer)
{
    platform::DicomObject object;
    if (platform::Status status = object.OpenFile(path); !status.ok()) {
        LOG_WARNING("send: " << path << " cannot be read: " << status.text());
        return std::nullopt;
    }
    std::optional<std::uint32_t> pixels = object.FindElementSize(platform::DicomTag(0x7FE0, 0x0010));
    std::optional<std::string> sopClass = object.FindText(platform::DicomTag(0x0008, 0x0016));
    std::optional<std::string> sopInstance = object.FindText(platform::DicomTag(0x0008, 0x0018));
    if (!pixels || *pixels == platform::kUndefinedLength || !sopClass || !sopInstance)
        return std::nullopt;
    StoreItem item{Trimmed(*sopClass), Trimmed(*sopInstance), std::move(buffer)};
    item.dataSet.clear();
    // The file's size bounds its data set in implicit VR without meta information.
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (!ec)
        item.dataSet.reserve(static_cast<std::size_t>(fileSize));
    if (platform::Status status = object.ExportWithoutMetaInformation(item.dataSet); !status.ok()) {
        LOG_WARNING("send: " << path << " cannot be encoded: " << status.text());
        return std::nullopt;
    }
    return item;
}

}  // namespace

CSendObject::CSendObject(Job job, platform::CallTarget owner, ResultHandler handler)
    : m_job(std::move(job)), m_owner(std::move(owner)), m_handler(std::move(handler))
{
}

CSendObject::~CSendObject()
{
    RequestStop();
    Join();
}

long CSendObject::RunningCount() { return g_running; }

void CSendObject::SetIdleBound(std::chrono::milliseconds bound) { g_idleBoundMs = bound.count(); }

bool CSendObject::Start()
{
    try {
        ++g_running;
        m_thread = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error& e) {
        --g_running;
        LOG_ERROR("send: no thread: " << e.what());
        m_finished = true;
        m_delivered = true;
        return false;
    }
}

void CSendObject::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CSendObject::Report(long code, const ObjectRecord& record)
{
    std::lock_guard<std::mutex> lock(KelvaneMutex());
    platform::PostCall(m_owner, [this, code, record] { m_handler(code, record); });
}

void CSendObject::Run()
{
    ObjectRecord record = m_job.record;
    const std::string sopClass = record.SopClassUid();
    platform::DicomRequestAssociation::Options options;
    options.callingAeTitle = record.CallingAeTitle();
    options.calledAeTitle = record.CalledAeTitle();
    options.host = m_job.address;
    const bool portInRange = m_job.port > 0 && m_job.port <= 65535;
    options.port = static_cast<std::uint16_t>(portInRange ? m_job.port : 0);
    options.maxPdu = 16384;
    options.idleBound = std::chrono::milliseconds(g_idleBoundMs.load());
    options.stop = &m_stop;
    options.contexts = {{sopClass}};
    platform::DicomRequestAssociation association(std::move(options));

    platform::Status status = portInRange ? association.Open() : platform::Status::Error("port out of range");
    std::uint8_t context = 0;
    if (status.ok()) {
        // A context accepted in a transfer syntax other than the one proposed
        // cannot carry the data sets, which are encoded as proposed.
        status = association.ContextStatus(sopClass);
        context = association.AcceptedContext(sopClass);
    }
    if (!status.ok())
        LOG_WARNING("send to \"" << record.CalledAeTitle() << "\" at " << m_job.address << ":" << m_job.port << ": "
                                 << status.text());

    // Each file is read and encoded while the peer stores the one before it.
    struct Prepared {
        std::optional<StoreItem> item;
        long code = 1;  // the result when nothing is sent
    };
    std::string spare;  // the room of the last data set sent, for the next
    auto prepare = [&](const std::string& file) {
        Prepared p;
        if (!status.ok() || m_stop)
            return p;
        p.item = LoadForStore(file, std::move(spare));
        if (!p.item) {
            LOG_WARNING("send: " << file << " is not an object that can be sent");
        } else if (p.item->sopClassUid != sopClass) {
            // Only the gate's class was negotiated: another may not go on its context.
            LOG_WARNING("send: " << file << " is of class " << p.item->sopClassUid << ", not " << sopClass);
            p.item.reset();
        }
        return p;
    };
    const std::vector<std::string>& files = m_job.files;
    Prepared next = files.empty() ? Prepared{} : prepare(files[0]);
    for (std::size_t i = 0; i < files.size(); ++i) {
        Prepared current = std::move(next);
        record.SetFilePath(platform::Utf8ToGbk(files[i]).value_or(std::string()));
        long code = current.code;
        bool sent = false;
        if (current.item && association.IsOpen() && !m_stop) {
            record.SetSopClassUid(current.item->sopClassUid);
            record.SetSopInstanceUid(current.item->sopInstanceUid);
            platform::Status s = association.SendRequest(
                context,
                platform::DicomRequestAssociation::StoreCommand(NextMessageId(), current.item->sopClassUid,
                                                                current.item->sopInstanceUid),
                current.item->dataSet);
            if (!s.ok())
                LOG_WARNING("send of " << current.item->sopInstanceUid << ": " << s.text());
            sent = s.ok();
            spare = std::move(current.item->dataSet);  // its bytes are on their way
            current.item.reset();
        }
        if (i + 1 < files.size())
            next = prepare(files[i + 1]);
        if (sent) {
            platform::DimseMessage answer;
            std::uint16_t storeStatus = 0xFFFF;
            platform::Status s = association.ReceiveAnswer(answer);
            if (s.ok())
                s = platform::DicomRequestAssociation::StoreStatus(answer, storeStatus);
            if (!s.ok())
                LOG_WARNING("send of " << record.SopInstanceUid() << ": " << s.text());
            // Success, or a warning: the object was stored.
            code = s.ok() && (storeStatus == 0x0000 || (storeStatus & 0xF000) == 0xB000) ? 0 : 1;
        }
        Report(code, record);
    }
    if (association.IsOpen()) {
        platform::Status s = association.Release();
        if (!s.ok())
            LOG_WARNING("send: release: " << s.text());
    }
    --g_running;
    // After the last result: the owner counts this send as ended from here on.
    if (!platform::PostCall(m_owner, [this] { m_delivered = true; }))
        m_delivered = true;
    m_finished = true;
}
