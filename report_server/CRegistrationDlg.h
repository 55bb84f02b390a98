#pragma once
// The report server's main window ("检查登记系统 v2.01.03a"): hosts the message-link
// control as the server "dunmark", starts hidden in the notification area, hides
// again on every close request unless Ctrl is held, runs the one-second timer, and
// opens the offline storage path dialog (icon clicked with Ctrl and Shift) and the
// user administration dialog. Its registration desk (patients, requests, the
// dictionary quick input and request execution) is a RegistrationDesk shown by a
// RegistrationDeskPane. UI thread only; failures are logged and shown in the
// window's status line, never in a message box.

#include "report_server/ServerState.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>

class CCorvinaCtrl;
class CSendImageCtrl;
class CSessionServer;
class CorvinaSessionLink;
class ImageStore;
class SendQueue;
class SendQueueBox;
class QLabel;
class RegistrationDesk;
class RegistrationDeskPane;

class CRegistrationDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "检查登记系统 v2.01.03a";
    static constexpr const char* kServerTitle = "dunmark";
    static constexpr std::int32_t kServerPort = 31029;

    explicit CRegistrationDlg(ServerState& state, QWidget* parent = nullptr);
    ~CRegistrationDlg() override;

    // The start-up steps of the window: folders, users, database, the posted close
    // request, the link server and the timer.
    void Initialise();

    // The link port: 31029, or the environment variable DUNMARK_PORT when it holds
    // a port number (tests and a second installation on one machine).
    static std::int32_t ServerPort();

    // A close request: ends the program when ctrlHeld, else hides to the tray.
    void CloseRequest(bool ctrlHeld);
    // The "关闭系统" button: closes the server and ends the program.
    void ShutDown();
    // A click on the window's icon; only Ctrl and Shift together open the dialog.
    void IconClicked(Qt::KeyboardModifiers modifiers);
    // After the offline storage path dialog closed with text.
    void ApplyOfflinePath(const QString& text);

    CCorvinaCtrl* Link() const { return m_link; }
    bool ServerListening() const { return m_listening; }
    int TimerTicks() const { return m_ticks; }
    QString StatusText() const;

    // The registration desk and its face.
    RegistrationDesk& Desk() { return *m_desk; }
    RegistrationDeskPane* DeskPane() const { return m_deskPane; }

signals:
    void Ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnShowIt(std::int32_t flags);
    void OnTimer();
    void OpenUserAdmin();
    void SetStatus(const QString& text);

    ServerState& m_state;
    CCorvinaCtrl* m_link = nullptr;
    std::unique_ptr<CSessionServer> m_sessions;  // the clients' sessions on m_link
    // The image store (5000-5099) and the send queue (17) with its send control.
    CSendImageCtrl* m_sendControl = nullptr;
    std::unique_ptr<CorvinaSessionLink> m_storeLink;
    std::unique_ptr<ImageStore> m_imageStore;
    std::unique_ptr<SendQueue> m_sendQueue;
    SendQueueBox* m_sendBox = nullptr;
    std::unique_ptr<RegistrationDesk> m_desk;
    RegistrationDeskPane* m_deskPane = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_status = nullptr;
    QTimer m_timer;
    bool m_listening = false;
    bool m_ending = false;
    int m_ticks = 0;
};
