// The camera shell over the simulated device library "Pewterly.so", judged by its
// call log; the live video window's notices, layout, mirroring and no-picture
// area; binding fallbacks; files made from the frame store read back by pydicom.

#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/shell/CameraPanel.h"
#include "capture/shell/LiveVideoWindow.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "capture/shell/testing/LiveWindowWait.h"
#include "outside/frame_grabber/GrabPattern.h"
#include "platform/automation/Variant.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace edit_test;
namespace fs = std::filesystem;

namespace {

// The simulated device libraries are taken from bin under the build folder named by
// PROJECT_BINARY_DIR.
fs::path BinaryFolder() { return fs::path(std::getenv("PROJECT_BINARY_DIR")) / "bin"; }

// A program folder with links to the device libraries and the INI files a test writes.
class CameraShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The libraries are linked into the test's own program folder, where WriteIni puts the INI
        // files they read.
        for (const char* name : {"Pewterly.so", "GrabberLacking.so", "GrabberFailing.so"})
            fs::create_symlink(BinaryFolder() / name, fs::path(m_folder.Path()) / name);
        // Device names and INI files are resolved in this folder until TearDown resets it.
        platform::SetProgramFolder(fs::path(m_folder.Path()));
        // This is the default device: 64 x 32 pixels, 8 bits, 64 frames held. Tests that need
        // another device rewrite the INI before calling SelectDevice.
        WriteIni("Pewterly", "Width=64\r\nHeight=32\r\nBits=8\r\nCapacity=64\r\nRate=0\r\n");
        // Keeps the library loaded between the controls' bindings, for its log.
        m_pewterly = dlopen((fs::path(m_folder.Path()) / "Pewterly.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pewterly, nullptr);
        // The library's call log is read through this function by TakeLog.
        m_log = reinterpret_cast<Pewterly_TestCallLog_t>(dlsym(m_pewterly, "Pewterly_TestCallLog"));
        ASSERT_NE(m_log, nullptr);
        m_control.resize(640, 480);
        // Events the control raises are recorded: the first argument of kDeviceStatus goes into
        // m_status, that of kOnClick into m_clicks. -99 marks an argument of another type.
        m_control.Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == CZAZOZOzovovOvoreCtrl::kDeviceStatus)
                m_status.push_back(args[0].ToI4().value_or(-99));
            if (id == CZAZOZOzovovOvoreCtrl::kOnClick)
                m_clicks.push_back(args[0].ToI2().value_or(-99));
        });
    }
    void TearDown() override
    {
        // The device is closed before dlclose, so the control's binding goes before the test's own
        // handle to the library.
        m_control.CloseDevice();
        if (m_pewterly != nullptr)
            dlclose(m_pewterly);
        platform::SetProgramFolder(std::nullopt);
    }

    void WriteIni(const std::string& module, const std::string& device, const std::string& view = "")
    {
        std::ofstream(m_folder.File(module + ".INI")) << "[DEVICE]\r\n" << device << "[VIEW]\r\n" << view;
    }
    std::string TakeLog()
    {
        // A call with a null buffer gives the log's length, and one byte is added for the
        // terminator. The text is then cut at the first null, in case the copy is shorter.
        std::string text(std::size_t(m_log(nullptr, 0, 0)) + 1, '\0');
        m_log(text.data(), int(text.size()), 1);
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    // Waits until the live video window has handled what was posted to it and
    // drawn what it was last asked to show.
    ::testing::AssertionResult Drawn()
    {
        LiveVideoWindow* window = m_control.Window();
        if (window == nullptr)
            return ::testing::AssertionFailure() << "no live video window";
        // A timeout reports both counters, so a stuck redraw shows how far drawing fell behind.
        if (camera_test::WaitUntilDrawn(*window))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a redraw still waits after 30 s (" << window->Requested()
                                             << " asked for, " << window->Served() << " drawn)";
    }

    TempFolder m_folder;
    void* m_pewterly = nullptr;
    Pewterly_TestCallLog_t m_log = nullptr;
    platform::RecordingMessageBox m_boxes;
    // This is declared after m_boxes and before m_control, so message boxes are recorded from the
    // control's construction until after its destruction.
    platform::ScopedMessageBox m_scopedBoxes{m_boxes};
    CZAZOZOzovovOvoreCtrl m_control;
    std::vector<long> m_status;
    std::vector<int> m_clicks;
};

}  // namespace

TEST_F(CameraShellTest, FrameCommandsReachTheDeviceAsTheCallSitesSay)
{
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    TakeLog();
    // Capacity is 64, so a request for 100 comes back as 64, and 64 is what HardwareContorl 3
    // receives. A request of -1 reaches the device unchanged.
    EXPECT_EQ(m_control.AllocFrame(100), 64);
    EXPECT_NE(TakeLog().find("HardwareContorl 3 -1 64\n"), std::string::npos);
    EXPECT_EQ(m_control.AllocFrame(-1), -1);
    EXPECT_NE(TakeLog().find("HardwareContorl 3 -1 -1\n"), std::string::npos);

    EXPECT_EQ(m_control.GrabFrame(10, 0, 40), 10);
    // The third argument packs 40 into the high half and the count into the low half: 40 * 65536 +
    // 10 = 2621450.
    EXPECT_NE(TakeLog().find("HardwareContorl 8 0 2621450\n"), std::string::npos);  // 0x0028000A
    EXPECT_EQ(m_control.GrabFrame(1, -1, 0), 1);
    EXPECT_NE(TakeLog().find("HardwareContorl 7 0 0\n"), std::string::npos);  // the single-grab frame
    EXPECT_EQ(m_control.SelectFrame(3), 3);
    EXPECT_NE(TakeLog().find("HardwareContorl 1 0 3\n"), std::string::npos);
    // An index beyond the store leaves the selection where it was and returns it (3).
    EXPECT_EQ(m_control.SelectFrame(99), 3);
    EXPECT_TRUE(m_control.PlayBackFrom(2));
    EXPECT_NE(TakeLog().find("HardwareContorl 5 -4 0\n"), std::string::npos);
    EXPECT_FALSE(m_control.PlayBackFrom(10));

    // The indexes as a host passes them by number through the automation interface.
    struct Case {
        std::int16_t index;
        long expected;
    } cases[] = {{0, 8}, {1, 8}, {2, 32}, {3, 64}, {4, 1}, {5, 2}, {6, 10}, {7, -1}, {10, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(m_control.GetInfo(c.index), c.expected) << "index " << c.index;

    m_control.CloseDevice();
    // Without a device each command still has a fixed result: -1 frames held, 0 frames allocated,
    // -1 from GrabFrame.
    EXPECT_EQ(m_control.GetInfo(ICameraShell::kInfoFramesHeld), -1);
    EXPECT_EQ(m_control.AllocFrame(4), 0);
    EXPECT_EQ(m_control.GrabFrame(1, 0, 0), -1);
}

TEST_F(CameraShellTest, AveragesSumInThirtyTwoBitsAndRefuseColourStores)
{
    // 300 frames of 255 sum to 76500, more than 16 bits hold (65535). An average of 255 at every
    // pixel therefore shows the sums are kept in 32 bits.
    WriteIni("Pewterly", "Width=16\r\nHeight=8\r\nBits=8\r\nCapacity=300\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    const platform::Handle dib = platform::PackedDib::Create(16, 8, 8);
    {
        platform::LockedDib locked = platform::PackedDib::Lock(dib);
        std::fill_n(locked.Bits(), locked.Layout().bitsSize, 255);
    }
    // Position 0 is written first, as it may reformat the store (see the settings test); positions
    // 1 to 299 follow.
    ASSERT_TRUE(m_control.SetDIB(long(dib), 300, 0));
    for (int pos = 1; pos < 300; ++pos)
        ASSERT_TRUE(m_control.SetDIB(long(dib), 300, pos));
    EXPECT_EQ(m_control.GetInfo(ICameraShell::kInfoFramesHeld), 300);
    EXPECT_FALSE(m_control.AddImage(0, 1));
    ASSERT_TRUE(m_control.AddImage(0, 300));
    ASSERT_TRUE(Drawn());
    const platform::Handle average = platform::Handle(m_control.GetDIB());
    {
        platform::LockedDib locked = platform::PackedDib::Lock(average);
        ASSERT_TRUE(locked);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(locked.RowFromTop(y)[x], 255) << x << "," << y;
    }
    platform::GlobalMemory::Free(dib);
    platform::GlobalMemory::Free(average);

    // In a 24-bit store each pixel takes 3 bytes, and AddImage refuses it.
    WriteIni("Pewterly", "Width=16\r\nHeight=8\r\nBits=24\r\nCapacity=4\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    EXPECT_EQ(m_control.GetInfo(ICameraShell::kInfoBytesPerPixel), 3);
    m_control.AllocFrame(4);
    EXPECT_FALSE(m_control.AddImage(0, 4));
}

TEST_F(CameraShellTest, ThumbnailIsSixtyFourColumnsWideAndSampledInsideTheImage)
{
    // A 640 x 480 image gives a 64 x 48 thumbnail, so thumbnail column x samples source column
    // 10x. Column 63 reads source column 630, still inside the image.
    WriteIni("Pewterly", "Width=640\r\nHeight=480\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    const platform::Handle icon = platform::Handle(m_control.GetIcon());
    platform::LockedDib locked = platform::PackedDib::Lock(icon);
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked.Layout().width, 64);
    EXPECT_EQ(locked.Layout().height, 48);
    // Thumbnail column x shows source column 10x (grab 0).
    for (int x : {1, 20, 63})
        EXPECT_EQ(locked.RowFromTop(47)[x], grab_pattern::Grey(10 * x, 479, 0)) << x;  // memory row 0: the bottom row
    locked.Unlock();
    platform::GlobalMemory::Free(icon);
}

TEST_F(CameraShellTest, UnboundLibrariesFallBackToPewterly)
{
    WriteIni("GrabberFailing", "");
    struct Case {
        const char* name;
        bool hardwareFailBox;
    } cases[] = {{"GrabberLacking.dll", false}, {"GrabberFailing", true}, {"Missing", false}, {"../Pewterly", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.Clear();
        ASSERT_TRUE(m_control.SelectDevice(c.name));
        ASSERT_NE(m_control.Window()->ReadyCard(), nullptr);
        EXPECT_EQ(m_control.Window()->Card()->ModuleName(), "Pewterly");
        EXPECT_EQ(m_boxes.Texts().contains(" Hardware fail !!!"), c.hardwareFailBox);
    }
    m_control.CloseDevice();
    dlclose(m_pewterly);  // unloaded now: the removed file cannot come back
    m_pewterly = nullptr;
    // With Pewterly gone the fallback has nothing to bind, so SelectDevice fails and the panel
    // works without a device.
    fs::remove(fs::path(m_folder.Path()) / "Pewterly.so");
    EXPECT_FALSE(m_control.SelectDevice("Missing"));
    EXPECT_EQ(m_control.GetInfo(ICameraShell::kInfoFramesHeld), 0);  // panel without a device
    EXPECT_EQ(m_control.GrabFrame(1, 0, 0), -1);
}

TEST_F(CameraShellTest, FileFromTheFrameStoreHoldsThePattern)
{
    WriteIni("Pewterly", "Width=40\r\nHeight=30\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    CVEDEZEdadUdezaCtrl shell;
    const long handle = m_control.CreateFile();
    ASSERT_NE(handle, 0);
    const std::string out = m_folder.File("device.dcm");
    ASSERT_TRUE(shell.SaveModify(handle, QString::fromStdString(out)));
    EXPECT_FALSE(shell.SaveModify(handle, QString::fromStdString(out)));  // the handle is gone
    // The file meta is replaced so pydicom decodes the data set as implicit VR little endian. The
    // script prints rows, columns and the pixel bytes in hex.
    const std::optional<std::string> hex = RunTool(
        "/usr/bin/python3 -c \"import pydicom,sys; from pydicom.uid import ImplicitVRLittleEndian;"
        "d=pydicom.dcmread(sys.argv[1],force=True);"
        "d.file_meta=pydicom.dataset.FileMetaDataset(); d.file_meta.TransferSyntaxUID=ImplicitVRLittleEndian;"
        "print(d.Rows, d.Columns, d.PixelData.hex())\" " +
        Quote(out));
    ASSERT_TRUE(hex.has_value());
    // The expected text is "rows columns " followed by the 1200 grab-0 pattern bytes in row order,
    // each as two hex digits.
    std::string expected = "30 40 ";
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", grab_pattern::Grey(x, y, 0));
            expected += byte;
        }
    EXPECT_EQ(*hex, expected + "\n");
}

TEST_F(CameraShellTest, LutFilesAndPaletteHandles)
{
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    // The 1024 bytes fall into groups of four, each group holding 255 - i / 4: an inverse ramp
    // from 255 down to 0.
    const platform::Handle palette = platform::GlobalMemory::Alloc(1024);
    {
        platform::LockedMemory memory = platform::GlobalMemory::Lock(palette);
        for (int i = 0; i < 1024; ++i)
            memory.Data()[i] = std::uint8_t(255 - i / 4);
    }
    EXPECT_FALSE(m_control.SetColor(12345));  // no block of the handle table
    TakeLog();
    ASSERT_TRUE(m_control.SetColor(long(palette)));
    EXPECT_NE(TakeLog().find("WriteImageLut\n"), std::string::npos);
    const QString saved = QString::fromStdString(m_folder.File("inverse.lut"));
    // The saved table is expected at the full 1024 bytes; a path in a missing folder fails.
    ASSERT_TRUE(m_control.SaveColor(saved));
    EXPECT_EQ(fs::file_size(saved.toStdString()), 1024u);
    EXPECT_FALSE(m_control.SaveColor(QString::fromStdString(m_folder.File("no/such/folder.lut"))));

    std::ofstream(m_folder.File("short.lut")) << std::string(1000, 'x');
    EXPECT_FALSE(m_control.LoadColor(QString::fromStdString(m_folder.File("short.lut"))));
    // A 1000-byte file is refused and the inverse table stays, so entry 0 is still 255.
    EXPECT_EQ(m_control.Window()->Lut()[0], 255);  // kept
    std::ofstream(m_folder.File("identity.lut")) << std::string(1024, '\0');
    ASSERT_TRUE(m_control.LoadColor(QString::fromStdString(m_folder.File("identity.lut"))));
    EXPECT_EQ(m_control.Window()->Lut()[0], 0);
    platform::GlobalMemory::Free(palette);
}

TEST_F(CameraShellTest, BurstOfNoticesGivesOneRedrawAndOneStatus)
{
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    LiveVideoWindow* window = m_control.Window();
    m_status.clear();
    const std::uint64_t served = window->Served();
    // Three notices before the loop runs raise Requested by one only: they are merged into one
    // pending redraw and one status of 3.
    for (int i = 0; i < 3; ++i)
        window->HandleNotice(0x467, 0, 0);
    EXPECT_EQ(window->Requested(), served + 1);
    ASSERT_TRUE(Drawn());
    EXPECT_EQ(window->Served(), served + 1);
    EXPECT_EQ(m_status, std::vector<long>{3});

    m_status.clear();
    window->HandleNotice(0x4CE, 0, 0);
    window->HandleNotice(0x46A, 0, 0);
    window->HandleNotice(0x465, 0, 1);  // flag set: nothing
    ASSERT_TRUE(Drawn());
    // None of these three notices raises a status, even after they are drawn.
    EXPECT_TRUE(m_status.empty());
    window->HandleNotice(0x465, 0, 0);
    window->HandleNotice(0x469, 0, 0);
    window->HandleNotice(0x46E, 0, 0);
    ASSERT_TRUE(Drawn());
    EXPECT_EQ(m_status.front(), 2);
    EXPECT_NE(std::find(m_status.begin(), m_status.end(), 4), m_status.end());
    EXPECT_NE(std::find(m_status.begin(), m_status.end(), 5), m_status.end());
}

TEST_F(CameraShellTest, PictureIsCentredMirroredAndMagentaWithoutPicture)
{
    WriteIni("Pewterly", "Width=320\r\nHeight=240\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    LiveVideoWindow* window = m_control.Window();
    // The 320 x 240 picture is centred in the 640 x 480 control: (640 - 320) / 2 = 160 and (480 -
    // 240) / 2 = 120.
    EXPECT_EQ(window->geometry(), QRect(160, 120, 320, 240));
    const QImage& back = window->BackBuffer();
    EXPECT_EQ(back.size(), QSize(320, 240));
    EXPECT_EQ(qRed(back.pixel(100, 50)), grab_pattern::Grey(100, 50, 0));

    // Mirror mode 2 flips columns, so pixel 100 shows source column 319 - 100 = 219.
    m_control.SetZoom(1000, 1000, 2);
    ASSERT_TRUE(Drawn());
    EXPECT_EQ(qRed(window->BackBuffer().pixel(100, 50)), grab_pattern::Grey(319 - 100, 50, 0));
    m_control.SetZoom(0, 0, -1);
    ASSERT_TRUE(Drawn());
    EXPECT_EQ(qRed(window->BackBuffer().pixel(100, 50)), grab_pattern::Grey(100, 50, 0));

    // A 768 x 576 picture in the 640 x 480 panel fills it and can be dragged.
    WriteIni("Pewterly", "Width=768\r\nHeight=576\r\nBits=24\r\nCapacity=2\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    window = m_control.Window();
    EXPECT_EQ(window->geometry(), QRect(0, 0, 640, 480));
    window->DragPress(QPoint(300, 200));
    window->DragMove(QPoint(250, 180));  // picture moves left: pan 50, 20
    ASSERT_TRUE(Drawn());
    // A pan of (50, 20) puts source pixel (60, 30) at back-buffer pixel (10, 10).
    const grab_pattern::Rgb c = grab_pattern::Colour(50 + 10, 20 + 10, 0);
    EXPECT_EQ(window->BackBuffer().pixel(10, 10), qRgb(c.red, c.green, c.blue));
    window->DragMove(QPoint(600, 400));  // beyond the left edge: held at 0
    window->DragRelease();
    ASSERT_TRUE(Drawn());
    EXPECT_EQ(m_control.Window()->Card()->PanX(), 0);

    WriteIni("Pewterly", "Width=64\r\nHeight=48\r\nBits=8\r\nNoPicture=1\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    // A device with NoPicture=1 fills the window with magenta.
    EXPECT_EQ(m_control.Window()->BackBuffer().pixel(5, 5), qRgb(255, 0, 255));
}

// The window does not clear its back buffer before a frame: the card writes every
// pixel of the rectangle it is given (picture, black around it, or magenta) and
// nothing outside it.
TEST_F(CameraShellTest, DrawWritesEveryPixelOfItsRectangleOnce)
{
    // Any pixel still holding this colour after Draw is one the card did not write.
    constexpr QRgb kStale = 0xFF123456u;
    struct Case {
        const char* what;
        const char* device;
        int mirror;
        QRgb corner;  // expected at (0, 0)
    };
    const Case cases[] = {
        {"8 bits, centred", "Width=320\r\nHeight=240\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n", 0, qRgb(0, 0, 0)},
        {"8 bits, mirrored", "Width=320\r\nHeight=240\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n", 2, qRgb(0, 0, 0)},
        {"24 bits, centred", "Width=320\r\nHeight=240\r\nBits=24\r\nCapacity=2\r\nRate=0\r\n", 0, qRgb(0, 0, 0)},
        {"no picture", "Width=64\r\nHeight=48\r\nBits=8\r\nNoPicture=1\r\nRate=0\r\n", 0, qRgb(255, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni("Pewterly", c.device);
        ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
        m_control.SetZoom(1000, 1000, c.mirror);
        ASSERT_TRUE(Drawn());
        CImageCard* card = m_control.Window()->Card();
        // The target is 4 pixels wider and taller than the drawn rectangle; those extra pixels
        // must stay stale.
        QImage target(404, 304, QImage::Format_RGB32);
        target.fill(kStale);
        card->Draw(target, 400, 300);
        int stale = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                stale += target.pixel(x, y) == kStale;
        EXPECT_EQ(stale, 0);
        EXPECT_EQ(target.pixel(0, 0), c.corner);
        EXPECT_EQ(target.pixel(401, 10), kStale);
        EXPECT_EQ(target.pixel(10, 301), kStale);
        if (c.corner == qRgb(0, 0, 0)) {
            // The 320 x 240 picture sits at (40, 30); its pixel (100, 50) shows there.
            const int x = c.mirror == 2 ? 319 - 100 : 100;
            // The offsets come from centring: (400 - 320) / 2 = 40 and (300 - 240) / 2 = 30.
            const QRgb shown = target.pixel(40 + 100, 30 + 50);
            if (card->BitCount() == 8) {
                EXPECT_EQ(qRed(shown), grab_pattern::Grey(x, 50, 0));
            } else {
                const grab_pattern::Rgb rgb = grab_pattern::Colour(x, 50, 0);
                EXPECT_EQ(shown, qRgb(rgb.red, rgb.green, rgb.blue));
            }
            // Column 39, left of the picture, and column 360, right of its last row, must both be
            // black.
            EXPECT_EQ(target.pixel(39, 30), qRgb(0, 0, 0));
            EXPECT_EQ(target.pixel(40 + 320, 30 + 240 - 1), qRgb(0, 0, 0));
        }
    }
}

// The row conversions write their first pixels one by one up to a 32-byte
// boundary: pictures centred at every pixel offset from such a boundary (widths
// 320 down to 306 in a 400-pixel rectangle start at columns 40 to 47) show the
// device's pattern at every pixel, grey and colour.
TEST_F(CameraShellTest, PictureEqualsThePatternAtEveryColumnOffset)
{
    for (int bits : {8, 24}) {
        for (int width = 320; width >= 306; width -= 2) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide");
            WriteIni("Pewterly", "Width=" + std::to_string(width) + "\r\nHeight=40\r\nBits=" + std::to_string(bits) +
                                     "\r\nCapacity=2\r\nRate=0\r\n");
            ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
            ASSERT_TRUE(Drawn());
            CImageCard* card = m_control.Window()->Card();
            QImage target(400, 40, QImage::Format_RGB32);
            target.fill(0xFF123456u);
            card->Draw(target, 400, 40);
            // For example, width 314 gives (400 - 314) / 2 = 43.
            const int left = (400 - width) / 2;
            ASSERT_EQ(card->OriginX(), left);
            int wrong = 0;
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < width; ++x) {
                    QRgb expected;
                    if (bits == 8) {
                        expected = qRgb(grab_pattern::Grey(x, y, 0), grab_pattern::Grey(x, y, 0), grab_pattern::Grey(x, y, 0));
                    } else {
                        const grab_pattern::Rgb c = grab_pattern::Colour(x, y, 0);
                        expected = qRgb(c.red, c.green, c.blue);
                    }
                    wrong += target.pixel(left + x, y) != expected;
                }
                // The pixel on each side of the picture must be black in every row.
                wrong += target.pixel(left - 1, y) != qRgb(0, 0, 0);
                wrong += target.pixel(left + width, y) != qRgb(0, 0, 0);
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The control resized between frames: the window follows, its back buffer is
// made again (another address, so other row alignments), and the next frame
// shows the pattern at every pixel of the new size, cropped and then centred.
TEST_F(CameraShellTest, WindowResizedBetweenFramesShowsThePatternAtEveryPixel)
{
    WriteIni("Pewterly", "Width=320\r\nHeight=240\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n");
    m_control.show();  // a hidden control hears of its new size only when shown
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    struct Case {
        int controlWidth, controlHeight;
        QRect window;
    };
    // At 250 x 171 the window fills the control and crops the picture. At 640 x 480 it is centred
    // at (160, 120). At 333 x 245 integer halving gives (13 / 2, 5 / 2) = (6, 2).
    const Case cases[] = {{250, 171, QRect(0, 0, 250, 171)}, {640, 480, QRect(160, 120, 320, 240)},
                          {333, 245, QRect(6, 2, 320, 240)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.controlWidth << " x " << c.controlHeight);
        m_control.resize(c.controlWidth, c.controlHeight);
        // A redraw is asked for so a frame at the new size is drawn before the wait.
        m_control.Window()->RequestRedraw();
        ASSERT_TRUE(Drawn());
        LiveVideoWindow* window = m_control.Window();
        ASSERT_EQ(window->geometry(), c.window);
        const QImage& back = window->BackBuffer();
        // Both sides are rounded up to multiples of four: 250 x 171 gives 252 x 172.
        ASSERT_EQ(back.size(), QSize((c.window.width() + 3) & ~3, (c.window.height() + 3) & ~3));
        int wrong = 0;
        for (int y = 0; y < c.window.height(); ++y)
            for (int x = 0; x < c.window.width(); ++x) {
                const int grey = grab_pattern::Grey(x, y, 0);
                wrong += back.pixel(x, y) != qRgb(grey, grey, grey);
            }
        EXPECT_EQ(wrong, 0);
    }
    m_control.resize(640, 480);
    m_control.hide();
}

TEST_F(CameraShellTest, RightClickOnThePanelRaisesOnClickOne)
{
    m_control.show();
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    // Right clicks at a corner and at the centre both raise OnClick with 1.
    QTest::mouseClick(m_control.Panel(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(m_control.Panel(), Qt::RightButton, Qt::NoModifier, QPoint(320, 240));
    EXPECT_EQ(m_clicks, (std::vector<int>{1, 1}));
}

TEST_F(CameraShellTest, ZoomKeysOfZeroReadAsThousand)
{
    // ZOOMX=0 and ZOOMY=-5 both read as denominator 1000, and ZOOM_VIEW=2000 becomes the x
    // numerator. 2000 / 1000 doubles 64 x 32 to a 128 x 64 window.
    WriteIni("Pewterly", "Width=64\r\nHeight=32\r\nBits=8\r\nRate=0\r\n", "ZOOMX=0\r\nZOOMY=-5\r\nZOOM_VIEW=2000\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    const LiveZoom& z = m_control.Window()->Card()->Zoom();
    EXPECT_EQ(z.xDenominator, 1000);
    EXPECT_EQ(z.yDenominator, 1000);
    EXPECT_EQ(z.xNumerator, 2000);
    EXPECT_EQ(m_control.Window()->geometry().size(), QSize(128, 64));
}

TEST_F(CameraShellTest, LiveFramesFromTheDeviceThreadAreShownAndTheDeviceClosesWhileLive)
{
    WriteIni("Pewterly", "Width=64\r\nHeight=32\r\nBits=8\r\nCapacity=2\r\nRate=200\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    LiveVideoWindow* window = m_control.Window();
    std::uint64_t maxPending = 0;
    platform::PumpUntil(
        [&] {
            // Requested never leading Served by more than one shows that live notices merge into a
            // single pending redraw.
            maxPending = std::max(maxPending, window->Requested() - window->Served());
            return std::count(m_status.begin(), m_status.end(), 3) >= 10;
        },
        std::chrono::seconds(30));
    EXPECT_GE(std::count(m_status.begin(), m_status.end(), 3), 10);
    EXPECT_LE(maxPending, 1u);
    // The top row of the picture carries the grab number; a frame's picture is drawn
    // by the redraw its notice asked for, after the notice.
    auto shownGrab = [window] {
        std::uint32_t grab = 0;
        for (int x = 0; x < 32; ++x)
            if (qRed(window->BackBuffer().pixel(x, 0)) == 255)
                grab |= 1u << x;
        return grab;
    };
    platform::PumpUntil([&] { return shownGrab() >= 10; }, std::chrono::seconds(30));
    const std::uint32_t grab = shownGrab();
    EXPECT_GE(grab, 10u);
    // The rest of the picture is the pattern of that grab, drawn from the frame's own bytes.
    EXPECT_EQ(qRed(window->BackBuffer().pixel(40, 5)), grab_pattern::Grey(40, 5, grab));
    m_control.CloseDevice();  // the device thread is stopped and joined while it sends
    EXPECT_EQ(m_control.Window(), nullptr);
}

TEST_F(CameraShellTest, SettingsFilesShootAndReformattingDibs)
{
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    TakeLog();
    const QString config = QString::fromStdString(m_folder.File("device.cfg"));
    ASSERT_TRUE(m_control.Setup(config));
    const std::string setupLog = TakeLog();
    EXPECT_NE(setupLog.find("HardwareContorl 9 0 "), std::string::npos);
    EXPECT_NE(setupLog.find("HardwareContorl 10 1 "), std::string::npos);
    // The file is compared by length only, against the text the 64 x 32, 8-bit device settings
    // give.
    EXPECT_EQ(ReadBytes(config.toStdString()).size(), std::string("Width=64\nHeight=32\nBits=8\n").size());
    EXPECT_FALSE(m_control.Setup(QString::fromStdString(m_folder.File("no/such/device.cfg"))));
    EXPECT_TRUE(m_control.LoadConfig(config));
    EXPECT_NE(TakeLog().find("HardwareContorl 10 0 "), std::string::npos);
    EXPECT_FALSE(m_control.LoadConfig(QString::fromStdString(m_folder.File("missing.cfg"))));

    m_control.show();
    ASSERT_TRUE(Drawn());
    EXPECT_TRUE(m_control.Shoot(1));
    EXPECT_NE(TakeLog().find("HardwareContorl 12 2 "), std::string::npos);
    EXPECT_TRUE(m_control.Shoot(0));
    EXPECT_NE(TakeLog().find("HardwareContorl 12 4 "), std::string::npos);

    // A DIB of another size at pos 0 reformats the store first.
    const platform::Handle dib = platform::PackedDib::Create(32, 16, 8);
    ASSERT_TRUE(m_control.SetDIB(long(dib), 1, 0));
    const std::string log = TakeLog();
    EXPECT_NE(log.find("HardwareContorl 2 8 1048608\n"), std::string::npos);  // 16 << 16 | 32
    // The store now reports 32 x 16, the size of the DIB written at position 0.
    EXPECT_NE(log.find("WriteGrayRow 0 15 31\n"), std::string::npos);
    EXPECT_EQ(m_control.GetInfo(ICameraShell::kInfoFrameWidth), 32);
    EXPECT_EQ(m_control.GetInfo(ICameraShell::kInfoFrameHeight), 16);
    // At another pos a larger DIB writes only the rows and columns the store has.
    const platform::Handle large = platform::PackedDib::Create(40, 20, 8);
    ASSERT_TRUE(m_control.SetDIB(long(large), 1, 1));
    const std::string largeLog = TakeLog();
    EXPECT_NE(largeLog.find("WriteGrayRow 0 15 31\n"), std::string::npos);
    // Writing the 40 x 20 DIB at position 1 produces no row-16 line: only the store's 16 rows are
    // written.
    EXPECT_EQ(largeLog.find("WriteGrayRow 0 16 "), std::string::npos);
    // A null handle is refused.
    EXPECT_FALSE(m_control.SetDIB(0, 1, 0));
    platform::GlobalMemory::Free(dib);
    platform::GlobalMemory::Free(large);
}

TEST_F(CameraShellTest, BackBufferIsRoundedUpToMultiplesOfFour)
{
    WriteIni("Pewterly", "Width=66\r\nHeight=30\r\nBits=8\r\nRate=0\r\n");
    ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
    ASSERT_TRUE(Drawn());
    // The 66 x 30 picture is centred at ((640 - 66) / 2, (480 - 30) / 2) = (287, 225). Its back
    // buffer is rounded up to 68 x 32.
    EXPECT_EQ(m_control.Window()->geometry(), QRect(287, 225, 66, 30));
    EXPECT_EQ(m_control.Window()->BackBuffer().size(), QSize(68, 32));
}

// The back buffer's own memory (page-aligned, and for a large picture aligned to
// 2 MB pages): its rows start on cache lines, the picture drawn into it is the
// pattern, and a copy taken of it keeps its pixels after the window that made it
// is gone (the memory lives as long as the last picture sharing it).
TEST_F(CameraShellTest, BackBufferRowsStartOnCacheLinesAndOutliveTheWindowInCopies)
{
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{64, 32}, Case{768, 576}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        WriteIni("Pewterly", "Width=" + std::to_string(c.width) + "\r\nHeight=" + std::to_string(c.height) +
                                 "\r\nBits=8\r\nCapacity=2\r\nRate=0\r\n");
        // An 800 x 600 control holds 768 x 576 unscaled, so the copy is the picture's own size.
        m_control.resize(800, 600);
        ASSERT_TRUE(m_control.SelectDevice("Pewterly"));
        ASSERT_TRUE(Drawn());
        // QImage copies share pixel data, so this copy reads the window's memory after CloseDevice
        // has destroyed the window.
        QImage copy = m_control.Window()->BackBuffer();
        ASSERT_EQ(copy.size(), QSize(c.width, c.height));
        EXPECT_EQ(copy.format(), QImage::Format_RGB32);
        // Both the first row's address and the row stride are multiples of 64, so every row starts
        // on a 64-byte line.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.constBits()) % 64, 0u);
        EXPECT_EQ(copy.bytesPerLine() % 64, 0);
        m_control.CloseDevice();
        ASSERT_EQ(m_control.Window(), nullptr);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int grey = grab_pattern::Grey(x, y, 0);
                wrong += copy.pixel(x, y) != qRgb(grey, grey, grey);
            }
        EXPECT_EQ(wrong, 0);
    }
    // The control goes back to the fixture's 640 x 480.
    m_control.resize(640, 480);
}
