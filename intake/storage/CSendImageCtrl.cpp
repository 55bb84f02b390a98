/*
 * Implements the send control. Each gate is a SendGate holding an object record, an address and a
 * port, registered in the process handle table so the host addresses it by a number. SendBegin
 * starts either a plain TCP sender (CGateSendSocket, listed library-wide) or, when flag 0x8000 is
 * set, a DICOM send thread (CSendObject) kept in m_dicomSends. Results of both kinds go through
 * RaiseResult, which copies the record into the event record and fires SendError with that
 * record's handle.
 */
#include "intake/storage/CSendImageCtrl.h"

#include "intake/storage/CSendObject.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/loop/PumpingWait.h"
#include "platform/net/AsyncSocket.h"
#include "platform/text/GbkCodec.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace {

constexpr std::size_t kAddressLimit = 127;
constexpr std::size_t kPathLimit = 1023;
constexpr std::size_t kHostNameLimit = 79;

// GBK bytes of a text, cut to `limit` characters' worth (never half a character).
std::string Gbk(const QString& text)
{
    // Text outside GBK becomes an empty string rather than failing the call.
    return platform::QStringToGbk(text).value_or(std::string());
}

QString FromGbk(const std::string& gbk) { return platform::GbkToQStringReplacing(gbk); }

std::string CutGbk(const std::string& gbk, std::size_t limit)
{
    ObjectRecord scratch;  // its setters cut at a character boundary
    // kPathLimit selects the path field. Any other limit, kAddressLimit included, cuts the text to
    // the called title field rather than to the limit itself.
    if (limit == kPathLimit) {
        scratch.SetFilePath(gbk);
        return scratch.FilePath();
    }
    scratch.SetCalledAeTitle(gbk);
    return scratch.CalledAeTitle();
}

}  // namespace

CSendImageCtrl::CSendImageCtrl()
{
    // The event record gets its own handle, so hosts read result data through GetInfo with the
    // handle that SendError passes.
    m_eventHandle = platform::HandleTable::Instance().Add(platform::HandleKind::Gate, m_eventRecord, this);
    m_timers.Set(1, std::chrono::milliseconds(2000), [this](int) {
        CGateSendSocket::ExpireFirstIdle(this);
        // Finished DICOM sends are joined on every tick, not only at SendBegin or CloseGate.
        ReapFinished();
    });
}

CSendImageCtrl::~CSendImageCtrl()
{
    // Gates first, then every sender of this control, without results.
    m_gates.clear();
    CGateSendSocket::DestroyOfOwner(this);
    for (auto& send : m_dicomSends)
        send->RequestStop();
    // The threads see the stop flag at their next file or wait for the peer.
    platform::PumpUntil(
        [this] {
            // Waits until every send has ended or kThreadStopBound passes; the vector is cleared
            // in either case.
            return std::all_of(m_dicomSends.begin(), m_dicomSends.end(),
                               [](const auto& s) { return s->Ended(); });
        },
        kThreadStopBound);
    m_dicomSends.clear();
    platform::HandleTable::Instance().FreeAllOwnedBy(this);
}

const platform::DispatchTable& CSendImageCtrl::Dispatch()
{
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<CSendImageCtrl>()
            .Method(1, "CreateGate", &CSendImageCtrl::CreateGate)
            .Method(2, "CloseGate", &CSendImageCtrl::CloseGate)
            .Method(3, "IsEmpty", &CSendImageCtrl::IsEmpty)
            .Method(4, "GetInfo", &CSendImageCtrl::GetInfo)
            .Method(5, "SetInfo", &CSendImageCtrl::SetInfo)
            .Method(6, "SendBegin", &CSendImageCtrl::SendBegin)
            .Method(7, "GetHostName", &CSendImageCtrl::GetHostName)
            .Method(8, "GetCount", &CSendImageCtrl::GetCount)
            .Method(9, "GetGate", &CSendImageCtrl::GetGate)
            .Method(10, "FindGate", &CSendImageCtrl::FindGate)
            .Method(11, "HaveObject", &CSendImageCtrl::HaveObject)
            .Method(-552, "AboutBox", &CSendImageCtrl::AboutBox)
            .Build();
    return table;
}

const platform::EventSet& CSendImageCtrl::EventDecls()
{
    using platform::VarType;
    static const platform::EventSet events{{1, "SendError", {VarType::I4, VarType::I4}}};
    return events;
}

std::shared_ptr<SendGate> CSendImageCtrl::Gate(long HD) const
{
    for (const GateEntry& e : m_gates)
        if (e.handle == static_cast<platform::Handle>(HD))
            return e.gate;
    return nullptr;
}

std::shared_ptr<SendGate> CSendImageCtrl::Record(long HD) const
{
    // Handle 0 never reaches the event record. Record looks at the event record before the gates,
    // while SetInfo uses Gate only, so the event record can be read but not changed.
    if (HD != 0 && static_cast<platform::Handle>(HD) == m_eventHandle)
        return m_eventRecord;
    return Gate(HD);
}

bool CSendImageCtrl::CreateGate(const QString& ae_r_title, const QString& ae_l_title, long Port,
                                const QString& ip_adders)
{
    auto gate = std::make_shared<SendGate>();
    gate->object.SetCalledAeTitle(Gbk(ae_r_title));
    gate->object.SetCallingAeTitle(Gbk(ae_l_title));
    gate->address = CutGbk(Gbk(ip_adders), kAddressLimit);
    gate->port = Port;
    // A handle of 0 means the table refused the gate; the gate is then dropped and the call
    // answers FALSE.
    const platform::Handle handle = platform::HandleTable::Instance().Add(platform::HandleKind::Gate, gate, this);
    if (handle == 0)
        return false;
    m_gates.push_back({handle, std::move(gate)});
    return true;
}

bool CSendImageCtrl::CloseGate(const QString& ae_r_title)
{
    // DICOM sends still reading their gate's titles are waited for (their results
    // keep arriving meanwhile); plain TCP senders hold copies and go on.
    platform::PumpUntil([this] { return RunningDicomSends() == 0; }, kThreadStopBound);
    ReapFinished();
    const std::string title = Gbk(ae_r_title);
    auto it = std::find_if(m_gates.begin(), m_gates.end(), [&](const GateEntry& e) {
        // An empty title matches the first gate, so CloseGate with an empty title closes one gate
        // per call.
        return ae_r_title.isEmpty() || e.gate->object.CalledAeTitle() == title;
    });
    if (it == m_gates.end())
        return false;
    // The handle is freed before the erase, so the host's old number no longer resolves.
    platform::HandleTable::Instance().Free(it->handle, platform::HandleKind::Gate);
    m_gates.erase(it);
    return true;
}

bool CSendImageCtrl::IsEmpty() const { return m_gates.empty() && CGateSendSocket::CountOf(this) == 0; }

QString CSendImageCtrl::GetInfo(long HD, long index) const
{
    std::shared_ptr<SendGate> record = Record(HD);
    if (!record)
        return {};
    const ObjectRecord& o = record->object;
    switch (index) {
    case 0: return FromGbk(o.SopClassUid());
    case 1: return FromGbk(o.SopInstanceUid());
    case 2: return FromGbk(o.CallingAeTitle());
    case 3: return FromGbk(o.CalledAeTitle());
    case 4: return FromGbk(o.FilePath());
    // Bit 0x8000 marks a DICOM gate; a record without it reads as DISPAT.
    case 5: return (o.flags & 0x8000) ? QStringLiteral("DICOM") : QStringLiteral("DISPAT");
    default: return {};
    }
}

bool CSendImageCtrl::SetInfo(long HD, long index, const QString& text)
{
    std::shared_ptr<SendGate> gate = Gate(HD);
    if (!gate)
        return true;
    ObjectRecord& o = gate->object;
    const std::string gbk = Gbk(text);
    switch (index) {
    case 0: o.SetSopClassUid(gbk); break;
    case 1: o.SetSopInstanceUid(gbk); break;
    case 2: o.SetCallingAeTitle(gbk); break;
    case 3: o.SetCalledAeTitle(gbk); break;
    case 4:
        // A DICOM gate puts each path, kept as UTF-8 and cut to 1023 characters, at the front of
        // its file list, so the last path set comes first. A plain gate keeps a single path in its
        // record.
        if (o.flags & 0x8000)
            gate->files.insert(gate->files.begin(), text.left(kPathLimit).toUtf8().toStdString());
        else
            o.SetFilePath(gbk);
        break;
    // Any text other than exactly DICOM clears every flag, not only 0x8000.
    case 5: o.flags = text == QStringLiteral("DICOM") ? 0x8000u : 0u; break;
    default: break;
    }
    return true;
}

bool CSendImageCtrl::SendBegin(long HD)
{
    std::shared_ptr<SendGate> gate = Gate(HD);
    if (!gate)
        return false;
    ReapFinished();
    if (gate->object.flags & 0x8000)
        return StartDicomSend(*gate);
    auto sender = std::make_unique<CGateSendSocket>(gate->object, this, gate->address, gate->port);
    // A state other than kSending means the sender failed at once. Its result is raised here: code
    // 1 for kNoSource, 2 for anything else.
    const std::uint32_t state = sender->State();
    if (state == CGateSendSocket::kSending) {
        CGateSendSocket::Add(std::move(sender));
        return true;
    }
    const ObjectRecord record = sender->Record();
    sender.reset();
    RaiseResult(state == CGateSendSocket::kNoSource ? 1 : 2, record);
    return false;
}

bool CSendImageCtrl::StartDicomSend(SendGate& gate)
{
    CSendObject::Job job;
    job.record = gate.object;
    // The list is moved into the job, and clear is still needed because a moved-from vector's
    // state is unspecified; the next SendBegin needs its files set again.
    job.files = std::move(gate.files);
    gate.files.clear();
    job.address = gate.address;
    job.port = gate.port;
    auto send = std::make_unique<CSendObject>(
        std::move(job), platform::CallTarget(this),
        [this](long code, const ObjectRecord& record) { DicomSendResult(code, record); });
    if (!send->Start()) {
        // Every file still gets its answer.
        for (const std::string& file : send->Work().files) {
            // Each file's failure carries the gate's record with that file's path set.
            ObjectRecord record = send->Work().record;
            record.SetFilePath(platform::Utf8ToGbk(file).value_or(std::string()));
            RaiseResult(1, record);
        }
        return false;
    }
    m_dicomSends.push_back(std::move(send));
    return true;
}

void CSendImageCtrl::ReapFinished()
{
    std::vector<std::unique_ptr<CSendObject>> done;
    // Finished sends are moved out, leaving null entries that std::erase removes before the joins.
    for (auto& send : m_dicomSends)
        if (send->Finished())
            done.push_back(std::move(send));
    std::erase(m_dicomSends, nullptr);
    for (auto& send : done)
        send->Join();
}

long CSendImageCtrl::RunningDicomSends() const
{
    return static_cast<long>(std::count_if(m_dicomSends.begin(), m_dicomSends.end(),
                                           [](const auto& s) { return !s->Finished(); }));
}

QString CSendImageCtrl::GetHostName() const
{
    // The host name is cut to 79 bytes.
    return QString::fromStdString(platform::AsyncSocket::HostName().substr(0, kHostNameLimit));
}

long CSendImageCtrl::GetCount() const { return RunningDicomSends() + CGateSendSocket::CountOf(this); }

long CSendImageCtrl::GetGate(long index) const
{
    // The index is zero-based over gates in creation order; out of range answers 0, which no
    // gate's handle is.
    if (index < 0 || static_cast<std::size_t>(index) >= m_gates.size())
        return 0;
    return static_cast<long>(m_gates[static_cast<std::size_t>(index)].handle);
}

long CSendImageCtrl::FindGate(const QString& lptitle) const
{
    const std::string title = Gbk(lptitle);
    // When several gates share a called title, the first one in creation order is returned.
    for (const GateEntry& e : m_gates)
        if (e.gate->object.CalledAeTitle() == title)
            return static_cast<long>(e.handle);
    return 0;
}

bool CSendImageCtrl::HaveObject(const QString& lptitle) const
{
    const std::string title = Gbk(lptitle);
    // TCP senders are matched by their record's called title; DICOM sends count only while
    // unfinished.
    for (const auto& s : CGateSendSocket::Senders())
        if (s->Owner() == this && s->Record().CalledAeTitle() == title)
            return true;
    return std::any_of(m_dicomSends.begin(), m_dicomSends.end(),
                       [&](const auto& s) { return !s->Finished() && s->CalledTitle() == title; });
}

void CSendImageCtrl::GateSendResult(long code, const ObjectRecord& record) { RaiseResult(code, record); }

void CSendImageCtrl::DicomSendResult(long code, const ObjectRecord& record) { RaiseResult(code, record); }

void CSendImageCtrl::RaiseResult(long code, const ObjectRecord& record)
{
    // The event record is readable through GetInfo while the host handles the event.
    m_eventRecord->object = record;
    // The handle is passed as a long; the host reads the record with GetInfo(handle, index).
    FireEvent(1, static_cast<long>(m_eventHandle), code);
}

void CSendImageCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("Kelvane send control, version 1.0"), QStringLiteral("About SendImage"));
}

void CSendImageCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("SEND"));
}
