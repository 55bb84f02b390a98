// The tree model: identifiers and counters of row texts and keys, unique keys,
// removal of a node with everything below it.
#include "workstation/desk/DeskTree.h"

#include <gtest/gtest.h>

TEST(DeskTree, IdentifierIsThePartBeforeTheFirstCommaAfterTheFirstCharacter)
{
    const struct {
        const char16_t* text;
        const char16_t* id;
    } cases[] = {
        {u"0001_05、张三、2026年12月14日", u"0001_05"},
        {u"P9、李四", u"P9"},
        {u"、张三", u""},       // the comma first: no identifier
        {u"张三", u""},         // no comma
        {u"", u""},
        {u"A,B、C", u"A,B"},    // a latin comma is no separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeskTree::Identifier(QString::fromUtf16(c.text)), QString::fromUtf16(c.id))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(DeskTree, StrHasALeadingBlankForZeroAndAbove)
{
    EXPECT_EQ(DeskTree::Str(0), QStringLiteral(" 0"));
    EXPECT_EQ(DeskTree::Str(42), QStringLiteral(" 42"));
    EXPECT_EQ(DeskTree::Str(-3), QStringLiteral("-3"));
}

TEST(DeskTree, KeysAreUniqueAndRemovalTakesTheSubtreeAndTheSelection)
{
    DeskTree tree;
    EXPECT_EQ(tree.Add(0, QStringLiteral("root1"), QStringLiteral("本地报告库"), 6), 1);
    EXPECT_EQ(tree.Add(0, QStringLiteral("root2"), QStringLiteral("待写报告"), 1), 2);
    EXPECT_EQ(tree.Add(0, QStringLiteral("root2"), QStringLiteral("again"), 1), 0);
    EXPECT_EQ(tree.Add(99, QStringLiteral("orphan"), QString(), 2), 0);
    const int patient = tree.Add(1, QStringLiteral("root1P1、甲"), QStringLiteral("P1、甲"), 13);
    const int report = tree.Add(patient, QStringLiteral(" 0::/r/1.rep"), QStringLiteral("1、a、b"), 8);
    tree.Select(report);
    tree.Remove(patient);
    EXPECT_EQ(tree.Find(report), nullptr);
    EXPECT_EQ(tree.Selected(), 0);
    EXPECT_FALSE(tree.HasChildren(1));
    // A removed key may be added again; ids are never reused.
    EXPECT_GT(tree.Add(1, QStringLiteral("root1P1、甲"), QStringLiteral("P1、甲"), 13), report);
    tree.RemoveChildren(1);
    EXPECT_EQ(tree.Count(), 2);
}
