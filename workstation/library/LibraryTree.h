#pragma once
// The template and standard-report tree TreeView1: a tree model whose keys (paths
// below the data folder, "\" between names) may be shared (a template and a folder
// of one name share one), and whose image tells a node's kind. The tab switch
// counts nodes in the order they were added: the two roots are nodes 1 and 2.
// UI thread only.

#include "workstation/trees/TreeModel.h"

class LibraryTree : public TreeModel {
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

    LibraryTree() : TreeModel(Keys::Shared) {}

    // The other image of a folder's or root's pair (8<->7, 4<->9, 2<->3, 10<->11);
    // leaves and unknown images stay.
    static int OtherImage(int image);
    // The closed image of a pair (7->8, 9->4, 11->10, 3->2); others stay.
    static int ClosedImage(int image);
    // Roots and folders of either library (open or closed).
    static bool IsFolderKind(int image);
    static bool IsTemplateLibrary(int image);
};
