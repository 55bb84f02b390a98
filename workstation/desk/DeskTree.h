#pragma once
// The worklist and report library tree TreeView2 as a plain model: nodes with a
// key, a text, an image index, a parent and ordered children, an expanded mark and
// one selected node. Node ids are handed out once and never reused, so the roots
// added first are 1, 2 and 3. Keys are unique: adding a key the tree already has
// adds nothing. UI thread only; the Qt face mirrors the model after each change.

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <vector>

class DeskTree {
public:
    // Images of the nodes.
    static constexpr int kWorklistRoot = 1;
    static constexpr int kWorklistExam = 2;
    static constexpr int kLibraryRoot = 6;
    static constexpr int kReport = 8;
    static constexpr int kThirdRoot = 10;
    static constexpr int kPatient = 13;
    static constexpr int kLockedReport = 16;
    // Ids of the roots (added in this order when tab 0 is first laid out).
    static constexpr int kLibraryRootId = 1;
    static constexpr int kWorklistRootId = 2;
    static constexpr int kThirdRootId = 3;

    struct Node {
        int id = 0;
        QString key;
        QString text;
        int image = 0;
        int parent = 0;  // 0 for a root
        std::vector<int> children;
        bool expanded = false;
    };

    // The new node's id, or 0 when the key exists or the parent does not.
    int Add(int parent, const QString& key, const QString& text, int image);
    // Removes the node with everything below it; the selection goes with it.
    void Remove(int id);
    void ClearChildren(int id);
    void SetExpanded(int id, bool expanded);
    void Select(int id) { m_selected = Node_(id) ? id : 0; ++m_revision; }

    const Node* Find(int id) const { return Node_(id); }
    int FindKey(const QString& key) const;
    const std::vector<int>& Roots() const { return m_roots; }
    bool Empty() const { return m_nodes.empty(); }
    std::size_t Count() const { return m_nodes.size(); }
    int Selected() const { return m_selected; }
    bool HasChildren(int id) const;
    // Grows with every change; the face re-syncs when it moved.
    std::uint64_t Revision() const { return m_revision; }
    // Grows only when nodes are added or removed (not on selection or expansion).
    std::uint64_t StructureRevision() const { return m_structure; }

    // The part of a row text before its first "、" when the text has one after its
    // first character, else empty (such a node is not requested, opened or deleted).
    static QString Identifier(const QString& text);
    // Str(n): the decimal form with one leading blank for 0 and above.
    static QString Str(std::int32_t n);

private:
    const Node* Node_(int id) const;
    Node* Node_(int id);

    std::map<int, Node> m_nodes;
    std::map<QString, int> m_keys;
    std::vector<int> m_roots;
    int m_nextId = 1;
    int m_selected = 0;
    std::uint64_t m_revision = 0;
    std::uint64_t m_structure = 0;
};
