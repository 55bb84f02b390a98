// The viewer's scroll bar: line by line up to 32768 lines, a scaled position beyond
// that which still reaches the first and the last line.
#include "workstation/library/ContentScroll.h"

#include <gtest/gtest.h>

TEST(ContentScroll, RangeAndLineOfAPosition)
{
    // One case: a line count, the scroll bar maximum it should give, a position, and the line that
    // position should map to.
    struct Case {
        std::int32_t lines, maximum, position, line;
    };
    // Up to 32768 lines the maximum is lines - 1 and positions are clamped (50 gives 9, -4 gives
    // 0). Beyond that the maximum stays 32767, the last position still maps to the last line, and
    // 16384 of 40000 lines maps to 20000.
    const Case cases[] = {
        {0, 0, 0, 0},               {1, 0, 0, 0},               {10, 9, 3, 3},
        {10, 9, 50, 9},             {10, 9, -4, 0},             {32768, 32767, 32767, 32767},
        {32769, 32767, 32767, 32768}, {40000, 32767, 0, 0},     {40000, 32767, 32767, 39999},
        {40000, 32767, 16384, 20000}, {100000, 32767, 1, 3},    {2000000, 32767, 32767, 1999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, position " << c.position);
        ContentScroll scroll;
        scroll.SetLineCount(c.lines);
        EXPECT_EQ(scroll.Maximum(), c.maximum);
        EXPECT_EQ(scroll.LineAt(c.position), c.line);
    }
}

// Every position from 0 to kMaxPosition must give a strictly larger line than the one before,
// ending at 123456, the last of 123457 lines.
TEST(ContentScroll, ScaledPositionsNeverGoBackwards)
{
    ContentScroll scroll;
    scroll.SetLineCount(123457);
    std::int32_t previous = -1;
    for (std::int32_t position = 0; position <= ContentScroll::kMaxPosition; ++position) {
        const std::int32_t line = scroll.LineAt(position);
        ASSERT_GT(line, previous) << position;
        previous = line;
    }
    EXPECT_EQ(previous, 123456);
}
