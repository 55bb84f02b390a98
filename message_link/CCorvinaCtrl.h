#pragma once
// The message-link control: named TCP links as a server (listeners and the
// connections they accept) and as a client, typed messages in and out, parameter
// files, message recordings, folder chains and an animated tray icon. Owns the
// sockets it created (in the process-wide registry) and its tray icon. Call on the
// thread that created it; events are raised synchronously on that thread, and a
// handler may call the control again. Failures are FALSE results, as the interface
// gives them, plus the two message boxes of a listener that cannot start.

#include "message_link/IPairOwner.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/EventSource.h"
#include "platform/net/AsyncSocket.h"

#include <QtWidgets/QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {
class AnimatedTrayIcon;
class ITrayIcon;
class ServerModule;
}  // namespace platform

class CCorvinaCtrl : public QWidget, public platform::DispatchObject<CCorvinaCtrl>, public IPairOwner {
    Q_OBJECT
public:
    // Event DISPIDs of the control's event interface.
    enum EventId : platform::DispId {
        EVENT_GetCommandStatus = 1,
        EVENT_PutCommandStatus = 2,
        EVENT_GetCommandMessage = 3,
        EVENT_PutCommandMessage = 4,
        EVENT_GetCommandLong = 5,
        EVENT_GetCommandDouble = 6,
        EVENT_PutCommandLong = 7,
        EVENT_PutCommandDouble = 8,
        EVENT_ShowIt = 9,
        EVENT_EvenParam = 10,
        EVENT_GetFileName = 11,
    };

    // Tray icon identity and the message its clicks arrive as.
    static constexpr int kTrayIconId = 1001;
    static constexpr int kTrayCallbackMessage = 0xFB9;
    static constexpr int kTrayFrameCount = 8;
    static constexpr int kTrayIntervalMs = 500;
    // Mouse messages of a tray callback that bring the host back.
    static constexpr long kLeftButtonDown = 0x201;
    static constexpr long kRightButtonDown = 0x204;
    // Longest time CloseLink hands queued bytes to a peer that does not read.
    static constexpr int kCloseLinkDrainMs = 3000;

    explicit CCorvinaCtrl(QWidget* parent = nullptr);
    ~CCorvinaCtrl() override;

    static const platform::DispatchTable& Dispatch();
    static const platform::EventSet& EventDecls();

    // Server side. TRUE when the listener listens; FALSE for a title or port already
    // used by a listener of the process, or when the socket cannot listen.
    bool CreateServer(const QString& lptitle, std::int32_t port);
    // As CreateServer, but taking connections on the loopback address only: for a
    // peer that serves programs of its own host. Not an automation member.
    bool CreateLoopbackServer(const QString& lptitle, std::int32_t port);
    // Closes the listener of that title and every connection it accepted, silently.
    bool CloseServer(const QString& lptitle);

    // Queue one message on the connection of that title: accepted connections by
    // remote title first, then links by title. FALSE when none has the title or the
    // text cannot be written in GBK.
    bool SaveCommand(const QString& lptitle, std::int32_t command, const QString& lptext);
    bool SaveDataForLong(const QString& lptitle, std::int32_t command, std::int32_t lmdata);
    bool SaveDataForDouble(const QString& lptitle, std::int32_t command, double dmdata);
    bool SaveDataForFile(const QString& lptitle, std::int32_t command, const QString& lpfilename);

    // Members for hosts of this library that serve several clients (not in the
    // dispatch table). EventConnection is the handle of the accepted connection
    // whose event is being raised, 0 outside such an event; SendToConnection queues
    // a message (payload bytes as they go on the wire) on the accepted connection of
    // that handle only, so two clients under one title each get their own replies.
    // FALSE when that connection is gone or the message cannot be queued.
    std::int32_t EventConnection() const { return m_eventConnection; }
    bool SendToConnection(std::int32_t connection, std::int32_t command, std::int32_t type,
                          std::string_view payload);
    // Queues messages the host framed itself (whole, back to back) on that
    // connection, as SendToConnection queues one; UnsentOnConnection is what that
    // connection holds that its socket has not taken yet (0 when it is gone).
    bool SendWireToConnection(std::int32_t connection, std::string_view messages);
    std::size_t UnsentOnConnection(std::int32_t connection) const;
    // Messages queued in a turn leave together when control is back in the event
    // loop; a host that is about to block without running its loop (waiting on a
    // socket, a process or a lock) hands them to the sockets first with this.
    void FlushSends();

    // Client side. TRUE once connecting started; the outcome comes as
    // GetCommandStatus (0 connected, 1 failed, raised after this call returned).
    bool LinkServer(const QString& lptitle, const QString& ip, std::int32_t port);
    // Hands what is queued to the socket (for at most kCloseLinkDrainMs), then
    // destroys the link without an event. FALSE when no link has the title.
    bool CloseLink(const QString& lptitle);

    bool SaveToBuffer(const QString& lptitle, const QString& filename);
    bool CloseBuffer(const QString& lptitle);
    bool LoadFromFile(const QString& lptitle, const QString& filename);

    QString GetHostName();
    // The peer address of the link of that title, else the host named in the hello
    // of the accepted connection of that remote title, else empty.
    QString GetRemoteName(const QString& rtitle);
    bool CreatePath(const QString& filename);
    // Opens the target file of the incoming stream of connection HD (imtype 0 an
    // accepted connection, else a link).
    bool SetFileName(std::int32_t HD, std::int32_t imtype, const QString& lpfilename);

    // Parameter files: TRUE when the record was written.
    bool AddParamString(std::int32_t command, const QString& lptext, const QString& filename);
    bool AddParamLong(std::int32_t command, std::int32_t lpdata, const QString& filename);
    bool AddParamDouble(std::int32_t command, double dmdata, const QString& filename);
    // flags 0 reads the file as EvenParam events, 1 deletes it, else removes the
    // folder of that name. Always TRUE.
    bool EvenParam(const QString& filename, std::int32_t flags);

    // Tray icon.
    void ShowIt();
    void HideIt();
    // Handler of the tray callback: a left or right button press brings the host back.
    long TrayIconClick(long lParam);
    void AboutBox();

    // For tests and diagnostics.
    platform::ITrayIcon* TrayIcon() const { return m_tray.get(); }
    platform::AnimatedTrayIcon* TrayAnimation() const { return m_animation.get(); }

protected:
    void OnPairNotify(PairNotify code, CPairConnection& socket, const pair_wire::MessageRecord* record) override;

private:
    void EnsureTray();
    bool StartServer(const QString& lptitle, std::int32_t port, platform::AsyncSocket::ListenScope scope);
    bool Send(const QString& lptitle, std::int32_t command, std::int32_t type, const std::string& payload);

    // The titles of the connection that raised the last message event, as hosts see
    // them, so a run of messages on one connection converts its titles once. Keyed by
    // the connection's handle (never reused) and, for an accepted connection, its
    // hello (which may rename the remote side).
    struct ShownTitles {
        std::int32_t handle = 0;
        std::uint64_t hello = 0;
        QString remote;  // accepted: the remote title; link: the link's title
        QString server;  // accepted: the listener's title
    };
    const ShownTitles& TitlesOf(CPairConnection& socket);

    std::unique_ptr<platform::ITrayIcon> m_tray;
    std::unique_ptr<platform::AnimatedTrayIcon> m_animation;
    ShownTitles m_shownTitles;
    std::int32_t m_eventConnection = 0;
};

// The library's server module: class registration and the class factory.
platform::ServerModule& CorvinaModule();
