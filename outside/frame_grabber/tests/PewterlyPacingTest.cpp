// The simulated device paces grabs at its Rate: a copy of Pewterly.so under a
// name of its own (so its INI file is this test's alone) grabs single frames and
// sequences, timed on the steady clock; with Rate=0 grabs stay immediate.

#include "common/loadable/FrameGrabberDevice.h"
#include "platform/testsupport/TempFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class PacedDevice {
public:
    explicit PacedDevice(int rate)
    {
        const fs::path source = fs::path(std::getenv("PROJECT_BINARY_DIR")) / "bin" / "Pewterly.so";
        fs::copy_file(source, m_folder / "PacedGrabber.so", fs::copy_options::overwrite_existing);
        std::ofstream(m_folder / "PacedGrabber.INI")
            << "[DEVICE]\r\nWidth=64\r\nHeight=32\r\nBits=8\r\nCapacity=256\r\nRate=" << rate << "\r\n";
        m_library = dlopen((m_folder / "PacedGrabber.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
            return;
        auto initialize = reinterpret_cast<VxD_Initialize_t>(dlsym(m_library, "VxD_Initialize"));
        m_control = reinterpret_cast<VxD_HardwareContorl_t>(dlsym(m_library, "VxD_HardwareContorl"));
        m_info = reinterpret_cast<VxD_GetImageDeviceInfo_t>(dlsym(m_library, "VxD_GetImageDeviceInfo"));
        m_exit = reinterpret_cast<void (*)()>(dlsym(m_library, "Exit_HeadWare"));
        static const VxdWindow window{};
        m_ready = initialize != nullptr && m_control != nullptr && m_info != nullptr && initialize(&window, 0) == 0;
    }
    ~PacedDevice()
    {
        if (m_exit != nullptr)
            m_exit();
        if (m_library != nullptr)
            dlclose(m_library);
    }
    bool Ready() const { return m_ready; }

    // Seconds the command took.
    double Timed(int command, int first, intptr_t second)
    {
        const auto begun = std::chrono::steady_clock::now();
        m_control(command, first, second);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    }
    int FramesHeld()
    {
        std::uint8_t block[VXD_INFO_SIZE];
        m_info(block);
        std::int32_t held = 0;
        std::memcpy(&held, block + VXD_INFO_FRAMES_HELD, 4);
        return held;
    }

private:
    // The device's folder, removed after the library is closed.
    const test_support::TempFolder m_temp;
    const fs::path m_folder = m_temp.Path();
    void* m_library = nullptr;
    VxD_HardwareContorl_t m_control = nullptr;
    VxD_GetImageDeviceInfo_t m_info = nullptr;
    void (*m_exit)() = nullptr;
    bool m_ready = false;
};

}  // namespace

// Seconds that `frames` sleeps of `seconds / frames` each, each to its own point
// on the steady clock, take on this machine now: the pace a perfect device could
// keep under the same load.
double ReferencePace(int frames, double seconds)
{
    const auto begun = std::chrono::steady_clock::now();
    for (int n = 1; n <= frames; ++n)
        std::this_thread::sleep_until(begun + std::chrono::duration<double>(seconds * n / frames));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

TEST(PewterlyPacing, GrabsWaitForTheirCameraFrames)
{
    // Expected time: frames x interval / rate for a sequence, 1 / rate for one
    // grab. Never earlier; later only by scheduling slack, judged against the slack
    // the same sleeps have on this machine at the same moment (a loaded machine
    // wakes every sleeper late). A case is tried again when the load changed
    // between the two measures.
    struct Case {
        int rate, command, count, interval;
        double seconds;
    } cases[] = {
        {25, VXD_CMD_GRAB_SEQUENCE, 10, 1, 0.400}, {50, VXD_CMD_GRAB_SEQUENCE, 20, 1, 0.400},
        {100, VXD_CMD_GRAB_SEQUENCE, 30, 1, 0.300}, {50, VXD_CMD_GRAB_SEQUENCE, 5, 3, 0.300},
        {25, VXD_CMD_GRAB_ONE, 1, 1, 0.040},        {0, VXD_CMD_GRAB_SEQUENCE, 200, 1, 0.0},
        {0, VXD_CMD_GRAB_ONE, 1, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", command " + std::to_string(c.command) + ", " +
                     std::to_string(c.count) + " frames every " + std::to_string(c.interval));
        const int sleeps = c.command == VXD_CMD_GRAB_ONE ? 1 : c.count;
        double took = 0, allowed = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            PacedDevice device(c.rate);
            ASSERT_TRUE(device.Ready());
            const double slack = ReferencePace(sleeps, c.seconds) - c.seconds;
            took = c.command == VXD_CMD_GRAB_ONE
                       ? device.Timed(VXD_CMD_GRAB_ONE, 0, 0)
                       : device.Timed(VXD_CMD_GRAB_SEQUENCE, 0, (intptr_t(c.interval) << 16) | c.count);
            allowed = c.seconds + 0.1 + 2 * slack;
            EXPECT_GE(took, c.seconds);
            EXPECT_EQ(device.FramesHeld(), c.count);
            if (took < allowed)
                break;
        }
        EXPECT_LT(took, allowed);
    }
}
