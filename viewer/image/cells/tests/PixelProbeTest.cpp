// The pixel probe: points through the cell's layer (turns and flips), values
// of 8-bit display pictures, and a signed 16-bit CT with a rescale slope made
// with pydicom, compared with pydicom's own reading of the stored samples.
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/CPixelProbeDlg.h"
#include "viewer/image/cells/PixelProbe.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/cells/tests/CellFixtures.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/ImageAttributes.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a shown 800×600 parent, so cells made on it have a real size and mapToGlobal
// gives screen points.
class ProbeTest : public ::testing::Test {
protected:
    ProbeTest() {
        m_parent.resize(800, 600);
        m_parent.show();
    }
    QWidget m_parent;
    RecordingCellHost m_host;
};

// The probe's text for one pixel, e.g. Expected(10, 40, PatternValue(10, 40)) is "(10,40)=30",
// since (10 × 7 + 40 × 31) mod 256 = 1310 mod 256 = 30.
QString Expected(int x, int y, int value) { return QString::asprintf("(%d,%d)=%d", x, y, value); }

}  // namespace

TEST_F(ProbeTest, GreyPicturesUnderTurnsAndFlips) {
    // Corners, an inner point and (99, 79), the last pixel of the 100×80 image, so both far edges
    // are crossed.
    const QPoint points[] = {{0, 0}, {63, 0}, {10, 40}, {99, 79}, {50, 50}};
    // Four turns times three flip settings: each image point goes to a view point through the
    // cell's layer and back through ProbeMapToImage, and the round trip may land one pixel off on
    // either axis.
    for (int turns = 0; turns < 4; ++turns) {
        for (uint32_t flips : {0u, uint32_t(kImageFlipHorizontal), uint32_t(kImageFlipVertical)}) {
            auto image = MakeGreyImage(100, 80, 1, turns);
            image->SetFlags(flips);
            CImageCell cell(&m_parent, &m_host, 1, 1, 0, image.get());
            for (QPoint p : points) {
                const QPoint view = cell.Layer()->ImageToView(p);
                const auto mapped = ProbeMapToImage(&cell, view);
                ASSERT_TRUE(mapped);
                EXPECT_LE(std::abs(mapped->x() - p.x()), 1) << turns << " " << flips;
                EXPECT_LE(std::abs(mapped->y() - p.y()), 1) << turns << " " << flips;
                // ProbeText takes unturned image coordinates, so the value must be PatternValue(x,
                // y) whatever the turn, because MakeGreyImage stores the pattern at the turned
                // positions.
                EXPECT_EQ(ProbeText(image.get(), p.x(), p.y()), Expected(p.x(), p.y(), PatternValue(p.x(), p.y())))
                    << turns << " " << flips;
            }
        }
    }
}

TEST_F(ProbeTest, EmptyOffTheImageOrWhileBusy) {
    auto image = MakeGreyImage(100, 80);
    // x = 100 is one past the last column of a 100-wide image, and x = -1 is before the first;
    // both give no text.
    EXPECT_TRUE(ProbeText(image.get(), 100, 0).isEmpty());
    EXPECT_TRUE(ProbeText(image.get(), -1, 5).isEmpty());
    // Busy must really be taken for this check to mean anything, and it is released before the
    // next check, so only the cleared loaded flag is under test there.
    ASSERT_TRUE(image->TryAcquireBusy());
    EXPECT_TRUE(ProbeText(image.get(), 5, 5).isEmpty());
    image->ReleaseBusy();
    image->ClearFlags(kImageLoaded);
    EXPECT_TRUE(ProbeText(image.get(), 5, 5).isEmpty());
    // A display picture smaller than the image claims is never read past.
    auto lying = MakeGreyImage(10, 10);
    // The claimed size is 5000×5000 but the display picture is 10×10, so (4000, 4000) passes a
    // check against the claimed size and must still give no text.
    lying->m_decodedWidth = lying->m_decodedHeight = 5000;
    EXPECT_TRUE(ProbeText(lying.get(), 4000, 4000).isEmpty());
}

TEST_F(ProbeTest, DialogFollowsTheMouseOverItsCell) {
    auto image = MakeGreyImage(100, 80);
    CImageCell cell(&m_parent, &m_host, 2, 2, 0, image.get());
    CPixelProbeDlg probe(&cell);
    probe.show();
    EXPECT_EQ(probe.width(), cell.width());
    EXPECT_EQ(probe.pos(), cell.mapToGlobal(QPoint(0, cell.height())));
    // The centre of the 100×80 image is (50, 40); the expected text is built from the pixel the
    // mapping actually returned, which may be two steps off in all.
    const QPoint centre = cell.Layer()->ImageToView(QPoint(50, 40));
    const auto pixel = ProbeMapToImage(&cell, centre);
    ASSERT_TRUE(pixel);
    EXPECT_LE(std::abs(pixel->x() - 50) + std::abs(pixel->y() - 40), 2);
    const QString expected = Expected(pixel->x(), pixel->y(), PatternValue(pixel->x(), pixel->y()));
    probe.ProbeAt(cell.mapToGlobal(centre));
    EXPECT_EQ(probe.Text(), expected);
    // Off the cell the last text stays; Enter and Escape do not close it.
    probe.ProbeAt(cell.mapToGlobal(QPoint(-50, -50)));
    EXPECT_EQ(probe.Text(), expected);
    // Over the cell but off the image the line is empty.
    probe.ProbeAt(cell.mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(probe.Text().isEmpty());
    probe.reject();
    probe.accept();
    EXPECT_TRUE(probe.isVisible());
    // Releasing the button anywhere closes it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(500, 500), QPointF(500, 500), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&probe, &release);
    EXPECT_FALSE(probe.isVisible());
}

// pydicom copies its CT_small sample with slope 2 and intercept -1024, then prints "x y value" for
// five points; the loaded copy must be signed (pixel representation 1) and the probe must show the
// same rescaled values.
TEST_F(ProbeTest, SignedCtWithSlopeMatchesPydicom) {
    const QString source = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
    ASSERT_TRUE(QFile::exists(source)) << source.toStdString() << " is missing: scripts/install-deps installs python3-pydicom";
    QTemporaryDir dir;
    const QString file = dir.filePath("ct_slope.dcm");
    // pydicom writes the file and reads back pixel × slope + intercept at chosen points.
    const QString script = R"PY(
import struct, sys, pydicom
ds = pydicom.dcmread(sys.argv[1])
ds.RescaleSlope = "2"
ds.RescaleIntercept = "-1024"
ds.save_as(sys.argv[2])
back = pydicom.dcmread(sys.argv[2])
cols = back.Columns
for x, y in [(0, 0), (64, 64), (100, 30), (127, 127), (5, 90)]:
    (v,) = struct.unpack_from("<h", back.PixelData, 2 * (y * cols + x))
    print(x, y, int(v * float(back.RescaleSlope) + float(back.RescaleIntercept)))
)PY";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, source, file});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // SkipEmptyParts drops the empty piece after the last newline, so exactly five lines are
    // expected.
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);

    CImageObject image(file.toStdString());
    CLoadingImage loader;
    ASSERT_EQ(loader.LoadOne(&image), 1);
    ASSERT_EQ(image.m_pixelRepresentation, 1);
    ASSERT_DOUBLE_EQ(RescaleSlopeOf(&image), 2.0);
    CImageCell cell(&m_parent, &m_host, 1, 1, 0, &image);
    // The second pass runs after a quarter turn: ProbeText still takes unturned coordinates and
    // gives the same values, while the view mapping must follow the turned layer.
    for (int turned = 0; turned < 2; ++turned) {
        for (const QString& line : lines) {
            const QStringList f = line.split(' ');
            const int x = f[0].toInt(), y = f[1].toInt(), v = f[2].toInt();
            EXPECT_EQ(ProbeText(&image, x, y), Expected(x, y, v)) << turned;
            // The same pixel through the cell's view point.
            const auto mapped = ProbeMapToImage(&cell, cell.Layer()->ImageToView(QPoint(x, y)));
            ASSERT_TRUE(mapped);
            EXPECT_LE(std::abs(mapped->x() - x) + std::abs(mapped->y() - y), 2);
        }
        image.Rotate(1);
        // Redraw after Rotate, so the layer used for ImageToView holds the new turn before the
        // next pass maps points.
        cell.Redraw();
    }
}
