/*
 * Tests CSimSunFont's default face and height, an unknown face kept as given, and an installed
 * family being found. The drawing checks count dark pixels, so they hold whether or not the face
 * itself is installed.
 */
#include "common/simsun_font/CSimSunFont.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace {

// Number of pixels a text leaves on a white image.
int InkOf(const QFont& font, const QString& text)
{
    // The image is 80 by 30 pixels, so at most 2,400 pixels can count as ink. The text is centred
    // in it.
    QImage image(80, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, 80, 30), Qt::AlignCenter, text);
    painter.end();
    int ink = 0;
    // A pixel counts as ink when its gray level is below 128. Light antialiased edges are
    // therefore not counted.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++ink;
    return ink;
}

TEST(CSimSunFont, DefaultIsTheFaceAtHeight12AndDrawsChinese)
{
    CSimSunFont font;
    EXPECT_EQ(font.Height(), 12);
    EXPECT_EQ(font.Font().pixelSize(), 12);
    EXPECT_FALSE(font.Face().isEmpty());
    // Whether or not "宋体" is installed, the fallback draws the glyphs.
    EXPECT_GT(InkOf(font.Font(), QStringLiteral("宋体")), 10);
}

TEST(CSimSunFont, UnknownFaceIsKeptAndStillMakesAFontOfThatHeight)
{
    CSimSunFont font;
    EXPECT_FALSE(font.SetFont(QStringLiteral("No Such Face 9x"), 16));
    EXPECT_EQ(font.Face(), QStringLiteral("No Such Face 9x"));
    EXPECT_EQ(font.Font().pixelSize(), 16);
    EXPECT_GT(InkOf(font.Font(), QStringLiteral("12")), 5);
}

TEST(CSimSunFont, InstalledFaceIsFound)
{
    CSimSunFont font;
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // The first installed family must match itself case-insensitively, so SetFont reports true and
    // keeps that exact family name.
    EXPECT_TRUE(font.SetFont(families.front(), 10));
    EXPECT_EQ(font.Face(), families.front());
    EXPECT_EQ(font.Height(), 10);
}

}  // namespace
