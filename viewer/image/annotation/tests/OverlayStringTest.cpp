// The annotation string: the writer's exact form, round trips of every kind
// and of texts holding "|", and the reader's handling of damaged strings.
#include "viewer/image/annotation/OverlayString.h"

#include <gtest/gtest.h>

namespace {

OverlayRecord RectRecord(char letter, Rect r) { return OverlayRecord{letter, r, {}, 0, {}}; }
OverlayRecord PointRecord(char letter, Rect r, std::vector<QPoint> points) {
    return OverlayRecord{letter, r, std::move(points), 0, {}};
}
OverlayRecord TextRecord(ColorRef colour, Rect r, std::string text) {
    return OverlayRecord{'T', r, {}, colour, std::move(text)};
}

}  // namespace

TEST(OverlayStringTest, WriterMakesTheDocumentedForm) {
    const std::string written =
        WriteOverlayString({RectRecord('R', {10, 20, 110, 220}), TextRecord(255, {40, 52, 60, 68}, "a|b")});
    EXPECT_EQ(written, "|R(10,20,110,220)|T255(40,52,60,68)a||b|O");
    EXPECT_EQ(WriteOverlayString({}), "|O");
    EXPECT_EQ(WriteOverlayString({PointRecord('A', {0, 0, 5, 5}, {{5, 0}, {0, 0}, {0, 5}})}),
              "|A3(0,0,5,5)(5,0,0,0,0,5)|O");
    // Texts are written normalised and centred; an odd box loses its odd pixel.
    EXPECT_EQ(WriteOverlayString({TextRecord(0, {61, 69, 40, 52}, "x")}), "|T0(40,52,60,68)x|O");
}

TEST(OverlayStringTest, EveryKindComesBackAsWritten) {
    const std::vector<OverlayRecord> records = {
        RectRecord('R', {10, 20, 110, 220}),   RectRecord('E', {-5, 7, -50, 70}),
        RectRecord('L', {300, 10, 200, 100}),  RectRecord('M', {0, 0, 0, 0}),
        PointRecord('A', {1, 2, 30, 40}, {{30, 2}, {1, 2}, {1, 40}}),
        PointRecord('P', {0, 0, 9, 9}, {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {-1048576, 1048576}}),
        TextRecord(0x00FF00, {40, 52, 60, 68}, "plain"),
    };
    const std::string written = WriteOverlayString(records);
    EXPECT_EQ(ReadOverlayString(written), records);
    EXPECT_EQ(WriteOverlayString(ReadOverlayString(written)), written);
}

TEST(OverlayStringTest, TextsWithBarsSurvive) {
    // "\x81\x7C" is one GBK character whose trail byte is "|".
    for (const std::string text : {"a|b", "x|", "||", "|", "\x81\x7C", "\x81\x7C|O", "", "中文"}) {
        SCOPED_TRACE(text);
        const std::vector<OverlayRecord> records = {TextRecord(255, {40, 52, 60, 68}, text),
                                                    RectRecord('R', {1, 2, 3, 4})};
        const std::string written = WriteOverlayString(records);
        const auto read = ReadOverlayString(written);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].text, text);
        EXPECT_EQ(read[1], records[1]);
        EXPECT_EQ(WriteOverlayString(read), written);
    }
}

TEST(OverlayStringTest, DamagedTokensAreSkipped) {
    struct Case {
        const char* text;
        std::vector<char> letters;  // what is read
    };
    const Case cases[] = {
        {"", {}},
        {"no bars at all", {}},
        {"|O", {}},
        {"|R(1,2,3)|E(1,2,3,4)|O", {'E'}},                    // a number missing
        {"|R(1,2,x,4)|O", {}},                                 // unreadable
        {"|R(1,2,3,4)|O|E(1,2,3,4)", {'R'}},                   // nothing after the end
        {"|Q(1,2,3,4)|E(1,2,3,4)|O", {'E'}},                   // an unknown letter is passed over
        {"|||R(1,2,3,4)|", {'R'}},                             // stray bars
        {"|R(1,2,3,4)", {'R'}},                                // no end token
        {"|P0(0,0,1,1)()|O", {}},                              // count below 1
        {"|P-3(0,0,1,1)(1,1)|O", {}},
        {"|P3(0,0,1,1)(1,1,2,2)|O", {}},                       // fewer points than counted
        {"|P1(0,0,1,1)(1,1,2,2)|O", {}},                       // more points than counted
        {"|P2000000000(0,0,1,1)(1,1)|O", {}},                  // a count beyond the string
        {"|A3(0,0,1,1)(1,1,2,2,3,3)|O", {'A'}},
        {"|R(1048577,0,0,0)|M(-1048576,0,0,1048576)|O", {'M'}},  // beyond ±2^20
        {"|R(99999999999999999999,0,0,0)|O", {}},
        {"|T255(1,2,3)abc|O", {}},
        {"|T(1,2,3,4)abc|O", {}},                              // no colour
        {"|T1|O", {}},                                         // too short
        {"|R|E(1,2,3,4)|O", {'E'}},
        {"|", {}},
        {"|R", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> letters;
        for (const OverlayRecord& r : ReadOverlayString(c.text)) letters.push_back(r.letter);
        EXPECT_EQ(letters, c.letters);
    }
}

TEST(OverlayStringTest, NumbersReadAsTheCLibraryReadsThem) {
    const auto read = ReadOverlayString("|R( 1,+2,-3,  4)|O");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].rect, (Rect{1, 2, -3, 4}));
}
