// Image cells offscreen: grid places, the magnifier's box, frames and marks,
// the font, zoom / pan / window drags, frame commands, view messages, and the
// drawing tools driven by Qt Test mouse events, with the layer written back.
#include "platform/loop/PumpingWait.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/annotation/ShapeProperties.h"
#include "viewer/image/cells/CFrameBar.h"
#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/FrameStep.h"
#include "viewer/image/cells/testing/RecordingCellHost.h"
#include "viewer/image/cells/tests/CellFixtures.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/CLutControl.h"
#include "viewer/image/loading/WorkerCounters.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

QColor Colour(ColorRef c) { return ToQColor(c); }

class CellTest : public ::testing::Test {
protected:
    CellTest() {
        m_parent.resize(800, 600);
        m_parent.show();
        m_image = MakeGreyImage(512, 512);
    }
    ~CellTest() override {
        CShapeTool::SetDrawingKind(0);
        mouse_capture::ReleaseAny();
    }
    std::unique_ptr<CImageCell> MakeCell(CImageObject* image, int index = 0, int columns = 2, int rows = 2) {
        return std::make_unique<CImageCell>(&m_parent, &m_host, columns, rows, index, image);
    }
    void SetTool(ViewTool tool, int drawingKind = 0) {
        m_host.m_state = uint32_t(tool);
        CShapeTool::SetDrawingKind(drawingKind);
    }
    static intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

    QWidget m_parent;
    RecordingCellHost m_host;
    std::unique_ptr<CImageObject> m_image;
};

}  // namespace

TEST(CImageCellGridTest, PlacesCellsInTheirGrid) {
    struct Case {
        int width, height, columns, rows, index;
        Rect expected;
    };
    const Case cases[] = {
        {800, 600, 1, 1, 0, {2, 2, 798, 598}},
        {800, 600, 2, 2, 0, {3, 3, 399, 299}},
        {800, 600, 2, 2, 1, {401, 3, 797, 299}},
        {800, 600, 2, 2, 2, {3, 301, 399, 597}},
        {800, 600, 2, 2, 3, {401, 301, 797, 597}},
        {800, 600, 3, 3, 4, {268, 202, 532, 398}},
        {800, 600, 3, 3, 0, {2, 3, 266, 199}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageCell::GridRect(c.width, c.height, c.columns, c.rows, c.index), c.expected) << c.index;
    // A parent smaller than its grid gives empty cells, never negative sizes.
    for (int index = 0; index < 81; ++index) {
        const Rect r = CImageCell::GridRect(5, 3, 9, 9, index);
        EXPECT_GE(r.Width(), 0);
        EXPECT_GE(r.Height(), 0);
    }
}

TEST(CImageCellGridTest, MagnifierBox) {
    EXPECT_EQ(CImageCell::MagnifierBox(Rect{0, 0, 396, 296}, QPoint(198, 148)), (Rect{99, 74, 297, 222}));
    const Rect edge = CImageCell::MagnifierBox(Rect{0, 0, 1000, 800}, QPoint(10, 400));
    EXPECT_EQ(edge.left, 0);
    EXPECT_EQ(edge.Width(), 200);
}

TEST_F(CellTest, FrameColoursFollowHighlightAndMark) {
    auto cell = MakeCell(m_image.get());
    const QPoint frame(cell->width() / 2, 1);  // on the inner frame
    EXPECT_EQ(cell->Shown().pixelColor(frame), Colour(0xFFFFFF));
    cell->SetHighlight(true);
    EXPECT_EQ(cell->Shown().pixelColor(frame), Colour(0x0000FF));
    cell->SetHighlight(false);
    cell->Mark(true, true);
    EXPECT_EQ(cell->Shown().pixelColor(frame), Colour(0x00FFFF));
    EXPECT_TRUE(m_image->Flags() & kImageMarked);
    EXPECT_EQ(cell->IsUnmarked(), 0);
    const auto sent = m_host.m_messages;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (RecordingCellHost::Message{false, ViewMessage::Update, VU_UNMARK_OTHERS, P(m_image.get())}));
    EXPECT_EQ(sent[1], (RecordingCellHost::Message{false, ViewMessage::Update, VU_CURRENT_CHANGED, P(m_image.get())}));
    // Toggle 0 on a marked image leaves it marked and sends nothing.
    cell->Mark(false, true);
    EXPECT_EQ(m_host.m_messages.size(), 2u);
    // A busy image is not marked.
    cell->Mark(true, true);
    ASSERT_TRUE(m_image->TryAcquireBusy());
    cell->Mark(true, true);
    m_image->ReleaseBusy();
    EXPECT_FALSE(m_image->Flags() & kImageMarked);
}

TEST_F(CellTest, FontFollowsTheCellSize) {
    auto cell = MakeCell(m_image.get());
    ASSERT_NE(OverlayFont(), nullptr);
    EXPECT_EQ(OverlayFont()->Height(), 9);  // MulDiv(24, 294, 800)
    EXPECT_EQ(OverlayLineHeight, 12);
}

TEST_F(CellTest, StatusTextsWithoutAPicture) {
    auto empty = MakeCell(nullptr);
    CImageObject unloaded("");
    auto loading = MakeCell(&unloaded, 1);
    // "..." of an empty cell is drawn at once; "Loading ..." after the
    // placeholder delay.
    EXPECT_FALSE(empty->PlaceholderPending());
    EXPECT_TRUE(loading->PlaceholderPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loading->PlaceholderPending(); }, 5000));
    // Text was drawn in the middle of both (white pixels), nothing else.
    for (CImageCell* cell : {empty.get(), loading.get()}) {
        int white = 0;
        const QImage& shown = cell->Shown();
        for (int y = shown.height() / 3; y < 2 * shown.height() / 3; ++y)
            for (int x = 0; x < shown.width(); ++x) white += shown.pixelColor(x, y) == Qt::white;
        EXPECT_GT(white, 5);
    }
}

namespace {

// A cell that keeps a copy of what it showed at each paint.
class PaintRecordingCell : public CImageCell {
public:
    using CImageCell::CImageCell;
    std::vector<QImage> m_painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        CImageCell::paintEvent(event);
        m_painted.push_back(Shown().copy());
    }
};

// A status text on black: white pixels in the middle third, nearly all the
// rest black.
bool IsPlaceholder(const QImage& shown) {
    int white = 0, black = 0, all = 0;
    for (int y = shown.height() / 3; y < 2 * shown.height() / 3; ++y)
        for (int x = 2; x < shown.width() - 2; ++x, ++all) {
            const QColor c = shown.pixelColor(x, y);
            white += c == Qt::white;
            black += c == Qt::black;
        }
    return white > 5 && black > all * 9 / 10;
}

}  // namespace

// "Loading ..." and "Waiting ..." are painted one placeholder delay late, and
// never when the image's picture comes first; an image still loading or busy
// after the delay shows its placeholder.
TEST_F(CellTest, PlaceholdersArePaintedOnlyWhenThePictureIsLate) {
    struct DelayScope {
        int previous = CImageCell::PlaceholderDelayMs();
        explicit DelayScope(int ms) { CImageCell::SetPlaceholderDelayMs(ms); }
        ~DelayScope() { CImageCell::SetPlaceholderDelayMs(previous); }
    } delay(150);  // long enough that nothing on a loaded machine outruns it
    struct Case {
        const char* name;
        bool loaded;            // else the image is not loaded yet
        bool pictureInTime;     // the picture is drawn within the delay
        bool hovered;           // the pointer moves onto the cell meanwhile
    };
    const Case cases[] = {
        {"loading, then loaded in time", false, true, false},
        {"busy, then free in time", true, true, false},
        {"loading, hovered, then loaded in time", false, true, true},
        {"still loading", false, false, false},
        {"still busy, hovered", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeGreyImage(512, 512);
        if (!c.loaded) image->ClearFlags(kImageLoaded);
        else ASSERT_TRUE(image->TryAcquireBusy());
        PaintRecordingCell cell(&m_parent, &m_host, 1, 1, 0, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cell.m_painted.empty(); }, 5000));  // "..." painted at once
        cell.m_painted.clear();
        cell.SetImage(image.get());
        QCoreApplication::processEvents();
        EXPECT_TRUE(cell.PlaceholderPending());
        if (c.hovered) cell.OnMouseMove(0, QPoint(cell.width() / 2, cell.height() / 2));
        QCoreApplication::processEvents();
        EXPECT_TRUE(cell.m_painted.empty());
        if (c.pictureInTime) {
            if (c.loaded) image->ReleaseBusy();
            else image->SetFlags(kImageLoaded);
            cell.OnViewUpdate(VU_IMAGE_CHANGED, P(image.get()));
            EXPECT_FALSE(cell.PlaceholderPending());
            // Past the placeholder's delay nothing else comes: the picture's paint only.
            platform::PumpPast(std::chrono::milliseconds(CImageCell::PlaceholderDelayMs()));
            ASSERT_EQ(cell.m_painted.size(), 1u);
            EXPECT_FALSE(IsPlaceholder(cell.m_painted[0]));
            EXPECT_TRUE(cell.m_painted[0] == cell.Picture());
            EXPECT_EQ(cell.m_painted[0].pixelColor(cell.width() / 2, 1), Colour(c.hovered ? 0x0000FF : 0xFFFFFF));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !cell.m_painted.empty(); }, 5000));
            EXPECT_FALSE(cell.PlaceholderPending());
            EXPECT_TRUE(IsPlaceholder(cell.m_painted.back()));
            EXPECT_TRUE(IsPlaceholder(cell.grab().toImage()));
            // The frame is drawn as it is when the placeholder is: red while hovered.
            EXPECT_EQ(cell.m_painted.back().pixelColor(cell.width() / 2, 1), Colour(c.hovered ? 0x0000FF : 0xFFFFFF));
            if (c.loaded) image->ReleaseBusy();
            else image->SetFlags(kImageLoaded);
            // The picture, once there, replaces it at once.
            cell.OnViewUpdate(VU_IMAGE_CHANGED, P(image.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !IsPlaceholder(cell.m_painted.back()); }, 5000));
        }
        cell.SetImage(nullptr);
    }
}

TEST_F(CellTest, ZoomDragAndItsLimit) {
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Zoom);
    QTest::mousePress(cell.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(cell.get(), QPoint(151, 100));
    EXPECT_DOUBLE_EQ(m_image->m_zoom, 563.0 / 512.0);
    QTest::mouseMove(cell.get(), QPoint(-5000, 100));
    EXPECT_DOUBLE_EQ(m_image->m_zoom, 0.1);
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(-5000, 100));
    EXPECT_TRUE(m_image->Flags() & kImageModified);
    EXPECT_EQ(m_host.WithCode(VC_ZOOM_DONE).size(), 1u);
    EXPECT_EQ(mouse_capture::Holder(), nullptr);
}

TEST_F(CellTest, PanAndWindowDragsWithCtrlDoubling) {
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Pan);
    QTest::mousePress(cell.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(cell.get(), QPoint(110, 95));
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(110, 95));
    EXPECT_EQ(QPoint(m_image->m_panX, m_image->m_panY), QPoint(10, -5));
    EXPECT_EQ(m_host.WithCode(VC_PAN_DONE).size(), 1u);

    SetTool(ViewTool::Window);
    QTest::mousePress(cell.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    cell->OnMouseMove(MK_LBUTTON | MK_CONTROL, QPoint(90, 103));
    // With Ctrl the steps count double.
    EXPECT_EQ(m_image->m_windowWidth, 236);
    EXPECT_EQ(m_image->m_windowCentre, 134);
    // However far the drag goes, the width stays at least 1.
    cell->OnMouseMove(MK_LBUTTON, QPoint(-2000, 103));
    EXPECT_EQ(m_image->m_windowWidth, 1);
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(-2000, 103));
    EXPECT_EQ(m_host.WithCode(VC_WINDOW_DONE).size(), 1u);
}

TEST_F(CellTest, FrameBarAndFrameCommands) {
    auto single = MakeCell(m_image.get());
    EXPECT_EQ(single->FrameBar(), nullptr);
    auto multi = MakeGreyImage(64, 64, 30);
    multi->m_currentFrame = 29;
    auto cell = MakeCell(multi.get(), 1);
    ASSERT_NE(cell->FrameBar(), nullptr);
    EXPECT_EQ(cell->FrameBar()->geometry(),
              QRect((cell->width() - 103) / 2, cell->height() - 16, 103, 16));
    EXPECT_EQ(cell->PictureArea().bottom, cell->height() - 16);
    // Next on the last frame shows the first; the image is marked first.
    cell->OnCommand(ID_FRAME_NEXT);
    EXPECT_EQ(multi->m_currentFrame, 0);
    EXPECT_TRUE(multi->Flags() & kImageMarked);
    const auto redrawn = m_host.WithCode(VE_IMAGE_REDRAWN);
    ASSERT_EQ(redrawn.size(), 1u);
    EXPECT_TRUE(redrawn[0].toControl);
    cell->OnCommand(ID_FRAME_PREV);
    EXPECT_EQ(multi->m_currentFrame, 29);
    cell->OnCommand(ID_FRAME_FIRST);
    EXPECT_EQ(multi->m_currentFrame, 0);
    cell->OnCommand(ID_FRAME_FIRST);  // already on frame 0: unchanged
    EXPECT_EQ(multi->m_currentFrame, 0);
    cell->OnCommand(ID_FRAME_LAST);
    EXPECT_EQ(multi->m_currentFrame, 29);
    // The bar's buttons carry the commands in order.
    EXPECT_EQ(cell->FrameBar()->CommandAt(QPoint(2, 8)), ID_FRAME_FIRST);
    EXPECT_EQ(cell->FrameBar()->CommandAt(QPoint(100, 8)), ID_FRAME_LAST);
    EXPECT_EQ(WrappedFrame(0, -1, 30), 29);
}

TEST_F(CellTest, PlayOpensTheCineBarUntilItEnds) {
    auto multi = MakeGreyImage(64, 64, 5);
    auto cell = MakeCell(multi.get());
    cell->OnCommand(ID_PLAY_FORWARD);
    ASSERT_NE(cell->CineBar(), nullptr);
    EXPECT_EQ(m_host.m_cineOpened, std::vector<bool>{true});
    EXPECT_FALSE(cell->FrameBar()->isVisible());
    EXPECT_EQ(cell->PictureArea().bottom, cell->height() - 30);
    cell->OnViewCommand(VC_CINE_ENDED, 0);
    EXPECT_EQ(cell->CineBar(), nullptr);
    EXPECT_EQ(m_host.WithCode(VE_CINE_STOPPED).size(), 1u);
    EXPECT_FALSE(cell->FrameBar()->isHidden());
}

TEST_F(CellTest, ImageChangedOnlyForItsOwnImage) {
    auto cell = MakeCell(m_image.get());
    auto other = MakeGreyImage(8, 8);
    cell->OnViewUpdate(VU_IMAGE_CHANGED, P(other.get()));
    EXPECT_TRUE(m_host.WithCode(VE_IMAGE_REDRAWN).empty());
    cell->OnViewUpdate(VU_IMAGE_CHANGED, P(m_image.get()));
    ASSERT_EQ(m_host.WithCode(VE_IMAGE_REDRAWN).size(), 1u);
    EXPECT_EQ(m_host.WithCode(VE_IMAGE_REDRAWN)[0].param, P(m_image.get()));
}

TEST_F(CellTest, MeasuringLineDrawnWithTheMouseIsWrittenBack) {
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Measure, 7);
    QTest::mousePress(cell.get(), Qt::LeftButton, {}, QPoint(50, 60));
    QTest::mouseMove(cell.get(), QPoint(150, 60));
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(150, 60));
    ASSERT_EQ(cell->Layer()->Shapes().size(), 1u);
    // The picture cache never holds the shapes; the window shows them.
    cell->Redraw();
    int differing = 0;
    for (int x = 50; x <= 150; ++x)
        for (int y = 55; y < 66; ++y) differing += cell->Picture().pixel(x, y) != cell->Shown().pixel(x, y);
    EXPECT_GT(differing, 50);
    cell->SetImage(nullptr);
    EXPECT_EQ(m_image->m_overlayString.substr(0, 2), "|M");
    EXPECT_TRUE(m_image->Flags() & kImageModified);
}

TEST_F(CellTest, WindowShowsEveryNewPictureWhileNoShapeIsOverIt) {
    auto cell = MakeCell(m_image.get(), 0, 1, 1);
    std::vector<QImage> shown;
    for (int pan : {0, 40, 80, 0}) {
        m_image->m_panX = pan;
        cell->Redraw();
        EXPECT_TRUE(cell->Shown() == cell->Picture()) << pan;
        shown.push_back(cell->Shown().copy());
    }
    // Each redraw shows its own picture, whichever buffer it was drawn in.
    EXPECT_FALSE(shown[0] == shown[1]);
    EXPECT_FALSE(shown[1] == shown[2]);
    EXPECT_TRUE(shown[0] == shown[3]);
    // A line drawn with the mouse goes onto the window, never into the picture.
    const QImage picture = cell->Picture().copy();
    SetTool(ViewTool::Measure, 7);
    QTest::mousePress(cell.get(), Qt::LeftButton, {}, QPoint(50, 60));
    QTest::mouseMove(cell.get(), QPoint(150, 60));
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(150, 60));
    ASSERT_EQ(cell->Layer()->Shapes().size(), 1u);
    const QRect line(50, 55, 101, 11);
    EXPECT_TRUE(cell->Picture().copy(line) == picture.copy(line));
    EXPECT_FALSE(cell->Shown().copy(line) == picture.copy(line));
    // A window drag step shows the picture alone, then a redraw the shape again.
    cell->Render();
    EXPECT_TRUE(cell->Shown() == cell->Picture());
    cell->Redraw();
    EXPECT_FALSE(cell->Shown() == cell->Picture());
}

// The window/level thread narrows the window of an 8-bit picture to what its
// palette can show while the cell draws the window caption of a window drag on
// this thread, round after round. Once the thread rests the cell shows what a
// picture windowed on this thread shows, caption included.
TEST_F(CellTest, WindowCaptionWhileTheThreadWindowsAnEightBitPicture) {
    auto cell = MakeCell(m_image.get(), 0, 1, 1);
    SetTool(ViewTool::Window);
    SeriesArray series{m_image.get()};
    CLutControl lut(&series, nullptr);
    ASSERT_TRUE(lut.Start());
    for (int round = 0; round < 40; ++round) {
        // A window too wide for 8 bits, written as the view control writes windows.
        while (!m_image->TryAcquireBusy()) std::this_thread::yield();
        {
            const std::lock_guard<std::recursive_mutex> images(ImageLock());
            m_image->m_windowWidth = 300 + round;
        }
        m_image->ReleaseBusy();
        lut.Resume();
        for (int i = 0; i < 25; ++i) cell->Render();
    }
    // Until the thread rests with the last window applied (a pass that looked at
    // the image just before the last write may rest without it: resumed again).
    WaitForWorkers([&] {
        if (!(lut.StateFlags() & CLutControl::kSuspended)) return false;
        if (m_image->m_appliedWidth == m_image->m_windowWidth) return true;
        lut.Resume();
        return false;
    });
    lut.Stop();
    EXPECT_EQ(m_image->m_windowWidth, 256);
    EXPECT_EQ(m_image->m_appliedWidth, 256);
    cell->Render();

    auto expected = MakeGreyImage(512, 512);
    expected->m_windowWidth = 256;
    CLutControl here;
    ASSERT_EQ(here.ApplyNow(expected.get()), 1);
    auto other = MakeCell(expected.get(), 0, 1, 1);
    other->Render();
    EXPECT_TRUE(cell->Picture() == other->Picture());
}

TEST_F(CellTest, DeleteAllSurvivesAChangeOfImage) {
    m_image->m_overlayString = "|R(10,10,100,100)|O";
    auto cell = MakeCell(m_image.get());
    ASSERT_EQ(cell->Layer()->Shapes().size(), 1u);
    DrawContext dc;
    cell->Layer()->DeleteAll(dc);
    auto next = MakeGreyImage(64, 64);
    cell->SetImage(next.get());
    EXPECT_EQ(m_image->m_overlayString, "|O");
    EXPECT_TRUE(m_image->Flags() & kImageModified);
    // An unchanged layer leaves the image unmodified.
    cell->SetImage(nullptr);
    EXPECT_FALSE(next->Flags() & kImageModified);
}

TEST_F(CellTest, OverlayHiddenStopsTheDrawingTools) {
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Rectangle, 2);
    m_host.m_state |= kViewStateOverlayHidden;
    QTest::mousePress(cell.get(), Qt::LeftButton, {}, QPoint(50, 60));
    QTest::mouseMove(cell.get(), QPoint(150, 160));
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(150, 160));
    EXPECT_TRUE(cell->Layer()->Shapes().empty());
}

TEST_F(CellTest, CellDestroyedMidPolygon) {
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Freehand, 5);
    QTest::mouseClick(cell.get(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(cell.get(), QPoint(80, 20));
    QTest::mouseClick(cell.get(), Qt::LeftButton, {}, QPoint(80, 20));
    QTest::mouseMove(cell.get(), QPoint(80, 90));
    cell.reset();
    // Finished as it stood (three points) and written back.
    EXPECT_EQ(m_image->m_overlayString.substr(0, 3), "|P3");
    // The tool holds nothing of the dead cell: a new polygon elsewhere works.
    auto other = MakeCell(m_image.get(), 1);
    QTest::mouseClick(other.get(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(other.get(), QPoint(80, 20));
    QTest::mouseClick(other.get(), Qt::LeftButton, {}, QPoint(80, 20));
    QTest::mouseMove(other.get(), QPoint(80, 90));
    QTest::mouseClick(other.get(), Qt::LeftButton, {}, QPoint(80, 90));
    QTest::mouseMove(other.get(), QPoint(20, 20));
    QTest::mouseClick(other.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(other->Layer()->Shapes().size(), 2u);
}

namespace {
struct AnsweringEditor : IShapePropertyEditor {
    bool EditPen(PenPageData&, QWidget*) override { return false; }
    bool EditText(TextPageData& page, QWidget* sheetOwner) override {
        ++asked;
        owner = sheetOwner;
        heldWhileOpen = mouse_capture::Holder() != nullptr || QWidget::mouseGrabber() != nullptr;
        page.text = QStringLiteral("左肺");
        page.colour = 0x0000FF;
        return accept;
    }
    int asked = 0;
    bool accept = true;
    QWidget* owner = nullptr;
    bool heldWhileOpen = false;
};
}  // namespace

TEST_F(CellTest, TextToolEditsBeforeTheLayerTakesIt) {
    AnsweringEditor editor;
    SetShapePropertyEditor(&editor);
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Text, 6);
    QTest::mouseClick(cell.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(cell->Layer()->Shapes().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.asked, 1);
    ASSERT_EQ(cell->Layer()->Shapes().size(), 1u);
    auto* text = ShapeCast<CDrawText>(cell->Layer()->Shapes()[0].get());
    EXPECT_EQ(text->Wording(), QStringLiteral("左肺"));
    EXPECT_EQ(text->m_textColour, 0x0000FFu);
    EXPECT_EQ(editor.owner, cell.get());
    // The sheet opens while the button is still down (the press's own work
    // first): the press captured the mouse, and the sheet opens without it.
    QTest::mousePress(cell.get(), Qt::LeftButton, {}, QPoint(120, 60));
    ASSERT_EQ(mouse_capture::Holder(), cell.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.asked, 2);
    EXPECT_FALSE(editor.heldWhileOpen);
    EXPECT_EQ(mouse_capture::Holder(), nullptr);
    QTest::mouseRelease(cell.get(), Qt::LeftButton, {}, QPoint(120, 60));
    EXPECT_EQ(mouse_capture::Holder(), nullptr);
    EXPECT_EQ(cell->Layer()->Shapes().size(), 2u);
    // Cancelled: nothing joins the layer.
    editor.accept = false;
    QTest::mouseClick(cell.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->Layer()->Shapes().size(), 2u);
    // A cell that goes before its text is edited takes the text with it.
    QTest::mouseClick(cell.get(), Qt::LeftButton, {}, QPoint(150, 150));
    cell.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.asked, 3);
    SetShapePropertyEditor(nullptr);
}

TEST_F(CellTest, ExCellKeepsItsOwnMarkAndNoFrameBar) {
    auto multi = MakeGreyImage(64, 64, 10);
    CImageCellEx cell(&m_parent, &m_host, 2, 2, 0, multi.get());
    EXPECT_EQ(cell.FrameBar(), nullptr);
    cell.Mark(true, true);
    EXPECT_TRUE(cell.CellFlags() & kCellMarked);
    EXPECT_FALSE(multi->Flags() & kImageMarked);
    EXPECT_EQ(cell.Shown().pixelColor(cell.width() / 2, 1), Colour(0x00FFFF));
}

TEST_F(CellTest, SelectDragLeavingTheCellSendsTheBand) {
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Select, 0);
    cell->OnLButtonDown(MK_LBUTTON, QPoint(50, 60));
    ASSERT_NE(mouse_capture::Holder(), nullptr);
    cell->OnMouseMove(MK_LBUTTON, QPoint(-30, 20));
    std::vector<RecordingCellHost::Message> sent;
    for (const auto& m : m_host.WithCode(VC_RUBBER_BAND))
        if (m.message == ViewMessage::Command) sent.push_back(m);  // VU_CURRENT_CHANGED shares the number
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].param, 0);  // the band, valid while the message is handled
    cell->OnLButtonUp(0, QPoint(-30, 20));
    EXPECT_EQ(mouse_capture::Holder(), nullptr);
}

TEST_F(CellTest, ProbeToolRunsTheProbeAndMagnifierFramesRed) {
    auto cell = MakeCell(m_image.get());
    int probes = 0;
    cell->m_runProbe = [&](CImageCell& c) {
        EXPECT_EQ(&c, cell.get());
        ++probes;
    };
    SetTool(ViewTool::Probe);
    cell->OnLButtonDown(MK_LBUTTON, QPoint(100, 100));
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(m_image->Flags() & kImageMarked);  // marked first

    SetTool(ViewTool::Magnifier);
    const QImage before = cell->Picture();
    cell->OnLButtonDown(MK_LBUTTON, QPoint(198, 148));
    const Rect box = CImageCell::MagnifierBox(Rect{0, 0, cell->Picture().width(), cell->Picture().height()},
                                              QPoint(198, 148));
    EXPECT_EQ(cell->Shown().pixelColor(box.left, box.top + 10), Colour(0x0000FF));
    EXPECT_EQ(cell->Picture(), before);  // the cached picture is left alone
    cell->OnLButtonUp(0, QPoint(198, 148));
    EXPECT_NE(cell->Shown().pixelColor(box.left, box.top + 10), Colour(0x0000FF));
}

TEST_F(CellTest, StopCineClosesTheBar) {
    auto multi = MakeGreyImage(64, 64, 5);
    auto cell = MakeCell(multi.get());
    cell->OnCommand(ID_PLAY_BACKWARD);
    ASSERT_NE(cell->CineBar(), nullptr);
    EXPECT_EQ(m_host.m_cineOpened, std::vector<bool>{false});
    cell->OnViewUpdate(VU_STOP_CINE, 0);
    EXPECT_EQ(cell->CineBar(), nullptr);
    EXPECT_TRUE(cell->HasPicture());
}

TEST_F(CellTest, ReducedPicturesMeasureInStoredPixels) {
    // A 4096-pixel side read as 2048: one image pixel is two stored pixels.
    m_image->m_decodeScale = 0.5;
    m_image->m_rowSpacing = m_image->m_columnSpacing = 0.25;
    auto cell = MakeCell(m_image.get());
    EXPECT_DOUBLE_EQ(cell->Layer()->m_measureScale, 0.5);
}

namespace {
struct PenEditor : IShapePropertyEditor {
    bool EditPen(PenPageData& page, QWidget*) override {
        seen = page;
        page.penSize = 3;
        ++asked;
        return true;
    }
    bool EditText(TextPageData&, QWidget*) override { return false; }
    PenPageData seen;
    int asked = 0;
};
}  // namespace

TEST_F(CellTest, DoubleClickOnTheSelectedShapeEditsIt) {
    PenEditor editor;
    SetShapePropertyEditor(&editor);
    m_image->m_overlayString = "|R(100,100,300,300)|O";
    auto cell = MakeCell(m_image.get());
    SetTool(ViewTool::Select, 0);
    auto* shape = cell->Layer()->Shapes()[0].get();
    const QPoint inside((shape->m_position.left + shape->m_position.right) / 2,
                        (shape->m_position.top + shape->m_position.bottom) / 2);
    // The platform's order of a double click: down, up, double click, up.
    cell->OnLButtonDown(MK_LBUTTON, inside);
    cell->OnLButtonUp(0, inside);
    cell->OnLButtonDblClk(MK_LBUTTON, inside);
    cell->OnLButtonUp(0, inside);
    EXPECT_EQ(editor.asked, 1);
    EXPECT_TRUE(editor.seen.areaEnabled);
    EXPECT_EQ(shape->m_pen.lopnWidth, QPoint(3, 3));
    // On empty space nothing opens.
    const QPoint empty(2, cell->height() - 3);
    cell->OnLButtonDown(MK_LBUTTON, empty);
    cell->OnLButtonUp(0, empty);
    cell->OnLButtonDblClk(MK_LBUTTON, empty);
    cell->OnLButtonUp(0, empty);
    EXPECT_EQ(editor.asked, 1);
    SetShapePropertyEditor(nullptr);
}

// In a cell narrower than its corner texts the frame caption would cover the
// top-left text; it goes below it then, and stays at the top where it fits.
TEST(CellCaptionTest, FrameCaptionKeepsClearOfTheCornerTexts) {
    struct Case {
        int parentWidth;
        bool below;
    };
    const Case cases[] = {{200, true}, {800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentWidth);
        QWidget parent;
        parent.resize(c.parentWidth, 600);
        parent.show();
        RecordingCellHost host;
        auto image = MakeGreyImage(64, 64);
        {
            // A black picture: only the texts are white.
            platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
            for (int y = 0; y < 64; ++y) std::fill_n(dib.RowFromTop(y), 64, uint8_t(0));
        }
        OverlayItem name;
        name.label = "PATIENT NAME";
        image->m_overlay.m_items = {name};
        // The caption drawn twice, "(1/1)" and "(1/9)": the pixels that differ are its.
        CImageCell cell(&parent, &host, 1, 1, 0, image.get());
        const QImage one = cell.Shown().copy();
        image->m_currentFrame = 8;
        cell.Redraw();
        const QImage nine = cell.Shown().copy();
        ASSERT_EQ(one.size(), nine.size());
        int captionTop = one.height();
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                if (one.pixel(x, y) != nine.pixel(x, y)) captionTop = std::min(captionTop, y);
        // The corner text's rows: white at its start, left of any caption, in the
        // upper half (below the cell's white frame line at the top).
        int textBottom = -1;
        for (int y = 2; y < one.height() / 2; ++y)
            for (int x = 2; x < 14; ++x)
                if (one.pixelColor(x, y) == Qt::white) textBottom = std::max(textBottom, y);
        ASSERT_GE(textBottom, 0) << "no corner text drawn";
        ASSERT_LT(captionTop, one.height()) << "no caption drawn";
        if (c.below)
            EXPECT_GT(captionTop, textBottom);
        else
            EXPECT_LT(captionTop, textBottom);  // at the top, beside the text
    }
}
