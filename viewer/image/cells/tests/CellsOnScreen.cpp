// Shows cells, the probe line and the shape property sheets on a real X server
// (run under Xvfb), captures the screen with ImageMagick's import and checks the
// capture: frame colours of a marked, a highlighted and a plain cell, the
// measuring line's black and white pixels, non-empty text areas, the probe's
// line under its cell, the sheets' Chinese captions read by tesseract, and the
// "Loading ..." of a cell whose image never loads, on the display after its delay.
// Usage: cells_on_screen OUTPUT.png   (exit 0 when every check holds)
#include "viewer/image/annotation/ShapePropertySheets.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/CPixelProbeDlg.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/cells/tests/CellFixtures.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

QString Ocr(const QImage& shot, QRect area) {
    // A folder of its own: another run reading its own crop at the same time
    // (from another test list) cannot swap pictures with this one.
    const QTemporaryDir folder;
    if (!folder.isValid()) return QString();
    const QString crop = folder.filePath("ocr_crop.png");
    shot.copy(area).scaled(area.size() * 2).save(crop);
    QProcess tesseract;
    // One thread: tesseract's worker threads spin while they wait, and on a
    // loaded machine a reading then takes minutes instead of a second.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    tesseract.setProcessEnvironment(env);
    tesseract.start("tesseract", {crop, "stdout", "-l", "chi_sim+eng"});
    if (!tesseract.waitForFinished(240000)) return QString();
    return QString::fromUtf8(tesseract.readAllStandardOutput()).remove(' ');
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cells_on_screen.png");
    const std::string ct = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

    std::vector<std::unique_ptr<CImageObject>> images;
    for (int i = 0; i < 4; ++i) {
        auto image = std::make_unique<CImageObject>(ct);
        CLoadingImage loader;
        if (loader.LoadOne(image.get()) != 1) {
            std::printf("FAILED: cannot load %s\n", ct.c_str());
            return 2;
        }
        CLutControl lut;
        lut.ApplyNow(image.get());
        images.push_back(std::move(image));
    }
    // Cell 3 shows its image as one of 3 frames, with the frame tool bar.
    images[3]->m_numberOfFrames = 3;
    // A measuring line from bottom left to top right (image pixels).
    images[0]->m_overlayString = "|M(20,110,110,20)|O";

    QWidget grid;
    grid.setWindowFlags(Qt::FramelessWindowHint);
    grid.setGeometry(0, 0, 800, 600);
    grid.setAutoFillBackground(true);
    QPalette palette = grid.palette();
    palette.setColor(QPalette::Window, QColor(40, 40, 60));
    grid.setPalette(palette);
    grid.show();
    RecordingCellHost host;
    std::vector<std::unique_ptr<CImageCell>> cells;
    for (int i = 0; i < 4; ++i) cells.push_back(std::make_unique<CImageCell>(&grid, &host, 2, 2, i, images[size_t(i)].get()));
    cells[1]->Mark(true, false);
    cells[2]->SetHighlight(true);

    CPixelProbeDlg probe(cells[0].get());
    probe.show();
    probe.ProbeAt(cells[0]->mapToGlobal(QPoint(cells[0]->width() / 2, cells[0]->height() / 2)));

    CDrawProperty penSheet(QStringLiteral("Shape Properties"));
    penSheet.AddPage(new CDrawPenPage(PenPageData{1, 39.27, true}), QStringLiteral("定义绘图元素属性"));
    penSheet.setGeometry(820, 10, 420, 260);
    penSheet.show();
    CDrawProperty textSheet(QStringLiteral("Properties"));
    textSheet.AddPage(new CTextInputPage(TextPageData{QStringLiteral("左肺结节"), 0xFF}), QStringLiteral("请输入文本"));
    textSheet.setGeometry(820, 320, 420, 200);
    textSheet.show();

    // A cell whose image is not loaded: its placeholder is painted after a display
    // frame and stays.
    QWidget waiting;
    waiting.setWindowFlags(Qt::FramelessWindowHint);
    waiting.setGeometry(820, 560, 400, 300);
    waiting.show();
    CImageObject unloaded(ct);
    CImageCell loadingCell(&waiting, &host, 1, 1, 0, &unloaded);

    // The screen is taken and checked again while a check fails, for up to a
    // minute: a loaded machine shows the windows late.
    QElapsedTimer clock;
    clock.start();
    int attempt = 0;
    std::function<void()> takeAndCheck = [&] {
        ++attempt;
        g_failures = 0;
        QProcess capture;
        capture.start("import", {"-window", "root", output});
        if (!capture.waitForFinished(30000) || capture.exitCode() != 0) {
            std::printf("FAILED: import -window root\n");
            app.exit(2);
            return;
        }
        QImage shot(output);
        shot = shot.convertToFormat(QImage::Format_RGB32);
        Check(!shot.isNull(), "screen captured");
        auto origin = [&](int i) { return cells[size_t(i)]->mapToGlobal(QPoint(0, 0)); };
        auto framePixel = [&](int i) {
            // On the inner frame's bottom edge (the probe line covers the top of cell 2).
            return shot.pixelColor(origin(i) + QPoint(cells[size_t(i)]->width() / 2 + 20, cells[size_t(i)]->PictureArea().bottom - 2));
        };
        Check(Near(framePixel(0), QColor(255, 255, 255)), "plain cell: white frame");
        Check(Near(framePixel(1), QColor(255, 255, 0)), "marked cell: yellow frame");
        Check(Near(framePixel(2), QColor(255, 0, 0)), "highlighted cell: red frame");
        Check(Near(framePixel(3), QColor(255, 255, 255)), "plain cell: white frame");
        // The measuring line: black pixels beside white ones along it.
        const QRect lineArea(origin(0), cells[0]->size());
        int pairs = 0;
        for (int y = lineArea.top() + 2; y < lineArea.bottom() - 2; ++y)
            for (int x = lineArea.left() + 2; x < lineArea.right() - 2; ++x)
                if (shot.pixelColor(x, y) == QColor(0, 0, 0) &&
                    (shot.pixelColor(x + 1, y) == QColor(255, 255, 255) || shot.pixelColor(x, y + 1) == QColor(255, 255, 255)))
                    ++pairs;
        std::printf("  black/white pairs on the measuring line: %d\n", pairs);
        Check(pairs > 20, "measuring line drawn black with its white outline");
        // Text areas: the window caption at the bottom right, the frame caption at the top.
        for (int i = 0; i < 4; ++i) {
            const QPoint o = origin(i);
            const int w = cells[size_t(i)]->width(), h = cells[size_t(i)]->height();
            // Text is drawn smoothed: count light pixels.
            const auto light = [](QColor c) { return c.lightness() > 150; };
            const int caption = CountPixels(shot, QRect(o.x() + w - 80, o.y() + h - 40, 75, 36), light);
            const int frames = CountPixels(shot, QRect(o.x() + w / 2 - 30, o.y() + 3, 60, 14), light);
            std::printf("  cell %d: window caption %d light pixels, frame caption %d\n", i, caption, frames);
            Check(caption > 15 && (i == 2 || frames > 5), "captions drawn");
        }
        // The frame tool bar at the bottom centre of cell 3: grey with black arrows.
        const QRect bar(origin(3) + QPoint((cells[3]->width() - 103) / 2, cells[3]->height() - 16), QSize(103, 16));
        const int grey = CountPixels(shot, bar, [](QColor c) { return c == QColor(192, 192, 192); });
        const int arrows = CountPixels(shot, bar, [](QColor c) { return c == QColor(0, 0, 0); });
        std::printf("  frame bar: %d grey, %d black pixels\n", grey, arrows);
        Check(grey > 1000 && arrows > 100, "frame tool bar under the multi-frame cell");
        // The probe's line right under cell 0, holding its text.
        const QRect probeArea(probe.geometry());
        Check(probeArea.top() == origin(0).y() + cells[0]->height() && probeArea.width() == cells[0]->width(),
              "probe line under its cell, as wide");
        const int dark = CountPixels(shot, probeArea, [](QColor c) { return c.lightness() < 80; });
        std::printf("  probe text \"%s\", %d dark pixels\n", probe.Text().toUtf8().constData(), dark);
        Check(!probe.Text().isEmpty() && dark > 20, "probe shows a value");
        const QString pen = Ocr(shot, penSheet.geometry());
        const QString text = Ocr(shot, textSheet.geometry());
        std::printf("  pen sheet reads: %s\n  text sheet reads: %s\n", pen.simplified().toUtf8().constData(),
                    text.simplified().toUtf8().constData());
        Check(pen.contains(QStringLiteral("笔尖")) || pen.contains(QStringLiteral("属性")), "pen page caption");
        Check(text.contains(QStringLiteral("文本")) || text.contains(QStringLiteral("色彩")), "text page caption");
        const QRect loadingArea(loadingCell.mapToGlobal(QPoint(0, loadingCell.height() / 3)),
                                QSize(loadingCell.width(), loadingCell.height() / 3));
        const int lit = CountPixels(shot, loadingArea, [](QColor c) { return c.lightness() > 150; });
        const QString loading = Ocr(shot, loadingArea);
        std::printf("  loading cell: %d light pixels, reads: %s\n", lit, loading.simplified().toUtf8().constData());
        Check(!loadingCell.PlaceholderPending() && lit > 20 && loading.contains(QStringLiteral("Loading")),
              "a cell whose image does not load shows \"Loading ...\"");
        if (g_failures > 0 && clock.elapsed() < 60000) {
            std::printf("  (attempt %d: %d checks failed; taking the screen again)\n", attempt, g_failures);
            QTimer::singleShot(500, takeAndCheck);
            return;
        }
        app.exit(g_failures == 0 ? 0 : 1);
    };
    QTimer::singleShot(1500, takeAndCheck);
    const int result = app.exec();
    probe.releaseMouse();
    return result;
}
