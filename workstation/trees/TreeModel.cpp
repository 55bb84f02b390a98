/*
 * Implements the tree's edits and lookups over an id-ordered node map, a multimap of non-empty
 * keys and a list of roots. Add, Remove, RemoveChildren and Clear call Changed(true). SetExpanded
 * and SetImage call Changed(false) only when a value really changes, while Select always does.
 * Remove first detaches the node from its siblings, then Erase drops it and its subtree from the
 * maps and clears a selection among them.
 */
#include "workstation/trees/TreeModel.h"

#include <algorithm>
#include <iterator>

int TreeModel::Add(int parent, const QString& key, const QString& text, int image)
{
    Node* above = nullptr;
    if (parent != 0 && !(above = Mutable(parent)))
        return 0;
    // Both refusals come before m_nextId moves, so a refused add uses no id.
    if (m_uniqueKeys && FindKey(key) != 0)
        return 0;
    const int id = m_nextId++;
    m_nodes.emplace(id, Node{id, key, text, image, parent, {}, false});
    if (!key.isEmpty())
        m_keys.emplace(key, id);  // after the key's earlier ids
    (above ? above->children : m_roots).push_back(id);
    Changed(true);
    return id;
}

void TreeModel::Erase(int id)
{
    auto it = m_nodes.find(id);
    if (it == m_nodes.end())
        return;
    for (int child : it->second.children)
        Erase(child);
    if (m_selected == id)
        m_selected = 0;
    if (const QString& key = it->second.key; !key.isEmpty()) {
        auto [from, to] = m_keys.equal_range(key);
        // Only this id's entry is dropped; with shared keys, other nodes under the same key stay
        // findable.
        for (; from != to; ++from)
            if (from->second == id) {
                m_keys.erase(from);
                break;
            }
    }
    m_nodes.erase(it);
}

void TreeModel::Remove(int id)
{
    const Node* node = Find(id);
    if (!node)
        return;
    std::vector<int>& siblings = node->parent == 0 ? m_roots : Mutable(node->parent)->children;
    // Erase leaves the parent's children alone, so the node is detached here first.
    siblings.erase(std::find(siblings.begin(), siblings.end(), id));
    Erase(id);
    Changed(true);
}

void TreeModel::RemoveChildren(int id)
{
    Node* node = Mutable(id);
    if (!node || node->children.empty())
        return;
    // Erase leaves this node's own list, so the list is cleared after the loop.
    for (int child : node->children)
        Erase(child);
    node->children.clear();
    Changed(true);
}

void TreeModel::Clear()
{
    m_nodes.clear();
    m_keys.clear();
    m_roots.clear();
    m_selected = 0;
    Changed(true);
}

void TreeModel::SetExpanded(int id, bool expanded)
{
    if (Node* node = Mutable(id); node && node->expanded != expanded) {
        node->expanded = expanded;
        Changed(false);
    }
}

void TreeModel::SetImage(int id, int image)
{
    if (Node* node = Mutable(id); node && node->image != image) {
        node->image = image;
        Changed(false);
    }
}

void TreeModel::Select(int id)
{
    m_selected = Find(id) ? id : 0;
    Changed(false);
}

const TreeModel::Node* TreeModel::Find(int id) const
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

TreeModel::Node* TreeModel::Mutable(int id)
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

int TreeModel::FindKey(const QString& key) const
{
    if (key.isEmpty())
        return 0;
    auto it = m_keys.lower_bound(key);  // the first of the key's ids
    return it == m_keys.end() || it->first != key ? 0 : it->second;
}

int TreeModel::NodeAt(int n) const
{
    if (n < 1 || n > Count())
        return 0;
    // The map's order is id order, so for ids {1, 2, 5}, n = 3 walks to 5; this is a linear walk.
    return std::next(m_nodes.begin(), n - 1)->first;
}

int TreeModel::RootOf(int id) const
{
    const Node* node = Find(id);
    while (node && node->parent != 0)
        node = Find(node->parent);
    return node ? node->id : 0;
}

bool TreeModel::HasChildren(int id) const
{
    const Node* node = Find(id);
    return node && !node->children.empty();
}

void TreeModel::Changed(bool structure)
{
    // Views rebuild items only when m_structure moves.
    ++m_revision;
    if (structure)
        ++m_structure;
}
