/*
 * Sends one record's file over a plain TCP connection. The constructor opens the file, stages the
 * 384-byte header in the chunk buffer and starts connecting. OnConnect and OnSend then drive Pump,
 * which refills the buffer from the file and hands bytes to the socket until it would block; after
 * the last byte Pump half-closes. A reply byte or the peer's close decides the code End reports,
 * and End removes the sender from the shared static list, destroying it.
 */
#include "intake/storage/CGateSendSocket.h"

#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// One bound shared by every sender; SetIdleBound changes it for all of them at once.
std::chrono::milliseconds g_idleBound{120000};
constexpr std::size_t kFileBuffer = 64 * 1024;

}  // namespace

CGateSendSocket::CGateSendSocket(const ObjectRecord& record, IGateSendOwner* owner,
                                 const std::string& address, long port)
    : m_owner(owner), m_record(record)
{
    Touch();
    std::optional<std::string> path = platform::GbkToUtf8(m_record.FilePath());
    if (path && !path->empty())
        m_file = std::fopen(path->c_str(), "rb");
    if (!m_file) {
        m_state = kNoSource;
        return;
    }
    // A full 64 KB stdio buffer matches the kBlock reads Pump makes.
    std::setvbuf(m_file, nullptr, _IOFBF, kFileBuffer);
    // Three 128-byte fields at offsets 0, 128 and 256. With m_length 384 and m_position 0, Pump
    // sends this header before its first fread, since it reads only once the buffer is fully sent.
    std::memcpy(m_chunk.get(), m_record.callingAeTitle.data(), 128);
    std::memcpy(m_chunk.get() + 128, m_record.sopInstanceUid.data(), 128);
    std::memcpy(m_chunk.get() + 256, m_record.sopClassUid.data(), 128);
    m_length = 384;
    // On failure m_state stays 0, so the caller must check State() rather than wait for a result.
    if (port <= 0 || port > 65535 || !Connect(address, static_cast<std::uint16_t>(port)).ok()) {
        LOG_WARNING("plain TCP send to " << address << ":" << port << " cannot start");
        return;
    }
    m_state = kSending;
}

CGateSendSocket::~CGateSendSocket()
{
    Close();
    if (m_file)
        std::fclose(m_file);
}

std::list<std::unique_ptr<CGateSendSocket>>& CGateSendSocket::Senders()
{
    static std::list<std::unique_ptr<CGateSendSocket>> senders;
    return senders;
}

CGateSendSocket* CGateSendSocket::Add(std::unique_ptr<CGateSendSocket> sender)
{
    Senders().push_back(std::move(sender));
    return Senders().back().get();
}

void CGateSendSocket::Destroy(CGateSendSocket* sender)
{
    auto& list = Senders();
    auto it = std::find_if(list.begin(), list.end(), [sender](const auto& s) { return s.get() == sender; });
    if (it == list.end())
        return;
    // The sender is destroyed only when `doomed` leaves scope, after the list no longer holds it.
    std::unique_ptr<CGateSendSocket> doomed = std::move(*it);
    list.erase(it);
}

long CGateSendSocket::Count() { return static_cast<long>(Senders().size()); }

long CGateSendSocket::CountOf(const IGateSendOwner* owner)
{
    return static_cast<long>(std::count_if(Senders().begin(), Senders().end(),
                                           [owner](const auto& s) { return s->m_owner == owner; }));
}

void CGateSendSocket::DestroyOfOwner(const IGateSendOwner* owner)
{
    // Pointers are gathered first because Destroy erases from the list being walked.
    std::vector<CGateSendSocket*> doomed;
    for (const auto& s : Senders())
        if (s->m_owner == owner)
            doomed.push_back(s.get());
    for (CGateSendSocket* s : doomed)
        Destroy(s);
}

bool CGateSendSocket::ExpireFirstIdle(const IGateSendOwner* owner)
{
    const auto now = std::chrono::steady_clock::now();
    for (const auto& s : Senders()) {
        if (s->m_owner == owner && now - s->m_lastActivity > g_idleBound) {
            LOG_WARNING("plain TCP send of " << s->m_record.SopInstanceUid() << " idle; given up");
            // End destroys `s`, so the loop must stop here.
            s->End(2);
            return true;
        }
    }
    return false;
}

void CGateSendSocket::SetIdleBound(std::chrono::milliseconds bound) { g_idleBound = bound; }

void CGateSendSocket::OnConnect(int error)
{
    Touch();
    if (error != 0) {
        LOG_WARNING("plain TCP send of " << m_record.SopInstanceUid() << ": connect failed: " << std::strerror(error));
        End(2);
        return;
    }
    Pump();
}

void CGateSendSocket::OnSend(int)
{
    Touch();
    Pump();
}

void CGateSendSocket::Pump()
{
    while (m_file) {
        // Example: if 40000 of 65536 bytes went out, m_position is 40000 and Pump returns; OnSend
        // resumes at byte 40000 without reading more.
        if (m_position == m_length) {
            std::size_t got = std::fread(m_chunk.get(), 1, kBlock, m_file);
            if (got == 0) {
                if (std::ferror(m_file)) {
                    LOG_ERROR("plain TCP send: reading " << m_record.FilePath() << " failed");
                    End(2);
                    return;
                }
                // At end of file, clearing m_file ends the loop.
                std::fclose(m_file);
                m_file = nullptr;
                break;
            }
            m_position = 0;
            m_length = got;
        }
        long sent = Send(m_chunk.get() + m_position, m_length - m_position);
        if (sent < 0) {
            if (LastError() == EAGAIN || LastError() == EWOULDBLOCK)
                return;  // OnSend follows
            End(2);
            return;
        }
        m_position += static_cast<std::size_t>(sent);
        if (m_position < m_length)
            return;  // OnSend follows once the socket takes more
    }
    // OnSend can call Pump again after the file is gone; the flag keeps the half-close to one.
    if (!m_allSent) {
        // Everything is handed over: the receiver reads the end of the file, and
        // its reply byte or its close tells how it went.
        m_allSent = true;
        if (!ShutdownSend())
            End(2);
    }
}

void CGateSendSocket::OnReceive(int)
{
    Touch();
    char byte = 0;
    long got = Receive(&byte, 1);
    if (got == 1) {
        // 1: refused; 2: cannot be written; anything else counts as broken.
        m_reply = byte == 1 ? 1 : 2;
        Close();
        End(m_reply);
    }
    // 0 (the end) or an error arrive as OnClose.
}

void CGateSendSocket::OnClose(int error)
{
    // A close before the last byte, or a reset, is a broken connection; a plain
    // close after it means the receiver took the file.
    End(m_allSent && error == 0 ? m_reply : 2);
}

void CGateSendSocket::End(long code)
{
    // Copies are taken because Destroy(this) frees the members; the owner hears the result after
    // the sender is gone.
    IGateSendOwner* owner = m_owner;
    const ObjectRecord record = m_record;
    Destroy(this);
    if (owner)
        owner->GateSendResult(code, record);
}
