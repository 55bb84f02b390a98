// The print page's logic (layout, merge, split, placing, page operations) as one
// table of steps over real image objects in the handle table, the screen and
// paper geometry, item drawing of closed and copied images, and the paper path
// printed to a PDF file that pdftoppm rasterises.

#include "viewer/controls/print/PrintPaper.h"
#include "viewer/controls/print/PrintPageModel.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::Handle;

// A loaded 8-bit image of one grey value in the handle table (kind Image).
struct TestImage {
    // Held as a shared pointer so that the handle table can share the same object.
    std::shared_ptr<CImageObject> object;
    Handle handle = 0;

    explicit TestImage(int grey, int width = 64, int height = 64)
    {
        object = std::make_shared<CImageObject>("synthetic");
        object->m_displayDib = platform::PackedDib::Create(width, height, 8);
        platform::LockedDib dib = platform::PackedDib::Lock(object->m_displayDib);
        for (int y = 0; y < height; ++y)
            std::fill_n(dib.RowFromTop(y), width, std::uint8_t(grey));
        object->m_samplesPerPixel = 1;
        object->m_numberOfFrames = 1;
        object->SetFlags(kImageLoaded);
        handle = platform::HandleTable::Instance().Add(platform::HandleKind::Image, object);
    }
    // Freeing the handle here means each test case leaves nothing behind in the global handle
    // table.
    ~TestImage() { platform::HandleTable::Instance().Free(handle, platform::HandleKind::Image); }
};

// Items labelled by a small number for readable expectations.
struct Page {
    PrintPageModel model;
    std::vector<std::unique_ptr<TestImage>> images;
    // Maps each handle to its 1-based creation order, so that Cells can print small numbers
    // instead of handles.
    std::map<Handle, int> label;

    Handle NewImage()
    {
        images.push_back(std::make_unique<TestImage>(100));
        label[images.back()->handle] = int(images.size());
        return images.back()->handle;
    }
    // Places n new images into a cell, marked as given ('m' marked, 'u' not).
    void Fill(int cell, const std::string& marks)
    {
        // Each character adds one new image as an item at the end of the cell's chain.
        for (char m : marks) {
            auto item = std::make_unique<CPrintCell>();
            item->AttachImage(NewImage());
            item->SetMarked(m == 'm');
            model.MutableCell(cell).push_back(std::move(item));
        }
    }
    // Renders each cell as its labels separated by spaces, with '*' for marked and 'c' for an
    // owned copy. "1* 2 1*c" is a marked 1, an unmarked 2 and a marked copy of 1.
    std::vector<std::string> Cells() const
    {
        std::vector<std::string> cells;
        for (int i = 0; i < model.CellCount(); ++i) {
            std::string text;
            for (const auto& item : model.Cell(i)) {
                if (!text.empty())
                    text += ' ';
                text += std::to_string(label.at(item->image));
                if (item->Marked())
                    text += '*';
                if (item->ownsCopy)
                    text += 'c';
            }
            cells.push_back(text);
        }
        return cells;
    }
};

}  // namespace

TEST(PrintPage, PageOperations)
{
    // Each case builds a rows × cols page, runs setUp, and then compares the step's return value
    // and the resulting cell texts.
    struct Case {
        const char* name;
        int rows, cols;
        std::function<void(Page&)> setUp;
        std::function<bool(Page&)> step;
        bool result;
        std::vector<std::string> cells;
    };
    // As an example, take the Sub case. Cell 0 holds 1m 2u 3m 4u 5m 6m 7m, and the three empty
    // cells take marked items 1, 3 and 5. Cell 0 keeps 2, 4, 6* and 7*. In the first Add case, 3*
    // and 4* from cell 5 join cell 2 after 1* and 2. Compacting then moves cell 2 to cell 0 and
    // cell 5 to cell 1.
    const Case cases[] = {
        {"2x3 makes six cells; the same size again is refused", 2, 3, [](Page&) {},
         [](Page& p) { return p.model.SetPrintPage(2, 3); }, false, {"", "", "", "", "", ""}},
        {"rows or columns outside 1-16 are refused", 1, 1, [](Page&) {},
         [](Page& p) { return p.model.SetPrintPage(17, 1) || p.model.SetPrintPage(0, 2) || p.model.SetPrintPage(2, -1); },
         false, {""}},
        {"3x3 to 1x2 keeps the first two chains", 3, 3,
         [](Page& p) { p.Fill(0, "u"); p.Fill(1, "uu"); p.Fill(5, "u"); },
         [](Page& p) { return p.model.SetPrintPage(1, 2); }, true, {"1", "2 3"}},
        {"Add merges cell 5's marked items into cell 2 and compacts", 2, 3,
         [](Page& p) { p.Fill(2, "mu"); p.Fill(5, "mmu"); },
         [](Page& p) { return p.model.Add(); }, true, {"1* 2 3* 4*", "5", "", "", "", ""}},
        {"Add: 12 items in cell 2, items 10-12 go to the first empty cell, then compacted", 2, 3,
         [](Page& p) { p.Fill(2, "mmmmmm"); p.Fill(5, "mmmmmm"); },
         [](Page& p) { return p.model.Add(); }, true,
         {"10* 11* 12*", "1* 2* 3* 4* 5* 6* 7* 8* 9*", "", "", "", ""}},
        {"Add with nothing marked", 1, 2, [](Page& p) { p.Fill(0, "u"); },
         [](Page& p) { return p.model.Add(); }, false, {"1", ""}},
        {"Add with no empty cell keeps the items past nine", 1, 2,
         [](Page& p) { p.Fill(0, "mmmmmm"); p.Fill(1, "mmmmmm"); },
         [](Page& p) { return p.model.Add(); }, true,
         {"1* 2* 3* 4* 5* 6* 7* 8* 9*", "10* 11* 12*"}},
        {"Sub: three empty cells, 5 marked and 2 unmarked; the two left over stay", 2, 2,
         [](Page& p) { p.Fill(0, "mumummm"); },
         [](Page& p) { return p.model.Sub(); }, true, {"2 4 6* 7*", "1*", "3*", "5*"}},
        {"SetImage(2) without a marked item places nothing", 1, 2, [](Page& p) { p.NewImage(); },
         [](Page& p) { return p.model.SetImage(p.images[0]->handle, 2); }, true, {"", ""}},
        {"SetImage(3) uses the first empty cell; the same image twice leaves one", 1, 3,
         [](Page& p) { p.Fill(0, "u"); p.NewImage(); },
         [](Page& p) {
             p.model.SetImage(p.images[1]->handle, 3);
             // The second placement of the same image still returns true, but leaves that image in
             // one cell only.
             return p.model.SetImage(p.images[1]->handle, 3);
         },
         true, {"1", "2", ""}},
        {"SetImage(2) replaces the items of the first cell with a marked item", 1, 2,
         [](Page& p) { p.Fill(1, "um"); p.NewImage(); },
         [](Page& p) { return p.model.SetImage(p.images[2]->handle, 2); }, true, {"", "3"}},
        {"CallAPI 3 0 deletes marked items", 1, 2, [](Page& p) { p.Fill(0, "mu"); p.Fill(1, "m"); },
         [](Page& p) { return p.model.CallApi(3, 0); }, true, {"2", ""}},
        {"CallAPI 3 1 deletes everything", 1, 2, [](Page& p) { p.Fill(0, "mu"); },
         [](Page& p) { return p.model.CallApi(3, 1); }, true, {"", ""}},
        {"CallAPI 4 0 copies marked items after the last", 1, 1, [](Page& p) { p.Fill(0, "mu"); },
         [](Page& p) { return p.model.CallApi(4, 0); }, true, {"1* 2 1*c"}},
        {"CallAPI 7 marks every item, 7 0 unmarks", 1, 2, [](Page& p) { p.Fill(0, "u"); p.Fill(1, "m"); },
         [](Page& p) { return p.model.CallApi(7, 1); }, true, {"1*", "2*"}},
    };
    // Each case gets a fresh Page, so its labels and handles start over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        ASSERT_TRUE(page.model.SetPrintPage(c.rows, c.cols));
        c.setUp(page);
        EXPECT_EQ(c.step(page), c.result);
        EXPECT_EQ(page.Cells(), c.cells);
    }
}

TEST(PrintPage, ToolsResetAndUpdate)
{
    Page page;
    ASSERT_TRUE(page.model.SetPrintPage(1, 2));
    page.Fill(0, "mu");
    // Pending changes are drained here so that only the later CallApi 6 change is reported.
    page.model.TakeChanged();
    EXPECT_TRUE(page.model.CallApi(2, 0));
    EXPECT_EQ(page.model.Tool(), 2);
    EXPECT_TRUE(page.model.CallApi(5, 0));
    EXPECT_TRUE(page.model.OverlayHidden());
    page.model.TakeChanged();
    auto& chain = page.model.MutableCell(0);
    chain[0]->zoom = 2.5;
    chain[0]->panX = 7;
    chain[1]->zoom = 3.0;
    // CallApi 6 resets zoom and pan on marked items only, and it reports cell 0 as changed.
    page.model.CallApi(6, 0);
    EXPECT_EQ(chain[0]->zoom, 1.0);
    EXPECT_EQ(chain[0]->panX, 0);
    EXPECT_EQ(chain[1]->zoom, 3.0);  // not marked
    EXPECT_EQ(page.model.TakeChanged(), std::vector<int>({0}));

    page.images[1]->object->m_currentFrame = 4;
    // A handle that no item shows gives false.
    EXPECT_FALSE(page.model.Update(0));
    // Update copies the image's current frame, 4, into the item that shows it.
    EXPECT_TRUE(page.model.Update(page.images[1]->handle));
    EXPECT_EQ(chain[1]->frame, 4);
}

TEST(PrintPage, Geometry)
{
    // 400 × 300, 2 × 2: windows of 196 × 148 with gaps of 2 and 1; the 1 pixel
    // left over horizontally goes half before the first column.
    EXPECT_EQ(PrintPageModel::CellWindow(400, 300, 2, 2, 0), (Rect{3, 1, 199, 149}));
    // Cell 3 is row 1, column 1: left 3 + 196 + 2 = 201 and top 1 + 148 + 1 = 150.
    EXPECT_EQ(PrintPageModel::CellWindow(400, 300, 2, 2, 3), (Rect{201, 150, 397, 298}));

    struct GridCase {
        int items, cols, rows;
    };
    // Columns are never fewer than rows, and the grid stops at 3 × 3, so 5 items give 3 × 2 and 12
    // give 3 × 3.
    for (GridCase g : {GridCase{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}, {6, 3, 2}, {7, 3, 3},
                       {9, 3, 3}, {12, 3, 3}})
        EXPECT_EQ(PrintPageModel::ItemGrid(g.items), std::make_pair(g.cols, g.rows)) << g.items;
    const std::vector<Rect> three = PrintPageModel::ItemPlaces(Rect{1, 1, 101, 81}, 3);
    ASSERT_EQ(three.size(), 3u);  // bottom-right place of the 2 × 2 grid stays empty
    // The third place is row 1, column 0 of a 2 × 2 grid whose places are 40 high.
    EXPECT_EQ(three[2], (Rect{1, 41, 50, 80}));
    // Twelve items get only nine places, matching the 3 × 3 limit.
    EXPECT_EQ(PrintPageModel::ItemPlaces(Rect{0, 0, 90, 90}, 12).size(), 9u);

    // Paper: 1000 × 800 inset by 20 → 960 × 760; 3 columns of 320, 2 rows of 380.
    const std::vector<Rect> paper = PrintPageModel::PaperCells(1000, 800, 3, 2);
    ASSERT_EQ(paper.size(), 6u);
    // 20 + 320 − 1 = 339 and 20 + 380 − 1 = 399. Paper cells are numbered row by row, so index 4
    // is row 1, column 1, starting at 340 and 400.
    EXPECT_EQ(paper[0], (Rect{20, 20, 339, 399}));
    EXPECT_EQ(paper[4], (Rect{340, 400, 659, 779}));
    // 7 columns on 1000: 960 / 7 = 137, 1 pixel left over, none before the first.
    EXPECT_EQ(PrintPageModel::PaperCells(1000, 800, 7, 1)[0].left, 20);
    // With 1001 the inner width is 961, and 961 − 7 × 137 = 2. Half of those 2, that is 1, goes
    // before the first column, which gives 21.
    EXPECT_EQ(PrintPageModel::PaperCells(1001, 800, 7, 1)[0].left, 21);
}

TEST(PrintPage, ClosedImageDrawsEmptyAndCopyKeepsItsSnapshot)
{
    Page page;
    ASSERT_TRUE(page.model.SetPrintPage(1, 1));
    page.Fill(0, "m");
    auto& chain = page.model.MutableCell(0);
    // Clone makes a copy that owns its own snapshot of the image.
    auto copy = chain[0]->Clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->ownsCopy);
    EXPECT_FALSE(copy->Clone());  // a copy is not copied again

    // Draws the item on a black canvas with no font and the overlay hidden, then returns the
    // centre's grey.
    auto draw = [](const CPrintCell& item) {
        QImage canvas(64, 64, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        item.Draw(painter, Rect{0, 0, 64, 64}, nullptr, true);
        painter.end();
        return qGray(canvas.pixel(32, 32));
    };
    EXPECT_EQ(draw(*chain[0]), 100);
    // The image changes: the item follows it, the copy keeps its snapshot.
    {
        // The lock is scoped, so it is released before the next draw.
        platform::LockedDib dib = platform::PackedDib::Lock(page.images[0]->object->m_displayDib);
        for (int y = 0; y < 64; ++y)
            std::fill_n(dib.RowFromTop(y), 64, std::uint8_t(220));
    }
    EXPECT_EQ(draw(*chain[0]), 220);
    EXPECT_EQ(draw(*copy), 100);
    // A busy image is not drawn.
    ASSERT_TRUE(page.images[0]->object->TryAcquireBusy());
    // While the busy bit is held the item draws nothing, so the black background stays.
    EXPECT_EQ(draw(*chain[0]), 0);
    page.images[0]->object->ReleaseBusy();
    // The view control closes the image: an empty place, never a dangling read.
    platform::HandleTable::Instance().Free(page.images[0]->handle, platform::HandleKind::Image);
    EXPECT_EQ(draw(*chain[0]), 0);
    // Once the copy is destroyed, its snapshot handle is no longer a memory block, which shows
    // that the copy owned it.
    const Handle snapshot = copy->bitmap;
    copy.reset();
    EXPECT_FALSE(platform::GlobalMemory::IsBlock(snapshot));
}

TEST(PrintPage, PaperPathToPdf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrintPageModel page;
    ASSERT_TRUE(page.SetPrintPage(2, 3));
    // Cells 0 and 4 hold a grey image (100 and 200); the rest stay empty.
    TestImage dark(100), light(200);
    page.SetImage(dark.handle, 1);
    page.SetImage(light.handle, 1);
    // SetImage with mode 1 filled cells 0 and 1, and the swap moves the light image's chain to
    // cell 4.
    page.MutableCell(1).swap(page.MutableCell(4));
    page.CallApi(5, 0);  // no texts: plain pixels to compare

    const QString pdf = dir.path() + "/page.pdf";
    ASSERT_TRUE(PrintPageOnPaper(page, PrintTarget{pdf, 72}));
    const std::string prefix = dir.path().toStdString() + "/page";
    // pdftoppm writes one PGM per page. The page number in its name may be padded, so both file
    // names are tried.
    ASSERT_EQ(std::system(("pdftoppm -r 72 -gray '" + pdf.toStdString() + "' '" + prefix + "'").c_str()), 0);
    QImage raster(QString::fromStdString(prefix + "-1.pgm"));
    if (raster.isNull())
        raster.load(QString::fromStdString(prefix + "-01.pgm"));
    ASSERT_FALSE(raster.isNull());

    // The cells are recomputed from the raster's own size to find where each cell lies on the
    // page.
    const std::vector<Rect> cells = PrintPageModel::PaperCells(raster.width(), raster.height(), 3, 2);
    ASSERT_EQ(cells.size(), 6u);
    auto centre = [&](int i) {
        const Rect& r = cells[std::size_t(i)];
        return qGray(raster.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    // A tolerance of 3 allows for the PDF round trip.
    EXPECT_NEAR(centre(0), 100, 3);
    EXPECT_NEAR(centre(4), 200, 3);
    EXPECT_EQ(centre(1), 255);  // empty cells and the margin stay paper white
    // The point (10, 10) lies inside the 20-pixel margin.
    EXPECT_EQ(qGray(raster.pixel(10, 10)), 255);
    // The square image is fitted into its cell: full width, centred vertically.
    const Rect& c0 = cells[0];
    // The image is square, so its side is the cell's inner width after a 1-pixel inset on each
    // side. Half of the height left over goes above it.
    const int side = c0.Width() - 2;
    const int top = c0.top + 1 + (c0.Height() - 2 - side) / 2;
    EXPECT_NEAR(qGray(raster.pixel(c0.left + 3, top + 3)), 100, 3);
    // A point 3 pixels inside the image is dark, and a point 4 pixels above its top is paper
    // white.
    EXPECT_EQ(qGray(raster.pixel(c0.left + 3, top - 4)), 255);
}

TEST(PrintPage, RulerAndTextsFollowTheOverlayBit)
{
    // The image is black with a spacing of 0.5, so any white near the right edge can only come
    // from the overlay.
    TestImage image(0, 128, 128);
    image.object->m_rowSpacing = image.object->m_columnSpacing = 0.5;
    CPrintCell item;
    item.AttachImage(image.handle);
    CViewFont font;
    font.SetFont(QStringLiteral("宋体"), 12);
    // Counts the near-white pixels in the strip at x 385–399 and y 120–279.
    auto whiteAtRightEdge = [&](bool hidden) {
        QImage canvas(400, 400, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        item.Draw(painter, Rect{0, 0, 400, 400}, &font, hidden);
        painter.end();
        int white = 0;
        for (int y = 120; y < 280; ++y)
            for (int x = 385; x < 400; ++x)
                white += qGray(canvas.pixel(x, y)) > 200;
        return white;
    };
    EXPECT_GT(whiteAtRightEdge(false), 20);  // the length ruler
    // With the overlay hidden, no white pixel is drawn in that strip.
    EXPECT_EQ(whiteAtRightEdge(true), 0);
}
