/*
 * Turns the message-link control's events into changes of the shared WorkstationState, the hosted
 * controls, the face and the hooks. The constructor fills the dispatch table, gives the layout
 * model its per-panel set-ups and only then subscribes, so every event goes through OnLinkEvent,
 * is mapped to a side by its link title and is handed to one table row. Start-up runs as a chain:
 * SplashUnloaded links to the local peer, whose server address and port open the report link,
 * whose user list, login fields and login end drive the login box. m_ended is shared by every path
 * that ends the program, so only the first of them acts, and later close requests pass without a
 * question.
 */
#include "workstation/core/MainWindowLogic.h"

#include "workstation/controls/ICaptureControl.h"
#include "workstation/controls/IInputMethodControl.h"
#include "workstation/controls/IReportContentControl.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/controls/ISendHostLists.h"
#include "workstation/controls/IStudyTabs.h"
#include "workstation/controls/IViewerControl.h"
#include "workstation/core/IMainWindowFace.h"
#include "workstation/core/RecoveryCopies.h"

#include "common/report_controls/ILarderCtrl.h"
#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/paths/PathNames.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/text/FormNumbers.h"
#include "platform/text/GbkCodec.h"

#include <QtCore/QDate>
#include <QtCore/QTimer>

#include <exception>
#include <filesystem>
#include <utility>

using namespace link_commands;

namespace {

// The address of the local link: the peer runs on this host and listens on loopback.
const QString kLoopback = QStringLiteral("127.0.0.1");

// Gives the folder's text with a trailing '/' added when it lacks one: "data" becomes "data/",
// while "data/" stays as it is.
QString FolderText(const std::filesystem::path& folder)
{
    QString text = QString::fromStdString(folder.string());
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

}  // namespace

MainWindowLogic::MainWindowLogic(WorkstationState& state, CCorvinaCtrl& link, IMainWindowFace& face,
                                 HostedControls controls)
    : m_state(state), m_link(link), m_face(face), m_controls(controls), m_context(std::make_unique<QObject>())
{
    // The table is filled before Advise below, so the first event delivered already finds its
    // rows.
    BuildDispatchTable();
    // The layout model keeps these per-panel set-ups; each one checks its control pointer first,
    // because any HostedControls entry may be null.
    m_layout.SetSetUps({
        .worklist =
            [this] {
                // The remainder keeps a non-negative option index within 0..2, so an index of 4
                // selects option 1.
                m_face.SelectInputOption(m_state.InputMethodIndex % 3);
                m_face.AddTreeRoot(QStringLiteral("root1"), QStringLiteral("本地报告库"), 6);
                m_face.AddTreeRoot(QStringLiteral("root2"), QStringLiteral("待写报告"), 1);
                m_face.AddTreeRoot(QStringLiteral("root3"), QStringLiteral("网上邻居"), 10);
            },
        .write =
            [this] {
                if (m_controls.reportContent)
                    m_controls.reportContent->OpenContent(QString());
            },
        .format =
            [this] {
                if (!m_controls.reportFormat)
                    return;
                m_controls.reportFormat->NewFormat();
                m_controls.reportFormat->SetEditMode(1, 1);
                // The part list comes from the data folder's format/part subfolder, passed through
                // FolderText so it ends in '/'.
                m_controls.reportFormat->ListParts(FolderText(platform::DataFolder() / "format" / "part"));
            },
        .image =
            [this] {
                if (m_controls.viewer)
                    m_controls.viewer->CallAPI(2, 0, 0);
            },
        .capture =
            [this] {
                if (!m_controls.capture)
                    return;
                // The image path is the one the local peer sent with CMD_IMAGE_PATH; before that
                // message it is whatever the state already held.
                m_controls.capture->SetImagePath(m_state.CaptureImagePath);
                m_controls.capture->SetCurrentPath(FolderText(platform::ProgramFolder()));
            },
    });
    // The cookie is what the destructor hands back to Unadvise; the callback captures this, so the
    // subscription has to end before the logic does.
    m_cookie = m_link.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        // Raised from inside the control: nothing may escape back into it.
        try {
            OnLinkEvent(id, args);
        } catch (const std::exception& e) {
            LOG_ERROR("link event " << id << ": " << e.what());
        } catch (...) {
            LOG_ERROR("link event " << id << ": unknown failure");
        }
    });
}

MainWindowLogic::~MainWindowLogic()
{
    // A zero cookie means Advise gave nothing to undo.
    if (m_cookie != 0)
        m_link.Unadvise(m_cookie);
}

void MainWindowLogic::SetAutoLogin(const QString& user, const QString& password)
{
    m_autoLogin = Credentials{user, password};
}

QString MainWindowLogic::DateText(const QDate& date)
{
    // Each part is zero-padded to its width, four digits for the year and two for month and day,
    // so month 3 appears as "03".
    return QStringLiteral("%1年%2月%3日")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// --- start-up, size, close ----------------------------------------------------------

void MainWindowLogic::FormLoad()
{
    // SplashUnloaded, run once this splash is unloaded, is what starts the local link.
    m_face.ShowSplash();
    m_layout.init_flags1 = m_layout.init_flags2 = m_layout.init_flags3 = m_layout.init_flags4 = 0;
    m_state.PatientDaySpan = QStringLiteral("7");
    if (m_controls.viewer)
        m_controls.viewer->SetCurrentPath(FolderText(platform::DataFolder()));
    // Both link states start at 1; Corvina1_GetCommandStatus later overwrites them with the
    // reported status, where 0 keeps the program running and any other value ends it.
    m_state.LocalLinkState = 1;
    m_state.ReportLinkState = 1;
    const QString host = m_link.GetHostName();
    // These titles are how SideOf tells incoming events apart; on a host named "ws" they are
    // "localws" and "reportws".
    m_state.LocalLinkTitle = QStringLiteral("local") + host;
    m_state.ReportLinkTitle = QStringLiteral("report") + host;
    m_state.SectionTabsBuilt = false;
    if (m_controls.record) {
        m_controls.record->Reset();
        m_controls.record->LoadTemplate(
            QString::fromStdString((platform::DataFolder() / "format" / "value" / "default.dat").string()));
    }
    // Tabs 1 to 5 and the strip start disabled; the strip is enabled again by LoginEnd and by
    // several link handlers, and RecordFieldsEnd enables the capture and image tabs.
    for (int tab = 1; tab <= 5; ++tab)
        m_face.SetTabEnabled(tab, false);
    m_face.SetTabStripEnabled(false);
}

void MainWindowLogic::FormResize(double windowWidth, double windowHeight)
{
    // The layout model gets the current tab along with the size; the field page hook runs only
    // while the worklist tab is showing, and ApplyLayout comes last so the widgets receive the new
    // rectangles.
    const int tab = m_face.CurrentTab();
    m_layout.FormResize(windowWidth, windowHeight, tab);
    if (tab == WorkstationLayout::kWorklistTab && m_hooks.refreshFieldPage)
        m_hooks.refreshFieldPage();
    m_face.ApplyLayout();
}

void MainWindowLogic::TabShown(int tab)
{
    // ApplyLayout runs only when LayoutIfDue returns true, so showing a tab with nothing due moves
    // no widgets.
    if (m_layout.LayoutIfDue(tab))
        m_face.ApplyLayout();
}

bool MainWindowLogic::QueryUnload()
{
    // Once the program is ending, or when no report is being written, closing goes ahead without a
    // question.
    if (m_ended || m_state.ReportBeingWritten != 1)
        return true;
    // The copy is kept whatever the answer: a "是" ends the program, a "否" keeps
    // writing, and a crash or kill meanwhile loses nothing either.
    const QString copy = SaveRecoveryCopy();
    QString question = QStringLiteral("正在编写的报告还没有保存。\n放弃保存并关闭程序吗？");
    if (!copy.isEmpty())
        question += QStringLiteral("\n\n已写的内容保存在恢复副本 %1 中。").arg(copy);
    using namespace platform::MessageBoxStyle;
    // kDefaultButton2 makes the second button (No) the default, so a stray Enter keeps the window
    // open; only Yes returns true.
    return platform::ShowMessage(question, kBoxCaption, kYesNo | kIconQuestion | kDefaultButton2) ==
           platform::MessageBoxResult::Yes;
}

void MainWindowLogic::FormUnload()
{
    // Handle 0 closes every open study, and this happens before DrainLinks.
    if (m_controls.viewer)
        m_controls.viewer->CloseDicom(0);
    // A non-zero menubar_flags is taken to mean a loaded palette; each hook may be unset, so each
    // is checked before the call.
    if (m_state.menubar_flags != 0 && m_hooks.unloadPalette)
        m_hooks.unloadPalette();
    if (m_state.ExamSheetOpen == 1 && m_hooks.unloadExamSheet)
        m_hooks.unloadExamSheet();
    DrainLinks();
}

void MainWindowLogic::DrainLinks()
{
    // What the handlers queued (the state blocks of CloseDicom) reaches the peers
    // before the links go.
    m_link.CloseLink(m_state.LocalLinkTitle);
    // The local link is closed before the report link.
    m_link.CloseLink(m_state.ReportLinkTitle);
}

// --- splash and login ---------------------------------------------------------------

void MainWindowLogic::SplashUnloaded()
{
    // Only the local link opens here; the report link waits for the server address and then the
    // port that the local peer sends.
    m_link.LinkServer(m_state.LocalLinkTitle, kLoopback, m_localPort);
}

void MainWindowLogic::OpenReportLink()
{
    // Uses the address and port stored from the local peer; the box is loaded and its user list
    // emptied before CMD_LIST_USERS, so the CMD_USER_ROW replies fill a fresh list and
    // CMD_USERS_END leads to UsersEnd. Command4_Click takes the same path for a re-login.
    m_link.LinkServer(m_state.ReportLinkTitle, m_state.ReportHostAddress, m_state.ReportHostPort);
    LoadLoginBox();
    m_face.ClearLoginUsers();
    m_link.SaveCommand(m_state.ReportLinkTitle, CMD_LIST_USERS, QString());
}

void MainWindowLogic::LoadLoginBox()
{
    // Loading the box empties LoginDevice; the identity of an earlier login is kept
    // so that closing the box without a new login keeps the program running with it.
    if (!m_state.LoginDevice.isEmpty())
        m_previousIdentity = Identity{m_state.LoginUserName, m_state.LoginUserCode, m_state.LoginDepartment,
                                      m_state.LoginGroup,    m_state.LoginDevice,   m_state.LoginDateText};
    // From here on an empty LoginDevice means that no login has succeeded: LoginEnd rejects on it,
    // and LoginUnloaded falls back or ends on it.
    m_state.LoginDevice.clear();
    m_face.LoadLogin();
}

void MainWindowLogic::UsersEnd()
{
    // With no users listed, the box opens with nothing selected.
    if (m_face.LoginUserCount() > 0)
        m_face.SelectFirstLoginUser();
    m_face.SetTabStripEnabled(false);
    m_face.ShowLogin();
    // The credentials serve the first login only: "用户登记" later is the user's.
    if (std::optional<Credentials> credentials = std::exchange(m_autoLogin, std::nullopt)) {
        m_face.SetLoginUserText(credentials->user);
        LoginOk(credentials->password);
    }
}

void MainWindowLogic::LoginOk(const QString& password)
{
    // A name or password GBK cannot carry never reaches the link (whose warning
    // would print the text): the box stays as it was, with a beep.
    if (!platform::QStringToGbk(password) || !platform::QStringToGbk(m_face.LoginUserText())) {
        platform::MessageBeep();
        return;
    }
    // The name is taken from the box only after both texts pass the check; the user goes before
    // the password on the report link.
    m_state.LoginUserName = m_face.LoginUserText();
    m_link.SaveCommand(m_state.ReportLinkTitle, CMD_LOGIN_USER, m_state.LoginUserName);
    m_link.SaveCommand(m_state.ReportLinkTitle, CMD_LOGIN_PASSWORD, password);
    // OK stays disabled until LoginEnd, which enables it again when the login is rejected.
    m_face.SetLoginOkEnabled(false);
}

void MainWindowLogic::LoginEnd()
{
    // LoginDevice is filled only by the server's CMD_LOGIN_DEVICE reply; reaching CMD_LOGIN_END
    // without it means the login was not accepted, and the box stays open.
    if (m_state.LoginDevice.isEmpty()) {
        platform::MessageBeep();
        m_face.SetLoginOkEnabled(true);
        return;
    }
    const QString today = DateText(QDate::currentDate());
    const QString user = m_face.LoginUserText();
    // For example, user "a" on device "d1" gives "注册用户：a  设备:d1  日期:" followed by the date text.
    m_face.SetStatusText(QStringLiteral("注册用户：") + user + QStringLiteral("  设备:") + m_state.LoginDevice +
                         QStringLiteral("  日期:") + today);
    // The fallback is dropped before the box is unloaded, and LoginDevice is set, so the
    // LoginUnloaded that follows returns at once.
    m_previousIdentity.reset();
    m_face.UnloadLogin();
    m_face.SetButtonEnabled(QStringLiteral("Command4"), true);
    m_face.SetTabStripEnabled(true);
    // The worklist is requested for the login date, the same text shown on the status line.
    m_state.LoginDateText = today;
    if (m_hooks.requestWorklist)
        m_hooks.requestWorklist(m_state.LoginDateText);
    m_face.LoggedIn(QStringLiteral("logged in as %1 (device %2)").arg(user, m_state.LoginDevice));
}

void MainWindowLogic::LoginUnloaded()
{
    // A set LoginDevice means the box closed after a successful login; m_ended means the program
    // is already ending.
    if (!m_state.LoginDevice.isEmpty() || m_ended)
        return;
    // A re-login was cancelled: the earlier identity comes back whole, and the strip that UsersEnd
    // disabled is enabled again.
    if (m_previousIdentity) {
        m_state.LoginUserName = m_previousIdentity->userName;
        m_state.LoginUserCode = m_previousIdentity->userCode;
        m_state.LoginDepartment = m_previousIdentity->department;
        m_state.LoginGroup = m_previousIdentity->group;
        m_state.LoginDevice = m_previousIdentity->device;
        m_state.LoginDateText = m_previousIdentity->dateText;
        m_previousIdentity.reset();
        m_face.SetTabStripEnabled(true);
        return;
    }
    // There is no earlier login to fall back to, so the program ends with code 0 and no message;
    // m_ended is set first, so QueryUnload lets the window close.
    m_ended = true;
    m_face.EndProgram(0, QString());
}

void MainWindowLogic::Command4_Click()
{
    // Command9 is enabled again in RecordFieldsEnd when a record arrives while no library report
    // is open.
    if (m_face.ButtonEnabled(QStringLiteral("Command9")))
        m_face.SetButtonEnabled(QStringLiteral("Command9"), false);
    OpenReportLink();
}

// --- link events --------------------------------------------------------------------

void MainWindowLogic::OnLinkEvent(platform::DispId id, std::span<const platform::Variant> args)
{
    // Each reader gives a default when an argument is missing or of another type: empty text, 0 or
    // 0.0. A PutCommandLong raised with only two arguments therefore dispatches the value 0.
    auto text = [&args](std::size_t i) { return i < args.size() ? args[i].ToBStr().value_or(QString()) : QString(); };
    auto number = [&args](std::size_t i) { return i < args.size() ? args[i].ToI4().value_or(0) : 0; };
    auto real = [&args](std::size_t i) { return i < args.size() ? args[i].ToR8().value_or(0.0) : 0.0; };
    switch (id) {
    case CCorvinaCtrl::EVENT_GetCommandStatus: Corvina1_GetCommandStatus(text(0), number(1)); break;
    case CCorvinaCtrl::EVENT_PutCommandMessage: Corvina1_PutCommandMessage(text(0), number(1), text(2)); break;
    case CCorvinaCtrl::EVENT_PutCommandLong: Corvina1_PutCommandLong(text(0), number(1), number(2)); break;
    case CCorvinaCtrl::EVENT_PutCommandDouble: Corvina1_PutCommandDouble(text(0), number(1), real(2)); break;
    case CCorvinaCtrl::EVENT_EvenParam:
        Corvina1_EvenParam(number(0), number(1), text(2), number(3), real(4));
        break;
    // Other event ids are ignored.
    default: break;
    }
}

std::optional<LinkSide> MainWindowLogic::SideOf(const QString& title) const
{
    // Titles must match exactly; an event from any other link gives no side, and every caller then
    // drops it.
    if (title == m_state.LocalLinkTitle)
        return LinkSide::Local;
    if (title == m_state.ReportLinkTitle)
        return LinkSide::Report;
    return std::nullopt;
}

void MainWindowLogic::Corvina1_GetCommandStatus(const QString& title, std::int32_t status)
{
    const std::optional<LinkSide> side = SideOf(title);
    if (!side)
        return;
    (*side == LinkSide::Local ? m_state.LocalLinkState : m_state.ReportLinkState) = status;
    // The status is first stored for the side the title names; a 0 on the local link is answered
    // with CMD_LOCAL_LINKED, and on the report link it is only recorded.
    if (status == 0) {
        if (*side == LinkSide::Local)
            m_link.SaveDataForLong(m_state.LocalLinkTitle, CMD_LOCAL_LINKED, 0);
        return;
    }
    // The failing link may still be inside its own callback: end after it returned.
    const LinkSide lost = *side;
    // Each failing status queues its own LinkLost; m_ended there lets only the first of them end
    // the program.
    QTimer::singleShot(0, m_context.get(), [this, lost] { LinkLost(lost); });
}

void MainWindowLogic::Corvina1_PutCommandMessage(const QString& title, std::int32_t command, const QString& message)
{
    // The result of Dispatch is not used, so a code that no row of this link lists is dropped
    // silently.
    if (const std::optional<LinkSide> side = SideOf(title))
        m_dispatch.Dispatch(*side, PayloadKind::Text, {command, message, 0, 0});
}

void MainWindowLogic::Corvina1_PutCommandLong(const QString& title, std::int32_t command, std::int32_t value)
{
    // Only the payload field of its kind is set; the others stay empty or 0.
    if (const std::optional<LinkSide> side = SideOf(title))
        m_dispatch.Dispatch(*side, PayloadKind::Long, {command, {}, value, 0});
}

void MainWindowLogic::Corvina1_PutCommandDouble(const QString& title, std::int32_t command, double value)
{
    if (const std::optional<LinkSide> side = SideOf(title))
        m_dispatch.Dispatch(*side, PayloadKind::Double, {command, {}, 0, value});
}

void MainWindowLogic::Corvina1_EvenParam(std::int32_t command, std::int32_t /*type*/, const QString& text,
                                         std::int32_t longValue, double /*doubleValue*/)
{
    // Layout rows and columns arrive as a pair. Rows are held in PendingLayoutRows until the
    // columns arrive, so rows 2 and then columns 3 call addLayout(2, 3); columns with no rows
    // message before them reuse the last held value.
    switch (command) {
    case PARAM_LAYOUT_ROWS: m_state.PendingLayoutRows = longValue; break;
    case PARAM_LAYOUT_COLS:
        if (m_hooks.addLayout)
            m_hooks.addLayout(m_state.PendingLayoutRows, longValue);
        break;
    case PARAM_PRESET_NAME:
    case PARAM_PRESET_WIDTH:
    case PARAM_PRESET_LEVEL:
        // The three preset parameters share one hook, which learns which one it has from the
        // command and gets the text; longValue is not passed on.
        if (m_hooks.addPreset)
            m_hooks.addPreset(command, text);
        break;
    default: break;
    }
}

void MainWindowLogic::LinkLost(LinkSide side)
{
    // Both links can fail and each queues a LinkLost; only the first gets past this guard.
    if (m_ended)
        return;
    m_ended = true;
    // Studies are closed only when init_flags4 is not a multiple of 100. Then the open report is
    // copied and both links are drained, all before the face ends the program with code 1.
    if (m_layout.init_flags4 % 100 != 0 && m_controls.viewer)
        m_controls.viewer->CloseDicom(0);
    SaveRecoveryCopy();
    DrainLinks();
    const QString message = side == LinkSide::Local ? QStringLiteral("与本地数据服务的连接已断开，程序结束。")
                                                    : QStringLiteral("与报告服务器的连接已断开，程序结束。");
    m_face.EndProgram(1, message);
}

QString MainWindowLogic::SaveRecoveryCopy()
{
    // Nothing is written unless a report is being written and the record control exists;
    // QueryUnload then gets an empty result and leaves out the line about the copy.
    if (m_state.ReportBeingWritten != 1 || !m_controls.record)
        return QString();
    // The open section's text is stored into the record first, so the copy holds it too.
    if (m_hooks.storeSectionText)
        m_hooks.storeSectionText();
    // The file is chosen by the current exam number.
    const std::filesystem::path file = RecoveryCopies::OfProgram().PrepareFileOf(m_state.CurrentExamNo);
    const QString path = QString::fromStdString(file.string());
    // On success the written path is returned; a failed save is logged and gives an empty text, as
    // the no-report case does.
    if (m_controls.record->SaveRecord(path))
        return path;
    LOG_ERROR("recovery copy of the open report could not be written to " << file.string());
    return QString();
}

// --- the table ----------------------------------------------------------------------

void MainWindowLogic::RecordFieldsBegin()
{
    // The fill is not cleared while a library report is open, because RecordField then changes
    // only field 6.
    if (m_state.LibraryReportOpen == 0 && m_controls.record)
        m_controls.record->SetField(-1, QString());
}

void MainWindowLogic::RecordField(std::int32_t n, const QString& text)
{
    if (!m_controls.record)
        return;
    // With no library report open, each field 1..48 is written as it arrives.
    if (m_state.LibraryReportOpen == 0) {
        m_controls.record->SetField(n, text);
        return;
    }
    // With a library report open, only field 6 is taken. It is read back as the study UID, and
    // when there is a library path the record is saved there.
    if (n != 6)
        return;
    m_controls.record->SetField(6, text);
    m_state.CurrentStudyUID = m_controls.record->GetValue(QString(), 6);
    if (m_state.LibraryReportPath.isEmpty())
        return;
    // The exam number is read from field 48, and the index block is sent, only after a successful
    // save.
    if (m_controls.record->SaveRecord(m_state.LibraryReportPath)) {
        m_state.CurrentExamNo = m_controls.record->GetValue(QString(), 48);
        if (m_hooks.sendReportIndexBlock)
            m_hooks.sendReportIndexBlock();
    }
}

void MainWindowLogic::RecordFieldsEnd()
{
    // The strip is enabled at the end of every fill; the hooks and Command9 follow only a fill
    // made while no library report is open.
    m_face.SetTabStripEnabled(true);
    if (m_state.LibraryReportOpen == 0) {
        if (m_hooks.examRecordArrived)
            m_hooks.examRecordArrived();
        if (m_hooks.refreshFieldPage)
            m_hooks.refreshFieldPage();
        m_face.SetButtonEnabled(QStringLiteral("Command9"), true);
    }
    // Field 6 of the record decides the tabs. Exactly one of the two is enabled: capture when
    // there is no study UID, image when there is one.
    m_state.CurrentStudyUID = m_controls.record ? m_controls.record->GetValue(QString(), 6) : QString();
    const bool noStudy = m_state.CurrentStudyUID.isEmpty();
    m_face.SetTabEnabled(WorkstationLayout::kCaptureTab, noStudy);
    m_face.SetTabEnabled(WorkstationLayout::kImageTab, !noStudy);
}

void MainWindowLogic::HostName(const QString& text)
{
    ISendHostLists* lists = m_controls.sendHosts;
    // Host rows are taken only while the send dialog is open and its lists are set; otherwise they
    // are dropped.
    if (m_state.SendDialogOpen != 1 || !lists)
        return;
    // The row goes to list 0 when page 0 is visible, and to list 1 for any other page.
    lists->AddRow(lists->VisiblePage() == 0 ? 0 : 1, text);
}

void MainWindowLogic::HostColumn(int column, const QString& text)
{
    ISendHostLists* lists = m_controls.sendHosts;
    if (m_state.SendDialogOpen != 1 || !lists)
        return;
    // The column is written into the last row of the same list, so CMD_HOST_NAME has to come
    // before its address and port; if the list is empty, the text is lost.
    const int list = lists->VisiblePage() == 0 ? 0 : 1;
    const int rows = lists->RowCount(list);
    if (rows > 0)
        lists->SetSubItem(list, rows - 1, column, text);
}

void MainWindowLogic::BuildDispatchTable()
{
    using L = LinkSide;
    using K = PayloadKind;
    auto& t = m_dispatch;
    // The lambda reads m_controls.studyTabs at each call rather than at build time, and each study
    // row checks the result for null.
    auto tabs = [this] { return m_controls.studyTabs; };

    // Link state is the status event; the rest are commands by (link, kind, code).
    // The study under construction, filled by the local peer.
    for (std::int32_t code : {CMD_IMAGE_ID, CMD_IMAGE_TEXT, CMD_IMAGE_OVERLAY, CMD_IMAGE_FILE, CMD_IMAGE_ICON,
                              CMD_SERIES_UID})
        t.Set(L::Local, K::Text, code, [tabs](const LinkPayload& p) {
            // The command code is passed on unchanged as the parameter id.
            if (IStudyTabs* s = tabs())
                s->SetParamString(p.command, p.text);
        });
    t.Set(L::Local, K::Text, CMD_STUDY_DATE_TEXT, [tabs](const LinkPayload& p) {
        // The date text is stored under the id CMD_STUDY_FIELD_BASE + 12 rather than under its own
        // code.
        if (IStudyTabs* s = tabs())
            s->SetParamString(CMD_STUDY_FIELD_BASE + 12, p.text);
    });
    for (std::int32_t code : {CMD_IMAGE_STATE, CMD_IMAGE_LEVEL, CMD_IMAGE_WIDTH, CMD_IMAGE_SERIES})
        t.Set(L::Local, K::Long, code, [tabs](const LinkPayload& p) {
            if (IStudyTabs* s = tabs())
                s->SetParamLong(p.command, p.longValue);
        });
    for (std::int32_t code : {CMD_IMAGE_MEASURE, CMD_IMAGE_ZOOM})
        t.Set(L::Local, K::Double, code, [tabs](const LinkPayload& p) {
            if (IStudyTabs* s = tabs())
                s->SetParamDouble(p.command, p.doubleValue);
        });
    // CMD_STUDY_LOADING and CMD_STUDY_LOADED bracket a study. Select flags go to 1 here and back
    // to 0 at the end, when the viewer is enabled and the strip is turned on.
    t.Set(L::Local, K::Long, CMD_STUDY_LOADING, [this](const LinkPayload&) {
        if (m_controls.studyTabs)
            m_controls.studyTabs->SetSelectFlags(1);
        if (m_hooks.setupButtonStatus)
            m_hooks.setupButtonStatus(-1);
    });
    t.Set(L::Local, K::Long, CMD_STUDY_PAGE_NEW, [this](const LinkPayload&) {
        if (!m_controls.viewer || !m_controls.studyTabs)
            return;
        // Each new page gets a fresh viewer handle, and the tabs learn it before the page is
        // inserted.
        const std::int32_t hd = m_controls.viewer->NewDicom();
        m_controls.studyTabs->SetStudy(hd);
        m_controls.studyTabs->InsertPage();
    });
    t.Set(L::Local, K::Long, CMD_STUDY_LOADED, [this](const LinkPayload&) {
        if (m_controls.viewer)
            m_controls.viewer->SetEnableFlags(1);
        if (m_controls.studyTabs)
            m_controls.studyTabs->SetSelectFlags(0);
        m_face.SetTabStripEnabled(true);
    });

    // Folders and the report server, from the local peer.
    t.Set(L::Local, K::Text, CMD_IMAGE_PATH, [this](const LinkPayload& p) { m_state.CaptureImagePath = p.text; });
    t.Set(L::Local, K::Text, CMD_REPORT_DIR, [this](const LinkPayload& p) { m_state.ReportFilePrefix = p.text; });
    t.Set(L::Local, K::Text, CMD_SERVER_ADDRESS, [this](const LinkPayload& p) { m_state.ReportHostAddress = p.text; });
    // The port arrives after the address, and its arrival opens the report link with both.
    t.Set(L::Local, K::Long, CMD_SERVER_PORT, [this](const LinkPayload& p) {
        m_state.ReportHostPort = p.longValue;
        OpenReportLink();
    });
    // This handler does nothing, but because the row exists the code counts as handled.
    t.Set(L::Local, K::Long, CMD_PEER_STATE, [](const LinkPayload&) {});

    // Host rows of the send dialog.
    t.Set(L::Local, K::Text, CMD_HOST_NAME, [this](const LinkPayload& p) { HostName(p.text); });
    t.Set(L::Local, K::Text, CMD_HOST_ADDRESS, [this](const LinkPayload& p) { HostColumn(1, p.text); });
    t.Set(L::Local, K::Long, CMD_HOST_PORT, [this](const LinkPayload& p) {
        // The port number is turned into text for column 2.
        HostColumn(2, QString::fromStdString(platform::Str(p.longValue)));
    });

    // The library tree (its rows go to the tree's handler); the ends enable the strip.
    for (std::int32_t code : {CMD_PATIENTS_BEGIN, CMD_PATIENTS_DATE, CMD_PATIENTS_ROW, CMD_PATIENTS_END,
                              CMD_REPORTS_BEGIN, CMD_REPORTS_TEXT1, CMD_REPORTS_TEXT2, CMD_REPORTS_TEXT3,
                              CMD_REPORTS_PATH, CMD_REPORTS_ROW, CMD_REPORTS_END})
        t.Set(L::Local, K::Text, code, [this](const LinkPayload& p) {
            // The two END codes enable the strip before the row goes to the hook, as every other
            // tree code does.
            if (p.command == CMD_PATIENTS_END || p.command == CMD_REPORTS_END)
                m_face.SetTabStripEnabled(true);
            if (m_hooks.libraryRow)
                m_hooks.libraryRow(p.command, p.text);
        });
    t.Set(L::Local, K::Text, CMD_REPORT_META_COMMIT, [this](const LinkPayload& p) {
        // Only the exact text "1" counts as stored; any other text, empty included, shows the
        // failure box.
        if (p.text == QStringLiteral("1")) {
            if (m_hooks.reportIndexStored)
                m_hooks.reportIndexStored();
        } else {
            platform::ShowMessage(QStringLiteral("无法保存报告到本地数据库！！！"), kBoxCaption);
        }
    });

    // The report server: record fill, worklist rows, login.
    t.Set(L::Report, K::Text, CMD_REPORT_FIELDS_BEGIN, [this](const LinkPayload&) { RecordFieldsBegin(); });
    // One handler serves 48 codes, and RecordField gets the offset, so CMD_REPORT_FIELD_BASE + 6
    // arrives as field 6.
    t.SetRange(L::Report, K::Text, CMD_REPORT_FIELD_BASE + 1, CMD_REPORT_FIELD_BASE + 48,
               [this](const LinkPayload& p) { RecordField(p.command - CMD_REPORT_FIELD_BASE, p.text); });
    t.Set(L::Report, K::Text, CMD_REPORT_FIELDS_END, [this](const LinkPayload&) { RecordFieldsEnd(); });
    for (std::int32_t code :
         {CMD_WORKLIST_ROW_DATE, CMD_WORKLIST_ROW_NAME, CMD_WORKLIST_ROW_EXAM_NO, CMD_WORKLIST_RUN})
        t.Set(L::Report, K::Text, code, [this](const LinkPayload& p) {
            // CMD_WORKLIST_RUN enables the strip and then goes to the hook like the row codes.
            if (p.command == CMD_WORKLIST_RUN)
                m_face.SetTabStripEnabled(true);
            if (m_hooks.worklistRow)
                m_hooks.worklistRow(p.command, p.text);
        });
    // These fields arrive before CMD_LOGIN_END, and LoginEnd then judges the login by LoginDevice
    // alone.
    t.Set(L::Report, K::Text, CMD_LOGIN_USER_CODE, [this](const LinkPayload& p) { m_state.LoginUserCode = p.text; });
    t.Set(L::Report, K::Text, CMD_LOGIN_DEPARTMENT, [this](const LinkPayload& p) { m_state.LoginDepartment = p.text; });
    t.Set(L::Report, K::Text, CMD_LOGIN_GROUP, [this](const LinkPayload& p) { m_state.LoginGroup = p.text; });
    t.Set(L::Report, K::Text, CMD_LOGIN_DEVICE, [this](const LinkPayload& p) { m_state.LoginDevice = p.text; });
    t.Set(L::Report, K::Text, CMD_LOGIN_END, [this](const LinkPayload&) { LoginEnd(); });
    // User rows fill the box that OpenReportLink loaded; CMD_USERS_END then shows it.
    t.Set(L::Report, K::Text, CMD_USER_ROW, [this](const LinkPayload& p) { m_face.AddLoginUser(p.text); });
    t.Set(L::Report, K::Text, CMD_USERS_END, [this](const LinkPayload&) { UsersEnd(); });
}
