// The per-file image object: stack links and sorting, turning and flipping
// checked against dcmtk's renderer, the busy bit and flag word under threads,
// point conversion and Clear.

#include "viewer/image/CImageObject.h"

#include "ImageFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/DibImage.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/testsupport/ThreadState.h"
#include "viewer/image/DibStretcher.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/syscall.h>

namespace {

// Each test gets its own temporary folder. m_folder is initialised from m_temp, which works only
// because m_temp is declared first and members are initialised in declaration order.
class ImageObjectFixture : public ::testing::Test {
protected:

    // A loaded image whose display DIB holds the picture.
    std::unique_ptr<CImageObject> LoadedImage(const GreyPicture& picture, int bitCount = 8) {
        // The path only names a file inside the temporary folder. The picture comes from the DIB
        // set next, not from disk.
        auto image = std::make_unique<CImageObject>(m_folder + "/x.dcm");
        image->m_displayDib = MakeDib(picture, bitCount);
        // Without kImageLoaded the image is treated as not loaded: DrawFit and ScreenToImage then
        // return 0, as the ScreenToImage test shows at its end.
        image->SetFlags(kImageLoaded);
        return image;
    }

    // What a painter shows of the image drawn by DrawFit into a width × height window.
    static GreyPicture Rendered(CImageObject& image, int width, int height) {
        QImage target(width, height, QImage::Format_RGB32);
        // The black background makes any area DrawFit leaves unpainted read as grey 0.
        target.fill(Qt::black);
        {
            // The painter lives in its own block so it has finished with the target before the
            // pixels are read.
            QPainter painter(&target);
            EXPECT_EQ(image.DrawFit(&painter, Rect{0, 0, width, height}), 1);
        }
        GreyPicture p{width, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) p.pixels.push_back(uint8_t(qGray(target.pixel(x, y))));
        return p;
    }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

// Builds a stack from instance numbers; the images are owned by the stack.
std::vector<CImageObject*> MakeStack(const std::vector<int>& numbers) {
    // Each new image is linked after the previous one, so the stack order equals the order of
    // numbers. The names "image0", "image1"… are positions, and the Clear test relies on them.
    std::vector<CImageObject*> images;
    for (int n : numbers) {
        auto* image = new CImageObject("image" + std::to_string(images.size()));
        image->m_instanceNumber = n;
        if (!images.empty()) images.back()->InsertAfter(image);
        images.push_back(image);
    }
    return images;
}

// Walks forward from head, checks that each forward link is mirrored by the next image's GetPrev,
// and returns the images in the order visited.
std::vector<CImageObject*> Walk(CImageObject* head) {
    std::vector<CImageObject*> order;
    for (CImageObject* i = head; i != nullptr; i = i->GetNext()) {
        if (i->GetNext() != nullptr) {
            EXPECT_EQ(i->GetNext()->GetPrev(), i);
        }
        order.push_back(i);
    }
    return order;
}

void DeleteStack(CImageObject* any) {
    // Starting from the head, Unlink returns the next image each time, as the stack test shows, so
    // the loop ends once the tail is removed.
    CImageObject* image = any->GetHead();
    while (image != nullptr) image = image->Unlink();
}

}  // namespace

TEST(ImageObjectStack, InsertUnlinkAndIndex) {
    auto stack = MakeStack({1, 2, 3});
    auto* before = new CImageObject("new head");
    // InsertBefore returns the image it inserted, which becomes the new head.
    EXPECT_EQ(stack[0]->InsertBefore(before), before);
    EXPECT_EQ(stack[2]->GetHead(), before);
    EXPECT_EQ(before->GetTail(), stack[2]);
    // Indexes count from 0. The new head is 0, so the third original image is now 3.
    EXPECT_EQ(stack[2]->GetIndex(), 3);
    // Inserting nothing returns nullptr.
    EXPECT_EQ(stack[0]->InsertBefore(nullptr), nullptr);

    // Removing the head gives the second image, now without a previous one.
    CImageObject* second = before->Unlink();
    EXPECT_EQ(second, stack[0]);
    EXPECT_EQ(second->GetPrev(), nullptr);
    // Removing a middle image gives its previous one and joins the neighbours.
    EXPECT_EQ(stack[1]->Unlink(), stack[0]);
    EXPECT_EQ(Walk(stack[0]), (std::vector<CImageObject*>{stack[0], stack[2]}));
    // After the head and a middle image are gone, the last original image is second, at index 1.
    EXPECT_EQ(stack[2]->GetIndex(), 1);
    EXPECT_EQ(stack[2]->GetReserved(), 1);
    DeleteStack(stack[0]);

    auto* lone = new CImageObject("lone");
    // An image with neither neighbour has nothing to return.
    EXPECT_EQ(lone->Unlink(), nullptr);
}

// SortStack makes a single pass and reports whether it swapped anything. The head can move, so the
// loop fetches GetHead again after each pass. If repeat is false, the test stops after the first
// pass.
TEST(ImageObjectStack, SortByInstanceNumber) {
    struct Case { std::vector<int> numbers; bool repeat; std::vector<size_t> expected; bool firstPassSwapped; };
    const Case cases[] = {
        // Equal numbers keep their order: images 1 and 3 both hold 1.
        {{3, 1, 2, 1}, true, {1, 3, 2, 0}, true},
        // One pass over 3, 2, 1 carries the 3 to the end.
        {{3, 2, 1}, false, {1, 2, 0}, true},
        {{1, 2, 3}, true, {0, 1, 2}, false},
        // Compared unsigned: -1 sorts after 5.
        {{-1, 5}, true, {1, 0}, true},
        {{7}, true, {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numbers.size() << " images, first " << c.numbers[0]);
        auto stack = MakeStack(c.numbers);
        CImageObject* head = stack[0];
        EXPECT_EQ(head->SortStack(), c.firstPassSwapped);
        // The image that was first may no longer be the head after the pass.
        head = head->GetHead();
        while (c.repeat && head->SortStack()) head = head->GetHead();
        head = head->GetHead();
        std::vector<CImageObject*> expected;
        for (size_t i : c.expected) expected.push_back(stack[i]);
        EXPECT_EQ(Walk(head), expected);
        DeleteStack(head);
    }
}

// Each case turns with Rotate and compares the result with dcmj2pnm. The turn count is kept modulo
// 4: one turn of -1 leaves 3, and two turns of +1 match the half turn "+Rtd". The cases use odd
// and even sizes and both portrait and landscape shapes.
TEST_F(ImageObjectFixture, RotateMatchesDcmj2pnm) {
    struct Case { int width, height; std::vector<int> deltas; const char* options; int turns; };
    const Case cases[] = {
        {7, 5, {1}, "+Rl", 1},
        {7, 5, {-1}, "+Rr", 3},
        {6, 3, {1}, "+Rl", 1},
        {5, 9, {-1}, "+Rr", 3},
        {7, 5, {1, 1}, "+Rtd", 2},
        {3, 10, {-1, -1, -1}, "+Rl", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.options);
        const GreyPicture picture = MakePattern(c.width, c.height, c.width);
        auto dicom = WriteGreyDicom(m_folder, "rot", picture);
        ASSERT_TRUE(dicom.has_value());
        auto expected = RenderWithDcmj2pnm(*dicom, c.options);
        ASSERT_TRUE(expected.has_value());
        // Without turning, dcmj2pnm gives back our own picture.
        ASSERT_EQ(RenderWithDcmj2pnm(*dicom, ""), picture);

        auto image = LoadedImage(picture);
        for (int d : c.deltas) ASSERT_TRUE(image->Rotate(d));
        EXPECT_EQ(ReadDib(image->m_displayDib), *expected);
        EXPECT_EQ(image->QuarterTurns(), c.turns);
        // A successful turn marks the image modified and leaves the busy bit released.
        EXPECT_TRUE(image->Flags() & kImageModified);
        EXPECT_FALSE(image->IsBusy());
    }
}

TEST_F(ImageObjectFixture, FlipsMatchDcmj2pnm) {
    // 9 × 9 at zoom 9/8 is drawn one screen pixel per picture pixel.
    const GreyPicture picture = MakePattern(9, 9, 3);
    auto dicom = WriteGreyDicom(m_folder, "flip", picture);
    ASSERT_TRUE(dicom.has_value());
    struct Case { uint32_t flags; const char* options; };
    const Case cases[] = {
        {0, ""},
        {kImageFlipHorizontal, "+Lh"},
        {kImageFlipVertical, "+Lv"},
        {kImageFlipHorizontal | kImageFlipVertical, "+Rtd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto expected = RenderWithDcmj2pnm(*dicom, c.options);
        ASSERT_TRUE(expected.has_value());
        auto image = LoadedImage(picture);
        image->m_zoom = 9.0 / 8.0;
        // Flips are only flag bits used when drawing. The DIB itself is not changed.
        image->SetFlags(c.flags);
        EXPECT_EQ(Rendered(*image, 9, 9), *expected);
        // A display scale of 1.0 confirms the one-to-one mapping the case relies on.
        EXPECT_DOUBLE_EQ(image->m_displayScale, 1.0);
    }
}

TEST_F(ImageObjectFixture, DrawClippedFlipsOnlyTheOwnPicture) {
    const GreyPicture picture = MakePattern(8, 8, 5);
    auto image = LoadedImage(picture);
    image->SetFlags(kImageFlipHorizontal);
    // A separate block with the same pixels; the test frees it at the end.
    const platform::Handle other = platform::GlobalMemory::Copy(image->m_displayDib);
    auto draw = [&](platform::Handle dib) {
        QImage target(8, 8, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        EXPECT_DOUBLE_EQ(image->DrawClipped(dib, &painter, Rect{0, 0, 8, 8}, 0, 0, 0), 1.0);
        painter.end();
        return target;
    };
    // With kImageFlipHorizontal set, only the image's own block is drawn mirrored: screen pixel 0
    // shows picture pixel 7 of the 8-pixel row. The copy, drawn through the same call, is
    // unmirrored.
    const QImage own = draw(image->m_displayDib), copy = draw(other);
    EXPECT_EQ(qGray(copy.pixel(0, 0)), picture.pixels[0]);
    EXPECT_EQ(qGray(own.pixel(0, 0)), picture.pixels[7]);
    platform::GlobalMemory::Free(other);
}

TEST_F(ImageObjectFixture, TurnsUndoThemselves) {
    struct Case { int width, height, bitCount; };
    const Case cases[] = {{5, 3, 8}, {7, 4, 24}, {1, 9, 8}, {6, 6, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bitCount);
        // bitCount / 8 passes 1 or 3 bytes per pixel, matching the DIB depth used.
        const GreyPicture picture = MakePattern(c.width, c.height, 1, c.bitCount / 8);
        auto image = LoadedImage(picture, c.bitCount);
        // Four single turns bring both the pixels and the turn count back to the start.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(image->Rotate(1));
        EXPECT_EQ(ReadDib(image->m_displayDib), picture);
        EXPECT_EQ(image->QuarterTurns(), 0);
        ASSERT_TRUE(image->Rotate(1));
        // One turn swaps width and height, including for the 1-pixel-wide case.
        EXPECT_EQ(ReadDib(image->m_displayDib).width, c.height);
        ASSERT_TRUE(image->Rotate(-1));
        EXPECT_EQ(ReadDib(image->m_displayDib), picture);
    }
}

TEST_F(ImageObjectFixture, FailedTurnChangesNothing) {
    CImageObject empty("none");
    EXPECT_FALSE(empty.Rotate(1));
    EXPECT_EQ(empty.QuarterTurns(), 0);

    // A display block that holds no valid picture.
    CImageObject broken("broken");
    // Sixteen bytes are too few to hold a picture, so the turn must fail.
    broken.m_displayDib = platform::GlobalMemory::Alloc(16);
    // Preset turns show that a failed turn leaves the count as it was.
    broken.SetQuarterTurns(2);
    EXPECT_FALSE(broken.Rotate(1));
    EXPECT_EQ(broken.QuarterTurns(), 2);
    EXPECT_FALSE(broken.IsBusy());

    auto image = LoadedImage(MakePattern(4, 4));
    // Rotate accepts only +1 or -1. A step of 2 is refused with no change.
    EXPECT_FALSE(image->Rotate(2));  // only single turns
    EXPECT_EQ(image->QuarterTurns(), 0);
}

TEST_F(ImageObjectFixture, BusyImageTurnsLaterOnTheUserInterfaceThread) {
    const GreyPicture picture = MakePattern(7, 5);
    auto image = LoadedImage(picture);
    auto reference = LoadedImage(picture);
    ASSERT_TRUE(reference->Rotate(-1));

    ASSERT_TRUE(image->TryAcquireBusy());
    // The busy bit is exclusive: a second try while it is held fails.
    EXPECT_FALSE(image->TryAcquireBusy());
    // This test runs on the application's thread: no waiting, the turn is kept.
    EXPECT_FALSE(image->Rotate(-1));
    EXPECT_EQ(image->QuarterTurns(), 0);
    EXPECT_EQ(ReadDib(image->m_displayDib), picture);
    image->ReleaseBusy();
    // Releasing the bit carried out the kept turn: 0 - 1 gives 3, and the pixels equal the
    // reference turned once by -1.
    EXPECT_EQ(image->QuarterTurns(), 3);
    EXPECT_EQ(ReadDib(image->m_displayDib), ReadDib(reference->m_displayDib));
    EXPECT_FALSE(image->IsBusy());

    // A worker waits for the bit instead: asleep in its wait, the turn not made.
    ASSERT_TRUE(image->TryAcquireBusy());
    // A worker id of 0 means the worker has not started. The main thread yields until the worker
    // stores its id.
    std::atomic<pid_t> workerId{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        workerId = test_support::ThisThreadId();
        image->Rotate(1);
        done = true;
    });
    while (workerId.load() == 0)
        std::this_thread::yield();
    // The check passes once the worker is seen inside a sleep system call, which shows Rotate is
    // waiting for the bit. Thirty seconds is only an upper bound.
    EXPECT_TRUE(test_support::WaitUntilBlockedIn(workerId, {SYS_nanosleep, SYS_clock_nanosleep},
                                                 std::chrono::seconds(30)))
        << "the worker went on without the bit";
    // The worker's Rotate has not returned while the bit is held.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(image->QuarterTurns(), 3);
    image->ReleaseBusy();
    worker.join();
    // Once the bit is released the worker's turn completes: 3 + 1 wraps to 0, and the pixels are
    // the original again.
    EXPECT_EQ(image->QuarterTurns(), 0);
    EXPECT_EQ(ReadDib(image->m_displayDib), picture);
}

TEST(ImageObjectFlags, BusyIsExclusiveAndBitsAreNeverLost) {
    CImageObject image("flags");
    // inside counts threads currently holding the busy bit. If fetch_add returns anything but 0,
    // two holders overlapped.
    std::atomic<int> inside{0}, overlaps{0}, entries{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Each of the six threads owns one bit, 16 to 21, so a lost update between threads
            // would show up in the final word.
            const uint32_t own = 1u << (16 + t);
            for (int i = 0; i < 2000; ++i) {
                image.SetFlags(own);
                if (image.TryAcquireBusy()) {
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    ++entries;
                    inside.fetch_sub(1);
                    image.ReleaseBusy();
                }
                image.ClearFlags(own);
            }
            // Every thread leaves its bit set, so the final word must contain 0x3F << 16.
            image.SetFlags(own);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) image.SetQuarterTurns(i);
        // AssignFlags replaces only the masked bits. The 0x200 lands in the turns field, which
        // reads back as two quarter turns, and it sets kImageFlipVertical beside them.
        image.AssignFlags(kImageTurnsMask | kImageFlipVertical, 0x200 | kImageFlipVertical);
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // At least one thread took the busy bit, so the exclusion check was exercised.
    EXPECT_GT(entries.load(), 0);
    EXPECT_EQ(image.Flags(), (0x3Fu << 16) | 0x200u | kImageFlipVertical);
    EXPECT_EQ(image.QuarterTurns(), 2);
}

TEST_F(ImageObjectFixture, ScreenToImageHonoursZoomAndFlips) {
    // 400 × 200 fitted into 101 × 101: drawn 100 × 50 at (0, 25) at zoom 1, so
    // one screen pixel covers four picture pixels.
    const GreyPicture picture = MakePattern(400, 200);
    struct Case { double zoom; uint32_t flags; bool atCentre; QPoint screen; QPoint expected; };
    const Case cases[] = {
        {1, 0, true, {}, {200, 100}},
        {2, 0, true, {}, {200, 100}},
        {4, 0, true, {}, {200, 100}},
        {1, 0, false, {0, 25}, {0, 0}},
        {1, 0, false, {99, 74}, {396, 196}},
        {1, kImageFlipHorizontal, false, {0, 25}, {396, 0}},
        {1, kImageFlipVertical, false, {0, 25}, {0, 196}},
        {1, kImageFlipHorizontal | kImageFlipVertical, false, {99, 74}, {0, 0}},
        // The centre pixel seen through both mirrors is the one just before the middle.
        {1, kImageFlipHorizontal | kImageFlipVertical, true, {}, {196, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.flags << " " << c.screen.x() << "," << c.screen.y());
        auto image = LoadedImage(picture);
        image->m_zoom = c.zoom;
        image->SetFlags(c.flags);
        // With a null painter, DrawFit only computes the layout (centre and scale) that
        // ScreenToImage uses.
        ASSERT_EQ(image->DrawFit(nullptr, Rect{0, 0, 100, 100}), 1);
        QPoint p = c.atCentre ? QPoint(image->m_centreX, image->m_centreY) : c.screen;
        // ScreenToImage returns 1 on success and rewrites p in place.
        ASSERT_EQ(image->ScreenToImage(p), 1);
        EXPECT_EQ(p, c.expected);
    }
    auto image = LoadedImage(picture);
    image->DrawFit(nullptr, Rect{0, 0, 100, 100});
    ASSERT_TRUE(image->TryAcquireBusy());
    QPoint p(50, 50);
    // While busy, ScreenToImage returns 0 and leaves the point untouched. Once the image is
    // unloaded, both calls return 0.
    EXPECT_EQ(image->ScreenToImage(p), 0);
    EXPECT_EQ(p, QPoint(50, 50));
    image->ReleaseBusy();
    image->ClearFlags(kImageLoaded);
    EXPECT_EQ(image->ScreenToImage(p), 0);
    EXPECT_EQ(image->DrawFit(nullptr, Rect{0, 0, 100, 100}), 0);
}

TEST_F(ImageObjectFixture, ClearKeepsPathStackAndNeighbours) {
    auto stack = MakeStack({1, 2, 3});
    CImageObject* middle = stack[1];
    middle->m_displayDib = MakeDib(MakePattern(8, 8));
    const platform::Handle dib = middle->m_displayDib;
    // The 2u << 8 sets a quarter-turn value, which Clear must also reset.
    middle->SetFlags(kImageLoaded | kImageMarked | (2u << 8));
    middle->m_zoom = 3;
    middle->m_appliedWidth = 400;
    middle->m_sopInstanceUid = "1.2.3";
    middle->m_iconPath = "icon";
    middle->m_overlay.m_items.resize(2);
    middle->Clear();
    EXPECT_EQ(middle->IsLoaded(), 0);
    EXPECT_EQ(middle->Flags(), 0u);
    EXPECT_EQ(middle->m_filePath, "image1");
    EXPECT_EQ(middle->m_iconPath, "icon");
    EXPECT_EQ(middle->m_displayDib, 0u);
    // Clear frees the block, not merely forgets it.
    EXPECT_FALSE(platform::GlobalMemory::IsBlock(dib));
    EXPECT_EQ(middle->m_zoom, 1.0);
    // Clear sets the applied width to -1, not 0.
    EXPECT_EQ(middle->m_appliedWidth, -1);
    EXPECT_TRUE(middle->m_sopInstanceUid.empty());
    EXPECT_TRUE(middle->m_overlay.m_items.empty());
    // The file path, icon path and stack links are kept, unlike the display state above.
    EXPECT_EQ(middle->GetReserved(), 1);
    // Still in its stack, and the neighbours still point at it.
    EXPECT_EQ(Walk(stack[0]), stack);
    EXPECT_EQ(middle->GetIndex(), 1);
    DeleteStack(stack[0]);
}

TEST_F(ImageObjectFixture, RulerAndOrientationLabelAreDrawn) {
    auto image = LoadedImage(MakePattern(64, 64));
    QImage target(200, 600, QImage::Format_RGB32);
    auto whiteInColumn = [&](int x) {
        int count = 0;
        for (int y = 0; y < target.height(); ++y) count += qGray(target.pixel(x, y)) > 200;
        return count;
    };
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        // A column spacing of 0 gives no ruler.
        image->DrawScale(&painter, Rect{0, 0, 200, 600}, 1.0);  // no spacing: nothing
    }
    EXPECT_EQ(whiteInColumn(196), 0);
    image->m_columnSpacing = 0.5;
    image->m_patientPosition = 2;
    {
        QPainter painter(&target);
        // With a white pen the ruler's pixels count as white (grey above 200).
        painter.setPen(Qt::white);
        image->DrawScale(&painter, Rect{0, 0, 200, 600}, 1.0);
    }
    // The spine runs at x0 = right - 4 over the ruler's 200 pixels.
    EXPECT_GE(whiteInColumn(196), 200);
}

TEST_F(ImageObjectFixture, MagnifierDoublesAroundThePoint) {
    const GreyPicture picture = MakePattern(50, 50);
    auto image = LoadedImage(picture);
    // DrawFit with a null painter sets the centre used below.
    ASSERT_EQ(image->DrawFit(nullptr, Rect{0, 0, 100, 100}), 1);
    auto shownAtMiddle = [&](QPoint point) {
        QImage target(100, 100, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        EXPECT_EQ(image->DrawZoomed(&painter, Rect{0, 0, 100, 100}, point), 1);
        painter.end();
        // Reads the middle pixel of the 100 × 100 magnifier area.
        return qGray(target.pixel(50, 50));
    };
    // The picture pixel under the pointer appears at the middle of the magnifier,
    // give or take one pixel of rounding.
    auto near = [&](int value, int px, int py) {
        // Searches the 3 × 3 block of picture pixels around (px, py), indexed row by row with
        // width 50.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (picture.pixels[size_t((py + dy) * 50 + px + dx)] == value) return true;
        return false;
    };
    const QPoint centre(image->m_centreX, image->m_centreY);
    EXPECT_TRUE(near(shownAtMiddle(centre), 25, 25));
    EXPECT_TRUE(near(shownAtMiddle(centre + QPoint(10, 0)), 35, 25));
    EXPECT_TRUE(near(shownAtMiddle(centre + QPoint(0, -12)), 25, 13));
    QImage target(10, 10, QImage::Format_RGB32);
    QPainter painter(&target);
    // An empty destination draws nothing and returns 0.
    EXPECT_EQ(image->DrawZoomed(&painter, Rect{0, 0, 0, 0}, centre), 0);
}

// The cells' drawings of a picture (fitted, clipped at a zoom, magnified) give
// the same pixels whether the picture is scaled by the image library or by
// QPainter from an indexed QImage: zooms, pans and flips of an 8-bit CT-sized
// picture with a scrambled colour table, and of a 24-bit one.
TEST_F(ImageObjectFixture, DrawingsKeepTheirPixelsWithTheOwnScaling) {
    // Each case is drawn twice, once with DibStretcher enabled and once disabled, and the two
    // targets must match exactly.
    struct Case { int width, height, bitCount; double zoom; int panX, panY; uint32_t flips; };
    const Case cases[] = {
        {512, 512, 8, 1.0, 0, 0, 0},
        {512, 512, 8, 1.0, 0, 0, kImageFlipHorizontal},
        {512, 512, 8, 2.7, -40, 25, kImageFlipVertical},
        {512, 512, 8, 0.33, 13, -7, kImageFlipHorizontal | kImageFlipVertical},
        {2048, 2048, 8, 1.0, 0, 0, 0},
        {2048, 2048, 8, 4.0, 300, -200, kImageFlipHorizontal},
        {317, 203, 8, 1.21, 5, 5, 0},
        {300, 200, 24, 1.5, -3, 0, kImageFlipVertical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bitCount << " zoom " << c.zoom
                                        << " flips " << c.flips);
        GreyPicture picture = MakePattern(c.width, c.height, 11, c.bitCount / 8);
        // Scrambling the values makes neighbouring pixels differ, so a one-pixel shift in either
        // scaling path changes the result.
        for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(picture.pixels[i] * 37 + i / 97);
        auto image = LoadedImage(picture, c.bitCount);
        if (c.bitCount == 8) {
            // For 8-bit pictures the colour table is rewritten as well, so both paths must look
            // colours up by index, not treat the pixel bytes as grey.
            platform::LockedDib dib = platform::PackedDib::Lock(image->m_displayDib);
            for (uint32_t i = 0; i < dib.Layout().paletteEntries; ++i)
                dib.Palette()[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), 0};
        }
        image->m_zoom = c.zoom;
        image->m_panX = c.panX;
        image->m_panY = c.panY;
        image->SetFlags(c.flips);
        auto draw = [&](bool own) {
            // The switch is set back to true after drawing, so it does not carry over into the
            // next case or test.
            DibStretcher::SetEnabled(own);
            QImage target(797, 601, QImage::Format_RGB32);
            // Dark blue marks pixels no drawing reached; those must also agree between the two
            // paths.
            target.fill(Qt::darkBlue);
            QPainter painter(&target);
            // The destinations start off the origin, and the magnifier point lies inside its own
            // area.
            EXPECT_EQ(image->DrawFit(&painter, Rect{3, 2, 797 - 3, 601 - 2}), 1);
            image->DrawClipped(image->m_displayDib, &painter, Rect{50, 40, 300, 250}, 1.3, 7, -9);
            EXPECT_EQ(image->DrawZoomed(&painter, Rect{400, 300, 700, 560}, QPoint(420, 333)), 1);
            painter.end();
            DibStretcher::SetEnabled(true);
            return target;
        };
        const QImage own = draw(true), byQPainter = draw(false);
        // QImage equality compares every pixel.
        EXPECT_TRUE(own == byQPainter);
    }
}
