// A cell whose image cannot be shown says so: JPEG-LS, JPEG 2000, a deflated
// data set and a broken JPEG frame, loaded by the real loader (the fixtures of
// loading/tests/unshown_pictures.py), each drawn offscreen in a cell and read
// back by tesseract against the words the cell was given, a misread glyph
// forgiven; beside them a sound JPEG image shows its picture.

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/cells/tests/CellFixtures.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"
#include "viewer/image/loading/PictureProblem.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// What tesseract reads in a part of a picture (Chinese and English, white space removed).
QString Read(const QImage& picture, QRect area, const QString& folder) {
    const QString cut = folder + "/read.png";
    picture.copy(area).scaled(area.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(cut);
    QProcess tesseract;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");  // worker threads spin on a loaded machine
    tesseract.setProcessEnvironment(env);
    tesseract.start("tesseract", {cut, "stdout", "-l", "chi_sim+eng", "--psm", "6"});
    if (!tesseract.waitForFinished(240000)) return QString();
    return QString::fromUtf8(tesseract.readAllStandardOutput()).remove(' ').remove('\n');
}

TEST(UnshownPictureCellTest, AReadingPassesWithAMisreadGlyphButNotAsAnotherProblemsWords) {
    // What tesseract once read for a broken JPEG frame passes; the words of each
    // kind this test shows, or a cell may show, never pass for those of another,
    // so a reading still tells them apart.
    EXPECT_TRUE(ReadsAs(QString::fromUtf8("图象解码失败(JPESG)"), QString::fromStdString(FrameNotDecoded(
                                                                     "1.2.840.10008.1.2.4.50").words)));
    EXPECT_FALSE(ReadsAs(QString(), QStringLiteral("JPEG")));
    const PictureProblem kinds[] = {CompressionNotShown("1.2.840.10008.1.2.4.80"),
                                    CompressionNotShown("1.2.840.10008.1.2.4.90"),
                                    CompressionNotShown("1.2.840.10008.1.2.1.99"),
                                    FrameNotDecoded("1.2.840.10008.1.2.4.50"),
                                    FileNotRead(),
                                    NoPixelData()};
    for (const PictureProblem& shown : kinds)
        for (const PictureProblem& given : kinds) {
            const QString reading = QString::fromStdString(shown.words), words = QString::fromStdString(given.words);
            EXPECT_EQ(ReadsAs(reading, words), &shown == &given) << shown.words << " read for " << given.words;
        }
}

TEST(UnshownPictureCellTest, TheCellSaysWhichCompressionItCannotShowOrThatTheFrameFailed) {
    const test_support::TempFolder temp;
    const std::string folder = temp.Path();
    const char* source = std::getenv("PROJECT_SOURCE_DIR");
    ASSERT_TRUE(source);
    ASSERT_TRUE(RunCommand("/usr/bin/python3 " +
                           ShellQuote(std::string(source) + "/viewer/image/loading/tests/unshown_pictures.py") + " " +
                           ShellQuote(folder)));
    struct Case {
        const char* file;
        const char* name;   // the compression, as named (white space removed)
        const char* words;  // what the cell says of it
        bool loads;         // else the file is not read at all: no frames to count
    };
    const Case cases[] = {
        {"jpeg_ls", "JPEG-LS", "无法显示", true},
        {"jpeg_2000", "JPEG2000", "无法显示", true},
        {"deflated", "Deflate", "无法显示", false},
        {"broken_jpeg", "JPEG", "解码失败", true},
        {"good_jpeg", "", "", true},  // shows its picture
    };
    // One stack loaded by the loader thread, as the view control has it loaded;
    // deeper pictures rendered as the window/level thread renders them.
    std::vector<std::unique_ptr<CImageObject>> images;
    for (const Case& c : cases) images.push_back(std::make_unique<CImageObject>(folder + "/" + c.file + ".dcm"));
    for (size_t i = 1; i < images.size(); ++i) images[i - 1]->InsertAfter(images[i].get());
    SeriesArray series{images.front().get()};
    {
        CLoadingImage loader(&series, nullptr);
        ASSERT_TRUE(loader.Start());
        WaitForWorkers([&] { return !loader.IsRunning(); });
    }
    CLutControl renderer;
    for (auto& image : images)
        if (image->IsLoaded()) renderer.ApplyNow(image.get());

    CImageCell::SetPlaceholderDelayMs(0);
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    RecordingCellHost host;
    const QString shots = QString::fromStdString(folder);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        CImageCell cell(&parent, &host, 1, 1, 0, images[i].get());
        cell.Redraw();
        const QImage shown = cell.Picture().copy();
        ASSERT_FALSE(shown.isNull());
        shown.save(shots + "/" + c.file + ".png");
        const int w = shown.width(), h = shown.height();
        const QRect middle(4, h / 3, w - 8, h / 3);
        const auto white = [](QColor colour) { return colour == Qt::white; };
        const auto lit = [](QColor colour) { return colour.lightness() > 40 && colour != Qt::white; };
        // The window caption "L:... W:..." at the bottom right, only over a picture.
        const int caption = CountPixels(shown, QRect(w - 130, h - 60, 120, 55), white);
        // The frame caption "(f/n)" at the top centre.
        EXPECT_EQ(CountPixels(shown, QRect(w / 2 - 40, 3, 80, 24), white) > 10, c.loads);
        if (*c.name == '\0') {
            EXPECT_GT(CountPixels(shown, middle, lit), w * h / 20) << "the picture is drawn";
            EXPECT_GT(caption, 20);
            continue;
        }
        EXPECT_LT(CountPixels(shown, middle, lit), w * h / 100) << "no picture behind the words";
        EXPECT_EQ(caption, 0) << "no window of a picture not shown";
        EXPECT_GT(CountPixels(shown, middle, white), 100) << "words in the middle";
        // The words the cell was given name the compression and say why; the
        // screen must read as those words.
        const QString given = QString::fromStdString(images[i]->m_pictureProblem);
        EXPECT_TRUE(QString(given).remove(QLatin1Char(' ')).contains(QString::fromUtf8(c.name))) << given.toStdString();
        EXPECT_TRUE(given.contains(QString::fromUtf8(c.words))) << given.toStdString();
        const QString read = Read(shown, middle, shots);
        std::printf("  %s reads: %s\n", c.file, read.toUtf8().constData());
        EXPECT_TRUE(ReadsAs(read, given)) << read.toStdString() << " for " << given.toStdString();
    }
    CImageCell::SetPlaceholderDelayMs(16);
}

}  // namespace
