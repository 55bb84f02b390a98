// The study model through the control's methods: grid clamping, series slots,
// PushStack's cap, DeleteSelect's series events, the order of saved states on
// closing, closing a study that is not current, OpenFile's frames, sorting,
// handles of other controls and kinds, and the control going away.

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace view_test {
namespace {

using Msg = RecordingScreen::Message;

// Fixture for the study-model tests: each test drives the control through its public calls, then
// checks the model, the raised events and the messages the recording screen received.
class StudyModelTest : public ControlTest {
protected:
    // Writes a DICOM file into the fixture folder whose UID is "1.2.9." plus the name, so the
    // tests can expect strings such as "LoadModify \"1.2.9.l1\"". The instance number defaults to
    // 1, and the sort test sets it to give the files an order.
    std::string File(const std::string& name, int instance = 1)
    {
        return WriteDicom(m_folder, name, {.uid = "1.2.9." + name, .instance = instance});
    }
};

TEST_F(StudyModelTest, SetViewClampsAndTellsTheScreen)
{
    // Opens an empty new study so that the control has a current study and a screen for SetView to
    // address.
    m_control->OpenDicom(m_control->NewDicom());
    // Drains the messages from opening, so that the next check sees only what SetView sent.
    TakeScreenMessages();
    // Out-of-range sizes are clamped rather than refused: 0 columns becomes 1 and 12 rows becomes
    // 9, and the call still returns TRUE.
    EXPECT_TRUE(m_control->SetView(0, 12));
    EXPECT_EQ(ViewStateCols(m_control->ViewState()), 1);
    EXPECT_EQ(ViewStateRows(m_control->ViewState()), 9);
    // The layout command packs columns into the high 16 bits and rows into the low 16, so 1 column
    // and 9 rows give (1 << 16) | 9 = 65545.
    EXPECT_EQ(TakeScreenMessages(), (std::vector<Msg>{{1, 0, ViewMessage::Command, VC_LAYOUT, (1 << 16) | 9}}));
    // Values inside the range, 3 by 8, are kept as given.
    m_control->SetView(3, 8);
    EXPECT_EQ(ViewStateCols(m_control->ViewState()), 3);
    EXPECT_EQ(ViewStateRows(m_control->ViewState()), 8);
}

TEST_F(StudyModelTest, AddFileSlotsAndRefusals)
{
    const std::string a = File("a");
    // Two series: slot 0 holds one image and slot 1 holds two.
    const int study = MakeStudy({{a}, {a, a}});
    EXPECT_TRUE(m_control->AddFile(study, QString::fromStdString(a), 7));  // becomes slot 2
    // GetInfo(0, 13) reads the series count. It rises from 2 to 3 because the index 7 past the end
    // opened a new series.
    EXPECT_EQ(m_control->GetInfo(0, 13), 3);
    EXPECT_EQ(SeriesHandles(study, 2).size(), 1u);
    EXPECT_EQ(SeriesHandles(study, 1).size(), 2u);
    // Nothing added: FALSE.
    EXPECT_FALSE(m_control->AddFile(0, "x", 0));
    // An empty path is refused before any file is read.
    EXPECT_FALSE(m_control->AddFile(study, "", 0));
    EXPECT_FALSE(m_control->AddFile(study, "x", -1));
    // The handle just after the study's own is one the model never gave out, so it is refused like
    // any unknown handle.
    EXPECT_FALSE(m_control->AddFile(study + 1, "x", 0));
    // 1 + 2 + 1 images: none of the four refused calls added anything.
    EXPECT_EQ(m_control->Model().ImageCount(), 4);
}

TEST_F(StudyModelTest, PushStackKeepsTheGridAndSavesDroppedStates)
{
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(File("p" + std::to_string(i)));
    // One series of four images, which the 2 by 2 grid set below fills exactly.
    const int study = MakeStudy({{files[0], files[1], files[2], files[3]}});
    const std::vector<int> before = SeriesHandles(study, 0);
    // The stack's last image gets a recognizable UID and the modified flag, so that its saved
    // state can be picked out when PushStack drops it.
    Image(before[3])->m_sopInstanceUid = "oldest";
    Image(before[3])->SetFlags(kImageModified);
    m_control->SetView(2, 2);
    // Drains earlier events so that the first event left is the one the push raised.
    TakeEvents();
    EXPECT_TRUE(m_control->PushStack(study, QString::fromStdString(files[4])));
    const std::vector<int> after = SeriesHandles(study, 0);
    ASSERT_EQ(after.size(), 4u);
    // The new image goes in front, the old first three shift back by one slot, and the old fourth
    // falls off, keeping the series at four.
    EXPECT_EQ(std::vector<int>(after.begin() + 1, after.end()), std::vector<int>(before.begin(), before.begin() + 3));
    EXPECT_TRUE(Image(after[0])->IsLoaded());  // loaded at once
    EXPECT_EQ(Image(after[0])->m_sopInstanceUid, "1.2.9.p4");
    EXPECT_EQ(Image(before[3]), nullptr);  // its handle is gone
    const auto events = TakeEvents();
    ASSERT_GE(events.size(), 1u);
    // The dropped modified image raises SaveModify with its UID before anything else.
    EXPECT_EQ(events[0].rfind("SaveModify \"oldest\"", 0), 0u) << events[0];
    // After a push the LUT thread runs but no loader does, since the new image was already loaded
    // inside the call.
    EXPECT_TRUE(m_control->HasLutThread());
    EXPECT_FALSE(m_control->HasLoader());
}

TEST_F(StudyModelTest, DeleteSelectRemovesEmptiedSeriesWithTheirIndexAtRemoval)
{
    const std::string a = File("d");
    // Four series holding 1, 2, 1 and 1 images, all from the same file, so every deleted picture
    // carries the same UID.
    const int study = MakeStudy({{a}, {a, a}, {a}, {a}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    // Marks the three images of slots 1 and 2, which empties both series.
    for (size_t slot : {1u, 2u})
        for (int h : SeriesHandles(study, slot))
            Image(h)->SetFlags(kImageMarked);
    TakeEvents();
    TakeScreenMessages();
    EXPECT_TRUE(m_control->DeleteSelect());
    const auto events = TakeEvents();
    // Each marked image raises its own DeletePicture before any series event.
    std::vector<std::string> expected(3, "DeletePicture \"1.2.9.d\"");
    // Both series report index 1: once slot 1 is removed, the former slot 2 moves down and is
    // itself removed as slot 1.
    expected.push_back("DeleteSeries 1");
    expected.push_back("DeleteSeries 1");
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + std::min<size_t>(5, events.size())), expected);
    // Four series minus two leaves two, and five images minus three leaves two.
    EXPECT_EQ(m_control->GetInfo(0, 13), 2);
    EXPECT_EQ(m_control->Model().ImageCount(), 2);
    // The first screen message after the deletion detaches every view.
    EXPECT_EQ(TakeScreenMessages().front().code, VU_DETACH_ALL);
    EXPECT_FALSE(m_control->DeleteSelect());  // nothing marked
}

TEST_F(StudyModelTest, CloseAllSavesEveryModifiedImageInOrderAndRaisesNoStatus)
{
    const std::string a = File("c");
    // Two studies that share one file; images are numbered id0, id1… in study, slot and stack
    // order.
    const int first = MakeStudy({{a, a}, {a}});
    const int second = MakeStudy({{a}});
    int n = 0;
    for (int study : {first, second})
        for (size_t slot = 0; slot < 2; ++slot)
            for (int h : SeriesHandles(study, slot)) {
                Image(h)->m_sopInstanceUid = "id" + std::to_string(n++);
                // The check follows the increment, so only the second image, id1, stays
                // unmodified.
                if (n != 2)
                    Image(h)->SetFlags(kImageModified);
            }
    TakeEvents();
    // CloseDicom(0) closes every study, current or not.
    EXPECT_TRUE(m_control->CloseDicom(0));
    const auto events = TakeEvents();
    // Exactly the three saves in visiting order, id0, id2 and id3; closing all raises no
    // StatusChange.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("SaveModify \"id0\"", 0), 0u);
    EXPECT_EQ(events[1].rfind("SaveModify \"id2\"", 0), 0u);
    EXPECT_EQ(events[2].rfind("SaveModify \"id3\"", 0), 0u);
    // GetInfo(0, 12) reads the study count, which is now zero.
    EXPECT_EQ(m_control->GetInfo(0, 12), 0);
    EXPECT_EQ(m_control->Model().ImageCount(), 0);
    EXPECT_FALSE(m_control->OpenDicom(first));  // closed handles are refused
}

TEST_F(StudyModelTest, CloseDicomOfAStudyThatIsNotCurrent)
{
    const std::string a = File("n");
    // This study is never opened: its state is saved at close time even though it was never
    // loaded.
    const int other = MakeStudy({{a}});
    Image(SeriesHandles(other, 0)[0])->SetFlags(kImageModified);
    Image(SeriesHandles(other, 0)[0])->m_sopInstanceUid = "1.2.9.n";  // never loaded
    const int current = MakeStudy({{a}, {a}});
    // Another study is made current and its load is awaited, so the close below hits a study
    // beside the current one.
    ASSERT_TRUE(m_control->OpenDicom(current));
    WaitForLoad();
    TakeEvents();
    EXPECT_TRUE(m_control->CloseDicom(other));
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("SaveModify \"1.2.9.n\"", 0), 0u);
    // After the save comes a StatusChange whose first argument is 1, raised for closing a study
    // that is not current.
    EXPECT_EQ(events[1], "StatusChange 1 1 0");
    EXPECT_EQ(m_control->GetInfo(0, 12), 1);
    // The current study is untouched, and its LUT thread keeps running.
    EXPECT_EQ(m_control->CurrentStudy(), m_control->Model().FindStudy(platform::Handle(current)));
    EXPECT_TRUE(m_control->HasLutThread());
    // The handle of a closed study is no longer accepted.
    EXPECT_FALSE(m_control->CloseDicom(other));  // stale now
    EXPECT_TRUE(m_control->CloseDicom(current));
    // Closing the current study, which has nothing modified, raises only the StatusChange.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 1 1 0"}));
    EXPECT_EQ(m_control->CurrentStudy(), nullptr);
}

TEST_F(StudyModelTest, OpenDicomWithoutSeriesMakesAScreenAndNoThread)
{
    const int study = m_control->NewDicom();
    // A study without series still opens and gets a screen of mode 0, but starts neither a loader
    // nor a LUT thread and raises no event.
    EXPECT_TRUE(m_control->OpenDicom(study));
    EXPECT_EQ(m_screens->modesMade, std::vector<int>{0});
    EXPECT_FALSE(m_control->HasLoader());
    EXPECT_FALSE(m_control->HasLutThread());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(StudyModelTest, OpenDicomLoadsAndReportsEachImage)
{
    const std::string a = File("l1"), b = File("l2");
    const int study = MakeStudy({{a, b}});
    TakeEvents();
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    const auto events = TakeEvents();
    // The load starts with StatusChange 4 1 1 before any image reports.
    EXPECT_EQ(events.front(), "StatusChange 4 1 1");
    EXPECT_NE(std::find(events.begin(), events.end(), "LoadModify \"1.2.9.l1\""), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "LoadModify \"1.2.9.l2\""), events.end());
    for (int h : SeriesHandles(study, 0))
        EXPECT_TRUE(Image(h)->IsLoaded());
}

// Each image raises LoadModify once, in stack order, before the load's end, and
// its redraw request reaches the screen; with an overlay script naming a value,
// the value is read from the file before LoadModify, without one the attribute
// and decode-start steps are taken in one call to the control.
TEST_F(StudyModelTest, LoadModifyOncePerImageInOrderWithAndWithoutOverlayValues)
{
    // Each pass first removes the script folder, so the pass without a script never sees the file
    // the other pass wrote.
    for (const bool script : {false, true}) {
        SCOPED_TRACE(script ? "overlay script naming the instance UID" : "no overlay script");
        std::filesystem::remove_all(m_folder + "/script");
        if (script) {
            std::filesystem::create_directories(m_folder + "/script");
            // The value line names tag (0008,0018), the SOP Instance UID, so every overlay item
            // should read back the image's own UID.
            std::ofstream(m_folder + "/script/SC.script") << "[default]\nitem=1\n[value]\n0x0008,0x0018,0,0,0,0,\"%s\"\n";
        }
        // The tag keeps the file names and UIDs of the two passes apart; instance numbers run from
        // 1 to 4 in stack order.
        const std::string tag = script ? "s" : "n";
        std::vector<std::string> files;
        for (int i = 0; i < 4; ++i)
            files.push_back(File(tag + std::to_string(i), i + 1));
        const int study = MakeStudy({files});
        // Drains events and messages from earlier passes so that only this open's output is
        // checked.
        TakeEvents();
        TakeScreenMessages();
        ASSERT_TRUE(m_control->OpenDicom(study));
        WaitForLoad();
        std::vector<std::string> loads;
        const auto events = TakeEvents();
        for (const auto& e : events)
            if (e.rfind("LoadModify", 0) == 0)
                loads.push_back(e);
        std::vector<std::string> expected;
        for (int i = 0; i < 4; ++i)
            expected.push_back("LoadModify \"1.2.9." + tag + std::to_string(i) + "\"");
        // An exact match: four LoadModify events in stack order, none repeated or missing.
        EXPECT_EQ(loads, expected);
        // The load ends with StatusChange 0 1 0, after every LoadModify.
        EXPECT_EQ(events.back(), "StatusChange 0 1 0");
        std::vector<intptr_t> refreshed;
        for (const auto& m : TakeScreenMessages())
            if (m.message == ViewMessage::Update && m.code == VU_REFRESH_IMAGE)
                refreshed.push_back(m.param);
        std::vector<intptr_t> images;
        for (int h : SeriesHandles(study, 0)) {
            CImageObject* image = Image(h);
            images.push_back(reinterpret_cast<intptr_t>(image));
            EXPECT_TRUE(image->IsLoaded());
            if (script) {
                ASSERT_EQ(image->m_overlay.m_items.size(), 1u);
                EXPECT_EQ(image->m_overlay.m_items[0].value, image->m_sopInstanceUid);
            } else {
                EXPECT_TRUE(image->m_overlay.m_items.empty());
            }
        }
        // One redraw per image, in stack order, and only for these images.
        EXPECT_EQ(refreshed, images);
        // Closing here means the next pass opens its study with the first one gone.
        EXPECT_TRUE(m_control->CloseDicom(study));
    }
}

// A loader's posted redraw request whose image was deleted while it waited in the
// queue reaches no screen; one for a live image does.
TEST_F(StudyModelTest, PostedRedrawRequestOfADeletedImageIsDropped)
{
    const int study = MakeStudy({{File("r1"), File("r2")}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    // Waiting for both the load and the rest means no loader request is still queued to mix with
    // the two posted below.
    WaitForLoad();
    WaitForRest();
    const auto handles = SeriesHandles(study, 0);
    auto* live = Image(handles[0]);
    auto* doomed = Image(handles[1]);
    TakeScreenMessages();
    // Posts the same command a loader would post once an image is ready, naming the image by
    // address.
    m_control->PostViewMessage(ViewMessage::Command, VC_IMAGE_READY, reinterpret_cast<intptr_t>(doomed));
    m_control->PostViewMessage(ViewMessage::Command, VC_IMAGE_READY, reinterpret_cast<intptr_t>(live));
    // Deleted before the queue is served (the control's own deletions serve it first).
    m_control->Model().DeleteImage(doomed);
    // A handle of 0 shows the model no longer knows the image when the queue is served.
    ASSERT_EQ(m_control->Model().HandleOf(doomed), 0u);
    // The live image's request, posted after the other, is served after it.
    const intptr_t liveParam = reinterpret_cast<intptr_t>(live);
    std::vector<intptr_t> refreshed;
    // Pumps until the live image's refresh arrives, collecting every refresh seen on the way.
    EXPECT_TRUE(platform::PumpUntil(
        [&] {
            for (const auto& m : TakeScreenMessages())
                if (m.message == ViewMessage::Update && m.code == VU_REFRESH_IMAGE)
                    refreshed.push_back(m.param);
            return std::find(refreshed.begin(), refreshed.end(), liveParam) != refreshed.end();
        },
        std::chrono::seconds(30)));
    // Only the live image was refreshed; the deleted one's request produced nothing.
    EXPECT_EQ(refreshed, std::vector<intptr_t>{liveParam});
}

TEST_F(StudyModelTest, OpenFileRaisesOneEventPerFrame)
{
    // A single file holding three frames.
    const std::string file = WriteDicom(m_folder, "mf", {.uid = "7.7", .frames = 3});
    ASSERT_FALSE(file.empty());
    // OpenFile returns 0 here and for the missing file below, so its events, not its result, show
    // whether anything was read.
    EXPECT_EQ(m_control->OpenFile(QString::fromStdString(file)), 0);
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(events[f].rfind("EvenFrame " + std::to_string(f) + " 3 ", 0), 0u) << events[f];
    EXPECT_NE(events[0].substr(12), " 0");
    EXPECT_EQ(m_control->OpenFile("/no/such/file.dcm"), 0);
    // A missing file raises no event.
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(StudyModelTest, SortImageOrdersByInstanceNumber)
{
    // Inserted with instance numbers 3, 1, 2, so sorting has something to reorder.
    const int study = MakeStudy({{File("s3", 3), File("s1", 1), File("s2", 2)}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    TakeScreenMessages();
    EXPECT_TRUE(m_control->SortImage());
    std::vector<int> numbers;
    for (int h : SeriesHandles(study, 0))
        numbers.push_back(Image(h)->m_instanceNumber);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
    // Sorting sends exactly one message, detaching every view.
    EXPECT_EQ(TakeScreenMessages(), (std::vector<Msg>{{1, 0, ViewMessage::Update, VU_DETACH_ALL, 0}}));
    // A second sort of the now-ordered stack returns FALSE.
    EXPECT_FALSE(m_control->SortImage());
}

TEST_F(StudyModelTest, ForeignStaleAndOtherKindHandlesGetTheFailureResult)
{
    const std::string a = File("f");
    // A second control with a model of its own; its handles must not be taken for this control's.
    CTessarinCtrl other;
    const int theirStudy = other.NewDicom();
    other.AddFile(theirStudy, QString::fromStdString(a), 0);
    const int theirImage = int(other.Model().HandleOf(other.CurrentStudy()->series[0]));
    // A live global-memory handle of the Dib kind, which is no study or image.
    const int dib = int(platform::GlobalMemory::Alloc(64, true, nullptr, platform::HandleKind::Dib));
    const int mine = MakeStudy({{a}});
    const int myImage = SeriesHandles(mine, 0)[0];
    // For the study handle, the study-taking calls get the image handle instead, and the
    // image-taking calls get the study, so each call sees a real handle of the wrong kind.
    for (int hd : {theirStudy, theirImage, dib, 12345, myImage + (1 << 18), mine /* a study, not an image */}) {
        SCOPED_TRACE(hd);
        EXPECT_FALSE(m_control->OpenDicom(hd == mine ? myImage : hd));
        EXPECT_FALSE(m_control->CloseDicom(hd == mine ? myImage : hd));
        EXPECT_FALSE(m_control->AddFile(hd == mine ? myImage : hd, "x", 0));
        EXPECT_FALSE(m_control->PushStack(hd == mine ? myImage : hd, "x"));
        EXPECT_FALSE(m_control->ChangeObject(hd == mine ? myImage : hd, "x"));
        EXPECT_EQ(m_control->GetInfo(hd, 3), -1);
        EXPECT_EQ(m_control->GetLable(hd, 0), "");
        EXPECT_FALSE(m_control->SetLable(hd, 0, "x"));
        EXPECT_EQ(m_control->GetUID(hd), "");
        EXPECT_EQ(m_control->GetModality(hd), "");
        EXPECT_EQ(m_control->GetDIB(hd), 0);
        EXPECT_FALSE(m_control->Copy(hd));
        EXPECT_FALSE(m_control->SaveBitmap(hd, QString::fromStdString(m_folder + "/x.bmp")));
        EXPECT_EQ(m_control->GetHistogram(hd), 0);
        EXPECT_FALSE(m_control->PrintImage(hd));
    }
    // Each control still has its one study, so none of the refused calls closed anything.
    EXPECT_EQ(m_control->GetInfo(0, 12), 1);
    EXPECT_EQ(other.GetInfo(0, 12), 1);
    platform::GlobalMemory::Free(platform::Handle(dib));
}

TEST_F(StudyModelTest, DestructionReportsThenSavesStates)
{
    const std::string a = File("x");
    const int study = MakeStudy({{a}});
    Image(SeriesHandles(study, 0)[0])->SetFlags(kImageModified);
    TakeEvents();
    // Destroying the control raises StatusChange 5 1 0 first, then saves the modified image's
    // state.
    m_control.reset();
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "StatusChange 5 1 0");
    EXPECT_EQ(events[1].rfind("SaveModify", 0), 0u);
}

}  // namespace
}  // namespace view_test

namespace view_test {
namespace {

TEST_F(StudyModelTest, OpenRefusedWhileAnotherWaits)
{
    const int study = MakeStudy({{WriteDicom(m_folder, "g", {.uid = "3.9"})}});
    // While the guard is set, OpenDicom returns FALSE and leaves the studies as they were.
    view_module::OpenCloseGuard() = true;  // as during a wait of OpenDicom or CloseDicom
    EXPECT_FALSE(m_control->OpenDicom(study));
    EXPECT_EQ(m_control->GetInfo(0, 12), 1);
    view_module::OpenCloseGuard() = false;
    EXPECT_TRUE(m_control->OpenDicom(study));
}

// A host closes from the load-finished event (the workstation does), and that
// event may come while OpenDicom or CloseDicom waits for threads with the
// open/close guard held. The close is kept, not refused: it runs when the
// waiting call lets the guard go, never inside it.
TEST_F(StudyModelTest, ACloseAskedWhileAnotherWaitsIsCarriedOutAfterIt)
{
    // One way of closing, and the waiting call to ask it in.
    struct Case {
        const char* name;
        bool closeAll;          // CloseDicom(0), else CloseDicom(current study)
        bool duringClose;       // asked while CloseDicom(current) waits, else OpenDicom
    };
    const Case cases[] = {
        {"close all while opening", true, false},
        {"close current while opening", false, false},
        {"close all while closing", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass makes fresh studies. The other study shows whether the close took everything
        // or only the current study.
        const int other = MakeStudy({{WriteDicom(m_folder, "o", {.uid = "3.7.1"})}});
        const int study = MakeStudy({{WriteDicom(m_folder, "g1", {.uid = "3.7.2"}),
                                      WriteDicom(m_folder, "g2", {.uid = "3.7.3"})}});
        // One modified image, so the close it asks for raises exactly one SaveModify.
        Image(SeriesHandles(study, 0)[1])->SetFlags(kImageModified);
        // Closing during CloseDicom needs a current study first; the opening case opens inside the
        // checked call.
        if (c.duringClose) {
            ASSERT_TRUE(m_control->OpenDicom(study));
        }
        TakeEvents();
        // The screen message sent inside the waiting call brings the loader's
        // load-finished notice with it, as a pumped message would.
        const int awaited = c.duringClose ? VU_DETACH_ALL : VU_SHOW_FROM;
        int studiesInside = -1;
        bool asked = false;
        // Raises the load-finished event only while the guard is held, that is, from inside the
        // waiting call.
        m_screens->onMessage = [&](const RecordingScreen::Message& m) {
            if (m.message == ViewMessage::Update && m.code == awaited && view_module::OpenCloseGuard().load())
                m_control->SendViewMessage(ViewMessage::Event, VE_LOAD_FINISHED, 0);
        };
        auto connection = m_control->Events().Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
            // Only the first load-finished StatusChange asks for the close, so any later one does
            // nothing.
            if (id == CTessarinCtrl::kStatusChange && args[0].ToI4() == 0 && !asked) {
                asked = true;
                EXPECT_TRUE(m_control->CloseDicom(c.closeAll ? 0 : study));
                // Two studies still exist inside the handler: the close was kept, not carried out.
                studiesInside = m_control->GetInfo(0, 12);  // nothing closed from under the waiting call
            }
        });
        if (c.duringClose)
            EXPECT_TRUE(m_control->CloseDicom(study));
        else
            EXPECT_TRUE(m_control->OpenDicom(study));
        // Unhooks the screen and the event sink so the next pass starts without them.
        m_screens->onMessage = nullptr;
        m_control->Events().Unadvise(connection);
        EXPECT_TRUE(asked);
        EXPECT_EQ(studiesInside, 2);
        EXPECT_FALSE(m_control->HasLoader());
        EXPECT_FALSE(m_control->HasLutThread());
        EXPECT_EQ(m_control->CurrentStudy(), nullptr);
        // Closing all leaves no study; closing the current one leaves the other.
        EXPECT_EQ(m_control->GetInfo(0, 12), c.closeAll ? 0 : 1);
        const auto events = TakeEvents();
        const auto at = [&](const std::string& line) {
            return std::find(events.begin(), events.end(), line) - events.begin();
        };
        // The modified image's state is saved once, after the load-finished
        // notice that asked for the close.
        const auto isSave = [](const std::string& e) { return e.rfind("SaveModify ", 0) == 0; };
        EXPECT_EQ(std::count_if(events.begin(), events.end(), isSave), 1);
        // The one save comes after StatusChange 0 1 0, showing the close ran after the notice that
        // asked for it.
        EXPECT_LT(at("StatusChange 0 1 0"), std::find_if(events.begin(), events.end(), isSave) - events.begin());
        if (c.closeAll) {
            EXPECT_FALSE(m_control->CloseDicom(other));  // gone with the rest
        } else {
            // The lookup returns the event count when the line is missing, so this asserts the
            // StatusChange for closing the current study is there.
            EXPECT_LT(at("StatusChange 1 1 0"), std::ptrdiff_t(events.size()));
            // The other study survived, and closing it here clears it for the next pass.
            EXPECT_TRUE(m_control->CloseDicom(other));
        }
        TakeEvents();
    }
}

TEST_F(StudyModelTest, AHostClosingTheStudyFromAnEventDuringALoad)
{
    // The host closes everything when the load finishes, while the control may
    // be inside another call that serves messages.
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(WriteDicom(m_folder, "h" + std::to_string(i), {.uid = "3.8." + std::to_string(i), .rows = 256, .columns = 256, .bits = 16}));
    const int study = MakeStudy({files});
    bool closed = false;
    // The host's handler: on the first load-finished StatusChange it closes every study.
    m_control->Events().Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CTessarinCtrl::kStatusChange && args[0].ToI4() == 0 && !closed) {
            closed = true;
            EXPECT_TRUE(m_control->CloseDicom(0));
        }
    });
    ASSERT_TRUE(m_control->OpenDicom(study));
    // Calls in a loop while loading, so the load-finished event may arrive while the control is
    // inside one of them.
    for (int i = 0; i < 200 && !closed; ++i)
        m_control->AddFile(study, QString::fromStdString(files[0]), 0);  // FALSE once the study is gone
    // Pumps up to 60 seconds in case the loop ended before the load finished; the result is
    // checked on the next line.
    platform::PumpUntil([&] { return closed; }, std::chrono::seconds(60));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(m_control->AddFile(study, QString::fromStdString(files[0]), 0));
    // Closing from inside the event left no image behind.
    EXPECT_EQ(m_control->Model().ImageCount(), 0);
}

}  // namespace
}  // namespace view_test
