/*
 * Plays the requesting side of a DICOM association over TCP. Open connects and sends an
 * association request built from the options. From the accept it records which proposed
 * presentation contexts the peer took, in m_accepted and m_refused, and the peer's maximum unit
 * length. SendRequest sends a command and an optional data set as data units and remembers the
 * command field, message ID and context. ReceiveAnswer reassembles the reply, checks it against
 * those values and then forgets them. Most failures once the channel exists drop it, usually after
 * an abort, so later calls fail with no association; Release ends it in order and the destructor
 * aborts it if it is still open.
 */
#include "platform/dicom_net/DicomRequestAssociation.h"

#include "platform/core/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Unit types, carried in the first byte of each unit's header.
constexpr std::uint8_t kAssociateRq = 0x01;
constexpr std::uint8_t kAssociateAc = 0x02;
constexpr std::uint8_t kAssociateRj = 0x03;
constexpr std::uint8_t kDataTf = 0x04;
constexpr std::uint8_t kReleaseRq = 0x05;
constexpr std::uint8_t kReleaseRp = 0x06;
constexpr std::uint8_t kAbort = 0x07;
constexpr const char* kApplicationContext = "1.2.840.10008.3.1.1.1";
// AE titles are fixed 16-byte fields in the request.
constexpr std::size_t kTitleLength = 16;

// Unit and item headers are big-endian; the PutLe and GetLe helpers serve the command elements,
// which are little-endian.
void Put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}
// No bounds check; callers test that the bytes exist before reading.
std::uint16_t Get16(const std::string& s, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}
std::uint32_t Get32(const std::string& s, std::size_t at)
{
    return std::uint32_t(Get16(s, at)) << 16 | Get16(s, at + 2);
}
void PutLe16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void PutLe32(std::string& out, std::uint32_t v)
{
    PutLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    PutLe16(out, static_cast<std::uint16_t>(v >> 16));
}
std::uint32_t GetLe32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    // The byte at at + 3 goes in first and ends up most significant: bytes 01 02 03 04 give
    // 0x04030201.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// An item or sub-item: type, a zero byte, a 16-bit body length, then the body.
std::string Item(std::uint8_t type, const std::string& body)
{
    std::string out;
    out += static_cast<char>(type);
    out += '\0';
    Put16(out, static_cast<std::uint16_t>(body.size()));
    return out + body;
}

// A whole unit: type, a zero byte, a 32-bit body length, then the body.
std::string Unit(std::uint8_t type, const std::string& body)
{
    std::string out;
    out += static_cast<char>(type);
    out += '\0';
    Put32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// The title is cut to 16 characters, then padded with spaces: "STORESCU" gains 8.
std::string Title(const std::string& title)
{
    std::string t = title.substr(0, kTitleLength);
    t.resize(kTitleLength, ' ');
    return t;
}


// A connected non-blocking TCP socket, or a failure, within `bound`.
Status ConnectTo(const std::string& host, std::uint16_t port, std::chrono::milliseconds bound, UniqueFd& out)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // A dotted IPv4 address is used as is; anything else is looked up for IPv4 only and the first
    // result is taken.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // An empty host is refused before any lookup.
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
            return Status::Error("unknown host '" + host + "'");
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        return Status::Error(std::string("socket: ") + std::strerror(errno));
    int on = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A non-blocking connect usually reports EINPROGRESS. Then the socket becoming writable within
    // bound, followed by SO_ERROR, gives the outcome; an immediate success skips the wait.
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return Status::Error("connect " + host + ":" + std::to_string(port) + ": " + std::strerror(errno));
        pollfd entry{fd.Get(), POLLOUT, 0};
        // Both a timeout (0) and a poll error (-1) are reported as timed out.
        if (::poll(&entry, 1, static_cast<int>(bound.count())) != 1)
            return Status::Error("connect " + host + ":" + std::to_string(port) + ": timed out");
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return Status::Error("connect " + host + ":" + std::to_string(port) + ": " + std::strerror(error));
    }
    out = std::move(fd);
    return Status::Ok();
}

const char* ReadResultText(PduChannel::ReadResult r)
{
    switch (r) {
    case PduChannel::ReadResult::Ready: return "ready";
    case PduChannel::ReadResult::Closed: return "the peer closed the connection";
    case PduChannel::ReadResult::Idle: return "the peer went silent";
    case PduChannel::ReadResult::Stopped: return "stopped";
    case PduChannel::ReadResult::Failed: return "a socket error or a malformed unit";
    case PduChannel::ReadResult::Interrupted: return "interrupted";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

}  // namespace

DicomRequestAssociation::DicomRequestAssociation(Options options) : m_options(std::move(options)) {}

DicomRequestAssociation::~DicomRequestAssociation()
{
    // An association still open at destruction is ended with an abort rather than a release.
    if (m_channel)
        Abort();
}

std::string DicomRequestAssociation::AssociateRequest() const
{
    // The 68 fixed bytes are the protocol version, two zero bytes, the called then the calling
    // title, and 32 zero bytes; ParseAccept skips the same 68 in the answer.
    std::string body;
    Put16(body, 1);  // protocol version
    Put16(body, 0);
    body += Title(m_options.calledAeTitle);
    body += Title(m_options.callingAeTitle);
    body.append(32, '\0');
    body += Item(0x10, kApplicationContext);
    // Context ids are odd, 2 × index + 1 (1, 3, 5...), which ParseAccept and ContextStatus turn
    // back into an index into the proposals.
    std::uint8_t id = 1;
    for (const ProposedContext& context : m_options.contexts) {
        std::string item;
        item += static_cast<char>(id);
        item.append(3, '\0');
        item += Item(0x30, context.abstractSyntax);
        for (const std::string& syntax : context.transferSyntaxes)
            item += Item(0x40, syntax);
        body += Item(0x20, item);
        id = static_cast<std::uint8_t>(id + 2);
    }
    std::string user;
    std::string maxLength;
    Put32(maxLength, m_options.maxPdu);
    user += Item(0x51, maxLength);
    user += Item(0x52, m_options.implementationClassUid);
    // The version name is left out when empty and cut to 16 characters otherwise.
    if (!m_options.implementationVersionName.empty())
        user += Item(0x55, m_options.implementationVersionName.substr(0, 16));
    body += Item(0x50, user);
    return Unit(kAssociateRq, body);
}

Status DicomRequestAssociation::Open()
{
    UniqueFd fd;
    // idleBound bounds the connect and is also handed to the channel.
    Status s = ConnectTo(m_options.host, m_options.port, m_options.idleBound, fd);
    if (!s.ok())
        return s;
    m_channel = std::make_unique<PduChannel>(std::move(fd), m_options.stop, m_options.idleBound);
    // The largest unit given to the channel is maxPdu, raised to 64 KiB when maxPdu is smaller.
    m_channel->SetLargestUnit(std::max<std::uint32_t>(m_options.maxPdu, 64 * 1024));
    const std::string request = AssociateRequest();
    if (!m_channel->Send(request.data(), request.size())) {
        // Before any accept arrives, the channel is dropped without sending an abort.
        m_channel.reset();
        return Status::Error("the association request could not be sent");
    }
    std::uint8_t type = 0;
    std::string body;
    s = ReadUnit(type, body);
    if (!s.ok()) {
        m_channel.reset();
        return s;
    }
    if (type == kAssociateRj) {
        m_channel.reset();
        // Bytes 1 to 3 of the reject's body are reported as result, source and reason.
        return Status::Error(body.size() >= 4 ? "association rejected (result " + std::to_string(int(body[1])) +
                                                    ", source " + std::to_string(int(body[2])) + ", reason " +
                                                    std::to_string(int(body[3])) + ")"
                                              : "association rejected");
    }
    if (type != kAssociateAc) {
        m_channel.reset();
        return Status::Error("the peer answered the association request with unit type " + std::to_string(type));
    }
    s = ParseAccept(body);
    // A malformed accept follows an association the peer has accepted, so it is aborted rather
    // than just dropped.
    if (!s.ok())
        Abort();
    return s;
}

Status DicomRequestAssociation::ParseAccept(const std::string& body)
{
    if (body.size() < 68)
        return Status::Error("a short association answer");
    // Items follow the 68 fixed bytes; one to three trailing bytes too short for a header are
    // ignored.
    std::size_t at = 68;
    while (at + 4 <= body.size()) {
        const std::uint8_t type = static_cast<std::uint8_t>(body[at]);
        const std::size_t length = Get16(body, at + 2);
        if (at + 4 + length > body.size())
            return Status::Error("a malformed association answer");
        const std::string item = body.substr(at + 4, length);
        // Context answers shorter than 4 bytes, with even ids or with ids past the proposals are
        // ignored: id 5 maps to index 2, while id 4 or 0 maps to nothing.
        if (type == 0x21 && item.size() >= 4) {
            const auto id = static_cast<std::uint8_t>(item[0]);
            const std::size_t index = (id - 1u) / 2u;
            if (id % 2 == 1 && index < m_options.contexts.size()) {
                // A context answered twice is used by neither answer.
                Status answer = m_accepted.count(id) || m_refused.count(id)
                                    ? Status::Error("the peer answered it more than once")
                                    : ContextAnswer(m_options.contexts[index], item);
                if (answer.ok()) {
                    m_accepted[id] = m_options.contexts[index].abstractSyntax;
                } else {
                    // Erasing here keeps an id out of m_accepted once it is in m_refused, so the
                    // two maps never share an id.
                    m_accepted.erase(id);
                    m_refused[id] = answer.text();
                }
            }
        } else if (type == 0x50) {
            std::size_t sub = 0;
            while (sub + 4 <= item.size()) {
                const std::size_t subLength = Get16(item, sub + 2);
                if (sub + 4 + subLength > item.size())
                    return Status::Error("a malformed user information item");
                // Only a 4-byte maximum length sub-item is read; other sub-items are skipped by
                // their lengths, and if several maximum lengths appear the last one wins.
                if (static_cast<std::uint8_t>(item[sub]) == 0x51 && subLength == 4)
                    m_peerMaxPdu = Get32(item, sub + 4);
                sub += 4 + subLength;
            }
        }
        at += 4 + length;
    }
    return Status::Ok();
}

Status DicomRequestAssociation::ContextAnswer(const ProposedContext& proposed, const std::string& item)
{
    // Byte 2 holds the result and any nonzero value is a refusal; the caller has ensured the 4
    // bytes before the sub-items exist.
    const auto result = static_cast<std::uint8_t>(item[2]);
    if (result != 0)
        return Status::Error("the peer refused it (result " + std::to_string(result) + ")");
    std::optional<std::string> syntax;
    std::size_t at = 4;
    while (at + 4 <= item.size()) {
        const std::size_t length = Get16(item, at + 2);
        if (at + 4 + length > item.size())
            return Status::Error("the peer's answer to it is malformed");
        if (static_cast<std::uint8_t>(item[at]) == 0x40) {
            // Exactly one transfer syntax sub-item must be present.
            if (syntax)
                return Status::Error("the peer accepted it in more than one transfer syntax");
            syntax = item.substr(at + 4, length);
            // Some peers pad a UID as they would in a data set.
            while (!syntax->empty() && (syntax->back() == '\0' || syntax->back() == ' '))
                syntax->pop_back();
        }
        at += 4 + length;
    }
    if (!syntax)
        return Status::Error("the peer accepted it without a transfer syntax");
    // The trimmed UID must equal, byte for byte, one that this end offered for that context.
    for (const std::string& offered : proposed.transferSyntaxes)
        if (offered == *syntax)
            return Status::Ok();
    return Status::Error("the peer accepted it in transfer syntax " + LogText(*syntax, 64) +
                         ", which was not proposed");
}

Status DicomRequestAssociation::ContextStatus(const std::string& abstractSyntax) const
{
    if (AcceptedContext(abstractSyntax) != 0)
        return Status::Ok();
    const std::string context = "the context for " + LogText(abstractSyntax, 64) + ": ";
    // Only the first proposal of this abstract syntax is explained: the loop returns at it even
    // when a later proposal has an answer.
    for (std::size_t index = 0; index < m_options.contexts.size(); ++index) {
        const auto id = static_cast<std::uint8_t>(2 * index + 1);
        if (m_options.contexts[index].abstractSyntax != abstractSyntax)
            continue;
        if (auto refused = m_refused.find(id); refused != m_refused.end())
            return Status::Error(context + refused->second);
        return Status::Error(context + "the peer did not answer it");
    }
    return Status::Error(context + "it was not proposed");
}

std::uint8_t DicomRequestAssociation::AcceptedContext(const std::string& abstractSyntax) const
{
    // 0 means none, and no context can have it, since ids are odd.
    for (const auto& [id, syntax] : m_accepted)
        if (syntax == abstractSyntax)
            return id;
    return 0;
}

Status DicomRequestAssociation::ReadUnit(std::uint8_t& type, std::string& body)
{
    // FillUnit must report Ready before any byte is read; any other result becomes an error naming
    // the cause.
    PduChannel::ReadResult r = m_channel->FillUnit();
    if (r != PduChannel::ReadResult::Ready)
        return Status::Error(std::string("waiting for the peer: ") + ReadResultText(r));
    char header[6];
    if (m_channel->Read(header, 6) != 6)
        return Status::Error("a broken unit");
    type = static_cast<std::uint8_t>(header[0]);
    // The 32-bit length at bytes 2 to 5 of the header sizes the body.
    const std::uint32_t length = Get32(std::string(header, 6), 2);
    body.resize(length);
    std::size_t got = 0;
    while (got < length) {
        // Reads in pieces of at most 1 GiB so each count fits an int; a zero or negative count
        // ends with an error.
        int n = m_channel->Read(body.data() + got, static_cast<int>(std::min<std::size_t>(length - got, 1 << 30)));
        if (n <= 0)
            return Status::Error("a broken unit");
        got += static_cast<std::size_t>(n);
    }
    // An abort from the peer is read whole and then turned into an error; every other unit type
    // goes back to the caller.
    if (type == kAbort)
        return Status::Error("the peer aborted the association");
    return Status::Ok();
}

Status DicomRequestAssociation::SendMessagePart(std::uint8_t contextId, bool command, const std::string& bytes)
{
    // Each unit carries one value item no longer than the peer takes.
    std::size_t fragment = m_peerMaxPdu == 0 ? 64 * 1024 : m_peerMaxPdu;
    // Each value item adds 6 bytes (4 of length, the context id and the control byte). A peer
    // maximum of 16384 therefore leaves 16378 data bytes per unit, and a maximum of 6 or less
    // leaves 1. A maximum of 0 means 64 KiB.
    fragment = fragment > 6 ? fragment - 6 : 1;
    std::size_t at = 0;
    std::string unit;
    // A do loop, so that empty bytes still go out as one unit with the last bit set.
    do {
        const std::size_t n = std::min(fragment, bytes.size() - at);
        const bool last = at + n == bytes.size();
        unit.clear();
        unit += static_cast<char>(kDataTf);
        unit += '\0';
        Put32(unit, static_cast<std::uint32_t>(n + 6));
        Put32(unit, static_cast<std::uint32_t>(n + 2));
        unit += static_cast<char>(contextId);
        // Bit 0 marks a command fragment, and bit 1 the last fragment of that part.
        unit += static_cast<char>((command ? 0x01 : 0x00) | (last ? 0x02 : 0x00));
        unit.append(bytes, at, n);
        if (!m_channel->Send(unit.data(), unit.size()))
            return Status::Error("the peer stopped taking data");
        at += n;
    } while (at < bytes.size());
    return Status::Ok();
}

Status DicomRequestAssociation::ReadMessage(DimseMessage& answer)
{
    std::string command;
    std::string dataSet;
    bool commandDone = false;
    bool dataDone = false;
    bool wantData = false;
    std::optional<std::uint8_t> context;
    // Runs until the command is complete and, if it announced a data set, the data set too; each
    // unit may carry several value items.
    while (!commandDone || (wantData && !dataDone)) {
        std::uint8_t type = 0;
        std::string body;
        Status s = ReadUnit(type, body);
        if (!s.ok())
            return s;
        if (type != kDataTf)
            return Status::Error("the peer sent unit type " + std::to_string(type) + " instead of an answer");
        std::size_t at = 0;
        while (at + 6 <= body.size()) {
            // Command fragments come first, then the data set the command
            // announced, and nothing after it: a data set out of its place
            // belongs to no answer.
            if (commandDone && (!wantData || dataDone))
                return Status::Error("more data follows the answer");
            const std::uint32_t length = Get32(body, at);
            // Each value item holds at least the context id and the control byte, and must fit in
            // the rest of the unit.
            if (length < 2 || length > body.size() - at - 4)
                return Status::Error("a malformed data unit");
            // One message travels on one presentation context.
            const std::uint8_t id = static_cast<std::uint8_t>(body[at + 4]);
            if (context && id != *context)
                return Status::Error("the answer's fragments came on presentation contexts " +
                                     std::to_string(*context) + " and " + std::to_string(id));
            context = id;
            const std::uint8_t control = static_cast<std::uint8_t>(body[at + 5]);
            if (!(control & 0x01) && !commandDone)
                return Status::Error("a data set came before the answer's command");
            if ((control & 0x01) && commandDone)
                return Status::Error("a second command came in place of the answer's data set");
            std::string& part = (control & 0x01) ? command : dataSet;
            part.append(body, at + 6, length - 2);
            if (control & 0x02) {
                if (control & 0x01) {
                    commandDone = true;
                    if (!DecodeCommand(command, answer.command))
                        return Status::Error("a malformed answer command");
                    const std::optional<std::uint16_t> dataSetType = ReadU16(answer.command, 0x00000800);
                    if (!dataSetType)
                        return Status::Error("an answer without a data set type of 2 bytes");
                    // Any data set type but 0x0101 announces a data set.
                    wantData = *dataSetType != 0x0101;
                } else {
                    dataDone = true;
                }
            }
            at += 4 + length;
        }
    }
    // The answer's data set is left untouched unless one was announced.
    if (wantData)
        answer.dataSet = std::move(dataSet);
    answer.contextId = context.value_or(0);
    return Status::Ok();
}

Status DicomRequestAssociation::SendRequest(std::uint8_t contextId, const CommandElements& command,
                                            const std::optional<std::string>& dataSet)
{
    if (!m_channel)
        return Status::Error("no association");
    // Remembered before sending so ReceiveAnswer can match the answer; a value that is missing or
    // not 2 bytes leaves that check out.
    m_pendingField = ReadU16(command, 0x00000100);
    m_pendingMessageId = ReadU16(command, 0x00000110);
    m_pendingContext = contextId;
    Status s = SendMessagePart(contextId, true, EncodeCommand(command));
    // The data set goes only after the whole command.
    if (s.ok() && dataSet)
        s = SendMessagePart(contextId, false, *dataSet);
    // A partly sent message leaves the peer in the middle of a message, so the association is
    // aborted.
    if (!s.ok())
        Abort();
    return s;
}

Status DicomRequestAssociation::ReceiveAnswer(DimseMessage& answer)
{
    if (!m_channel)
        return Status::Error("no association");
    Status s = ReadMessage(answer);
    if (s.ok())
        s = CheckAnswer(answer);
    // Cleared whatever the outcome, so the next request starts with nothing pending.
    m_pendingField.reset();
    m_pendingMessageId.reset();
    m_pendingContext.reset();
    // An answer to something else leaves the two ends disagreeing on what was
    // done: nothing more is asked on this association.
    if (!s.ok())
        Abort();
    return s;
}

Status DicomRequestAssociation::CheckAnswer(const DimseMessage& answer) const
{
    auto hex = [](std::uint16_t v) {
        // "0x", 4 hex digits and the terminator fit in 8 bytes.
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", unsigned(v));
        return std::string(text);
    };
    const std::optional<std::uint16_t> field = ReadU16(answer.command, 0x00000100);
    if (!field)
        return Status::Error("the answer has no command field of 2 bytes");
    // A response's command field is the request's with bit 15 set: 0x0001 is answered by 0x8001.
    if (m_pendingField && *field != (*m_pendingField | 0x8000))
        return Status::Error("the answer's command field " + hex(*field) + " does not answer a request " +
                             hex(*m_pendingField));
    const std::optional<std::uint16_t> respondedTo = ReadU16(answer.command, 0x00000120);
    if (!respondedTo)
        return Status::Error("the answer names no request: no message ID being responded to of 2 bytes");
    if (m_pendingMessageId && *respondedTo != *m_pendingMessageId)
        return Status::Error("the answer is to message ID " + std::to_string(*respondedTo) + ", not to message ID " +
                             std::to_string(*m_pendingMessageId));
    if (!ReadU16(answer.command, 0x00000900))
        return Status::Error("the answer has no status of 2 bytes");
    // An answer belongs to the context its request went on; on any other it
    // answers something this end did not ask there.
    if (m_pendingContext && answer.contextId != *m_pendingContext)
        return Status::Error("the answer came on presentation context " + std::to_string(answer.contextId) +
                             (m_accepted.count(answer.contextId) ? "" : ", which was not negotiated,") +
                             " not on context " + std::to_string(*m_pendingContext) + " of its request");
    // A C-STORE response never carries a data set: one that does answers
    // something this end did not ask.
    if (m_pendingField == 0x0001 && answer.dataSet)
        return Status::Error("the C-STORE response carries a data set");
    return Status::Ok();
}

Status DicomRequestAssociation::Exchange(std::uint8_t contextId, const CommandElements& command,
                                         const std::optional<std::string>& dataSet, DimseMessage& answer)
{
    Status s = SendRequest(contextId, command, dataSet);
    // On a failed send the answer is not waited for.
    return s.ok() ? ReceiveAnswer(answer) : s;
}

CommandElements DicomRequestAssociation::StoreCommand(std::uint16_t messageId, const std::string& sopClassUid,
                                                      const std::string& sopInstanceUid)
{
    // Carries the class and instance UIDs under their tags, command field 0x0001, the message ID,
    // 0 under 0x0700, and data set type 0x0000, which ReadMessage's rule reads as announcing a
    // data set.
    return CommandElements{
        {0x00000002, UidValue(sopClassUid)},  {0x00000100, U16Value(0x0001)},
        {0x00000110, U16Value(messageId)},    {0x00000700, U16Value(0x0000)},
        {0x00000800, U16Value(0x0000)},       {0x00001000, UidValue(sopInstanceUid)},
    };
}

Status DicomRequestAssociation::StoreStatus(const DimseMessage& answer, std::uint16_t& status)
{
    std::optional<std::uint16_t> field = ReadU16(answer.command, 0x00000100);
    std::optional<std::uint16_t> value = ReadU16(answer.command, 0x00000900);
    // An absent field compares unequal to 0x8001, so it fails here too.
    if (field != 0x8001 || !value)
        return Status::Error("the peer's answer is not a C-STORE response");
    status = *value;
    return Status::Ok();
}

Status DicomRequestAssociation::Store(std::uint8_t contextId, std::uint16_t messageId, const std::string& sopClassUid,
                                      const std::string& sopInstanceUid, const std::string& dataSet,
                                      std::uint16_t& status)
{
    DimseMessage answer;
    Status s = Exchange(contextId, StoreCommand(messageId, sopClassUid, sopInstanceUid), dataSet, answer);
    // Ok only means a C-STORE response came; the peer's status, good or not, is left in status for
    // the caller to judge.
    return s.ok() ? StoreStatus(answer, status) : s;
}

Status DicomRequestAssociation::Release()
{
    if (!m_channel)
        return Status::Ok();
    // The release request body is 4 zero bytes.
    std::string body(4, '\0');
    const std::string unit = Unit(kReleaseRq, body);
    Status s = Status::Ok();
    if (!m_channel->Send(unit.data(), unit.size())) {
        s = Status::Error("the release request could not be sent");
    } else {
        std::uint8_t type = 0;
        std::string answer;
        s = ReadUnit(type, answer);
        if (s.ok() && type != kReleaseRp)
            s = Status::Error("the peer answered the release with unit type " + std::to_string(type));
    }
    // The channel is dropped on every path, with no abort even when the release failed.
    m_channel.reset();
    return s;
}

void DicomRequestAssociation::Abort()
{
    if (!m_channel)
        return;
    std::string body(4, '\0');
    const std::string unit = Unit(kAbort, body);
    ::send(m_channel->Socket(), unit.data(), unit.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    m_channel.reset();
}

// Little-endian: 0x8001 becomes bytes 01 80.
std::string DicomRequestAssociation::U16Value(std::uint16_t value)
{
    std::string v;
    PutLe16(v, value);
    return v;
}

std::string DicomRequestAssociation::UidValue(const std::string& uid)
{
    std::string v = uid;
    // An odd-length UID gets a zero byte appended, so "1.2.3" becomes 6 bytes.
    if (v.size() % 2)
        v += '\0';
    return v;
}

std::optional<std::uint16_t> DicomRequestAssociation::ReadU16(const CommandElements& command, std::uint32_t tag)
{
    auto it = command.find(tag);
    // Only a value of exactly 2 bytes counts; it is read little-endian.
    if (it == command.end() || it->second.size() != 2)
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(it->second[0]) |
                                      static_cast<unsigned char>(it->second[1]) << 8);
}

std::string DicomRequestAssociation::EncodeCommand(const CommandElements& command)
{
    std::string elements;
    for (const auto& [tag, value] : command) {
        // A group length supplied by the caller is skipped and written fresh below, so it always
        // counts the bytes that follow it.
        if (tag == 0x00000000)
            continue;
        PutLe16(elements, static_cast<std::uint16_t>(tag >> 16));
        PutLe16(elements, static_cast<std::uint16_t>(tag & 0xFFFF));
        PutLe32(elements, static_cast<std::uint32_t>(value.size()));
        elements += value;
    }
    std::string out;
    PutLe32(out, 0x00000000);  // (0000,0000) group length, UL
    PutLe32(out, 4);
    // For one element with a 2-byte value the rest is 10 bytes, and the whole command is 12 + 10 =
    // 22.
    PutLe32(out, static_cast<std::uint32_t>(elements.size()));
    return out + elements;
}

bool DicomRequestAssociation::DecodeCommand(const std::string& bytes, CommandElements& command)
{
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        // The group comes first in the bytes, each half little-endian, so bytes 00 00 00 01 give
        // tag 0x00000100.
        const std::uint32_t tag = (GetLe32(bytes, at) & 0xFFFF) << 16 | GetLe32(bytes, at) >> 16;
        const std::uint32_t length = GetLe32(bytes, at + 4);
        // A length past the end fails; a repeated tag keeps its last value.
        if (length > bytes.size() - at - 8)
            return false;
        command[tag] = bytes.substr(at + 8, length);
        at += 8 + length;
    }
    // Leftover bytes too few for an element header, 1 to 7, make decoding fail.
    return at == bytes.size();
}

}  // namespace platform
