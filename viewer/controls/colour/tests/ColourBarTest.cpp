// The colour control's rules: output tables per mode, bounds, markers and drags.

#include "viewer/controls/colour/ColourBar.h"

#include <gtest/gtest.h>

namespace {

// A source whose entry i is (blue i, green 255 - i, red i / 2): every entry differs.
colour::PaletteEntries Source()
{
    colour::PaletteEntries src;
    for (int i = 0; i < 256; ++i)
        src[i] = platform::RgbQuad{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 7};
    return src;
}

bool SameEntry(const platform::RgbQuad& a, const platform::RgbQuad& b)
{
    return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed && a.rgbReserved == b.rgbReserved;
}

constexpr std::int32_t kFixed = 0x00112233;  // red 0x33, green 0x22, blue 0x11

bool IsFixed(const platform::RgbQuad& e) { return e.rgbRed == 0x33 && e.rgbGreen == 0x22 && e.rgbBlue == 0x11; }

}  // namespace

TEST(ColourBar, StretchModeMapsTheWindowOntoTheWholeSource)
{
    const colour::PaletteEntries src = Source();
    ColourBar bar;
    bar.SetMode(2);
    bar.SetEndGray(163);
    bar.SetStartGray(100);
    colour::PaletteEntries out{};
    ASSERT_TRUE(bar.Rebuild(&src, out));
    const struct {
        int entry;
        int source;
    } cases[] = {{99, 0}, {100, 0}, {132, 128}, {163, 252}, {164, 255}, {0, 0}, {255, 255}};
    for (const auto& c : cases)
        EXPECT_TRUE(SameEntry(out[c.entry], src[c.source])) << "entry " << c.entry;
}

TEST(ColourBar, BandAndWindowModesUseTheFixedColour)
{
    const colour::PaletteEntries src = Source();
    const struct {
        int mode, low, high;
        std::vector<int> fixed;  // entries that take the fixed colour, among 0, 9..13, 255
    } cases[] = {
        {1, 10, 12, {11}},
        {0, 10, 12, {0, 9, 13, 255}},
        {1, 0, 255, {0 + 9, 10, 11, 12, 13}},
        {0, 0, 255, {}},
    };
    for (const auto& c : cases) {
        ColourBar bar;
        bar.SetColorHD(kFixed);
        bar.SetMode(c.mode);
        bar.SetEndGray(c.high);
        bar.SetStartGray(c.low);
        colour::PaletteEntries out{};
        ASSERT_TRUE(bar.Rebuild(&src, out));
        for (int i : {0, 9, 10, 11, 12, 13, 255}) {
            const bool fixed = std::find(c.fixed.begin(), c.fixed.end(), i) != c.fixed.end();
            EXPECT_EQ(IsFixed(out[i]), fixed) << "mode " << c.mode << " entry " << i;
            if (!fixed) {
                EXPECT_TRUE(SameEntry(out[i], src[i]));
            }
        }
    }
}

TEST(ColourBar, ModeCodesAndColourReadBack)
{
    ColourBar bar;
    bar.SetMode(2);
    bar.SetMode(7);  // unknown: the mode stays
    EXPECT_EQ(bar.Mode(), 2);
    bar.SetMode(1);
    EXPECT_EQ(bar.Mode(), 1);
    EXPECT_EQ(bar.FlagsValue(), std::uint32_t(ColourBar::kMode1));
    bar.SetMode(0);
    EXPECT_EQ(bar.Mode(), 0);
    bar.SetColorHD(kFixed);
    EXPECT_EQ(bar.ColorHD(), kFixed);
    colour::PaletteEntries out{};
    EXPECT_FALSE(bar.Rebuild(nullptr, out));  // no source: nothing built
}

TEST(ColourBar, GreyBoundsCarryEachOther)
{
    ColourBar bar;
    bar.SetEndGray(200);
    bar.SetStartGray(300);
    EXPECT_EQ(bar.Low(), 255);
    EXPECT_EQ(bar.High(), 255);
    EXPECT_EQ(bar.StartGray(), 255);
    EXPECT_EQ(bar.EndGray(), 255);

    bar.SetEndGray(-4);
    EXPECT_EQ(bar.High(), 0);
    EXPECT_EQ(bar.Low(), 0);
    EXPECT_EQ(bar.StartGray(), 0);
}

TEST(ColourBar, MarkersAndDrags)
{
    const int w = 40, h = 275;  // marker travel 255: one pixel per grey value
    ColourBar bar;
    bar.SetEndGray(200);
    bar.SetStartGray(50);
    ColourBar::Markers m = bar.MarkerRows(h);
    EXPECT_EQ(m.lower, 60);
    EXPECT_EQ(m.upper, 210);

    // Left half: nothing; between the markers: both move.
    EXPECT_FALSE(bar.Press(w / 2 - 1, 100, w, h));
    ASSERT_TRUE(bar.Press(w / 2, 100, w, h));
    EXPECT_TRUE(bar.Move(120, h));
    EXPECT_EQ(bar.Low(), 70);
    EXPECT_EQ(bar.High(), 220);
    EXPECT_TRUE(bar.Move(200, h));  // the upper one stops at 255, the lower goes on
    EXPECT_EQ(bar.High(), 255);
    EXPECT_EQ(bar.Low(), 150);
    EXPECT_TRUE(bar.Release());
    EXPECT_EQ(bar.StartGray(), 150);
    EXPECT_EQ(bar.EndGray(), 255);

    // The lower marker pushed past the upper one carries it along.
    bar.SetEndGray(200);
    bar.SetStartGray(50);
    ASSERT_TRUE(bar.Press(w - 1, 62, w, h));
    EXPECT_TRUE(bar.Move(62 + 180, h));
    EXPECT_EQ(bar.Low(), 230);
    EXPECT_EQ(bar.High(), 230);
    bar.Release();

    // The upper marker alone; below the upper one nothing starts.
    bar.SetStartGray(50);
    bar.SetEndGray(200);
    ASSERT_TRUE(bar.Press(w / 2 + 3, 207, w, h));
    EXPECT_TRUE(bar.Move(187, h));
    EXPECT_EQ(bar.High(), 180);
    EXPECT_EQ(bar.Low(), 50);
    bar.Release();
    EXPECT_FALSE(bar.Press(w / 2, 250, w, h));
    EXPECT_FALSE(bar.Release());
}

TEST(ColourBar, ABarUnderTwentyOnePixelsIgnoresDrags)
{
    for (int h : {0, 10, 20}) {
        ColourBar bar;
        EXPECT_FALSE(bar.Press(30, 10, 40, h)) << h;
        EXPECT_FALSE(bar.Move(15, h)) << h;
    }
}
