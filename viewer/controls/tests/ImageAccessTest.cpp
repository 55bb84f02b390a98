// Image access and export on real files: attributes against dcmdump, bitmap
// files parsed by Python and compared with pydicom's pixels, histogram blocks
// against numpy's counts, the flipped DIB copy, presentation-state restore,
// labels and printing.

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/DibImage.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/ImageExport.h"
#include "viewer/controls/PrintRequestBlock.h"
#include "viewer/image/CImageObject.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <fstream>

namespace view_test {
namespace {

using platform::testing::DcmdumpValue;
using platform::testing::PydicomFile;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

class ImageAccessTest : public ControlTest {
protected:
    // Opens a study of the files and waits until they are loaded; image handles.
    std::vector<int> Load(const std::vector<std::string>& files)
    {
        // MakeStudy takes a list of series, so these files form the one series whose handles are
        // read back below.
        const int study = MakeStudy({files});
        EXPECT_TRUE(m_control->OpenDicom(study));
        WaitForLoad();
        // The window/level thread renders the deeper pictures after the load;
        // wait until each has its picture and no thread is at work on it.
        const std::vector<int> handles = SeriesHandles(study, 0);
        // Settled only when every image has a display DIB and no longer carries kImageRender;
        // PumpUntil keeps the event loop running while this is polled, so the loader's and
        // renderer's messages are still served.
        const auto settled = [&] {
            for (int h : handles) {
                // The picture's handle is the thread's while it holds the busy bit.
                CImageObject* image = Image(h);
                // A failed TryAcquireBusy means the window/level thread owns the image right now,
                // so the image counts as not settled and the poll is retried later.
                if (!image->TryAcquireBusy())
                    return false;
                const bool rendered = image->m_displayDib && !(image->Flags() & kImageRender);
                // Released before the rendered check returns, so a not-yet-rendered image is never
                // left marked busy for the thread that still has to render it.
                image->ReleaseBusy();
                if (!rendered)
                    return false;
            }
            return true;
        };
        // Ten seconds is the limit for all images together; a timeout only fails the expectation,
        // and the handles are still returned.
        EXPECT_TRUE(platform::PumpUntil(settled, std::chrono::seconds(10)));
        // Rendered is not at rest: the thread walks its stacks once more before
        // it rests, and a window or turn set meanwhile (ModifyObject) would be
        // applied by it then, under the busy bit, while the test reads the image.
        WaitForRest();
        return handles;
    }
    std::string Python(const std::string& script)
    {
        // Every call rewrites the same check.py, so only the latest script exists on disk.
        const std::string path = m_folder + "/check.py";
        std::ofstream(path) << script;
        // When RunCommand yields no value, "<failed>" is returned, and the string comparisons in
        // the tests then fail with that text instead of an empty result.
        return RunCommand("/usr/bin/python3 " + ShellQuote(path)).value_or("<failed>");
    }
};

TEST_F(ImageAccessTest, GetInfoMatchesDcmdump)
{
    const std::vector<std::string> files = {PydicomFile("CT_small.dcm"), PydicomFile("MR_small.dcm"),
                                            PydicomFile("SC_rgb_small_odd.dcm")};
    const auto handles = Load(files);
    ASSERT_EQ(handles.size(), 3u);
    struct Field { int index; const char* tag; };
    // The files and handles line up by position, because Load returns handles in series order.
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        for (const Field& f : {Field{0, "0028,0101"}, Field{1, "0028,0100"}, Field{2, "0028,0010"},
                               Field{3, "0028,0011"}, Field{4, "0028,0002"}}) {
            const auto value = DcmdumpValue(files[i], f.tag);
            ASSERT_TRUE(value);
            // GetInfo indices 0 to 4 are checked against the dcmdump values of the tags paired
            // with them above, parsed as integers.
            EXPECT_EQ(m_control->GetInfo(handles[i], f.index), std::stoi(*value)) << f.tag;
        }
        // The UID comes straight from the file, so a mismatch shows a wrong image behind the
        // handle rather than a formatting difference.
        EXPECT_EQ(m_control->GetUID(handles[i]).toStdString(), *DcmdumpValue(files[i], "0008,0018"));
        EXPECT_EQ(m_control->GetInfo(handles[i], 10), handles[i]);
        EXPECT_EQ(m_control->GetInfo(handles[i], 11), 3);
        EXPECT_EQ(m_control->GetInfo(handles[i], 5), 0);
        EXPECT_EQ(m_control->GetInfo(handles[i], 14), -1);
    }
    // The RGB picture: no histogram; its bitmap file has no palette (bits at 54).
    EXPECT_EQ(m_control->GetHistogram(handles[2]), 0);
    const std::string bmp = m_folder + "/rgb.bmp";
    // The RGB file has odd dimensions, so each row is padded: stride rounds w * 3 up to a multiple
    // of 4, and the script drops that padding before comparing.
    ASSERT_TRUE(m_control->SaveBitmap(handles[2], QString::fromStdString(bmp)));
    // The script flips the bottom-up rows with [::-1] and reverses BGR to RGB, then checks the
    // header offset and bit count, and that the file size equals 54 plus h * stride.
    const std::string result = Python(
        "import struct, pydicom, numpy\n"
        "data = open('" + bmp + "', 'rb').read()\n"
        "size, offset = struct.unpack('<I', data[2:6])[0], struct.unpack('<I', data[10:14])[0]\n"
        "w, h, planes, bits = struct.unpack('<iiHH', data[18:30])\n"
        "stride = (w * 3 + 3) // 4 * 4\n"
        "rows = numpy.frombuffer(data[offset:offset + h * stride], numpy.uint8).reshape(h, stride)[::-1, :w * 3]\n"
        "rgb = rows.reshape(h, w, 3)[:, :, ::-1]\n"
        "ds = pydicom.dcmread('" + files[2] + "')\n"
        "print(offset, bits, size == len(data) == 54 + h * stride, int((rgb == ds.pixel_array).all()))\n");
    // Offset 54 is the 14-byte file header plus the 40-byte info header; since there is no
    // palette, the bits start right there.
    EXPECT_EQ(result, "54 24 True 1\n");
    EXPECT_EQ(m_control->GetModality(handles[0]), "CT");
    EXPECT_EQ(m_control->GetModality(handles[1]), "MR");
    EXPECT_EQ(CTessarinCtrl::OverlayScriptFor(*Image(handles[0])), m_folder + "/script/CT.script");
    // Index 12 is asked for with handle 99, a handle no image here has, and still gives 1.
    EXPECT_EQ(m_control->GetInfo(99, 12), 1);
    // The current marked image through the screen; none gives -1.
    EXPECT_EQ(m_control->GetInfo(0, 3), -1);
    m_screens->current = Image(handles[1]);
    // Once the screen's current image is set, handle 0 and that image's own handle give the same
    // value.
    EXPECT_EQ(m_control->GetInfo(0, 3), m_control->GetInfo(handles[1], 3));
}

TEST_F(ImageAccessTest, GetInfoWithoutScreenAndOtherModalities)
{
    // With no current image, indices 3 and 13 both fall back to -1.
    EXPECT_EQ(m_control->GetInfo(0, 3), -1);
    EXPECT_EQ(m_control->GetInfo(0, 13), -1);
    CImageObject us("u");
    us.m_sopClassUid = "1.2.840.10008.5.1.4.1.1.6";
    const std::string file = WriteDicom(m_folder, "us", {.uid = "3.3", .sopClass = "1.2.840.10008.5.1.4.1.1.6"});
    const std::string file2 = WriteDicom(m_folder, "us2", {.uid = "3.4", .sopClass = "1.2.840.10008.5.1.4.1.1.6.1"});
    const auto handles = Load({file, file2});
    // The two files differ only in their SOP class, and that alone selects between the two
    // modality strings.
    EXPECT_EQ(m_control->GetModality(handles[0]), "US1993");
    EXPECT_EQ(m_control->GetModality(handles[1]), "US");
    // Handle 0 gives an empty modality, not the current image's.
    EXPECT_EQ(m_control->GetModality(0), "");
}

TEST_F(ImageAccessTest, SaveBitmapOfA512SquareEightBitImage)
{
    const std::string file = WriteDicom(m_folder, "big", {.uid = "5.5", .rows = 512, .columns = 512, .fill = 40});
    const auto handles = Load({file});
    const std::string bmp = m_folder + "/out.bmp";
    ASSERT_TRUE(m_control->SaveBitmap(handles[0], QString::fromStdString(bmp)));
    const std::string result = Python(
        "import struct, pydicom, numpy\n"
        "data = open('" + bmp + "', 'rb').read()\n"
        "magic, size, r1, r2, offset = struct.unpack('<2sIHHI', data[:14])\n"
        "w, h, planes, bits = struct.unpack('<iiHH', data[18:30])\n"
        "rows = numpy.frombuffer(data[offset:offset + h * ((w + 3) // 4 * 4)], numpy.uint8).reshape(h, (w + 3) // 4 * 4)[::-1, :w]\n"
        "ds = pydicom.dcmread('" + file + "')\n"
        "print(magic.decode(), size, len(data), offset, w, h, bits, int((rows == ds.pixel_array).all()))\n");
    // 263222 = 54 header bytes + 256 palette entries × 4 bytes + 512 × 512 pixel bytes; offset
    // 1078 = 54 + 1024. Since 512 is a multiple of 4, the rows carry no padding.
    EXPECT_EQ(result, "BM 263222 263222 1078 512 512 8 1\n");
    // Both failure paths return false: a target path that cannot be created, and handle 0.
    EXPECT_FALSE(m_control->SaveBitmap(handles[0], QString::fromStdString(m_folder + "/no/such/dir/x.bmp")));
    EXPECT_FALSE(m_control->SaveBitmap(0, QString::fromStdString(bmp)));
}

TEST_F(ImageAccessTest, HistogramBlocksMatchNumpy)
{
    const std::string ct = PydicomFile("CT_small.dcm");
    const std::string eight = WriteDicom(m_folder, "h8", {.uid = "6.6", .rows = 300, .columns = 200, .fill = 9});
    const auto handles = Load({ct, eight});
    for (size_t i = 0; i < 2; ++i) {
        const std::string file = i == 0 ? ct : eight;
        SCOPED_TRACE(file);
        // The histogram is a global memory block owned by the caller, which must free it; each
        // pass of the loop locks it, dumps it, unlocks it and frees it.
        const int block = m_control->GetHistogram(handles[i]);
        ASSERT_NE(block, 0);
        platform::LockedMemory memory = platform::GlobalMemory::Lock(platform::Handle(block));
        ASSERT_TRUE(memory);
        uint32_t header[4];
        // The first four 32-bit words are a header: [0] is the region handle (0 here), [1] the
        // second-largest nonzero count, [2] the smallest nonzero count, [3] the bin count. The
        // counts start at word 4.
        std::memcpy(header, memory.Data(), 16);
        const std::string dump = m_folder + "/counts.bin";
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(memory.Data()), std::streamsize(memory.Size()));
        // Signed samples are counted with the decoder's offset 2^(bits stored - 1).
        const std::string result = Python(
            "import pydicom, numpy\n"
            "ds = pydicom.dcmread('" + file + "')\n"
            "a = ds.pixel_array.astype(numpy.int64)\n"
            "if ds.PixelRepresentation == 1: a = a + (1 << (ds.BitsStored - 1))\n"
            "bins = 256 if ds.BitsAllocated <= 8 else 1 << ds.BitsAllocated\n"
            "want = numpy.bincount(a.ravel(), minlength=bins)[:bins]\n"
            "got = numpy.fromfile('" + dump + "', numpy.uint32)\n"
            "nz = numpy.sort(want[want > 0])[::-1]\n"
            "c = got[4:4 + bins]\n"
            "print(len(got) * 4, got[3], int((c == want).all()), got[1] == (nz[1] if len(nz) > 1 else 0), got[2] == nz[-1], int(c.sum()))\n");
        // The CT file takes 65536 bins because the bin count is 1 << bits allocated; the eight-bit
        // file takes 256.
        const size_t bins = i == 0 ? 65536 : 256;
        const int pixels = i == 0 ? 128 * 128 : 60000;
        // The block size is 16 header bytes + 4 × bins + 4 trailing bytes: 20 + 262144 for the CT,
        // and 20 + 1024 = 1044 for 256 bins. The counts sum to the pixel count, 200 × 300 = 60000
        // for the eight-bit image.
        EXPECT_EQ(result, std::to_string(i == 0 ? 20 + 4 * bins : 1044) + " " + std::to_string(bins) + " 1 True True " +
                              std::to_string(pixels) + "\n");
        EXPECT_EQ(header[0], 0u);
        memory.Unlock();
        platform::GlobalMemory::Free(platform::Handle(block));
    }
    // A selected region (handed over once, for each histogram) limits the counted
    // area to its bounding box, and its handle is passed on. The CT's pixels differ
    // from place to place, so its counts are those of that box alone (rows 20..59,
    // columns 10..39), not of a box beside it.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? ct : eight);
        auto path = std::make_shared<QPainterPath>();
        path->addRect(QRectF(10, 20, 30, 40));
        // The region is registered in the handle table under the Region kind; the screen hands it
        // over, and the histogram copies its handle into header word 0.
        const platform::Handle region = platform::HandleTable::Instance().Add(platform::HandleKind::Region, path);
        m_screens->region = region;
        const int block = m_control->GetHistogram(handles[i]);
        platform::LockedMemory memory = platform::GlobalMemory::Lock(platform::Handle(block));
        ASSERT_TRUE(memory);
        uint32_t head[4];
        std::memcpy(head, memory.Data(), 16);
        // head[0] is compared with the region handle itself, which shows the block was cut by this
        // region and not by another.
        EXPECT_EQ(head[0], region);
        const std::string dump = m_folder + "/region.bin";
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(memory.Data()), std::streamsize(memory.Size()));
        memory.Unlock();
        platform::GlobalMemory::Free(platform::Handle(block));
        const std::string result = Python(
            "import pydicom, numpy\n"
            "ds = pydicom.dcmread('" + (i == 0 ? ct : eight) + "')\n"
            "a = ds.pixel_array.astype(numpy.int64)\n"
            "if ds.PixelRepresentation == 1: a = a + (1 << (ds.BitsStored - 1))\n"
            "cut = a[20:60, 10:40]\n"
            "bins = 256 if ds.BitsAllocated <= 8 else 1 << ds.BitsAllocated\n"
            "want = numpy.bincount(cut.ravel(), minlength=bins)[:bins]\n"
            "c = numpy.fromfile('" + dump + "', numpy.uint32)[4:4 + bins]\n"
            "print(int((c == want).all()), int(c.sum()), len(numpy.unique(cut)) > 50)\n");
        // The rectangle (x 10, y 20, 30 × 40) covers rows 20..59 and columns 10..39, i.e. 1200
        // pixels. More than 50 distinct values appear only for the CT; the eight-bit image, filled
        // with one value, prints False.
        EXPECT_EQ(result, std::string("1 1200 ") + (i == 0 ? "True" : "False") + "\n");
    }
    // RGB images have no histogram; a busy image gives 0.
    Image(handles[1])->SetFlags(kImageBusy);
    // A busy flag makes GetHistogram return 0 and allocate nothing; the flag is cleared right
    // after so later steps see the image as normal.
    EXPECT_EQ(m_control->GetHistogram(handles[1]), 0);
    Image(handles[1])->ClearFlags(kImageBusy);
}

TEST_F(ImageAccessTest, HistogramExtremes)
{
    const uint32_t counts[] = {5000, 20, 7};
    // max is the second-largest count, not the largest: with 5000, 20 and 7, the result is 20, and
    // min is the smallest nonzero count, 7.
    auto e = image_export::Extremes(counts, 3);
    EXPECT_EQ(e.max, 20u);
    EXPECT_EQ(e.min, 7u);
    const uint32_t equal[] = {0, 9, 9, 3};
    // A tie for the top counts: the second of the two 9s is still 9.
    EXPECT_EQ(image_export::Extremes(equal, 4).max, 9u);
    const uint32_t one[] = {0, 4, 0};
    // With one nonzero count there is no second-largest value, so max stays 0.
    EXPECT_EQ(image_export::Extremes(one, 3).max, 0u);
    const uint32_t none[] = {0, 0};
    // When every count is zero, min stays at its start value of 65535.
    EXPECT_EQ(image_export::Extremes(none, 2).min, 65535u);
}

TEST_F(ImageAccessTest, GetDibAppliesTheFlips)
{
    const std::string file = WriteDicom(m_folder, "flip", {.uid = "8.8", .rows = 3, .columns = 5, .fill = 1});
    const auto handles = Load({file});
    CImageObject* image = Image(handles[0]);
    // The unflipped copy is taken first, so the comparison below isolates what the flip flags add.
    const QImage plain = platform::DibImage::ToQImage(platform::Handle(m_control->GetDIB(handles[0])));
    image->SetFlags(kImageFlipHorizontal | kImageFlipVertical);
    const platform::Handle flipped = platform::Handle(m_control->GetDIB(handles[0]));
    ASSERT_NE(flipped, 0u);
    const QImage both = platform::DibImage::ToQImage(flipped);
    // Both flags together equal one mirror in each direction, i.e. a half turn of the 5 × 3
    // picture.
    EXPECT_EQ(both, plain.mirrored(true, true));
    // The returned DIB is registered with a null owner: the caller's copy is not tied to the
    // image.
    EXPECT_EQ(platform::HandleTable::Instance().FindOwner(flipped), std::optional<platform::HandleOwner>(nullptr));
    image->SetFlags(kImageBusy);
    // GetDIB refuses a busy image with 0, just as GetHistogram does.
    EXPECT_EQ(m_control->GetDIB(handles[0]), 0);
    image->ClearFlags(kImageBusy);
}

TEST_F(ImageAccessTest, PresentationStateLabelsAndIcons)
{
    const std::string file = WriteDicom(m_folder, "ps", {.uid = "9.9", .rows = 4, .columns = 6});
    const auto handles = Load({file});
    CImageObject* image = Image(handles[0]);
    // Drained first, so that only messages from the calls below are counted at the end.
    TakeScreenMessages();
    // Applying a presentation state by SOP UID sets turns, flips, zoom, window and the first
    // label, yet leaves kImageModified clear, as the next checks show.
    EXPECT_TRUE(m_control->ModifyObject("9.9", 2.5, 0.3, 400, 40, 0x2F00, "|O"));
    EXPECT_EQ(image->QuarterTurns(), 3);
    EXPECT_EQ(image->Flags() & (kImageFlipVertical | kImageFlipHorizontal), kImageFlipVertical | kImageFlipHorizontal);
    EXPECT_EQ(image->Flags() & kImageModified, 0u);
    EXPECT_EQ(image->m_zoom, 2.5);
    EXPECT_EQ(image->m_windowWidth, 400);
    EXPECT_EQ(m_control->GetLable(handles[0], 0), "|O");
    // The loaded picture turned by the difference: 6 × 4 becomes 4 × 6.
    const QImage turned = platform::DibImage::ToQImage(image->m_displayDib);
    EXPECT_EQ(turned.width(), 4);
    EXPECT_EQ(turned.height(), 6);
    // An unknown UID changes nothing and returns false.
    EXPECT_FALSE(m_control->ModifyObject("9.9x", 1, 1, 1, 1, 0, ""));
    EXPECT_TRUE(m_control->SetLable(handles[0], 5, "x"));
    // Non-ASCII text survives the round trip through SetLable and GetLable; label 2, never set,
    // reads back empty.
    EXPECT_TRUE(m_control->SetLable(handles[0], 1, "第二"));
    EXPECT_EQ(m_control->GetLable(handles[0], 1), "第二");
    EXPECT_EQ(m_control->GetLable(handles[0], 2), "");
    const auto messages = TakeScreenMessages();
    // Since the drain, exactly two screen messages arrived, and the first asks for a redraw of
    // this very image.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].code, VU_REFRESH_IMAGE);
    EXPECT_EQ(messages[0].param, reinterpret_cast<intptr_t>(image));
    EXPECT_TRUE(m_control->SetIcon("9.9", "/tmp/icon"));
    EXPECT_EQ(image->m_iconPath, "/tmp/icon");
    EXPECT_FALSE(m_control->SetIcon("nope", "/tmp/icon"));
    // The icon is the image's thumbnail DIB handle as an int; an empty UID gives 0.
    EXPECT_EQ(m_control->GetIcon("9.9"), int(image->m_thumbnailDib));
    EXPECT_EQ(m_control->GetIcon(""), 0);
}

TEST_F(ImageAccessTest, PrintImageDrawsThePictureWithItsWindowValues)
{
    const std::string file = WriteDicom(m_folder, "pr", {.uid = "4.4", .rows = 64, .columns = 64, .bits = 16, .fill = 3000});
    const auto handles = Load({file});
    CImageObject* image = Image(handles[0]);
    auto block = std::make_shared<PrintRequestBlock>();
    block->id = "4.4";
    const platform::Handle hd = platform::HandleTable::Instance().Add(platform::HandleKind::PrintRequest, block);
    // Without a painter, PrintImage returns true and draws nothing.
    EXPECT_TRUE(m_control->PrintImage(int(hd)));  // no device context: nothing drawn
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(Qt::black);
    QPainter painter(&page);
    block->painter = &painter;
    block->target = Rect{0, 0, 800, 600};
    block->dib = image->m_displayDib;
    // With painter, target and DIB set, the picture is drawn into the 800 × 600 page; the busy
    // flag it takes is released again, as checked two lines on.
    EXPECT_TRUE(m_control->PrintImage(int(hd)));
    painter.end();
    EXPECT_EQ(image->Flags() & kImageBusy, 0u);
    // The picture fills the middle; the window texts stand at the bottom right.
    int lit = 0;
    // A 100 × 100 sample at the page centre must have over 1000 non-black pixels, so the picture
    // spans the middle.
    for (int y = 250; y < 350; ++y)
        for (int x = 350; x < 450; ++x)
            lit += page.pixel(x, y) != QColor(Qt::black).rgb();
    EXPECT_GT(lit, 1000);
    bool text = false;
    // A search of the bottom-right corner for white pixels stands in for the window texts.
    for (int y = 560; y < 598 && !text; ++y)
        for (int x = 700; x < 798 && !text; ++x)
            text = page.pixel(x, y) == QColor(Qt::white).rgb();
    EXPECT_TRUE(text);
    block->id = "other";
    // Once the block's id no longer names a loaded image, PrintImage returns false.
    EXPECT_FALSE(m_control->PrintImage(int(hd)));
    // The print block's handle is freed under its own kind, which drops the table's hold on the
    // block.
    platform::HandleTable::Instance().Free(hd, platform::HandleKind::PrintRequest);
}

}  // namespace
}  // namespace view_test
