#pragma once
// The accepting side of one DICOM association over CTN: receive and answer the
// association request, then receive commands and answer them (verification, empty
// query/retrieve answers, C-STORE into a file, normalised print services). Every CTN call is made under the
// process-wide CtnLock; waits for the peer (reading and sending) happen before and
// after CTN is called, with the lock free (see PduChannel). The request is checked
// byte by byte before CTN parses it. Owns the socket and CTN's association; one
// thread at a time. Failures are a Status carrying CTN's condition texts.

#include "platform/core/Status.h"
#include "platform/dicom_net/DicomListener.h"
#include "platform/dicom_net/NormalizedDataSet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// What a peer asked for in one presentation context.
struct RequestedContext {
    std::uint8_t id = 0;
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes;
    int proposedRole = 0;  // CTN's role codes: 0 default, 1 SCU, 2 SCP, 3 both
};

struct AssociationRequest {
    std::string applicationContext;
    std::string callingAeTitle;
    std::string calledAeTitle;
    std::string callingImplementationClassUid;
    std::string callingPresentationAddress;
    std::vector<RequestedContext> contexts;
};

enum class DimseKind {
    CEcho, CFind, CMove, CStore, CGet, CCancel,
    NGet, NSet, NAction, NCreate, NDelete, NEventReport,
    Other,
};

// The result of waiting for the next command.
enum class CommandWait {
    Command,   // a command arrived
    Released,  // the peer asked for release (answer with AcknowledgeRelease)
    Aborted,   // the peer aborted or closed the connection
    Idle,      // nothing arrived within the idle bound
    Stopped,   // the owner's stop flag was raised
    Failed,    // any other failure (logged)
};

struct ReceivedCommand {
    DimseKind kind = DimseKind::Other;
    std::uint8_t contextId = 0;
    std::uint16_t messageId = 0;
    std::string sopClassUid;     // affected SOP class
    std::string sopInstanceUid;  // affected SOP instance (C-STORE, N-CREATE), requested
                                 // SOP instance (N-GET, N-SET, N-ACTION, N-DELETE)
    std::string transferSyntax;  // of the accepted context the command came on
    std::string abstractSyntax;  // of the accepted context the command came on
    bool dataSetFollows = false;        // a data set follows the command
    std::uint16_t actionTypeId = 0;     // N-ACTION
    std::vector<std::uint32_t> attributeList;  // N-GET: the attributes asked for
};

// The answer to a normalised request (N-GET, N-SET, N-CREATE, N-ACTION, N-DELETE).
// The affected SOP class and instance are the request's unless `instanceUid` is set.
struct NAnswer {
    std::uint16_t status = 0;
    std::string instanceUid;          // the affected instance (one the server made)
    bool withDataSet = false;
    NormalizedDataSet dataSet;
    std::vector<std::uint32_t> attributeIdentifiers;  // attributes dropped or in error
    std::string errorComment;
    std::string requestedClassUid;    // N-SET class-instance conflict
    std::string requestedInstanceUid;
};

// A file opened for writing, owned by whoever created it (the create hook's
// caller closes it once it is placed or dropped).
struct StoreFile {
    std::string path;
    int descriptor = -1;
};

// What the owner of a C-STORE adds to receiving it; each one is optional.
struct StoreHooks {
    // Creates the file the data set is written into, beside `target`. By
    // default a writer's file (platform/paths/WriterFile.h) named ".store-XXXXXX"
    // while it is written, locked until it is in place or gone; the ones a
    // killed process left go before this process first stores into a folder.
    // nullopt (errno set) answers 0xA700.
    std::function<std::optional<StoreFile>(const std::string& target)> create;
    // Judges the data set, whole in the file `received` (as it will be stored),
    // before it takes the target's name: 0 keeps it; any other value is the
    // failure status answered, and the file is dropped. `written`, when set, is
    // exactly the file's bytes, kept in memory as they were written (each write
    // checked whole): judge those rather than read the file back. Not set for a
    // data set longer than kLargestKeptDataSet.
    std::function<std::uint16_t(const std::string& received, std::optional<std::span<const std::uint8_t>> written)>
        judge;
    // Puts the file `received` (whole and synced, still open) under the
    // target's name and keeps the object, before success is answered; false
    // answers 0xA700 instead, and the hook leaves nothing of the object (the
    // name `received` is gone either way). By default the file is renamed over
    // the target and its folder synced.
    std::function<bool(const std::string& received)> place;
};

// A C-STORE's file (meta information and data set) up to this long is also
// kept in memory as it is written, and judged there; a longer one is judged
// from its file.
inline constexpr std::size_t kLargestKeptDataSet = std::size_t(64) << 20;

// The outcome of a C-STORE the association answered.
struct StoreOutcome {
    bool stored = false;         // the data set is in the file (and kept): success
                                 // was answered, or the connection failed meanwhile
    bool cutOff = false;         // the data set ended early (abort, release, close):
                                 // nothing was kept and nothing answered
    std::uint16_t status = 0;    // the status sent to the peer
};

class DicomServerAssociation {
public:
    struct Options {
        const std::atomic<bool>* stop = nullptr;  // raised by the owner to end waits
        std::chrono::milliseconds idleBound{180000};
        std::uint32_t maxPdu = 16384;
        std::string implementationClassUid = "1.2.840.113654.2.3.1995.2.10.2";
        std::string implementationVersionName = "MIRCTN22OCT98";
    };

    DicomServerAssociation(UniqueFd socket, Options options);
    ~DicomServerAssociation();  // drops the association when still up
    DicomServerAssociation(const DicomServerAssociation&) = delete;
    DicomServerAssociation& operator=(const DicomServerAssociation&) = delete;

    // Reads the A-ASSOCIATE-RQ. Fails when the peer sends none within the idle
    // bound or sends something else; a malformed request is answered with
    // A-ABORT, one with fields out of bounds or without presentation contexts
    // with A-ASSOCIATE-RJ (1, 1, 1), before CTN sees either. Afterwards units
    // longer than `maxPdu` end the association.
    Status ReceiveRequest(AssociationRequest& request);
    // Answers with A-ASSOCIATE-RJ (result, source, reason as DICOM numbers).
    Status Reject(int result, int source, int reason);
    // Accepts a requested context with one of its transfer syntaxes, or rejects
    // it with a DICOM presentation result (1 user rejection ...). Contexts are
    // answered in the order they were requested.
    Status AcceptContext(std::uint8_t id, const std::string& transferSyntax, int role,
                         bool storageClass);
    Status RejectContext(std::uint8_t id, int result);
    // Sends A-ASSOCIATE-AC with the contexts answered so far.
    Status Acknowledge();

    // Waits for the next command (or release, abort...).
    CommandWait ReceiveCommand(ReceivedCommand& command);

    Status AnswerEcho(const ReceivedCommand& command, std::uint16_t status = 0);
    // A final C-FIND answer with no matches (reads and drops the identifier first).
    Status AnswerFindNoMatches(const ReceivedCommand& command);
    // A final C-MOVE answer with no sub-operations (reads and drops the identifier first).
    Status AnswerMoveNothing(const ReceivedCommand& command);
    // Receives the data set of a C-STORE into `file` (implicit little endian as
    // the bare data set, other syntaxes after file meta information naming the
    // syntax) and answers with success once the file is complete and on disk. The
    // file is replaced only then; a data set cut off is not answered and leaves
    // the file as it was; a file that cannot be written is answered with 0xA700.
    // With an empty `file` the data set is read and dropped and `refusalStatus`
    // is sent. `hooks` create the file, judge the data set and place the stored
    // object (see StoreHooks).
    StoreOutcome ReceiveStore(const ReceivedCommand& command, const std::string& file,
                              std::uint16_t refusalStatus = 0xC000, const StoreHooks& hooks = {});
    // Reads the data set that follows a normalised request into `bytes` (bare, in
    // the context's transfer syntax). Fails when it does not arrive whole or is
    // longer than `limit` (read to its end and dropped; `tooLong` is then set and
    // the association can go on).
    Status ReceiveNDataSet(const ReceivedCommand& command, std::string& bytes, std::size_t limit,
                           bool* tooLong = nullptr);
    // Answers a normalised request (of the kind the command is). An answer whose
    // data set CTN cannot encode is sent as 0x0110 (processing failure) without it.
    Status AnswerN(const ReceivedCommand& command, const NAnswer& answer);
    // Answers the peer's release request.
    Status AcknowledgeRelease();
    // Sends A-ABORT (when still up) and closes the connection.
    void Abort();

    const AssociationRequest& Request() const { return m_request; }

private:
    // Encodes a CTN response structure as a command on the context and sends it.
    Status SendAnswer(std::uint8_t contextId, void* response, const char* what);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    AssociationRequest m_request;
};

// The transfer syntax to accept from a peer's proposal: implicit VR little endian
// whenever proposed, else the first proposed one of `supported`. Empty when none.
std::string ChooseTransferSyntax(const std::vector<std::string>& proposed,
                                 const std::vector<std::string>& supported);

// Transfer syntaxes whose data sets are kept as received: the uncompressed ones and
// the usual image compressions (JPEG, JPEG-LS, JPEG 2000, RLE).
const std::vector<std::string>& StorableTransferSyntaxes();

inline constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";
inline constexpr const char* kVerificationClass = "1.2.840.10008.1.1";

}  // namespace platform
