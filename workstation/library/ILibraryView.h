#pragma once
// What the template library asks of its Qt face: mirror the tree model, show the
// name of the entry last opened (Label1), set the viewer's scroll bar, pop up the
// menu editcontent with the entries shown, and open the name dialog (modeless,
// owned by the main window) with its oper_type. UI thread only.

#include <QtCore/QString>

#include <cstdint>

// Which entries of the menu editcontent show.
struct LibraryMenu {
    bool addNode = false;      // "添加节点" with its sub-entry "子节点"
    bool addSibling = false;   // its sub-entry "兄节点"
    bool newTemplate = false;  // "新建模板"
    bool saveStandardReport = false;  // "保存标准报告"
    bool deleteNode = false;   // "删除节点"
    bool renameNode = false;   // "节点改名"
    bool deleteEntry = false;  // "删除模板/标准报告"

    bool operator==(const LibraryMenu&) const = default;
};

class ILibraryView {
public:
    virtual ~ILibraryView() = default;
    virtual void TreeChanged() = 0;
    virtual void SetTitle(const QString& text) = 0;
    virtual void SetScrollBar(std::int32_t maximum, std::int32_t position) = 0;
    virtual void ShowMenu(const LibraryMenu& menu) = 0;
    virtual void OpenNameDialog(int operType) = 0;
};
