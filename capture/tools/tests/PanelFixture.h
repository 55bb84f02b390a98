#pragma once
// CaptureFolders: a program folder with the simulated device library and its INI
// file, a capture folder whose "capture_data.config" (written by python's struct)
// holds a CT and an XRA configuration on "Pewterly", an image folder and a
// recording message box; the capture library's state is emptied around each test.
// PanelFixture adds a fake foot switch, recording colour controls and a capture
// control that records its events.

#include "capture/shell/CImageCard.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/shell/LiveVideoWindow.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/colour/IColorControls.h"
#include "capture/tools/foot_switch/IFootSwitch.h"
#include "capture/tools/testing/FakeFootSwitch.h"
#include "capture/tools/testing/RecordingColorControls.h"
#include "common/loadable/FrameGrabberDevice.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/testsupport/TempFolder.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace grapnel::testing {

struct EventRecord {
    platform::DispId id;
    std::vector<QString> args;
};

class CaptureFolders : public ::testing::Test {
protected:
    static std::filesystem::path BinaryFolder() { return std::filesystem::path(std::getenv("PROJECT_BINARY_DIR")) / "bin"; }

    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_symlink(BinaryFolder() / "Pewterly.so", fs::path(m_program.Path()) / "Pewterly.so");
        platform::SetProgramFolder(fs::path(m_program.Path()));
        WriteDeviceIni(16, 0);
        m_pewterly = dlopen((fs::path(m_program.Path()) / "Pewterly.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pewterly, nullptr);
        m_log = reinterpret_cast<Pewterly_TestCallLog_t>(dlsym(m_pewterly, "Pewterly_TestCallLog"));
        m_current = QString::fromStdString(m_capture.Path()) + "/";
        m_images = QString::fromStdString(m_imageFolder.Path()) + "/";
        WriteConfig({{"CT capture", "Pewterly", "1.2.826.0.1.3680043.2.1125", "1.2.840.10008.5.1.4.1.1.2", "performer", "ct"},
                     {"DSA", "Pewterly", "1.2.826.0.1.3680043.2.1125", "1.2.840.10008.5.1.4.1.1.12.1", "dsa", "xra"}});
        ResetLibrary();
    }
    void TearDown() override
    {
        ResetLibrary();
        if (m_pewterly != nullptr)
            dlclose(m_pewterly);
        platform::SetProgramFolder(std::nullopt);
    }
    static void ResetLibrary()
    {
        CaptureLibrary& library = CaptureLibrary::Instance();
        library.EmptyCapture(false);
        library.config = {};
        library.deviceName.clear();
    }
    void WriteDeviceIni(int capacity, int rate)
    {
        std::ofstream(m_program.File("Pewterly.INI"))
            << "[DEVICE]\r\nWidth=64\r\nHeight=32\r\nBits=8\r\nCapacity=" << capacity << "\r\nRate=" << rate << "\r\n";
    }
    // Records as python's struct packs them: name, device, root, SOP class, performer, suffix.
    void WriteConfig(const std::vector<std::array<std::string, 6>>& records, const std::string& name = "capture_data.config")
    {
        std::string list;
        for (const auto& r : records) {
            list += "(";
            for (const std::string& f : r)
                list += "'" + f + "',";
            list += "),";
        }
        const std::string script = "import struct,sys\nrs=[" + list + "]\nopen(sys.argv[1],'wb').write(b''.join("
                                   "struct.pack('128s384s128s256s256s128s',*[f.encode('gbk') for f in r]) for r in rs))\n";
        std::ofstream(m_capture.File("make.py")) << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 " + m_capture.File("make.py") + " " + m_capture.File(name)).c_str()), 0);
    }
    std::string TakeLog()
    {
        std::string text(std::size_t(m_log(nullptr, 0, 0)) + 1, '\0');
        m_log(text.data(), int(text.size()), 1);
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    // Runs this thread's events until every call and event posted on it before now
    // has been delivered (what a panel posts to itself as it starts, a notice the
    // control posts to its panel).
    static void DeliverPosted() { platform::PumpPast(std::chrono::milliseconds(0)); }
    // Waits until the widget is deleted (a panel the control let go of goes after the
    // event that retired it).
    static ::testing::AssertionResult Deleted(const QPointer<QWidget>& widget)
    {
        if (platform::PumpUntil([&widget] { return widget.isNull(); }, std::chrono::seconds(30)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << widget->objectName().toStdString()
                                             << "\" was not deleted within 30 s";
    }
    // Regular files below the image folder (written images and any leftover).
    int RegularFiles() const
    {
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_imageFolder.Path()))
            n += entry.is_regular_file();
        return n;
    }
    // Calls of the device's export `line` (e.g. "HardwareContorl 7 ") in a log.
    static int CountLines(const std::string& log, const std::string& line)
    {
        int n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }
    // Pumps until the device has logged `count` more calls of `line`.
    bool PumpUntilCalls(const std::string& line, int count)
    {
        int seen = 0;
        return platform::PumpUntil(
            [&] {
                seen += CountLines(TakeLog(), line);
                return seen >= count;
            },
            std::chrono::seconds(30));
    }
    // The grab numbers (the simulated device's pattern: bit i of the number in
    // pixel i of the top row) of the frames the store holds now, read without
    // selecting a frame.
    static std::vector<std::uint32_t> StoreGrabs(ICameraShell& shell)
    {
        auto& camera = static_cast<CZAZOZOzovovOvoreCtrl&>(shell);
        std::vector<std::uint32_t> grabs;
        CImageCard* card = camera.Window() != nullptr ? camera.Window()->ReadyCard() : nullptr;
        if (card == nullptr)
            return grabs;
        const long held = camera.GetInfo(ICameraShell::kInfoFramesHeld);
        const long columns = camera.GetInfo(ICameraShell::kInfoFrameWidth), rows = camera.GetInfo(ICameraShell::kInfoFrameHeight);
        std::vector<std::uint8_t> frame(std::size_t(columns * rows));
        for (long f = 0; f < held; ++f) {
            card->HardwareContorl(VXD_CMD_COPY_FRAME, int(f), reinterpret_cast<std::intptr_t>(frame.data()));
            grabs.push_back(GrabNumber(frame.data()));
        }
        return grabs;
    }
    static std::uint32_t GrabNumber(const std::uint8_t* topRow)
    {
        std::uint32_t grab = 0;
        for (int x = 0; x < 32; ++x)
            grab |= topRow[x] >= 128 ? 1u << x : 0u;
        return grab;
    }
    // The grab numbers of the frames of a saved native file, read by pydicom.
    static std::vector<std::uint32_t> FileGrabs(const std::string& file)
    {
        const std::string script =
            "import pydicom,sys\n"
            "d=pydicom.dcmread(sys.argv[1],force=True)\n"
            "n=int(getattr(d,'NumberOfFrames',1) or 1);size=d.Rows*d.Columns*d.SamplesPerPixel\n"
            "p=d.PixelData\n"
            "print(' '.join(str(sum(1<<x for x in range(32) if p[f*size+x]>=128)) for f in range(n)))\n";
        const std::optional<std::string> out =
            edit_test::RunTool("/usr/bin/python3 -c " + edit_test::Quote(script) + " " + edit_test::Quote(file) +
                               " 2>/dev/null");
        std::vector<std::uint32_t> grabs;
        if (!out)
            return grabs;
        std::istringstream in(*out);
        for (std::uint32_t g; in >> g;)
            grabs.push_back(g);
        return grabs;
    }

    test_support::TempFolder m_program, m_capture, m_imageFolder;
    QString m_current, m_images;
    void* m_pewterly = nullptr;
    Pewterly_TestCallLog_t m_log = nullptr;
    platform::RecordingMessageBox m_boxes;
    platform::ScopedMessageBox m_scopedBoxes{m_boxes};
};

class PanelFixture : public CaptureFolders {
protected:
    void SetUp() override
    {
        CaptureFolders::SetUp();
        if (HasFatalFailure())
            return;
        SetFootSwitchFactory([this] {
            auto fake = std::make_unique<FakeFootSwitch>();
            m_foot = fake.get();
            return fake;
        });
        SetColorControlsFactory([this](QWidget*) {
            auto colors = std::make_unique<RecordingColorControls>(QStringList{"hot.pal", "bone.pal"});
            m_colors = colors.get();
            return colors;
        });
        m_control = std::make_unique<CGrapnelCtrl>();
        m_control->resize(800, 600);
        m_control->SetCurrentPath(m_current);
        m_control->SetImagePath(m_images);
        m_control->Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            EventRecord record{id, {}};
            for (const platform::Variant& v : args)
                record.args.push_back(v.ToBStr().value_or(QString::number(v.ToI4().value_or(-1))));
            m_events.push_back(record);
        });
    }
    void TearDown() override
    {
        m_control.reset();
        // A retired panel goes after the current event; it goes within its test, so
        // its file shell cannot end a stamping run of the next one as it closes. Until
        // then it is a window of its own.
        std::vector<QPointer<QWidget>> retired;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<ICapturePanel*>(window) != nullptr)
                retired.emplace_back(window);
        for (const QPointer<QWidget>& panel : retired)
            EXPECT_TRUE(Deleted(panel));
        SetFootSwitchFactory(nullptr);
        SetColorControlsFactory(nullptr);
        CaptureFolders::TearDown();
    }
    std::vector<QString> EventsOf(platform::DispId id, const QString& first = {}) const
    {
        std::vector<QString> out;
        for (const EventRecord& e : m_events)
            if (e.id == id && (first.isEmpty() || (!e.args.empty() && e.args[0] == first)))
                out.push_back(e.args.size() > 1 ? e.args[1] : e.args.empty() ? QString() : e.args[0]);
        return out;
    }
    int CountEvents(platform::DispId id, std::vector<QString> args = {}) const
    {
        int n = 0;
        for (const EventRecord& e : m_events)
            n += e.id == id && (args.empty() || e.args == args);
        return n;
    }
    // Closes the tools and waits until their panel is deleted.
    ::testing::AssertionResult CloseToolsAndWait()
    {
        const QPointer<QWidget> panel = m_control->Panel() != nullptr ? m_control->Panel()->Widget() : nullptr;
        if (!m_control->CloseTools())
            return ::testing::AssertionFailure() << "CloseTools failed";
        return Deleted(panel);
    }
    // The workstation's start of a study: fields 48 down to 23, then 2499.
    void StartStudy(const QString& patientId = "P0001")
    {
        for (long i = 0; i <= 25; ++i)
            m_control->PassCommand(2498 - i, QString("v%1").arg(48 - i));
        m_control->PassCommand(2497, patientId);
        m_control->PassCommand(2495, "DOE^JOHN");
        m_control->PassCommand(2499, "");
    }

    FakeFootSwitch* m_foot = nullptr;
    RecordingColorControls* m_colors = nullptr;
    std::unique_ptr<CGrapnelCtrl> m_control;
    std::vector<EventRecord> m_events;
};

}  // namespace grapnel::testing
