#pragma once
// A view control in display mode 2 or 3 with the real screens and cells, on a study
// of three stacks written with dump2dcm: five images, one image, ten images. Events
// are collected as "Name arg arg", except the cells' redraw notices.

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

namespace screens_test {

template <class Screen, int Mode>
class ModeScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_module::ResetForTests();
        view_module::AssignViewState(kViewStateModeMask, uint32_t(Mode) << 22);
        m_folder = platform::testing::MakeTempFolder();
        view_module::SetBasePath(m_folder + "/");
        m_control = std::make_unique<CTessarinCtrl>();
        m_control->SetScreenFactory(&MakeScreen);
        m_control->resize(480, 400);
        m_control->Events().Advise([this](platform::DispId dispid, std::span<const platform::Variant> args) {
            const auto* decl = CTessarinCtrl::EventDecls().Find(dispid);
            std::string line = decl ? decl->name.toStdString() : "?";
            for (const auto& a : args)
                line += " " + a.ToDisplayString().toStdString();
            // A cell reports each finished redraw whenever its drawing ends: not kept.
            if (line.rfind("StatusChange 17 ", 0) != 0)
                m_events.push_back(line);
        });
        m_control->SetView(2, 2);
        const int study = m_control->NewDicom();
        const int sizes[3] = {5, 1, 10};
        int instance = 0;
        for (int series = 0; series < 3; ++series)
            for (int i = 0; i < sizes[series]; ++i) {
                ++instance;
                const std::string file = WriteImage(m_folder, instance, (instance * 13) % 250);
                ASSERT_FALSE(file.empty());
                ASSERT_TRUE(m_control->AddFile(study, QString::fromStdString(file), series));
            }
        m_control->show();
        ASSERT_TRUE(m_control->OpenDicom(study));
        StudyHandle* handle = m_control->Model().FindStudy(platform::Handle(study));
        ASSERT_TRUE(handle && handle->series.size() == 3);
        for (int series = 0; series < 3; ++series)
            for (CImageObject* image = handle->series[std::size_t(series)]; image; image = image->GetNext())
                m_stacks[series].push_back(image);
        ASSERT_EQ(m_stacks[0].size(), 5u);
        ASSERT_EQ(m_stacks[1].size(), 1u);
        ASSERT_EQ(m_stacks[2].size(), 10u);
        ASSERT_TRUE(platform::PumpUntil(
            [this] {
                for (const auto& stack : m_stacks)
                    for (CImageObject* image : stack)
                        if (!image->IsLoaded() || image->IsBusy())
                            return false;
                // and the control has reported the loading finished
                return std::count(m_events.begin(), m_events.end(), "StatusChange 0 1 0") > 0;
            },
            std::chrono::seconds(60)));
        m_screen = dynamic_cast<Screen*>(m_control->Screen());
        ASSERT_TRUE(m_screen);
        Take();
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
    QPoint Centre(int slot)
    {
        CImageCell* cell = m_screen->Cell(slot);
        return cell->mapTo(m_screen, QPoint(cell->width() / 2, cell->height() / 2));
    }
    void Press(int slot, Qt::MouseButton button, QEvent::Type type)
    {
        const QPoint at = Centre(slot);
        QMouseEvent event(type, QPointF(at), QPointF(m_screen->mapToGlobal(at)), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen, &event);
    }
    void Click(int slot)
    {
        Press(slot, Qt::LeftButton, QEvent::MouseButtonPress);
        Press(slot, Qt::LeftButton, QEvent::MouseButtonRelease);
    }
    void Place(CImageObject* image, int slot)
    {
        m_screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(image));
        Click(slot);
    }
    // The index in its stack of the image a cell shows, -1 for none.
    int Shown(int slot)
    {
        CImageCell* cell = m_screen->Cell(slot);
        return cell && cell->Image() ? cell->Image()->GetIndex() : -1;
    }

    std::string m_folder;
    std::unique_ptr<CTessarinCtrl> m_control;
    Screen* m_screen = nullptr;
    std::vector<CImageObject*> m_stacks[3];
    std::vector<std::string> m_events;
};

}  // namespace screens_test
