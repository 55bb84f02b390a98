/*
 * Connects the main window's library controls (TreeView1, Label1, VScroll1 and Command10) to a
 * TemplateLibrary it does not own. User input goes to the library as node ids and positions, and
 * the library's state comes back through TreeChanged or SyncNow, SetTitle, SetScrollBar, ShowMenu
 * and OpenNameDialog. m_syncing mutes the forwarding while the view itself writes to the controls,
 * so its own updates are never reported back as user actions. Tree refreshes are coalesced into
 * one SyncTree on the next event-loop turn.
 */
#include "workstation/library/CLibraryView.h"

#include "workstation/forms/CMainWindow.h"
#include "workstation/library/CAddTitleDlg.h"
#include "workstation/library/LibraryIcons.h"
#include "workstation/library/TemplateLibrary.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidget>

#include <functional>

namespace {
// Each tree item stores its library node id under this role; the role after it holds the node's
// image number.
constexpr int kNodeRole = Qt::UserRole + 1;
}

CLibraryView::CLibraryView(CMainWindow& window) : QObject(&window)
{
    // qobject_cast turns a missing control or one of another type into null, and every later use
    // checks for it.
    m_tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView1")));
    m_label = qobject_cast<QLabel*>(window.Control(QStringLiteral("Label1")));
    m_scroll = qobject_cast<QScrollBar*>(window.Control(QStringLiteral("VScroll1")));
    m_edit = qobject_cast<QPushButton*>(window.Control(QStringLiteral("Command10")));
    if (m_tree) {
        m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // The library decides what a click opens; a double click toggles nothing.
        m_tree->setExpandsOnDoubleClick(false);
        m_tree->setIconSize(QSize(16, 16));
    }
    if (m_scroll) {
        // Empty range until the library supplies one through SetScrollBar.
        m_scroll->setRange(0, 0);
        m_scroll->setValue(0);
    }
    // The menu is built once and owned by the window; ShowMenu only hides or shows its entries
    // before each popup.
    m_menu = new QMenu(QStringLiteral("editcontent"), &window);
    m_menu->setObjectName(QStringLiteral("editcontent"));
    m_addMenu = m_menu->addMenu(QStringLiteral("添加节点"));
    // The submenu's own action, so hiding it hides the whole "添加节点" branch.
    m_addNode = m_addMenu->menuAction();
    m_child = AddAction(m_addMenu, "子节点", &TemplateLibrary::AddChildNode);
    m_sibling = AddAction(m_addMenu, "兄节点", &TemplateLibrary::AddSiblingNode);
    m_newTemplate = AddAction(m_menu, "新建模板", &TemplateLibrary::NewTemplate);
    m_saveReport = AddAction(m_menu, "保存标准报告", &TemplateLibrary::SaveStandardReport);
    m_deleteNode = AddAction(m_menu, "删除节点", &TemplateLibrary::DeleteNode);
    m_rename = AddAction(m_menu, "节点改名", &TemplateLibrary::RenameNode);
    m_deleteEntry = AddAction(m_menu, "删除模板/标准报告", &TemplateLibrary::DeleteEntry);
}

CLibraryView::~CLibraryView() = default;

// Each entry calls the given member function on whatever library is bound when it is triggered.
// Before Bind, or with a null library, it does nothing.
QAction* CLibraryView::AddAction(QMenu* menu, const char* caption, void (TemplateLibrary::*action)())
{
    QAction* entry = menu->addAction(QString::fromUtf8(caption));
    connect(entry, &QAction::triggered, this, [this, action] {
        // Called through a local copy: GCC 12's vptr check misreads a member
        // pointer call made on a member directly.
        if (TemplateLibrary* library = m_library)
            (library->*action)();
    });
    return entry;
}

// Until this runs, no tree, scroll-bar or button input reaches the library. The closing
// TreeChanged schedules the tree's first fill.
void CLibraryView::Bind(TemplateLibrary* library, CAddTitleDlg* dialog)
{
    m_library = library;
    m_dialog = dialog;
    if (m_tree) {
        // A click forwards only the stored node id; the library decides what it opens.
        connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
            if (m_library && !m_syncing)
                m_library->NodeClick(item->data(0, kNodeRole).toInt());
        });
        // A collapse done by the user is reported so that the library's expanded flag follows it.
        connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
            if (m_library && !m_syncing)
                m_library->Collapse(item->data(0, kNodeRole).toInt());
        });
        // The tree is refreshed after RightClick so that it shows the node the library now treats
        // as selected.
        connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint&) {
            if (!m_library)
                return;
            // The menu acts on the library's selected node, whatever the press marked.
            m_library->RightClick();
            TreeChanged();
        });
    }
    if (m_scroll)
        connect(m_scroll, &QScrollBar::valueChanged, this, [this](int position) {
            if (m_library && !m_syncing)
                m_library->ScrollMoved(position);
        });
    if (m_edit)
        connect(m_edit, &QPushButton::clicked, this, [this] {
            if (m_library)
                m_library->EditTemplate();
        });
    TreeChanged();
}

// Calls made before the event loop runs again share one SyncTree. The check inside the queued call
// makes it a no-op when SyncNow has already done the work.
void CLibraryView::TreeChanged()
{
    if (m_due)
        return;
    m_due = true;
    QTimer::singleShot(0, this, [this] {
        if (m_due)
            SyncTree();
    });
}

// For callers that need the tree current at once; it does nothing when no refresh is pending.
void CLibraryView::SyncNow()
{
    if (m_due)
        SyncTree();
}

QTreeWidgetItem* CLibraryView::ItemOf(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// The items are rebuilt only when the library's structure revision differs from the last one
// built. Otherwise the existing items just get new icons, image numbers and expansion.
void CLibraryView::SyncTree()
{
    m_due = false;
    if (!m_tree || !m_library)
        return;
    const LibraryTree& tree = m_library->Tree();
    m_syncing = true;
    // The blocker silences the tree's own signals, and m_syncing covers the other handlers, so the
    // updates below are not sent back to the library.
    const QSignalBlocker block(m_tree);
    if (tree.StructureRevision() != m_structure) {
        m_tree->clear();
        m_items.clear();
        // Adds depth first, each node before its children, so the items keep the order of Roots
        // and of each node's children; m_items maps every id to its item.
        std::function<void(int, QTreeWidgetItem*)> add = [&](int id, QTreeWidgetItem* parent) {
            const LibraryTree::Node* node = tree.Find(id);
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
            item->setText(0, node->text);
            item->setData(0, kNodeRole, id);
            m_items[id] = item;
            for (int child : node->children)
                add(child, item);
        };
        for (int root : tree.Roots())
            add(root, nullptr);
        m_structure = tree.StructureRevision();
    }
    for (const auto& [id, item] : m_items) {
        const LibraryTree::Node* node = tree.Find(id);
        if (!node)
            continue;
        item->setIcon(0, LibraryIcon(node->image));
        item->setData(0, Qt::UserRole + 2, node->image);
        // Expansion is changed only where it differs, which avoids needless expand or collapse
        // work on unchanged items.
        if (item->isExpanded() != node->expanded)
            item->setExpanded(node->expanded);
    }
    // An id without an item gives null, which leaves the tree with no current item.
    m_tree->setCurrentItem(ItemOf(tree.Selected()));
    m_syncing = false;
}

void CLibraryView::SetTitle(const QString& text)
{
    if (m_label)
        m_label->setText(text);
}

void CLibraryView::SetScrollBar(std::int32_t maximum, std::int32_t position)
{
    if (!m_scroll)
        return;
    // setRange can clamp the value and emit valueChanged: with the value at 8, a new maximum of 5
    // moves it to 5. The flag keeps that from reaching the library as ScrollMoved.
    m_syncing = true;
    m_scroll->setRange(0, maximum);
    m_scroll->setValue(position);
    m_syncing = false;
}

void CLibraryView::ShowMenu(const LibraryMenu& menu)
{
    // The child entry follows the same flag as the whole submenu; the sibling entry has its own.
    m_addNode->setVisible(menu.addNode);
    m_child->setVisible(menu.addNode);
    m_sibling->setVisible(menu.addSibling);
    m_newTemplate->setVisible(menu.newTemplate);
    m_saveReport->setVisible(menu.saveStandardReport);
    m_deleteNode->setVisible(menu.deleteNode);
    m_rename->setVisible(menu.renameNode);
    m_deleteEntry->setVisible(menu.deleteEntry);
    // popup returns at once, so the chosen entry is acted on later, through its triggered signal.
    m_menu->popup(QCursor::pos());
}

void CLibraryView::OpenNameDialog(int operType)
{
    // Without a bound dialog, the request to name a node is ignored.
    if (m_dialog)
        m_dialog->Open(operType);
}
