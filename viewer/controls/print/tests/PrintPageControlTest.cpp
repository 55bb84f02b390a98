// The print page control offscreen: layouts and cell windows, marking by click,
// Ctrl+click and rubber band, the zoom drag, single-cell toggling, the print
// configuration with its Layout events, and PrintDoc on paper and film.

#include "viewer/controls/print/CPrintPageViewCtrl.h"
#include "viewer/controls/print/PrintConfigFile.h"
#include "viewer/controls/print/PrintSettingsLogic.h"

#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

using platform::Handle;

// A loaded 64 × 64, 8-bit, single-frame image registered in the handle table. The control is
// handed only its handle, and the destructor frees that handle again.
struct Image {
    std::shared_ptr<CImageObject> object = std::make_shared<CImageObject>("synthetic");
    Handle handle = 0;
    Image()
    {
        object->m_displayDib = platform::PackedDib::Create(64, 64, 8);
        object->m_samplesPerPixel = 1;
        object->m_numberOfFrames = 1;
        object->SetFlags(kImageLoaded);
        // SetImage takes this handle as an int32 value, which is how Place hands it over.
        handle = platform::HandleTable::Instance().Add(platform::HandleKind::Image, object);
    }
    ~Image() { platform::HandleTable::Instance().Free(handle, platform::HandleKind::Image); }
};

// Each test gets its own 400 × 300 control, shown so that its cell windows can be visible and take
// mouse events. The images it places live in the vector.
struct PageFixture : ::testing::Test {
    CPrintPageViewCtrl page;
    std::vector<std::unique_ptr<Image>> images;

    void SetUp() override
    {
        // The geometry expected in LayoutMakesCellWindows is computed for this same 400 × 300
        // size.
        page.resize(400, 300);
        page.show();
    }
    // Each image goes in with SetImage(…, 1). On a 1 × 3 page, three calls leave one item in each
    // cell, which ClickCtrlClickAndRubberBandMark checks for cell 2.
    void Place(int count)
    {
        for (int i = 0; i < count; ++i) {
            images.push_back(std::make_unique<Image>());
            page.SetImage(std::int32_t(images.back()->handle), 1);
        }
    }
    // Centre of an item's rectangle, used as a click position inside that cell's window. For the
    // rectangle {3, 1, 199, 149} it gives (101, 75), with integer division.
    QPoint ItemCentre(int cell, int item = 0)
    {
        const Rect& r = page.Page().Cell(cell)[std::size_t(item)]->rect;
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The marks are flattened cell by cell and item by item, so an index counts items across the
    // whole page, not cells.
    std::vector<bool> Marks()
    {
        std::vector<bool> marks;
        for (int i = 0; i < page.Page().CellCount(); ++i)
            for (const auto& item : page.Page().Cell(i))
                marks.push_back(item->Marked());
        return marks;
    }
};

}  // namespace

TEST_F(PageFixture, LayoutMakesCellWindows)
{
    // The first layout succeeds and the same 2 × 3 again returns false. A row count of 0 or a
    // column count of 17 is refused too, which leaves the six cells in place.
    EXPECT_TRUE(page.SetPrintPage(2, 3, 0));
    EXPECT_FALSE(page.SetPrintPage(2, 3, 0));
    EXPECT_FALSE(page.SetPrintPage(0, 3, 0));
    EXPECT_FALSE(page.SetPrintPage(2, 17, 0));
    // Six cells means windows 0 to 5 exist and index 6 gives nullptr.
    ASSERT_NE(page.CellWindow(5), nullptr);
    EXPECT_EQ(page.CellWindow(6), nullptr);
    // Cell 4 is row 1, column 1.
    const Rect r = PrintPageModel::CellWindow(400, 300, 3, 2, 4);
    // PrintPageModel::CellWindow takes columns before rows, so index 4 with 3 columns is 4 = 1 × 3
    // + 1.
    EXPECT_EQ(page.CellWindow(4)->geometry(), QRect(r.left, r.top, r.Width(), r.Height()));
    EXPECT_TRUE(page.CellWindow(4)->isVisible());
}

TEST_F(PageFixture, ClickCtrlClickAndRubberBandMark)
{
    ASSERT_TRUE(page.SetPrintPage(1, 3, 0));
    Place(3);
    ASSERT_EQ(page.Page().Cell(2).size(), 1u);
    CPrintPageWnd* w0 = page.CellWindow(0);
    CPrintPageWnd* w1 = page.CellWindow(1);

    // A plain click marks the clicked item and clears the marks on the others.
    QTest::mouseClick(w0, Qt::LeftButton, {}, ItemCentre(0));
    EXPECT_EQ(Marks(), std::vector<bool>({true, false, false}));
    // The marked frame is yellow.
    const Rect& r = page.Page().Cell(0)[0]->rect;
    ASSERT_NE(w0->Picture(), nullptr);
    // The frame is drawn into the cell window's picture, so its left edge at mid-height must be
    // pure yellow.
    EXPECT_EQ(w0->Picture()->pixel(r.left, (r.top + r.bottom) / 2), qRgb(255, 255, 0));

    // Ctrl+click adds to the marks instead of replacing them.
    QTest::mouseClick(w1, Qt::LeftButton, Qt::ControlModifier, ItemCentre(1));
    EXPECT_EQ(Marks(), std::vector<bool>({true, true, false}));
    QTest::mouseClick(page.CellWindow(2), Qt::LeftButton, {}, ItemCentre(2));
    EXPECT_EQ(Marks(), std::vector<bool>({false, false, true}));
    // A second plain click on the only marked item clears it, which leaves nothing marked.
    QTest::mouseClick(page.CellWindow(2), Qt::LeftButton, {}, ItemCentre(2));  // plain click on a marked item
    EXPECT_EQ(Marks(), std::vector<bool>({false, false, false}));

    // Rubber band from cell 0 into cell 1 marks both, not cell 2.
    QTest::mousePress(w0, Qt::LeftButton, {}, ItemCentre(0));
    // The move is built by hand so that it carries the held left button. Its position is cell 1's
    // centre mapped into w0's coordinates, outside w0 itself.
    QMouseEvent move(QEvent::MouseMove, QPointF(w0->mapFrom(&page, w1->geometry().center())),
                     w0->mapToGlobal(QPointF(w0->mapFrom(&page, w1->geometry().center()))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w0, &move);
    QTest::mouseRelease(w0, Qt::LeftButton, {}, w0->mapFrom(&page, w1->geometry().center()));
    // The band spans from item 0's centre to item 1's centre, so only those two items are marked.
    EXPECT_EQ(Marks(), std::vector<bool>({true, true, false}));
}

TEST_F(PageFixture, ZoomDragAndSingleCell)
{
    ASSERT_TRUE(page.SetPrintPage(1, 2, 0));
    Place(2);
    // CallAPI 7 with 1 marks every item, so the zoom drag below reaches both items.
    page.CallAPI(7, 1, 0);  // both marked
    // CallAPI 1 sets the tool to 1, in the way that CallApi(2, 0) sets Tool() to 2 in the model
    // test.
    page.CallAPI(1, 0, 0);  // zoom tool
    CPrintPageWnd* w0 = page.CellWindow(0);
    const QPoint start = ItemCentre(0);
    QTest::mousePress(w0, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(50, 0)), w0->mapToGlobal(QPointF(start + QPoint(50, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w0, &move);
    QTest::mouseRelease(w0, Qt::LeftButton, {}, start + QPoint(50, 0));
    // A drag of 50 pixels on this 64-pixel image is expected to give the zoom 114 / 64 = 1.78125.
    EXPECT_DOUBLE_EQ(page.Page().Cell(0)[0]->zoom, (64.0 + 50) / 64);
    EXPECT_DOUBLE_EQ(page.Page().Cell(1)[0]->zoom, (64.0 + 50) / 64);  // copied to the marked item

    // Right click shows the cell alone, right click again the grid.
    QTest::mouseClick(page.CellWindow(1), Qt::RightButton, {}, QPoint(5, 5));
    // Queued events are run before the display mode and the geometry are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.Page().DisplayMode(), 1);
    EXPECT_EQ(page.GetViewNo(), 1);
    EXPECT_FALSE(page.CellWindow(0)->isVisible());
    // In single-cell mode, cell 1's window takes the whole 400 × 300 control.
    EXPECT_EQ(page.CellWindow(1)->geometry(), QRect(0, 0, 400, 300));
    QTest::mouseClick(page.CellWindow(1), Qt::RightButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(page.Page().DisplayMode(), 0);
    EXPECT_TRUE(page.CellWindow(0)->isVisible());
}

TEST_F(PageFixture, ConfigurationAndPrinting)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/print.cfg";
    std::vector<QString> layouts;
    // Every event pushes its first argument as a string, so the vector records the layouts
    // reported, in order.
    page.Events().Advise([&](platform::DispId, std::span<const platform::Variant> a) {
        layouts.push_back(a[0].ToBStr().value_or(QString()));
    });
    // The dialog adds two layouts and chooses the paper printer.
    page.SetDialogRunner([](PrintConfig& config, QWidget*) {
        // The logic object edits the configuration without any widget. Row index 2 and column
        // index 1 become 3 rows and 2 columns, as ChangeLayout shows later. The second AddLayout
        // keeps its default name.
        PrintSettingsLogic dialog(config);
        dialog.Open();
        dialog.AddLayout();
        dialog.TitleChanged(QStringLiteral("三行两列"));
        dialog.RowChanged(2);
        dialog.ColumnChanged(1);
        dialog.ModifyLayout();
        dialog.AddLayout();
        dialog.Ok();
        return true;
    });
    EXPECT_TRUE(page.SaveConfig(path));
    EXPECT_EQ(layouts, std::vector<QString>({QStringLiteral("三行两列"), QStringLiteral("新配置项")}));
    // The expected size is 204 + 2 × 48 = 300 bytes: the file grows by 48 for each of the two
    // layouts.
    EXPECT_EQ(QFile(path).size(), 204 + 2 * 48);

    // Cancel: FALSE, and the file is read again (the dialog's edits undone).
    layouts.clear();
    // This runner empties the layouts and cancels, so the saved file is what must bring them back.
    page.SetDialogRunner([](PrintConfig& config, QWidget*) {
        config.layouts.clear();
        return false;
    });
    EXPECT_FALSE(page.SaveConfig(path));
    // Reading the file again fires one Layout event for each of the two stored layouts.
    EXPECT_EQ(layouts.size(), 2u);
    EXPECT_EQ(ModulePrintConfig().layouts.size(), 2u);

    EXPECT_TRUE(page.ChangeLayout(QStringLiteral("三行两列")));
    EXPECT_EQ(page.Page().Rows(), 3);
    EXPECT_EQ(page.Page().Cols(), 2);
    // An unknown layout name returns false and leaves the page at 3 rows.
    EXPECT_FALSE(page.ChangeLayout(QStringLiteral("无此格式")));
    EXPECT_EQ(page.Page().Rows(), 3);

    Place(1);
    const QString pdf = dir.path() + "/page.pdf";
    page.SetPrintTarget(PrintTarget{pdf, 72});
    EXPECT_TRUE(page.PrintDoc());
    EXPECT_TRUE(QFile::exists(pdf));
    QFile::remove(pdf);
    // With the film flag set, PrintDoc returns false and writes no PDF.
    ModulePrintConfig().header.flags = kPrintOnFilm;
    EXPECT_FALSE(page.PrintDoc());
    EXPECT_FALSE(QFile::exists(pdf));
    // ModulePrintConfig is module-wide state that outlives the fixture, so it is cleared here.
    ModulePrintConfig().Clear();
}
