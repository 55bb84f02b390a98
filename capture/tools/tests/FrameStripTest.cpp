// The frame chain's links, the strip's grid by columns and by rows, numbering,
// hit tests, paging and deleting (files included), what a paint shows, the clock.

#include "capture/tools/clocks/CaptureClock.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "platform/handles/PackedDib.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace grapnel;

namespace {

// A chain owner as the series record is.
struct Chain {
    ~Chain() { CapturedFrame::DestroyChain(strip.Head()); }
    CapturedFrame* Make(long number, const QString& file = {})
    {
        auto* frame = new CapturedFrame;
        frame->number = number;
        frame->fileName = file;
        return frame;
    }
    CaptureFrameStrip strip;
};

std::vector<long> Numbers(const CaptureFrameStrip& strip)
{
    std::vector<long> numbers;
    for (CapturedFrame* f = strip.Head(); f != nullptr; f = f->GetNext())
        numbers.push_back(f->number);
    return numbers;
}

}  // namespace

TEST(CapturedFrame, LinksInsertAndUnlink)
{
    auto* a = new CapturedFrame;
    auto* b = a->InsertAfter(new CapturedFrame);
    auto* c = b->InsertAfter(new CapturedFrame);
    auto* z = a->InsertBefore(new CapturedFrame);
    EXPECT_EQ(c->GetHead(), z);
    EXPECT_EQ(z->GetTail(), c);
    EXPECT_EQ(a->InsertBefore(nullptr), nullptr);
    EXPECT_EQ(b->Unlink(), a);  // its previous frame
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(z->Unlink(), a);  // no previous: the next one
    EXPECT_EQ(CapturedFrame::Count(a->GetHead()), 2);
    CapturedFrame::DestroyChain(c);
}

TEST(StripGrid, CellsFollowTheColumnAndRowRules)
{
    struct Case {
        int w, h, rows, columns;
        int side, page;
        QRect first, second;
    } cases[] = {
        // Two columns, 104 wide, 300 high: d = 48, f = 288, 6 rows, gap 1, top 1 + (300 - 294) / 2.
        {104, 300, 0, 2, 48, 12, QRect(2, 4, 48, 48), QRect(52, 4, 48, 48)},
        // Two rows along 300 x 104: the same grid with the axes swapped.
        {300, 104, 2, 0, 48, 12, QRect(4, 2, 48, 48), QRect(4, 52, 48, 48)},
        // Shorter than one cell: d = H - 4, one line.
        {204, 60, 0, 2, 56, 2, QRect(2, 3, 56, 56), QRect(60, 3, 56, 56)},
        {8, 100, 0, 1, 2, 50, QRect(2, 0, 2, 2), QRect(2, 2, 2, 2)},
        {4, 100, 0, 1, 0, 0, QRect(), QRect()},    // (W - 4) / c - 2 not positive: no cells
        {100, 3, 0, 2, 0, 0, QRect(), QRect()},    // H - 4 not positive
        {100, 100, 0, 0, 0, 0, QRect(), QRect()},  // neither rows nor columns
    };
    for (const Case& c : cases) {
        const StripGrid grid = StripGrid::Compute(c.w, c.h, c.rows, c.columns);
        EXPECT_EQ(grid.side, c.side) << c.w << "x" << c.h;
        EXPECT_EQ(grid.PageSize(), c.page) << c.w << "x" << c.h;
        if (c.page >= 2) {
            EXPECT_EQ(grid.cells[0], c.first) << c.w << "x" << c.h;
            EXPECT_EQ(grid.cells[1], c.second) << c.w << "x" << c.h;
        }
    }
}

TEST(CaptureFrameStrip, NewestFirstHitTestsPagingAndDeleting)
{
    QTemporaryDir dir;
    Chain chain;
    CaptureFrameStrip& strip = chain.strip;
    strip.resize(104, 106);  // two columns of 48: two rows, a page of 4
    ASSERT_EQ(strip.Grid().PageSize(), 4);
    EXPECT_EQ(strip.Page(1), 0);  // an empty chain: nothing
    for (long n = 1; n <= 5; ++n) {
        const QString file = dir.filePath(QString::number(n));
        std::ofstream(file.toStdString()) << n;
        strip.Add(chain.Make(n, file));
    }
    EXPECT_EQ(Numbers(strip), (std::vector<long>{5, 4, 3, 2, 1}));
    EXPECT_EQ(CaptureFrameStrip::Label(*strip.Nth(4)), "01");
    const StripGrid grid = strip.Grid();
    EXPECT_TRUE(strip.HitTest(grid.cells[1].center()));
    EXPECT_EQ(strip.Selected(), 1);
    EXPECT_FALSE(strip.HitTest(QPoint(1, 1)));  // between cells
    EXPECT_EQ(strip.Page(1), 0);
    EXPECT_EQ(strip.FirstShown(), 4);
    EXPECT_FALSE(strip.HitTest(grid.cells[1].center()));  // the empty cell after the last frame
    EXPECT_EQ(strip.Selected(), 1);
    EXPECT_EQ(strip.Page(1), 8);  // past the last page: refused
    EXPECT_EQ(strip.FirstShown(), 4);
    // Deleting the only frame of the last page goes back a page and removes its file.
    EXPECT_TRUE(strip.Delete(4));
    EXPECT_FALSE(std::filesystem::exists(dir.filePath("1").toStdString()));
    EXPECT_EQ(strip.FirstShown(), 0);
    // A deletion that leaves the page shown non-empty stays on it.
    strip.Add(chain.Make(6));
    strip.Add(chain.Make(7));
    EXPECT_EQ(strip.Page(1), 0);
    EXPECT_TRUE(strip.Delete(0));
    EXPECT_EQ(strip.FirstShown(), 4);
    EXPECT_EQ(Numbers(strip), (std::vector<long>{6, 5, 4, 3, 2}));
    EXPECT_FALSE(strip.Delete(9));
    while (strip.Count() > 0)
        ASSERT_TRUE(strip.Delete(0));
    EXPECT_EQ(strip.Head(), nullptr);
    EXPECT_EQ(strip.FirstShown(), 0);
    // A chain given by any of its frames is shown from its head, nothing selected.
    CapturedFrame* head = chain.Make(1);
    head->InsertAfter(chain.Make(0));
    strip.SetChain(head->GetNext());
    EXPECT_EQ(strip.Head(), head);
    EXPECT_EQ(strip.Count(), 2);
    EXPECT_EQ(strip.Selected(), -1);
}

// A frame its series put at the head of its chain joins the chain the strip shows,
// or brings that chain to the strip when another one is shown.
TEST(CaptureFrameStrip, ANewHeadJoinsTheChainShownOrShowsItsOwn)
{
    struct Case {
        const char* name;
        bool showingOther;
        int first, selected;  // after the new head
    } cases[] = {{"the chain shown", false, 4, 4}, {"another chain shown", true, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain;
        CaptureFrameStrip& strip = chain.strip;
        strip.resize(104, 106);  // a page of 4
        for (long n = 1; n <= 5; ++n)
            strip.Add(chain.Make(n));
        ASSERT_EQ(strip.Page(1), 0);
        CapturedFrame* series = strip.Head();
        CapturedFrame* other = chain.Make(9);
        if (c.showingOther)
            strip.SetChain(other);
        ASSERT_TRUE(strip.HitTest(strip.Grid().cells[0].center()));
        CapturedFrame* added = series->InsertBefore(chain.Make(6));
        strip.ShowNewHead(added);
        EXPECT_EQ(strip.Head(), added);
        EXPECT_EQ(Numbers(strip), (std::vector<long>{6, 5, 4, 3, 2, 1}));
        EXPECT_EQ(strip.Count(), 6);
        EXPECT_EQ(strip.FirstShown(), c.first);
        EXPECT_EQ(strip.Selected(), c.selected);
        CapturedFrame::DestroyChain(other);  // the strip holds the series' chain
    }
}

TEST(CaptureFrameStrip, PaintShowsThumbnailsOutlinesAndRedNumbers)
{
    Chain chain;
    CaptureFrameStrip& strip = chain.strip;
    strip.SetGrid(1, 0);
    strip.resize(300, 64);
    for (long n = 1; n <= 3; ++n) {
        CapturedFrame* frame = chain.Make(n);
        frame->thumbnail = platform::PackedDib::Create(32, 16, 8);  // a wide, black picture
        platform::LockedDib dib = platform::PackedDib::Lock(frame->thumbnail);
        for (int y = 0; y < 16; ++y)
            std::fill_n(dib.RowFromTop(y), 32, std::uint8_t(128));
        strip.Add(frame);
    }
    ASSERT_TRUE(strip.HitTest(strip.Grid().cells[0].center()));
    const QImage image = strip.grab().toImage();
    const StripGrid grid = strip.Grid();
    const QRect first = grid.cells[0], second = grid.cells[1], empty = grid.cells[3];
    EXPECT_EQ(image.pixelColor(first.topRight() + QPoint(0, first.height() / 2)), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(second.topRight() + QPoint(0, second.height() / 2)), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(empty.topRight() + QPoint(0, empty.height() / 2)), QColor(Qt::white));
    // The grey picture keeps its aspect: black above and below it in the cell.
    EXPECT_EQ(image.pixelColor(first.center()), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(first.center().x(), first.top() + 3), QColor(Qt::black));
    int red = 0;
    for (int y = first.top(); y < first.top() + 14; ++y)
        for (int x = first.left(); x < first.left() + 20; ++x)
            red += image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 100;
    EXPECT_GT(red, 5);
}

TEST(CaptureClock, ShowsTheTimeOfDay)
{
    CaptureClock clock;
    EXPECT_EQ(clock.text(), "00:00:00");
    clock.Tick();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(clock.text()).hasMatch()) << clock.text().toStdString();
}
