/*
 * Builds the server's main window and wires its parts together: the hidden link control, the
 * session server on it, the image store and send queue sharing the database and sessions, the send
 * queue's box and the registration desk pane. Commands the session server hands on go to the send
 * queue or the image store, and ended sessions are reported to the image store. Initialise must
 * run after construction and show: it loads users and the database, scans leftover send jobs,
 * posts the first hide, starts listening and starts the one-second timer that drives the send
 * queue. Close requests only hide the window; ShutDown, guarded by m_ending, ends it.
 */
#include "report_server/CRegistrationDlg.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "report_server/COfflinePathDlg.h"
#include "report_server/CUserAdminDlg.h"
#include "report_server/DictQuickInputBox.h"
#include "report_server/RegistrationDesk.h"
#include "report_server/RegistrationDeskPane.h"
#include "report_server/sessions/CSessionServer.h"
#include "report_server/sessions/CorvinaSessionLink.h"
#include "report_server/store/ImageStore.h"
#include "report_server/store/SendQueue.h"
#include "report_server/store/SendQueueBox.h"
#include "intake/storage/CSendImageCtrl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// The window's small icon picture; reports clicks with the modifiers held.
class ClickableIcon : public QLabel {
public:
    ClickableIcon(std::function<void(Qt::KeyboardModifiers)> onClick, QWidget* parent)
        : QLabel(parent), m_onClick(std::move(onClick))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onClick(event->modifiers());
    }

private:
    std::function<void(Qt::KeyboardModifiers)> m_onClick;
};

}  // namespace

CRegistrationDlg::CRegistrationDlg(ServerState& state, QWidget* parent)
    : QDialog(parent), m_state(state)
{
    setWindowTitle(QString::fromUtf8(kCaption));
    QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    setWindowIcon(icon);

    m_link = new CCorvinaCtrl(this);
    m_link->hide();
    // Only ShowIt with at least one argument is acted on; an argument that is not a 32-bit integer
    // counts as 1, which shows the window.
    m_link->Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CCorvinaCtrl::EVENT_ShowIt && !args.empty())
            OnShowIt(args[0].ToI4().value_or(1));
    });
    // Each part is built after what it refers to: the session server needs the link, the image
    // store needs the sessions and m_storeLink, and the send queue needs both plus m_sendControl
    // and m_imageStore.
    m_sessions = std::make_unique<CSessionServer>(m_state.Database(), m_state.Users(), *m_link);
    m_sendControl = new CSendImageCtrl();
    m_sendControl->setParent(this);
    m_sendControl->hide();
    m_storeLink = std::make_unique<CorvinaSessionLink>(*m_link);
    m_imageStore = std::make_unique<ImageStore>(m_state.Database(), *m_sessions, *m_storeLink,
                                                [this] { return m_state.BackPath(); });
    m_sendQueue = std::make_unique<SendQueue>(m_state.Database(), *m_sessions, *m_storeLink, *m_sendControl,
                                              *m_imageStore, m_state.TempFolder());
    m_sessions->SetOtherCommandHandler([this](CClientSession& session, std::int32_t command, const QString& text) {
        // Command 17 goes to the send queue; every other command the session server hands on goes
        // to the image store.
        if (command == 17)
            m_sendQueue->OnSendRequest(session, text);
        else
            m_imageStore->OnCommand(session, command, text);
    });
    m_sessions->SetSessionEndHandler([this](std::uint64_t sessionId) { m_imageStore->SessionEnded(sessionId); });

    setFont(DeskFont());
    m_icon = new ClickableIcon([this](Qt::KeyboardModifiers m) { IconClicked(m); }, this);
    m_icon->setPixmap(icon.pixmap(32, 32));
    m_status = new QLabel(this);
    m_status->setWordWrap(true);

    // The registration desk: patients, requests, commands, states, dictionary.
    m_desk = std::make_unique<RegistrationDesk>(
        DeskTables{m_state.Database(), m_state.Patients(), m_state.Requests(), m_state.Reports(),
                   m_state.Dictionary()},
        m_state.Settings(), m_state.RequestCounter());
    m_deskPane = new RegistrationDeskPane(*m_desk, this);
    connect(m_deskPane, &RegistrationDeskPane::StatusChanged, this, &CRegistrationDlg::SetStatus);
    connect(m_deskPane, &RegistrationDeskPane::UserAdminRequested, this, &CRegistrationDlg::OpenUserAdmin);
    connect(m_deskPane, &RegistrationDeskPane::ShutDownRequested, this, &CRegistrationDlg::ShutDown);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addWidget(m_status, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_deskPane, 1);
    m_sendBox = new SendQueueBox(*m_sendQueue, this);
    layout->addWidget(m_sendBox);
    resize(900, 560);

    // The about item of the window's menu (its context menu here).
    auto* about = new QAction(QStringLiteral("关于 Dunmark(&A)..."), this);
    connect(about, &QAction::triggered, this, [this] {
        platform::ShowMessage(QString::fromUtf8(kCaption), QStringLiteral("关于 Dunmark"),
                              platform::MessageBoxStyle::kIconInformation, this);
    });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Each tick advances the send queue and redraws its box; the timer is only started at the end
    // of Initialise.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CRegistrationDlg::OnTimer);
}

// Teardown runs in reverse of dependency: the send box before the queue it shows, the queue before
// the image store and sessions it uses, the send control after the queue, the desk pane before the
// desk, and the database is closed only when none of them are left.
CRegistrationDlg::~CRegistrationDlg()
{
    m_timer.stop();
    delete m_sendBox;
    m_sendBox = nullptr;
    m_sendQueue.reset();
    m_imageStore.reset();
    m_sessions.reset();
    delete m_sendControl;
    m_sendControl = nullptr;
    delete m_deskPane;
    m_deskPane = nullptr;
    m_desk.reset();
    m_state.CloseDatabase();
}

std::int32_t CRegistrationDlg::ServerPort()
{
    // Worked: "8080" gives 8080, while "8080x" stops strtol at 'x' and "0" or "70000" are out of
    // range, so each of these logs a warning and falls back to 31029; an unset or empty variable
    // gives 31029 without a warning.
    if (const char* text = std::getenv("DUNMARK_PORT"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        long port = std::strtol(text, &end, 10);
        if (*end == '\0' && port > 0 && port < 65536)
            return static_cast<std::int32_t>(port);
        LOG_WARNING("DUNMARK_PORT \"" << text << "\" is no port number; using " << kServerPort);
    }
    return kServerPort;
}

void CRegistrationDlg::Initialise()
{
    m_state.PrepareFolders();
    QStringList problems;
    platform::Status users = m_state.LoadUsers();
    if (!users) {
        LOG_ERROR(users.text());
        problems << QString::fromStdString(users.text());
    }
    if (!m_state.OpenDatabase())
        problems << QString::fromStdString(m_state.DatabaseProblem());
    // An empty problem list clears the status line; several problems are shown one per line.
    SetStatus(problems.join('\n'));
    // Send jobs an earlier run left unfinished go first.
    m_sendQueue->StartupScan();

    // Starts hidden in the notification area.
    QTimer::singleShot(0, this, [this] { CloseRequest(false); });
    m_listening = m_link->CreateServer(QString::fromUtf8(kServerTitle), ServerPort());
    if (!m_listening)
        LOG_ERROR("the link server \"" << kServerTitle << "\" does not listen on port " << ServerPort());
    m_timer.start();
}

void CRegistrationDlg::CloseRequest(bool ctrlHeld)
{
    if (ctrlHeld) {
        ShutDown();
        return;
    }
    m_link->HideIt();  // raises ShowIt(0), on which the window hides
}

void CRegistrationDlg::ShutDown()
{
    // Repeated calls return at once, so the server is closed and Ended is emitted only once.
    if (m_ending)
        return;
    m_ending = true;
    m_timer.stop();
    m_link->CloseServer(QString::fromUtf8(kServerTitle));
    m_listening = false;
    QDialog::done(QDialog::Rejected);
    hide();
    // Ended comes last, after the window is hidden; CServerApp connects it queued to quit.
    emit Ended();
}

void CRegistrationDlg::closeEvent(QCloseEvent* event)
{
    // Once the server is shutting down, the close that ends the program (the
    // application closes its windows before it quits) goes through: without a
    // notification area the window is still on screen, minimised, then.
    if (m_ending) {
        event->accept();
        return;
    }
    event->ignore();
    CloseRequest(QApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
}

void CRegistrationDlg::reject()
{
    // Esc is a close request too, never an end of the program by itself.
    CloseRequest(QApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
}

void CRegistrationDlg::OnShowIt(std::int32_t flags)
{
    // After ShutDown, link events no longer bring the window back.
    if (m_ending)
        return;
    if (flags == 0) {
        hide();
    } else {
        show();
        raise();
        activateWindow();
    }
}

void CRegistrationDlg::OnTimer()
{
    ++m_ticks;
    m_sendQueue->Tick();
    m_sendBox->Refresh();
}

void CRegistrationDlg::IconClicked(Qt::KeyboardModifiers modifiers)
{
    // Ctrl and Shift must both be held; either one alone does nothing.
    if (!modifiers.testFlag(Qt::ControlModifier) || !modifiers.testFlag(Qt::ShiftModifier))
        return;
    COfflinePathDlg dialog(QString::fromStdString(m_state.BackPath()), this);
    dialog.exec();
    // The text is applied however the dialog was closed.
    ApplyOfflinePath(dialog.Text());
}

void CRegistrationDlg::ApplyOfflinePath(const QString& text)
{
    bool changed = false;
    // A failed change is logged and shown in the status line; a successful one leaves the status
    // line as it is.
    platform::Status status = m_state.ChangeBackPath(text.toStdString(), &changed);
    if (!status) {
        LOG_ERROR("offline storage path: " << status.text());
        SetStatus(QString::fromStdString(status.text()));
    }
}

void CRegistrationDlg::OpenUserAdmin()
{
    UserAdminModel model(m_state.Users(), m_state.UserFile(), m_state.BaseFolder());
    CUserAdminDlg dialog(model, QString::fromStdString(m_state.BaseFolder().string()), this);
    dialog.exec();
}

void CRegistrationDlg::SetStatus(const QString& text)
{
    m_status->setText(text);
}

QString CRegistrationDlg::StatusText() const
{
    return m_status->text();
}
