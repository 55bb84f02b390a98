/*
 * Runs a non-blocking IPv4 TCP socket from the Qt event loop and turns its readiness into virtual
 * callbacks. Listen, Connect and Accept each hand a descriptor to Attach, which builds a read and
 * a write notifier under a fresh anchor object. The read notifier leads to HandleReadable
 * (OnAccept for a listener, OnReceive once connected). The write notifier leads to HandleWritable
 * (the connect outcome, then OnSend after a blocked or partial send). Deferred work holds a weak
 * copy of m_alive and does nothing once the object is destroyed.
 */
#include "platform/net/AsyncSocket.h"

#include "platform/core/Log.h"
#include "platform/net/LoopTurnEnd.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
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

int NewStreamSocket()
{
    // Non-blocking makes connect return EINPROGRESS and recv or send return EAGAIN instead of
    // stalling the loop; close-on-exec keeps the descriptor out of programs started by exec.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

}  // namespace

void SetNoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The int's value is never read; only the lifetime of this shared pointer matters, because weak
// copies of it tell deferred lambdas whether the object still exists.
AsyncSocket::AsyncSocket() : m_alive(std::make_shared<int>(0)) {}

AsyncSocket::~AsyncSocket()
{
    Close();
}

// Callers run Close first, so the previous anchor and notifiers are already released. A connecting
// socket waits on writability with reading off; listening and connected sockets watch readability
// only.
void AsyncSocket::Attach(int fd, State state)
{
    m_fd.Reset(fd);
    m_state = state;
    // Cleared so a reused object can report a close again.
    m_closeReported = false;
    m_acceptPauseMs = 0;
    m_anchor = new QObject();
    m_read = new QSocketNotifier(fd, QSocketNotifier::Read, m_anchor);
    m_write = new QSocketNotifier(fd, QSocketNotifier::Write, m_anchor);
    m_write->setEnabled(state == State::Connecting);
    m_read->setEnabled(state != State::Connecting);
    // The anchor is the context of both connections, so they end when the anchor is deleted.
    QObject::connect(m_read, &QSocketNotifier::activated, m_anchor, [this] { HandleReadable(); });
    QObject::connect(m_write, &QSocketNotifier::activated, m_anchor, [this] { HandleWritable(); });
}

void AsyncSocket::Close()
{
    if (m_anchor) {
        // The notifiers may be the sender of the callback that is closing us: they go
        // quiet now and are freed once control is back in the event loop.
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        QObject::disconnect(m_read, nullptr, m_anchor, nullptr);
        QObject::disconnect(m_write, nullptr, m_anchor, nullptr);
        m_anchor->deleteLater();
        m_anchor = nullptr;
        m_read = nullptr;
        m_write = nullptr;
    }
    // m_closeReported is left set, but the pending close report checks for Closed and stays
    // silent.
    m_fd.Reset();
    m_state = State::Closed;
    // Cancels a pending RequestOnSend: its lambda sees false and returns.
    m_sendRequested = false;
}

Status AsyncSocket::Listen(uint16_t port, int backlog, ListenScope scope)
{
    Close();
    UniqueFd fd(NewStreamSocket());
    if (!fd) {
        m_lastError = errno;
        return Status::Error("socket: " + ErrorText(m_lastError));
    }
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(scope == ListenScope::LoopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(port);
    // Errors before listen() use the one-argument Status::Error, which callers see as Failed.
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        m_lastError = errno;
        return Status::Error("bind port " + std::to_string(port) + ": " + ErrorText(m_lastError));
    }
    if (::listen(fd.Get(), backlog) != 0) {
        m_lastError = errno;
        return Status::Error(StatusCode::SocketListen, "listen: " + ErrorText(m_lastError));
    }
    Attach(fd.Release(), State::Listening);
    return Status::Ok();
}

Status AsyncSocket::Connect(const std::string& host, uint16_t port)
{
    Close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Dotted numeric text is parsed directly. Anything else is resolved as an IPv4 name and the
    // first result is used. Any lookup failure is recorded as EHOSTUNREACH.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            m_lastError = EHOSTUNREACH;
            return Status::Error("unknown host '" + host + "'");
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    int fd = NewStreamSocket();
    if (fd < 0) {
        m_lastError = errno;
        return Status::Error("socket: " + ErrorText(m_lastError));
    }
    SetNoDelay(fd);
    // Attached before connect so the notifiers exist for every outcome below.
    Attach(fd, State::Connecting);
    // Even an immediate success is reported later, so OnConnect never runs inside Connect.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        m_state = State::Connected;
        m_write->setEnabled(false);
        m_read->setEnabled(true);
        PostConnectResult(0);
    } else if (errno != EINPROGRESS) {
        int error = errno;
        m_lastError = error;
        m_write->setEnabled(false);
        PostConnectResult(error);
    } else {
        // On the loopback the handshake (or its refusal) is usually over before
        // control is back in the loop: the outcome is taken there, before the loop's
        // next poll and the posted work it would run first. Otherwise the write
        // notifier reports it.
        std::weak_ptr<void> alive = m_alive;
        const int fd = m_fd.Get();
        LoopTurnEnd::Post([this, alive, fd] {
            // The descriptor comparison stops a check posted before a Close and a new Connect from
            // acting on the new socket.
            if (alive.expired() || m_state != State::Connecting || m_fd.Get() != fd || !m_write)
                return;
            pollfd entry{fd, POLLOUT, 0};
            // A zero timeout only looks. POLLOUT (success) and POLLERR or POLLHUP (refusal) both
            // count, and HandleWritable tells them apart through SO_ERROR. When nothing is set
            // yet, the write notifier reports later.
            if (::poll(&entry, 1, 0) == 1 && entry.revents != 0)
                HandleWritable();
        });
    }
    return Status::Ok();
}

void AsyncSocket::PostConnectResult(int error)
{
    std::weak_ptr<void> alive = m_alive;
    LoopTurnEnd::Post([this, alive, error] {
        if (!alive.expired())
            OnConnect(error);
    });
}

bool AsyncSocket::Accept(AsyncSocket& into)
{
    if (m_state != State::Listening)
        return false;
    // Accepted descriptors get the same non-blocking and close-on-exec flags as sockets made by
    // NewStreamSocket.
    int fd = ::accept4(m_fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        // Only resource shortages pause accepting. EAGAIN and other errors just return false.
        if (m_lastError == EMFILE || m_lastError == ENFILE || m_lastError == ENOMEM || m_lastError == ENOBUFS)
            PauseAccepting(m_lastError);
        return false;
    }
    m_acceptPauseMs = 0;
    SetNoDelay(fd);
    // Releases whatever into held before taking the new descriptor.
    into.Close();
    into.Attach(fd, State::Connected);
    return true;
}

void AsyncSocket::PauseAccepting(int error)
{
    // The connection stays pending, so the socket stays readable: without a pause
    // the event loop would announce it again at once, for as long as the shortage
    // lasts.
    m_acceptPauseMs = m_acceptPauseMs == 0 ? kAcceptPauseFirstMs : std::min(2 * m_acceptPauseMs, kAcceptPauseMaxMs);
    LOG_WARNING("accept on port " << LocalPort() << ": " << ErrorText(error) << "; not accepting for "
                                  << m_acceptPauseMs << " ms");
    // A closed listener only logs.
    if (!m_read)
        return;
    m_read->setEnabled(false);
    std::weak_ptr<void> alive = m_alive;
    QTimer::singleShot(m_acceptPauseMs, [this, alive] {
        // The read notifier is re-enabled only while the object lives and still listens.
        if (!alive.expired() && m_state == State::Listening && m_read)
            m_read->setEnabled(true);
    });
}

long AsyncSocket::Receive(void* buffer, std::size_t size)
{
    if (!m_fd) {
        m_lastError = ENOTCONN;
        return -1;
    }
    ssize_t got = ::recv(m_fd.Get(), buffer, size, 0);
    // A zero return counts as end of stream only when bytes were asked for; a zero-size read also
    // returns 0.
    if (got == 0 && size > 0) {
        ReportClose(0);
    } else if (got < 0) {
        m_lastError = errno;
        // Would-block and interruption are transient and leave the connection open.
        if (m_lastError != EAGAIN && m_lastError != EWOULDBLOCK && m_lastError != EINTR)
            ReportClose(m_lastError);
    }
    return static_cast<long>(got);
}

long AsyncSocket::Send(const void* buffer, std::size_t size)
{
    if (!m_fd || m_state != State::Connected) {
        m_lastError = ENOTCONN;
        return -1;
    }
    // MSG_NOSIGNAL makes sending to a reset peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t sent = ::send(m_fd.Get(), buffer, size, MSG_NOSIGNAL);
    if (sent < 0) {
        m_lastError = errno;
        if ((m_lastError == EAGAIN || m_lastError == EWOULDBLOCK) && m_write)
            m_write->setEnabled(true);
        return -1;
    }
    // A partial send also arms the write notifier. For example, 65536 bytes asked and 20000 taken
    // arms it, and OnSend follows once the buffer drains.
    if (static_cast<std::size_t>(sent) < size && m_write)
        m_write->setEnabled(true);
    return static_cast<long>(sent);
}

bool AsyncSocket::RequestOnSend()
{
    if (m_state != State::Connected || m_closeReported || !m_write)
        return false;
    // Without an event loop on this thread nothing would end the turn.
    if (!QAbstractEventDispatcher::instance(QThread::currentThread()))
        return false;
    // A request already pending makes this call a no-op that still returns true.
    if (m_sendRequested)
        return true;
    m_sendRequested = true;
    std::weak_ptr<void> alive = m_alive;
    LoopTurnEnd::Post([this, alive] {
        if (alive.expired() || !m_sendRequested)
            return;
        m_sendRequested = false;
        // Rechecked because the socket may have closed or reported a close since the request.
        if (m_state == State::Connected && !m_closeReported)
            OnSend(0);
    });
    return true;
}

bool AsyncSocket::WaitWritable(int ms)
{
    if (!m_fd || m_state != State::Connected)
        return false;
    pollfd entry{m_fd.Get(), POLLOUT, 0};
    // A negative ms becomes 0, because poll would otherwise wait forever.
    int ready = ::poll(&entry, 1, ms < 0 ? 0 : ms);
    // Error or hangup flags make the result false even when POLLOUT is also set.
    return ready == 1 && (entry.revents & POLLOUT) && !(entry.revents & (POLLERR | POLLHUP | POLLNVAL));
}

bool AsyncSocket::SetResetOnClose(bool on)
{
    if (!m_fd)
        return false;
    linger option{};
    option.l_onoff = on ? 1 : 0;
    // With l_onoff 1 and l_linger 0, close sends a reset; with l_onoff 0, the default orderly
    // close returns.
    option.l_linger = 0;
    return ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0;
}

bool AsyncSocket::ShutdownSend()
{
    if (!m_fd || m_state != State::Connected)
        return false;
    if (::shutdown(m_fd.Get(), SHUT_WR) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

uint16_t AsyncSocket::LocalPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Returns 0 when the socket is closed or the query fails. After Listen(0), it returns the port
    // the kernel chose.
    if (!m_fd || ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string AsyncSocket::LocalAddress() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!m_fd || ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return {};
    return text;
}

std::string AsyncSocket::PeerAddress() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!m_fd || ::getpeername(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return {};
    return text;
}

std::string AsyncSocket::HostName()
{
    char name[200] = {};
    // One byte is held back, so the zeroed buffer stays terminated even if the name is cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

void AsyncSocket::HandleReadable()
{
    if (m_state == State::Listening) {
        // Readability on a listener means a connection is pending; the override is expected to
        // call Accept.
        OnAccept(0);
        return;
    }
    // Connecting sockets have reading off; after a close is reported, readiness is ignored.
    if (m_state != State::Connected || m_closeReported)
        return;
    // The receiver reads until the socket is empty; reading the end of the stream
    // (or a connection error) there schedules OnClose.
    OnReceive(0);
}

void AsyncSocket::ReportClose(int error)
{
    if (m_closeReported)
        return;
    // Both notifiers go off, or the end of stream would keep waking the loop until OnClose ran.
    m_closeReported = true;
    if (m_read)
        m_read->setEnabled(false);
    if (m_write)
        m_write->setEnabled(false);
    std::weak_ptr<void> alive = m_alive;
    // A zero-delay timer keeps OnClose out of the Receive call that found the end. The callback is
    // skipped if Close ran first.
    QTimer::singleShot(0, [this, alive, error] {
        if (!alive.expired() && m_state != State::Closed)
            OnClose(error);
    });
}

void AsyncSocket::HandleWritable()
{
    // Writability persists, so the notifier is disarmed before each report, giving one OnSend per
    // wait.
    m_write->setEnabled(false);
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the handshake result, for example ECONNREFUSED. A failed query uses errno
        // instead.
        if (::getsockopt(m_fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0) {
            m_state = State::Connected;
            m_read->setEnabled(true);
        } else {
            m_lastError = error;
            // A failed connect keeps the state Connecting, with both notifiers now off.
            m_read->setEnabled(false);
        }
        OnConnect(error);
        return;
    }
    if (m_state == State::Connected)
        OnSend(0);
}

}  // namespace platform
