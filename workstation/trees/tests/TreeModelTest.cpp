// The tree model in both key rules: what the rules change (a key added twice,
// looking a key up after its first node went), and what both trees rely on alike
// (ids and numbering, removal taking the subtree and the selection, which changes
// move which revision).
#include "workstation/trees/TreeModel.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Keys = TreeModel::Keys;

const char* Name(Keys keys) { return keys == Keys::Unique ? "unique keys" : "shared keys"; }

}  // namespace

TEST(TreeModel, WhatTheKeyRuleChanges)
{
    struct Case {
        Keys keys;
        bool secondAdded;          // a second node with the same key
        bool keyFoundAfterRemoval; // the key once its first node went
    };
    const Case cases[] = {
        {Keys::Unique, false, false},
        {Keys::Shared, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.keys));
        TreeModel tree(c.keys);
        const int root = tree.Add(0, QStringLiteral("root"), QStringLiteral("根"), 1);
        const int first = tree.Add(root, QStringLiteral("k"), QStringLiteral("a"), 2);
        const int second = tree.Add(root, QStringLiteral("k"), QStringLiteral("b"), 3);
        EXPECT_EQ(second != 0, c.secondAdded);
        EXPECT_EQ(tree.Count(), c.secondAdded ? 3 : 2);
        EXPECT_EQ(tree.FindKey(QStringLiteral("k")), first);  // the first added, in either rule
        tree.Remove(first);
        EXPECT_EQ(tree.FindKey(QStringLiteral("k")), c.keyFoundAfterRemoval ? second : 0);
        // The key is free again once no node has it.
        tree.Remove(second);
        const int again = tree.Add(root, QStringLiteral("k"), QStringLiteral("c"), 2);
        EXPECT_GT(again, first);
        EXPECT_EQ(tree.FindKey(QStringLiteral("k")), again);
        // Empty keys are never looked up, and any number of nodes may have one.
        EXPECT_NE(tree.Add(root, QString(), QStringLiteral("x"), 2), 0);
        EXPECT_NE(tree.Add(root, QString(), QStringLiteral("y"), 2), 0);
        EXPECT_EQ(tree.FindKey(QString()), 0);
    }
}

TEST(TreeModel, IdsNumberingAndRemovalAlikeInBothRules)
{
    for (Keys keys : {Keys::Unique, Keys::Shared}) {
        SCOPED_TRACE(Name(keys));
        TreeModel tree(keys);
        EXPECT_TRUE(tree.Empty());
        const int root1 = tree.Add(0, QStringLiteral("r1"), QStringLiteral("一"), 8);
        const int root2 = tree.Add(0, QStringLiteral("r2"), QStringLiteral("二"), 2);
        EXPECT_EQ(root1, 1);
        EXPECT_EQ(root2, 2);
        EXPECT_EQ(tree.Add(99, QStringLiteral("orphan"), QString(), 4), 0);
        const int folder = tree.Add(root1, QStringLiteral("r1\\a"), QStringLiteral("a"), 4);
        const int leaf = tree.Add(folder, QStringLiteral("r1\\a\\t"), QStringLiteral("t"), 6);
        const int other = tree.Add(root2, QStringLiteral("r2\\r"), QStringLiteral("r"), 5);
        EXPECT_EQ(tree.Roots(), (std::vector<int>{root1, root2}));
        EXPECT_EQ(tree.Find(folder)->children, std::vector<int>{leaf});
        EXPECT_EQ(tree.Find(leaf)->parent, folder);
        EXPECT_EQ(tree.RootOf(leaf), root1);
        EXPECT_EQ(tree.RootOf(root2), root2);
        EXPECT_EQ(tree.RootOf(99), 0);
        EXPECT_EQ(tree.NodeAt(0), 0);
        EXPECT_EQ(tree.NodeAt(5), other);
        EXPECT_EQ(tree.NodeAt(6), 0);

        // A selection below a removed node goes with it; the numbering closes the gap.
        tree.Select(leaf);
        tree.Remove(folder);
        EXPECT_EQ(tree.Selected(), 0);
        EXPECT_EQ(tree.Find(leaf), nullptr);
        EXPECT_FALSE(tree.HasChildren(root1));
        EXPECT_EQ(tree.NodeAt(3), other);
        EXPECT_EQ(tree.FindKey(QStringLiteral("r1\\a\\t")), 0);

        tree.Select(other);
        tree.RemoveChildren(root2);
        EXPECT_EQ(tree.Selected(), 0);
        EXPECT_EQ(tree.Count(), 2);
        tree.Select(42);  // no such node
        EXPECT_EQ(tree.Selected(), 0);

        // Ids are never reused, not after Clear either; numbering starts again.
        tree.Clear();
        EXPECT_TRUE(tree.Empty());
        EXPECT_TRUE(tree.Roots().empty());
        EXPECT_EQ(tree.FindKey(QStringLiteral("r1")), 0);
        const int fresh = tree.Add(0, QStringLiteral("r1"), QStringLiteral("一"), 8);
        EXPECT_GT(fresh, other);
        EXPECT_EQ(tree.NodeAt(1), fresh);
        EXPECT_EQ(tree.RootOf(fresh), fresh);
    }
}

// The faces rebuild items only when the structure revision moved, and re-read
// expansion, images and the selection when the revision moved.
TEST(TreeModel, WhichChangesMoveWhichRevision)
{
    struct Case {
        const char* change;
        std::function<void(TreeModel&)> apply;
        bool revision, structure;
    };
    // Node 1 (expanded, image 8) holds 2, which holds 3; 4 is a leaf root.
    const Case cases[] = {
        {"add", [](TreeModel& t) { t.Add(4, QStringLiteral("n"), QStringLiteral("n"), 6); }, true, true},
        {"add below no node", [](TreeModel& t) { t.Add(77, QStringLiteral("n"), QStringLiteral("n"), 6); }, false, false},
        {"remove", [](TreeModel& t) { t.Remove(2); }, true, true},
        {"remove no node", [](TreeModel& t) { t.Remove(77); }, false, false},
        {"remove children", [](TreeModel& t) { t.RemoveChildren(1); }, true, true},
        {"remove children of a leaf", [](TreeModel& t) { t.RemoveChildren(4); }, false, false},
        {"clear", [](TreeModel& t) { t.Clear(); }, true, true},
        {"select", [](TreeModel& t) { t.Select(3); }, true, false},
        {"expand", [](TreeModel& t) { t.SetExpanded(2, true); }, true, false},
        {"expand an expanded node", [](TreeModel& t) { t.SetExpanded(1, true); }, false, false},
        {"new image", [](TreeModel& t) { t.SetImage(1, 7); }, true, false},
        {"same image", [](TreeModel& t) { t.SetImage(1, 8); }, false, false},
    };
    for (Keys keys : {Keys::Unique, Keys::Shared})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(keys)) + ": " + c.change);
            TreeModel tree(keys);
            ASSERT_EQ(tree.Add(0, QStringLiteral("a"), QStringLiteral("a"), 8), 1);
            ASSERT_EQ(tree.Add(1, QStringLiteral("b"), QStringLiteral("b"), 4), 2);
            ASSERT_EQ(tree.Add(2, QStringLiteral("c"), QStringLiteral("c"), 6), 3);
            ASSERT_EQ(tree.Add(0, QStringLiteral("d"), QStringLiteral("d"), 2), 4);
            tree.SetExpanded(1, true);
            const auto revision = tree.Revision();
            const auto structure = tree.StructureRevision();
            c.apply(tree);
            EXPECT_EQ(tree.Revision() != revision, c.revision);
            EXPECT_EQ(tree.StructureRevision() != structure, c.structure);
        }
}

TEST(TreeModel, AUniqueKeyRefusedAddsNothing)
{
    TreeModel tree(Keys::Unique);
    tree.Add(0, QStringLiteral("a"), QStringLiteral("a"), 1);
    const auto revision = tree.Revision();
    EXPECT_EQ(tree.Add(1, QStringLiteral("a"), QStringLiteral("again"), 2), 0);
    EXPECT_EQ(tree.Revision(), revision);
    EXPECT_FALSE(tree.HasChildren(1));
    // The refused add used no id.
    EXPECT_EQ(tree.Add(1, QStringLiteral("b"), QStringLiteral("b"), 2), 2);
}
