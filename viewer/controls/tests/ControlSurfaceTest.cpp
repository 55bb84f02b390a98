// The control's surface around the study methods: properties and the state word,
// ChangeObject's reload, the clipboard copy, the about box, resizing and the
// tool cursors.

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/automation/ClassRegistry.h"
#include "platform/handles/DibImage.h"
#include "platform/loop/RecordingMessageBox.h"
#include "viewer/controls/ToolCursor.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <set>

namespace view_test {
namespace {

using Msg = RecordingScreen::Message;

// Adds nothing to the fixture; each test uses its control, recording screen log and event list as
// SetUp leaves them.
class ControlSurfaceTest : public ControlTest {};

TEST_F(ControlSurfaceTest, PropertiesSetTheStateWord)
{
    // A new control starts with enable flags 1, double flags off and the state word at its initial
    // value.
    EXPECT_EQ(m_control->GetEnableFlags(), 1);
    EXPECT_FALSE(m_control->GetDoubleFlags());
    EXPECT_EQ(m_control->ViewState(), kInitialViewState);
    m_control->SetDoubleFlags(true);
    m_control->SetEnableFlags(0);
    // Double flags on and enable flags 0 add exactly the double-flag bit and the interaction-off
    // bit to the initial word.
    EXPECT_EQ(m_control->ViewState(), kInitialViewState | kViewStateDoubleFlag | kViewStateInteractionOff);
    m_control->SetDoubleFlags(false);
    m_control->SetEnableFlags(5);
    // A nonzero enable value such as 5, with double flags off, brings the word back to its initial
    // value.
    EXPECT_EQ(m_control->ViewState(), kInitialViewState);
    m_control->SetCurrentPath("/data/viewer/");
    EXPECT_EQ(m_control->CurrentPath(), "/data/viewer/");
    EXPECT_TRUE(m_control->IsModified());
    // Through the dispatch table, as a host calls them.
    auto result = m_control->Invoke(3, platform::DispatchKind::PropertyPut, std::vector<platform::Variant>{platform::Variant(2)});
    EXPECT_TRUE(result.ok());
    // Dispid 3 put with the value 2 must reach the view type property.
    EXPECT_EQ(m_control->GetViewType(), 2);
}

TEST_F(ControlSurfaceTest, ChangeObjectSavesAndReloadsTheImage)
{
    const std::string a = WriteDicom(m_folder, "a", {.uid = "1.5.1"});
    const std::string b = WriteDicom(m_folder, "b", {.uid = "1.5.2"});
    const int study = MakeStudy({{a, b}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    // The second image of the first series gets zoom 3 and the modified flag, so ChangeObject has
    // to save it before reloading; the test expects this image to be 1.5.2.
    CImageObject* image = Image(SeriesHandles(study, 0)[1]);
    image->m_zoom = 3.0;
    image->SetFlags(kImageModified);
    // Drains what the open produced, so only ChangeObject's events remain to be checked.
    TakeEvents();
    TakeScreenMessages();
    EXPECT_TRUE(m_control->ChangeObject(study, "1.5.2"));
    const auto events = TakeEvents();
    std::string all;
    for (const auto& e : events)
        all += e + "; ";
    ASSERT_GE(events.size(), 2u) << all;
    // rfind at position 0 is a prefix test: the first event must begin with SaveModify, the uid
    // and the saved zoom 3.
    EXPECT_EQ(events[0].rfind("SaveModify \"1.5.2\" 3 ", 0), 0u) << all;
    // After the reload the zoom is back to 1, the image is loaded again and its modified flag is
    // cleared.
    EXPECT_EQ(image->m_zoom, 1.0);
    EXPECT_TRUE(image->IsLoaded());
    EXPECT_EQ(image->Flags() & kImageModified, 0u);
    EXPECT_TRUE(m_control->HasLutThread());
    EXPECT_FALSE(m_control->HasLoader());
    // An unknown uid still returns true.
    EXPECT_TRUE(m_control->ChangeObject(study, "1.5.9"));  // no such image: shown again only
}

TEST_F(ControlSurfaceTest, CopyPutsThePictureOnTheClipboard)
{
    const std::string a = WriteDicom(m_folder, "c", {.uid = "1.6", .rows = 5, .columns = 7, .fill = 30});
    const int study = MakeStudy({{a}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    const int handle = SeriesHandles(study, 0)[0];
    // Copy gives up on a picture the window/level thread holds: wait until the
    // thread has rendered every picture and rests (the load may end first).
    WaitForRest();
    // Copy needs an image with neither the render nor the busy flag set.
    ASSERT_FALSE(Image(handle)->Flags() & (kImageRender | kImageBusy));
    ASSERT_TRUE(m_control->Copy(handle));
    const QImage copied = QGuiApplication::clipboard()->image();
    const QImage picture = platform::DibImage::ToQImage(Image(handle)->m_displayDib);
    // QSize takes width first, so 7 columns by 5 rows gives (7, 5).
    EXPECT_EQ(copied.size(), QSize(7, 5));
    // Both images are converted to RGB32 so that only the pixels are compared, not the formats.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32));
    // Handle 0 names no image, so Copy returns false.
    EXPECT_FALSE(m_control->Copy(0));
}

TEST_F(ControlSurfaceTest, AboutBoxAndResize)
{
    platform::RecordingMessageBox box;
    // While in scope, the recording box collects the message texts instead of showing a box.
    platform::ScopedMessageBox scoped(box);
    m_control->AboutBox();
    EXPECT_EQ(box.Texts(), QStringList{QStringLiteral("医学影像浏览控件 1.0")});
    // An empty new study is opened so that a screen exists to receive the size message.
    m_control->OpenDicom(m_control->NewDicom());
    m_control->show();
    TakeScreenMessages();
    m_control->resize(300, 200);
    QCoreApplication::processEvents();
    const auto messages = TakeScreenMessages();
    ASSERT_FALSE(messages.empty());
    // VU_SIZE packs the height in the high 16 bits and the width in the low ones: (200 << 16) |
    // 300 is 13107500.
    EXPECT_EQ(messages.back(), (Msg{1, 0, ViewMessage::Update, VU_SIZE, (200 << 16) | 300}));
}

TEST_F(ControlSurfaceTest, EveryToolCursorHasItsOwnShape)
{
    std::set<size_t> shapes;
    for (int id : {223, 224, 227, 232, 235, 239, 240, 242, 243, 244, 245, 246}) {
        const QCursor cursor = tool_cursor::Make(id);
        const QPixmap pixmap = cursor.pixmap();
        ASSERT_FALSE(pixmap.isNull()) << id;
        // Hashing each pixmap's raw bytes into a set lets the final count of 12 show that every id
        // has its own picture.
        shapes.insert(qHash(QByteArray(reinterpret_cast<const char*>(pixmap.toImage().constBits()), pixmap.toImage().sizeInBytes())));
        QImage image = pixmap.toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        // More than 20 visible pixels rules out a blank cursor.
        EXPECT_GT(opaque, 20) << id;
    }
    EXPECT_EQ(shapes.size(), 12u);
    // Ids 228 and 999 fall back to the arrow cursor.
    EXPECT_EQ(tool_cursor::Make(228).shape(), Qt::ArrowCursor);
    EXPECT_EQ(tool_cursor::Make(999).shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace view_test

namespace view_test {
namespace {

TEST_F(ControlSurfaceTest, MadeByProgIdAndCalledByDispid)
{
    platform::ClassRegistry registry;
    ASSERT_TRUE(registry.AddModule(TessarinModule()));
    auto control = registry.CreateByProgId(u"tessarin3.tessarinctrl.1");
    ASSERT_TRUE(control);
    auto hd = control->Invoke(7, platform::DispatchKind::Method, {});
    ASSERT_TRUE(hd.ok());
    EXPECT_GT(hd.value.ToI4().value_or(0), 0);
    auto packed = control->Invoke(26, platform::DispatchKind::Method,
                                  std::vector<platform::Variant>{platform::Variant(0x12345), platform::Variant(2)});
    // Dispid 26 keeps the low 16 bits of 0x12345, which are 0x2345, and puts 2 above them, giving
    // 0x22345.
    EXPECT_EQ(packed.value.ToI4(), 0x22345);
    EXPECT_NE(control->Table().Find(-552, platform::DispatchKind::Method), nullptr);
    for (int dispid = 5; dispid <= 31; ++dispid)
        EXPECT_NE(control->Table().Find(dispid, platform::DispatchKind::Method), nullptr) << dispid;
    for (int dispid = 1; dispid <= 12; ++dispid)
        EXPECT_NE(control->Events().Events().Find(dispid), nullptr) << dispid;
}

TEST_F(ControlSurfaceTest, RunningCineStopsBeforeANewStudy)
{
    m_control->OpenDicom(m_control->NewDicom());
    TakeScreenMessages();
    TakeEvents();
    // Sets the module's running count to 1 so that NewDicom sees a cine playing; the count is
    // reset right away so that nothing after the call depends on it.
    view_module::RunningCinePlayers() = 1;
    m_control->NewDicom();
    view_module::RunningCinePlayers() = 0;
    // NewDicom sends a single VU_STOP_CINE to screen 1 and raises StatusChange 9 0 0.
    EXPECT_EQ(TakeScreenMessages(), (std::vector<Msg>{{1, 0, ViewMessage::Update, VU_STOP_CINE, 0}}));
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 9 0 0"}));
    m_control->NewDicom();  // none running: nothing
    EXPECT_TRUE(TakeScreenMessages().empty());
}

}  // namespace
}  // namespace view_test
