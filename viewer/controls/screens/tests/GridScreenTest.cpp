// The mode-0 screen driven through the real view control and real cells: a study
// of dump2dcm files opened with OpenDicom and loaded by the control's loader.

#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/tests/ModeScreenFixture.h"

#include "viewer/image/annotation/CDrawScreen.h"

#include <QKeyEvent>

namespace {

class GridScreenTest : public screens_test::ModeScreenFixture<CGridScreen, 0> {
protected:
    Study StudyToOpen() const override { return {}; }  // each test opens its own

    // Opens a study of one stack of `count` images on a cols × rows grid and
    // waits for the load; the events it raised are kept.
    void Open(int count, int cols, int rows) { ModeScreenFixture::Open({{count}, cols, rows, {600, 600}}); }
    bool Has(const std::vector<std::string>& events, const std::string& line)
    {
        return std::find(events.begin(), events.end(), line) != events.end();
    }
    // Stack indices shown by the cells, -1 for an empty cell.
    std::vector<int> Shown()
    {
        std::vector<int> shown;
        for (int k = 0; k < m_screen->Rows() * m_screen->Cols(); ++k) {
            CImageCell* cell = m_screen->Cell(k);
            shown.push_back(cell && cell->Image() ? cell->Image()->GetIndex() : -1);
        }
        return shown;
    }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button)
    {
        QMouseEvent event(type, QPointF(at), QPointF(m_screen->mapToGlobal(at)), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen, &event);
    }
    CImageObject* ImageAt(int slot) { return m_screen->Cell(slot)->Image(); }
};

}  // namespace

TEST_F(GridScreenTest, PagesOfTenImagesOnThreeByThree)
{
    Open(10, 3, 3);
    const auto events = Take();
    EXPECT_TRUE(Has(events, "StatusChange 7 0 1")) << "page 0 of last page 1";
    EXPECT_TRUE(Has(events, "StatusChange 13 3 3"));
    EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_PAGE, 1);
    EXPECT_EQ(Shown(), (std::vector<int>{9, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_FALSE(Has(Take(), "StatusChange 7 1 1"));  // no VE_PAGES on a page change
    for (int page : {2, -1}) {
        m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_PAGE, page);
        EXPECT_EQ(Shown(), (std::vector<int>{9, -1, -1, -1, -1, -1, -1, -1, -1})) << page;
    }

    // Enumerations: 3 raises nothing, 2 every image, 1 the shown ones.
    m_screen->SendViewMessage(ViewMessage::Command, VC_ENUM_PICTURES, 3);
    const auto none = Take();
    EXPECT_TRUE(none.empty()) << none.front();
    m_screen->SendViewMessage(ViewMessage::Command, VC_ENUM_PICTURES, 2);
    auto all = Take();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& e) { return e.rfind("EvenPicture", 0) == 0; }), 10);
    m_screen->SendViewMessage(ViewMessage::Command, VC_ENUM_PICTURES, 1);
    EXPECT_EQ(Take().size(), 1u);

    // A stack that fills exactly one page.
    m_screen->BuildGrid(2, 5, ImageAt(0), nullptr);
    EXPECT_TRUE(Has(Take(), "StatusChange 7 0 0"));
}

TEST_F(GridScreenTest, DoubleClickTogglesTheSingleImageView)
{
    Open(10, 3, 3);
    Take();
    Send(QEvent::MouseButtonDblClick, Centre(7), Qt::LeftButton);
    EXPECT_EQ(m_screen->Rows(), 1);
    EXPECT_EQ(m_screen->Cols(), 1);
    EXPECT_EQ(Shown(), std::vector<int>{7});
    auto events = Take();
    EXPECT_TRUE(Has(events, "StatusChange 7 7 9")) << "page 7 of last page 9";
    EXPECT_TRUE(Has(events, "StatusChange 13 1 1"));

    Send(QEvent::MouseButtonDblClick, Centre(0), Qt::LeftButton);
    EXPECT_EQ(m_screen->Rows(), 3);
    EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(Has(Take(), "StatusChange 7 0 1"));

    // SetView in the single view goes to the new grid from page 0; the next double
    // click saves it.
    Send(QEvent::MouseButtonDblClick, Centre(4), Qt::LeftButton);
    m_control->SetView(4, 4);
    EXPECT_EQ(m_screen->Rows(), 4);
    EXPECT_EQ(Shown()[0], 0);
    Send(QEvent::MouseButtonDblClick, Centre(9), Qt::LeftButton);
    EXPECT_EQ(m_screen->Rows(), 1);
    Send(QEvent::MouseButtonDblClick, Centre(0), Qt::LeftButton);
    EXPECT_EQ(m_screen->Rows(), 4);

    // With the double flag the click reports the image and keeps the grid.
    m_control->SetDoubleFlags(true);
    Take();
    Send(QEvent::MouseButtonDblClick, Centre(2), Qt::LeftButton);
    EXPECT_EQ(m_screen->Rows(), 4);
    events = Take();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("SelectImage ", 0) == 0; }));
}

TEST_F(GridScreenTest, PointerRoutingHoverMarksAndInteractionOff)
{
    Open(4, 2, 2);
    Take();
    // Hover once per entry.
    Send(QEvent::MouseMove, Centre(1), Qt::NoButton);
    Send(QEvent::MouseMove, Centre(1) + QPoint(3, 3), Qt::NoButton);
    auto events = Take();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("StatusChange 10 ", 0) == 0; }), 1);
    Send(QEvent::MouseMove, Centre(2), Qt::NoButton);
    events = Take();
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("StatusChange 10 ", 0) == 0; }), 1);

    // Right click: only that image marked, the context menu posted.
    Send(QEvent::MouseButtonPress, Centre(1), Qt::RightButton);
    events = Take();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("PopMenu ", 0) == 0; }));
    EXPECT_TRUE(ImageAt(1)->Flags() & kImageMarked);
    EXPECT_FALSE(ImageAt(0)->Flags() & kImageMarked);

    // Select all, then a right click keeps every mark.
    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 1);
    Send(QEvent::MouseButtonPress, Centre(3), Qt::RightButton);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(ImageAt(k)->Flags() & kImageMarked) << k;
    CImageObject* current = nullptr;
    m_screen->SendViewMessage(ViewMessage::Update, VU_GET_CURRENT, reinterpret_cast<intptr_t>(&current));
    EXPECT_EQ(current, ImageAt(0));
    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 0);
    current = nullptr;
    m_screen->SendViewMessage(ViewMessage::Update, VU_GET_CURRENT, reinterpret_cast<intptr_t>(&current));
    EXPECT_EQ(current, nullptr);

    // Interaction off: clicks, moves and double clicks change nothing and send nothing.
    m_control->SetEnableFlags(0);
    Take();
    Send(QEvent::MouseMove, Centre(0), Qt::NoButton);
    Send(QEvent::MouseButtonPress, Centre(0), Qt::RightButton);
    Send(QEvent::MouseButtonDblClick, Centre(0), Qt::LeftButton);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(ImageAt(0)->Flags() & kImageMarked);
    EXPECT_EQ(m_screen->Rows(), 2);

    // Enter and Escape leave the screen open.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen, &press);
    }
    EXPECT_EQ(m_control->Screen(), m_screen);
    EXPECT_TRUE(m_screen->isVisible());
}

TEST_F(GridScreenTest, ImageOperationsOnMarkedImages)
{
    Open(4, 2, 2);
    CImageObject* image = ImageAt(0);
    image->SetFlags(kImageMarked);

    // Invert twice restores the colour table, the fourth bytes 0.
    const std::vector<uint8_t> before = ColourTable(image);
    ASSERT_EQ(before.size(), 1024u);
    m_screen->SendViewMessage(ViewMessage::Command, VC_INVERT, 0);
    const std::vector<uint8_t> inverted = ColourTable(image);
    EXPECT_EQ(inverted[4 * 10], 255 - before[4 * 10]);
    m_screen->SendViewMessage(ViewMessage::Command, VC_INVERT, 0);
    std::vector<uint8_t> expected = before;
    for (int i = 0; i < 256; ++i)
        expected[std::size_t(4 * i + 3)] = 0;
    EXPECT_EQ(ColourTable(image), expected);

    // Fit of two turns: no turn, no flips, zoom 1.
    image->Rotate(1);
    image->Rotate(1);
    image->SetFlags(kImageFlipHorizontal);
    image->m_zoom = 2.5;
    m_screen->SendViewMessage(ViewMessage::Command, VC_FIT, 0);
    EXPECT_EQ(image->QuarterTurns(), 0);
    EXPECT_FALSE(image->Flags() & kImageFlipHorizontal);
    EXPECT_EQ(image->m_zoom, 1.0);

    // Reset clamps the preset index.
    image->m_presetCount = 2;
    image->m_presetWidths[0] = 100, image->m_presetCentres[0] = 50;
    image->m_presetWidths[1] = 300, image->m_presetCentres[1] = 150;
    for (auto [index, width] : {std::pair{9, 300}, {-3, 100}}) {
        m_screen->SendViewMessage(ViewMessage::Command, VC_RESET, index);
        EXPECT_EQ(image->m_windowWidth, width) << index;
    }

    // Orient: the horizontal flip toggles; a quarter turn back.
    m_screen->SendViewMessage(ViewMessage::Command, VC_ORIENT, 0x8000);
    EXPECT_TRUE(image->Flags() & kImageFlipHorizontal);
    m_screen->SendViewMessage(ViewMessage::Command, VC_ORIENT, 0x3000);
    EXPECT_EQ(image->QuarterTurns(), 3);

    // Window copy to the other marked images, then the LUT thread resumes.
    ImageAt(1)->SetFlags(kImageMarked);
    image->m_windowWidth = 77;
    image->m_windowCentre = 33;
    Take();
    m_screen->SendViewMessage(ViewMessage::Command, VC_WINDOW_DONE, reinterpret_cast<intptr_t>(image));
    EXPECT_EQ(ImageAt(1)->m_windowWidth, 77);
    EXPECT_EQ(ImageAt(1)->m_windowCentre, 33);
    EXPECT_TRUE(ImageAt(1)->Flags() & kImageModified);

    // Redraw-all with 1 does nothing; with 0 every cell redraws.
    m_screen->SendViewMessage(ViewMessage::Update, VU_REDRAW_ALL, 1);
    m_screen->SendViewMessage(ViewMessage::Update, VU_REDRAW_ALL, 0);
}

TEST_F(GridScreenTest, RubberBandOverTheLeftCells)
{
    Open(4, 2, 2);
    const QPoint a = m_screen->Cell(0)->mapToGlobal(QPoint(2, 2));
    const QPoint b = m_screen->Cell(2)->mapToGlobal(QPoint(10, 10));
    Rect band{a.x(), a.y(), b.x(), b.y()};
    ImageAt(1)->SetFlags(kImageMarked);  // outside the band: cleared
    m_screen->SendViewMessage(ViewMessage::Command, VC_RUBBER_BAND, reinterpret_cast<intptr_t>(&band));
    const std::vector<bool> chosen{bool(ImageAt(0)->Flags() & kImageMarked), bool(ImageAt(1)->Flags() & kImageMarked),
                                   bool(ImageAt(2)->Flags() & kImageMarked), bool(ImageAt(3)->Flags() & kImageMarked)};
    EXPECT_EQ(chosen, (std::vector<bool>{true, false, true, false}));
}

TEST_F(GridScreenTest, DeletedShapesStayDeletedAndRefreshEmptiesTheLayer)
{
    Open(2, 2, 1);
    CImageObject* image = ImageAt(0);
    image->m_overlayString = "|R(1,1,8,8)|O";
    m_screen->SendViewMessage(ViewMessage::Update, VU_REFRESH_IMAGE, reinterpret_cast<intptr_t>(image));
    std::string overlay;
    m_screen->Cell(0)->Layer()->SaveOverlay(overlay);
    EXPECT_EQ(overlay, "|R(1,1,8,8)|O");

    image->SetFlags(kImageMarked);
    m_screen->SendViewMessage(ViewMessage::Command, VC_DELETE_SHAPES, 1);
    EXPECT_EQ(image->m_overlayString, "|O");  // written back at once
    EXPECT_TRUE(image->Flags() & kImageModified);

    image->m_overlayString = "|R(2,2,9,9)|O";
    m_screen->SendViewMessage(ViewMessage::Update, VU_REFRESH_IMAGE, reinterpret_cast<intptr_t>(image));
    image->m_overlayString.clear();
    m_screen->SendViewMessage(ViewMessage::Update, VU_REFRESH_IMAGE, reinterpret_cast<intptr_t>(image));
    overlay.clear();
    m_screen->Cell(0)->Layer()->SaveOverlay(overlay);
    EXPECT_EQ(overlay, "|O");
}

TEST_F(GridScreenTest, DetachAllAndTheActiveCellTable)
{
    Open(3, 2, 2);
    EXPECT_EQ(ActiveCellTable() != nullptr, true);
    m_screen->SendViewMessage(ViewMessage::Update, VU_DETACH_ALL, 0);
    EXPECT_EQ(m_screen->ShownStack(), nullptr);
    EXPECT_EQ(Shown(), (std::vector<int>{-1, -1, -1, -1}));
    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_PAGE, 0);  // no stack: nothing
    EXPECT_EQ(Shown(), (std::vector<int>{-1, -1, -1, -1}));
    m_control.reset();
    EXPECT_EQ(ActiveCellTable(), nullptr);
}
