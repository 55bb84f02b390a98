#include "workstation/desk/DeskTree.h"

#include <algorithm>

namespace {
const QChar kComma(0x3001);  // "、"
}

const DeskTree::Node* DeskTree::Node_(int id) const
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

DeskTree::Node* DeskTree::Node_(int id)
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

int DeskTree::Add(int parent, const QString& key, const QString& text, int image)
{
    if (parent != 0 && !Node_(parent))
        return 0;
    if (!key.isEmpty() && FindKey(key) != 0)
        return 0;
    const int id = m_nextId++;
    Node node;
    node.id = id;
    node.key = key;
    node.text = text;
    node.image = image;
    node.parent = parent;
    if (!key.isEmpty())
        m_keys[key] = id;
    m_nodes.emplace(id, std::move(node));
    (parent == 0 ? m_roots : Node_(parent)->children).push_back(id);
    ++m_revision;
    ++m_structure;
    return id;
}

void DeskTree::Remove(int id)
{
    Node* node = Node_(id);
    if (!node)
        return;
    // Children first, from a copy: Remove edits the list.
    const std::vector<int> children = node->children;
    for (int child : children)
        Remove(child);
    std::vector<int>& siblings = node->parent == 0 ? m_roots : Node_(node->parent)->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    if (m_selected == id)
        m_selected = 0;
    m_keys.erase(node->key);
    m_nodes.erase(id);
    ++m_revision;
    ++m_structure;
}

void DeskTree::ClearChildren(int id)
{
    Node* node = Node_(id);
    if (!node)
        return;
    while (!node->children.empty())
        Remove(node->children.front());
    ++m_revision;
}

void DeskTree::SetExpanded(int id, bool expanded)
{
    if (Node* node = Node_(id); node && node->expanded != expanded) {
        node->expanded = expanded;
        ++m_revision;
    }
}

int DeskTree::FindKey(const QString& key) const
{
    auto it = m_keys.find(key);
    return it == m_keys.end() ? 0 : it->second;
}

bool DeskTree::HasChildren(int id) const
{
    const Node* node = Node_(id);
    return node && !node->children.empty();
}

QString DeskTree::Identifier(const QString& text)
{
    const qsizetype at = text.indexOf(kComma);
    return at > 0 ? text.left(at) : QString();
}

QString DeskTree::Str(std::int32_t n)
{
    return n >= 0 ? QLatin1Char(' ') + QString::number(n) : QString::number(n);
}
