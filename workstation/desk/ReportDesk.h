#pragma once
// The report desk on tabs 0 and 1: the worklist and report library tree (requests
// to the report server and the local peer, their replies, click, accordion
// expand, collapse, popup menu, delete), the record item pages, writing, saving
// and locking a report, the report index block to the local peer and the
// hand-over of a saved report to the report server once the peer stored it.
// It drives the record control through ILarderCtrl and takes its events as
// IRecordEvents; the Qt face mirrors its tree and page models. UI thread only.
// Failures the user must know of are message boxes titled "Merevane"; a failed
// save keeps the edits on tab 1 and sends nothing. A report counts as saved only
// once the report server confirmed it (CMD_REPORT_SAVED): until then its worklist
// row, its record and its recovery copy stay, and when the server answered the
// request sent right after the save without confirming it, or did not answer
// within the hand-over's wait, the user is told. A confirmation counts only for
// the save it answers.

#include "workstation/controls/IRecordEvents.h"
#include "workstation/core/HostedControls.h"
#include "workstation/desk/DeskTree.h"
#include "workstation/desk/RecordPages.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class IDeskLink;
class QTimer;
class IDeskView;
class IMainWindowFace;
class MainWindowLogic;
struct WorkstationState;

class ReportDesk : public IRecordEvents {
public:
    static constexpr int kDefaultHandOverWaitMs = 30000;
    // A request from the tree disables the tab strip only when its answer has not
    // ended within this pause: disabling and enabling the strip's widgets costs
    // more than most answers take, and a pause this short is not seen.
    static constexpr int kStripDisableDelayMs = 100;

    ReportDesk(WorkstationState& state, IMainWindowFace& face, IDeskView& view, IDeskLink& link,
               HostedControls controls);
    ~ReportDesk() override;
    ReportDesk(const ReportDesk&) = delete;
    ReportDesk& operator=(const ReportDesk&) = delete;

    // Adds the tree's three roots and registers the desk's hooks and rows with the
    // main window's logic.
    void Install(MainWindowLogic& logic);

    DeskTree& Tree() { return m_tree; }
    RecordPages& Pages() { return m_pages; }

    // --- the tree --------------------------------------------------------------
    void RequestDayWorklist(const QString& date);
    void RequestPatientList(const QString& date, int node);
    void RequestPatientReports(const QString& text, int node);
    void ClearChildNodes(int node);
    // Removes the worklist node whose identifier is exactly examNo.
    void CloseReportNode(const QString& examNo);
    void WorklistRow(std::int32_t command, const QString& text);
    void LibraryRow(std::int32_t command, const QString& text);
    // TreeView2's events (the Qt face calls them; Expand and Collapse also run when
    // the desk itself expands or collapses a node).
    void NodeClick(int node);
    void Expand(int node);
    void Collapse(int node);
    void RightClick();
    void DeletePatient();
    void DeleteReport();

    // --- writing and saving ----------------------------------------------------
    void RefreshFieldPage();
    void RefreshBoundItems(RecordPages::Side side, int page);
    void StartWriting();         // Command9 "写报告"
    void AppendLibraryEntry();   // Command3 "加入当前报告项"
    void SaveReport();           // Command1 "保存报告"
    void Discard();              // Command2 "放弃保存"
    // Command8 "打印输出"; without a printer into a PDF file the user chooses, a
    // failure told.
    void Print();
    void ToggleLock();           // lockedreport "锁定报告"
    void SendReportIndexBlock(const QString& writtenPath);
    // CMD_REPORT_META_COMMIT from the local peer.
    void IndexAnswer(const QString& message);
    // CMD_REPORT_SAVED from the report server: the oldest save it has not yet
    // confirmed was stored.
    void ReportSaved();
    // CMD_SERVER_CODE_QUERY from the report server: its answer to the request sent
    // right after a save, so the server has answered that save; without a
    // CMD_REPORT_SAVED before it, the save was not stored.
    void SaveAnswered();
    bool HandOverPending() const { return m_pending.has_value(); }
    // A request from the tree (worklist, library, examination) has not ended yet.
    bool AwaitingAnswer() const { return m_awaiting; }
    void SetHandOverWait(int ms) { m_handOverWaitMs = ms; }
    // Called when the report server confirmed a handed-over report (a watcher's hook).
    void SetReportSavedHandler(std::function<void()> handler) { m_reportSaved = std::move(handler); }
    // The file the open report is saved to; empty when its exam number cannot name one.
    QString OpenReportPath() const;

    // --- the pages -------------------------------------------------------------
    // The page strip SSTab4 (read) or SSTab2 (write) shows another page; the
    // section strip SSTab6 / SSTab3 another section.
    void PageShown(RecordPages::Side side, int page);
    void SectionShown(RecordPages::Side side, int section);
    // Whether the sections of the report being written hold text: the open one
    // (as typed) or any other (as stored in the record).
    bool SectionsHoldText() const;
    // Text1 changed by the user.
    void SectionTextEdited(const QString& text);
    // ListView5_Click and the value editor's change.
    void EditorClicked(int row);
    void EditorEdited(const QString& text);
    // The variable chooser of tab 2 gets the names listed while tab 2 shows.
    void SetVariableChooser(std::function<void(const QString&)> add) { m_variableChooser = std::move(add); }

    // IRecordEvents
    void ItemListed(const QString& name) override;
    void ValueShown(const QString& value) override;
    void ValueAssigned(const QString& name, const QString& value) override;

private:
    // The record's lock item: "NULL" or the user code of the one who locked it.
    static inline const QString kLockItem = QStringLiteral("$$LOCKED$$");

    struct HandOver {
        QString examNo;
        QString savedPath;              // the report file written
        std::array<QString, 9> fields;  // 48, 14, 13, 12, 11, 10, 8, 9, 7
        bool sentToServer = false;      // the peer's "1" came: the server's answer is awaited
        std::uint64_t save = 0;         // its entry in m_unanswered once sent to the server
    };
    // A save sent to the report server whose server code query the server has not
    // answered yet. The server answers in order, so a CMD_REPORT_SAVED belongs to
    // the oldest one not confirmed.
    struct UnansweredSave {
        std::uint64_t save = 0;
        QString examNo;
        bool stored = false;  // its CMD_REPORT_SAVED came
    };

    QString Field(std::int32_t n) const;
    std::int32_t ItemIndex(const QString& name) const;
    void SetItem(const QString& name, const QString& value);
    void StoreSectionText();
    // SSTab2 shows page (0-2); "加入当前报告项" follows it.
    void ShowWritePage(int page);
    void ClearRecord();
    void StampRecord(const QString& lock);
    void DisableWorkTabs();
    void AfterTreeChange();
    void AfterPagesChange();
    void FetchExam(const QString& examNo);
    // Asks whether a recovery copy of exam's report newer than savedReport takes
    // the opened record's place: "是" loads it (the copy stays until the report is
    // saved), "否" keeps the opened record and removes the copy. True when the copy
    // was loaded. The tab strip is enabled afterwards when it was before the
    // question and no answer is awaited.
    bool OfferRecoveryCopy(const QString& exam, const QString& savedReport);
    bool AskToRestoreCopy(const QString& exam, const QString& savedReport);
    // The question for the worklist examination exam, queued once its record has
    // arrived; the pages show the copy when it was restored.
    void OfferWorklistCopy(const QString& exam);
    void DisableStripWhileWaiting();
    void HandOverTimedOut();
    // True when the hand-over waiting for the server is the save numbered save.
    bool AwaitsServerFor(std::uint64_t save) const;
    // The pending hand-over ends: the report server stored it, or did not.
    void HandOverStored();
    void HandOverNotStored();
    // The report server did not confirm: the saved report becomes the recovery
    // copy of its examination, offered when the examination is opened again.
    void KeepAsRecoveryCopy(const HandOver& handOver);
    // The first of the report's texts that the link cannot carry to the report
    // server (no GBK form, or longer than a link message), told to the user; true
    // when there was one.
    bool RefuseTextTheLinkCannotCarry();
    bool RefuseWhilePending();

    WorkstationState& m_state;
    IMainWindowFace& m_face;
    IDeskView& m_view;
    IDeskLink& m_link;
    HostedControls m_controls;
    DeskTree m_tree;
    RecordPages m_pages;

    std::int32_t m_nodeCounter = 0;   // TreeNodeCounter
    QString m_worklistRowText;        // WorklistRowText
    QString m_libraryRowText;         // LibraryRowText
    int m_fillingNode = 0;            // FillingNodeIndex
    bool m_awaiting = false;          // a request's answer has not ended yet
    QString m_copyOfferDue;           // the worklist examination whose record is awaited
    std::uint64_t m_requests = 0;

    std::optional<HandOver> m_pending;
    std::deque<UnansweredSave> m_unanswered;  // oldest first; outlives a hand-over's wait
    std::uint64_t m_saves = 0;
    int m_handOverWaitMs = kDefaultHandOverWaitMs;
    std::function<void()> m_reportSaved;
    std::function<void(const QString&)> m_variableChooser;
    std::unique_ptr<QObject> m_context;  // the hand-over's wait timer dies with the desk
    QTimer* m_waitTimer = nullptr;       // child of m_context
};
