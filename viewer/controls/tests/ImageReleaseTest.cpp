// The view control deleting images that its real screen still shows or waits to
// place: PushStack dropping the oldest images of series 0 past the grid, and
// CloseDicom of an open study that is not the current one, in every display mode.
// The screen must let go of exactly the images that go (cells emptied, the pending
// image dropped, mode 0's shown stack forgotten) and keep the others; each case then
// touches the cells (redraw, a cine step, a click, a new layout), which would read
// a freed image otherwise.

#include "viewer/controls/screens/CCellChoiceScreen.h"
#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/CGridScreenEx.h"
#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/screens/tests/ScreenFiles.h"

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

class ImageReleaseTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        view_module::ResetForTests();
        view_module::AssignViewState(kViewStateModeMask, uint32_t(GetParam()) << 22);
        view_module::SetBasePath(m_folder + "/");
        m_control = std::make_unique<CTessarinCtrl>();
        m_control->SetScreenFactory(&MakeScreen);
        m_control->resize(400, 400);
        m_control->Events().Advise([this](platform::DispId dispid, std::span<const platform::Variant> args) {
            const auto* decl = CTessarinCtrl::EventDecls().Find(dispid);
            std::string line = decl ? decl->name.toStdString() : "?";
            for (const auto& a : args)
                line += " " + a.ToDisplayString().toStdString();
            m_events.push_back(line);
        });
        m_control->SetView(2, 2);
        m_control->show();
    }
    void TearDown() override
    {
        m_control.reset();
        view_module::ResetForTests();
    }

    std::string File()
    {
        ++m_instance;
        const std::string file = screens_test::WriteImage(m_folder, m_instance, (m_instance * 37) % 250);
        EXPECT_FALSE(file.empty());
        return file;
    }
    // A study with one series of `count` images, opened and loaded.
    int OpenStudy(int count)
    {
        const int study = m_control->NewDicom();
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(m_control->AddFile(study, QString::fromStdString(File()), 0));
        m_events.clear();
        EXPECT_TRUE(m_control->OpenDicom(study));
        // Loaded and reported; the window/level thread may still take an image's
        // busy bit now and then, which the cases do not depend on.
        EXPECT_TRUE(platform::PumpUntil(
            [this, study] {
                StudyHandle* s = m_control->Model().FindStudy(platform::Handle(study));
                for (CImageObject* image = s ? s->series[0] : nullptr; image; image = image->GetNext())
                    if (!image->IsLoaded())
                        return false;
                return std::count(m_events.begin(), m_events.end(), "StatusChange 0 1 0") > 0;
            },
            std::chrono::seconds(60)));
        return study;
    }
    std::vector<CImageObject*> Stack(int study)
    {
        std::vector<CImageObject*> images;
        StudyHandle* s = m_control->Model().FindStudy(platform::Handle(study));
        for (CImageObject* image = s && !s->series.empty() ? s->series[0] : nullptr; image; image = image->GetNext())
            images.push_back(image);
        return images;
    }
    CScreenBase* Screen() { return dynamic_cast<CScreenBase*>(m_control->Screen()); }
    CImageObject* Shown(int slot) { return Screen()->Cell(slot) ? Screen()->Cell(slot)->Image() : nullptr; }
    CImageObject* Pending()
    {
        if (auto* ex = dynamic_cast<CGridScreenEx*>(Screen()))
            return ex->Pending();
        if (auto* choice = dynamic_cast<CCellChoiceScreen*>(Screen()))
            return choice->Pending();
        return nullptr;
    }
    // The host names an image to place (API_PLACE_IMAGE), then clicks a cell.
    void NamePlacement(CImageObject* image)
    {
        m_control->CallAPI(2, 1, int(m_control->Model().HandleOf(image)));
    }
    void Click(int slot)
    {
        CImageCell* cell = Screen()->Cell(slot);
        const QPoint at = cell->mapTo(Screen(), QPoint(cell->width() / 2, cell->height() / 2));
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), QPointF(Screen()->mapToGlobal(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(Screen(), &event);
        }
    }
    void Place(CImageObject* image, int slot)
    {
        NamePlacement(image);
        ASSERT_EQ(Pending(), image);
        Click(slot);
        // Mode 3 lays the image's stack along the clicked row from its first image.
        ASSERT_EQ(Shown(slot), GetParam() == 3 ? image->GetHead() : image);
    }
    // What reads every cell's image: a redraw of each, a cine step (mode 2) and a
    // click on each (mode 1-3 place a pending image), then a new layout, whose
    // cells write their annotations back into their former images.
    void TouchCells()
    {
        if (auto* cine = dynamic_cast<CCineScreen*>(Screen())) {
            m_control->CallAPI(1, 14, 1);  // every cell chosen
            cine->OnCommand(CCineScreen::kForwards);
            cine->OnTimer();
            cine->OnCommand(CCineScreen::kStop);
        }
        for (int slot = 0; slot < 4; ++slot)
            if (CImageCell* cell = Screen()->Cell(slot))
                cell->Redraw();
        Click(3);
        m_control->SetView(2, 2);
        m_control->SetView(3, 3);
        QCoreApplication::processEvents();
    }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
    std::unique_ptr<CTessarinCtrl> m_control;
    std::vector<std::string> m_events;
    int m_instance = 0;
};

// PushStack twice on a full series of four (2 × 2; mode 3 lays a stack along a
// row, so it runs on 4 × 1) drops the two oldest images: a cell that showed one of
// them (mode 0 tiles the series; modes 1-3 had it placed) and a pending placement
// of the other let go of them, while the images that stay are shown as before (or,
// in mode 0, as the new first page).
TEST_P(ImageReleaseTest, PushStackLetsGoOfTheImagesItDrops)
{
    const int mode = GetParam();
    if (mode == 3)
        m_control->SetView(4, 1);
    const int study = OpenStudy(4);
    const std::vector<CImageObject*> before = Stack(study);
    ASSERT_EQ(before.size(), 4u);
    const std::vector<CImageObject*> dropped = {before[2], before[3]};
    if (mode == 0) {
        ASSERT_EQ(Shown(3), before[3]);
    } else {
        if (mode == 3) {
            Place(before[0], 0);  // the whole stack along the row
        } else {
            Place(before[1], 1);
            Place(before[3], 0);
        }
        NamePlacement(before[2]);
        ASSERT_EQ(Pending(), before[2]);
    }
    const std::vector<CImageObject*> shownBefore = {Shown(0), Shown(1), Shown(2), Shown(3)};

    ASSERT_TRUE(m_control->PushStack(study, QString::fromStdString(File())));
    ASSERT_TRUE(m_control->PushStack(study, QString::fromStdString(File())));
    const std::vector<CImageObject*> after = Stack(study);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2], before[0]);
    EXPECT_EQ(after[3], before[1]);

    EXPECT_EQ(Pending(), nullptr);
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        // Compared with what must be there: a new image may reuse a dropped one's address.
        const CImageObject* was = shownBefore[std::size_t(slot)];
        const bool wasDropped = std::find(dropped.begin(), dropped.end(), was) != dropped.end();
        const CImageObject* expected = mode == 0 ? after[std::size_t(slot)] : wasDropped ? nullptr : was;
        EXPECT_EQ(Shown(slot), expected);
    }
    TouchCells();
}

// CloseDicom of an open study that is not the current one: its images go, so the
// screen lets go of them (cells, the pending image, mode 0's shown stack) and
// keeps the current study's images where they are.
TEST_P(ImageReleaseTest, ClosingAnotherStudyLetsGoOfItsImages)
{
    const int mode = GetParam();
    const int closing = OpenStudy(2);
    const std::vector<CImageObject*> closed = Stack(closing);
    ASSERT_EQ(closed.size(), 2u);
    CImageObject* stays = nullptr;
    if (mode == 0) {
        ASSERT_EQ(Shown(0), closed[0]);
        // A new empty study becomes current; the screen still shows the other one.
        ASSERT_NE(m_control->NewDicom(), 0);
        ASSERT_EQ(Shown(1), closed[1]);
    } else {
        Place(closed[0], 0);
        const int current = OpenStudy(1);
        stays = Stack(current).at(0);
        Place(stays, 2);
        if (mode == 3)
            EXPECT_EQ(Shown(1), closed[1]);  // the rest of the row
        else
            EXPECT_EQ(Shown(1), nullptr);
        NamePlacement(closed[1]);
        EXPECT_EQ(Pending(), closed[1]);
        ASSERT_EQ(m_control->CurrentStudy(), m_control->Model().FindStudy(platform::Handle(current)));
    }
    m_events.clear();

    ASSERT_TRUE(m_control->CloseDicom(closing));
    EXPECT_EQ(m_control->Model().FindStudy(platform::Handle(closing)), nullptr);
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), "StatusChange 1 1 0"), 1);

    EXPECT_EQ(Pending(), nullptr);
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        for (CImageObject* gone : closed)
            EXPECT_NE(Shown(slot), gone);
        if (slot == 2 && stays) {
            EXPECT_EQ(Shown(slot), stays);
        }
    }
    if (auto* grid = dynamic_cast<CGridScreen*>(Screen())) {
        EXPECT_EQ(grid->ShownStack(), nullptr);
    }
    TouchCells();
}

// DeleteSelect empties the screen first, then waits for the workers and the image
// lock; a host call served during that wait may show the marked images again (here
// mode 0 shows the series again). The screen lets go of them before they go. A
// thread holds the image lock until that call has been served, so the wait always
// serves it. In modes 1-3 the call is served while the screen is being emptied,
// before the cell it fills, so those modes cannot show the fault this way.
TEST_P(ImageReleaseTest, DeleteSelectLetsGoOfImagesShownWhileItWaits)
{
    const int mode = GetParam();
    if (mode != 0)
        GTEST_SKIP() << "the placement is emptied by VU_DETACH_ALL itself";
    const int study = OpenStudy(2);
    const std::vector<CImageObject*> images = Stack(study);
    ASSERT_EQ(images.size(), 2u);
    CImageObject* marked = images[0];
    marked->SetFlags(kImageMarked);
    std::atomic<bool> served = false;
    std::atomic<bool> held = false;
    std::thread holder([&served, &held] {
        const std::lock_guard<std::recursive_mutex> lock(ImageLock());
        held = true;
        while (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // A worker may hold the lock while it waits for this thread to answer it.
    if (!platform::PumpUntil([&held] { return held.load(); }, std::chrono::seconds(20))) {
        served = true;
        holder.join();
        FAIL() << "the image lock was not taken";
    }
    // Posted only now, so that nothing before DeleteSelect serves it.
    QMetaObject::invokeMethod(
        m_control.get(),
        [this, mode, marked, &served] {
            served = true;
            if (mode == 0) {
                m_control->CallAPI(1, 8, 0);  // the host shows series 0 again
            } else {
                NamePlacement(marked);
                Click(0);
            }
            EXPECT_EQ(Shown(0), marked);  // shown again while DeleteSelect waits
            marked->SetFlags(kImageMarked);  // a click may have moved the mark: only this one goes
            marked->GetNext()->ClearFlags(kImageMarked);
        },
        Qt::QueuedConnection);

    const bool deleted = m_control->DeleteSelect();
    const bool servedWhileWaiting = served;
    served = true;  // let the holder go whatever happened
    holder.join();
    ASSERT_TRUE(servedWhileWaiting);
    ASSERT_TRUE(deleted);
    const std::vector<CImageObject*> left = Stack(study);
    ASSERT_EQ(left, std::vector<CImageObject*>{images[1]});
    EXPECT_EQ(Pending(), nullptr);
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(Shown(slot) == nullptr || Shown(slot) == left[0]);
    }
    TouchCells();
}

INSTANTIATE_TEST_SUITE_P(Modes, ImageReleaseTest, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
