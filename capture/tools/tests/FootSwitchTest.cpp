// The Linux joystick foot switch read from a FIFO standing in for /dev/input/js0:
// initial-state and axis events are ignored, button presses and releases reported.

#include "capture/tools/foot_switch/JoystickFootSwitch.h"
#include "platform/loop/PumpingWait.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace grapnel;

TEST(JoystickFootSwitch, ReportsButtonChangesOnly)
{
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("js0").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    JoystickFootSwitch foot(fifo);
    std::vector<bool> seen;
    ASSERT_TRUE(foot.Capture([&seen](bool down) { seen.push_back(down); }));
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const js_event events[] = {{0, 0, JS_EVENT_BUTTON | JS_EVENT_INIT, 0},
                               {1, 300, JS_EVENT_AXIS, 0},
                               {2, 1, JS_EVENT_BUTTON, 0},
                               {3, 0, JS_EVENT_BUTTON, 0},
                               {4, 1, JS_EVENT_BUTTON, 1}};
    ASSERT_EQ(::write(writer, events, sizeof events), ssize_t(sizeof events));
    EXPECT_TRUE(platform::PumpUntil([&seen] { return seen.size() >= 3; }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    // Release closes the device: the writer finds no reader any more.
    foot.Release();
    std::signal(SIGPIPE, SIG_IGN);
    const js_event late{5, 1, JS_EVENT_BUTTON, 0};
    EXPECT_EQ(::write(writer, &late, sizeof late), -1);
    EXPECT_EQ(errno, EPIPE);
    platform::PumpPast(std::chrono::milliseconds(0));  // what was read before is delivered by then
    EXPECT_EQ(seen.size(), 3u);
    ::close(writer);
    EXPECT_FALSE(JoystickFootSwitch(dir.filePath("missing").toStdString()).Capture([](bool) {}));
}
