#pragma once
// The template and standard-report tree TreeView1 as a plain model: nodes with a
// key (path below the data folder, "\" between names), a text, an image index that
// tells the node's kind, a parent, ordered children, an expanded mark and one
// selected node. Keys need not be unique (a template and a folder of one name share
// one). Nodes are numbered 1.. in the order they were added, as the tab switch
// counts them: the two roots are nodes 1 and 2. UI thread only.

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <vector>

class LibraryTree {
public:
    // Images, that is node kinds.
    static constexpr int kTemplateRoot = 8;
    static constexpr int kTemplateRootOpen = 7;
    static constexpr int kTemplateFolder = 4;
    static constexpr int kTemplateFolderOpen = 9;
    static constexpr int kTemplate = 6;
    static constexpr int kReportRoot = 2;
    static constexpr int kReportRootOpen = 3;
    static constexpr int kReportFolder = 10;
    static constexpr int kReportFolderOpen = 11;
    static constexpr int kStandardReport = 5;

    struct Node {
        int id = 0;
        QString key;
        QString text;
        int image = 0;
        int parent = 0;  // 0 for a root
        std::vector<int> children;
        bool expanded = false;
    };

    // The new node's id (> 0), or 0 when the parent does not exist.
    int Add(int parent, const QString& key, const QString& text, int image);
    void Clear();
    // Removes every node below id; a selection among them goes.
    void RemoveChildren(int id);
    void SetExpanded(int id, bool expanded);
    void SetImage(int id, int image);
    void Select(int id);

    const Node* Find(int id) const;
    // The id of the n-th node (1-based, in the order nodes were added), 0 for none.
    int NodeAt(int n) const;
    int Count() const { return static_cast<int>(m_nodes.size()); }
    const std::vector<int>& Roots() const { return m_roots; }
    int Selected() const { return m_selected; }
    bool HasChildren(int id) const;
    // The root above id (id itself for a root), 0 for none.
    int RootOf(int id) const;

    // Grows with every change; the face re-syncs when it moved.
    std::uint64_t Revision() const { return m_revision; }
    // Grows only when nodes are added or removed.
    std::uint64_t StructureRevision() const { return m_structure; }

    // The other image of a folder's or root's pair (8<->7, 4<->9, 2<->3, 10<->11);
    // leaves and unknown images stay.
    static int OtherImage(int image);
    // The closed image of a pair (7->8, 9->4, 11->10, 3->2); others stay.
    static int ClosedImage(int image);
    // Roots and folders of either library (open or closed).
    static bool IsFolderKind(int image);
    static bool IsTemplateLibrary(int image);

private:
    Node* Mutable(int id);
    void RemoveBelow(Node& node);

    std::map<int, Node> m_nodes;  // by id; ids grow, so the map's order is the order of adding
    std::vector<int> m_roots;
    int m_nextId = 1;
    int m_selected = 0;
    std::uint64_t m_revision = 0;
    std::uint64_t m_structure = 0;
};
