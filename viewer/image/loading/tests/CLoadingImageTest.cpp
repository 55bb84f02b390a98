// The loader: attributes, messages to a recording view control in their order,
// broken files, busy images, stopping mid-load, OpenFile's frames, and the
// window/level thread working beside it.

#include "viewer/image/loading/CLoadingImage.h"

#include "outside/decoders/testing/CodecFixtures.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/CLutControl.h"
#include "viewer/image/loading/tests/LoadingTestSupport.h"
#include "viewer/image/testing/RecordingViewControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace codec::testing;
using Message = RecordingViewControl::Message;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// Writes a small image with extra attribute lines through dump2dcm.
std::string WriteDump(const std::string& folder, const std::string& name, const std::string& attributes,
                      int rows = 4, int columns = 4, int bits = 8, int samples = 1)
{
    // The pixel file holds at least 2 bytes, so even the zero-row case has a pixel element; every
    // byte is 0x10.
    const std::string raw = folder + "/" + name + ".raw";
    std::ofstream(raw, std::ios::binary) << std::string(size_t(std::max(rows * columns * samples * bits / 8, 2)), '\x10');
    // Bits allocated and stored both equal `bits`, the high bit is bits − 1 and samples are
    // unsigned; over 8 bits the pixels are OW, otherwise OB.
    std::ofstream(folder + "/" + name + ".dump")
        << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
        << "(0008,0018) UI 1.2.3." << name.size() << "\n(0028,0002) US " << samples << "\n"
        << "(0028,0004) CS " << (samples == 3 ? "RGB" : "MONOCHROME2") << "\n(0028,0010) US " << rows
        << "\n(0028,0011) US " << columns << "\n(0028,0100) US " << bits << "\n(0028,0101) US " << bits
        << "\n(0028,0102) US " << bits - 1 << "\n(0028,0103) US 0\n"
        << attributes << "(7fe0,0010) " << (bits > 8 ? "OW" : "OB") << " =" << raw << "\n";
    const std::string path = folder + "/" + name + ".dcm";
    // An empty path tells the caller that dump2dcm failed; every caller asserts it is not empty.
    if (!RunCommand("dump2dcm -q +te " + ShellQuote(folder + "/" + name + ".dump") + " " + ShellQuote(path)))
        return "";
    return path;
}

// Records like its base and wakes a test waiting for the workers, as a real
// view control's event loop wakes on each message.
class NotifyingViewControl : public RecordingViewControl {
public:
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        // Records first and only then wakes the waiters, so a waiting predicate that reads
        // Messages() already sees this message.
        const intptr_t result = RecordingViewControl::SendViewMessage(message, code, param);
        NotifyWorkers();
        return result;
    }
    void PostViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        RecordingViewControl::PostViewMessage(message, code, param);
        NotifyWorkers();
    }
};

class CLoadingImageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Frees the stacks after every test, so no images outlive it.
        ClearSeries();
    }
    // Frees every stack and empties m_series.
    void ClearSeries()
    {
        // Each Unlink yields the next image, so the inner loop frees a whole stack from its head
        // down.
        for (CImageObject* head : m_series)
            while (head)
                head = head->Unlink();
        m_series.clear();
    }
    // A loader thread over m_series run to its end and stopped.
    void LoadAll(IViewControl& owner)
    {
        // Waits until the loader ends by itself, then stops it; LoadAll is meant for runs that
        // reach their end.
        CLoadingImage loader(&m_series, &owner);
        ASSERT_TRUE(loader.Start());
        WaitForWorkers([&] { return !loader.IsRunning(); });
        loader.Stop();
    }
    // Stacks of images for the given files; the heads go into m_series.
    void AddStack(const std::vector<std::string>& files)
    {
        // An empty file list pushes a null head.
        CImageObject* head = nullptr;
        CImageObject* tail = nullptr;
        for (const auto& file : files) {
            auto* image = new CImageObject(file);
            if (!head)
                head = image;
            else
                tail->InsertAfter(image);
            tail = image;
        }
        m_series.push_back(head);
    }
    std::vector<CImageObject*> Stack(size_t index)
    {
        std::vector<CImageObject*> out;
        for (CImageObject* image = m_series[index]; image; image = image->GetNext())
            out.push_back(image);
        return out;
    }
    // m_temp is declared before m_folder, so the folder exists when m_folder is initialised from
    // it.
    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
    SeriesArray m_series;
};

TEST_F(CLoadingImageTest, AttributesAsTheViewerUsesThem)
{
    struct Case {
        const char* name;
        std::string attributes;
        int bits;
        int presets, width, centre, position;
    };
    // Expected 8-bit results: with no window attributes the window is 256 wide around 128; with
    // two widths and one centre it is the first width, 400, with centre 40 and one preset.
    // Positions: HFS gives 2, HFDL 4, and an unknown or absent one 0.
    const Case cases[] = {
        {"no window, 8 bits", "", 8, 1, 256, 128, 0},
        {"two widths, one centre", "(0028,1050) DS 40\n(0028,1051) DS 400\\1500\n(0018,5100) CS HFS\n", 8, 1, 400, 40, 2},
        {"four presets", "(0028,1050) DS 1\\2\\3\\4.7\n(0028,1051) DS 10\\20\\30\\40\n(0018,5100) CS HFDL\n", 16, 4, 10, 1, 4},
        {"unknown position", "(0018,5100) CS XYZ\n", 8, 1, 256, 128, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteDump(m_folder, "attributes", c.attributes, 4, 4, c.bits);
        ASSERT_FALSE(path.empty());
        CImageObject image(path);
        // No owner: LoadOne returns 1 for a loaded image and 0 for a failure, as the cases below
        // use it.
        CLoadingImage loader;
        ASSERT_EQ(loader.LoadOne(&image), 1);
        EXPECT_TRUE(image.Flags() & kImageLoaded);
        EXPECT_TRUE(image.Flags() & kImageRender);
        EXPECT_EQ(image.m_patientPosition, c.position);
        if (c.bits == 8) {
            EXPECT_EQ(image.m_presetCount, c.presets);
            EXPECT_EQ(image.m_windowWidth, c.width);
            EXPECT_EQ(image.m_windowCentre, c.centre);
        } else {
            EXPECT_EQ(image.m_presetCount, 4);
            EXPECT_EQ(image.m_presetCentres[3], 4);
            EXPECT_EQ(image.m_presetWidths[3], 40);
        }
    }
}

// Loads an overlay script's items when told the attributes are read, as the
// view control does; the loader then fills their values from the file.
class OverlayViewControl : public NotifyingViewControl {
public:
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        // Fills the overlay at the attributes message, as the loader reads values only after that
        // message; the items are patient name (0010,0010) and rows (0028,0010).
        if (message == ViewMessage::Command && code == VC_ATTRIBUTES_READY) {
            auto* image = reinterpret_cast<CImageObject*>(param);
            OverlayItem name;
            name.group = 0x0010;
            name.element = 0x0010;
            name.label = "%s";
            OverlayItem rows;
            rows.group = 0x0028;
            rows.element = 0x0010;
            image->m_overlay.m_items = {name, rows};
        }
        return NotifyingViewControl::SendViewMessage(message, code, param);
    }
};

TEST_F(CLoadingImageTest, OverlayValuesAreFilledOnlyWithAnOwner)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "overlay");
    ASSERT_TRUE(source);
    OverlayViewControl owner;
    SeriesArray none;
    CLoadingImage withOwner(&none, &owner);
    CImageObject image(source->path);
    ASSERT_EQ(withOwner.LoadOne(&image), 1);
    ASSERT_EQ(image.m_overlay.m_items.size(), 2u);
    // The fixture's patient name contains "Fixture" and it has 47 rows; with LoadOne both messages
    // arrive as sends, and no decode start is sent.
    EXPECT_NE(image.m_overlay.m_items[0].value.find("Fixture"), std::string::npos);
    EXPECT_EQ(image.m_overlay.m_items[1].value, "47");
    EXPECT_EQ(owner.Messages(), (std::vector<Message>{{ViewMessage::Command, VC_ATTRIBUTES_READY, intptr_t(&image), false},
                                                      {ViewMessage::Command, VC_IMAGE_READY, intptr_t(&image), false}}));
    // Without an owner nobody answers the attributes message, so no overlay items exist to fill.
    CLoadingImage alone;
    CImageObject other(source->path);
    ASSERT_EQ(alone.LoadOne(&other), 1);
    EXPECT_TRUE(other.m_overlay.m_items.empty());
}

TEST_F(CLoadingImageTest, PrintFileLoadsFromItsFirstReadableItem)
{
    const std::string raw = m_folder + "/print.raw";
    std::string pixels;
    // A 6 × 4 picture whose bytes run 0, 10, …, 230, so every pixel is distinct.
    for (int i = 0; i < 6 * 4; ++i)
        pixels.push_back(char(i * 10));
    std::ofstream(raw, std::ios::binary) << pixels;
    // The same data set is written in both an explicit (+te) and an implicit (+ti) transfer
    // syntax.
    for (const char* syntax : {"+te", "+ti"}) {
        SCOPED_TRACE(syntax);
        // The sequence holds two items: the first carries only (2020,0010) and no image, the
        // second carries the picture; the loader must pass over the first.
        std::ofstream(m_folder + "/print.dump")
            << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.1.4.1\n"
            << "(0008,0018) UI 1.2.3.77\n(2020,0110) SQ (Sequence with undefined length)\n"
            << "(fffe,e000) na (Item with undefined length)\n(2020,0010) US 1\n"
            << "(fffe,e00d) na (ItemDelimitationItem)\n"
            << "(fffe,e000) na (Item with undefined length)\n(0028,0002) US 1\n(0028,0004) CS MONOCHROME2\n"
            << "(0028,0010) US 4\n(0028,0011) US 6\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
            << "(0028,0103) US 0\n(7fe0,0010) OB =" << raw << "\n(fffe,e00d) na (ItemDelimitationItem)\n"
            << "(fffe,e0dd) na (SequenceDelimitationItem)\n";
        // syntax + 1 drops the '+', giving print_te.dcm and print_ti.dcm.
        const std::string path = m_folder + "/print_" + std::string(syntax + 1) + ".dcm";
        ASSERT_TRUE(RunCommand("dump2dcm -q " + std::string(syntax) + " " + ShellQuote(m_folder + "/print.dump") + " " +
                               ShellQuote(path)));
        // Each pass starts from a fresh single-image stack.
        ClearSeries();
        AddStack({path});
        NotifyingViewControl owner;
        LoadAll(owner);
        CImageObject* image = Stack(0)[0];
        ASSERT_TRUE(image->IsLoaded());
        EXPECT_EQ(image->m_columns, 6);
        auto decoded = loading_test::DecodedPixels(*image);
        ASSERT_TRUE(decoded);
        std::vector<uint16_t> expected;
        // Through uint8_t, so the bytes above 127 compare as 130…230 and not as negative chars.
        for (char c : pixels)
            expected.push_back(uint8_t(c));
        EXPECT_EQ(decoded->values, expected);
    }
}

TEST_F(CLoadingImageTest, UnusableImagesFail)
{
    struct Case {
        const char* name;
        int rows, columns, bits, samples;
    };
    // Each case keeps the file readable but the image unusable: no rows, 32 or 12 bits allocated,
    // or two samples per pixel.
    const Case cases[] = {
        {"zero rows", 0, 4, 8, 1}, {"32 bits allocated", 4, 4, 32, 1}, {"two samples", 4, 4, 8, 2}, {"12 bits allocated", 4, 4, 12, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteDump(m_folder, "bad", "", c.rows, c.columns, c.bits, c.samples);
        ASSERT_FALSE(path.empty());
        CImageObject image(path);
        CLoadingImage loader;
        EXPECT_EQ(loader.LoadOne(&image), 0);
        EXPECT_FALSE(image.Flags() & kImageLoaded);
        EXPECT_EQ(image.m_displayDib, 0u);
    }
    // Neither a DICOM file nor a data set.
    std::ofstream(m_folder + "/text.dcm") << "just some text, not DICOM at all";
    CImageObject text(m_folder + "/text.dcm");
    CLoadingImage loader;
    EXPECT_EQ(loader.LoadOne(&text), 0);
    CImageObject missing(m_folder + "/missing.dcm");
    EXPECT_EQ(loader.LoadOne(&missing), 0);
}

// Drops progress updates, which are checked on their own below.
std::vector<Message> WithoutProgress(const std::vector<Message>& messages)
{
    std::vector<Message> out;
    for (const auto& m : messages)
        if (!(m.message == ViewMessage::Update && m.code == VU_PROGRESS))
            out.push_back(m);
    return out;
}

TEST_F(CLoadingImageTest, LoadsAStudyWithOneBrokenFileInOrder)
{
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        // Even indices get the 8-bit fixture and odd ones the 12-bit fixture.
        auto source = MakeSourceImage(i % 2 ? FixtureKind::Grey12 : FixtureKind::Grey8, m_folder, "image" + std::to_string(i));
        ASSERT_TRUE(source);
        files.push_back(source->path);
    }
    // An RLE copy of files[1], decoded later to compare with its uncompressed source.
    auto rle = Compress("dcmcrle", "", files[1], m_folder + "/image1_rle.dcm");
    ASSERT_TRUE(rle);
    std::ofstream(m_folder + "/broken.dcm") << "DICM? no";
    // Three stacks, with the broken file in the middle of the second, to show that one failure
    // neither stops its stack nor changes the order.
    AddStack({files[0], files[1]});
    AddStack({*rle, m_folder + "/broken.dcm", files[2]});
    AddStack({files[3], files[4]});
    NotifyingViewControl owner;
    LoadAll(owner);
    // The loader count must be back to 0 once the loader has stopped.
    EXPECT_EQ(LoaderCount().load(), 0);
    const auto messages = owner.Messages();
    std::vector<Message> expected;
    std::vector<Message> progress;
    for (size_t s = 0; s < 3; ++s) {
        for (CImageObject* image : Stack(s)) {
            // The broken file gets only a posted VU_IMAGE_CHANGED, none of the three command
            // messages.
            if (image->m_filePath == m_folder + "/broken.dcm") {
                EXPECT_TRUE(image->Flags() & kImageLoadFailed);
                // Its cells are told to redraw it, now saying it failed.
                expected.push_back({ViewMessage::Update, VU_IMAGE_CHANGED, intptr_t(image), true});
                continue;
            }
            EXPECT_TRUE(image->Flags() & kImageLoaded) << image->m_filePath;
            EXPECT_FALSE(image->IsBusy());
            const intptr_t p = intptr_t(image);
            expected.push_back({ViewMessage::Command, VC_ATTRIBUTES_READY, p, false});
            expected.push_back({ViewMessage::Command, VC_DECODE_START, p, false});
            // The redraw request is posted: the loader does not wait for the redraw.
            expected.push_back({ViewMessage::Command, VC_IMAGE_READY, p, true});
        }
    }
    // The end is always reported last, posted, with param 1.
    expected.push_back({ViewMessage::Event, VE_LOAD_FINISHED, 1, true});
    EXPECT_EQ(WithoutProgress(messages), expected);
    // Progress after each stack, before the next one begins.
    std::vector<intptr_t> stacks;
    for (const auto& m : messages)
        if (m.message == ViewMessage::Update && m.code == VU_PROGRESS)
            stacks.push_back(m.param);
    // One progress update per stack, its param the stack index.
    EXPECT_EQ(stacks, (std::vector<intptr_t>{0, 1, 2}));
    // Each image holds its decoded first frame: the RLE one like its native source.
    auto native = loading_test::DecodedPixels(*Stack(0)[1]);
    auto compressed = loading_test::DecodedPixels(*Stack(1)[0]);
    ASSERT_TRUE(native && compressed);
    EXPECT_EQ(native->values, compressed->values);
}

// The owner's answer to the attributes message decides whether the loader sends
// the decode start itself: an owner that took that step with the attributes
// (kDecodeStartTaken) gets none, any other answer gets it; the image is
// decoded and its redraw request posted either way.
TEST_F(CLoadingImageTest, DecodeStartIsSentUnlessTheOwnerTookItWithTheAttributes)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "taken");
    ASSERT_TRUE(source);
    // Answers 0, 1 and kDecodeStartTaken; m_sendResult is what the recorder returns from each
    // send.
    for (const intptr_t answer : {intptr_t(0), intptr_t(1), kDecodeStartTaken}) {
        SCOPED_TRACE(answer);
        ClearSeries();
        AddStack({source->path});
        NotifyingViewControl owner;
        owner.m_sendResult = answer;
        LoadAll(owner);
        CImageObject* image = Stack(0)[0];
        EXPECT_TRUE(image->IsLoaded());
        const intptr_t p = intptr_t(image);
        std::vector<Message> expected{{ViewMessage::Command, VC_ATTRIBUTES_READY, p, false}};
        if (answer != kDecodeStartTaken)
            expected.push_back({ViewMessage::Command, VC_DECODE_START, p, false});
        expected.push_back({ViewMessage::Command, VC_IMAGE_READY, p, true});
        expected.push_back({ViewMessage::Event, VE_LOAD_FINISHED, 1, true});
        EXPECT_EQ(WithoutProgress(owner.Messages()), expected);
    }
}

// A view control that holds every send a while and counts the images ready.
class SlowViewControl : public NotifyingViewControl {
public:
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        // 2 ms per send slows the loader so that Stop lands while files remain.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return NotifyingViewControl::SendViewMessage(message, code, param);
    }
    void PostViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        // Counts only VC_IMAGE_READY posts, the point where an image is done.
        if (message == ViewMessage::Command && code == VC_IMAGE_READY)
            ++m_ready;
        NotifyingViewControl::PostViewMessage(message, code, param);
    }
    std::atomic<int> m_ready{0};
};

// Notes whether an image counted as loaded when its decoding began: the
// window/level thread reads the window of every loaded image, and the decoder
// still writes it (a window taken from the samples' range).
class DecodeStartProbe : public NotifyingViewControl {
public:
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        // Records IsLoaded as seen at the moment the decode-start send arrives.
        if (message == ViewMessage::Command && code == VC_DECODE_START)
            m_loadedAtDecodeStart.push_back(reinterpret_cast<CImageObject*>(param)->IsLoaded());
        return NotifyingViewControl::SendViewMessage(message, code, param);
    }
    std::vector<int> m_loadedAtDecodeStart;
};

TEST_F(CLoadingImageTest, ImageCountsAsLoadedOnlyOnceItsFrameIsDecoded)
{
    // A 16-bit image with no window attributes, whose window must come from its samples, beside an
    // 8-bit one.
    const std::string deep = WriteDump(m_folder, "deep", "", 8, 8, 16);
    const std::string grey = WriteDump(m_folder, "grey", "", 8, 8, 8);
    ASSERT_FALSE(deep.empty() || grey.empty());
    AddStack({deep, grey});
    DecodeStartProbe owner;
    LoadAll(owner);
    // Neither image counted as loaded when decoding began.
    EXPECT_EQ(owner.m_loadedAtDecodeStart, (std::vector<int>{0, 0}));
    for (CImageObject* image : Stack(0))
        EXPECT_EQ(image->Flags() & (kImageLoaded | kImageRender), kImageLoaded | kImageRender);
    EXPECT_EQ(Stack(0)[0]->m_presetCount, 1);  // the deep image's window came from its samples
}

TEST_F(CLoadingImageTest, StopsBetweenFilesAndStillReportsTheEnd)
{
    auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "one");
    ASSERT_TRUE(source);
    // Forty copies of one file in a single stack give the stop room to land between files.
    AddStack(std::vector<std::string>(40, source->path));
    SlowViewControl owner;
    CLoadingImage loader(&m_series, &owner);
    ASSERT_TRUE(loader.Start());
    // Stops after two images are ready, or at once if the loader already ended.
    WaitForWorkers([&] { return owner.m_ready.load() >= 2 || !loader.IsRunning(); });
    loader.Stop();
    EXPECT_FALSE(loader.IsRunning());
    EXPECT_EQ(LoaderCount().load(), 0);
    const auto messages = owner.Messages();
    ASSERT_FALSE(messages.empty());
    // A stopped loader still posts VE_LOAD_FINISHED as its last message.
    EXPECT_EQ(messages.back(), (Message{ViewMessage::Event, VE_LOAD_FINISHED, 1, true}));
    int loaded = 0;
    for (CImageObject* image : Stack(0)) {
        EXPECT_FALSE(image->IsBusy());
        loaded += image->IsLoaded();
    }
    // At least the two ready images are loaded, and fewer than all forty, so the stop came between
    // files.
    EXPECT_GE(loaded, 2);
    EXPECT_LT(loaded, 40);
}

TEST_F(CLoadingImageTest, BusyImageIsRevisitedNotTheEndOfItsStack)
{
    auto source = MakeSourceImage(FixtureKind::Grey8, m_folder, "one");
    ASSERT_TRUE(source);
    AddStack({source->path, source->path, source->path});
    auto stack = Stack(0);
    // The test holds the middle image busy, so the loader has to pass it and come back.
    ASSERT_TRUE(stack[1]->TryAcquireBusy());
    NotifyingViewControl owner;
    CLoadingImage loader(&m_series, &owner);
    ASSERT_TRUE(loader.Start());
    // The image after the busy one loads while the busy one waits.
    WaitForWorkers([&] { return stack[2]->IsLoaded() || !loader.IsRunning(); });
    EXPECT_TRUE(stack[2]->IsLoaded());
    EXPECT_FALSE(stack[1]->IsLoaded());
    // Releasing it lets the loader's revisit load it before the loader ends.
    stack[1]->ReleaseBusy();
    WaitForWorkers([&] { return !loader.IsRunning(); });
    loader.Stop();
    EXPECT_TRUE(stack[1]->IsLoaded());
}

TEST_F(CLoadingImageTest, OpenFileHandsOutEveryFrame)
{
    for (auto kind : {FixtureKind::Grey8, FixtureKind::Grey12}) {
        auto source = MakeSourceImage(kind, m_folder, "frames", 0, 3);
        ASSERT_TRUE(source);
        std::vector<std::pair<int, int>> events;
        std::vector<uint8_t> firstPixels;
        // The callback receives each frame's position, the frame count and its DIB; 0 is the
        // success result.
        const int result = OpenFile(source->path, [&](int position, int count, platform::Handle dib) {
            events.emplace_back(position, count);
            // Images over 8 bits come rendered: every event carries a picture.
            platform::LockedMemory memory = platform::GlobalMemory::Lock(dib);
            ASSERT_TRUE(memory);
            // Skips the 40-byte header and the 1024-byte palette; with 64-byte rows and 47 rows,
            // row 46 is stored last, the top of a bottom-up DIB.
            firstPixels.push_back(memory.Data()[40 + 1024 + size_t(46) * 64]);  // top-left pixel
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
        ASSERT_EQ(firstPixels.size(), 3u);
        // Different top-left pixels show that frames 0 and 1 were decoded separately.
        EXPECT_NE(firstPixels[0], firstPixels[1]);  // each frame is its own picture
    }
}

TEST_F(CLoadingImageTest, WindowThreadRendersAndFollowsWindowChanges)
{
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "ct" + std::to_string(i));
        ASSERT_TRUE(source);
        files.push_back(source->path);
    }
    AddStack({files[0], files[1]});
    AddStack({files[2], files[3]});
    NotifyingViewControl owner;
    CLoadingImage loader(&m_series, &owner);
    // The window/level thread runs over the same series and owner as the loader.
    CLutControl lut(&m_series, &owner);
    ASSERT_TRUE(loader.Start());
    ASSERT_TRUE(lut.Start());
    auto changedCount = [&] {
        int n = 0;
        for (const auto& m : owner.Messages())
            n += m.message == ViewMessage::Update && m.code == VU_IMAGE_CHANGED;
        return n;
    };
    // After the loader ends and every image is rendered the thread suspends itself.
    WaitForWorkers([&] { return !loader.IsRunning() && (lut.StateFlags() & CLutControl::kSuspended); });
    // Four images, each rendered once, give four VU_IMAGE_CHANGED updates.
    EXPECT_EQ(changedCount(), 4);
    for (size_t s = 0; s < 2; ++s)
        for (CImageObject* image : Stack(s)) {
            EXPECT_NE(image->m_displayDib, 0u);
            // The window/level thread also makes thumbnails.
            EXPECT_NE(image->m_thumbnailDib, 0u);
        }
    // Pause, change one window, resume: that image is rendered again.
    while (!lut.Pause())
        WaitForWorkers([&] { return lut.StateFlags() & (CLutControl::kIdle | CLutControl::kSuspended); });
    // A narrow window around 2000 is enough to change the 12-bit picture's bytes.
    CImageObject* changed = Stack(1)[1];
    auto before = loading_test::DibPixels(*changed);
    changed->m_windowWidth = 50;
    changed->m_windowCentre = 2000;
    // Resuming makes the thread find the changed window and render that image a fifth time.
    lut.Resume();
    WaitForWorkers([&] { return changedCount() >= 5 && (lut.StateFlags() & CLutControl::kSuspended); });
    EXPECT_EQ(changedCount(), 5);
    auto after = loading_test::DibPixels(*changed);
    ASSERT_TRUE(before && after);
    EXPECT_NE(before->values, after->values);
    // The re-render's update is sent, not posted, and is the last message.
    EXPECT_EQ(owner.Messages().back(), (Message{ViewMessage::Update, VU_IMAGE_CHANGED, intptr_t(changed), false}));
    // Both counters are back to 0 once the threads are stopped.
    lut.Stop();
    loader.Stop();
    EXPECT_EQ(LutThreadCount().load(), 0);
    EXPECT_TRUE(lut.StateFlags() & CLutControl::kNotRunning);
}

// The view control launches the loader and the window/level thread together
// and then waits for both; the loader wakes the thread itself for each image it
// marks. Every image is rendered exactly once and the thread rests when the
// loader has ended. The second round runs after the first round's threads were
// stopped and deleted: a loader's wake-up must reach only threads that live.
TEST_F(CLoadingImageTest, WindowThreadLaunchedBesideTheLoaderRendersEveryImageOnce)
{
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        auto source = MakeSourceImage(FixtureKind::Grey12, m_folder, "beside" + std::to_string(i));
        ASSERT_TRUE(source);
        files.push_back(source->path);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ClearSeries();
        AddStack({files[0], files[1], files[2], files[3]});
        AddStack({files[4], files[5]});
        NotifyingViewControl owner;
        // Heap objects, so the threads can be destroyed inside the round before the next round
        // starts.
        auto loader = std::make_unique<CLoadingImage>(&m_series, &owner);
        auto lut = std::make_unique<CLutControl>(&m_series, &owner);
        ASSERT_TRUE(loader->Launch());
        ASSERT_TRUE(lut->Launch());
        // A second Launch of the same object returns false.
        EXPECT_FALSE(loader->Launch());
        EXPECT_FALSE(lut->Launch());
        // First both threads have started, then the loader has ended and the window thread has
        // suspended.
        WaitForWorkers([&] { return loader->Started() && lut->Started(); });
        WaitForWorkers([&] { return !loader->IsRunning() && (lut->StateFlags() & CLutControl::kSuspended); });
        std::map<intptr_t, int> changed;
        for (const auto& m : owner.Messages())
            if (m.message == ViewMessage::Update && m.code == VU_IMAGE_CHANGED)
                ++changed[m.param];
        EXPECT_EQ(changed.size(), 6u);
        for (size_t s = 0; s < 2; ++s)
            for (CImageObject* image : Stack(s)) {
                EXPECT_NE(image->m_displayDib, 0u);
                // A rendered image has its kImageRender flag cleared, and each one got exactly one
                // update.
                EXPECT_FALSE(image->Flags() & kImageRender);
                EXPECT_EQ(changed[intptr_t(image)], 1);
            }
        // The window thread is destroyed before the loader, so the next round starts with no
        // living thread from this one.
        lut.reset();
        loader.reset();
        EXPECT_EQ(LutThreadCount().load(), 0);
        EXPECT_EQ(LoaderCount().load(), 0);
    }
}

// Colour pictures have no window to apply: once rendered, the thread must
// leave them alone and suspend itself, so that readers of the picture (saving,
// copying, printing) find it free. The wait is bounded: a thread that keeps
// coming back to the picture never suspends.
TEST_F(CLoadingImageTest, WindowThreadRestsOnColourPictures)
{
    for (const char* name : {"SC_rgb_small_odd.dcm", "SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm"}) {
        SCOPED_TRACE(name);
        const std::string path = platform::testing::PydicomFile(name);
        ASSERT_TRUE(std::filesystem::exists(path))
            << path << " is missing: scripts/install-deps installs python3-pydicom";
        AddStack({path});
        // The series is not cleared between names, so the newest stack is the last one.
        CImageObject* image = Stack(m_series.size() - 1)[0];
        NotifyingViewControl owner;
        CLoadingImage loader(&m_series, &owner);
        CLutControl lut(&m_series, &owner);
        ASSERT_TRUE(loader.Start());
        ASSERT_TRUE(lut.Start());
        // Polls against a 5-second deadline rather than WaitForWorkers, so a thread that never
        // suspends fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto suspended = [&] { return !loader.IsRunning() && (lut.StateFlags() & CLutControl::kSuspended); };
        while (!suspended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(suspended());
        EXPECT_TRUE(image->IsLoaded());
        EXPECT_NE(image->m_displayDib, 0u);
        // A colour picture's applied window equals its window, leaving nothing to re-render.
        EXPECT_EQ(image->m_appliedWidth, image->m_windowWidth);
        EXPECT_EQ(image->m_appliedCentre, image->m_windowCentre);
        // Suspended, it takes the picture no more.
        int busySeen = 0;
        // 200 checks 100 µs apart, about 20 ms, during which kImageBusy must never be seen.
        for (int i = 0; i < 200; ++i) {
            busySeen += (image->Flags() & kImageBusy) != 0;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_EQ(busySeen, 0);
        lut.Stop();
        loader.Stop();
    }
}

TEST_F(CLoadingImageTest, StoppingASuspendedWindowThreadEndsIt)
{
    // A null owner and an empty series: the thread has no work and suspends at once; Stop returns
    // 1.
    CLutControl lut(&m_series, nullptr);
    ASSERT_TRUE(lut.Start());
    WaitForWorkers([&] { return (lut.StateFlags() & CLutControl::kSuspended) != 0; });
    EXPECT_EQ(lut.Stop(), 1);
    EXPECT_EQ(LutThreadCount().load(), 0);
}

}  // namespace
