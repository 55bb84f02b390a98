// Rounded multiply-divide, picture fitting, the ruler's layout and the
// orientation label, with the cases the viewer depends on.

#include "viewer/image/DrawUtil.h"
#include "viewer/image/OutlinedTextCache.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <climits>

TEST(ImageDrawUtil, MulDivRoundsHalfAwayFromZero) {
    struct Case { int a, b, c, expected; };
    const Case cases[] = {
        {1, 1, 2, 1},      {-1, 1, 2, -1},   {1, -1, 2, -1},  {-1, -1, 2, 1},
        {1, 1, -2, -1},    {3, 1, 2, 2},     {5, 1, 4, 1},    {2, 3, 4, 2},
        {7, 0, 3, 0},      {10, 10, 3, 33},  {300, 9, 30, 90}, {200, 50, 100, 100},
        {5, 7, 0, -1},     {INT_MAX, 2, 1, -1}, {INT_MAX, 2, 2, INT_MAX},
        {65536, 65536, 65536, 65536},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(ImageDrawUtil, FitRect) {
    struct Case { Rect in; int w, h; bool centre; Rect out; };
    const Case cases[] = {
        // A small picture is centred unscaled when asked.
        {{0, 0, 199, 199}, 100, 50, true, {50, 75, 149, 124}},
        // Without the flag it is scaled to the width and centred vertically.
        {{0, 0, 199, 199}, 100, 50, false, {0, 50, 199, 149}},
        // Exactly as wide as the inclusive width: scaled, not centred unscaled.
        {{0, 0, 99, 199}, 100, 50, true, {0, 75, 99, 124}},
        // Tall picture: the width shrinks.
        {{10, 10, 109, 209}, 50, 400, false, {47, 10, 72, 209}},
    };
    for (const auto& c : cases) {
        Rect r = c.in;
        FitRect(r, c.w, c.h, c.centre);
        EXPECT_EQ(r, c.out) << c.w << "x" << c.h << " -> " << r.left << "," << r.top << "," << r.right << ","
                            << r.bottom;
        EXPECT_NEAR(double(r.right - r.left + 1) / (r.bottom - r.top + 1), double(c.w) / c.h, 0.1);
    }
}

TEST(ImageDrawUtil, RulerLayout) {
    struct Case {
        int height;
        double spacing, decode, scale;
        bool drawn;
        const char* label;
        int y0, length;
    };
    const Case cases[] = {
        // 0.5 mm spacing: 20 px per cm; half = 300 - 96 = 204; 10 ticks of 20 px.
        {600, 0.5, 1, 1, true, "10cm", 200, 200},
        // Reduced picture: the decode scale halves the pixels per cm.
        {600, 0.5, 0.5, 1, true, "20cm", 200, 200},
        // Very small display: cm and dm below 4 px, metres used.
        {600, 1, 1, 0.003, true, "", 0, 0},
        // Very large display: a cm longer than half, millimetres used.
        {600, 0.04, 1, 1, true, "5mm", 200, 125},
        // Even a millimetre longer than half: nothing.
        {600, 0.001, 1, 1, false, "", 0, 0},
        // No spacing, and a cell too small for any ruler: nothing.
        {600, 0, 1, 1, false, "", 0, 0},
        {150, 0.5, 1, 1, false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.spacing << " " << c.scale);
        const auto ruler = ComputeRuler(Rect{0, 0, 400, c.height}, c.spacing, c.decode, c.scale, 32);
        ASSERT_EQ(ruler.has_value(), c.drawn);
        if (!ruler) continue;
        EXPECT_EQ(ruler->x0, 396);
        EXPECT_GT(ruler->ticks, 0);
        if (std::string(c.label).empty()) {
            EXPECT_EQ(ruler->unit, "m");
            continue;
        }
        EXPECT_EQ(ruler->label, c.label);
        EXPECT_EQ(ruler->y0, c.y0);
        EXPECT_EQ(ruler->length, c.length);
    }
}

TEST(ImageDrawUtil, OrientationLabel) {
    struct Case { int position; bool hflip, vflip; int turns; const char* label; };
    const Case cases[] = {
        {2, false, false, 0, "LEFT"},   // HFS
        {2, false, false, 1, "BACK"},
        {2, false, false, 2, "RIGHT"},
        {2, true, false, 0, "RIGHT"},
        {5, false, false, 2, "RIGHT"},  // FFP
        {1, false, true, 0, "LEFT"},    // HFP turned over top to bottom
        {0, false, false, 0, ""},
        {9, false, false, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrientationLabel(c.position, c.hflip, c.vflip, c.turns), c.label)
            << c.position << " " << c.hflip << c.vflip << " " << c.turns;
    // Four single turns lead back to the start for every position.
    for (int p = 1; p <= 8; ++p) {
        std::string seen[4];
        for (int t = 0; t < 4; ++t) seen[t] = OrientationLabel(p, false, false, t);
        EXPECT_EQ(OrientationLabel(p, false, false, 4), seen[0]);
        EXPECT_NE(seen[1], seen[0]);
        EXPECT_EQ(seen[2] == seen[0], false);
    }
}

TEST(ImageDrawUtil, FontAndOutlinedText) {
    ASSERT_NE(OverlayFont(), nullptr);
    EXPECT_EQ(OverlayFont(), OverlayFont());
    OverlayFont()->SetFont("Shared Face", 30);
    ReleaseOverlayFont();
    ASSERT_NE(OverlayFont(), nullptr);
    EXPECT_EQ(OverlayFont()->Height(), 12);  // a new font, made afresh
    CViewFont font;
    font.SetFont("No Such Face Anywhere", 20);
    EXPECT_EQ(font.Face(), "No Such Face Anywhere");
    EXPECT_EQ(font.Height(), 20);
    EXPECT_EQ(font.Font().pixelSize(), 20);

    QImage target(60, 40, QImage::Format_RGB32);
    target.fill(qRgb(128, 128, 128));
    {
        QPainter painter(&target);
        QFont f = painter.font();
        f.setPixelSize(24);
        painter.setFont(f);
        painter.setPen(QColor(255, 255, 255));
        TextOutOutlined(painter, 5, 5, "WM");
    }
    int white = 0, black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            white += target.pixel(x, y) == qRgb(255, 255, 255);
            black += target.pixel(x, y) == qRgb(0, 0, 0);
        }
    EXPECT_GT(white, 10);
    EXPECT_GT(black, 10);
    EXPECT_EQ(ToQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
}

// Outlined texts drawn from the cached glyph runs give the very pixels of the
// texts drawn directly: both forms, both alignments, Latin and Chinese,
// several sizes, over a picture that is not flat, on the first draw (the
// runs made) and the next (the runs reused).
TEST(ImageDrawUtil, CachedOutlinedTextsMatchDirectDrawing) {
    QImage background(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x) {
            const int v = (x * 7 + y * 3) % 256;
            background.setPixel(x, y, qRgb(v, (v * 3) % 256, 255 - v));
        }
    const QString texts[] = {QStringLiteral("Label value 3"), QStringLiteral("L:1064 W: 400"),
                             QStringLiteral("按CTRL加速..."), QStringLiteral("(1/12)"), QStringLiteral("100%s %% x"),
                             QString()};
    const unsigned formats[] = {kTextSingleLine, kTextSingleLine | kTextRight,
                                kTextSingleLine | kTextBottom, kTextSingleLine | kTextRight | kTextBottom, kTextRight};
    // Each text in each form on its own, so that a mismatch names its case.
    auto draw = [&](bool cached, int pixels, const QString& text, int form) {
        OutlinedTextCache::SetEnabled(cached);
        QImage target = background;
        QPainter painter(&target);
        painter.setPen(QColor(255, 255, 255));
        CViewFont font;
        font.SetFont(OverlayFont()->Face(), pixels);
        painter.setFont(font.Font());
        if (form < int(std::size(formats)))
            DrawTextOutlined(painter, text, Rect{3 + pixels % 7, 2 + form, 230, 150}, formats[form]);
        else
            TextOutOutlined(painter, 5 + pixels % 5, 7 + pixels % 3, text);
        painter.end();
        OutlinedTextCache::SetEnabled(true);
        return target;
    };
    int drawn = 0;
    for (int pixels : {2, 11, 17, 23, 40})
        for (const QString& text : texts)
            for (int form = 0; form <= int(std::size(formats)); ++form) {
                SCOPED_TRACE(QStringLiteral("%1 px, form %2, \"%3\"").arg(pixels).arg(form).arg(text).toStdString());
                const QImage direct = draw(false, pixels, text, form);
                drawn += direct != background;
                EXPECT_EQ(draw(true, pixels, text, form), direct);  // runs made
                EXPECT_EQ(draw(true, pixels, text, form), direct);  // runs reused
            }
    EXPECT_GT(drawn, 120);
    QImage probe(4, 4, QImage::Format_RGB32);
    QPainter painter(&probe);
    OutlinedTextCache* cache = OutlinedTextCache::ForThisThread(painter);
    ASSERT_NE(cache, nullptr);
    EXPECT_GT(cache->ExactSize(), 100u);  // most texts above were drawn from their runs
}
