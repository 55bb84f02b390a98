/*
 * Ties a main window's named controls to a ReportDesk. It rebuilds two tab strips, read and write,
 * into three pages each, and gives the views banded painting, a frame style and a shared row
 * delegate. Tree and strip signals are passed on to the desk, most of them on the next event-loop
 * turn. The desk's changes come back through TreeChanged and PagesChanged, each of which queues at
 * most one SyncTree or SyncPages. While a sync runs, m_syncing keeps the view's own updates from
 * being reported back to the desk. Syncs do nothing until Bind has set m_desk, and phrase events
 * are handled only once BindPhrase has set m_phrase.
 */
#include "workstation/desk/CDeskView.h"

#include "workstation/forms/CMainWindow.h"
#include "workstation/desk/BandedPainting.h"
#include "workstation/desk/LaidOutTextDelegate.h"
#include "workstation/forms/FramePictureStyle.h"
#include "workstation/desk/PhraseInput.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/forms/CWaitForm.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <map>

using Side = RecordPages::Side;

namespace {

// Captions of the pages BuildStrip makes, in page order: list0, then the section bar with its
// text, then list2.
const char* const kPageCaptions[] = {"申请信息", "诊断报告", "附加内容"};
// Holds the desk node id on column 0 of each tree item; an item without it reads as 0.
constexpr int kNodeRole = Qt::UserRole + 1;

// Maps DeskTree image kinds to the application style's standard icons; any other image gets the
// file icon.
QIcon MakeIcon(int image)
{
    QStyle* style = QApplication::style();
    switch (image) {
    case DeskTree::kLibraryRoot: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case DeskTree::kWorklistRoot: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case DeskTree::kThirdRoot: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case DeskTree::kPatient: return style->standardIcon(QStyle::SP_DirIcon);
    case DeskTree::kLockedReport: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case DeskTree::kReport: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    default: return style->standardIcon(QStyle::SP_FileIcon);
    }
}

// The tree's pictures, made once per image index.
QIcon ImageIcon(int image)
{
    // Each image's icon is made at its first request, from the style current then, and kept for
    // the rest of the process.
    static std::map<int, QIcon> icons;
    auto it = icons.find(image);
    if (it == icons.end())
        it = icons.emplace(image, MakeIcon(image)).first;
    return it->second;
}

void SetTextIfChanged(QTreeWidgetItem* item, int column, const QString& text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

// Brings a page list in line with its rows: rows that stay keep their items (only
// changed texts are set), surplus items go from the end and new rows are added in
// one insertion, so the list and its view do work only for what changed.
void FillList(QTreeWidget* list, const std::vector<RecordPages::Row>& rows)
{
    if (!list)
        return;
    // With 5 items and 3 rows, two items are deleted from the end and three are updated; with 2
    // items and 4 rows, two are updated and two are appended together.
    const int wanted = int(rows.size());
    if (wanted == 0) {
        if (list->topLevelItemCount() > 0)
            list->clear();
        return;
    }
    // Taking items from the end keeps the remaining items' indices equal to their rows' indices.
    while (list->topLevelItemCount() > wanted)
        delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
    const int kept = list->topLevelItemCount();
    for (int i = 0; i < kept; ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const RecordPages::Row& row = rows[std::size_t(i)];
        SetTextIfChanged(item, 0, row.number);
        SetTextIfChanged(item, 1, row.name);
        SetTextIfChanged(item, 2, row.value);
    }
    if (kept < wanted) {
        QList<QTreeWidgetItem*> added;
        added.reserve(wanted - kept);
        for (int i = kept; i < wanted; ++i) {
            const RecordPages::Row& row = rows[std::size_t(i)];
            added.append(new QTreeWidgetItem(QStringList{row.number, row.name, row.value}));
        }
        list->addTopLevelItems(added);
    }
}

}  // namespace

// The window is the QObject parent, so this object is destroyed with it. A control that is missing
// or of another type comes out null, and each use checks for that.
CDeskView::CDeskView(CMainWindow& window) : QObject(&window), m_window(window)
{
    m_tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView2")));
    if (m_tree) {
        m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // Every row is one line of the same font (and, in the tree, one icon of
        // the same size): the views take the first row's height for all instead
        // of laying out each row's text again for its height at every change.
        m_tree->setUniformRowHeights(true);
        // The style paints all of the scroll bar: when a row comes or goes and the
        // bar follows, the frame and the tab pages behind it need not paint again.
        m_tree->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The braces follow Strip's field order; the last field, the page layouts, starts empty and
    // BuildStrip fills it.
    m_read = Strip{qobject_cast<QTabWidget*>(window.Control(QStringLiteral("SSTab4"))),
                   qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView1"))),
                   qobject_cast<QTabWidget*>(window.Control(QStringLiteral("SSTab6"))),
                   qobject_cast<QTextEdit*>(window.Control(QStringLiteral("Text7"))),
                   qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView6"))),
                   {}};
    m_write = Strip{qobject_cast<QTabWidget*>(window.Control(QStringLiteral("SSTab2"))),
                    qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView4"))),
                    qobject_cast<QTabWidget*>(window.Control(QStringLiteral("SSTab3"))),
                    qobject_cast<QTextEdit*>(window.Control(QStringLiteral("Text1"))),
                    qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView5"))),
                    {}};
    BuildStrip(m_read);
    BuildStrip(m_write);
    // The three columns match the number, name and value texts that FillList sets.
    for (QTreeWidget* list : {m_read.list0, m_read.list2, m_write.list0, m_write.list2})
        if (list) {
            list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("项目"), QStringLiteral("内容")});
            list->setUniformRowHeights(true);
        }
    if (m_read.text)
        m_read.text->setReadOnly(true);
    // The value editor lies over ListView5's value column when a row is clicked.
    if (m_write.list2) {
        // The editor is a sibling of the list, not a child of its viewport; PlaceEditor maps row
        // positions into that parent.
        m_editor = new QLineEdit(m_write.list2->parentWidget());
        m_editor->setObjectName(QStringLiteral("Text4"));
        m_editor->hide();
    }
    // Bind and ShowTreeMenu address these actions by index 0 to 3, so their order matters.
    m_menu = new QMenu(QStringLiteral("Quorvel"), &window);
    m_menu->setObjectName(QStringLiteral("Quorvel"));
    for (const char* caption : {"删除报告", "删除病人", "锁定报告", "报告转存"})
        m_menu->addAction(QString::fromUtf8(caption));
    // Switching main tabs brings a strip left stale by SyncPages up to date.
    if (QTabWidget* tabs = window.TabStrip())
        connect(tabs, &QTabWidget::currentChanged, this, &CDeskView::MainTabShown);
    // The lists' and the tree's frames and the tree's scroll bar paint in bands
    // (BandedPainting), the tab panes and the tree's group box copy their frame
    // (FramePictureStyle): each paints again whenever a tab, a row or an enabled
    // state changes, and in one piece each would wait on the raster engine's
    // thread pool.
    m_banded = new BandedPainting(this);
    for (const Strip* s : {&m_read, &m_write})
        for (QWidget* list : {static_cast<QWidget*>(s->list0), static_cast<QWidget*>(s->list2)})
            m_banded->Watch(list);
    // The style gets this object as parent only after construction; the destructor unsets it on
    // the widgets before the style is destroyed with this object.
    m_frames = new FramePictureStyle;
    m_frames->setParent(this);
    // The main tab strip, the read and write strips, and the widget holding the tree.
    QWidget* framed[] = {window.TabStrip(), m_read.strip, m_write.strip, m_tree ? m_tree->parentWidget() : nullptr};
    for (QWidget* widget : framed)
        if (widget) {
            widget->setStyle(m_frames);
            // A QPointer reads null once its widget is destroyed, so the destructor skips widgets
            // that are already gone.
            m_styled.emplace_back(widget);
        }
    // The tree's and the lists' rows keep their texts' layouts between paints.
    m_rows = new LaidOutTextDelegate(this);
    for (QTreeWidget* view : {m_tree, m_read.list0, m_read.list2, m_write.list0, m_write.list2})
        if (view) {
            // Each view's previous delegate is kept so that the destructor can give it back.
            m_delegated.emplace_back(view, view->itemDelegate());
            view->setItemDelegate(m_rows);
        }
    if (m_tree) {
        m_banded->Watch(m_tree);
        m_banded->Watch(m_tree->verticalScrollBar());
    }
    // While this single-shot timer runs, the window's update requests are held in eventFilter; its
    // timeout releases them.
    m_frameHold = new QTimer(this);
    m_frameHold->setSingleShot(true);
    connect(m_frameHold, &QTimer::timeout, this, &CDeskView::ReleaseFrame);
    window.installEventFilter(this);
    // Both only queue a sync, which does nothing unless Bind has set m_desk by the time it runs.
    TreeChanged();
    PagesChanged();
}

CDeskView::~CDeskView()
{
    // A frame held now would never be asked for again.
    ReleaseFrame();
    // Widgets that are still alive go back to the application style before m_frames, a child of
    // this object, is destroyed.
    for (const QPointer<QWidget>& widget : m_styled)
        if (widget)
            widget->setStyle(nullptr);
    // The views paint with their own delegates again.
    for (const auto& [view, own] : m_delegated)
        if (view && view->itemDelegate() == m_rows)
            view->setItemDelegate(own);
}

void CDeskView::BuildStrip(Strip& s)
{
    if (!s.strip)
        return;
    // The strip's pages become the three record item pages; the old pages go once
    // their controls moved out.
    std::vector<QWidget*> old;
    // removeTab does not delete the page, so the old pages are collected and deleted only after
    // their controls were moved into the new pages. Deleting them first would delete those
    // controls with them.
    while (s.strip->count() > 0) {
        old.push_back(s.strip->widget(0));
        s.strip->removeTab(0);
    }
    if (s.sections) {
        while (s.sections->count() > 0) {
            old.push_back(s.sections->widget(0));
            s.sections->removeTab(0);
        }
        // One empty tab leaves just the tab bar, capped at its own height plus 2, above the
        // section text.
        s.sections->addTab(new QWidget, QString());
        s.sections->setMaximumHeight(s.sections->tabBar()->sizeHint().height() + 2);
    }
    // Each row lists a page's widgets from top to bottom; a null entry is skipped.
    QWidget* pageWidgets[3][2] = {{s.list0, nullptr}, {s.sections, s.text}, {s.list2, nullptr}};
    for (int page = 0; page < 3; ++page) {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);
        for (QWidget* child : pageWidgets[page])
            if (child) {
                layout->addWidget(child);
                child->show();
                // The filter sees these controls' resizes and moves, which schedule a relayout,
                // and the phrase boxes' focus and key events.
                child->installEventFilter(this);
            }
        // Layouts are stored in page order; ScheduleRelayout reapplies them.
        s.layouts.push_back(layout);
        s.strip->addTab(widget, QString::fromUtf8(kPageCaptions[page]));
    }
    // The controls now belong to the new pages, so deleting the old pages no longer takes the
    // controls with them.
    for (QWidget* page : old)
        delete page;
    s.strip->setCurrentIndex(0);
    s.strip->installEventFilter(this);
}

bool CDeskView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        // The window's frame waits while the peer's answer is due (ReleaseFrame).
        if (event->type() == QEvent::UpdateRequest && m_frameHold->isActive()) {
            m_frameHeld = true;
            return true;
        }
        return false;
    }
    // Phrase handling comes first; a key it consumes does not reach the box.
    if (m_phrase && watched == m_write.text && PhraseEvent(PhraseBox::Section, event))
        return true;
    if (m_phrase && watched == m_editor && PhraseEvent(PhraseBox::Editor, event))
        return true;
    // The window's layout model places these widgets too; the page layouts put
    // them back after it.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        ScheduleRelayout();
    return QObject::eventFilter(watched, event);
}

// Many resizes in one turn queue only one relayout.
void CDeskView::ScheduleRelayout()
{
    if (m_relayoutDue)
        return;
    m_relayoutDue = true;
    // invalidate drops each layout's cached geometry and activate applies it again at once, after
    // the window has placed the widgets.
    QTimer::singleShot(0, this, [this] {
        m_relayoutDue = false;
        for (Strip* s : {&m_read, &m_write})
            for (QVBoxLayout* layout : s->layouts) {
                layout->invalidate();
                layout->activate();
            }
    });
}

// The call runs on the next event-loop turn, after the signal that asked for it has returned.
void CDeskView::Later(std::function<void()> call)
{
    QTimer::singleShot(0, this, std::move(call));
}

void CDeskView::Bind(ReportDesk& desk)
{
    m_desk = &desk;
    if (m_tree) {
        // A null item maps to node 0.
        auto id = [](QTreeWidgetItem* item) { return item ? item->data(0, kNodeRole).toInt() : 0; };
        connect(m_tree, &QTreeWidget::itemClicked, this, [this, id](QTreeWidgetItem* item) {
            const int node = id(item);
            Later([this, node] { m_desk->NodeClick(node); });
        });
        connect(m_tree, &QTreeWidget::itemExpanded, this, [this, id](QTreeWidgetItem* item) {
            // Expansions that SyncTree applies must not be reported to the desk as the user's.
            if (m_syncing)
                return;
            const int node = id(item);
            Later([this, node] { m_desk->Expand(node); });
        });
        connect(m_tree, &QTreeWidget::itemCollapsed, this, [this, id](QTreeWidgetItem* item) {
            if (m_syncing)
                return;
            const int node = id(item);
            Later([this, node] { m_desk->Collapse(node); });
        });
        // Rows the window adds by itself (its roots) give way to the desk's tree.
        connect(m_tree->model(), &QAbstractItemModel::rowsInserted, this, [this] {
            // The model is a separate object from the tree, so SyncTree's QSignalBlocker does not
            // block this signal; m_syncing keeps SyncTree's own insertions from triggering another
            // sync.
            if (!m_syncing)
                Later([this] { TreeChanged(); });
        });
        // Unlike clicks and expansions, the right click reaches the desk at once.
        connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this] { m_desk->RightClick(); });
    }
    const QList<QAction*> actions = m_menu->actions();
    connect(actions[0], &QAction::triggered, this, [this] { m_desk->DeleteReport(); });
    connect(actions[1], &QAction::triggered, this, [this] { m_desk->DeletePatient(); });
    connect(actions[2], &QAction::triggered, this, [this] { m_desk->ToggleLock(); });

    // Each button calls its desk action directly: a call through a member pointer
    // on m_desk is miscompiled by GCC 12 under -fsanitize=vptr (the member is
    // read on the virtual branch only, so the plain branch checks garbage).
    auto button = [this](const char* name, auto action) {
        if (auto* b = qobject_cast<QPushButton*>(m_window.Control(QString::fromLatin1(name))))
            connect(b, &QPushButton::clicked, this, action);
    };
    button("Command9", [this] { m_desk->StartWriting(); });
    button("Command3", [this] { m_desk->AppendLibraryEntry(); });
    button("Command1", [this] { m_desk->SaveReport(); });
    button("Command2", [this] { m_desk->Discard(); });
    button("Command8", [this] { m_desk->Print(); });

    // Structured bindings cannot be captured by a C++17 lambda, which is why side is copied
    // through an init capture.
    for (auto [strip, side] : {std::pair{&m_read, Side::Read}, std::pair{&m_write, Side::Write}}) {
        if (strip->strip)
            connect(strip->strip, &QTabWidget::currentChanged, this, [this, side = side](int page) {
                if (!m_syncing)
                    m_desk->PageShown(side, page);
            });
        if (strip->sections)
            connect(strip->sections, &QTabWidget::currentChanged, this, [this, side = side](int section) {
                if (!m_syncing)
                    m_desk->SectionShown(side, section);
            });
    }
    if (m_write.text)
        connect(m_write.text, &QTextEdit::textChanged, this, [this] {
            if (!m_syncing)
                m_desk->SectionTextEdited(m_write.text->toPlainText());
        });
    if (m_write.list2)
        connect(m_write.list2, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
            // Rows reach the desk as 1-based numbers: the first item is 1, and an item not found
            // in the list gives 0.
            m_desk->EditorClicked(m_write.list2->indexOfTopLevelItem(item) + 1);
        });
    if (m_editor)
        connect(m_editor, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!m_syncing)
                m_desk->EditorEdited(text);
        });
}

QTreeWidgetItem* CDeskView::ItemOf(int node) const
{
    auto it = m_items.find(node);
    return it == m_items.end() ? nullptr : it->second;
}

// Changes that arrive in one turn share a single queued SyncTree.
void CDeskView::TreeChanged()
{
    if (m_treeDue)
        return;
    m_treeDue = true;
    QTimer::singleShot(0, this, [this] { SyncTree(); });
}

void CDeskView::PagesChanged()
{
    if (m_pagesDue)
        return;
    m_pagesDue = true;
    QTimer::singleShot(0, this, [this] { SyncPages(false); });
}

// Runs any queued sync, and brings stale hidden strips up to date, right away rather than on the
// next turn.
void CDeskView::SyncNow()
{
    if (m_treeDue)
        SyncTree();
    if (m_pagesDue || m_stripStale[0] || m_stripStale[1])
        SyncPages(true);
}

void CDeskView::SyncTree()
{
    m_treeDue = false;
    if (!m_tree || !m_desk)
        return;
    const DeskTree& tree = m_desk->Tree();
    m_syncing = true;
    // The blocker silences the tree's own signals, such as itemExpanded, while items change.
    const QSignalBlocker block(m_tree);
    // Items are rebuilt only when the desk's structure revision moved or the root count differs,
    // for example after the window added its own roots.
    if (tree.StructureRevision() != m_treeStructure || m_tree->topLevelItemCount() != int(tree.Roots().size())) {
        // Nodes came or went: only their items are taken out or put in.
        SyncChildren(m_tree->invisibleRootItem(), tree.Roots());
        m_treeStructure = tree.StructureRevision();
    }
    // Expansion state follows the desk for every mirrored item, even when the structure is
    // unchanged.
    for (const auto& [id, item] : m_items)
        if (const DeskTree::Node* node = tree.Find(id); node && item->isExpanded() != node->expanded)
            item->setExpanded(node->expanded);
    // A selected id with no item clears the current item.
    auto selected = m_items.find(tree.Selected());
    QTreeWidgetItem* current = selected == m_items.end() ? nullptr : selected->second;
    if (m_tree->currentItem() != current)
        m_tree->setCurrentItem(current);
    m_syncing = false;
}

// An item counts only when its id maps to this very item and the desk still has that node.
bool CDeskView::Mirrors(QTreeWidgetItem* item) const
{
    const int id = item->data(0, kNodeRole).toInt();
    auto it = m_items.find(id);
    return it != m_items.end() && it->second == item && m_desk->Tree().Find(id) != nullptr;
}

void CDeskView::Forget(QTreeWidgetItem* item)
{
    auto it = m_items.find(item->data(0, kNodeRole).toInt());
    // The map entry is erased only when it points at this item, so an id already given a new item
    // keeps it.
    if (it != m_items.end() && it->second == item)
        m_items.erase(it);
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
}

void CDeskView::SyncChildren(QTreeWidgetItem* parent, const std::vector<int>& ids)
{
    const DeskTree& tree = m_desk->Tree();
    // Items of nodes that are gone, and rows the desk did not make, go.
    int mirrored = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        mirrored += Mirrors(parent->child(i)) ? 1 : 0;
    // With no mirrored children, all of them are taken in one call; otherwise the unmirrored ones
    // go one at a time from the end, so lower indices stay valid.
    if (mirrored == 0 && parent->childCount() > 0) {
        const QList<QTreeWidgetItem*> gone = parent->takeChildren();
        for (QTreeWidgetItem* item : gone)
            Forget(item);
        qDeleteAll(gone);
    } else if (mirrored < parent->childCount()) {
        for (int i = parent->childCount() - 1; i >= 0; --i)
            if (!Mirrors(parent->child(i))) {
                QTreeWidgetItem* item = parent->takeChild(i);
                Forget(item);
                delete item;
            }
    }
    // New nodes get items in their place; those at the end are added at once.
    QList<QTreeWidgetItem*> tail;
    // at is the position each id's item must take under parent.
    int at = 0;
    for (int id : ids) {
        QTreeWidgetItem* item = ItemOf(id);
        if (!item) {
            const DeskTree::Node* node = tree.Find(id);
            item = new QTreeWidgetItem(QStringList{node->text});
            item->setIcon(0, ImageIcon(node->image));
            item->setData(0, kNodeRole, id);
            m_items[id] = item;
            // With children A and B and ids A, B, C, D, items C and D fall past the end and are
            // added together by addChildren.
            if (at >= parent->childCount())
                tail.append(item);
            else
                parent->insertChild(at, item);
        } else if (parent->child(at) != item) {
            // Pending tail items are added first, so that at and child(at) count them.
            if (!tail.isEmpty()) {
                parent->addChildren(tail);
                tail.clear();
            }
            if (const int from = parent->indexOfChild(item); from >= 0)
                parent->takeChild(from);
            parent->insertChild(at, item);
        }
        ++at;
    }
    if (!tail.isEmpty())
        parent->addChildren(tail);
    // A node's item is synced even when the node has no children, so that items left under it are
    // removed.
    for (int id : ids) {
        const DeskTree::Node* node = tree.Find(id);
        QTreeWidgetItem* item = ItemOf(id);
        if (!node->children.empty() || item->childCount() > 0)
            SyncChildren(item, node->children);
    }
}

void CDeskView::SyncStrip(Strip& s, int side)
{
    // Side 0 is the read strip and side 1 the write strip, the same numbers ShownSide returns.
    m_stripStale[side] = false;
    const RecordPages::Pages& pages = m_desk->Pages().Of(side == 0 ? Side::Read : Side::Write);
    FillList(s.list0, pages.list0);
    FillList(s.list2, pages.list2);
    if (s.sections) {
        // At least one section tab stays so the bar keeps its height; deleting a page widget also
        // removes its tab.
        while (s.sections->count() > std::max<qsizetype>(1, pages.sections.size()))
            delete s.sections->widget(s.sections->count() - 1);
        while (s.sections->count() < pages.sections.size())
            s.sections->addTab(new QWidget, QString());
        for (int i = 0; i < pages.sections.size(); ++i)
            if (s.sections->tabText(i) != pages.sections[i])
                s.sections->setTabText(i, pages.sections[i]);
        // These calls emit currentChanged; callers set m_syncing so the desk does not hear its own
        // values back.
        s.sections->setCurrentIndex(pages.section);
    }
    // setPlainText resets the cursor and emits textChanged, so it runs only when the text differs.
    if (s.text && s.text->toPlainText() != pages.sectionText)
        s.text->setPlainText(pages.sectionText);
    if (s.strip)
        s.strip->setCurrentIndex(pages.page);
}

int CDeskView::ShownSide() const
{
    const QTabWidget* tabs = m_window.TabStrip();
    // Main tab 0 shows the read strip and 1 the write strip; any other tab gives -1, so both
    // strips are left stale.
    return tabs && (tabs->currentIndex() == 0 || tabs->currentIndex() == 1) ? tabs->currentIndex() : -1;
}

void CDeskView::SyncPages(bool hiddenToo)
{
    m_pagesDue = false;
    if (!m_desk)
        return;
    m_syncing = true;
    // The strip of the main tab not shown is brought in line when its tab is.
    const bool all = hiddenToo || !m_window.TabStrip();
    const int shown = ShownSide();
    Strip* strips[2] = {&m_read, &m_write};
    for (int side = 0; side < 2; ++side) {
        // When the write tab (1) is shown, the write strip is synced and the read strip is only
        // marked stale.
        if (all || side == shown)
            SyncStrip(*strips[side], side);
        else
            m_stripStale[side] = true;
    }
    m_syncing = false;
}

void CDeskView::MainTabShown(int tab)
{
    // A queued SyncPages will handle the strip anyway, and a strip that is not stale needs
    // nothing.
    if (!m_desk || m_pagesDue || (tab != 0 && tab != 1) || !m_stripStale[tab])
        return;
    m_syncing = true;
    SyncStrip(tab == 0 ? m_read : m_write, tab);
    m_syncing = false;
}

void CDeskView::ShowMainTab(int tab)
{
    if (QTabWidget* strip = m_window.TabStrip())
        strip->setCurrentIndex(tab);
}

void CDeskView::ShowTreeMenu(const TreeMenu& menu)
{
    const QList<QAction*> actions = m_menu->actions();
    // Visibility follows the desk's flags, and the menu opens at the cursor without blocking.
    actions[0]->setVisible(menu.deleteReport);
    actions[1]->setVisible(menu.deletePatient);
    actions[2]->setVisible(menu.lockReport);
    actions[3]->setVisible(menu.transferReport);
    m_menu->popup(QCursor::pos());
}

void CDeskView::PlaceEditor(int row)
{
    SyncNow();
    QTreeWidget* list = m_write.list2;
    // row is 1-based: row 1 is topLevelItem(0), and row 0 finds no item.
    QTreeWidgetItem* item = list ? list->topLevelItem(row - 1) : nullptr;
    if (!item || !m_editor)
        return;
    const QRect rect = list->visualItemRect(item);
    const QPoint topLeft = list->viewport()->mapTo(list->parentWidget(), rect.topLeft());
    // The editor starts 3 pixels inside the value column; it is at least 20 pixels wide and at
    // least as tall as its size hint.
    const int left = list->header()->sectionPosition(2) + 3;
    m_editor->setGeometry(topLeft.x() + left, topLeft.y(), std::max(20, list->header()->sectionSize(2) - 3),
                          std::max(rect.height(), m_editor->sizeHint().height()));
    // Loading the row's text must not reach the desk as an edit through EditorEdited.
    m_syncing = true;
    m_editor->setText(item->text(2));
    m_syncing = false;
    m_editor->selectAll();
    m_editor->show();
    m_editor->raise();
    m_editor->setFocus();
}

bool CDeskView::EditorVisible() const { return m_editor && m_editor->isVisible(); }

void CDeskView::FocusSectionText()
{
    if (m_write.text)
        m_write.text->setFocus();
}

void CDeskView::FocusEditor()
{
    if (m_editor)
        m_editor->setFocus();
}

void CDeskView::ShowWait(bool shown)
{
    if (shown) {
        if (!m_wait)
            m_wait = new CWaitForm(&m_window);
        m_wait->show();
        // Starting the timer again restarts the hold for m_answerFrameHoldMs while the wait form
        // shows.
        m_frameHold->start(m_answerFrameHoldMs);
    } else {
        if (m_wait)
            m_wait->hide();
        ReleaseFrame();
    }
}

void CDeskView::ReleaseFrame()
{
    // Once the timer stops, eventFilter no longer holds updates.
    m_frameHold->stop();
    if (!m_frameHeld)
        return;
    m_frameHeld = false;
    // The window asked for no frame since it held one: it is asked now, after
    // what the answer changed, as the window itself asks (late in the turn).
    QCoreApplication::postEvent(&m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

QString CDeskView::TemplateTitle() const
{
    auto* label = qobject_cast<QLabel*>(m_window.Control(QStringLiteral("Label1")));
    return label ? label->text() : QString();
}

std::optional<QString> CDeskView::AskPdfFile()
{
    QString file = QFileDialog::getSaveFileName(&m_window, QStringLiteral("没有打印机：把报告输出为 PDF 文件"),
                                                QString(), QStringLiteral("PDF 文件 (*.pdf)"));
    // A cancelled dialog returns an empty name.
    if (file.isEmpty())
        return std::nullopt;
    // The check ignores case, so a name ending in .PDF is kept as it is.
    if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        file += QStringLiteral(".pdf");
    return file;
}

// --- phrase input ---------------------------------------------------------------------

void CDeskView::BindPhrase(PhraseInput& phrase, std::function<std::int32_t(QWidget*)> handleOf,
                           std::function<std::int32_t(int, Qt::KeyboardModifiers)> keyOf)
{
    m_phrase = &phrase;
    m_handleOf = std::move(handleOf);
    m_keyOf = std::move(keyOf);
    // Controls Option1_0 to Option1_2. A switch emits toggled for both buttons, and only the one
    // turned on is reported.
    for (int i = 0; i < 3; ++i)
        if (auto* option = qobject_cast<QRadioButton*>(m_window.Control(QStringLiteral("Option1_%1").arg(i))))
            connect(option, &QRadioButton::toggled, this, [this, i](bool on) {
                if (on)
                    m_phrase->OptionClicked(i);
            });
    if (m_write.text)
        connect(m_write.text, &QTextEdit::textChanged, this, [this] { m_phrase->SectionChanged(); });
    if (m_editor)
        m_editor->installEventFilter(this);
}

QWidget* CDeskView::Box(PhraseBox box) const
{
    // Section is the write strip's text; any other box is the value editor.
    return box == PhraseBox::Section ? static_cast<QWidget*>(m_write.text) : m_editor;
}

bool CDeskView::PhraseEvent(PhraseBox box, QEvent* event)
{
    switch (event->type()) {
    // Focus changes are reported but not consumed, so the box still gains or loses focus.
    case QEvent::FocusIn: m_phrase->FocusGained(box); return false;
    case QEvent::FocusOut: m_phrase->FocusLost(box); return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Code 0 means the key is not mapped, and the box handles it itself.
        const std::int32_t code = m_keyOf ? m_keyOf(key->key(), key->modifiers()) : 0;
        // The box ignores a key the input method took.
        return code != 0 && m_phrase->KeyPressed(box, code);
    }
    default: return false;
    }
}

std::int32_t CDeskView::WindowHandle(PhraseBox box)
{
    // Handles are asked for once per box and cached; a handle still 0 is asked for again on the
    // next call.
    std::int32_t& handle = m_handles[box == PhraseBox::Section ? 0 : 1];
    if (handle == 0 && m_handleOf && Box(box))
        handle = m_handleOf(Box(box));
    return handle;
}

void CDeskView::ReplaceSelection(PhraseBox box, const QString& text)
{
    if (box == PhraseBox::Section && m_write.text)
    {
        QTextCursor cursor = m_write.text->textCursor();
        // insertText replaces the selection, and setting the cursor back leaves the box's caret
        // after the inserted text.
        cursor.insertText(text);
        m_write.text->setTextCursor(cursor);
    }
    else if (box == PhraseBox::Editor && m_editor)
        m_editor->insert(text);
}

void CDeskView::Focus(PhraseBox box)
{
    if (QWidget* widget = Box(box))
        widget->setFocus();
}

bool CDeskView::Visible(PhraseBox box) const
{
    QWidget* widget = Box(box);
    return widget && widget->isVisible();
}
