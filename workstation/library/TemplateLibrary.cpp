/*
 * Runs the template and standard-report library behind TreeView1. It keeps the tree model and
 * answers the tree's clicks and menu entries. Folders are read through the content viewer's
 * ListFolder, which raises FileEntry and FolderEntry synchronously into m_files and m_folders.
 * Files below the data folder are created, saved and deleted through the record control. Every
 * model change ends in m_view.TreeChanged() so the face mirrors it. Menu entries that need a name
 * open the name dialog, whose answer comes back through NameEntered with the same operType. After
 * a change on disk, the affected folder is collapsed, dropping its children, so its next click
 * reads it again.
 */
#include "workstation/library/TemplateLibrary.h"

#include "workstation/controls/IReportContentControl.h"
#include "workstation/library/IWritePages.h"
#include "workstation/library/LibraryNames.h"
#include "workstation/template_editor/ITemplateEditorOpener.h"

#include "common/report_controls/ILarderCtrl.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <utility>

using Tree = LibraryTree;
using platform::MessageBoxResult;
namespace MessageBoxStyle = platform::MessageBoxStyle;

namespace {

// The caption of every message box in this file.
const QString kCaption = QStringLiteral("Merevane");

bool OneOf(int image, std::initializer_list<int> images)
{
    return std::find(images.begin(), images.end(), image) != images.end();
}

}  // namespace

TemplateLibrary::TemplateLibrary(QString programFolder, ILibraryView& view, IWritePages& pages,
                                 ILarderCtrl* record, IReportContentControl* content)
    : m_dataFolder(std::move(programFolder)), m_view(view), m_pages(pages), m_record(record), m_content(content)
{
    // "P" and "P/" both give "P/data/"; an empty program folder gives the relative "data/".
    if (!m_dataFolder.isEmpty() && !m_dataFolder.endsWith(QLatin1Char('/')))
        m_dataFolder += QLatin1Char('/');
    m_dataFolder += QStringLiteral("data/");
}

QString TemplateLibrary::DataPath(const QString& key, const QString& extension) const
{
    // For example, key "T\\A" with ".dat" gives m_dataFolder + "T/A.dat"; with no extension it is
    // the folder path.
    return m_dataFolder + library_names::KeyPath(key) + extension;
}

bool TemplateLibrary::SelectedHasImage(std::initializer_list<int> images) const
{
    const Tree::Node* node = SelectedNode();
    return node && OneOf(node->image, images);
}

// --- TreeView1's events -------------------------------------------------------------

void TemplateLibrary::NodeClick(int id)
{
    const Tree::Node* node = m_tree.Find(id);
    if (!node)
        return;
    m_tree.Select(id);
    // A node that already has children only toggles. Its image swaps with its pair, and collapsing
    // also drops the children, so the next click goes on to read the folder again.
    if (m_tree.HasChildren(id)) {
        const bool expand = !node->expanded;
        m_tree.SetImage(id, Tree::OtherImage(node->image));
        m_tree.SetExpanded(id, expand);
        if (!expand)
            CollapseQuietly(id);
        m_view.TreeChanged();
        return;
    }
    // Opening one library's first level closes the other.
    if (node->image == Tree::kTemplateRoot)
        CollapseQuietly(m_tree.NodeAt(2));
    else if (node->image == Tree::kReportRoot)
        CollapseQuietly(m_tree.NodeAt(1));
    // Both lists are filled only by the events ListFolder raises inside ReadFolder. Clearing them
    // first keeps an earlier folder's names out.
    m_files.clear();
    m_folders.clear();
    // A childless root or folder is read from disk, a template opens in the viewer, and a standard
    // report loads into the record. Other images are only selected.
    if (Tree::IsFolderKind(node->image))
        ReadFolder(*node);
    else if (node->image == Tree::kTemplate)
        OpenTemplate(*node);
    else if (node->image == Tree::kStandardReport)
        OpenStandardReport(*node);
    m_view.TreeChanged();
}

void TemplateLibrary::ReadFolder(const Tree::Node& node)
{
    if (!m_content)
        return;
    m_content->ListFolder(DataPath(node.key) + QLatin1Char('/'));
    if (m_files.isEmpty() && m_folders.isEmpty())
        return;  // an empty folder adds nothing and keeps its closed image
    // The id and key are copied, and the node is looked up again at the end, so nothing after the
    // adds reads through the reference.
    const bool templates = Tree::IsTemplateLibrary(node.image);
    const int id = node.id;
    const QString key = node.key;
    for (const QString& name : std::as_const(m_files))
        m_tree.Add(id, key + QLatin1Char('\\') + name, name, templates ? Tree::kTemplate : Tree::kStandardReport);
    for (const QString& name : std::as_const(m_folders))
        m_tree.Add(id, key + QLatin1Char('\\') + name, name, templates ? Tree::kTemplateFolder : Tree::kReportFolder);
    m_tree.SetExpanded(id, true);
    // The image turns open, for example kTemplateFolder 4 to kTemplateFolderOpen 9, matching the
    // expanded state.
    m_tree.SetImage(id, Tree::OtherImage(m_tree.Find(id)->image));
}

void TemplateLibrary::OpenTemplate(const Tree::Node& node)
{
    if (m_content)
        m_content->OpenContent(DataPath(node.key));
    // At most three names, never the root's.
    QString title = node.text;
    // Example: template X under folder B, under folder A, under the root gives "A=>B=>X"; X
    // directly under the root gives just "X".
    const int root = m_tree.RootOf(node.id);
    const Tree::Node* parent = m_tree.Find(node.parent);
    if (parent && parent->id != root) {
        title = parent->text + QStringLiteral("=>") + title;
        const Tree::Node* grandparent = m_tree.Find(parent->parent);
        if (grandparent && grandparent->id != root)
            title = grandparent->text + QStringLiteral("=>") + title;
    }
    // The ".dat" path is kept so ForgetTitleIfGone can tell whether the file still exists.
    ShowTitle(title, DataPath(node.key, QStringLiteral(".dat")), true);
}

void TemplateLibrary::OpenStandardReport(const Tree::Node& node)
{
    const QString text = node.text;
    // A standard report replaces every section: what was written goes only when the user says so.
    if (m_pages.HoldsText() &&
        platform::ShowMessage(QStringLiteral("报告中已经写有内容，标准报告“") + text +
                                  QStringLiteral("”将替换它们。要替换吗？"),
                              kCaption,
                              MessageBoxStyle::kYesNo | MessageBoxStyle::kIconQuestion |
                                  MessageBoxStyle::kDefaultButton2) != MessageBoxResult::Yes)
        return;
    // The entry goes into the record, not the viewer, so the title is marked as not shown in the
    // viewer.
    if (m_record)
        m_record->LoadLibraryEntry(DataPath(node.key, QStringLiteral(".dat")));
    ShowTitle(text, DataPath(node.key, QStringLiteral(".dat")), false);
    // The loaded sections show on the page "诊断报告": its current section again.
    m_pages.ShowReportPage();
    // The record shows again the item that matches the section caption now on the page.
    if (m_record)
        m_record->ShowItem(m_record->ItemIndex(m_pages.SectionCaption()));
}

void TemplateLibrary::ShowTitle(const QString& title, const QString& file, bool inViewer)
{
    // The file and viewer flag are kept only for ForgetTitleIfGone after deletions.
    m_title = title;
    m_titleFile = file;
    m_titleInViewer = inViewer;
    m_view.SetTitle(m_title);
}

void TemplateLibrary::ForgetTitleIfGone()
{
    // Nothing happens when no file is named or the named file still exists.
    if (m_titleFile.isEmpty() || QFileInfo::exists(m_titleFile))
        return;
    // A template no longer on disk is neither named nor shown; a standard report's
    // values stay in the record, which holds them now.
    if (m_titleInViewer && m_content)
        m_content->OpenContent(QString());
    ShowTitle(QString(), QString(), false);
}

void TemplateLibrary::CollapseQuietly(int id)
{
    const Tree::Node* node = m_tree.Find(id);
    if (!node)
        return;
    // No TreeChanged here. Callers that make several changes notify once at the end; Collapse adds
    // the notice.
    m_tree.SetImage(id, Tree::ClosedImage(node->image));
    m_tree.SetExpanded(id, false);
    m_tree.RemoveChildren(id);
}

void TemplateLibrary::Collapse(int id)
{
    CollapseQuietly(id);
    m_view.TreeChanged();
}

void TemplateLibrary::RightClick()
{
    const Tree::Node* node = SelectedNode();
    if (!node)
        return;
    // Images that MenuFor does not know bring up no menu.
    if (std::optional<LibraryMenu> menu = MenuFor(node->image))
        m_view.ShowMenu(*menu);
}

// Roots offer only "add child". Folders add the sibling, rename and delete entries plus "new
// template" or "save standard report" by library. Leaves offer only "delete".
std::optional<LibraryMenu> TemplateLibrary::MenuFor(int image)
{
    LibraryMenu menu;
    switch (image) {
    case Tree::kTemplateFolder:
    case Tree::kTemplateFolderOpen:
        menu.addNode = menu.addSibling = menu.newTemplate = menu.deleteNode = menu.renameNode = true;
        return menu;
    case Tree::kTemplateRoot:
    case Tree::kTemplateRootOpen:
    case Tree::kReportRoot:
    case Tree::kReportRootOpen:
        menu.addNode = true;
        return menu;
    case Tree::kReportFolder:
    case Tree::kReportFolderOpen:
        menu.addNode = menu.addSibling = menu.saveStandardReport = menu.deleteNode = menu.renameNode = true;
        return menu;
    case Tree::kTemplate:
    case Tree::kStandardReport:
        menu.deleteEntry = true;
        return menu;
    default:
        return std::nullopt;
    }
}

// --- the menu -------------------------------------------------------------------------

void TemplateLibrary::AddChildNode()
{
    // Any folder kind qualifies, roots included.
    if (const Tree::Node* node = SelectedNode(); node && Tree::IsFolderKind(node->image))
        m_view.OpenNameDialog(kAddChild);
}

void TemplateLibrary::AddSiblingNode()
{
    // Roots are left out here, unlike for AddChildNode.
    if (SelectedHasImage({Tree::kTemplateFolder, Tree::kTemplateFolderOpen, Tree::kReportFolder,
                          Tree::kReportFolderOpen}))
        m_view.OpenNameDialog(kAddSibling);
}

void TemplateLibrary::NewTemplate()
{
    if (SelectedHasImage({Tree::kTemplateFolder, Tree::kTemplateFolderOpen}))
        m_view.OpenNameDialog(kNewTemplate);
}

void TemplateLibrary::SaveStandardReport()
{
    if (!SelectedHasImage({Tree::kReportFolder, Tree::kReportFolderOpen}))
        return;
    // What is being written in the section goes into the record before it is saved.
    if (m_record)
        m_record->SetItemValue(m_record->ItemIndex(m_pages.SectionCaption()), -1, m_pages.SectionText());
    m_view.OpenNameDialog(kSaveStandardReport);
}

void TemplateLibrary::DeleteEntry()
{
    const Tree::Node* node = SelectedNode();
    if (!node || !OneOf(node->image, {Tree::kTemplate, Tree::kStandardReport}))
        return;
    // The parent id is copied because Collapse(parent) removes this node from the model.
    const int parent = node->parent;
    if (m_record)
        m_record->DeletePath(DataPath(node->key, QStringLiteral(".dat")));
    // Collapsing the parent drops the deleted leaf from the tree, and the parent is read again on
    // its next click.
    Collapse(parent);
    ForgetTitleIfGone();
}

bool TemplateLibrary::FolderIsEmpty(const QString& path, QString* why) const
{
    const QDir folder(path);
    // Hidden and system entries count too. The list is sorted by name, so the message names the
    // alphabetically first entry.
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    if (entries.isEmpty())
        return true;
    *why = entries.first();
    return false;
}

void TemplateLibrary::DeleteNode()
{
    const Tree::Node* node = SelectedNode();
    if (!node || !OneOf(node->image, {Tree::kTemplateFolder, Tree::kTemplateFolderOpen, Tree::kReportFolder,
                                      Tree::kReportFolderOpen}))
        return;
    // Nothing is deleted while neither root has any children.
    if (!m_tree.HasChildren(m_tree.NodeAt(1)) && !m_tree.HasChildren(m_tree.NodeAt(2)))
        return;
    const QString text = node->text;
    const QString path = DataPath(node->key);
    const int parent = node->parent;
    // Only an empty folder goes: a folder's templates, reports and sub-folders are
    // never taken along unasked.
    QString first;
    if (QFileInfo(path).isDir() && !FolderIsEmpty(path, &first)) {
        platform::ShowMessage(QStringLiteral("节点“") + text + QStringLiteral("”的文件夹不是空的（其中还有“") +
                                  first +
                                  QStringLiteral("”），不能删除。请先删除其中的模板、标准报告和子节点。"),
                              kCaption);
        return;
    }
    // A missing folder is not deleted but still collapses. A failed delete shows a message, yet
    // the parent is collapsed and re-read either way.
    if (m_record && QFileInfo::exists(path) && !m_record->DeletePath(path))
        platform::ShowMessage(QStringLiteral("节点“") + text + QStringLiteral("”的文件夹无法删除。"), kCaption);
    Collapse(parent);
    ForgetTitleIfGone();
}

bool TemplateLibrary::NameEntered(int operType, const QString& name)
{
    // Returns false only when the name is refused or an existing file stops the save. Every other
    // path, including a selection that no longer fits operType, returns true.
    if (!library_names::IsSafeName(name)) {
        platform::ShowMessage(library_names::UnsafeNameMessage(name), kCaption);
        return false;
    }
    const Tree::Node* node = SelectedNode();
    if (!node)
        return true;
    const int id = node->id;
    // Example: key "T\\A" and name "x" give m_dataFolder + "T/A/x.dat". Only kNewTemplate and
    // kSaveStandardReport use it.
    const QString file = DataPath(node->key) + QLatin1Char('/') + name + QStringLiteral(".dat");
    switch (operType) {
    case kAddChild:
        if (!Tree::IsFolderKind(node->image))
            return true;
        // The new folder goes below the selected node, which is collapsed so its next click lists
        // it.
        if (m_record)
            m_record->AddFolder(DataPath(node->key), name);
        Collapse(id);
        return true;
    case kAddSibling: {
        // A sibling is a new folder in the selected node's parent, so the parent is collapsed
        // instead.
        const Tree::Node* parent = m_tree.Find(node->parent);
        if (!parent || !OneOf(node->image, {Tree::kTemplateFolder, Tree::kTemplateFolderOpen, Tree::kReportFolder,
                                            Tree::kReportFolderOpen}))
            return true;
        const int parentId = parent->id;
        if (m_record)
            m_record->AddFolder(DataPath(parent->key), name);
        Collapse(parentId);
        return true;
    }
    case kNewTemplate:
        if (!OneOf(node->image, {Tree::kTemplateFolder, Tree::kTemplateFolderOpen}))
            return true;
        // A new template is empty: it never replaces one that holds text.
        if (QFileInfo::exists(file)) {
            platform::ShowMessage(QStringLiteral("模板“") + name +
                                      QStringLiteral("”已经存在，不能用空模板替换它。请换一个名称。"),
                                  kCaption);
            return false;
        }
        if (m_content) {
            // The viewer's code is emptied first, so the saved file is an empty template.
            m_content->SetTemplateCode(QString());
            m_content->SaveContent(file);
        }
        Collapse(id);
        return true;
    case kSaveStandardReport:
        if (!OneOf(node->image, {Tree::kReportFolder, Tree::kReportFolderOpen}))
            return true;
        // "No" is the default button, and declining returns false without saving.
        if (QFileInfo::exists(file) &&
            platform::ShowMessage(QStringLiteral("标准报告“") + name +
                                      QStringLiteral("”已经存在，要用当前报告替换它吗？"),
                                  kCaption,
                                  MessageBoxStyle::kYesNo | MessageBoxStyle::kIconQuestion |
                                      MessageBoxStyle::kDefaultButton2) != MessageBoxResult::Yes)
            return false;
        if (m_record)
            m_record->SaveLibraryEntry(file, 1);
        Collapse(id);
        return true;
    default:
        return true;
    }
}

void TemplateLibrary::EditTemplate()
{
    const Tree::Node* node = SelectedNode();
    // Anything but a selected template opens the editor with an empty path.
    const QString path =
        node && node->image == Tree::kTemplate ? DataPath(node->key, QStringLiteral(".dat")) : QString();
    if (m_editor)
        m_editor->OpenTemplateEditor(path);
    else
        PLATFORM_LOG(platform::LogLevel::Warning, "template editor not hosted: " << platform::LogText(path.toStdString()));
}

void TemplateLibrary::ScrollMoved(std::int32_t position)
{
    if (m_content)
        m_content->ScrollTo(m_scroll.LineAt(position));
}

// --- the content viewer's events --------------------------------------------------------

void TemplateLibrary::FileEntry(const QString& name)
{
    // A name that is no plain file name (a "\" in it would split its key) is not listed.
    if (platform::IsSafeFileName(name.toStdString()))
        m_files.append(name);
}

void TemplateLibrary::FolderEntry(const QString& name)
{
    // Like FileEntry, a name that is not a plain file name is skipped.
    if (platform::IsSafeFileName(name.toStdString()))
        m_folders.append(name);
}

void TemplateLibrary::LineCount(std::int32_t lines)
{
    // The range becomes 0 to lines − 1, held at most 32767; 0 lines give maximum 0. The face's
    // scroll bar is reset to position 0.
    m_scroll.SetLineCount(lines);
    m_view.SetScrollBar(m_scroll.Maximum(), 0);
}

// --- the tab switch's calls ---------------------------------------------------------------

QString TemplateLibrary::NodeKey(int node) const
{
    // The node is counted from 1 in the order nodes were added; an unknown number gives an empty
    // key.
    const Tree::Node* found = m_tree.Find(m_tree.NodeAt(node));
    return found ? found->key : QString();
}

void TemplateLibrary::CollapseNode(int node) { Collapse(m_tree.NodeAt(node)); }

void TemplateLibrary::ClearNodes()
{
    m_tree.Clear();
    m_view.TreeChanged();
}

void TemplateLibrary::AddRoot(const QString& key, const QString& text, int image)
{
    // Parent 0 places the node at the top level, so the first two calls make roots 1 and 2.
    m_tree.Add(0, key, text, image);
    m_view.TreeChanged();
}
