// The requesting side's reading of the peer's answer to its proposed context: a
// context is used only when it was accepted once, in a transfer syntax that was
// proposed for it; otherwise the reason is told. The peer is a thread on a
// loopback socket that answers the association request with crafted bytes.
#include "platform/dicom_net/DicomRequestAssociation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::DicomRequestAssociation;

constexpr const char* kCtClass = "1.2.840.10008.5.1.4.1.1.2";
// kImplicit and kExplicit are the two syntaxes proposed for the context; kBigEndian is never
// proposed, so an answer in it must be refused.
const std::string kImplicit = "1.2.840.10008.1.2";
const std::string kExplicit = "1.2.840.10008.1.2.1";
const std::string kBigEndian = "1.2.840.10008.1.2.2";

// Keeps only the low 16 bits, big-endian: 19 gives the bytes 0x00 0x13.
std::string Be16(std::size_t v) { return {char(v >> 8), char(v)}; }

// A type byte, a zero byte, a 2-byte length, then the body: Item(0x40, kImplicit) is 4 + 17 = 21
// bytes with length 0x0011.
std::string Item(int type, const std::string& body) { return std::string{char(type), '\0'} + Be16(body.size()) + body; }

// The answer item to context id 1: a result and transfer syntax sub-items.
std::string ContextItem(int result, const std::vector<std::string>& syntaxes)
{
    // Context id 1, a zero byte, the result (0 accepts in these cases, 3 refuses), then a zero
    // byte.
    std::string body{'\x01', '\0', char(result), '\0'};
    for (const std::string& s : syntaxes)
        body += Item(0x40, s);
    return Item(0x21, body);
}

// Listens on loopback; answers the first association request with an accept
// made of contextItems, then reads until the requester closes.
class AcceptingPeer {
public:
    explicit AcceptingPeer(std::string contextItems) : m_items(std::move(contextItems))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address has port 0, so the system picks a free port and getsockname reads it back.
        // If any step fails, port stays 0, which the test asserts against.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~AcceptingPeer()
    {
        // Join comes before close: Serve returns once the requester closes, or after a 30 s wait
        // for a connection or data, and the listener must stay open until then.
        m_thread.join();
        ::close(m_listener);
    }

    std::uint16_t port = 0;

private:
    void Serve()
    {
        pollfd entry{m_listener, POLLIN, 0};
        if (::poll(&entry, 1, 30000) != 1)
            return;
        const int conn = ::accept(m_listener, nullptr, nullptr);
        if (conn < 0)
            return;
        timeval bound{30, 0};
        ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        char header[6];
        if (::recv(conn, header, 6, MSG_WAITALL) == 6) {
            // The header's bytes 2 to 5 are the length, big-endian: 00 00 01 00 gives a 256-byte
            // body.
            std::string request(std::size_t(std::uint8_t(header[2])) << 24 | std::size_t(std::uint8_t(header[3])) << 16 |
                                    std::size_t(std::uint8_t(header[4])) << 8 | std::uint8_t(header[5]),
                                '\0');
            if (::recv(conn, request.data(), request.size(), MSG_WAITALL) == ssize_t(request.size())) {
                // Protocol version 1 and two zero bytes come first. Then come the 64 request bytes
                // after its version and reserved field, echoed back; in DICOM's layout these are
                // the AE titles and a reserved field.
                std::string body = std::string{'\0', '\x01', '\0', '\0'} + request.substr(4, 64);
                body += Item(0x10, "1.2.840.10008.3.1.1.1") + m_items +
                        Item(0x50, Item(0x51, std::string{'\0', '\0', '\x40', '\0'}));
                // Type 0x02 and a zero byte, then the 4-byte length written as Be16(0) followed by
                // Be16 of the size, so the body must stay under 65536 bytes.
                const std::string unit = std::string{'\x02', '\0'} + Be16(0) + Be16(body.size()) + body;
                ::send(conn, unit.data(), unit.size(), MSG_NOSIGNAL);
                char rest[256];
                // Drains until the requester closes, errs or times out, keeping the connection
                // open while the requester checks and aborts.
                while (::recv(conn, rest, sizeof rest, 0) > 0) {
                }
            }
        }
        ::close(conn);
    }

    std::string m_items;
    int m_listener = -1;
    std::thread m_thread;
};

TEST(RequestContextTest, AContextIsUsedOnlyInASyntaxThatWasProposed)
{
    struct Case {
        const char* name;
        std::string items;
        const char* refusal;  // nullptr: accepted
    };
    // In "padded", a trailing NUL must still match kImplicit. "answered twice" is refused even
    // though its first answer alone would be accepted. "not answered" sends no context item at
    // all.
    const Case cases[] = {
        {"implicit", ContextItem(0, {kImplicit}), nullptr},
        {"explicit, proposed too", ContextItem(0, {kExplicit}), nullptr},
        {"padded like a data set's UID", ContextItem(0, {kImplicit + '\0'}), nullptr},
        {"big endian", ContextItem(0, {kBigEndian}), "transfer syntax 1.2.840.10008.1.2.2, which was not proposed"},
        {"no syntax", ContextItem(0, {}), "without a transfer syntax"},
        {"two syntaxes", ContextItem(0, {kImplicit, kExplicit}), "more than one transfer syntax"},
        {"answered twice", ContextItem(0, {kImplicit}) + ContextItem(0, {kBigEndian}), "more than once"},
        {"refused", ContextItem(3, {kImplicit}), "refused it (result 3)"},
        {"not answered", "", "did not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer is made for each case, since a peer answers only one association.
        AcceptingPeer peer(c.items);
        ASSERT_NE(peer.port, 0);
        DicomRequestAssociation::Options options;
        options.callingAeTitle = "SENDER";
        options.calledAeTitle = "PEER";
        options.host = "127.0.0.1";
        options.port = peer.port;
        options.idleBound = std::chrono::seconds(30);
        options.contexts = {{kCtClass, {kImplicit, kExplicit}}};
        DicomRequestAssociation association(options);
        // Open succeeds in every case: a bad context answer shows only in ContextStatus and
        // AcceptedContext, which is 1 (the id ContextItem answers for) or 0.
        ASSERT_TRUE(association.Open().ok());
        const platform::Status status = association.ContextStatus(kCtClass);
        if (c.refusal) {
            EXPECT_EQ(association.AcceptedContext(kCtClass), 0);
            EXPECT_NE(status.text().find(c.refusal), std::string::npos) << status.text();
        } else {
            EXPECT_EQ(association.AcceptedContext(kCtClass), 1);
            EXPECT_TRUE(status.ok()) << status.text();
        }
        // Abort closes the connection, which ends the peer's drain loop so its destructor's join
        // can return.
        association.Abort();
    }
}

}  // namespace
