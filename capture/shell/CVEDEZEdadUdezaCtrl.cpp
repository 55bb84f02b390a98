/*
 * Gives an automation host read access to DICOM files, edit handles on DicomEditObject, the
 * modality table's two lookups, the shared stamping queue and the DICOMDIR members. Read and edit
 * objects are stored in the process-wide HandleTable with this control as owner, and the host
 * holds only the numeric handle. PassCommand fills the queue, and BeginWait starts its worker and
 * timer 0. OnTimer or EndWait later reaps the worker and turns the taken jobs into PassInfo
 * events. The destructor stops this control's run first and only then frees the directories and
 * every handle it owns.
 */
#include "capture/shell/CVEDEZEdadUdezaCtrl.h"

#include "capture/shell/DicomEditObject.h"
#include "capture/shell/StampQueue.h"
#include "common/modality/ModalityFolderTable.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"
#include "platform/handles/HandleTable.h"
#include "platform/loop/IMessageBox.h"
#include "platform/loop/PumpingWait.h"
#include "platform/text/GbkCodec.h"

#include <QtGui/QPainter>

#include <cstring>
#include <filesystem>
#include <optional>

namespace {

using platform::DicomVr;
using platform::HandleKind;
using platform::HandleTable;

// Every path and text this control passes on goes through UTF-8, except element values, which are
// GBK.
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The value representation numbers GetInfo is given, in the order the file
// shell's callers use, mapped to CTN's own numbering (which has OF, UN, RET and
// CTX between them).
std::optional<DicomVr> VrOfNumber(long v)
{
    // The index is the caller's number: 0 gives AE, 22 to 24 give no representation, and 28 gives
    // DT.
    static constexpr std::optional<DicomVr> kTable[] = {
        DicomVr::AE, DicomVr::AS, DicomVr::AT, DicomVr::CS, DicomVr::DA, DicomVr::DD, DicomVr::DS,
        DicomVr::FD, DicomVr::FL, DicomVr::IS, DicomVr::LO, DicomVr::LT, DicomVr::OT, DicomVr::SH,
        DicomVr::SL, DicomVr::SQ, DicomVr::SS, DicomVr::ST, DicomVr::TM, DicomVr::UI, DicomVr::UL,
        DicomVr::US, std::nullopt, std::nullopt, std::nullopt, DicomVr::PN, DicomVr::OB, DicomVr::OW,
        DicomVr::DT,
    };
    // A number outside the table, such as -1 or 29, has no representation, so GetInfo answers an
    // empty text.
    if (v < 0 || v >= long(std::size(kTable)))
        return std::nullopt;
    return kTable[v];
}

// Reads the bytes as packed values of T in host byte order and joins them with backslashes. A
// trailing piece shorter than T is dropped, so five bytes read as std::uint16_t give two numbers.
template <class T> QString Numbers(std::string_view bytes)
{
    QStringList parts;
    for (std::size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
        T value;
        std::memcpy(&value, bytes.data() + at, sizeof(T));
        parts << QString::number(value);
    }
    return parts.join('\\');
}

// Turns raw element bytes into the text GetInfo returns, choosing the reading from the value
// representation rather than from the bytes.
QString FormatValue(DicomVr vr, std::string_view bytes)
{
    switch (vr) {
    case DicomVr::US: return Numbers<std::uint16_t>(bytes);
    case DicomVr::SS: return Numbers<std::int16_t>(bytes);
    case DicomVr::UL: return Numbers<std::uint32_t>(bytes);
    case DicomVr::SL: return Numbers<std::int32_t>(bytes);
    case DicomVr::FL: return Numbers<float>(bytes);
    case DicomVr::FD: return Numbers<double>(bytes);
    // Each four bytes are a group and an element word, printed as zero-padded lowercase hex; group
    // 0x10 with element 0x20 gives "(0010,0020)".
    case DicomVr::AT: {
        QStringList parts;
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            std::uint16_t group, element;
            std::memcpy(&group, bytes.data() + at, 2);
            std::memcpy(&element, bytes.data() + at + 2, 2);
            parts << QString("(%1,%2)").arg(group, 4, 16, QChar('0')).arg(element, 4, 16, QChar('0'));
        }
        return parts.join('\\');
    }
    case DicomVr::OB:
    case DicomVr::OW:
    case DicomVr::OT:
    case DicomVr::SQ:
        return {};  // no text form
    default:
        break;
    }
    // Text values are padded to even length with a space or a NUL, so trailing spaces and NULs are
    // cut before decoding.
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.remove_suffix(1);
    QString text = platform::GbkToQStringReplacing(bytes);
    // Apostrophes in the decoded value come back as spaces.
    text.replace('\'', ' ');
    return text;
}

}  // namespace

// m_state is declared before m_directories, so its info already exists when the directory members
// are given a reference to it. Patient records the directory members find come back as PatientInfo
// events.
CVEDEZEdadUdezaCtrl::CVEDEZEdadUdezaCtrl()
    : m_directories(m_state.info, platform::SettingsStore::Default(),
                    [this](const QString& id, const QString& name, const QString& birth, const QString& sex) {
                        FireEvent(kPatientInfo, id, name, birth, sex);
                    }),
      m_timers(this, [this](int id) { OnTimer(id); })
{
    setObjectName("VEDEZEdadUdeza");
}

CVEDEZEdadUdezaCtrl::~CVEDEZEdadUdezaCtrl()
{
    // EndWait goes first: it kills timer 0 and stops and reaps this control's worker, so no tick
    // reaches a half-destroyed control.
    EndWait();
    // A run still on its job after EndWait's wait is left for any control to reap.
    StampQueue::Instance().Disown(this);
    // Directory handles are freed by their own members before the handle table drops whatever else
    // this control still owns.
    m_directories.FreeAll();
    HandleTable::Instance().FreeAllOwnedBy(this);
}

const platform::DispatchTable& CVEDEZEdadUdezaCtrl::Dispatch()
{
    using C = CVEDEZEdadUdezaCtrl;
    // The table is built once per process and shared by every instance. The numbers are the
    // dispatch ids of the automation interface, and -552 is the standard About box id.
    static const platform::DispatchTable table = platform::DispatchTableBuilder<C>()
                                                     .Method(1, "CloseFile", &C::CloseFile)
                                                     .Method(2, "GetInfo", &C::GetInfo)
                                                     .Method(3, "OpenFile", &C::OpenFile)
                                                     .Method(4, "TypeDict", &C::TypeDict)
                                                     .Method(5, "ModifyDICOMFile", &C::ModifyDICOMFile)
                                                     .Method(6, "CancelModify", &C::CancelModify)
                                                     .Method(7, "SaveModify", &C::SaveModify)
                                                     .Method(8, "ModifyItem", &C::ModifyItem)
                                                     .Method(9, "ChangeFormat", &C::ChangeFormat)
                                                     .Method(10, "ModalityDict", &C::ModalityDict)
                                                     .Method(11, "GetSize", &C::GetSize)
                                                     .Method(12, "PassCommand", &C::PassCommand)
                                                     .Method(13, "BeginWait", &C::BeginWait)
                                                     .Method(14, "EndWait", &C::EndWait)
                                                     .Method(15, "OpenDicomDir", &C::OpenDicomDir)
                                                     .Method(16, "CloseDicomDir", &C::CloseDicomDir)
                                                     .Method(17, "GetPatient", &C::GetPatient)
                                                     .Method(18, "test", &C::test)
                                                     .Method(19, "CreateDicomDir", &C::CreateDicomDir)
                                                     .Method(-552, "AboutBox", &C::AboutBox)
                                                     .Build();
    return table;
}

const platform::EventSet& CVEDEZEdadUdezaCtrl::EventDecls()
{
    using platform::VarType;
    // PassInfo carries instance UID, destination and host name, as ReportJobs fills them.
    // PatientInfo carries id, name, birth date and sex.
    static const platform::EventSet events{
        {kPassInfo, "PassInfo", {VarType::BStr, VarType::BStr, VarType::BStr}},
        {kPatientInfo, "PatientInfo", {VarType::BStr, VarType::BStr, VarType::BStr, VarType::BStr}}};
    return events;
}

bool CVEDEZEdadUdezaCtrl::CloseFile(long hd)
{
    // Take removes the handle from the table, so a second close of the same handle, a handle of
    // another kind or 0 answers false.
    return hd != 0 && HandleTable::Instance().Take<platform::DicomObject>(platform::Handle(hd), HandleKind::File) != nullptr;
}

QString CVEDEZEdadUdezaCtrl::GetInfo(long hd, long v, long g, long e)
{
    if (hd == 0)
        return {};
    auto object = HandleTable::Instance().Find<platform::DicomObject>(platform::Handle(hd), HandleKind::File);
    const std::optional<DicomVr> vr = VrOfNumber(v);
    if (!object || !vr)
        return {};
    // g and e are cut to their low 16 bits before they form the tag.
    const std::uint32_t tag = platform::DicomTag(std::uint16_t(g), std::uint16_t(e));
    std::optional<std::string> bytes;
    // The scan stops at the first element with the tag. An element that is present but has no
    // value leaves bytes empty, so the answer is an empty text.
    const platform::Status scanned = object->Scan([&](const platform::DicomElementView& element) {
        if (element.tag != tag)
            return true;
        if (element.HasValue())
            bytes = std::string(element.Bytes());
        return false;
    });
    if (!scanned.ok())
        return {};
    return bytes ? FormatValue(*vr, *bytes) : QString();
}

long CVEDEZEdadUdezaCtrl::OpenFile(const QString& filename)
{
    auto object = std::make_shared<platform::DicomObject>();
    const platform::Status status = object->OpenFile(Utf8(filename));
    if (!status.ok()) {
        LOG_WARNING("OpenFile " << Utf8(filename) << ": " << status.text());
        return 0;
    }
    // The handle is recorded as owned by this control, so the destructor frees it if the host
    // never calls CloseFile.
    return long(HandleTable::Instance().Add(HandleKind::File, std::move(object), this));
}

QString CVEDEZEdadUdezaCtrl::TypeDict(const QString& sopclass)
{
    const std::string uid = Utf8(sopclass);
    const std::optional<ModalityRow> row = FindModalityBySopClass(uid);
    // The lookup goes from SOP class UID to modality short name, and ModalityDict goes the other
    // way. An unknown key gives an empty text.
    return row ? QString::fromLatin1(row->shortName.data(), qsizetype(row->shortName.size())) : QString();
}

QString CVEDEZEdadUdezaCtrl::ModalityDict(const QString& modality)
{
    const std::string name = Utf8(modality);
    const std::optional<ModalityRow> row = FindModalityByShortName(name);
    return row ? QString::fromLatin1(row->sopClassUid.data(), qsizetype(row->sopClassUid.size())) : QString();
}

long CVEDEZEdadUdezaCtrl::GetSize(const QString& filename)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(Utf8(filename), ec);
    if (ec)
        return 0;
    // The size is clamped to fit a 32-bit long. A 3 GiB file reports 2,147,483,647, and a missing
    // file reports 0.
    return long(std::min<std::uintmax_t>(size, 0x7FFFFFFF));
}

long CVEDEZEdadUdezaCtrl::ModifyDICOMFile(const QString& filename)
{
    auto object = std::make_shared<DicomEditObject>();
    if (!object->Open(Utf8(filename))) {
        LOG_WARNING("ModifyDICOMFile: " << object->LastError());
        return 0;
    }
    return long(HandleTable::Instance().Add(HandleKind::DicomEdit, std::move(object), this));
}

bool CVEDEZEdadUdezaCtrl::CancelModify(long hd)
{
    return hd != 0 &&
           HandleTable::Instance().Take<DicomEditObject>(platform::Handle(hd), HandleKind::DicomEdit) != nullptr;
}

bool CVEDEZEdadUdezaCtrl::SaveModify(long hd, const QString& newfile)
{
    if (hd == 0)
        return false;
    // The handle is taken out of the table before writing, so it is gone whether or not the write
    // succeeds.
    auto object = HandleTable::Instance().Take<DicomEditObject>(platform::Handle(hd), HandleKind::DicomEdit);
    if (!object)
        return false;
    const bool written = object->Write(Utf8(newfile));
    if (!written)
        LOG_WARNING("SaveModify: " << object->LastError());
    return written;
}

bool CVEDEZEdadUdezaCtrl::ModifyItem(long hd, long tag, const QString& item)
{
    if (hd == 0)
        return false;
    auto object = HandleTable::Instance().Find<DicomEditObject>(platform::Handle(hd), HandleKind::DicomEdit);
    if (!object)
        return false;
    // Strict GBK conversion is tried first. When it fails, the UTF-8 form is converted with
    // replacement characters; value_or builds that fallback on every call.
    const std::string bytes = platform::QStringToGbk(item).value_or(platform::Utf8ToGbkReplacing(Utf8(item)));
    return object->SetElement(std::uint32_t(tag), bytes.data(), std::uint32_t(bytes.size()));
}

bool CVEDEZEdadUdezaCtrl::ChangeFormat(long hd, const QString& filename, const QString& format)
{
    if (hd == 0)
        return false;
    // As in SaveModify, the handle is consumed by this call whatever the result.
    auto object = HandleTable::Instance().Take<DicomEditObject>(platform::Handle(hd), HandleKind::DicomEdit);
    if (!object)
        return false;
    const bool written = object->WriteConverted(Utf8(filename), Utf8(format));
    // Cleared on success so LastWriteError describes only the latest ChangeFormat.
    m_lastWriteError = written ? QString() : QString::fromStdString(object->LastError());
    if (!written)
        LOG_WARNING("ChangeFormat: " << object->LastError());
    return written;
}

void CVEDEZEdadUdezaCtrl::PassCommand(long command, const QString& lptext)
{
    StampQueue& queue = StampQueue::Instance();
    // While a worker exists, a run is in progress and the command is dropped, not queued.
    if (queue.WorkerExists())
        return;
    // The command first updates m_state, and a job is queued only when ApplyFileShellCommand
    // reports success.
    if (!ApplyFileShellCommand(m_state, int(command), lptext))
        return;
    // The job takes the state's info, source, destination and host name as they are at this call.
    auto job = std::make_unique<StampJobRecord>();
    job->info = m_state.info;
    job->source = m_state.source;
    job->destination = m_state.destination;
    job->hostName = m_state.hostName;
    queue.Append(std::move(job));
}

bool CVEDEZEdadUdezaCtrl::BeginWait()
{
    StampQueue& queue = StampQueue::Instance();
    // StartWorker refuses when the worker cannot be started for this control, and then no timer is
    // set.
    if (!queue.StartWorker(this))
        return false;
    // Timer 0 polls every 40 ms for the worker's end. The pumping wait returns once the worker has
    // started or already gone, or after kWaitBound, and true is answered in each case.
    m_timers.Set(0, std::chrono::milliseconds(40));
    platform::PumpUntil([&queue] { return queue.WorkerStarted() || queue.WorkerGone(); }, kWaitBound);
    return true;
}

void CVEDEZEdadUdezaCtrl::ReportJobs()
{
    // TakeAll empties the queue. Jobs never marked kTaken are freed without an event.
    for (const auto& job : StampQueue::Instance().TakeAll()) {
        if ((job->flags.load() & StampJobRecord::kTaken) == 0)
            continue;
        // A job whose output was not written is reported without a destination.
        const QString uid = platform::GbkToQStringReplacing(job->info.Field(StudyInfoRecord::InstanceUID));
        FireEvent(kPassInfo, uid, job->written ? job->destination : QString(), job->hostName);
    }
}

void CVEDEZEdadUdezaCtrl::OnTimer(int id)
{
    // m_inTick makes a tick that arrives while this one is still reaping or firing events return
    // at once, so a run is reaped and reported only once.
    if (id != 0 || m_inTick)
        return;
    m_inTick = true;
    StampQueue& queue = StampQueue::Instance();
    if (queue.WorkerGone()) {
        m_timers.Kill(0);
        queue.ReapWorker(this);
        ReportJobs();
        // A PassInfo with three empty texts follows the per-job events to mark the end of the run.
        FireEvent(kPassInfo, QString(), QString(), QString());
    }
    m_inTick = false;
}

bool CVEDEZEdadUdezaCtrl::EndWait()
{
    // The timer is killed first so OnTimer cannot reap or report the same run while EndWait is
    // doing so.
    m_timers.Kill(0);
    StampQueue& queue = StampQueue::Instance();
    // The queue is shared by every file shell control: a run another control
    // started goes on, and its jobs are reported to that control by its timer.
    if (queue.RunBelongsToAnother(this))
        return true;
    if (queue.WorkerExists()) {
        // The worker is asked to stop and messages are pumped for up to kWaitBound while it
        // finishes its current job.
        queue.RequestStop();
        platform::PumpUntil([&queue] { return queue.WorkerGone(); }, kWaitBound);
        if (!queue.ReapWorker(this))
            return true;  // still on its current job: the list stays until it has gone
    }
    // Reached with no worker or a reaped one. EndWait answers true on every path.
    ReportJobs();
    return true;
}

// The DICOMDIR members pass straight to MediaDirectoryMembers, with handles cut to 32 bits.
long CVEDEZEdadUdezaCtrl::OpenDicomDir(const QString& lpfilename) { return m_directories.OpenDicomDir(lpfilename); }
bool CVEDEZEdadUdezaCtrl::CloseDicomDir(long hd) { return m_directories.CloseDicomDir(std::int32_t(hd)); }
bool CVEDEZEdadUdezaCtrl::GetPatient(long hd) { return m_directories.GetPatient(std::int32_t(hd)); }
void CVEDEZEdadUdezaCtrl::test() { m_directories.test(); }
bool CVEDEZEdadUdezaCtrl::CreateDicomDir(const QString& lpfilename) { return m_directories.CreateDicomDir(lpfilename); }

void CVEDEZEdadUdezaCtrl::AboutBox()
{
    platform::ShowMessage("VEDEZEdadUdeza Control, Version 1.0", "About VEDEZEdadUdeza Control");
}

void CVEDEZEdadUdezaCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The control draws only a black face with a centred label.
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, "SHELL");
}
