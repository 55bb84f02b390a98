/*
 * Runs the report desk: a tree of worklist examinations and of library patients and reports, the
 * read and write pages over the hosted record control, and saving, locking, discarding and
 * printing. Install must run first, because it adds the three roots and wires the logic's hooks
 * and link replies into the desk. Requests leave over the desk link as begin, data and end
 * commands and disable the tab strip if their answer is late. Replies come row by row through
 * WorklistRow and LibraryRow, which build nodes from accumulated text. The record control's
 * ItemListed and ValueShown callbacks fill m_pages during ShowItem and EnumItems calls.
 */
#include "workstation/desk/ReportDesk.h"

#include "workstation/core/IMainWindowFace.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/RecoveryCopies.h"
#include "workstation/core/WorkstationLayout.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/controls/IReportContentControl.h"
#include "workstation/controls/IReportFormatControl.h"
#include "workstation/desk/IDeskLink.h"
#include "workstation/desk/IDeskView.h"

#include "common/report_controls/ILarderCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <filesystem>
#include <utility>

using namespace link_commands;
using Side = RecordPages::Side;

namespace {

const QString kComma(DeskTree::kComma);
// This is the lock value of a report that no user holds. A report row whose text equals it gets
// the unlocked image, and StartWriting stamps it.
const QString kFree = QStringLiteral("NULL");
const QString kWriteButton = QStringLiteral("Command9");
const QString kAppendButton = QStringLiteral("Command3");
const QString& kCaption = MainWindowLogic::kBoxCaption;
// These are the main tab indexes: fields, writing and report format. ItemListed treats the format
// tab differently from the page tabs.
constexpr int kFieldsTab = 0;
constexpr int kWriteTab = 1;
constexpr int kFormatTab = 2;

bool IsReportImage(int image) { return image == DeskTree::kReport || image == DeskTree::kLockedReport; }

// The report file path a report node's key carries after its "::".
QString KeyPath(const QString& key)
{
    const qsizetype at = key.indexOf(QStringLiteral("::"));
    // A key without "::", or one that starts with it, gives an empty path, and callers then ignore
    // the node. For example, "3::d/a.rep" gives "d/a.rep".
    return at > 0 ? key.mid(at + 2) : QString();
}

}  // namespace

ReportDesk::ReportDesk(WorkstationState& state, IMainWindowFace& face, IDeskView& view, IDeskLink& link,
                       HostedControls controls)
    : m_state(state), m_face(face), m_view(view), m_link(link), m_controls(controls),
      m_context(std::make_unique<QObject>())
{
    // This timer and the single-shot calls in this file use m_context as their context object.
    // Destroying the desk therefore drops them before they can call into a destroyed this.
    m_waitTimer = new QTimer(m_context.get());
    m_waitTimer->setSingleShot(true);
    QObject::connect(m_waitTimer, &QTimer::timeout, m_context.get(), [this] { HandOverTimedOut(); });
}

ReportDesk::~ReportDesk() = default;

void ReportDesk::Install(MainWindowLogic& logic)
{
    // The roots, in the order the window addresses them by.
    if (m_tree.Empty()) {
        // Only an empty tree gets the roots, so a second Install leaves the tree as it is and just
        // rewires the hooks.
        m_tree.Add(0, QStringLiteral("root1"), QStringLiteral("本地报告库"), DeskTree::kLibraryRoot);
        m_tree.Add(0, QStringLiteral("root2"), QStringLiteral("待写报告"), DeskTree::kWorklistRoot);
        m_tree.Add(0, QStringLiteral("root3"), QStringLiteral("网上邻居"), DeskTree::kThirdRoot);
    }
    WorkstationHooks& hooks = logic.Hooks();
    hooks.requestWorklist = [this](const QString& date) { RequestDayWorklist(date); };
    hooks.worklistRow = [this](std::int32_t command, const QString& text) { WorklistRow(command, text); };
    hooks.libraryRow = [this](std::int32_t command, const QString& text) { LibraryRow(command, text); };
    // The logic refreshes the pages when a worklist examination's record arrived.
    hooks.refreshFieldPage = [this] {
        m_awaiting = false;
        RefreshFieldPage();
    };
    // The record of the examination the user opened from the worklist has come: a
    // newer recovery copy of its report is offered once its pages show.
    hooks.examRecordArrived = [this] {
        // The answer ended the wait: the strip's delayed disable must not strike
        // after it (under the question, say).
        m_awaiting = false;
        // std::exchange consumes the pending offer, so a second arrival of the same record asks
        // nothing. A record for an examination other than the one opened is ignored.
        const QString exam = std::exchange(m_copyOfferDue, QString());
        if (exam.isEmpty() || exam != m_state.CurrentExamNo)
            return;
        // Asked after the link's callback has returned: a box's event loop inside
        // it would serve further link traffic and the desk's timers while the
        // answer is half handled.
        QTimer::singleShot(0, m_context.get(), [this, exam] { OfferWorklistCopy(exam); });
    };
    // A recovery copy of the report holds the open section as typed.
    hooks.storeSectionText = [this] { StoreSectionText(); };
    // The logic saved the library report to its own path before asking for the block.
    hooks.sendReportIndexBlock = [this] { SendReportIndexBlock(OpenReportPath()); };
    // Both answers of the peer come here, so a refusal also ends the pending hand-over.
    logic.Dispatch().Set(LinkSide::Local, PayloadKind::Text, CMD_REPORT_META_COMMIT,
                         [this](const LinkPayload& p) { IndexAnswer(p.text); });
    // A saved report and the server-code query are routed to ReportSaved and SaveAnswered
    // respectively.
    logic.Dispatch().Set(LinkSide::Report, PayloadKind::Text, CMD_REPORT_SAVED,
                         [this](const LinkPayload&) { ReportSaved(); });
    logic.Dispatch().Set(LinkSide::Report, PayloadKind::Text, CMD_SERVER_CODE_QUERY,
                         [this](const LinkPayload&) { SaveAnswered(); });
}

// --- record helpers -------------------------------------------------------------------

QString ReportDesk::Field(std::int32_t n) const
{
    // Without a record control every field reads empty, ItemIndex gives 0 and SetItem and
    // ClearRecord do nothing. Here n picks a field by number, with an empty item name.
    return m_controls.record ? m_controls.record->GetValue(QString(), n) : QString();
}

std::int32_t ReportDesk::ItemIndex(const QString& name) const
{
    return m_controls.record ? m_controls.record->ItemIndex(name) : 0;
}

void ReportDesk::SetItem(const QString& name, const QString& value)
{
    if (m_controls.record)
        m_controls.record->SetItemValue(ItemIndex(name), -1, value);
}

void ReportDesk::ClearRecord()
{
    if (m_controls.record)
        m_controls.record->SetField(-1, QString());
}

void ReportDesk::StampRecord(const QString& lock)
{
    // Writes the lock holder, the login user's name and today's date into three named items.
    // StartWriting passes the free value; ToggleLock passes the holder-to-be.
    SetItem(kLockItem, lock);
    SetItem(QStringLiteral("报告医生"), m_state.LoginUserName);
    SetItem(QStringLiteral("报告日期"), MainWindowLogic::DateText(QDate::currentDate()));
}

void ReportDesk::StoreSectionText()
{
    // Writes the write side's section text into the item named by the current section caption.
    // With no section tab there is no caption, and nothing is written.
    const QString caption = m_pages.SectionCaption(Side::Write);
    if (!caption.isEmpty())
        SetItem(caption, m_pages.Of(Side::Write).sectionText);
}

void ReportDesk::DisableWorkTabs()
{
    // Tabs 1 to 5 are disabled only while the fields tab is enabled; when tab 0 is already off,
    // the others are left as they are.
    if (m_face.TabEnabled(kFieldsTab))
        for (int tab = 1; tab <= 5; ++tab)
            m_face.SetTabEnabled(tab, false);
}

void ReportDesk::AfterTreeChange() { m_view.TreeChanged(); }
void ReportDesk::AfterPagesChange() { m_view.PagesChanged(); }

void ReportDesk::DisableStripWhileWaiting()
{
    // The strip is disabled once the answer is kStripDisableDelayMs late: disabling
    // a strip of many widgets, and enabling it again, would otherwise cost every
    // request more than the server takes to answer it.
    m_awaiting = true;
    // Each request bumps m_requests, and a timer acts only for the latest request that is still
    // awaited. For example, request 4 goes out and its reply clears m_awaiting before the delay
    // ends, so the timer for 4 finds it false and leaves the strip enabled. A request 5 sent
    // meanwhile also disarms the timer of 4.
    const std::uint64_t request = ++m_requests;
    QTimer::singleShot(kStripDisableDelayMs, m_context.get(), [this, request] {
        if (m_awaiting && request == m_requests)
            m_face.SetTabStripEnabled(false);
    });
}

void ReportDesk::FetchExam(const QString& examNo)
{
    // Asks the report side for one examination's record. The number travels as field command 1
    // between the begin and end markers, and Flush sends the batch.
    m_link.Send(LinkSide::Report, CMD_REPORT_FIELDS_BEGIN, QString());
    m_link.Send(LinkSide::Report, CMD_REPORT_FIELD_BASE + 1, examNo);
    m_link.Send(LinkSide::Report, CMD_REPORT_FIELDS_END, QString());
    m_link.Flush();
}

// --- requests -------------------------------------------------------------------------

void ReportDesk::RequestDayWorklist(const QString& date)
{
    // The old worklist rows are removed before the request, so the replies fill an empty root.
    ClearChildNodes(DeskTree::kWorklistRootId);
    m_link.Send(LinkSide::Report, CMD_WORKLIST_BEGIN, QString());
    m_link.Send(LinkSide::Report, CMD_WORKLIST_CLASS, m_state.LoginDevice);
    m_link.Send(LinkSide::Report, CMD_WORKLIST_DAYS, QStringLiteral("1"));
    // The status line keeps what stands before its date and shows the new one.
    const QString label = QStringLiteral("  日期:");
    QString status = m_face.StatusText();
    // A status line without the label, or one starting with it, is kept whole and the date is
    // appended to it.
    if (const qsizetype at = status.indexOf(label); at > 0)
        status = status.left(at + label.size());
    m_face.SetStatusText(status + date);
    m_link.Send(LinkSide::Report, CMD_WORKLIST_DATE, date);
    m_link.Send(LinkSide::Report, CMD_WORKLIST_RUN, QString());
    m_link.Flush();
    DisableStripWhileWaiting();
}

void ReportDesk::RequestPatientList(const QString& date, int node)
{
    // The node is remembered so that LibraryRow knows which node the replies fill. A second
    // request sent before the first is answered redirects every later reply to the new node.
    m_fillingNode = node;
    m_link.Send(LinkSide::Local, CMD_PATIENTS_BEGIN, QString());
    m_link.Send(LinkSide::Local, CMD_PATIENTS_DATE, date);
    m_link.Send(LinkSide::Local, CMD_PATIENTS_END, QStringLiteral("7"));
    m_link.Flush();
    DisableStripWhileWaiting();
}

void ReportDesk::RequestPatientReports(const QString& text, int node)
{
    // Text with no identifier sends nothing and leaves the strip as it is.
    const QString patientId = DeskTree::Identifier(text);
    if (patientId.isEmpty())
        return;
    m_fillingNode = node;
    m_link.Send(LinkSide::Local, CMD_REPORTS_BEGIN, QString());
    m_link.Send(LinkSide::Local, CMD_REPORTS_END, patientId);
    m_link.Flush();
    DisableStripWhileWaiting();
}

void ReportDesk::ClearChildNodes(int node)
{
    m_tree.RemoveChildren(node);
    AfterTreeChange();
}

void ReportDesk::CloseReportNode(const QString& examNo)
{
    const DeskTree::Node* root = m_tree.Find(DeskTree::kWorklistRootId);
    if (!root)
        return;
    // Only the first worklist row whose identifier equals the examination number is removed.
    int match = 0;
    for (int child : root->children)
        if (DeskTree::Identifier(m_tree.Find(child)->text) == examNo) {
            match = child;
            break;
        }
    if (match == 0)
        return;
    m_tree.Remove(match);
    AfterTreeChange();
    // The record shown is cleared only when it is that examination's.
    if (m_state.CurrentExamNo != examNo || m_state.LibraryReportOpen != 0)
        return;
    // Closing the examination that is open disables writing and the work tabs, clears the record,
    // and repaints the fields page empty.
    m_face.SetButtonEnabled(kWriteButton, false);
    DisableWorkTabs();
    ClearRecord();
    RefreshFieldPage();
}

// --- replies --------------------------------------------------------------------------

void ReportDesk::WorklistRow(std::int32_t command, const QString& text)
{
    switch (command) {
    // A worklist row arrives as three commands: number, then name, then date. They build the text
    // "number,name,date", and the date command adds the node.
    case CMD_WORKLIST_ROW_EXAM_NO: m_worklistRowText = text; break;
    case CMD_WORKLIST_ROW_NAME: m_worklistRowText += kComma + text; break;
    case CMD_WORKLIST_ROW_DATE:
        m_worklistRowText += kComma + text;
        // Keys are "key2" plus a running counter. The counter grows even when Add adds nothing, so
        // a key is never handed out twice.
        if (m_tree.Add(DeskTree::kWorklistRootId, QStringLiteral("key2") + DeskTree::Str(m_nodeCounter),
                       m_worklistRowText, DeskTree::kWorklistExam) != 0)
            AfterTreeChange();
        ++m_nodeCounter;
        break;
    case CMD_WORKLIST_RUN:
        // The run command ends the batch: the wait is over, the strip is enabled again, and the
        // worklist root is expanded.
        m_awaiting = false;
        m_face.SetTabStripEnabled(true);
        Expand(DeskTree::kWorklistRootId);
        break;
    default: break;
    }
}

void ReportDesk::LibraryRow(std::int32_t command, const QString& text)
{
    switch (command) {
    case CMD_PATIENTS_BEGIN:
    // The begin of either listing empties the node being filled. The first text of a patient or
    // report is then kept, and later commands extend it.
    case CMD_REPORTS_BEGIN: ClearChildNodes(m_fillingNode); break;
    case CMD_PATIENTS_DATE:
    case CMD_REPORTS_TEXT1: m_libraryRowText = text; break;
    case CMD_PATIENTS_ROW: {
        // A patient row puts its text in front of the kept date text, giving "row,date". The
        // node's key is the parent's key followed by that text.
        m_libraryRowText = text + kComma + m_libraryRowText;
        const DeskTree::Node* parent = m_tree.Find(m_fillingNode);
        if (parent && m_tree.Add(m_fillingNode, parent->key + m_libraryRowText, m_libraryRowText,
                                 DeskTree::kPatient) != 0)
            AfterTreeChange();
        break;
    }
    case CMD_REPORTS_TEXT2:
    case CMD_REPORTS_TEXT3: m_libraryRowText += kComma + text; break;
    // The path lands in state before the row command that uses it, so each report key carries the
    // path received last.
    case CMD_REPORTS_PATH: m_state.LibraryReportPath = text; break;
    case CMD_REPORTS_ROW:
        // Report keys are "counter::path", which KeyPath splits later. The row's own text picks
        // the image: the free value gives an unlocked report, and any other text a locked one.
        if (m_tree.Add(m_fillingNode, DeskTree::Str(m_nodeCounter) + QStringLiteral("::") + m_state.LibraryReportPath,
                       m_libraryRowText, text == kFree ? DeskTree::kReport : DeskTree::kLockedReport) != 0)
            AfterTreeChange();
        ++m_nodeCounter;
        break;
    case CMD_PATIENTS_END:
    case CMD_REPORTS_END:
        m_awaiting = false;
        m_face.SetTabStripEnabled(true);
        Expand(m_fillingNode);
        break;
    default: break;
    }
}

// --- tree events ----------------------------------------------------------------------

void ReportDesk::NodeClick(int id)
{
    const DeskTree::Node* node = m_tree.Find(id);
    if (!node)
        return;
    m_tree.Select(id);
    const int image = node->image;
    // A root or patient toggles when it has children. An empty one sends the request that fills
    // it: the worklist and the library use the login date, and a patient uses its identifier from
    // the node text.
    if (image == DeskTree::kWorklistRoot || image == DeskTree::kLibraryRoot || image == DeskTree::kPatient) {
        if (m_tree.HasChildren(id)) {
            if (node->expanded)
                Collapse(id);
            else
                Expand(id);
        } else if (image == DeskTree::kWorklistRoot) {
            RequestDayWorklist(m_state.LoginDateText);
        } else if (image == DeskTree::kLibraryRoot) {
            RequestPatientList(m_state.LoginDateText, id);
        } else {
            RequestPatientReports(node->text, id);
        }
        AfterTreeChange();
        return;
    }
    if (image == DeskTree::kWorklistExam) {
        // A worklist examination clears any library path. Its record is requested, and the copy
        // offer waits in m_copyOfferDue until examRecordArrived.
        m_state.LibraryReportPath.clear();
        const QString examNo = DeskTree::Identifier(node->text);
        if (!examNo.isEmpty()) {
            m_state.CurrentExamNo = examNo;
            m_copyOfferDue = examNo;
            FetchExam(examNo);
            DisableStripWhileWaiting();
            m_state.LibraryReportOpen = 0;
        }
        AfterTreeChange();
        return;
    }
    // Every image other than a report ends here, the third root for example.
    if (!IsReportImage(image))
        return;
    const QString path = KeyPath(node->key);
    if (path.isEmpty())
        return;
    const int patient = node->parent;
    m_state.LibraryReportPath = path;
    // The section tabs will be rebuilt from the loaded record. The flag is cleared before loading,
    // even when the load then fails.
    m_state.SectionTabsBuilt = false;
    if (!m_controls.record || !m_controls.record->LoadRecord(path))
        return;
    // An empty holder is a report nobody locked.
    const QString holder = m_controls.record->GetValue(kLockItem, -1);
    // A report held by another user is refused and its patient collapsed. The collapse also clears
    // the record just loaded.
    if (!holder.isEmpty() && holder != kFree && holder != m_state.LoginUserCode) {
        platform::ShowMessage(QStringLiteral("报告被用户") + holder + QStringLiteral("锁定！！！"), kCaption);
        Collapse(patient);
        return;
    }
    // The copy is compared against the report file just loaded, before state takes over the
    // examination number and study UID.
    OfferRecoveryCopy(Field(48), path);
    m_pages.Of(Side::Read).page = 0;
    m_state.CurrentExamNo = Field(48);
    m_state.CurrentStudyUID = Field(6);
    m_state.LibraryReportOpen = 1;
    RefreshFieldPage();
    m_face.SetButtonEnabled(kWriteButton, Field(15).isEmpty());
    m_face.SetTabEnabled(kFormatTab, true);
    // A record without a study UID gets the capture tab instead of the image tab. Its examination
    // is also fetched from the report side, with the strip disabled.
    if (m_state.CurrentStudyUID.isEmpty()) {
        m_face.SetTabEnabled(WorkstationLayout::kImageTab, false);
        m_face.SetTabEnabled(WorkstationLayout::kCaptureTab, true);
        FetchExam(m_state.CurrentExamNo);
        m_face.SetTabStripEnabled(false);
    } else {
        m_face.SetTabEnabled(WorkstationLayout::kImageTab, true);
        m_face.SetTabEnabled(WorkstationLayout::kCaptureTab, false);
    }
    AfterTreeChange();
}

void ReportDesk::Expand(int id)
{
    const DeskTree::Node* node = m_tree.Find(id);
    if (!node || node->expanded)
        return;
    // Only one root is open at a time, and under a root only one patient. Opening one collapses
    // the others, and each Collapse clears the record and drops loaded children.
    m_tree.SetExpanded(id, true);
    const int image = node->image;
    auto collapseRoots = [this](int a, int b) {
        for (int root : {a, b})
            if (const DeskTree::Node* r = m_tree.Find(root); r && r->expanded)
                Collapse(root);
    };
    if (image == DeskTree::kLibraryRoot)
        collapseRoots(DeskTree::kWorklistRootId, DeskTree::kThirdRootId);
    else if (image == DeskTree::kWorklistRoot)
        collapseRoots(DeskTree::kLibraryRootId, DeskTree::kThirdRootId);
    else if (image == DeskTree::kThirdRoot)
        collapseRoots(DeskTree::kLibraryRootId, DeskTree::kWorklistRootId);
    else if (image == DeskTree::kPatient) {
        const DeskTree::Node* parent = m_tree.Find(node->parent);
        const std::vector<int> siblings = parent ? parent->children : std::vector<int>();
        for (int sibling : siblings)
            if (const DeskTree::Node* s = m_tree.Find(sibling); sibling != id && s && s->expanded)
                Collapse(sibling);
    }
    AfterTreeChange();
}

void ReportDesk::Collapse(int id)
{
    const DeskTree::Node* node = m_tree.Find(id);
    if (!node)
        return;
    // Collapsing any node, even a report leaf, disables writing, clears the record and the fields
    // page, and disables the work tabs. Roots and patients also lose their children, so reopening
    // them asks again.
    m_tree.SetExpanded(id, false);
    if (m_face.ButtonEnabled(kWriteButton))
        m_face.SetButtonEnabled(kWriteButton, false);
    ClearRecord();
    RefreshFieldPage();
    const int image = node->image;
    if (m_tree.HasChildren(id) &&
        (image == DeskTree::kWorklistRoot || image == DeskTree::kLibraryRoot || image == DeskTree::kPatient))
        m_tree.RemoveChildren(id);
    DisableWorkTabs();
    AfterTreeChange();
}

void ReportDesk::RightClick()
{
    const DeskTree::Node* library = m_tree.Find(DeskTree::kLibraryRootId);
    // The menu shows only while the library root is expanded, and only for a selected patient or
    // report; any other selection shows nothing.
    if (m_tree.Empty() || !library || !library->expanded)
        return;
    const DeskTree::Node* selected = m_tree.Find(m_tree.Selected());
    if (!selected)
        return;
    if (selected->image == DeskTree::kPatient)
        m_view.ShowTreeMenu(TreeMenu{.deletePatient = true});
    else if (IsReportImage(selected->image))
        m_view.ShowTreeMenu(TreeMenu{.deleteReport = true, .lockReport = true, .transferReport = true});
}

void ReportDesk::DeletePatient()
{
    const DeskTree::Node* selected = m_tree.Find(m_tree.Selected());
    if (m_tree.Empty() || !m_tree.HasChildren(DeskTree::kLibraryRootId) || !selected ||
        selected->image != DeskTree::kPatient)
        return;
    const QString patientId = DeskTree::Identifier(selected->text);
    if (patientId.isEmpty())
        return;
    // The node is removed right after the delete command is queued, without waiting for any
    // answer.
    m_link.Send(LinkSide::Local, CMD_DELETE_PATIENT, patientId);
    m_tree.Remove(selected->id);
    AfterTreeChange();
}

void ReportDesk::DeleteReport()
{
    const DeskTree::Node* selected = m_tree.Find(m_tree.Selected());
    if (m_tree.Empty() || !m_tree.HasChildren(DeskTree::kLibraryRootId) || !selected ||
        !IsReportImage(selected->image))
        return;
    // The examination is the selected row's, not the record's last opened.
    const QString examNo = DeskTree::Identifier(selected->text);
    if (examNo.isEmpty())
        return;
    m_link.Send(LinkSide::Local, CMD_DELETE_REPORT, examNo);
    const DeskTree::Node* patient = m_tree.Find(selected->parent);
    // A patient left with no other report goes with it. For example, a patient with one report
    // loses its whole node, while one with three keeps its node and loses only the selected
    // report.
    m_tree.Remove(patient && patient->children.size() < 2 ? patient->id : selected->id);
    AfterTreeChange();
}

// --- recovery copies ------------------------------------------------------------------

void ReportDesk::OfferWorklistCopy(const QString& exam)
{
    // Another report was opened, or writing began, before the question could come:
    // the copy waits for the next opening.
    if (exam != m_state.CurrentExamNo || m_state.LibraryReportOpen != 0 || m_state.ReportBeingWritten != 0)
        return;
    // No library report is open here, so the copy is compared with the examination's own .rep
    // file. The pages are refreshed only when the copy was loaded.
    if (OfferRecoveryCopy(exam, OpenReportPath()))
        RefreshFieldPage();
}

bool ReportDesk::OfferRecoveryCopy(const QString& exam, const QString& savedReport)
{
    if (!m_controls.record)
        return false;
    const bool stripEnabled = m_face.TabStripEnabled();
    const bool restored = AskToRestoreCopy(exam, savedReport);
    // The boxes' event loops ran timers and link traffic: the window is given back
    // as the question found it, unless an answer is being awaited now.
    if (stripEnabled && !m_awaiting && !m_face.TabStripEnabled())
        m_face.SetTabStripEnabled(true);
    return restored;
}

bool ReportDesk::AskToRestoreCopy(const QString& exam, const QString& savedReport)
{
    const RecoveryCopies copies = RecoveryCopies::OfProgram();
    // Only a copy newer than the saved report is offered; with none, nothing is asked.
    const std::optional<std::filesystem::path> copy = copies.NewerCopyOf(exam, savedReport);
    if (!copy)
        return false;
    const QString file = QString::fromStdString(copy->string());
    const QString when = QFileInfo(file).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString question =
        QStringLiteral("检查号“%1”的报告有一份 %2 留下的恢复副本（%3），比打开的报告新。\n"
                       "要恢复副本中已写的内容吗？\n\n"
                       "选“是”恢复副本的内容，可接着写报告；\n"
                       "选“否”保留打开的报告，并删除这份副本。")
            .arg(exam, when, file);
    using namespace platform::MessageBoxStyle;
    const platform::MessageBoxResult answer = platform::ShowMessage(question, kCaption, kYesNo | kIconQuestion);
    // Answering No drops this examination's copy and keeps the open report.
    if (answer == platform::MessageBoxResult::No) {
        copies.Drop(exam);
        return false;
    }
    if (answer != platform::MessageBoxResult::Yes)
        return false;  // no answer: the copy stays for the next opening
    // The copy stays until the report is saved: restored text is not lost to a
    // crash before then. A copy that cannot be read changes nothing.
    if (!m_controls.record->LoadRecord(file)) {
        platform::ShowMessage(QStringLiteral("恢复副本 %1 无法读取，打开的报告保持不变。").arg(file), kCaption);
        return false;
    }
    // The copy has replaced the record, so the section tabs must be rebuilt and the read side
    // starts again on its first page.
    m_state.SectionTabsBuilt = false;
    m_pages.Of(Side::Read).page = 0;
    return true;
}

// --- pages ----------------------------------------------------------------------------

void ReportDesk::RefreshFieldPage()
{
    ILarderCtrl* record = m_controls.record;
    if (!record)
        return;
    RecordPages::Pages& read = m_pages.Of(Side::Read);
    // On the sections page the tabs are listed once per loaded record, guarded by
    // SectionTabsBuilt, with ItemRow reset so captions are counted from 1. The current section's
    // item is then shown, and its value lands in sectionText.
    if (read.page == 1) {
        if (!m_state.SectionTabsBuilt) {
            m_state.SectionTabsBuilt = true;
            m_pages.ItemRow = 0;
            m_pages.ResetSections(Side::Read);
            record->EnumItems(1);
        }
        record->ShowItem(ItemIndex(m_pages.SectionCaption(Side::Read)));
    } else {
        std::vector<RecordPages::Row>& list = RecordPages::List(read, read.page);
        // The other pages enumerate their items only while their list is empty, then fetch each
        // row's value.
        if (list.empty())
            record->EnumItems(read.page);
        RefreshBoundItems(Side::Read, read.page);
    }
    AfterPagesChange();
}

void ReportDesk::RefreshBoundItems(Side side, int page)
{
    if (!m_controls.record)
        return;
    const std::vector<RecordPages::Row>& list = RecordPages::List(m_pages.Of(side), page);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::int32_t index = ItemIndex(list[i].name);
        // A row whose name the record does not know (index 0) keeps the value it had.
        if (index == 0)
            continue;
        // ItemRow is set before ShowItem so that the ValueShown it raises writes this row. For
        // example, the third row sets ItemRow 3 and fills list[2].
        m_pages.ItemRow = static_cast<std::int32_t>(i) + 1;
        m_controls.record->ShowItem(index);
    }
}

void ReportDesk::ShowWritePage(int page)
{
    m_pages.Of(Side::Write).page = page;
    // A library entry goes into a section: only the page of sections takes one.
    m_face.SetButtonEnabled(kAppendButton, page == 1);
}

bool ReportDesk::SectionsHoldText() const
{
    const RecordPages::Pages& write = m_pages.Of(Side::Write);
    // True when the section being edited, or any section item in the record, holds more than
    // whitespace.
    if (!write.sectionText.trimmed().isEmpty())
        return true;
    if (!m_controls.record)
        return false;
    for (const QString& section : write.sections)
        if (!m_controls.record->GetValue(section, -1).trimmed().isEmpty())
            return true;
    return false;
}

void ReportDesk::PageShown(Side side, int page)
{
    if (side == Side::Write)
        ShowWritePage(page);
    else
        m_pages.Of(side).page = page;
    // Only the read side shown on the fields tab goes back to the record; other changes just
    // repaint.
    if (side == Side::Read && m_face.CurrentTab() == kFieldsTab)
        RefreshFieldPage();
    else
        AfterPagesChange();
}

void ReportDesk::SectionShown(Side side, int section)
{
    RecordPages::Pages& pages = m_pages.Of(side);
    // Showing the current section again, or an index outside the tabs, changes nothing.
    if (section == pages.section || section < 0 || section >= pages.sections.size())
        return;
    if (side == Side::Write)
        StoreSectionText();
    pages.section = section;
    if (m_controls.record)
        m_controls.record->ShowItem(ItemIndex(m_pages.SectionCaption(side)));
    AfterPagesChange();
}

void ReportDesk::SectionTextEdited(const QString& text) { m_pages.Of(Side::Write).sectionText = text; }

void ReportDesk::EditorClicked(int row)
{
    std::vector<RecordPages::Row>& list = m_pages.Of(Side::Write).list2;
    // Rows are 1-based to match SelectItem, where 0 means no row.
    if (list.empty() || row < 1 || row > static_cast<int>(list.size()))
        return;
    m_pages.SelectItem = row;
    m_view.PlaceEditor(row);
}

void ReportDesk::EditorEdited(const QString& text)
{
    std::vector<RecordPages::Row>& list = m_pages.Of(Side::Write).list2;
    const int row = m_pages.SelectItem;
    if (row < 1 || row > static_cast<int>(list.size()))
        return;
    RecordPages::Row& target = list[std::size_t(row - 1)];
    // An unchanged value neither writes the record nor repaints.
    if (target.value == text)
        return;
    target.value = text;
    SetItem(target.name, text);
    AfterPagesChange();
}

void ReportDesk::ItemListed(const QString& name)
{
    const int tab = m_face.CurrentTab();
    // On the format tab a listed item goes to the variable chooser, when one is set, and never to
    // the pages.
    if (tab == kFormatTab) {
        if (m_variableChooser)
            m_variableChooser(name);
        return;
    }
    m_pages.ItemListed(tab, name);
}

// The value goes to the page of the current main tab. RecordPages drops it on any tab other than 0
// or 1.
void ReportDesk::ValueShown(const QString& value) { m_pages.ValueShown(m_face.CurrentTab(), value); }

void ReportDesk::ValueAssigned(const QString& name, const QString& value) { SetItem(name, value); }

// --- writing --------------------------------------------------------------------------

void ReportDesk::StartWriting()
{
    ILarderCtrl* record = m_controls.record;
    if (!record)
        return;
    // The record is stamped with the free lock value, the user and today's date before any page is
    // filled.
    StampRecord(kFree);
    m_face.SetTabEnabled(kWriteTab, true);
    m_face.SetTabEnabled(kFieldsTab, false);
    m_view.ShowMainTab(kWriteTab);
    RecordPages::Pages& write = m_pages.Of(Side::Write);
    // Each page is set before its EnumItems because ItemListed files names by the side's current
    // page. For example, with page 2 set, the names go to list2.
    write.page = 0;
    write.list0.clear();
    record->EnumItems(0);
    RefreshBoundItems(Side::Write, 0);
    write.page = 1;
    // ItemRow restarts at 0 so that the section captions are counted from the first tab.
    m_pages.ItemRow = 0;
    m_pages.ResetSections(Side::Write);
    record->EnumItems(1);
    record->ShowItem(ItemIndex(m_pages.SectionCaption(Side::Write)));
    write.page = 2;
    write.list2.clear();
    record->EnumItems(2);
    RefreshBoundItems(Side::Write, 2);
    ShowWritePage(0);
    m_pages.SelectItem = 0;
    m_face.SetTabEnabled(kFormatTab, true);
    // Marking the report as being written makes a late worklist copy offer stand down.
    m_state.ReportBeingWritten = 1;
    AfterPagesChange();
}

void ReportDesk::AppendLibraryEntry()
{
    // Only into the section shown, and only an entry the user chose.
    if (m_pages.Of(Side::Write).page != 1 || m_pages.SectionCaption(Side::Write).isEmpty())
        return;
    if (m_view.TemplateTitle().isEmpty()) {
        platform::ShowMessage(QStringLiteral("请先在模板数据库中选择一个模板，再加入当前报告项。"), kCaption);
        return;
    }
    QString& text = m_pages.Of(Side::Write).sectionText;
    // Entries are separated by a blank line. Each starts with the template title in brackets on
    // its own line, followed by the content control's text.
    if (!text.isEmpty())
        text += QStringLiteral("\r\n\r\n");
    text += QStringLiteral("《") + m_view.TemplateTitle() + QStringLiteral("》\r\n");
    if (m_controls.reportContent)
        text += m_controls.reportContent->GetContentText();
    // The grown text is written into the section's item at once.
    StoreSectionText();
    AfterPagesChange();
}

QString ReportDesk::OpenReportPath() const
{
    if (m_state.LibraryReportOpen == 1)
        return m_state.LibraryReportPath;
    // The examination number names the file: one plain file name or nothing.
    const QString name = m_state.CurrentExamNo + QStringLiteral(".rep");
    // An empty examination number, or one that does not make a plain file name, gives an empty
    // path, and SaveReport refuses that path.
    if (m_state.CurrentExamNo.isEmpty() || !platform::IsSafeFileName(name.toStdString()))
        return QString();
    return m_state.ReportFilePrefix + name;
}

bool ReportDesk::RefuseWhilePending()
{
    // While m_pending holds, saves and lock changes only show this message and stop.
    if (!m_pending)
        return false;
    platform::ShowMessage(QStringLiteral("上一份报告正在送往报告服务器，请稍候再保存！"), kCaption);
    return true;
}

void ReportDesk::SaveReport()
{
    if (!m_controls.record || RefuseWhilePending())
        return;
    // The path is taken first, yet the section text is stored even when the path is empty and the
    // save is refused.
    const QString target = OpenReportPath();
    StoreSectionText();
    if (target.isEmpty()) {
        platform::ShowMessage(QStringLiteral("检查号“") + m_state.CurrentExamNo +
                                  QStringLiteral("”不能用作报告文件名，报告未保存！"),
                              kCaption);
        return;
    }
    // A text the report server could not be given is said before anything is
    // written: the edits stay on tab 1.
    if (RefuseTextTheLinkCannotCarry())
        return;
    // The record is written before the desk leaves tab 1: a failure keeps the edits there.
    if (!m_controls.record->SaveRecord(target)) {
        platform::ShowMessage(QStringLiteral("报告无法保存到") + target + QStringLiteral("，请检查后再试！"),
                              kCaption);
        return;
    }
    // A recovery copy of the report goes once the report server confirmed it.
    // The index block leaves first, so the peer stores it while the window turns
    // to tab 0 and repaints; the block holds the record as written, which the
    // window's refresh below does not change.
    SendReportIndexBlock(target);
    // Writing ends: the fields tab comes back, the write tab is disabled, and the read side
    // restarts on its first page.
    m_state.ReportBeingWritten = 0;
    m_face.SetTabEnabled(kFieldsTab, true);
    m_face.SetTabEnabled(kWriteTab, false);
    m_view.ShowMainTab(kFieldsTab);
    m_pages.Of(Side::Read).page = 0;
    RefreshFieldPage();
}

void ReportDesk::ToggleLock()
{
    const DeskTree::Node* selected = m_tree.Find(m_tree.Selected());
    if (m_tree.Empty() || !m_tree.HasChildren(DeskTree::kLibraryRootId) || !selected ||
        !IsReportImage(selected->image) || !m_controls.record)
        return;
    // Only the report that is open acts: its record is what gets written.
    if (m_state.LibraryReportOpen != 1 || KeyPath(selected->key) != m_state.LibraryReportPath)
        return;
    if (RefuseWhilePending())
        return;
    const int patient = selected->parent;
    const QString holder = m_controls.record->GetValue(kLockItem, -1);
    // An unheld lock (empty or free) goes to the login user, and any held lock is freed. For
    // example, a free report becomes the user's, and a report held by anyone becomes free.
    StampRecord(holder.isEmpty() || holder == kFree ? m_state.LoginUserCode : kFree);
    // The index block is sent only when the record was written. The patient is collapsed either
    // way, which clears the record.
    if (m_controls.record->SaveRecord(m_state.LibraryReportPath)) {
        m_state.CurrentExamNo = Field(48);
        SendReportIndexBlock(m_state.LibraryReportPath);
    }
    Collapse(patient);
}

void ReportDesk::Discard()
{
    m_state.ReportBeingWritten = 0;
    m_face.SetTabEnabled(kFieldsTab, true);
    m_face.SetTabEnabled(kWriteTab, false);
    m_view.ShowMainTab(kFieldsTab);
    m_pages.Of(Side::Read).page = 0;
    // A library report is reloaded from its file, which drops the edits, and is cleared when the
    // file cannot be read. A worklist report is cleared and fetched again from the report side.
    if (m_state.LibraryReportOpen == 1) {
        m_state.SectionTabsBuilt = false;
        if (!m_controls.record || !m_controls.record->LoadRecord(m_state.LibraryReportPath))
            ClearRecord();
    } else {
        ClearRecord();
        FetchExam(m_state.CurrentExamNo);
    }
    // After a discard, the format tab and the write button are off.
    m_face.SetTabEnabled(kFormatTab, false);
    m_face.SetButtonEnabled(kWriteButton, false);
    RefreshFieldPage();
}

void ReportDesk::Print()
{
    IReportFormatControl* format = m_controls.reportFormat;
    if (!format)
        return;
    // Without a printer the report goes into a PDF file the user names.
    if (!format->HasPrintTarget()) {
        const std::optional<QString> file = m_view.AskPdfFile();
        // A cancelled file choice prints nothing and shows no message.
        if (file && !format->PrintReportToFile(*file))
            platform::ShowMessage(QStringLiteral("报告无法输出到“") + *file + QStringLiteral("”，请检查后再试！"),
                                  kCaption);
        return;
    }
    // Only a failure to start printing is reported; a successful print shows nothing.
    if (!format->PrintReport(-1))
        platform::ShowMessage(QStringLiteral("报告没有打印出来：打印机无法开始打印，请检查打印机！"), kCaption);
}
