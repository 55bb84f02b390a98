// Both colour controls through their members and their dispatch tables: Create and
// its picture, EvenFile events, SetColor with handles, ChangePalette and drawing.

#include "viewer/controls/colour/CFColorControlCtrl.h"
#include "viewer/controls/colour/CFColorTableCtrl.h"
#include "viewer/controls/colour/ColourModule.h"
#include "viewer/controls/colour/tests/PaletteFixtures.h"

#include "viewer/image/CImage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct Recorder {
    std::vector<platform::Variant> args;
    int count = 0;
    platform::EventSink Sink()
    {
        return [this](platform::DispId, std::span<const platform::Variant> a) {
            ++count;
            args.assign(a.begin(), a.end());
        };
    }
};

std::vector<QString> EvenFileNames(CFColorTableCtrl& table, const QString& path)
{
    std::vector<QString> names;
    const auto cookie = table.Events().Advise([&](platform::DispId, std::span<const platform::Variant> a) {
        names.push_back(a[0].ToBStr().value_or(QString()));
    });
    table.EvenFile(path);
    QCoreApplication::processEvents();
    table.Events().Unadvise(cookie);
    return names;
}

}  // namespace

TEST(FColorTable, CreateMakesTheBlockPictureAndLoadsTables)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    CFColorTableCtrl table;
    const std::int32_t hd = table.Create(QString());
    ASSERT_NE(hd, 0);
    std::shared_ptr<CImage> picture = colour::FindPaletteImage(platform::Handle(hd));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->Lock());
    // Row y from the top is stored bottom-up; value ((x/16)+1)*((y/16)+1)-1.
    auto at = [&](int x, int y) { return picture->Bits()[std::size_t(255 - y) * 256 + x]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(255, 255), 255);
    EXPECT_EQ(at(16, 0), 1);
    EXPECT_EQ(at(17, 33), 5);
    picture->Unlock();

    EXPECT_EQ(table.Create(QString::fromStdString(fixtures.Path("Hot.pal"))), hd);  // the one picture
    EXPECT_EQ(table.GetColorItemName(), QStringLiteral("Hot"));
    EXPECT_EQ(picture->Colors()[0].rgbRed, 0);
    EXPECT_EQ(picture->Colors()[0].rgbGreen, 255);
    EXPECT_EQ(picture->Colors()[10].rgbBlue, 5);

    // No ".pal" in the name: a grey ramp, the name stays.
    table.Create(QStringLiteral("/tables/GREY.BMP"));
    EXPECT_EQ(table.GetColorItemName(), QStringLiteral("Hot"));
    EXPECT_EQ(picture->Colors()[10].rgbRed, 10);
    EXPECT_EQ(picture->Colors()[10].rgbGreen, 10);
    EXPECT_EQ(table.LastPath(), QStringLiteral("/tables/GREY.BMP"));

    // Upper-case extension counts; a short or missing file changes nothing.
    table.Create(QString::fromStdString(fixtures.Path("long34.PAL")));
    EXPECT_EQ(table.GetColorItemName(), QString(34, QLatin1Char('A')));
    table.Create(QString::fromStdString(fixtures.Path("short.pal")));
    table.Create(QString::fromStdString(fixtures.Path("missing.pal")));
    EXPECT_EQ(table.GetColorItemName(), QString(34, QLatin1Char('A')));
    EXPECT_EQ(picture->Colors()[10].rgbBlue, 5);

    EXPECT_EQ(table.GetName(QString::fromStdString(fixtures.Path("Hot.pal"))), QStringLiteral("Hot"));
    EXPECT_EQ(table.GetName(QString::fromStdString(fixtures.Path("short.pal"))), QString());
}

TEST(FColorTable, EvenFileRaisesOneEventPerFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "Pal" / "More");
    std::ofstream(root / "Pal" / "A.pal") << "a";
    std::ofstream(root / "Pal" / "More" / "B.pal") << "b";
    CFColorTableCtrl table;
    const QString top = QString::fromStdString((root / "Pal").string());
    EXPECT_EQ(EvenFileNames(table, top), (std::vector<QString>{top + "/More/B.pal", top + "/A.pal"}));
}

TEST(FColorTable, PictureHandleGoesWithTheControl)
{
    platform::Handle hd = 0;
    {
        CFColorTableCtrl table;
        hd = platform::Handle(table.Create(QString()));
        ASSERT_TRUE(colour::FindPaletteImage(hd));
    }
    EXPECT_FALSE(colour::FindPaletteImage(hd));
    CFColorControlCtrl control;
    EXPECT_FALSE(control.SetColor(std::int32_t(hd)));  // stale: refused
}

TEST(FColorControl, ChangePaletteCarriesTheOutputHandle)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    CFColorTableCtrl table;
    const std::int32_t source = table.Create(QString::fromStdString(fixtures.Path("Hot.pal")));
    CFColorControlCtrl control;
    control.resize(40, 275);
    Recorder events;
    control.Events().Advise(events.Sink());

    // Before the first SetColor the colour is only stored; it reads back as set.
    control.SetColorHD(0x0000FF);  // red
    EXPECT_EQ(control.GetColorHD(), 0x0000FF);
    EXPECT_EQ(events.count, 0);

    EXPECT_FALSE(control.SetColor(12345));  // not a PaletteImage
    EXPECT_EQ(events.count, 0);
    EXPECT_TRUE(control.SetColor(source));
    QCoreApplication::processEvents();
    ASSERT_EQ(events.count, 1);
    const platform::Handle out = platform::Handle(events.args[0].ToI4().value_or(0));
    EXPECT_EQ(out, control.OutputHandle());
    std::shared_ptr<colour::PaletteEntries> entries = colour::FindPaletteEntries(out);
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[200].rgbRed, 200);  // window 0..255: the source as it is

    control.SetMode(0);
    control.SetStartGray(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.count, 3);
    // Below the window: the fixed colour, red whether it was set before or after SetColor.
    EXPECT_EQ((*entries)[50].rgbRed, 255);
    EXPECT_EQ((*entries)[50].rgbGreen, 0);
    EXPECT_EQ((*entries)[50].rgbBlue, 0);
    control.SetColorHD(0xFF0000);  // blue
    EXPECT_EQ(control.GetColorHD(), 0xFF0000);
    EXPECT_EQ((*entries)[50].rgbBlue, 255);
    EXPECT_EQ((*entries)[50].rgbRed, 0);

    // Through the dispatch table by name.
    const platform::Variant args[] = {platform::Variant(std::int32_t(2))};
    ASSERT_TRUE(control.InvokeByName(u"setmode", platform::DispatchKind::Method, args).ok());
    EXPECT_EQ(control.Bar().Mode(), 2);

    const platform::Handle kept = out;
    {
        CFColorControlCtrl gone;
        gone.SetColor(source);
        EXPECT_NE(gone.OutputHandle(), kept);
    }
    EXPECT_TRUE(colour::FindPaletteEntries(kept));
}

TEST(FColorControl, DrawingShowsTheTableAndTheMarkers)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    CFColorTableCtrl table;
    CFColorControlCtrl control;
    control.resize(48, 276);
    EXPECT_EQ(control.Render().pixel(5, 100), qRgb(0, 0, 0));  // no output yet: black
    control.SetColor(table.Create(QString::fromStdString(fixtures.Path("Hot.pal"))));
    control.SetStartGray(50);
    control.SetEndGray(200);
    const QImage picture = control.Render();
    // Left half: row 10 + v shows entry v (256 rows): Hot entry v is (v, 255 - v, v / 2).
    EXPECT_EQ(picture.pixel(5, 10 + 128), qRgb(128, 127, 64));
    EXPECT_EQ(picture.pixel(5, 5), qRgb(64, 64, 64));  // the margin stays dark grey
    // The lower marker's line sits on yl = 10 + MulDiv(50, 256, 255) = 60, the
    // upper one's on yh = 10 + MulDiv(200, 256, 255) = 211.
    EXPECT_EQ(picture.pixel(24 + 20, 60), qRgb(255, 255, 0));
    EXPECT_EQ(picture.pixel(24 + 20, 211), qRgb(255, 255, 0));
    EXPECT_NE(picture.pixel(24 + 20, 100), qRgb(255, 255, 0));
}

TEST(ColourModule, CreatesBothControlsByProgId)
{
    platform::ServerModule& module = TessarinColourModule();
    for (const char* clsid : {colour::kTableClsid, colour::kControlClsid}) {
        auto factory = module.GetClassObject(platform::Guid::FromString(clsid));
        ASSERT_TRUE(factory);
        auto object = factory->CreateInstance();
        ASSERT_TRUE(object);
        EXPECT_NE(object->Widget(), nullptr);
    }
}
