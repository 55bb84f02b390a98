#pragma once
// A view control in display mode `Mode` with the real screens and cells, on a study
// of stacks written with dump2dcm. SetUp opens the mode screens' study: three
// stacks of five images, one image and ten images on a 2 × 2 grid; a fixture may
// choose another (StudyToOpen), or none and Open one per test. Events are collected
// as "Name arg arg", except the cells' redraw notices, which are kept apart as the
// handles of the images redrawn.

#include "viewer/controls/screens/ScreenFactory.h"
#include "viewer/controls/screens/tests/ScreenFiles.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSize>

#include <algorithm>
#include <filesystem>

namespace screens_test {

template <class Screen, int Mode>
class ModeScreenFixture : public ::testing::Test {
protected:
    // A study to open: the number of images of each stack (none: nothing is
    // opened), the grid, and the control's size.
    struct Study {
        std::vector<int> stacks;
        int cols = 2;
        int rows = 2;
        QSize size{480, 400};
    };
    virtual Study StudyToOpen() const { return {{5, 1, 10}}; }

    void SetUp() override
    {
        view_module::ResetForTests();
        view_module::AssignViewState(kViewStateModeMask, uint32_t(Mode) << 22);
        view_module::SetBasePath(m_folder + "/");
        m_control = std::make_unique<CTessarinCtrl>();
        m_control->SetScreenFactory(&MakeScreen);
        m_control->Events().Advise([this](platform::DispId dispid, std::span<const platform::Variant> args) {
            const auto* decl = CTessarinCtrl::EventDecls().Find(dispid);
            std::string line = decl ? decl->name.toStdString() : "?";
            for (const auto& a : args)
                line += " " + a.ToDisplayString().toStdString();
            // A cell reports each finished redraw whenever its drawing ends: kept apart.
            if (line.rfind("StatusChange 17 ", 0) != 0)
                m_events.push_back(line);
            else if (args.size() == 3)
                m_redrawn.push_back(args[2].ToDisplayString().toInt());
        });
        const Study study = StudyToOpen();
        if (study.stacks.empty())
            return;
        ASSERT_NO_FATAL_FAILURE(Open(study));
        Take();
    }
    void TearDown() override
    {
        m_control.reset();
        view_module::ResetForTests();
    }
    // Opens the study and waits until every image is loaded and rendered, the
    // control has reported the load finished and its workers rest (the window/level
    // thread went a whole pass without work, so none of its sent redraws is still
    // to come); the events it raised are kept.
    void Open(const Study& study)
    {
        m_control->resize(study.size);
        m_control->SetView(study.cols, study.rows);
        m_study = m_control->NewDicom();
        int instance = 0;
        for (std::size_t series = 0; series < study.stacks.size(); ++series)
            for (int i = 0; i < study.stacks[series]; ++i) {
                ++instance;
                const std::string file = WriteImage(m_folder, instance, (instance * 13) % 250);
                ASSERT_FALSE(file.empty());
                ASSERT_TRUE(m_control->AddFile(m_study, QString::fromStdString(file), int(series)));
            }
        m_control->show();
        ASSERT_TRUE(m_control->OpenDicom(m_study));
        StudyHandle* handle = m_control->Model().FindStudy(platform::Handle(m_study));
        ASSERT_TRUE(handle && handle->series.size() == study.stacks.size());
        m_stacks.assign(study.stacks.size(), {});
        for (std::size_t series = 0; series < study.stacks.size(); ++series) {
            for (CImageObject* image = handle->series[series]; image; image = image->GetNext())
                m_stacks[series].push_back(image);
            ASSERT_EQ(m_stacks[series].size(), std::size_t(study.stacks[series]));
        }
        ASSERT_TRUE(platform::PumpUntil(
            [this] {
                for (const auto& stack : m_stacks)
                    for (CImageObject* image : stack)
                        if (!image->IsLoaded() || image->IsBusy() || (image->Flags() & kImageRender))
                            return false;
                // and the control has reported the loading finished
                return std::count(m_events.begin(), m_events.end(), "StatusChange 0 1 0") > 0 &&
                       m_control->WorkersAtRest();
            },
            std::chrono::seconds(60)));
        m_screen = dynamic_cast<Screen*>(m_control->Screen());
        ASSERT_TRUE(m_screen);
        QCoreApplication::processEvents();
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
    int Handle(CImageObject* image) { return int(m_control->Model().HandleOf(image)); }
    // The display DIB's colour table (1024 bytes), empty without a DIB.
    static std::vector<uint8_t> ColourTable(CImageObject* image)
    {
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
        return dib && dib.Size() >= 40 + 1024 ? std::vector<uint8_t>(dib.Data() + 40, dib.Data() + 40 + 1024)
                                              : std::vector<uint8_t>{};
    }
    static void WriteColourTable(CImageObject* image, const std::vector<uint8_t>& table)
    {
        platform::LockedMemory dib = platform::GlobalMemory::Lock(image->m_displayDib);
        ASSERT_TRUE(dib && dib.Size() >= 40 + 1024 && table.size() == 1024);
        std::copy(table.begin(), table.end(), dib.Data() + 40);
    }
    // The kinds of target image the reset and invert cases are run on.
    enum class Kind { Plain, ThreeSamples, NoDib, NotLoaded, Reading };
    // What a case left in its target image.
    struct Seen {
        std::vector<uint8_t> colours;
        bool palette = false;
        int width = 0, centre = 0;
        bool modified = false;
        bool announced = false;  // its stack position was reported (0x1000 gone)
    };
    static std::vector<uint8_t> Pattern()  // no grey ramp, fourth bytes 9
    {
        std::vector<uint8_t> table(1024);
        for (int i = 0; i < 256; ++i) {
            table[std::size_t(4 * i)] = uint8_t(i);
            table[std::size_t(4 * i + 1)] = uint8_t(255 - i);
            table[std::size_t(4 * i + 2)] = uint8_t(i * 7);
            table[std::size_t(4 * i + 3)] = 9;
        }
        return table;
    }
    static std::vector<uint8_t> GreyRamp()
    {
        std::vector<uint8_t> table(1024);
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 3; ++b)
                table[std::size_t(4 * i + b)] = uint8_t(i);
        return table;
    }
    static std::vector<uint8_t> Complement(std::vector<uint8_t> table)
    {
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = i % 4 == 3 ? 0 : uint8_t(255 - table[i]);
        return table;
    }
    // Readies a target for one case: the pattern colour table, a palette copy,
    // presets {100, 50} and {300, 150}, window 77/33, not modified, its stack position
    // to report; then makes it look like `kind`. Its busy bit is held from here to
    // Finish, as the loader holds it while reading (Kind::Reading), and for a loaded
    // image so that the window/level thread does not redraw it meanwhile.
    void Prepare(CImageObject* image, Kind kind)
    {
        Take();
        ASSERT_TRUE(platform::PumpUntil([image] { return image->TryAcquireBusy(); }, std::chrono::seconds(20)));
        WriteColourTable(image, Pattern());
        image->m_palette = std::make_unique<std::array<platform::RgbQuad, 256>>();
        image->m_presetCount = 2;
        image->m_presetWidths[0] = 100, image->m_presetCentres[0] = 50;
        image->m_presetWidths[1] = 300, image->m_presetCentres[1] = 150;
        image->m_windowWidth = 77, image->m_windowCentre = 33;
        image->ClearFlags(kImageModified);
        image->SetFlags(kImageReportPosition);
        switch (kind) {
        case Kind::ThreeSamples: image->m_samplesPerPixel = 3; break;
        case Kind::NoDib: m_savedDib = std::exchange(image->m_displayDib, 0); break;
        case Kind::NotLoaded:
            image->ClearFlags(kImageLoaded);
            image->ReleaseBusy();
            break;
        case Kind::Reading: image->ClearFlags(kImageLoaded); break;
        case Kind::Plain: break;
        }
        m_redrawn.clear();
    }
    Seen Finish(CImageObject* image, Kind kind)
    {
        Seen seen;
        seen.announced = !(image->Flags() & kImageReportPosition);
        seen.modified = (image->Flags() & kImageModified) != 0;
        seen.width = image->m_windowWidth, seen.centre = image->m_windowCentre;
        seen.palette = image->m_palette != nullptr;
        image->m_samplesPerPixel = 1;
        if (kind == Kind::NoDib)
            image->m_displayDib = std::exchange(m_savedDib, 0);
        seen.colours = ColourTable(image);
        image->SetFlags(kImageLoaded);
        image->ClearFlags(kImageReportPosition);
        if (kind != Kind::NotLoaded)
            image->ReleaseBusy();
        return seen;
    }
    // The events raised so far, without letting queued work (the workers' redraw
    // notices) in first.
    std::vector<std::string> TakeRaised() { return std::exchange(m_events, {}); }
    int Count(const std::vector<std::string>& lines, const std::string& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }
    int Redrawn(CImageObject* image) { return int(std::count(m_redrawn.begin(), m_redrawn.end(), Handle(image))); }

    // The index in its stack of the image a cell shows, -1 for none.
    int Shown(int slot)
    {
        CImageCell* cell = m_screen->Cell(slot);
        return cell && cell->Image() ? cell->Image()->GetIndex() : -1;
    }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
    std::unique_ptr<CTessarinCtrl> m_control;
    Screen* m_screen = nullptr;
    int m_study = 0;
    std::vector<std::vector<CImageObject*>> m_stacks;  // the images of each stack
    std::vector<std::string> m_events;
    std::vector<int> m_redrawn;  // image handles of the cells' redraw notices
    platform::Handle m_savedDib = 0;
};

}  // namespace screens_test
