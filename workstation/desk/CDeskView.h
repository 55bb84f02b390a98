#pragma once
// The Qt face of the report desk inside the main window: it takes over the tree
// TreeView2, the record item strips SSTab4 (tab 0) and SSTab2 (tab 1) with their
// lists, section strips and text boxes, adds the value editor Text4, the popup
// menu "Quorvel" and the wait box, mirrors the desk's models after every change
// and hands the widgets' events to the desk (tree events one turn later, so the
// desk may remove the node that raised them). The widgets follow the models once
// per turn of the event loop, changing only the items and rows that changed; the
// pages of a hidden main tab follow when it is shown. While the wait box shows
// for the local peer's answer, the main window's next frame waits for that answer
// (at most kAnswerFrameHoldMs), so what the answer changes is painted with the
// rest instead of in a second frame. UI thread only.

#include "workstation/controls/IPhraseInput.h"
#include "workstation/desk/IDeskView.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class BandedPainting;
class FramePictureStyle;
class LaidOutTextDelegate;
class QAbstractItemDelegate;
class QAbstractItemView;
class CMainWindow;
class CWaitForm;
class QLineEdit;
class QMenu;
class QTimer;
class QTabWidget;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;
class PhraseInput;
class ReportDesk;

class CDeskView : public QObject, public IDeskView, public IPhraseBoxes {
    Q_OBJECT
public:
    // How long the main window's frame may wait for the local peer's answer to a
    // report index block: about one frame of a 60 Hz screen.
    static constexpr int kAnswerFrameHoldMs = 16;

    explicit CDeskView(CMainWindow& window);
    ~CDeskView() override;
    // Connects the widgets' events to the desk; before, the view only mirrors.
    void Bind(ReportDesk& desk);
    // Connects the option buttons and the boxes' focus, change and keys to the
    // phrase input; handleOf gives a box's window handle, keyOf a key's code.
    void BindPhrase(PhraseInput& phrase, std::function<std::int32_t(QWidget*)> handleOf,
                    std::function<std::int32_t(int, Qt::KeyboardModifiers)> keyOf);

    QMenu* TreeMenuWidget() const { return m_menu; }
    QLineEdit* Editor() const { return m_editor; }
    QTreeWidgetItem* ItemOf(int node) const;
    // The widgets are brought in line with the models once per turn of the event
    // loop, however many changes the turn made; true until then. The pages of the
    // main tab not shown follow when that tab is shown.
    bool SyncPending() const { return m_treeDue || m_pagesDue; }
    // Brings them all in line now.
    void SyncNow();
    // How long a frame may wait for the peer's answer (tests shorten or lengthen it).
    void SetAnswerFrameHold(int ms) { m_answerFrameHoldMs = ms; }
    bool FrameHeld() const { return m_frameHeld; }

    // IDeskView
    void TreeChanged() override;
    void PagesChanged() override;
    void ShowMainTab(int tab) override;
    void ShowTreeMenu(const TreeMenu& menu) override;
    void PlaceEditor(int row) override;
    bool EditorVisible() const override;
    void FocusSectionText() override;
    void FocusEditor() override;
    void ShowWait(bool shown) override;
    QString TemplateTitle() const override;
    std::optional<QString> AskPdfFile() override;

    // IPhraseBoxes
    std::int32_t WindowHandle(PhraseBox box) override;
    void ReplaceSelection(PhraseBox box, const QString& text) override;
    void Focus(PhraseBox box) override;
    bool Visible(PhraseBox box) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Strip {
        QTabWidget* strip = nullptr;
        QTreeWidget* list0 = nullptr;
        QTabWidget* sections = nullptr;
        QTextEdit* text = nullptr;
        QTreeWidget* list2 = nullptr;
        std::vector<QVBoxLayout*> layouts;
    };
    void SyncTree();
    // Brings the item of each node under parent in line with ids, recursively:
    // items of gone nodes go, new nodes get items, the others stay untouched.
    void SyncChildren(QTreeWidgetItem* parent, const std::vector<int>& ids);
    // True when the item is the one made for a node the tree still has.
    bool Mirrors(QTreeWidgetItem* item) const;
    // Drops the item and those below it from m_items.
    void Forget(QTreeWidgetItem* item);
    // The strip of the shown main tab, or both when hiddenToo.
    void SyncPages(bool hiddenToo);
    void BuildStrip(Strip& strip);
    void SyncStrip(Strip& strip, int side);
    // 0 or 1 when main tab 0 or 1 is shown, else -1.
    int ShownSide() const;
    void MainTabShown(int tab);
    void ScheduleRelayout();
    // Ends the frame hold; a frame held meanwhile is asked for again.
    void ReleaseFrame();
    void Later(std::function<void()> call);
    QWidget* Box(PhraseBox box) const;
    bool PhraseEvent(PhraseBox box, QEvent* event);

    CMainWindow& m_window;
    ReportDesk* m_desk = nullptr;
    QTreeWidget* m_tree = nullptr;
    Strip m_read;
    Strip m_write;
    QLineEdit* m_editor = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<CWaitForm> m_wait;
    BandedPainting* m_banded = nullptr;  // child of this view
    FramePictureStyle* m_frames = nullptr;  // child of this view; the framed widgets' style
    std::vector<QPointer<QWidget>> m_styled;  // given m_frames; given the application's back at the end
    LaidOutTextDelegate* m_rows = nullptr;    // child of this view; the tree's and lists' delegate
    // The views given m_rows, with the delegates they had (given back at the end).
    std::vector<std::pair<QPointer<QAbstractItemView>, QPointer<QAbstractItemDelegate>>> m_delegated;
    QTimer* m_frameHold = nullptr;        // child of this view; runs while frames are held
    bool m_frameHeld = false;             // a frame of the main window waits
    int m_answerFrameHoldMs = kAnswerFrameHoldMs;
    PhraseInput* m_phrase = nullptr;
    std::function<std::int32_t(QWidget*)> m_handleOf;
    std::function<std::int32_t(int, Qt::KeyboardModifiers)> m_keyOf;
    std::int32_t m_handles[2] = {0, 0};
    bool m_syncing = false;
    bool m_relayoutDue = false;
    bool m_treeDue = false;
    std::uint64_t m_treeStructure = ~std::uint64_t(0);  // of the items shown
    std::map<int, QTreeWidgetItem*> m_items;             // node id -> its item
    bool m_pagesDue = false;
    bool m_stripStale[2] = {false, false};  // read, write: models changed while hidden
};
