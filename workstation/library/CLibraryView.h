#pragma once
// The library's Qt face over the main window's named controls: the tree TreeView1
// mirroring the library's tree model (items made again only when nodes came or
// went), the label Label1, the viewer's scroll bar VScroll1, the button Command10
// "编辑模板" and the popup menu editcontent. The widgets' events go to the
// library; the name dialog opens through the dialog given to Bind. A child of the
// window; UI thread only.

#include "workstation/library/ILibraryView.h"

#include <QtCore/QObject>

#include <cstdint>
#include <map>

class CAddTitleDlg;
class CMainWindow;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;
class TemplateLibrary;

class CLibraryView : public QObject, public ILibraryView {
public:
    explicit CLibraryView(CMainWindow& window);
    ~CLibraryView() override;

    // The library whose model the face shows and whose handlers the widgets call,
    // and the name dialog the menu actions open (either may be null).
    void Bind(TemplateLibrary* library, CAddTitleDlg* dialog);

    // Mirrors a pending change now (tests and screenshots).
    void SyncNow();
    QMenu* Menu() const { return m_menu; }
    QTreeWidget* TreeWidget() const { return m_tree; }
    // The item of a node, null when it is not shown.
    QTreeWidgetItem* ItemOf(int id) const;

    // ILibraryView
    void TreeChanged() override;
    void SetTitle(const QString& text) override;
    void SetScrollBar(std::int32_t maximum, std::int32_t position) override;
    void ShowMenu(const LibraryMenu& menu) override;
    void OpenNameDialog(int operType) override;

private:
    void SyncTree();
    QAction* AddAction(QMenu* menu, const char* caption, void (TemplateLibrary::*action)());

    QTreeWidget* m_tree = nullptr;
    QLabel* m_label = nullptr;
    QScrollBar* m_scroll = nullptr;
    QPushButton* m_edit = nullptr;
    QMenu* m_menu = nullptr;
    QMenu* m_addMenu = nullptr;
    QAction* m_addNode = nullptr;
    QAction* m_child = nullptr;
    QAction* m_sibling = nullptr;
    QAction* m_newTemplate = nullptr;
    QAction* m_saveReport = nullptr;
    QAction* m_deleteNode = nullptr;
    QAction* m_rename = nullptr;
    QAction* m_deleteEntry = nullptr;
    TemplateLibrary* m_library = nullptr;
    CAddTitleDlg* m_dialog = nullptr;
    std::map<int, QTreeWidgetItem*> m_items;
    std::uint64_t m_structure = ~std::uint64_t(0);
    bool m_due = false;
    bool m_syncing = false;
};
