// The grab steps over a camera that keeps a frame count and records its calls: the
// bounds of each grab, when the store is emptied, pass-through filling the store,
// and the capture and save order that allows a save only after a newer capture.

#include "capture/shell/ICameraShell.h"
#include "capture/tools/panels/GrabSequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace grapnel;

namespace {

// A store of `capacity` frames: a grab from frame f fills up to f + totle (-1 is
// the current frame), AllocFrame(-1) empties it.
class StoreCamera : public ICameraShell {
public:
    long held = 0, capacity = 128;
    std::vector<std::string> calls;

    platform::IDispatchObject& Automation() override { std::abort(); }  // not used by the sequence
    bool SelectDevice(const QString&) override { return true; }
    bool LoadConfig(const QString&) override { return true; }
    bool Setup(const QString&) override { return true; }
    long AllocFrame(long frame) override
    {
        calls.push_back("Alloc " + std::to_string(frame));
        if (frame == -1)
            held = 0;
        return 1;
    }
    long SelectFrame(long frame) override
    {
        calls.push_back("Select " + std::to_string(frame));
        return 1;
    }
    long GrabFrame(long totle, long frame, long wait) override
    {
        calls.push_back("Grab " + std::to_string(totle) + " " + std::to_string(frame) + " " + std::to_string(wait));
        const long from = frame < 0 ? 0 : frame;
        held = std::max(held, std::min(capacity, from + totle));
        return from + totle;
    }
    long GrabLiveFrame() override { return 1; }
    long CreateFile() override { return 0; }
    long GetInfo(std::int16_t index) override
    {
        return index == kInfoFramesHeld ? held : index == kInfoCapacity ? capacity : -1;
    }
    long SetZoom(long, long, long) override { return -1; }
    void CloseDevice() override {}
    bool SetColor(long) override { return true; }
    bool Shoot(long) override { return true; }
    bool AddImage(long pos, long totle) override
    {
        calls.push_back("Add " + std::to_string(pos) + " " + std::to_string(totle));
        return true;
    }
    long GetIcon() override { return 0; }
    bool SetDIB(long, long, long) override { return true; }
    bool PlayBackFrom(long) override { return true; }
};

struct Fixture {
    StoreCamera camera;
    int saves = 0;
    GrabSequence grabs{camera, [this] {
                           ++saves;
                           grabs.MarkSave();
                           return true;
                       }};
    Fixture() { grabs.SetBound(true); }
};

}  // namespace

TEST(GrabSequence, ContinuousAndSingleGrabWithinTheirBounds)
{
    struct Case {
        const char* name;
        long held;
        bool single;
        std::int32_t frames, interval;  // single: count, noise reduction (interval != 0)
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"continuous as set", 0, false, 64, 2, {"Grab 64 0 2"}},
        {"continuous empties a store of frames", 40, false, 64, 2, {"Alloc -1", "Grab 64 0 2"}},
        {"continuous keeps one held frame", 1, false, 64, 2, {"Grab 64 0 2"}},
        {"continuous frames at most the capacity", 0, false, 500, 2, {"Grab 128 0 2"}},
        {"continuous frames at least one", 0, false, -3, 0, {"Grab 1 0 1"}},
        {"continuous interval at most 100", 0, false, 8, 1000, {"Grab 8 0 100"}},
        {"single frame", 5, true, 16, 0, {"Alloc -1", "Grab 1 -1 1"}},
        {"single summed frames", 0, true, 16, 1, {"Grab 16 0 1", "Add 0 16"}},
        {"single summed count not below capacity", 0, true, 128, 1, {"Grab 1 -1 1"}},
        {"single summed count not positive", 0, true, 0, 1, {"Grab 1 -1 1"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.camera.held = c.held;
        if (c.single)
            f.grabs.Single(c.frames, c.interval != 0, false);
        else
            f.grabs.Continuous(c.frames, c.interval, false);
        EXPECT_EQ(f.camera.calls, c.calls) << c.name;
        EXPECT_EQ(f.saves, 0) << c.name;
        EXPECT_TRUE(f.grabs.SaveAllowed()) << c.name;
    }
}

TEST(GrabSequence, SaveIsAllowedOnlyAfterANewerCapture)
{
    Fixture f;
    EXPECT_FALSE(f.grabs.SaveAllowed());  // nothing captured yet
    f.grabs.Continuous(4, 1, true);
    EXPECT_EQ(f.saves, 1);
    EXPECT_FALSE(f.grabs.SaveAllowed());  // saved after the capture
    f.grabs.Single(0, false, false);
    EXPECT_TRUE(f.grabs.SaveAllowed());
    f.grabs.MarkSave();
    EXPECT_FALSE(f.grabs.SaveAllowed());

    // A stage run shows frame 0 before its save.
    f.camera.calls.clear();
    f.camera.held = 30;
    f.grabs.BeginStages();
    const long next = f.grabs.GrabStage(10, 0, 3);
    EXPECT_EQ(next, 10);
    EXPECT_EQ(f.grabs.GrabStage(10, 120, 0), 128);  // cut at the capacity
    f.grabs.EndStages(true);
    EXPECT_EQ(f.camera.calls, (std::vector<std::string>{"Alloc -1", "Grab 10 0 3", "Grab 8 120 1", "Select 0"}));
    EXPECT_EQ(f.saves, 2);
    EXPECT_FALSE(f.grabs.SaveAllowed());

    // A subtraction stays open to a save after its own.
    f.camera.calls.clear();
    f.grabs.GrabMask(4);
    f.grabs.GrabAfterMask(4, 20, 0, true);
    EXPECT_EQ(f.camera.calls, (std::vector<std::string>{"Alloc -1", "Grab 4 0 1", "Grab 20 4 1"}));
    EXPECT_EQ(f.saves, 3);
    EXPECT_TRUE(f.grabs.SaveAllowed());
}

TEST(GrabSequence, PassThroughAppendsUntilTheStoreIsFull)
{
    Fixture f;
    f.camera.held = 126;
    EXPECT_FALSE(f.grabs.PassThrough());
    EXPECT_TRUE(f.grabs.PassThrough());
    EXPECT_FALSE(f.grabs.PassThrough());  // full: nothing grabbed
    EXPECT_EQ(f.camera.calls, (std::vector<std::string>{"Grab 1 126 1", "Grab 1 127 1"}));
    EXPECT_TRUE(f.grabs.SaveAllowed());
}

TEST(GrabSequence, UnboundDeviceHoldsNothing)
{
    Fixture f;
    f.grabs.SetBound(false);
    f.camera.held = 40;
    EXPECT_EQ(f.grabs.FramesHeld(), 0);
    EXPECT_EQ(f.grabs.Capacity(), 0);
    EXPECT_FALSE(f.grabs.PassThrough());
    EXPECT_TRUE(f.camera.calls.empty());
}
