// The mode-1 screen driven through the real view control: placing images, the
// event order, refusals of placed images, a tool change and SetView.

#include "viewer/controls/screens/CGridScreenEx.h"
#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/screens/tests/ScreenFiles.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <algorithm>
#include <filesystem>

namespace {

class GridScreenExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_module::ResetForTests();
        view_module::AssignViewState(kViewStateModeMask, 1u << 22);
        m_folder = platform::testing::MakeTempFolder();
        view_module::SetBasePath(m_folder + "/");
        m_control = std::make_unique<CTessarinCtrl>();
        m_control->SetScreenFactory(&MakeScreen);
        m_control->resize(400, 400);
        m_control->Events().Advise([this](platform::DispId dispid, std::span<const platform::Variant> args) {
            const auto* decl = CTessarinCtrl::EventDecls().Find(dispid);
            std::string line = decl ? decl->name.toStdString() : "?";
            for (const auto& a : args)
                line += " " + a.ToDisplayString().toStdString();
            // A cell's redraw notice arrives whenever its drawing finishes, whatever
            // the test did last: it says nothing about the placing under test.
            if (line.rfind("StatusChange 17 ", 0) != 0)
                m_events.push_back(line);
        });
        m_control->SetView(2, 2);
        const int study = m_control->NewDicom();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(m_control->AddFile(study, QString::fromStdString(screens_test::WriteImage(m_folder, i + 1, 40 * i + 20)), 0));
        m_control->show();
        ASSERT_TRUE(m_control->OpenDicom(study));
        ASSERT_TRUE(platform::PumpUntil(
            [this] { return std::count(m_events.begin(), m_events.end(), "StatusChange 0 1 0") > 0; },
            std::chrono::seconds(60)));
        m_screen = dynamic_cast<CGridScreenEx*>(m_control->Screen());
        ASSERT_TRUE(m_screen);
        StudyHandle* handle = m_control->Model().FindStudy(platform::Handle(study));
        ASSERT_TRUE(handle && !handle->series.empty());
        for (CImageObject* image = handle->series[0]; image; image = image->GetNext())
            m_images.push_back(image);
        m_study = study;
    }
    void TearDown() override
    {
        m_control.reset();
        view_module::ResetForTests();
        std::filesystem::remove_all(m_folder);
    }
    std::vector<std::string> Take()
    {
        QCoreApplication::processEvents();
        return std::exchange(m_events, {});
    }
    void Click(int slot)
    {
        CImageCell* cell = m_screen->Cell(slot);
        const QPoint at = cell->mapTo(m_screen, QPoint(cell->width() / 2, cell->height() / 2));
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), QPointF(m_screen->mapToGlobal(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_screen, &event);
        }
    }
    void Place(CImageObject* image)
    {
        m_screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(image));
    }
    std::string HandleOf(CImageObject* image) { return std::to_string(m_control->Model().HandleOf(image)); }

    std::string m_folder;
    std::unique_ptr<CTessarinCtrl> m_control;
    CGridScreenEx* m_screen = nullptr;
    std::vector<CImageObject*> m_images;
    std::vector<std::string> m_events;
    int m_study = 0;
};

}  // namespace

TEST_F(GridScreenExTest, PlacingAndReplacingReportInOrder)
{
    ASSERT_EQ(m_images.size(), 3u);
    CImageObject* a = m_images[1];
    CImageObject* b = m_images[2];
    ASSERT_TRUE(a && b);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m_screen->Cell(k)->Image(), nullptr);  // cells start empty
    Take();

    Place(a);
    EXPECT_EQ(m_screen->Pending(), a);
    Click(0);
    EXPECT_EQ(m_screen->Cell(0)->Image(), a);
    EXPECT_TRUE(a->Flags() & kImagePlaced);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StatusChange 8 0 1", "StatusChange 16 0 " + HandleOf(a)}));

    Place(b);
    Click(0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StatusChange 16 0 " + HandleOf(a), "StatusChange 8 0 2",
                                                "StatusChange 16 0 " + HandleOf(b)}));
    EXPECT_FALSE(a->Flags() & kImagePlaced);

    // B is placed: it cannot be pending; the click is an ordinary one.
    Place(b);
    EXPECT_EQ(m_screen->Pending(), nullptr);
    // A can be placed again; a tool change (0) drops the placement.
    Place(a);
    Place(nullptr);
    Click(1);
    EXPECT_EQ(m_screen->Cell(1)->Image(), nullptr);

    // Three placements, then SetView: nine empty cells, the images stay placed.
    Place(a);
    Click(1);
    m_control->SetView(3, 3);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m_screen->Cell(k)->Image(), nullptr);
    Place(a);
    EXPECT_EQ(m_screen->Pending(), nullptr);
}

TEST_F(GridScreenExTest, ModeZeroCodesAreIgnoredAndSelectAllReportsTheFirst)
{
    Place(m_images[0]);
    Click(2);
    Take();
    m_screen->SendViewMessage(ViewMessage::Update, VU_SHOW_FROM, reinterpret_cast<intptr_t>(m_images[0]));
    m_screen->SendViewMessage(ViewMessage::Command, VC_ENUM_PICTURES, 2);
    EXPECT_EQ(m_screen->Cell(0)->Image(), nullptr);
    EXPECT_TRUE(Take().empty());
    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 1);
    EXPECT_TRUE(m_images[0]->Flags() & kImageMarked);
    EXPECT_EQ(Take(), std::vector<std::string>{"StatusChange 3 0 " + HandleOf(m_images[0])});
    CImageObject* current = nullptr;
    m_screen->SendViewMessage(ViewMessage::Update, VU_GET_CURRENT, reinterpret_cast<intptr_t>(&current));
    EXPECT_EQ(current, m_images[0]);
}
