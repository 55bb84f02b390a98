#pragma once
// The requesting side of one DICOM association: connects, proposes presentation
// contexts, and exchanges DIMSE messages (a command and an optional data set,
// both already encoded in implicit VR little endian) with the peer, then releases
// or aborts. The protocol units are built and read here, so no lock is ever held
// while the peer is awaited; data sets are encoded by the caller (CTN, under its
// lock). Owns the socket; one thread at a time. Failures come back as a Status.

#include "platform/core/Status.h"
#include "platform/dicom_net/PduChannel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";

struct ProposedContext {
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes{kImplicitLittleEndian};
};

// The group 0000 elements of a command, by tag, with their raw values.
using CommandElements = std::map<std::uint32_t, std::string>;

struct DimseMessage {
    CommandElements command;
    std::optional<std::string> dataSet;  // implicit VR little endian
    std::uint8_t contextId = 0;          // the presentation context it came on
};

class DicomRequestAssociation {
public:
    struct Options {
        std::string callingAeTitle;  // cut to 16 characters
        std::string calledAeTitle;   // cut to 16 characters
        std::string host;
        std::uint16_t port = 0;
        std::uint32_t maxPdu = 16384;  // the largest unit this end takes
        std::chrono::milliseconds idleBound{180000};
        const std::atomic<bool>* stop = nullptr;
        std::string implementationClassUid = "1.2.840.113654.2.3.1995.2.10.2";
        std::string implementationVersionName = "CTN_2.10";
        std::vector<ProposedContext> contexts;
    };

    explicit DicomRequestAssociation(Options options);
    ~DicomRequestAssociation();  // aborts an association still open
    DicomRequestAssociation(const DicomRequestAssociation&) = delete;
    DicomRequestAssociation& operator=(const DicomRequestAssociation&) = delete;

    // Connects and negotiates; fails on a refused connection, a rejection, an
    // abort, a malformed answer or a peer silent past the idle bound.
    Status Open();
    bool IsOpen() const { return m_channel != nullptr; }
    // The id of the accepted context for the abstract syntax, 0 when none was.
    // A context counts as accepted only when the peer answered it once, with
    // success, in one of the transfer syntaxes proposed for it: the data sets
    // sent are encoded in what was proposed, and nothing else.
    std::uint8_t AcceptedContext(const std::string& abstractSyntax) const;
    // Ok when a context for the abstract syntax was accepted, else why not.
    Status ContextStatus(const std::string& abstractSyntax) const;

    // Sends a command (and data set) on a context and waits for the answer.
    // An answer is taken only when it is the response to that request: its
    // command field is the request's with the response bit, it names the
    // request's message id in Message ID Being Responded To, and its command
    // field, that message id, data set type and status are each the 2 bytes of a
    // US (a wider value is not read by its first two bytes); anything else fails
    // (and aborts) with the reason. So does an answer whose data set was not
    // announced by its command, a C-STORE response that carries one, and an
    // answer that comes (in any of its fragments) on another presentation
    // context than its request's, negotiated or not.
    Status Exchange(std::uint8_t contextId, const CommandElements& command,
                    const std::optional<std::string>& dataSet, DimseMessage& answer);
    // The two halves of Exchange, so a caller can prepare its next message while
    // the peer works on this one; ReceiveAnswer checks the answer against the
    // request SendRequest sent. A failure aborts the association.
    Status SendRequest(std::uint8_t contextId, const CommandElements& command,
                       const std::optional<std::string>& dataSet);
    Status ReceiveAnswer(DimseMessage& answer);

    // A C-STORE of one encoded data set; `status` is the peer's answer.
    Status Store(std::uint8_t contextId, std::uint16_t messageId, const std::string& sopClassUid,
                 const std::string& sopInstanceUid, const std::string& dataSet, std::uint16_t& status);
    static CommandElements StoreCommand(std::uint16_t messageId, const std::string& sopClassUid,
                                        const std::string& sopInstanceUid);
    // The status of a C-STORE response; fails for any other answer.
    static Status StoreStatus(const DimseMessage& answer, std::uint16_t& status);

    // Orderly release (waits for the answer, then closes); Abort closes at once.
    Status Release();
    void Abort();

    // The encoded group 0000 (group length first) of a command.
    static std::string EncodeCommand(const CommandElements& command);
    static bool DecodeCommand(const std::string& bytes, CommandElements& command);
    static std::string U16Value(std::uint16_t value);
    // A UI value padded to even length with NUL.
    static std::string UidValue(const std::string& uid);
    // A US element's value; nullopt when it is absent or not exactly 2 bytes.
    static std::optional<std::uint16_t> ReadU16(const CommandElements& command, std::uint32_t tag);

private:
    std::string AssociateRequest() const;
    Status ParseAccept(const std::string& body);
    // The answer to one proposed context (a presentation context item of the
    // association answer): Ok when it may be used.
    static Status ContextAnswer(const ProposedContext& proposed, const std::string& item);
    Status SendMessagePart(std::uint8_t contextId, bool command, const std::string& bytes);
    // Reads the next unit (type and body); Failed statuses for everything else.
    Status ReadUnit(std::uint8_t& type, std::string& body);
    Status ReadMessage(DimseMessage& answer);
    // Fails unless `answer` is the response to the request last sent.
    Status CheckAnswer(const DimseMessage& answer) const;

    Options m_options;
    std::unique_ptr<PduChannel> m_channel;
    std::map<std::uint8_t, std::string> m_accepted;  // context id -> abstract syntax
    std::map<std::uint8_t, std::string> m_refused;   // context id -> why it cannot be used
    std::uint32_t m_peerMaxPdu = 0;                  // 0: no limit
    // The request awaiting its answer: command field, message id and context.
    std::optional<std::uint16_t> m_pendingField;
    std::optional<std::uint16_t> m_pendingMessageId;
    std::optional<std::uint8_t> m_pendingContext;
};

}  // namespace platform
