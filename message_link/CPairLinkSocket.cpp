/*
 * A client link: it queues its hello, connects, and reports connection, failure, close and each
 * received message to its owner. A failed connect is always reported from the event loop, and the
 * registry then destroys the link unless the handler already did. Received records may be copied
 * to a recording file before their event. A close destroys the link through the registry unless
 * m_closing is set, which hands the destruction to the CloseLink draining it.
 */
#include "message_link/CPairLinkSocket.h"

#include "message_link/PairRegistry.h"
#include "platform/core/Log.h"

#include <QTimer>

#include <cerrno>
#include <cstring>

using namespace pair_wire;

CPairLinkSocket::CPairLinkSocket(IPairOwner* owner, std::string title, std::string address, std::int32_t port)
    : CPairConnection(owner, Kind::Link), m_title(std::move(title)), m_address(std::move(address)), m_port(port)
{
}

CPairLinkSocket::~CPairLinkSocket()
{
    StopRecording();
}

void CPairLinkSocket::Start(const std::string& hostName)
{
    // Queued before connecting, so the hello precedes anything the host queues on this link and
    // goes out first once connected.
    Enqueue(CMD_HELLO, PAIR_TYPE_TEXT, m_title + "::" + hostName);
    // Checked before the uint16_t cast below, which would wrap a port such as 70000 to 4464.
    if (m_port < 0 || m_port > 65535) {
        LOG_WARNING("link '" << m_title << "': port " << m_port << " out of range");
        PostConnectFailed();
        return;
    }
    platform::Status status = Connect(m_address, static_cast<std::uint16_t>(m_port));
    if (!status.ok()) {
        // The link reports the failure like any refused connect, so its host hears
        // about it and the title becomes free again.
        LOG_WARNING("link '" << m_title << "': " << status.text());
        PostConnectFailed();
    }
}

void CPairLinkSocket::PostConnectFailed()
{
    std::weak_ptr<void> alive = AliveToken();
    // Deferred so LinkServer has returned before GetCommandStatus is raised; the token is checked
    // again because the handler may destroy the link itself.
    QTimer::singleShot(0, [this, alive] {
        if (alive.expired())
            return;
        Owner()->OnPairNotify(PairNotify::LinkConnectFailed, *this, nullptr);
        if (!alive.expired())
            PairRegistry::Instance().Destroy(this);
    });
}

void CPairLinkSocket::OnConnect(int error)
{
    if (error != 0) {
        LOG_INFO("link '" << m_title << "' to " << m_address << ":" << m_port << " failed: " << std::strerror(error));
        PostConnectFailed();
        return;
    }
    m_connected = true;
    std::weak_ptr<void> alive = AliveToken();
    Owner()->OnPairNotify(PairNotify::LinkConnected, *this, nullptr);
    // The hello and whatever was queued while connecting leave now that the socket is connected.
    if (!alive.expired())
        PumpSendQueue();
}

void CPairLinkSocket::OnClose(int)
{
    std::weak_ptr<void> alive = AliveToken();
    Owner()->OnPairNotify(PairNotify::LinkClosed, *this, nullptr);
    if (alive.expired())
        return;
    if (m_closing) {
        m_closing = false;  // the CloseLink draining this link destroys it
        return;
    }
    PairRegistry::Instance().Destroy(this);
}

void CPairLinkSocket::Deliver(const MessageRecord& record)
{
    if (m_recording && !m_recordingFailed) {
        // Each record reaches the file before its event; one that does not (disk
        // full, file too large) ends the recording there, said once, so a replay
        // never runs past a hole.
        if (std::fwrite(record.bytes.data(), 1, record.bytes.size(), m_recording) != record.bytes.size() ||
            std::fflush(m_recording) != 0) {
            LOG_ERROR("link '" << m_title << "': recording write failed (" << std::strerror(errno)
                               << "); nothing more is recorded");
            m_recordingFailed = true;
        }
    }
    Owner()->OnPairNotify(PairNotify::LinkMessage, *this, &record);
}

bool CPairLinkSocket::StartRecording(const std::string& path)
{
    // A recording already open is not replaced; the caller gets FALSE.
    if (m_recording)
        return false;
    m_recordingFailed = false;
    m_recording = std::fopen(path.c_str(), "wb");
    if (!m_recording) {
        LOG_WARNING("link '" << m_title << "': cannot create recording '" << path << "'");
        return false;
    }
    return true;
}

bool CPairLinkSocket::StopRecording()
{
    if (!m_recording)
        return true;
    // A failed close may lose buffered bytes, so it counts as an incomplete recording. It is
    // logged only when no write failure was already logged. With no recording open the result is
    // TRUE.
    const bool closed = std::fclose(m_recording) == 0;
    m_recording = nullptr;
    if (!closed && !m_recordingFailed)
        LOG_ERROR("link '" << m_title << "': recording could not be completed (" << std::strerror(errno) << ")");
    const bool whole = closed && !m_recordingFailed;
    m_recordingFailed = false;
    return whole;
}
