#include "intake/storage/CGetImage.h"

#include "intake/storage/AssociationSlotTable.h"
#include "intake/storage/ReceivedDataSetCheck.h"
#include "intake/storage/ReceivingFile.h"
#include "intake/storage/RecordedPlacement.h"
#include "intake/storage/StorageSyntaxes.h"
#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kApplicationContext = "1.2.840.10008.3.1.1.1";

// Association rejection (result, source, reason as DICOM numbers).
constexpr int kRejectedPermanent = 1;
constexpr int kServiceUser = 1;
constexpr int kNoReasonGiven = 1;
constexpr int kContextNameNotSupported = 2;
constexpr int kCalledTitleNotRecognized = 7;

// Presentation context results.
constexpr int kUserRejection = 1;
constexpr int kTransferSyntaxesNotSupported = 4;

// The largest unit peers may send us. Larger than the customary 16 KB: a
// 512x512 image then arrives in a handful of units instead of 32, which halves
// the work per image; peers that want smaller units still send smaller ones.
constexpr std::uint32_t kMaxReceivedUnit = 131072;

// C-STORE failure status beside those of the data set's judgement.
constexpr std::uint16_t kOutOfResources = 0xA700;

}  // namespace

std::atomic<int> CGetImage::s_running{0};

CGetImage::CGetImage(int slot, platform::UniqueFd socket, Gate gate)
    : m_slot(slot),
      m_association(std::move(socket),
                    platform::DicomServerAssociation::Options{gate.stop, gate.idleBound, kMaxReceivedUnit}),
      m_gate(std::move(gate))
{
}

CGetImage::~CGetImage()
{
    Join();
    if (m_slotHeld)
        AssociationSlotTable::Instance().Release(m_slot);
}

bool CGetImage::Start()
{
    try {
        ++s_running;
        m_thread = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error& e) {
        --s_running;
        LOG_ERROR("association thread cannot start: " << e.what());
        m_finished = true;
        return false;
    }
}

void CGetImage::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CGetImage::Negotiate()
{
    platform::AssociationRequest request;
    platform::Status status = m_association.ReceiveRequest(request);
    if (!status.ok()) {
        LOG_WARNING(status.text());
        return false;
    }
    auto reject = [&](int reason) {
        platform::Status s = m_association.Reject(kRejectedPermanent, kServiceUser, reason);
        if (!s.ok())
            LOG_WARNING(s.text());
        return false;
    };
    if (request.applicationContext != kApplicationContext)
        return reject(kContextNameNotSupported);
    if (request.callingImplementationClassUid.empty())
        return reject(kNoReasonGiven);
    if (!m_gate.title.empty() && request.calledAeTitle != m_gate.title) {
        LOG_INFO("association for \"" << request.calledAeTitle << "\" refused by gate \""
                                      << m_gate.title << "\"");
        return reject(kCalledTitleNotRecognized);
    }
    for (const platform::RequestedContext& context : request.contexts) {
        if (!IsAcceptedAbstractSyntax(context.abstractSyntax)) {
            LOG_DEBUG("presentation context " << int(context.id) << " refused: "
                                             << context.abstractSyntax);
            status = m_association.RejectContext(context.id, kUserRejection);
            if (!status.ok()) {
                LOG_WARNING(status.text());
                m_association.Abort();
                return false;
            }
            continue;
        }
        std::string syntax = platform::ChooseTransferSyntax(context.transferSyntaxes,
                                                            platform::StorableTransferSyntaxes());
        if (syntax.empty()) {
            status = m_association.RejectContext(context.id, kTransferSyntaxesNotSupported);
        } else {
            int role = (context.proposedRole == 1 || context.proposedRole == 3) ? 1 : 0;
            status = m_association.AcceptContext(context.id, syntax, role,
                                                 IsStorageAbstractSyntax(context.abstractSyntax));
        }
        if (!status.ok())
            LOG_WARNING(status.text());
    }
    m_record = ObjectRecord{};
    m_record.SetCallingAeTitle(request.callingAeTitle);
    m_record.SetCalledAeTitle(m_gate.title);
    m_record.flags = m_gate.flags;
    status = m_association.Acknowledge();
    if (!status.ok()) {
        LOG_WARNING(status.text());
        return false;
    }
    return true;
}

void CGetImage::Store(const platform::ReceivedCommand& command)
{
    m_record.SetSopClassUid(command.sopClassUid);
    m_record.SetSopInstanceUid(command.sopInstanceUid);
    m_record.SetFilePath({});
    // The instance UID names the file: anything else than a plain UID is refused
    // before a path is made of it.
    if (!platform::IsValidDicomUid(command.sopInstanceUid)) {
        LOG_WARNING("C-STORE refused: SOP instance UID \"" << command.sopInstanceUid
                                                           << "\" cannot name a file");
        m_association.ReceiveStore(command, {}, kCannotUnderstand);
        return;
    }
    // An object is stored only under its own name: the request's class must be
    // the one its context was accepted for (the data set is checked against the
    // request once it is here).
    if (command.sopClassUid != command.abstractSyntax) {
        LOG_WARNING("C-STORE refused: class " << command.sopClassUid << " on a context of "
                                              << command.abstractSyntax);
        m_association.ReceiveStore(command, {}, kDataSetDoesNotMatchClass);
        return;
    }
    std::optional<NamedObject> named = NotifyNameObject(m_gate.owner, m_record);
    if (!named) {
        LOG_WARNING("C-STORE refused: no file named for " << command.sopInstanceUid);
        m_association.ReceiveStore(command, {}, kOutOfResources);
        return;
    }
    const std::string& path = named->path;
    // The record goes in as the plain TCP gate's does (RecordedPlacement.h):
    // made durable with the receiving file as soon as it exists (carried by it,
    // or written and synced beside the records), committed once the file has
    // its name.
    std::optional<PendingRecord> record;
    platform::StoreHooks hooks;
    // Written beside the target into a receiving file locked while it is written,
    // which the next gate to start removes when its writer died (ReceivingFile.h).
    hooks.create = [&](const std::string& target) -> std::optional<platform::StoreFile> {
        platform::WriterFile file;
        const platform::Status made = CreateReceivingFile(target, file);
        if (!made.ok()) {
            LOG_WARNING(made.text());
            return std::nullopt;
        }
        // The record (its path set by the naming) stands for this very file.
        std::optional<PendingRecord> prepared =
            PendingRecord::Prepare(named->recordFolder, m_record, file.Fd(), target);
        if (prepared)
            record.emplace(std::move(*prepared));
        if (!record)
            return std::nullopt;  // the file is dropped, its name removed under its lock
        // The association's from now on: it writes the file, and removes or
        // places its name before it closes it, which ends the lock.
        const std::string received = file.HiddenPath().string();
        return platform::StoreFile{received, file.Release().Release()};
    };
    // What the system's readers would refuse, or what is not the object the
    // request named, is answered with a failure and never stored.
    hooks.judge = [&command](const std::string& received, std::optional<std::span<const std::uint8_t>> written) {
        const DataSetVerdict verdict =
            JudgeReceivedDataSet(written ? ReceivedObject(received, *written) : ReceivedObject(received),
                                 command.sopClassUid, command.sopInstanceUid);
        if (verdict.status != 0)
            LOG_WARNING("C-STORE of " << command.sopInstanceUid << " refused: " << verdict.reason);
        return verdict.status;
    };
    // The DICOM gate replaces an earlier file of the instance; success is
    // answered only once the host can find the object.
    hooks.place = [&](const std::string& received) {
        return PlaceRecorded(received, path, TargetRule::Replace, *record,
                             [&] { return NotifyCommitRecord(m_gate.owner, *record); }) == PlaceResult::Placed;
    };
    platform::StoreOutcome outcome = m_association.ReceiveStore(command, path, kCannotUnderstand, hooks);
    if (!outcome.stored &&
        (m_gate.flags & GateFlags::kDicomTemporary) == GateFlags::kDicomTemporary) {
        // The control reserved the temporary name with an empty file: give it up.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

void CGetImage::Run()
{
    try {
        if (Negotiate()) {
            for (;;) {
                platform::ReceivedCommand command;
                platform::CommandWait wait = m_association.ReceiveCommand(command);
                if (wait == platform::CommandWait::Released) {
                    // Printed film boxes still up become print files before the
                    // release is answered.
                    if (m_print)
                        m_print->Released();
                    platform::Status s = m_association.AcknowledgeRelease();
                    if (!s.ok())
                        LOG_WARNING(s.text());
                    break;
                }
                if (wait == platform::CommandWait::Aborted)
                    break;
                if (wait != platform::CommandWait::Command) {
                    if (wait == platform::CommandWait::Idle)
                        LOG_INFO("association idle too long; released");
                    m_association.Abort();
                    break;
                }
                platform::Status s;
                bool end = false;
                switch (command.kind) {
                case platform::DimseKind::CEcho: s = m_association.AnswerEcho(command); break;
                case platform::DimseKind::CFind: s = m_association.AnswerFindNoMatches(command); break;
                case platform::DimseKind::CMove: s = m_association.AnswerMoveNothing(command); break;
                case platform::DimseKind::CStore: Store(command); break;
                case platform::DimseKind::NGet:
                case platform::DimseKind::NSet:
                case platform::DimseKind::NAction:
                case platform::DimseKind::NCreate:
                case platform::DimseKind::NDelete:
                    if (!m_print)
                        m_print = std::make_unique<CPrintServer>(m_association, m_gate.owner,
                                                                 m_gate.workingFolder);
                    if (!m_print->Serve(command)) {
                        m_association.Abort();
                        end = true;
                    }
                    break;
                default: break;  // C-GET, C-CANCEL, N-EVENT-REPORT: no answer
                }
                if (end)
                    break;
                if (!s.ok())
                    LOG_WARNING(s.text());
            }
        }
    } catch (const std::exception& e) {
        LOG_ERROR("association thread: " << e.what());
    } catch (...) {
        LOG_ERROR("association thread: unknown failure");
    }
    m_association.Abort();
    // The print folder is let go now, not when the gate reaps this thread:
    // pages it leaves are the control's to hand over from then on.
    m_print.reset();
    AssociationSlotTable::Instance().Release(m_slot);
    m_slotHeld = false;
    --s_running;
    m_finished = true;
}
