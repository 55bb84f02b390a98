/*
 * Tests StudyTabRecord on its own, through its parameter codes. Information codes keep GBK text
 * cut to one byte less than the field's width, on whole characters only. Text that GBK cannot hold
 * is refused and the old value stays. Item codes act only on the last image item, and an item
 * exists only once an image file code (1100) has started one.
 */
#include "tabs/StudyTabRecord.h"

#include "tabs/StudyParamCode.h"
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(StudyTabRecord, InformationFieldsAreCutToWidthLessOneOnWholeCharacters)
{
    // Each case names the parameter code, the text set and the text expected back. For example, 12
    // two-byte characters are 24 bytes, the 24-byte name keeps 23 bytes, and that is 11 whole
    // characters (22 bytes).
    struct Case {
        const char* what;
        std::int32_t code;
        QString text;
        QString stored;
    } cases[] = {
        {"30 latin letters in the 24-byte name", 1001, QString(30, QLatin1Char('A')), QString(23, QLatin1Char('A'))},
        {"12 Chinese characters (24 bytes) keep 11", 1001, QString(12, QChar(0x5F20)), QString(11, QChar(0x5F20))},
        {"a mixed cut never splits a character", 1001, QStringLiteral("A") + QString(12, QChar(0x674E)),
         QStringLiteral("A") + QString(11, QChar(0x674E))},
        {"short sex fits", 1002, QStringLiteral("M"), QStringLiteral("M")},
        {"4-byte sex field keeps 3 bytes", 1002, QStringLiteral("男x"), QStringLiteral("男x")},
        {"4-byte sex field: one character after 3 bytes cannot fit", 1002, QStringLiteral("x男女"), QStringLiteral("x男")},
    };
    // A fresh record per case, so one cut never affects the next case.
    for (const Case& c : cases) {
        StudyTabRecord record;
        EXPECT_TRUE(record.SetString(c.code, c.text)) << c.what;
        EXPECT_EQ(record.InfoText(c.code), c.stored) << c.what;
    }
}

TEST(StudyTabRecord, TextGbkCannotHoldIsRefusedAndLeavesTheField)
{
    StudyTabRecord record;
    ASSERT_TRUE(record.SetString(1001, QStringLiteral("王")));
    // The setter reports false, and the assertion above this call fixes the value that must
    // survive the refusal.
    EXPECT_FALSE(record.SetString(1001, QString::fromUtf8("\xF0\x9F\x98\x80")));  // an emoji
    EXPECT_EQ(record.InfoText(1001), QStringLiteral("王"));
}

TEST(StudyTabRecord, ItemCodesActOnTheLastItemAndWaitForTheFirstImage)
{
    StudyTabRecord record;
    EXPECT_TRUE(record.SetString(1050, QStringLiteral("early")));  // no item yet: ignored
    record.SetLong(1056, 400);
    record.SetDouble(1057, 2.0);
    EXPECT_TRUE(record.items.empty());
    EXPECT_TRUE(record.SetString(1102, QString()));  // an empty series UID adds nothing
    EXPECT_TRUE(record.series.empty());

    // Each 1100 starts a new item and the later codes act on it. So width 400 lands on a.dcm,
    // while the icon and zoom 1.5 land on b.dcm.
    record.SetString(1100, QStringLiteral("a.dcm"));
    record.SetString(1050, QStringLiteral("1.2.1"));
    record.SetLong(1056, 400);
    record.SetString(1100, QStringLiteral("b.dcm"));
    record.SetString(1101, QStringLiteral("b.ico"));
    record.SetDouble(1057, 1.5);
    record.SetLong(9999, 7);  // unknown codes are ignored
    ASSERT_EQ(record.items.size(), 2u);
    EXPECT_EQ(record.items[0].imageFile, QStringLiteral("a.dcm"));
    EXPECT_EQ(record.items[0].width, 400);
    // Zoom 1.5 was set after b.dcm had started the second item, so the first item keeps its
    // default of 0.
    EXPECT_EQ(record.items[0].zoom, 0.0);
    EXPECT_EQ(record.items[1].iconFile, QStringLiteral("b.ico"));
    EXPECT_EQ(record.items[1].zoom, 1.5);
    // The only 1050 came before b.dcm, so the second item has no ID.
    EXPECT_EQ(record.items[1].id, QString());
    EXPECT_EQ(record.FindItem(QString()), nullptr);  // an empty ID is never found
    EXPECT_EQ(record.FindItem(QStringLiteral("1.2.1")), &record.items[0]);
}

}  // namespace
