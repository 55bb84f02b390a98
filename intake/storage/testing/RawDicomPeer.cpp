/*
 * A hand-built DICOM peer for tests: it writes association, data and release units byte by byte
 * over a loopback TCP socket and reads whole units back into m_unit. A test can therefore send
 * exactly what it wants and see the gate's answers or a close. The helpers build big-endian unit
 * and item headers and little-endian implicit-VR elements. Store and Release read through
 * ReadUnitType, whose buffer Store then scans.
 */
#include "intake/storage/testing/RawDicomPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace storage_test {
namespace {

std::string Be16(std::uint16_t v) { return {char(v >> 8), char(v)}; }
std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le16(std::uint16_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Item header: a type byte, a zero byte and the body's length in two big-endian bytes; a body
// "abc" gives 4 header bytes and a length of 3.
std::string Item(std::uint8_t type, const std::string& body)
{
    return std::string(1, char(type)) + '\0' + Be16(std::uint16_t(body.size())) + body;
}

std::string Padded(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

// One implicit-VR little-endian element; odd values get a NUL (UIDs) pad.
std::string Element(std::uint16_t group, std::uint16_t element, std::string value)
{
    // A 5-byte value "1.2.3" becomes 6 bytes, so the element is 4 tag bytes, a length of 6 and the
    // value: 14 bytes.
    if (value.size() % 2)
        value.push_back('\0');
    return Le16(group) + Le16(element) + Le32(std::uint32_t(value.size())) + value;
}

std::string DataUnit(bool command, const std::string& data)
{
    // The item length counts its two leading bytes, the byte 1 and the flags (bit 1 always set,
    // bit 0 for a command); 10 data bytes give an item of 16 and a unit of 22.
    std::string item = Be32(std::uint32_t(data.size() + 2)) + char(1) + char((command ? 1 : 0) | 2) + data;
    return std::string("\x04\x00", 2) + Be32(std::uint32_t(item.size())) + item;
}

}  // namespace

RawDicomPeer::~RawDicomPeer() { Close(); }

void RawDicomPeer::Close()
{
    m_socket.Reset();
}

bool RawDicomPeer::Connect(int port)
{
    // Drops any earlier connection first; a failed socket() leaves -1, which makes connect fail
    // and return false.
    Close();
    m_socket.Reset(::socket(AF_INET, SOCK_STREAM, 0));
    int one = 1;
    ::setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool RawDicomPeer::SendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; partial
        // sends continue from where they stopped.
        ssize_t n = ::send(m_socket.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

bool RawDicomPeer::ReadExactly(std::uint8_t* out, std::size_t size, int timeoutMs)
{
    // One deadline covers all reads of the call; poll waits only for the time left, and a timeout,
    // a poll error or a peer close returns false.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    while (got < size) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count());
        if (left <= 0)
            return false;
        pollfd p{m_socket.Get(), POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        ssize_t n = ::recv(m_socket.Get(), out + got, size - got, 0);
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

bool RawDicomPeer::SendAssociateRequest(const std::string& calledAe, const std::string& abstractSyntax,
                                        const std::string& applicationContext)
{
    // The context starts with the byte 1, the same id DataUnit puts before its data, and offers
    // abstractSyntax with one fixed transfer syntax.
    std::string context = std::string("\x01\x00\x00\x00", 4) + Item(0x30, abstractSyntax) +
                          Item(0x40, "1.2.840.10008.1.2");
    std::string user = Item(0x51, Be32(16384)) + Item(0x52, "1.2.3.4.5.6.7");
    std::string body = Be16(1) + Be16(0) + Padded(calledAe, 16) + Padded("RAWPEER", 16) +
                       std::string(32, '\0') + Item(0x10, applicationContext) +
                       Item(0x20, context) + Item(0x50, user);
    return SendAll(std::string("\x01\x00", 2) + Be32(std::uint32_t(body.size())) + body);
}

std::optional<std::uint8_t> RawDicomPeer::ReadUnitType(int timeoutMs)
{
    m_unit.assign(6, 0);
    if (!ReadExactly(m_unit.data(), 6, timeoutMs))
        return std::nullopt;
    // The unit's length is big-endian in bytes 2 to 5 and counts what follows the 6-byte header;
    // the body read gets its own full timeoutMs.
    std::uint32_t length = (std::uint32_t(m_unit[2]) << 24) | (std::uint32_t(m_unit[3]) << 16) |
                           (std::uint32_t(m_unit[4]) << 8) | m_unit[5];
    m_unit.resize(6 + length);
    if (!ReadExactly(m_unit.data() + 6, length, timeoutMs))
        return std::nullopt;
    return m_unit[0];
}

std::optional<std::uint16_t> RawDicomPeer::Store(const std::string& sopClass,
                                                 const std::string& sopInstance, int timeoutMs)
{
    // The command group length, (0000,0000), is the size of the fields that follow it, so it is
    // computed from them and then prepended.
    std::string fields = Element(0x0000, 0x0002, sopClass) + Element(0x0000, 0x0100, Le16(0x0001)) +
                         Element(0x0000, 0x0110, Le16(7)) + Element(0x0000, 0x0700, Le16(0)) +
                         Element(0x0000, 0x0800, Le16(0)) + Element(0x0000, 0x1000, sopInstance);
    std::string command = Element(0x0000, 0x0000, Le32(std::uint32_t(fields.size()))) + fields;
    std::string dataSet = Element(0x0008, 0x0016, sopClass) + Element(0x0008, 0x0018, sopInstance) +
                          Element(0x0010, 0x0010, "RAW^PEER");
    if (!SendAll(DataUnit(true, command)) || !SendAll(DataUnit(false, dataSet)))
        return std::nullopt;
    std::optional<std::uint8_t> type = ReadUnitType(timeoutMs);
    if (type != 0x04)
        return std::nullopt;
    // The answer's command: find (0000,0900) in the implicit-VR elements of the first item.
    std::size_t at = 6 + 6;
    // Offset 12 skips the 6-byte unit header and the item's 4-byte length with its 2 leading
    // bytes; each element then takes 8 bytes plus its length.
    while (at + 8 <= m_unit.size()) {
        std::uint16_t group = std::uint16_t(m_unit[at] | (m_unit[at + 1] << 8));
        std::uint16_t element = std::uint16_t(m_unit[at + 2] | (m_unit[at + 3] << 8));
        std::uint32_t length = m_unit[at + 4] | (m_unit[at + 5] << 8) | (m_unit[at + 6] << 16) |
                               (std::uint32_t(m_unit[at + 7]) << 24);
        if (group == 0 && element == 0x0900 && length == 2 && at + 10 <= m_unit.size())
            return std::uint16_t(m_unit[at + 8] | (m_unit[at + 9] << 8));
        at += 8 + length;
    }
    return std::nullopt;
}

bool RawDicomPeer::Release(int timeoutMs)
{
    if (!SendAll(std::string("\x05\x00\x00\x00\x00\x04\x00\x00\x00\x00", 10)))
        return false;
    return ReadUnitType(timeoutMs) == 0x06;
}

bool RawDicomPeer::ClosedWithin(int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t buffer[512];
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count());
        if (left <= 0)
            return false;
        pollfd p{m_socket.Get(), POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            return false;
        // Data that arrives is read and discarded, and the wait goes on until the peer closes or
        // the deadline passes.
        ssize_t n = ::recv(m_socket.Get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;  // closed (an A-ABORT before it is read and dropped)
    }
}

}  // namespace storage_test
