// Where the record control's events land: by the main tab shown and the page its
// strip shows; section names rename the tabs they reach; other tabs ignore them.
#include "workstation/desk/RecordPages.h"

#include <gtest/gtest.h>

using Side = RecordPages::Side;

TEST(RecordPages, ListedNamesAndShownValuesLandOnThePageShown)
{
    RecordPages pages;
    for (int tab : {0, 1}) {
        const Side side = tab == 0 ? Side::Read : Side::Write;
        pages.Of(side).page = 0;
        pages.ItemListed(tab, QStringLiteral("姓名"));
        pages.ItemListed(tab, QStringLiteral("性别"));
        pages.ItemRow = 2;
        pages.ValueShown(tab, QStringLiteral("男"));
        pages.Of(side).page = 2;
        pages.ItemListed(tab, QStringLiteral("报告医生"));
        pages.ItemRow = 1;
        pages.ValueShown(tab, QStringLiteral("王"));
        pages.ItemRow = 5;  // no such row: nothing changes
        pages.ValueShown(tab, QStringLiteral("x"));
        pages.Of(side).page = 1;
        pages.ValueShown(tab, QStringLiteral("所见"));

        const RecordPages::Pages& p = pages.Of(side);
        ASSERT_EQ(p.list0.size(), 2u);
        EXPECT_EQ(p.list0[1].number, QStringLiteral("1"));
        EXPECT_EQ(p.list0[1].name, QStringLiteral("性别"));
        EXPECT_EQ(p.list0[1].value, QStringLiteral("男"));
        ASSERT_EQ(p.list2.size(), 1u);
        EXPECT_EQ(p.list2[0].value, QStringLiteral("王"));
        EXPECT_EQ(p.sectionText, QStringLiteral("所见"));
    }
    // Tabs 2 to 5 take nothing.
    const RecordPages before = pages;
    for (int tab : {2, 3, 4, 5}) {
        pages.ItemListed(tab, QStringLiteral("y"));
        pages.ValueShown(tab, QStringLiteral("y"));
    }
    EXPECT_EQ(pages.Of(Side::Read).list0.size(), before.Of(Side::Read).list0.size());
    EXPECT_EQ(pages.Of(Side::Write).sectionText, before.Of(Side::Write).sectionText);
}

TEST(RecordPages, SectionNamesRenameTheTabsTheyReach)
{
    RecordPages pages;
    RecordPages::Pages& write = pages.Of(Side::Write);
    write.page = 1;
    pages.ResetSections(Side::Write);
    pages.ItemRow = 0;
    for (const char* name : {"检查所见", "诊断意见", "建议"})
        pages.ItemListed(1, QString::fromUtf8(name));
    EXPECT_EQ(write.sections, (QStringList{QStringLiteral("检查所见"), QStringLiteral("诊断意见"), QStringLiteral("建议")}));
    // Listed again with enough tabs: only renamed, none added.
    pages.ItemRow = 0;
    pages.ItemListed(1, QStringLiteral("所见"));
    EXPECT_EQ(write.sections.size(), 3);
    EXPECT_EQ(write.sections[0], QStringLiteral("所见"));
    EXPECT_EQ(write.sections[1], QStringLiteral("诊断意见"));
    // Reset to one tab keeps its caption until the next listing.
    write.section = 2;
    pages.ResetSections(Side::Write);
    EXPECT_EQ(write.sections, QStringList{QStringLiteral("所见")});
    EXPECT_EQ(write.section, 0);
    EXPECT_EQ(pages.SectionCaption(Side::Write), QStringLiteral("所见"));
}
