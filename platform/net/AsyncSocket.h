#pragma once
// A TCP socket whose network events arrive as virtual callbacks (OnAccept,
// OnReceive, OnSend, OnConnect, OnClose) on the thread that created it, driven by
// the Qt event loop over a non-blocking POSIX socket. Owns its descriptor; use it
// on its creating thread only. Calls report failure by their result and LastError().

#include "platform/core/Status.h"
#include "platform/core/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;

namespace platform {

class AsyncSocket {
public:
    AsyncSocket();
    virtual ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Which addresses a listening socket takes connections on.
    enum class ListenScope { AllInterfaces, LoopbackOnly };

    // A listening socket at port (0: the system chooses; see LocalPort), on every
    // interface or on the loopback address only. Success means it listens; OnAccept
    // follows each incoming connection. A failure of listen() itself carries
    // SocketListen; one before it (no socket, the port in use) is Failed.
    Status Listen(uint16_t port, int backlog = 5, ListenScope scope = ListenScope::AllInterfaces);
    // Starts connecting to host (dotted address or host name) at port and returns at
    // once; the outcome arrives as OnConnect(0) or OnConnect(error), never inside
    // this call: at the end of the current turn of the loop when it is known by then
    // (see LoopTurnEnd), else once the socket reports it. A failure returned here
    // means nothing was started (the name does not resolve, no socket).
    Status Connect(const std::string& host, uint16_t port);
    // Accepts one pending connection into `into` (which must not be open). False when
    // nothing is pending or accept failed. When the process is out of descriptors or
    // memory (EMFILE, ENFILE, ENOMEM, ENOBUFS) the pending connection stays queued
    // and the listener backs off: OnAccept stays silent for a pause that doubles
    // with each failure in a row (kAcceptPauseFirstMs up to kAcceptPauseMaxMs), with
    // one log line per pause, instead of being announced again at once. The next
    // accept that succeeds ends the back-off.
    bool Accept(AsyncSocket& into);
    static constexpr int kAcceptPauseFirstMs = 50;
    static constexpr int kAcceptPauseMaxMs = 2000;

    // Bytes read (> 0), 0 when the peer closed, -1 when nothing is available or on
    // error (LastError: EAGAIN/EWOULDBLOCK when it would block). Reading the end of
    // the stream or a connection error schedules OnClose (once, from the event loop).
    // OnReceive comes again for as long as unread bytes (or the end) are waiting.
    long Receive(void* buffer, std::size_t size);
    // Bytes the socket took (> 0), or -1 when it would block or failed (LastError).
    // After a would-block, OnSend follows once the socket is writable again.
    long Send(const void* buffer, std::size_t size);
    // Asks for one OnSend at the end of the current turn of the event loop (see
    // LoopTurnEnd), never inside this call, so a sender can gather what it writes
    // until then into one send. A send that would block then brings the usual OnSend
    // once the socket is writable. Asking again before it came changes nothing.
    // False when the socket is not connected or this thread has no event loop.
    bool RequestOnSend();
    // Blocks up to ms milliseconds, without running the event loop, until the socket
    // can take more bytes. False on timeout, or when the connection failed or closed.
    bool WaitWritable(int ms);
    // Ends the sending half of a connection: the peer reads the end of the stream
    // while this side goes on reading. False when not connected.
    bool ShutdownSend();
    // While on, closing the socket (also by the end of the process) resets the
    // connection instead of ending it normally, so the peer can tell an abandoned
    // transfer from a finished one. False when the socket is not open.
    bool SetResetOnClose(bool on);
    // Closes the socket; no callback follows.
    void Close();

    bool IsOpen() const { return m_fd.IsOpen(); }
    bool IsConnected() const { return m_state == State::Connected; }
    int LastError() const { return m_lastError; }
    uint16_t LocalPort() const;
    // The address the socket is bound to as dotted numeric text, empty when closed.
    std::string LocalAddress() const;
    // The peer's address as dotted numeric text, empty when not connected.
    std::string PeerAddress() const;

    // The local host name (at most 199 characters).
    static std::string HostName();

protected:
    virtual void OnAccept(int /*error*/) {}
    virtual void OnReceive(int /*error*/) {}
    virtual void OnSend(int /*error*/) {}
    virtual void OnConnect(int /*error*/) {}
    virtual void OnClose(int /*error*/) {}

    // Expires when this socket is destroyed: callers of the callbacks above that may
    // destroy the socket check it before touching the object again.
    std::weak_ptr<void> AliveToken() const { return m_alive; }

private:
    enum class State { Closed, Listening, Connecting, Connected };

    void Attach(int fd, State state);
    void HandleReadable();
    void HandleWritable();
    void PostConnectResult(int error);
    void ReportClose(int error);
    void PauseAccepting(int error);

    UniqueFd m_fd;
    State m_state = State::Closed;
    int m_lastError = 0;
    bool m_closeReported = false;
    bool m_sendRequested = false;  // an OnSend is due at the end of this turn
    int m_acceptPauseMs = 0;  // the last back-off pause; 0 while accepts succeed
    QObject* m_anchor = nullptr;  // parent of the notifiers; released with deleteLater
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    std::shared_ptr<int> m_alive;
};

// Sets TCP_NODELAY on a socket descriptor; small link messages must not wait for
// the peer's acknowledgement.
void SetNoDelay(int fd);

}  // namespace platform
