// Pictures the viewer cannot show: JPEG-LS and JPEG 2000 frames (no decoder),
// a deflated data set (the reader refuses it) and a JPEG frame whose header
// no decoder takes. The real loader, on its thread and one-shot, leaves in each
// image the words its cells show (naming the compression) and logs why; the
// cells of a failed image are told to redraw. Fixtures by unshown_pictures.py.

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/tests/LoadingTestSupport.h"
#include "viewer/image/testing/RecordingViewControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// Writes the fixtures into folder; false when the script failed.
bool WriteFixtures(const std::string& folder)
{
    const char* source = std::getenv("PROJECT_SOURCE_DIR");
    return source && RunCommand("/usr/bin/python3 " +
                                ShellQuote(std::string(source) + "/viewer/image/loading/tests/unshown_pictures.py") +
                                " " + ShellQuote(folder));
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PictureProblemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(WriteFixtures(m_folder)); }
    std::string File(const std::string& name) const { return m_folder + "/" + name + ".dcm"; }
    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

struct UnshownCase {
    const char* file;
    bool loads;          // the attributes read: the image is loaded with its frame undecoded
    const char* words;   // what the cell's text says ...
    const char* names;   // ... of which compression
    const char* why;     // what the log says besides the file's name
};

const UnshownCase kUnshown[] = {
    {"jpeg_ls", true, "无法显示", "JPEG-LS", "no decoder"},
    {"jpeg_2000", true, "无法显示", "JPEG 2000", "no decoder"},
    {"deflated", false, "无法显示", "Deflate", "deflated data sets are not supported"},
    {"broken_jpeg", true, "解码失败", "JPEG", "did not decode"},
};

TEST_F(PictureProblemTest, EachImageSaysWhyItIsNotShownOnTheThreadAndOneShot)
{
    // One stack: the four and a sound JPEG image after them.
    SeriesArray series;
    std::vector<std::unique_ptr<CImageObject>> owned;
    for (const UnshownCase& c : kUnshown)
        owned.push_back(std::make_unique<CImageObject>(File(c.file)));
    owned.push_back(std::make_unique<CImageObject>(File("good_jpeg")));
    for (size_t i = 1; i < owned.size(); ++i)
        owned[i - 1]->InsertAfter(owned[i].get());
    series.push_back(owned.front().get());

    RecordingViewControl owner;
    testing::internal::CaptureStderr();
    {
        CLoadingImage loader(&series, &owner);
        ASSERT_TRUE(loader.Start());
        WaitForWorkers([&] { return !loader.IsRunning(); });
        loader.Stop();
    }
    const std::string threadLog = testing::internal::GetCapturedStderr();
    const auto messages = owner.Messages();

    for (size_t i = 0; i < std::size(kUnshown); ++i) {
        const UnshownCase& c = kUnshown[i];
        SCOPED_TRACE(c.file);
        const CImageObject& image = *owned[i];
        EXPECT_EQ(image.IsLoaded() != 0, c.loads);
        EXPECT_EQ((image.Flags() & kImageLoadFailed) != 0, !c.loads);
        EXPECT_NE(image.m_pictureProblem.find(c.words), std::string::npos) << image.m_pictureProblem;
        EXPECT_NE(image.m_pictureProblem.find(c.names), std::string::npos) << image.m_pictureProblem;
        const std::string line = c.file + std::string(".dcm");
        EXPECT_EQ(Count(threadLog, line), 1u) << threadLog;
        const size_t at = threadLog.find(line);
        const size_t end = threadLog.find('\n', at);
        const size_t start = threadLog.rfind('\n', at);
        const std::string logged =
            threadLog.substr(start == std::string::npos ? 0 : start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_NE(logged.find(c.why), std::string::npos) << threadLog;
        // A failed image's cells are told to redraw it (a loaded one's are by VC_IMAGE_READY).
        const auto told = std::count_if(messages.begin(), messages.end(), [&](const RecordingViewControl::Message& m) {
            return m.param == intptr_t(&image) &&
                   ((m.message == ViewMessage::Update && m.code == VU_IMAGE_CHANGED) ||
                    (m.message == ViewMessage::Command && m.code == VC_IMAGE_READY));
        });
        EXPECT_EQ(told, 1);

        // The one-shot load of the same file says the same.
        CImageObject again(File(c.file));
        CLoadingImage oneShot;
        testing::internal::CaptureStderr();
        EXPECT_EQ(oneShot.LoadOne(&again), c.loads ? 1 : 0);
        const std::string oneShotLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(again.m_pictureProblem, image.m_pictureProblem);
        EXPECT_NE(oneShotLog.find(line), std::string::npos) << oneShotLog;
    }
    const CImageObject& good = *owned.back();
    EXPECT_TRUE(good.IsLoaded());
    EXPECT_EQ(good.m_pictureProblem, "");
    EXPECT_EQ(Count(threadLog, "good_jpeg"), 0u) << threadLog;
}

TEST_F(PictureProblemTest, AFrameThatFailsAmongFramesThatDecodeSaysSoWhileItIsShown)
{
    // Frame 0 of a cine loop decodes, frame 1's header is broken.
    auto image = loading_test::ImageFromFile(File("half_broken"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->m_numberOfFrames, 2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(loading_test::DecodeFile(*image, 0));
    EXPECT_EQ(image->m_pictureProblem, "");
    EXPECT_FALSE(loading_test::DecodeFile(*image, 1));
    EXPECT_NE(image->m_pictureProblem.find("解码失败"), std::string::npos) << image->m_pictureProblem;
    auto decoded = loading_test::DecodedPixels(*image);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::all_of(decoded->values.begin(), decoded->values.end(), [](uint16_t v) { return v == 0; }));
    // The loop passes the broken frame again: the log said it already.
    EXPECT_FALSE(loading_test::DecodeFile(*image, 1));
    EXPECT_TRUE(loading_test::DecodeFile(*image, 0));
    EXPECT_EQ(image->m_pictureProblem, "");
    EXPECT_FALSE(loading_test::DecodeFile(*image, 1));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "frame 1 of "), 2u) << log;
    EXPECT_EQ(Count(log, "frame 0 of "), 0u) << log;
    // The same two frames, both sound, show.
    auto good = loading_test::ImageFromFile(File("good_jpeg"));
    ASSERT_TRUE(good);
    EXPECT_TRUE(loading_test::DecodeFile(*good, 1));
    EXPECT_EQ(good->m_pictureProblem, "");
}

}  // namespace
