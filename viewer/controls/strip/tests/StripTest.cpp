// The thumbnail strip: layout, paging, selection blocks, lookups, drawing, and a
// study that closes or loses images under it, on a real view control's model.

#include "viewer/controls/strip/CDisplayIconCtrl.h"
#include "viewer/controls/strip/IconStrip.h"

#include "platform/handles/DibImage.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

TEST(StripLayout, SquaresOfTheClientArea)
{
    auto layout = LayOutStrip(200, 104, 2);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->side, 48);
    EXPECT_EQ(layout->columns, 4);
    EXPECT_EQ(layout->gap, 1);
    EXPECT_EQ(layout->pitch, 49);
    EXPECT_EQ(layout->sum, 8);
    EXPECT_EQ(layout->x0, 3);
    // Columns fill from top to bottom: square 1 is below square 0, square 2 right of it.
    EXPECT_EQ(layout->Square(0), (Rect{3, 2, 51, 50}));
    EXPECT_EQ(layout->Square(1), (Rect{3, 52, 51, 100}));
    EXPECT_EQ(layout->Square(2), (Rect{52, 2, 100, 50}));
    EXPECT_EQ(layout->SquareAt(60, 60), 3);
    EXPECT_EQ(layout->SquareAt(1, 10), -1);  // left of the first column

    // Narrower than a square: one column of side w - 4.
    auto narrow = LayOutStrip(30, 104, 1);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->side, 26);
    EXPECT_EQ(narrow->columns, 1);
    // Nothing fits: a cell of exactly 2, a negative side, a 4-pixel-wide area.
    EXPECT_FALSE(LayOutStrip(200, 8, 2));
    EXPECT_FALSE(LayOutStrip(200, 4, 1));
    EXPECT_FALSE(LayOutStrip(4, 104, 1));
}

TEST(IconStripRules, PagingAndSelectionBlocks)
{
    IconStrip strip;
    strip.imSum = 8;
    strip.imPos = 8;
    const struct {
        int pos, expected;
    } pages[] = {{1, 16}, {1, 16}, {-5, 0}, {2, 16}, {0, 16}};
    for (const auto& c : pages) {
        strip.SetPos(c.pos, 20);
        EXPECT_EQ(strip.imPos, c.expected) << "SetPos(" << c.pos << ")";
    }

    // seltotle 4: position 6 selects the block 4..7.
    strip.imPos = 0;
    strip.SetRows(2);
    strip.seltotle = 4;
    auto click = strip.Click(52 + 5, 52 + 5, 200, 104, 20);  // square 3: position 3
    ASSERT_TRUE(click);
    EXPECT_EQ(click->sel, 0);
    click = strip.Click(150 + 5, 2 + 5, 200, 104, 20);  // square 6: position 6
    ASSERT_TRUE(click);
    EXPECT_EQ(click->sel, 4);
    EXPECT_EQ(click->sum, 8);
    for (int p : {3, 4, 7, 8})
        EXPECT_EQ(strip.Selected(p), p >= 4 && p <= 7) << p;

    // Selection off: clicks report -1 and nothing is framed.
    strip.imSelect = -1;
    click = strip.Click(150 + 5, 2 + 5, 200, 104, 20);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->sel, -1);
    EXPECT_FALSE(strip.Selected(6));

    // A square past the end of a 5-image stack holds no position; imRow below 1 is 1.
    strip.imSelect = 0;
    EXPECT_FALSE(strip.Click(150 + 5, 2 + 5, 200, 104, 5));
    strip.SetRows(-3);
    EXPECT_EQ(strip.Rows(), 1);
}

namespace {

// A view control with one study of `count` images, each with a thumbnail of its own
// grey level (10 × position + 20), built straight into the control's model.
class StripOnStudy : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_module::ResetForTests();
        m_control = std::make_unique<CTessarinCtrl>();
        StudyHandle* study = m_control->Model().NewStudy();
        ASSERT_TRUE(study);
        m_study = std::int32_t(study->handle);
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        study->series.assign(3, nullptr);
        CImageObject* tail = nullptr;
        for (int i = 0; i < kCount; ++i) {
            CImageObject* image = m_control->Model().NewImage("/none/" + std::to_string(i) + ".dcm");
            ASSERT_TRUE(image);
            QImage thumb(64, 32, QImage::Format_RGB32);
            thumb.fill(qRgb(10 * i + 20, 10 * i + 20, 10 * i + 20));
            image->m_thumbnailDib = platform::DibImage::FromQImage(thumb, 24);
            if (tail)
                tail->InsertAfter(image);
            else
                study->series[1] = image;
            tail = image;
            m_images.push_back(image);
        }
        m_strip.resize(200, 104);
        m_strip.SetImRow(2);
        m_strip.Events().Advise([this](platform::DispId, std::span<const platform::Variant> a) {
            m_selects.push_back({a[0].ToI4().value_or(-99), a[1].ToI4().value_or(-99), a[2].ToI4().value_or(-99)});
        });
    }
    void TearDown() override
    {
        m_control.reset();
        view_module::ResetForTests();
    }
    QRgb CentreOf(const QImage& picture, int square)
    {
        const Rect r = LayOutStrip(200, 104, 2)->Square(square);
        return picture.pixel(r.left + r.Width() / 2, r.top + r.Height() / 2);
    }
    std::vector<std::array<int, 3>> TakeSelects()
    {
        QCoreApplication::processEvents();
        return std::exchange(m_selects, {});
    }

    static constexpr int kCount = 10;
    std::unique_ptr<CTessarinCtrl> m_control;
    std::int32_t m_study = 0;
    std::vector<CImageObject*> m_images;
    CDisplayIconCtrl m_strip;
    std::vector<std::array<int, 3>> m_selects;
};

}  // namespace

TEST_F(StripOnStudy, SetIconDrawsNumberedThumbnailsPageByPage)
{
    EXPECT_TRUE(m_strip.SetIcon(m_study, 1));
    EXPECT_EQ(m_strip.GetIconSum(), kCount);
    QImage picture = m_strip.Render();
    EXPECT_EQ(m_strip.GetImSum(), 8);
    EXPECT_EQ(CentreOf(picture, 0), qRgb(20, 20, 20));
    EXPECT_EQ(CentreOf(picture, 7), qRgb(90, 90, 90));
    // Square 0 is selected: framed blue; square 1 white; its number in red at the top left.
    const Rect r0 = LayOutStrip(200, 104, 2)->Square(0);
    const Rect r1 = LayOutStrip(200, 104, 2)->Square(1);
    EXPECT_EQ(picture.pixel(r0.left, r0.top + 20), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(r1.left, r1.top + 20), qRgb(255, 255, 255));
    int red = 0;
    for (int y = r0.top + 2; y < r0.top + 14; ++y)
        for (int x = r0.left + 2; x < r0.left + 16; ++x)
            red += qRed(picture.pixel(x, y)) > 150 && qGreen(picture.pixel(x, y)) < 80;
    EXPECT_GT(red, 5);

    // A placed image carries the shown-image icon (yellow) in its centre.
    m_images[2]->SetFlags(kImagePlaced);
    picture = m_strip.Render();
    const Rect r2 = LayOutStrip(200, 104, 2)->Square(2);
    EXPECT_EQ(picture.pixel(r2.left + r2.Width() / 2, r2.top + r2.Height() / 2), qRgb(255, 255, 0));

    // Next page: positions 8 and 9, then empty squares framed white.
    EXPECT_TRUE(m_strip.SetPos(1));
    EXPECT_EQ(TakeSelects(), (std::vector<std::array<int, 3>>{{8, 0, 8}}));
    picture = m_strip.Render();
    EXPECT_EQ(CentreOf(picture, 0), qRgb(100, 100, 100));
    EXPECT_EQ(CentreOf(picture, 2), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(LayOutStrip(200, 104, 2)->Square(2).left, 30), qRgb(255, 255, 255));

    // An imPos past the stack is clamped when drawing.
    m_strip.SetImPos(40);
    picture = m_strip.Render();
    EXPECT_EQ(CentreOf(picture, 0), qRgb(110, 110, 110));
}

TEST_F(StripOnStudy, LookupsAndUpdates)
{
    m_strip.SetIcon(m_study, 1);
    m_strip.Render();
    const int first = m_strip.GetIcon(0);
    EXPECT_NE(first, 0);
    EXPECT_EQ(m_strip.GetIcon(-3), first);
    EXPECT_EQ(m_control->Model().FindImage(platform::Handle(m_strip.GetIcon(4))), m_images[4]);
    EXPECT_EQ(m_strip.GetIcon(kCount), 0);

    EXPECT_TRUE(m_strip.Update(8));   // imPos + imSum still counts
    EXPECT_FALSE(m_strip.Update(9));
    EXPECT_TRUE(m_strip.Update1(m_strip.GetIcon(3)));
    EXPECT_FALSE(m_strip.Update1(m_strip.GetIcon(9)));
    EXPECT_TRUE(m_strip.Update1(12345));  // not in the stack

    // No series: HD 0, an empty slot, a slot outside, a foreign handle.
    for (auto [hd, series] : {std::pair{0, 1}, {m_study, 0}, {m_study, 7}, {m_study + 1, 1}}) {
        m_strip.SetIcon(hd, series);
        EXPECT_EQ(m_strip.GetIconSum(), 0);
        EXPECT_FALSE(m_strip.SetPos(1));
        EXPECT_FALSE(m_strip.Update(0));
        EXPECT_FALSE(m_strip.Update1(first));
        EXPECT_EQ(m_strip.GetIcon(0), 0);
    }
}

TEST_F(StripOnStudy, ClicksRaiseSelectChange)
{
    m_strip.SetIcon(m_study, 1);
    m_strip.SetSeltotle(4);
    m_strip.show();
    const Rect r6 = LayOutStrip(200, 104, 2)->Square(6);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(r6.left + 3, r6.top + 3), QPointF(r6.left + 3, r6.top + 3),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_strip, &press);
    EXPECT_EQ(TakeSelects(), (std::vector<std::array<int, 3>>{{0, 4, 8}}));
    const QImage picture = m_strip.Render();
    const Rect r4 = LayOutStrip(200, 104, 2)->Square(4);
    EXPECT_EQ(picture.pixel(r4.left, r4.top + 20), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(r6.left, r6.top + 20), qRgb(0, 0, 255));
    const Rect r3 = LayOutStrip(200, 104, 2)->Square(3);
    EXPECT_EQ(picture.pixel(r3.left, r3.top + 20), qRgb(255, 255, 255));
}

TEST_F(StripOnStudy, ClosedStudyOrDeletedImagesLeaveNoStaleImage)
{
    m_strip.SetIcon(m_study, 1);
    m_strip.Render();
    // Deleting the head: the strip draws the stack that remains.
    {
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        StudyHandle* study = m_control->Model().FindStudy(platform::Handle(m_study));
        CImageObject* head = m_images[0];
        study->series[1] = head->GetNext();
        m_control->Model().DeleteImage(head);
    }
    QImage picture = m_strip.Render();
    EXPECT_EQ(CentreOf(picture, 0), qRgb(30, 30, 30));

    // Closing the study: the strip draws empty squares and finds no image.
    EXPECT_TRUE(m_control->CloseDicom(m_study));
    picture = m_strip.Render();
    EXPECT_EQ(CentreOf(picture, 0), qRgb(0, 0, 0));
    EXPECT_EQ(m_strip.GetIcon(0), 0);
    EXPECT_TRUE(m_strip.SetPos(1));  // the series is still set, with no images
}

// A worker holds the image lock (as it does while its sent message waits for this
// thread): drawing, lookups and clicks go on at once, with the thumbnails, and
// serve no event meanwhile (a paint that served events could paint itself again
// inside itself, or run the host's calls in the middle of the view control's).
TEST_F(StripOnStudy, WorkerHoldingTheImageLockNeitherDelaysNorReentersTheStrip)
{
    m_strip.SetIcon(m_study, 1);
    std::atomic<bool> held{false}, release{false};
    std::thread worker([&] {
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        held = true;
        const auto start = std::chrono::steady_clock::now();
        while (!release.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held.load())
        std::this_thread::yield();
    bool served = false;
    QMetaObject::invokeMethod(&m_strip, [&served] { served = true; }, Qt::QueuedConnection);

    const auto start = std::chrono::steady_clock::now();
    const QImage rendered = m_strip.Render();
    const QImage painted = m_strip.grab().toImage();  // through paintEvent
    EXPECT_EQ(m_control->Model().FindImage(platform::Handle(m_strip.GetIcon(4))), m_images[4]);
    EXPECT_TRUE(m_strip.SetPos(0));
    const auto took = std::chrono::steady_clock::now() - start;
    release = true;
    worker.join();

    EXPECT_LT(took, std::chrono::seconds(1)) << "the strip waited for the image lock";
    EXPECT_FALSE(served) << "the strip served events while drawing";
    EXPECT_EQ(CentreOf(rendered, 1), qRgb(30, 30, 30));
    EXPECT_EQ(CentreOf(painted, 1), qRgb(30, 30, 30));
    QCoreApplication::processEvents();
    EXPECT_TRUE(served);
}
