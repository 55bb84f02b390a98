#include "platform/dicom_net/DicomServerAssociation.h"

#include "platform/core/KeptBytes.h"
#include "platform/core/Log.h"
#include "platform/core/WriteBack.h"
#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"
#include "platform/dicom_net/AssociateRequestCheck.h"
#include "platform/dicom_net/FileMetaInformation.h"
#include "platform/dicom_net/PduChannel.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"

extern "C" {
#include "dulprotocol.h"
#include "dicom_messages.h"
#include "dicom_services.h"
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// CTN needs a network key to take an association request; the transport itself is
// ours (the proxy), so one requestor-mode key serves the whole process. Created
// under the CTN lock and kept until exit.
DUL_NETWORKKEY* ProcessNetwork(Status& status)
{
    static DUL_NETWORKKEY* network = nullptr;
    if (network == nullptr) {
        CONDITION cond = DUL_InitializeNetwork(const_cast<char*>(DUL_NETWORK_TCP),
                                               const_cast<char*>(DUL_AEREQUESTOR), nullptr, 10,
                                               DUL_ORDERBIGENDIAN, &network);
        status = CtnStatus(cond, "initialise the DICOM network");
        if (!status.ok())
            network = nullptr;
    }
    return network;
}

extern "C" int ProxyWrite(void* context, const void* buffer, int size)
{
    return static_cast<PduChannel*>(context)->Write(buffer, size);
}
extern "C" int ProxyRead(void* context, void* buffer, int size)
{
    return static_cast<PduChannel*>(context)->Read(buffer, size);
}
extern "C" int ProxyPoll(void* context, int timeout)
{
    return static_cast<PduChannel*>(context)->Poll(timeout);
}
extern "C" int ProxyClose(void* context)
{
    return static_cast<PduChannel*>(context)->CloseFromCtn();
}

template <class T> std::vector<T*> ListItems(LST_HEAD** list)
{
    std::vector<T*> items;
    if (list == nullptr || *list == nullptr)
        return items;
    T* item = static_cast<T*>(LST_Head(list));
    if (item != nullptr)
        LST_Position(list, item);
    while (item != nullptr) {
        items.push_back(item);
        item = static_cast<T*>(LST_Next(list));
    }
    return items;
}

std::string Trimmed(const char* text)
{
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

DimseKind KindOf(MSG_TYPE type)
{
    switch (type) {
    case MSG_K_C_ECHO_REQ: return DimseKind::CEcho;
    case MSG_K_C_FIND_REQ: return DimseKind::CFind;
    case MSG_K_C_MOVE_REQ: return DimseKind::CMove;
    case MSG_K_C_STORE_REQ: return DimseKind::CStore;
    case MSG_K_C_GET_REQ: return DimseKind::CGet;
    case MSG_K_C_CANCEL_REQ: return DimseKind::CCancel;
    case MSG_K_N_GET_REQ: return DimseKind::NGet;
    case MSG_K_N_SET_REQ: return DimseKind::NSet;
    case MSG_K_N_ACTION_REQ: return DimseKind::NAction;
    case MSG_K_N_CREATE_REQ: return DimseKind::NCreate;
    case MSG_K_N_DELETE_REQ: return DimseKind::NDelete;
    case MSG_K_N_EVENT_REPORT_REQ: return DimseKind::NEventReport;
    default: return DimseKind::Other;
    }
}

extern "C" CONDITION EchoCallback(MSG_C_ECHO_REQ*, MSG_C_ECHO_RESP*, void*, DUL_PRESENTATIONCONTEXT*)
{
    return SRV_NORMAL;
}

// How long a released association waits for the peer to close the connection
// before it closes it itself.
constexpr std::chrono::milliseconds kReleaseCloseBound{1000};

// "Out of resources: unable to store" (DICOM's C-STORE failure status).
constexpr std::uint16_t kCannotStore = 0xA700;
// "Processing failure" (the general failure status of DIMSE services).
constexpr std::uint16_t kProcessingFailure = 0x0110;

// An association request longer than this is no request we could use: it is
// refused before it is read whole.
constexpr std::uint32_t kLargestRequest = 1u << 20;
// Commands are a few hundred bytes; one this long is refused, not read on.
constexpr std::size_t kLargestCommand = 1u << 20;

// A-ABORT and A-ASSOCIATE-RJ numbers.
constexpr std::uint8_t kServiceUser = 0;
constexpr std::uint8_t kServiceProvider = 2;
constexpr std::uint8_t kInvalidParameter = 6;
constexpr std::uint8_t kRejectedPermanent = 1;
constexpr std::uint8_t kUserSource = 1;
constexpr std::uint8_t kNoReasonGiven = 1;

}  // namespace

struct DicomServerAssociation::Impl {
    Impl(UniqueFd socket, Options o)
        : options(std::move(o)),
          channel(std::move(socket), options.stop, options.idleBound)
    {
        std::memset(&params, 0, sizeof params);
        proxy.proxyContext = &channel;
        proxy.writeFunction = &ProxyWrite;
        proxy.readFunction = &ProxyRead;
        proxy.pollFunction = &ProxyPoll;
        proxy.closeFunction = &ProxyClose;
    }

    DUL_PRESENTATIONCONTEXT* Requested(std::uint8_t id)
    {
        for (auto* pc : ListItems<DUL_PRESENTATIONCONTEXT>(&params.requestedPresentationContext))
            if (pc->presentationContextID == id)
                return pc;
        return nullptr;
    }
    DUL_PRESENTATIONCONTEXT* Accepted(std::uint8_t id)
    {
        for (auto* pc : ListItems<DUL_PRESENTATIONCONTEXT>(&params.acceptedPresentationContext))
            if (pc->presentationContextID == id && pc->result == DUL_PRESENTATION_ACCEPT)
                return pc;
        return nullptr;
    }
    void FreeMessage()
    {
        if (message != nullptr)
            MSG_Free(&message);
        message = nullptr;
    }
    // Sends what CTN wrote while the lock was held; call without the lock.
    Status Flushed(Status status)
    {
        if (!channel.Flush() && status.ok())
            return Status::Error("the peer does not take the answer");
        return status;
    }
    void Drop()
    {
        if (association != nullptr) {
            DUL_DropAssociation(&association);
            association = nullptr;
            CtnTakeConditions();
        }
    }

    Options options;
    PduChannel channel;
    DUL_PROXY proxy{};
    DUL_ASSOCIATESERVICEPARAMETERS params;
    bool paramsFilled = false;
    DUL_ASSOCIATIONKEY* association = nullptr;
    void* message = nullptr;  // the last command received, CTN's MSG_* structure
};

DicomServerAssociation::DicomServerAssociation(UniqueFd socket, Options options)
    : m_impl(std::make_unique<Impl>(std::move(socket), std::move(options)))
{
}

DicomServerAssociation::~DicomServerAssociation()
{
    CtnLock lock;
    m_impl->FreeMessage();
    m_impl->Drop();
    if (m_impl->paramsFilled)
        DUL_ClearServiceParameters(&m_impl->params);
    CtnTakeConditions();
}

Status DicomServerAssociation::ReceiveRequest(AssociationRequest& request)
{
    PduChannel& channel = m_impl->channel;
    channel.SetLargestUnit(kLargestRequest);
    PduChannel::ReadResult r = channel.FillUnit();
    if (r != PduChannel::ReadResult::Ready) {
        if (r == PduChannel::ReadResult::Failed) {
            const std::string abort = AbortUnit(kServiceProvider, kInvalidParameter);
            channel.Send(abort.data(), abort.size());
        }
        return Status::Error("no association request from the peer");
    }
    // CTN's parser trusts the lengths it reads: the request is checked whole
    // before CTN sees it, and refused here when it is broken or out of bounds.
    std::vector<std::uint8_t> unit(channel.Buffered());
    channel.Peek(unit.data(), unit.size());
    const RequestCheck check = CheckAssociateRequest(unit.data(), unit.size());
    if (check.fault != RequestFault::None) {
        const std::string answer = check.fault == RequestFault::Malformed
                                       ? AbortUnit(kServiceProvider, kInvalidParameter)
                                       : RejectUnit(kRejectedPermanent, kUserSource, kNoReasonGiven);
        channel.Send(answer.data(), answer.size());
        return Status::Error("association request refused: " + check.reason);
    }
    // Units larger than this end announces are refused from now on.
    channel.SetLargestUnit(m_impl->options.maxPdu);
    CtnLock lock;
    Status status;
    DUL_NETWORKKEY* network = ProcessNetwork(status);
    if (network == nullptr)
        return status;
    auto& p = m_impl->params;
    p.maxPDU = m_impl->options.maxPdu;
    std::snprintf(p.calledImplementationClassUID, sizeof p.calledImplementationClassUID, "%s",
                  m_impl->options.implementationClassUid.c_str());
    std::snprintf(p.calledImplementationVersionName, sizeof p.calledImplementationVersionName, "%s",
                  m_impl->options.implementationVersionName.c_str());
    CONDITION cond = DUL_ReceiveAssociationRQWithProxy(&network, DUL_BLOCK, &p, &m_impl->proxy,
                                                       &m_impl->association);
    m_impl->paramsFilled = true;
    status = CtnStatus(cond, "receive the association request");
    if (!status.ok())
        return status;
    request = AssociationRequest{};
    request.applicationContext = Trimmed(p.applicationContextName);
    request.callingAeTitle = Trimmed(p.callingAPTitle);
    request.calledAeTitle = Trimmed(p.calledAPTitle);
    request.callingImplementationClassUid = Trimmed(p.callingImplementationClassUID);
    request.callingPresentationAddress = Trimmed(p.callingPresentationAddress);
    for (auto* pc : ListItems<DUL_PRESENTATIONCONTEXT>(&p.requestedPresentationContext)) {
        RequestedContext context;
        context.id = pc->presentationContextID;
        context.abstractSyntax = Trimmed(pc->abstractSyntax);
        context.proposedRole = static_cast<int>(pc->proposedSCRole);
        for (auto* ts : ListItems<DUL_TRANSFERSYNTAX>(&pc->proposedTransferSyntax))
            context.transferSyntaxes.push_back(Trimmed(ts->transferSyntax));
        request.contexts.push_back(std::move(context));
    }
    m_request = request;
    return Status::Ok();
}

Status DicomServerAssociation::Reject(int result, int source, int reason)
{
    std::optional<CtnLock> lock(std::in_place);
    if (m_impl->association == nullptr)
        return Status::Error("no association request to reject");
    DUL_ABORTITEMS items{static_cast<unsigned char>(result), static_cast<unsigned char>(source),
                         static_cast<unsigned char>(reason)};
    Status status = CtnStatus(DUL_RejectAssociationRQ(&m_impl->association, &items),
                              "reject the association");
    lock.reset();
    status = m_impl->Flushed(status);  // the answer leaves before the connection closes
    lock.emplace();
    m_impl->Drop();
    return status;
}

Status DicomServerAssociation::AcceptContext(std::uint8_t id, const std::string& transferSyntax,
                                             int role, bool storageClass)
{
    CtnLock lock;
    DUL_PRESENTATIONCONTEXT* pc = m_impl->Requested(id);
    if (pc == nullptr)
        return Status::Error("no requested presentation context " + std::to_string(id));
    char* syntaxes[1] = {const_cast<char*>(transferSyntax.c_str())};
    return CtnStatus(SRV_AcceptSOPClass(pc, static_cast<DUL_SC_ROLE>(role), &m_impl->params,
                                        syntaxes, 1, storageClass ? 1 : 0),
                     "accept presentation context " + std::to_string(id));
}

Status DicomServerAssociation::RejectContext(std::uint8_t id, int result)
{
    CtnLock lock;
    DUL_PRESENTATIONCONTEXT* pc = m_impl->Requested(id);
    if (pc == nullptr)
        return Status::Error("no requested presentation context " + std::to_string(id));
    return CtnStatus(SRV_RejectServiceClass(pc, static_cast<unsigned short>(result),
                                            &m_impl->params),
                     "reject presentation context " + std::to_string(id));
}

Status DicomServerAssociation::Acknowledge()
{
    std::optional<CtnLock> lock(std::in_place);
    if (m_impl->association == nullptr)
        return Status::Error("no association to acknowledge");
    Status status = CtnStatus(DUL_AcknowledgeAssociationRQ(&m_impl->association, &m_impl->params),
                              "acknowledge the association");
    lock.reset();
    return m_impl->Flushed(status);
}

CommandWait DicomServerAssociation::ReceiveCommand(ReceivedCommand& command)
{
    switch (m_impl->channel.FillMessage(true, kLargestCommand)) {
    case PduChannel::ReadResult::Ready: break;
    case PduChannel::ReadResult::Closed: return CommandWait::Aborted;
    case PduChannel::ReadResult::Idle: return CommandWait::Idle;
    case PduChannel::ReadResult::Stopped: return CommandWait::Stopped;
    case PduChannel::ReadResult::Failed:
    case PduChannel::ReadResult::Interrupted: return CommandWait::Failed;
    }
    // CTN trusts the lengths inside a command set (one of undefined length it
    // copies as 4 GB): the set is walked first, and a broken one ends only this
    // association.
    const std::vector<std::uint8_t> commandSet = m_impl->channel.BufferedPart(true);
    if (!commandSet.empty()) {
        const DataSetFault fault = CheckCommandSetStructure(commandSet.data(), commandSet.size());
        if (!fault.Sound()) {
            LOG_WARNING("command refused: " << fault.reason);
            return CommandWait::Failed;
        }
    }
    CtnLock lock;
    m_impl->FreeMessage();
    DUL_PRESENTATIONCONTEXTID id = 0;
    unsigned short commandField = 0;
    MSG_TYPE type = MSG_K_NONE;
    CONDITION cond = SRV_ReceiveCommand(&m_impl->association, &m_impl->params, DUL_BLOCK, 0, &id,
                                        &commandField, &type, &m_impl->message);
    if (cond != SRV_NORMAL) {
        // A command CTN could not parse (a UID too long for its field ...) may
        // leave a message half built: freeing it would follow uninitialised
        // fields, so it is let go (the association ends here anyway).
        m_impl->message = nullptr;
    }
    if (cond == SRV_PEERREQUESTEDRELEASE) {
        CtnTakeConditions();
        return CommandWait::Released;
    }
    if (cond == SRV_PEERABORTEDASSOCIATION) {
        CtnTakeConditions();
        m_impl->Drop();
        return CommandWait::Aborted;
    }
    if (cond != SRV_NORMAL) {
        LOG_WARNING(CtnStatus(cond, "receive a command").text());
        return CommandWait::Failed;
    }
    command = ReceivedCommand{};
    command.kind = KindOf(type);
    command.contextId = id;
    DUL_PRESENTATIONCONTEXT* pc = m_impl->Accepted(id);
    if (pc == nullptr) {
        LOG_WARNING("command on presentation context " << int(id) << " that was not accepted");
        return CommandWait::Failed;
    }
    command.transferSyntax = Trimmed(pc->acceptedTransferSyntax);
    command.abstractSyntax = Trimmed(pc->abstractSyntax);
    switch (type) {
    case MSG_K_C_ECHO_REQ: {
        auto* m = static_cast<MSG_C_ECHO_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        break;
    }
    case MSG_K_C_FIND_REQ: {
        auto* m = static_cast<MSG_C_FIND_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        break;
    }
    case MSG_K_C_MOVE_REQ: {
        auto* m = static_cast<MSG_C_MOVE_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        break;
    }
    case MSG_K_C_STORE_REQ: {
        auto* m = static_cast<MSG_C_STORE_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        command.sopInstanceUid = Trimmed(m->instanceUID);
        break;
    }
    case MSG_K_N_GET_REQ: {
        auto* m = static_cast<MSG_N_GET_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        command.sopInstanceUid = Trimmed(m->requestedInstanceUID);
        for (int i = 0; m->attributeList != nullptr && i < m->attributeCount; ++i)
            command.attributeList.push_back(m->attributeList[i]);
        command.dataSetFollows = m->dataSetType != DCM_CMDDATANULL;
        break;
    }
    case MSG_K_N_SET_REQ: {
        auto* m = static_cast<MSG_N_SET_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        command.sopInstanceUid = Trimmed(m->instanceUID);
        command.dataSetFollows = m->dataSetType != DCM_CMDDATANULL;
        break;
    }
    case MSG_K_N_ACTION_REQ: {
        auto* m = static_cast<MSG_N_ACTION_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        command.sopInstanceUid = Trimmed(m->instanceUID);
        command.actionTypeId = m->actionTypeID;
        command.dataSetFollows = m->dataSetType != DCM_CMDDATANULL;
        break;
    }
    case MSG_K_N_CREATE_REQ: {
        auto* m = static_cast<MSG_N_CREATE_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        if ((m->conditionalFields & MSG_K_N_CREATEREQ_INSTANCEUID) != 0)
            command.sopInstanceUid = Trimmed(m->instanceUID);
        command.dataSetFollows = m->dataSetType != DCM_CMDDATANULL;
        break;
    }
    case MSG_K_N_DELETE_REQ: {
        auto* m = static_cast<MSG_N_DELETE_REQ*>(m_impl->message);
        command.messageId = m->messageID;
        command.sopClassUid = Trimmed(m->classUID);
        command.sopInstanceUid = Trimmed(m->instanceUID);
        command.dataSetFollows = m->dataSetType != DCM_CMDDATANULL;
        break;
    }
    default: break;
    }
    return CommandWait::Command;
}

Status DicomServerAssociation::AnswerEcho(const ReceivedCommand& command, std::uint16_t status)
{
    std::optional<CtnLock> lock(std::in_place);
    if (command.kind != DimseKind::CEcho || m_impl->message == nullptr)
        return Status::Error("no C-ECHO request to answer");
    MSG_C_ECHO_RESP response{};
    response.type = MSG_K_C_ECHO_RESP;
    response.messageIDRespondedTo = command.messageId;
    response.dataSetType = DCM_CMDDATANULL;
    response.status = status;
    response.conditionalFields = MSG_K_C_ECHORESP_CLASSUID;
    std::snprintf(response.classUID, sizeof response.classUID, "%s", command.sopClassUid.c_str());
    auto* request = static_cast<MSG_C_ECHO_REQ*>(m_impl->message);
    CONDITION cond = SRV_CEchoResponse(&m_impl->association, m_impl->Accepted(command.contextId),
                                       &request, &response, &EchoCallback, nullptr,
                                       const_cast<char*>(""));
    m_impl->message = request;
    lock.reset();
    return m_impl->Flushed(CtnStatus(cond, "answer C-ECHO"));
}

// Query and retrieve requests are answered with nothing found: the identifier is
// read and dropped unparsed, and the one final answer is built and sent here.
// (CTN's response services parse the identifier into objects and build answer
// objects that they do not free: about 2 KB lost per request.)
Status DicomServerAssociation::AnswerFindNoMatches(const ReceivedCommand& command)
{
    if (command.kind != DimseKind::CFind)
        return Status::Error("no C-FIND request to answer");
    if (m_impl->channel.DiscardMessage(false) != PduChannel::ReadResult::Ready)
        return Status::Error("C-FIND identifier did not arrive");
    MSG_C_FIND_RESP response{};
    response.type = MSG_K_C_FIND_RESP;
    response.messageIDRespondedTo = command.messageId;
    response.dataSetType = DCM_CMDDATANULL;
    response.status = MSG_K_SUCCESS;
    response.conditionalFields = MSG_K_C_FINDRESP_CLASSUID;
    std::snprintf(response.classUID, sizeof response.classUID, "%s", command.sopClassUid.c_str());
    return SendAnswer(command.contextId, &response, "answer C-FIND");
}

Status DicomServerAssociation::AnswerMoveNothing(const ReceivedCommand& command)
{
    if (command.kind != DimseKind::CMove)
        return Status::Error("no C-MOVE request to answer");
    if (m_impl->channel.DiscardMessage(false) != PduChannel::ReadResult::Ready)
        return Status::Error("C-MOVE identifier did not arrive");
    MSG_C_MOVE_RESP response{};
    response.type = MSG_K_C_MOVE_RESP;
    response.messageIDRespondedTo = command.messageId;
    response.dataSetType = DCM_CMDDATANULL;
    response.status = MSG_K_SUCCESS;
    response.conditionalFields = MSG_K_C_MOVERESP_CLASSUID | MSG_K_C_MOVE_COMPLETED |
                                 MSG_K_C_MOVE_FAILED | MSG_K_C_MOVE_WARNING;
    std::snprintf(response.classUID, sizeof response.classUID, "%s", command.sopClassUid.c_str());
    return SendAnswer(command.contextId, &response, "answer C-MOVE");
}

Status DicomServerAssociation::SendAnswer(std::uint8_t contextId, void* response, const char* what)
{
    std::optional<CtnLock> lock(std::in_place);
    DCM_OBJECT* object = nullptr;
    Status s = CtnStatus(MSG_BuildCommand(response, &object), std::string(what) + ": build");
    if (s.ok())
        s = CtnStatus(SRV_SendCommand(&m_impl->association, m_impl->Accepted(contextId), &object),
                      what);
    if (object != nullptr)
        DCM_CloseObject(&object);
    lock.reset();
    return m_impl->Flushed(s);
}

StoreOutcome DicomServerAssociation::ReceiveStore(const ReceivedCommand& command,
                                                  const std::string& file,
                                                  std::uint16_t refusalStatus,
                                                  const StoreHooks& hooks)
{
    StoreOutcome outcome;
    if (command.kind != DimseKind::CStore || m_impl->message == nullptr)
        return outcome;
    const bool refuse = file.empty();
    MSG_C_STORE_RESP response{};
    response.type = MSG_K_C_STORE_RESP;
    response.messageIDRespondedTo = command.messageId;
    response.dataSetType = DCM_CMDDATANULL;
    response.conditionalFields = MSG_K_C_STORERESP_CLASSUID | MSG_K_C_STORERESP_INSTANCEUID;
    std::snprintf(response.classUID, sizeof response.classUID, "%s", command.sopClassUid.c_str());
    std::snprintf(response.instanceUID, sizeof response.instanceUID, "%s",
                  command.sopInstanceUid.c_str());
    // Sends the answer built here (refusals, and data sets written by us).
    auto answer = [&](std::uint16_t status) {
        response.status = status;
        Status s = SendAnswer(command.contextId, &response, "answer C-STORE");
        if (!s.ok())
            LOG_WARNING(s.text());
        outcome.status = status;
        return s.ok();
    };
    if (refuse) {
        // The data set is read and dropped unseen; only the refusal is answered.
        if (m_impl->channel.DiscardMessage(false) != PduChannel::ReadResult::Ready) {
            LOG_WARNING("C-STORE data set did not arrive");
            outcome.cutOff = true;
            return outcome;
        }
        answer(refusalStatus);
        return outcome;
    }
    // The data set goes to the file as it arrives, without the CTN lock, so
    // associations store in parallel; CTN decodes the request and encodes the
    // answer. Implicit little endian is kept as the bare data set (the system's
    // own form); any other syntax gets file meta information that names it. The
    // file is a writer's file of its own beside the target (two associations
    // may store one instance at once), renamed over it only when complete.
    std::optional<StoreFile> created;
    WriterFile own;
    if (hooks.create) {
        created = hooks.create(file);
        if (!created)
            LOG_WARNING("create a file beside " << file << ": " << std::strerror(errno));
    } else {
        const std::filesystem::path target(file);
        static const std::regex kStoreName = HiddenNamePattern("store");
        ClaimAbandonedFilesOnce(target.parent_path(), "store", kStoreName, "C-STORE");
        Status made = own.Create(target.parent_path(), "store");
        std::filesystem::path named;
        if (made.ok())
            named = own.GiveHiddenName(&made);  // the judge reads the file by its name
        if (made.ok())
            created = StoreFile{named.string(), own.Fd()};
        else
            LOG_WARNING("create a file beside " << file << ": " << made.text());
    }
    const std::string partial = created ? created->path : std::string();
    // A descriptor the owner's hook made is this association's from here on.
    UniqueFd handed(hooks.create && created ? created->descriptor : -1);
    int fd = created ? created->descriptor : -1;
    bool written = fd >= 0;
    // The disk writes the data set while it arrives and while it is judged; the
    // sync before the answer then waits for little more than its tail.
    WriteBack writeBack(fd);
    std::int64_t writtenBytes = 0;
    auto put = [&](const char* data, std::size_t size) {
        while (written && size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                LOG_WARNING("write " << partial << ": " << std::strerror(errno));
                written = false;
                break;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            writtenBytes += n;
        }
        if (written)
            writeBack.Reached(writtenBytes);
    };
    // What is written is also kept in memory, up to a bound, so the owner judges
    // those bytes rather than read the file back. The file is still written as
    // the data set arrives: what an association killed meanwhile leaves is a
    // receiving file like any other (ReceivingFile.h).
    KeptBytes kept(kLargestKeptDataSet);
    auto take = [&](const std::uint8_t* data, std::size_t size) {
        put(reinterpret_cast<const char*>(data), size);
        kept.Append(data, size);
    };
    if (command.transferSyntax != kImplicitLittleEndian) {
        const std::string meta = EncodeMetaInformation(
            {command.sopClassUid, command.sopInstanceUid, command.transferSyntax,
             m_impl->options.implementationClassUid, m_impl->options.implementationVersionName,
             m_request.callingAeTitle});
        take(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size());
    }
    PduChannel::ReadResult r = m_impl->channel.StreamMessage(
        false, [&](const std::uint8_t* data, std::size_t size) {
            take(data, size);
            return true;  // the data set is read to its end even when writing failed
        });
    // The kept bytes are the file's only when every write of them was whole.
    const std::optional<std::span<const std::uint8_t>> keptBytes =
        written ? kept.Bytes() : std::nullopt;
    // The file stays open (and, when its creator locked it, locked) until it has
    // the target's name or is gone.
    auto drop = [&] {
        if (own.IsOpen()) {
            own.Drop();
        } else if (handed) {
            ::unlink(partial.c_str());
            handed.Reset();
        }
        fd = -1;
    };
    if (r != PduChannel::ReadResult::Ready) {
        // Cut off by an abort, a release or the end of the connection: nothing is
        // kept, nothing answered, and an earlier file of the instance stays.
        LOG_WARNING("C-STORE data set of " << command.sopInstanceUid << " did not arrive whole");
        drop();
        outcome.cutOff = true;
        return outcome;
    }
    if (written)
        writeBack.StartRest(writtenBytes);
    // A data set its owner refuses is dropped whole and answered with the
    // owner's status; nothing of it is kept.
    if (written && hooks.judge) {
        const std::uint16_t verdict = hooks.judge(partial, keptBytes);
        if (verdict != MSG_K_SUCCESS) {
            drop();
            answer(verdict);
            return outcome;
        }
    }
    if (written && ::fsync(fd) != 0) {
        LOG_WARNING("sync " << partial << ": " << std::strerror(errno));
        written = false;
    }
    if (!written) {
        drop();
        answer(kCannotStore);
        return outcome;
    }
    // The target is replaced only by a complete data set, and success is only
    // answered once the file and its name are on disk (and, with a place hook,
    // the object is kept). The file stays open, and so locked, until then.
    bool placed = false;
    if (hooks.place) {
        placed = hooks.place(partial);
        handed.Reset();  // in place, whole as synced
    } else {
        // A name that could not be made durable may be lost in a crash: not stored.
        const Status replaced = own.Replace(std::filesystem::path(file).filename().string());
        if (!replaced.ok())
            LOG_WARNING(replaced.text());
        placed = replaced.ok();
    }
    fd = -1;
    if (!placed) {
        answer(kCannotStore);
        return outcome;
    }
    // Kept even when the answer cannot be sent any more: the object is whole.
    answer(MSG_K_SUCCESS);
    outcome.stored = true;
    return outcome;
}

Status DicomServerAssociation::ReceiveNDataSet(const ReceivedCommand& command, std::string& bytes,
                                               std::size_t limit, bool* tooLongOut)
{
    bytes.clear();
    if (tooLongOut != nullptr)
        *tooLongOut = false;
    if (!command.dataSetFollows)
        return Status::Ok();
    bool tooLong = false;
    PduChannel::ReadResult r = m_impl->channel.StreamMessage(
        false, [&](const std::uint8_t* data, std::size_t size) {
            if (tooLong || bytes.size() + size > limit) {
                tooLong = true;
                bytes.clear();
                return true;  // read to the end, keep nothing
            }
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        });
    if (r != PduChannel::ReadResult::Ready)
        return Status::Error("the data set of the request did not arrive whole");
    if (tooLongOut != nullptr)
        *tooLongOut = tooLong;
    if (tooLong)
        return Status::Error("the data set of the request is longer than " +
                             std::to_string(limit) + " bytes");
    return Status::Ok();
}

namespace {
template <class R> void FillStatusFields(R& r, const NAnswer& answer, std::vector<DCM_TAG>& tags)
{
    std::snprintf(r.errorComment, sizeof r.errorComment, "%s", answer.errorComment.c_str());
    tags.assign(answer.attributeIdentifiers.begin(), answer.attributeIdentifiers.end());
}
}  // namespace

Status DicomServerAssociation::AnswerN(const ReceivedCommand& command, const NAnswer& given)
{
    std::optional<CtnLock> lock(std::in_place);
    DCM_OBJECT* dataSet = nullptr;
    Status s = Status::Ok();
    NAnswer failure;
    bool unencodable = false;
    if (given.withDataSet) {
        void* built = nullptr;
        Status b = given.dataSet.BuildCtnObject(&built);
        dataSet = static_cast<DCM_OBJECT*>(built);
        if (!b.ok()) {
            // A data set CTN will not encode (a value taken from the request in
            // another representation than CTN's dictionary gives its tag) is not
            // sent: the request is answered as a processing failure instead.
            LOG_WARNING("answer without its data set: " << b.text());
            unencodable = true;
            failure.status = kProcessingFailure;
            failure.errorComment = "the answer's data set cannot be encoded";
        }
    }
    const NAnswer& answer = unencodable ? failure : given;
    const std::string& instance =
        answer.instanceUid.empty() ? command.sopInstanceUid : answer.instanceUid;
    const unsigned short dataSetType = dataSet != nullptr ? DCM_CMDDATAOTHER : DCM_CMDDATANULL;
    std::vector<DCM_TAG> tags;
    const bool hasTags = !answer.attributeIdentifiers.empty();
    const bool hasComment = !answer.errorComment.empty();
    MSG_N_GET_RESP get{};
    MSG_N_SET_RESP set{};
    MSG_N_CREATE_RESP create{};
    MSG_N_ACTION_RESP action{};
    MSG_N_DELETE_RESP del{};
    void* response = nullptr;
    switch (command.kind) {
    case DimseKind::NGet:
        get.type = MSG_K_N_GET_RESP;
        get.messageIDRespondedTo = command.messageId;
        get.dataSetType = dataSetType;
        get.status = answer.status;
        std::snprintf(get.classUID, sizeof get.classUID, "%s", command.sopClassUid.c_str());
        std::snprintf(get.affectedInstanceUID, sizeof get.affectedInstanceUID, "%s", instance.c_str());
        FillStatusFields(get, answer, tags);
        get.attributeIdentifierList = hasTags ? tags.data() : nullptr;
        get.attributeCount = static_cast<int>(tags.size());
        get.conditionalFields = (hasTags ? MSG_K_N_GETRESP_ATTRIBUTEIDENTIFIERLIST : 0) |
                                (hasComment ? MSG_K_N_GETRESP_ERRORCOMMENT : 0);
        response = &get;
        break;
    case DimseKind::NSet:
        set.type = MSG_K_N_SET_RESP;
        set.messageIDRespondedTo = command.messageId;
        set.dataSetType = dataSetType;
        set.status = answer.status;
        std::snprintf(set.classUID, sizeof set.classUID, "%s", command.sopClassUid.c_str());
        std::snprintf(set.instanceUID, sizeof set.instanceUID, "%s", instance.c_str());
        FillStatusFields(set, answer, tags);
        set.attributeIdentifierList = hasTags ? tags.data() : nullptr;
        set.attributeCount = static_cast<int>(tags.size());
        std::snprintf(set.requestedClassUID, sizeof set.requestedClassUID, "%s",
                      answer.requestedClassUid.c_str());
        std::snprintf(set.requestedInstanceUID, sizeof set.requestedInstanceUID, "%s",
                      answer.requestedInstanceUid.c_str());
        set.conditionalFields = (hasTags ? MSG_K_N_SETRESP_ATTRIBUTEIDENTIFIERLIST : 0) |
                                (hasComment ? MSG_K_N_SETRESP_ERRORCOMMENT : 0) |
                                (!answer.requestedClassUid.empty() ? MSG_K_N_SETRESP_REQUESTEDCLASSUID : 0) |
                                (!answer.requestedInstanceUid.empty() ? MSG_K_N_SETRESP_REQUESTEDINSTANCEUID : 0);
        response = &set;
        break;
    case DimseKind::NCreate:
        create.type = MSG_K_N_CREATE_RESP;
        create.messageIDRespondedTo = command.messageId;
        create.dataSetType = dataSetType;
        create.status = answer.status;
        std::snprintf(create.classUID, sizeof create.classUID, "%s", command.sopClassUid.c_str());
        std::snprintf(create.instanceUID, sizeof create.instanceUID, "%s", instance.c_str());
        FillStatusFields(create, answer, tags);
        create.attributeIdentifierList = hasTags ? tags.data() : nullptr;
        create.attributeCount = static_cast<int>(tags.size());
        create.conditionalFields = MSG_K_N_CREATERESP_AFFECTEDCLASSUID |
                                   (instance.empty() ? 0 : MSG_K_N_CREATERESP_AFFECTEDINSTANCEUID) |
                                   (hasTags ? MSG_K_N_CREATERESP_ATTRIBUTEIDENTIFIERLIST : 0) |
                                   (hasComment ? MSG_K_N_CREATERESP_ERRORCOMMENT : 0);
        response = &create;
        break;
    case DimseKind::NAction:
        action.type = MSG_K_N_ACTION_RESP;
        action.messageIDRespondedTo = command.messageId;
        action.dataSetType = dataSetType;
        action.status = answer.status;
        action.actionTypeID = command.actionTypeId;
        std::snprintf(action.classUID, sizeof action.classUID, "%s", command.sopClassUid.c_str());
        std::snprintf(action.instanceUID, sizeof action.instanceUID, "%s", instance.c_str());
        std::snprintf(action.errorComment, sizeof action.errorComment, "%s", answer.errorComment.c_str());
        action.conditionalFields = MSG_K_N_ACTIONRESP_AFFECTEDCLASSUID |
                                   MSG_K_N_ACTIONRESP_AFFECTEDINSTANCEUID |
                                   MSG_K_N_ACTIONRESP_ACTIONTYPEID |
                                   (hasComment ? MSG_K_N_ACTIONRESP_ERRORCOMMENT : 0);
        response = &action;
        break;
    case DimseKind::NDelete:
        del.type = MSG_K_N_DELETE_RESP;
        del.messageIDRespondedTo = command.messageId;
        del.dataSetType = DCM_CMDDATANULL;
        del.status = answer.status;
        std::snprintf(del.classUID, sizeof del.classUID, "%s", command.sopClassUid.c_str());
        std::snprintf(del.instanceUID, sizeof del.instanceUID, "%s", instance.c_str());
        std::snprintf(del.errorComment, sizeof del.errorComment, "%s", answer.errorComment.c_str());
        del.conditionalFields = MSG_K_N_DELETERESP_AFFECTEDCLASSUID |
                                MSG_K_N_DELETERESP_AFFECTEDINSTANCEUID |
                                (hasComment ? MSG_K_N_DELETERESP_ERRORCOMMENT : 0);
        response = &del;
        if (dataSet != nullptr)
            DCM_CloseObject(&dataSet);
        break;
    default:
        s = Status::Error("no normalised request to answer");
        break;
    }
    DCM_OBJECT* object = nullptr;
    if (s.ok())
        s = CtnStatus(MSG_BuildCommand(response, &object), "build the answer");
    DUL_PRESENTATIONCONTEXT* pc = m_impl->Accepted(command.contextId);
    if (s.ok())
        s = CtnStatus(SRV_SendCommand(&m_impl->association, pc, &object), "send the answer");
    if (s.ok() && dataSet != nullptr)
        s = CtnStatus(SRV_SendDataSet(&m_impl->association, pc, &dataSet, nullptr, nullptr, 0),
                      "send the answer's data set");
    if (object != nullptr)
        DCM_CloseObject(&object);
    if (dataSet != nullptr)
        DCM_CloseObject(&dataSet);
    lock.reset();
    return m_impl->Flushed(s);
}

Status DicomServerAssociation::AcknowledgeRelease()
{
    {
        CtnLock lock;
        if (m_impl->association == nullptr)
            return Status::Error("no association to release");
    }
    // The A-RELEASE-RP is written here rather than by CTN: CTN's acknowledgement
    // pauses a tenth of a second before it returns, which under the process-wide
    // lock would hold up every other association. Then the peer, which closes the
    // connection once it has the answer, is given a moment to do so, without the lock.
    static const std::uint8_t kReleaseResponse[10] = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    Status status = Status::Ok();
    if (!m_impl->channel.Send(kReleaseResponse, sizeof kReleaseResponse))
        status = Status::Error("acknowledge release: the answer could not be sent");
    else
        m_impl->channel.WaitForPeerClose(kReleaseCloseBound);
    CtnLock lock;
    m_impl->Drop();
    return status;
}

void DicomServerAssociation::Abort()
{
    bool up = false;
    {
        CtnLock lock;
        up = m_impl->association != nullptr;
    }
    // The A-ABORT is written here, not by CTN: CTN's abort reads on from the
    // connection, which must not happen under its lock nor on a dead connection.
    if (up) {
        const std::string abort = AbortUnit(kServiceUser, 0);
        m_impl->channel.Send(abort.data(), abort.size());
    }
    CtnLock lock;
    m_impl->Drop();
}

std::string ChooseTransferSyntax(const std::vector<std::string>& proposed,
                                 const std::vector<std::string>& supported)
{
    if (std::find(proposed.begin(), proposed.end(), kImplicitLittleEndian) != proposed.end())
        return kImplicitLittleEndian;
    for (const std::string& ts : proposed)
        if (std::find(supported.begin(), supported.end(), ts) != supported.end())
            return ts;
    return {};
}

const std::vector<std::string>& StorableTransferSyntaxes()
{
    static const std::vector<std::string> syntaxes = {
        "1.2.840.10008.1.2",        // implicit VR little endian
        "1.2.840.10008.1.2.1",      // explicit VR little endian
        "1.2.840.10008.1.2.2",      // explicit VR big endian
        "1.2.840.10008.1.2.4.50",   // JPEG baseline
        "1.2.840.10008.1.2.4.51",   // JPEG extended (12 bit)
        "1.2.840.10008.1.2.4.57",   // JPEG lossless
        "1.2.840.10008.1.2.4.70",   // JPEG lossless, first-order prediction
        "1.2.840.10008.1.2.4.80",   // JPEG-LS lossless
        "1.2.840.10008.1.2.4.81",   // JPEG-LS near-lossless
        "1.2.840.10008.1.2.4.90",   // JPEG 2000 lossless
        "1.2.840.10008.1.2.4.91",   // JPEG 2000
        "1.2.840.10008.1.2.5",      // RLE lossless
    };
    return syntaxes;
}

}  // namespace platform
