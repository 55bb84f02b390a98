#pragma once
// The tree of a tree view as a plain model: nodes with a key, a text, an image
// index, a parent and ordered children, an expanded mark, and one selected node.
// Ids are handed out from 1 in the order nodes are added and never reused (not
// after Clear either); NodeAt counts the nodes present in that order. With unique
// keys adding a key the tree already has adds nothing; with shared keys any number
// of nodes may have one. An empty key is never looked up. Removing a node takes
// everything below it, and a selection among them, along. UI thread only; a Qt
// face mirrors the model after each change and rebuilds its items only when
// StructureRevision moved.

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <vector>

class TreeModel {
public:
    enum class Keys { Unique, Shared };

    struct Node {
        int id = 0;
        QString key;
        QString text;
        int image = 0;
        int parent = 0;  // 0 for a root
        std::vector<int> children;
        bool expanded = false;
    };

    explicit TreeModel(Keys keys) : m_uniqueKeys(keys == Keys::Unique) {}

    // The new node's id, or 0 when the parent does not exist or (unique keys) the
    // key does.
    int Add(int parent, const QString& key, const QString& text, int image);
    // Removes the node with everything below it.
    void Remove(int id);
    // Removes everything below the node; the node stays.
    void RemoveChildren(int id);
    void Clear();
    void SetExpanded(int id, bool expanded);
    void SetImage(int id, int image);
    // Selects the node; an id the tree does not have selects nothing.
    void Select(int id);

    const Node* Find(int id) const;
    // The first node added (of those present) with the key, 0 for none.
    int FindKey(const QString& key) const;
    // The id of the n-th node present (1-based, in the order added), 0 for none.
    int NodeAt(int n) const;
    // The root above id (id itself for a root), 0 for none.
    int RootOf(int id) const;
    const std::vector<int>& Roots() const { return m_roots; }
    bool Empty() const { return m_nodes.empty(); }
    int Count() const { return static_cast<int>(m_nodes.size()); }
    int Selected() const { return m_selected; }
    bool HasChildren(int id) const;

    // Grows with every change.
    std::uint64_t Revision() const { return m_revision; }
    // Grows only when nodes are added or removed (not on selection, expansion or image).
    std::uint64_t StructureRevision() const { return m_structure; }

private:
    Node* Mutable(int id);
    // Takes the node and everything below it out of the maps (not out of its
    // parent's children).
    void Erase(int id);
    void Changed(bool structure);

    const bool m_uniqueKeys;
    std::map<int, Node> m_nodes;  // by id; ids grow, so the map's order is the order of adding
    std::multimap<QString, int> m_keys;  // non-empty keys; one key's ids in the order added
    std::vector<int> m_roots;
    int m_nextId = 1;
    int m_selected = 0;
    std::uint64_t m_revision = 0;
    std::uint64_t m_structure = 0;
};
