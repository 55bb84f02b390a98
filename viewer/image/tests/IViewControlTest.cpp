// The seam to the view control: the state word's fields, the script path, and
// the recording double that later tests of the workers rely on.

#include "viewer/image/IViewControl.h"
#include "viewer/image/testing/RecordingViewControl.h"

#include <gtest/gtest.h>

#include <thread>

// The two state words differ in whether the overlay counts as hidden, and 0x20000C must also read
// as the Measure tool.
TEST(ImageViewSeam, StateWordAndScriptPath) {
    EXPECT_EQ(ViewStateTool(0x20000C), int(ViewTool::Measure));
    EXPECT_TRUE(ViewStateOverlayHidden(0x20000C));
    EXPECT_FALSE(ViewStateOverlayHidden(0x1FFFFF));
    struct Case { const char* name; const char* path; };
    // A plain name maps to folder + "script/" + name + ".script"; an empty name, "..", or any name
    // holding a slash gets default.script in the same folder instead.
    const Case cases[] = {
        {"CT", "/data/script/CT.script"},
        {"", "/data/script/default.script"},
        {"../etc", "/data/script/default.script"},
        {"a/b", "/data/script/default.script"},
        {"..", "/data/script/default.script"},
    };
    for (const auto& c : cases) EXPECT_EQ(OverlayScriptPath("/data/", c.name), c.path) << c.name;
}

TEST(ImageViewSeam, RecordingControlKeepsOrderAcrossThreads) {
    RecordingViewControl control;
    // Every SendViewMessage on the double returns this value, so each of the 100 sends must see 7.
    control.m_sendResult = 7;
    IViewControl& seam = control;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) EXPECT_EQ(seam.SendViewMessage(ViewMessage::Update, VU_PROGRESS, i), 7);
        seam.PostViewMessage(ViewMessage::Event, VE_LOAD_FINISHED, 0);
    });
    worker.join();
    const auto messages = control.Messages();
    // The worker is joined first, so Messages() reads a finished log in call order: 100 sends,
    // then the one post. Index i holds param i with posted false.
    ASSERT_EQ(messages.size(), 101u);
    EXPECT_EQ(messages[42].param, 42);
    EXPECT_FALSE(messages[42].posted);
    EXPECT_EQ(messages.back(), (RecordingViewControl::Message{ViewMessage::Event, VE_LOAD_FINISHED, 0, true}));
}
