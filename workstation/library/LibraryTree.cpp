#include "workstation/library/LibraryTree.h"

#include <algorithm>
#include <iterator>

int LibraryTree::Add(int parent, const QString& key, const QString& text, int image)
{
    Node* above = nullptr;
    if (parent != 0 && !(above = Mutable(parent)))
        return 0;
    const int id = m_nextId++;
    m_nodes.emplace(id, Node{id, key, text, image, parent, {}, false});
    if (above)
        above->children.push_back(id);
    else
        m_roots.push_back(id);
    ++m_revision;
    ++m_structure;
    return id;
}

void LibraryTree::Clear()
{
    m_nodes.clear();
    m_roots.clear();
    m_selected = 0;
    ++m_revision;
    ++m_structure;
}

void LibraryTree::RemoveBelow(Node& node)
{
    for (int child : node.children) {
        auto it = m_nodes.find(child);
        if (it == m_nodes.end())
            continue;
        RemoveBelow(it->second);
        if (m_selected == child)
            m_selected = 0;
        m_nodes.erase(it);
    }
    node.children.clear();
}

void LibraryTree::RemoveChildren(int id)
{
    Node* node = Mutable(id);
    if (!node || node->children.empty())
        return;
    RemoveBelow(*node);
    ++m_revision;
    ++m_structure;
}

void LibraryTree::SetExpanded(int id, bool expanded)
{
    if (Node* node = Mutable(id); node && node->expanded != expanded) {
        node->expanded = expanded;
        ++m_revision;
    }
}

void LibraryTree::SetImage(int id, int image)
{
    if (Node* node = Mutable(id); node && node->image != image) {
        node->image = image;
        ++m_revision;
    }
}

void LibraryTree::Select(int id)
{
    m_selected = Find(id) ? id : 0;
    ++m_revision;
}

const LibraryTree::Node* LibraryTree::Find(int id) const
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

LibraryTree::Node* LibraryTree::Mutable(int id)
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

int LibraryTree::NodeAt(int n) const
{
    if (n < 1 || n > Count())
        return 0;
    return std::next(m_nodes.begin(), n - 1)->first;
}

bool LibraryTree::HasChildren(int id) const
{
    const Node* node = Find(id);
    return node && !node->children.empty();
}

int LibraryTree::RootOf(int id) const
{
    const Node* node = Find(id);
    while (node && node->parent != 0)
        node = Find(node->parent);
    return node ? node->id : 0;
}

int LibraryTree::OtherImage(int image)
{
    switch (image) {
    case kTemplateRoot: return kTemplateRootOpen;
    case kTemplateRootOpen: return kTemplateRoot;
    case kTemplateFolder: return kTemplateFolderOpen;
    case kTemplateFolderOpen: return kTemplateFolder;
    case kReportRoot: return kReportRootOpen;
    case kReportRootOpen: return kReportRoot;
    case kReportFolder: return kReportFolderOpen;
    case kReportFolderOpen: return kReportFolder;
    default: return image;
    }
}

int LibraryTree::ClosedImage(int image)
{
    switch (image) {
    case kTemplateRootOpen: return kTemplateRoot;
    case kTemplateFolderOpen: return kTemplateFolder;
    case kReportFolderOpen: return kReportFolder;
    case kReportRootOpen: return kReportRoot;
    default: return image;
    }
}

bool LibraryTree::IsFolderKind(int image)
{
    static constexpr int kFolders[] = {kTemplateRoot,   kTemplateRootOpen, kTemplateFolder, kTemplateFolderOpen,
                                       kReportRoot,     kReportRootOpen,   kReportFolder,   kReportFolderOpen};
    return std::find(std::begin(kFolders), std::end(kFolders), image) != std::end(kFolders);
}

bool LibraryTree::IsTemplateLibrary(int image)
{
    return image == kTemplateRoot || image == kTemplateRootOpen || image == kTemplateFolder ||
           image == kTemplateFolderOpen || image == kTemplate;
}
