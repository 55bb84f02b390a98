#pragma once
// The logic of the main window mainwin: start-up (Form_Load), size changes
// (Form_Resize with the layout model), closing (Form_Unload), the handlers of the
// message-link control's events through one dispatch table, and the login road
// (report link, user list, login box, outcome, "用户登记"). It drives the Qt face
// through IMainWindowFace and the hosted controls through their interfaces; the
// link is the real message-link control, whose events it connects in its
// constructor. UI thread only. A lost link ends the program with a message naming
// it, after a recovery copy of a report being written and draining both links.

#include "workstation/core/HostedControls.h"
#include "workstation/core/LinkDispatchTable.h"
#include "workstation/core/WorkstationHooks.h"
#include "workstation/core/WorkstationLayout.h"
#include "workstation/core/WorkstationState.h"

#include "platform/automation/EventSource.h"

#include <QtCore/QDate>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class CCorvinaCtrl;
class IMainWindowFace;

class MainWindowLogic {
public:
    static constexpr std::int32_t kLocalPeerPort = 31028;
    static inline const QString kBoxCaption = QStringLiteral("Merevane");

    MainWindowLogic(WorkstationState& state, CCorvinaCtrl& link, IMainWindowFace& face, HostedControls controls);
    ~MainWindowLogic();
    MainWindowLogic(const MainWindowLogic&) = delete;
    MainWindowLogic& operator=(const MainWindowLogic&) = delete;

    void SetHooks(WorkstationHooks hooks) { m_hooks = std::move(hooks); }
    WorkstationHooks& Hooks() { return m_hooks; }
    // The local peer's port (31028 unless a test or the run command sets another).
    void SetLocalPeerPort(std::int32_t port) { m_localPort = port; }
    // Name and password to confirm the login box with as soon as the user list
    // arrives (the run command's credentials file), for the first login only. The
    // password stays in memory only, until that login was sent.
    void SetAutoLogin(const QString& user, const QString& password);
    bool HasAutoLogin() const { return m_autoLogin.has_value(); }

    // Form_Load, steps 1-8.
    void FormLoad();
    // Form_Resize with the window's outer size in twips.
    void FormResize(double windowWidth, double windowHeight);
    // The tab switch's lazy layout: lays out a due panel and applies the layout.
    void TabShown(int tab);
    // The window is asked to close. While a report is being written a recovery copy
    // of it is kept first, then the user is asked whether to give up the report
    // unsaved, as "放弃保存" does; false keeps the window open.
    bool QueryUnload();
    // Form_Unload: closes the viewer's studies, the palette and the exam sheet, and
    // drains both links.
    void FormUnload();

    // The splash box unloaded: link to the local peer.
    void SplashUnloaded();
    // Login box: "确定" with the password box's text; the box unloaded (by any means).
    void LoginOk(const QString& password);
    void LoginUnloaded();
    // Button "用户登记".
    void Command4_Click();

    // Event handlers of the message-link control (public for the dispatch tests).
    void Corvina1_GetCommandStatus(const QString& title, std::int32_t status);
    void Corvina1_PutCommandMessage(const QString& title, std::int32_t command, const QString& message);
    void Corvina1_PutCommandLong(const QString& title, std::int32_t command, std::int32_t value);
    void Corvina1_PutCommandDouble(const QString& title, std::int32_t command, double value);
    void Corvina1_EvenParam(std::int32_t command, std::int32_t type, const QString& text, std::int32_t longValue,
                            double doubleValue);

    WorkstationState& State() { return m_state; }
    WorkstationLayout& Layout() { return m_layout; }
    LinkDispatchTable& Dispatch() { return m_dispatch; }
    const HostedControls& Controls() const { return m_controls; }
    void SetSendHostLists(ISendHostLists* lists) { m_controls.sendHosts = lists; }
    bool Ended() const { return m_ended; }

    // "yyyy年mm月dd日" of a date.
    static QString DateText(const QDate& date);

private:
    void BuildDispatchTable();
    void OnLinkEvent(platform::DispId id, std::span<const platform::Variant> args);
    std::optional<LinkSide> SideOf(const QString& title) const;
    void OpenReportLink();
    void LoadLoginBox();
    void UsersEnd();
    void LoginEnd();
    void RecordFieldsBegin();
    void RecordField(std::int32_t n, const QString& text);
    void RecordFieldsEnd();
    void HostName(const QString& text);
    void HostColumn(int column, const QString& text);
    void LinkLost(LinkSide side);
    void DrainLinks();
    // The record of the report being written, with the open section's text, to
    // data/recovery/; the file written, empty when none was.
    QString SaveRecoveryCopy();

    struct Identity {
        QString userName, userCode, department, group, device, dateText;
    };

    WorkstationState& m_state;
    CCorvinaCtrl& m_link;
    IMainWindowFace& m_face;
    HostedControls m_controls;
    WorkstationHooks m_hooks;
    WorkstationLayout m_layout;
    LinkDispatchTable m_dispatch;
    platform::SinkCookie m_cookie = 0;
    std::int32_t m_localPort = kLocalPeerPort;
    std::optional<Identity> m_previousIdentity;  // the login that a re-login may fall back to
    struct Credentials {
        QString user, password;
    };
    std::optional<Credentials> m_autoLogin;
    bool m_ended = false;
    std::unique_ptr<QObject> m_context;  // queued calls die with the logic
};
