// The library tree model: image pairs, node numbering in the order of adding,
// children removal taking the selection along.
#include "workstation/library/LibraryTree.h"

#include <gtest/gtest.h>

using T = LibraryTree;

TEST(LibraryTree, ImagePairsAndClosedImages)
{
    // For each image: its partner in the open/closed pair, the image it closes to, whether it is a
    // folder kind, and whether it belongs to the template library rather than the report library.
    struct Case {
        int image, other, closed;
        bool folder, templates;
    };
    // The pairs 8/7, 4/9, 2/3 and 10/11 switch both ways and close to 8, 4, 2 and 10. Images 6, 5
    // and 1 have no partner and map to themselves. Of those, only 6 counts as template library.
    const Case cases[] = {
        {8, 7, 8, true, true},    {7, 8, 8, true, true},     {4, 9, 4, true, true},   {9, 4, 4, true, true},
        {2, 3, 2, true, false},   {3, 2, 2, true, false},    {10, 11, 10, true, false}, {11, 10, 10, true, false},
        {6, 6, 6, false, true},   {5, 5, 5, false, false},   {1, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        EXPECT_EQ(T::OtherImage(c.image), c.other);
        EXPECT_EQ(T::ClosedImage(c.image), c.closed);
        EXPECT_EQ(T::IsFolderKind(c.image), c.folder);
        EXPECT_EQ(T::IsTemplateLibrary(c.image), c.templates);
    }
}

TEST(LibraryTree, NodesAreNumberedInTheOrderAddedAndChildrenGoWithTheirSelection)
{
    T tree;
    const int root1 = tree.Add(0, "content\\CT", "CT", T::kTemplateRoot);
    const int root2 = tree.Add(0, "content\\default\\CT", "标准报告模板库", T::kReportRoot);
    const int folder = tree.Add(root1, "content\\CT\\a", "a", T::kTemplateFolder);
    const int leaf = tree.Add(folder, "content\\CT\\a\\t", "t", T::kTemplate);
    const int other = tree.Add(root2, "content\\default\\CT\\r", "r", T::kStandardReport);
    // A parent id that does not exist returns 0 and adds nothing, so the count stays at five.
    EXPECT_EQ(tree.Add(999, "x", "x", 4), 0);
    EXPECT_EQ(tree.Count(), 5);
    EXPECT_EQ(tree.NodeAt(1), root1);
    EXPECT_EQ(tree.NodeAt(2), root2);
    EXPECT_EQ(tree.NodeAt(5), other);
    // NodeAt is numbered from 1; 0 and any number past the count give 0.
    EXPECT_EQ(tree.NodeAt(0), 0);
    EXPECT_EQ(tree.NodeAt(6), 0);
    EXPECT_EQ(tree.RootOf(leaf), root1);
    EXPECT_EQ(tree.RootOf(root2), root2);

    tree.Select(leaf);
    const auto structure = tree.StructureRevision();
    // The folder goes along with its own child leaf. The selected leaf is among the removed nodes,
    // so the selection drops to 0.
    tree.RemoveChildren(root1);
    EXPECT_GT(tree.StructureRevision(), structure);
    EXPECT_EQ(tree.Selected(), 0);
    EXPECT_EQ(tree.Find(folder), nullptr);
    EXPECT_EQ(tree.Find(leaf), nullptr);
    EXPECT_FALSE(tree.HasChildren(root1));
    // Numbering closes the gap: the roots stay 1 and 2.
    EXPECT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.NodeAt(3), other);

    // After Clear the numbering restarts, so the first node added becomes number 1 again.
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_TRUE(tree.Roots().empty());
    const int again = tree.Add(0, "k", "t", 8);
    EXPECT_EQ(tree.NodeAt(1), again);
}
