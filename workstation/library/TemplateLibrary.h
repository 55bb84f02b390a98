#pragma once
// The template and standard-report library of tab 1: the tree TreeView1 read one
// folder level per click through the content viewer's ListFolder and forgotten when
// a node collapses, templates shown in the viewer ReportContent1, standard reports
// loaded into the record Larder1, the menu editcontent with its actions (through
// the name dialog for the names), the button "编辑模板" and the viewer's scroll bar.
// Paths are the program folder's "data/" and the node's key. UI thread only;
// refusals the user must know of (an unsafe name, a template that exists, a folder
// that is not empty) are message boxes titled "Merevane" and write nothing.

#include "workstation/library/ContentScroll.h"
#include "workstation/library/IContentEvents.h"
#include "workstation/library/ILibraryView.h"
#include "workstation/library/ITemplateRoots.h"
#include "workstation/library/LibraryTree.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class ILarderCtrl;
class IReportContentControl;
class ITemplateEditorOpener;
class IWritePages;

class TemplateLibrary : public IContentEvents, public ITemplateRoots {
public:
    // oper_type of the name dialog for each menu action.
    static constexpr int kAddChild = 0;
    static constexpr int kAddSibling = 1;
    static constexpr int kNewTemplate = 2;
    static constexpr int kSaveStandardReport = 3;

    // programFolder: the folder whose "data/" holds the libraries. record and
    // content may be null (their calls are skipped).
    TemplateLibrary(QString programFolder, ILibraryView& view, IWritePages& pages, ILarderCtrl* record,
                    IReportContentControl* content);

    void SetTemplateEditor(ITemplateEditorOpener* opener) { m_editor = opener; }

    const LibraryTree& Tree() const { return m_tree; }
    // Label1: the name of the template or standard report last opened; empty once
    // its file was deleted (a deleted template also leaves the viewer).
    const QString& Title() const { return m_title; }
    const ContentScroll& Scroll() const { return m_scroll; }
    // The hidden lists List1(0) (file names) and List1(1) (sub-folder names).
    const QStringList& Files() const { return m_files; }
    const QStringList& Folders() const { return m_folders; }

    // --- TreeView1's events ---------------------------------------------------------
    // A left click on a node: it becomes the selected node, then the folder is read,
    // the template shown or the standard report loaded (a node with children toggles).
    void NodeClick(int id);
    // Collapse, whatever caused it: open images close, the children go.
    void Collapse(int id);
    // A right click: the menu for the selected node (none when nothing is selected
    // or its image has no menu).
    void RightClick();
    static std::optional<LibraryMenu> MenuFor(int image);

    // --- the menu editcontent -------------------------------------------------------
    void AddChildNode();        // "子节点"
    void AddSiblingNode();      // "兄节点"
    void NewTemplate();         // "新建模板"
    void SaveStandardReport();  // "保存标准报告": the section text goes into the record first
    void DeleteEntry();         // "删除模板/标准报告"
    void DeleteNode();          // "删除节点"
    void RenameNode() {}        // "节点改名": the menu offers it, it does nothing

    // The name dialog's OK for oper_type 0 to 3 with the typed name, acting on the
    // selected node: true when done (the dialog closes), false when refused with a
    // message (the dialog stays open, nothing was written).
    bool NameEntered(int operType, const QString& name);

    // Command10 "编辑模板": the template editor for the selected template node's file
    // (empty path when the selected node is no template).
    void EditTemplate();
    // VScroll1 moved.
    void ScrollMoved(std::int32_t position);

    // The folder or file (with extension) of a key: program folder/data/key.
    QString DataPath(const QString& key, const QString& extension = QString()) const;

    // IContentEvents
    void FileEntry(const QString& name) override;
    void FolderEntry(const QString& name) override;
    void LineCount(std::int32_t lines) override;

    // ITemplateRoots (the tab switch through the main window's face)
    int NodeCount() const override { return m_tree.Count(); }
    QString NodeKey(int node) const override;
    void CollapseNode(int node) override;
    void ClearNodes() override;
    void AddRoot(const QString& key, const QString& text, int image) override;

private:
    void CollapseQuietly(int id);
    // Label1 names title, whose file is file (shown in the viewer when inViewer).
    void ShowTitle(const QString& title, const QString& file, bool inViewer);
    // After a deletion: Label1 emptied, and the viewer too, when its file is gone.
    void ForgetTitleIfGone();
    void ReadFolder(const LibraryTree::Node& node);
    void OpenTemplate(const LibraryTree::Node& node);
    void OpenStandardReport(const LibraryTree::Node& node);
    const LibraryTree::Node* SelectedNode() const { return m_tree.Find(m_tree.Selected()); }
    bool SelectedHasImage(std::initializer_list<int> images) const;
    bool FolderIsEmpty(const QString& path, QString* why) const;

    QString m_dataFolder;  // ".../data/"
    ILibraryView& m_view;
    IWritePages& m_pages;
    ILarderCtrl* m_record;
    IReportContentControl* m_content;
    ITemplateEditorOpener* m_editor = nullptr;
    LibraryTree m_tree;
    QStringList m_files;
    QStringList m_folders;
    QString m_title;
    QString m_titleFile;  // the file Label1 names
    bool m_titleInViewer = false;
    ContentScroll m_scroll;
};
