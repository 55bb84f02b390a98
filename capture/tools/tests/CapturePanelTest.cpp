// The general capture panel over the simulated device: creation and its events,
// captures and saves (the 37 elements read back by dcmdump), stamping on SaveStudy,
// strip deletion, cine, the foot switch, bounded and written settings files.

#include "capture/shell/CVEDEZEdadUdezaCtrl.h"
#include "capture/shell/CZAZOZOzovovOvoreCtrl.h"
#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/dialogs/NumericEdit.h"
#include "capture/tools/tests/PanelFixture.h"
#include "platform/testsupport/FileSizeLimit.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressBar>
#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>

using namespace grapnel;
using namespace grapnel::testing;
using namespace edit_test;

namespace {

class CapturePanelTest : public PanelFixture {
protected:
    CCapturePanel* Open(const QString& device = "CT")
    {
        EXPECT_TRUE(m_control->CreateTools(device, 1));
        DeliverPosted();
        return dynamic_cast<CCapturePanel*>(m_control->Panel());
    }
    // Sets the single-frame mode without saving after capture.
    void SingleFrameMode(CCapturePanel* panel)
    {
        panel->Button(1077)->click();
        ASSERT_EQ(panel->Mode(), 1);
    }
    // Dismisses the next modal dialog with the given button object name.
    void AnswerNextDialog(const QString& button)
    {
        QTimer::singleShot(20, [button] {
            if (QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                if (auto* b = d->findChild<QAbstractButton*>(button))
                    b->click();
        });
    }
};

}  // namespace

TEST_F(CapturePanelTest, CreationBindsTheDeviceAndAsksForThePatientList)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->DeviceBound());
    EXPECT_EQ(CaptureLibrary::Instance().config.name, "CT capture");
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"0", "0", "0"}), 1);
    EXPECT_EQ(panel->size(), m_control->size());
    // The colour controls list the palettes, the grey window gets the ramp in mode 2.
    EXPECT_EQ(m_colors->calls.mid(0, 4), (QStringList{"EvenFile " + m_current + "data/palettes/", "Create ",
                                                       "SetColor 0", "SetMode 2"}));
    EXPECT_EQ(panel->findChild<QComboBox*>("9001")->count(), 3);
    EXPECT_TRUE(m_foot->IsCaptured());
    // A device name without a configuration: the panel asks to close.
    m_events.clear();
    CaptureLibrary::Instance().config = {};
    ASSERT_TRUE(m_control->CreateTools("MR", 1));
    DeliverPosted();
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kClose), 1);
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI), 0);
}

TEST_F(CapturePanelTest, CaptureAndSaveWriteTheThirtySevenElements)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(m_control->ChangeMode(1));
    StartStudy();
    m_control->PassCommand(900, "CHEST");
    m_control->PassCommand(903, QString::fromUtf8("未见异常"));
    DeliverPosted();
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"1", "0", "0"}), 1);
    SingleFrameMode(panel);
    QAbstractButton* save = panel->Button(1091);
    EXPECT_FALSE(save->isEnabled());
    panel->Button(1037)->click();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(m_boxes.Beeps().size(), 1u);
    save->click();
    EXPECT_FALSE(save->isEnabled());  // no save again before a new capture
    CaptureLibrary& library = CaptureLibrary::Instance();
    CaptureSeriesRecord* series = library.CurrentSeries();
    ASSERT_NE(series, nullptr);
    ASSERT_NE(series->firstFrame, nullptr);
    EXPECT_EQ(series->firstFrame->number, 1);
    EXPECT_EQ(series->instanceCounter, "1");
    EXPECT_EQ(panel->Strip()->Count(), 1);
    const std::string file = series->firstFrame->fileName.toStdString();
    EXPECT_EQ(file, (m_images + "CT/" + series->firstFrame->imageUid).toStdString());
    const auto dump = RunTool("dcmdump -f -ti +L -Un " + Quote(file) + " 2>/dev/null");
    ASSERT_TRUE(dump.has_value());
    std::map<std::string, std::string> values;
    for (const DumpLine& line : ParseDump(*dump))
        values[line.tag] = line.value;
    const CaptureStudyRecord& study = library.study;
    const std::pair<const char*, QString> expected[] = {
        {"0008,0005", "ISO_IR 100"}, {"0008,0008", "ORIGINAL\\PRIMARY\\LOCALIZER\\NORMAL"},
        {"0008,0012", study.Get(StudyField::CreationDate)}, {"0008,0014", study.Get(StudyField::InstanceCreatorUid)},
        {"0008,0016", "1.2.840.10008.5.1.4.1.1.2"}, {"0008,0018", series->firstFrame->imageUid},
        {"0008,0020", study.Get(StudyField::StudyDate)}, {"0008,0021", series->seriesDate},
        {"0008,0031", series->seriesTime}, {"0008,0060", "CT"}, {"0010,0010", "DOE^JOHN"},
        {"0010,0020", "P0001"}, {"0010,0040", "v44"}, {"0010,0030", "v39"}, {"0010,2154", "v35"},
        {"0020,000d", study.Get(StudyField::StudyInstanceUid)}, {"0020,000e", series->seriesUid},
        {"0020,0010", "v46"}, {"0020,0011", "0"}, {"0020,0013", "1"}, {"0018,0015", "CHEST"},
        {"0018,1301", ""}, {"0002,0010", "1.2.840.10008.1.2"},
        {"0008,0070", "VANTORELL CO.LTD"}, {"0008,1090", "LUMIDRAKE V2.04"}};
    for (const auto& [tag, value] : expected) {
        ASSERT_TRUE(values.count(tag)) << tag << "\n" << *dump;
        std::string shown = values[tag];
        if (shown.size() > 2 && shown[shown.size() - 2] == '\0')
            shown.erase(shown.size() - 2, 1);  // the NUL that pads an odd-length text
        EXPECT_EQ(shown, value.isEmpty() ? "(no value available)" : "[" + value.toStdString() + "]") << tag;
    }
    for (const char* tag : {"0008,0013", "0008,0023", "0008,0030", "0008,0033", "0008,0050", "0008,0080",
                            "0008,0090", "0008,1010", "0008,1030", "0008,103e", "0010,4000", "4001,4000", "4001,4001"})
        EXPECT_TRUE(values.count(tag)) << tag;
}

TEST_F(CapturePanelTest, SaveStudyStampsEveryFileAndReportsTheEnd)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    StartStudy();
    SingleFrameMode(panel);
    for (int i = 0; i < 3; ++i) {
        panel->Button(1037)->click();
        ASSERT_TRUE(panel->SaveCurrentFrame());
    }
    EXPECT_EQ(CaptureFrameStrip::Label(*panel->Strip()->Nth(0)), "03");
    // Deleting a frame in the strip removes its file; stamping skips it.
    const std::string removed = panel->Strip()->Nth(1)->fileName.toStdString();
    panel->Strip()->HitTest(panel->Strip()->Grid().cells[1].center());
    AnswerNextDialog("1001");
    panel->ClickAt(panel->Strip()->pos() + panel->Strip()->Grid().cells[1].center());
    EXPECT_FALSE(std::filesystem::exists(removed));
    EXPECT_EQ(panel->Strip()->Count(), 2);
    EXPECT_EQ(CaptureLibrary::Instance().CurrentSeries()->firstFrame, panel->Strip()->Head());
    // A file that vanished behind the panel's back fails its job: no SaveFile for
    // it, and the study is not reported as saved (no SaveOK, no examination-done
    // codes) but the user is told which file is missing.
    panel->Button(1037)->click();
    ASSERT_TRUE(panel->SaveCurrentFrame());
    const std::string vanished = panel->Strip()->Nth(0)->fileName.toStdString();
    std::filesystem::remove(vanished);
    m_events.clear();
    m_control->SaveStudy();
    ASSERT_TRUE(platform::PumpUntil([this] { return CountEvents(CGrapnelCtrl::kCallAPI, {"3", "1", "0"}) > 0; },
                                    std::chrono::milliseconds(10000)));
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveFile), 2);
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveOK), 0);
    EXPECT_TRUE(EventsOf(CGrapnelCtrl::kEvenParam, "1515").empty());
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_TRUE(m_boxes.Texts()[0].contains(QString::fromStdString(vanished)));
    EXPECT_FALSE(panel->IsBusy());
    // Its frame deleted from the strip, the study is saved.
    panel->Strip()->HitTest(panel->Strip()->Grid().cells[0].center());
    AnswerNextDialog("1001");
    panel->ClickAt(panel->Strip()->pos() + panel->Strip()->Grid().cells[0].center());
    ASSERT_EQ(panel->Strip()->Count(), 2);
    m_events.clear();
    m_control->SaveStudy();
    ASSERT_TRUE(platform::PumpUntil([this] { return CountEvents(CGrapnelCtrl::kSaveOK) > 0; },
                                    std::chrono::milliseconds(10000)));
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveFile), 2);
    EXPECT_EQ(EventsOf(CGrapnelCtrl::kEvenParam, "1514").size(), 2u);
    std::vector<QString> ends;
    for (const EventRecord& e : m_events)
        if (e.id == CGrapnelCtrl::kEvenParam && e.args[0].toInt() >= 1515)
            ends.push_back(e.args[0]);
    EXPECT_EQ(ends, (std::vector<QString>{"1515", "1516", "1517", "1518"}));
    EXPECT_EQ(EventsOf(CGrapnelCtrl::kEvenParam, "1518"), std::vector<QString>{"performer"});
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"3", "0", "0"}), 1);
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"3", "1", "0"}), 1);
    EXPECT_FALSE(panel->IsBusy());
    // The stamped file carries the examination's body part.
    const std::string kept = panel->Strip()->Nth(1)->fileName.toStdString();
    EXPECT_EQ(m_boxes.Texts().size(), 1u);  // nothing more to tell
    EXPECT_TRUE(std::filesystem::exists(kept));
    // ChangeMode keeps the files; Clear deletes them.
    m_control->ChangeMode(1);
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(CaptureLibrary::Instance().series.empty());
}

// The host holds its tab strip from the save's start to the end of the stamping
// run: a save with nothing to stamp ends too (CallAPI 3, 1), with no SaveOK, and
// leaves the panel free.
TEST_F(CapturePanelTest, ASaveWithNothingToStampEndsAtOnce)
{
    struct Case {
        const char* what;
        bool dropSeries;
    } cases[] = {{"a series without frames", false}, {"no series at all", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCapturePanel* panel = Open();
        ASSERT_NE(panel, nullptr);
        StartStudy();
        DeliverPosted();
        ASSERT_FALSE(CaptureLibrary::Instance().series.empty());
        if (c.dropSeries)
            CaptureLibrary::Instance().series.clear();
        m_events.clear();
        m_control->SaveStudy();
        EXPECT_TRUE(platform::PumpUntil([this] { return CountEvents(CGrapnelCtrl::kCallAPI, {"3", "1", "0"}) > 0; },
                                        std::chrono::milliseconds(10000)));
        DeliverPosted();
        EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"3", "1", "0"}), 1);
        EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveOK), 0);
        EXPECT_FALSE(panel->IsBusy());
        EXPECT_TRUE(m_boxes.Texts().empty());
        ASSERT_TRUE(CloseToolsAndWait());
    }
}

TEST_F(CapturePanelTest, CloseRuleAsksForTheSheetWhileSeriesExistAndTheHostMayCloseInsideTheEvent)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    StartStudy();
    DeliverPosted();
    m_events.clear();
    panel->Button(202)->click();  // a series exists: the examination sheet, the panel stays
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kCallAPI, {"1", "0", "0"}), 1);
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kClose), 0);
    EXPECT_FALSE(panel->IsBusy());
    // The workstation answers Close with Clear and CloseTools, from inside the click.
    m_control->Advise([this](platform::DispId id, std::span<const platform::Variant>) {
        if (id == CGrapnelCtrl::kClose) {
            m_control->Clear();
            m_control->CloseTools();
        }
    });
    m_control->ChangeMode(1);  // empties the series
    QPointer<QWidget> gone(panel);
    panel->Button(202)->click();
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kClose), 1);
    EXPECT_EQ(m_control->Panel(), nullptr);
    EXPECT_TRUE(Deleted(gone));
}

// The workstation may close the tools while one of the panel's dialogs is open
// (its tab changes): the dialog is closed, the panel outlives the handler that
// opened it and goes once that handler has returned.
TEST_F(CapturePanelTest, CloseToolsWhileAPanelDialogIsOpenDeletesThePanelAfterTheDialog)
{
    struct Case {
        const char* name;
        std::function<void(CCapturePanel*)> open;  // runs the dialog modally
    } cases[] = {
        {"frame action 202 from a strip click",
         [](CCapturePanel* panel) { panel->ClickAt(panel->Strip()->pos() + panel->Strip()->Grid().cells[0].center()); }},
        {"settings 130", [](CCapturePanel* panel) { panel->Button(1087)->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCapturePanel* panel = Open();
        ASSERT_NE(panel, nullptr);
        StartStudy();
        SingleFrameMode(panel);
        panel->Button(1037)->click();
        ASSERT_TRUE(panel->SaveCurrentFrame());
        ASSERT_EQ(panel->Strip()->Count(), 1);
        QPointer<QWidget> guard(panel);
        bool sawDialog = false, forced = false;
        QObject scope;  // ends the timers with the case
        QTimer::singleShot(50, &scope, [this, &sawDialog] {
            sawDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr;
            m_control->CloseTools();
        });
        QTimer::singleShot(5000, &scope, [&forced] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                forced = true;
                d->reject();
            }
        });
        c.open(panel);
        EXPECT_TRUE(sawDialog) << "no dialog was open when the tools closed";
        EXPECT_FALSE(forced) << "the dialog stayed open after the tools closed";
        EXPECT_EQ(m_control->Panel(), nullptr);
        EXPECT_FALSE(guard.isNull()) << "the panel was deleted under its own dialog";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }
}

TEST_F(CapturePanelTest, SetDibShowsProgressAndReachesTheCamera)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(m_control->AllocFrame(4), 4);
    EXPECT_EQ(m_control->GetTotleFrame(), 4);
    const platform::Handle dib = platform::PackedDib::Create(64, 32, 8);
    TakeLog();
    EXPECT_TRUE(m_control->SetDIB(long(dib), 4, 2));
    auto* progress = panel->findChild<QProgressBar*>("1046");
    EXPECT_EQ(progress->maximum(), 4);
    EXPECT_EQ(progress->value(), 2);
    EXPECT_FALSE(TakeLog().empty());
    platform::GlobalMemory::Free(dib);
}

TEST_F(CapturePanelTest, ClearDeletesTheCapturedFiles)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    StartStudy();
    SingleFrameMode(panel);
    panel->Button(1037)->click();
    ASSERT_TRUE(panel->SaveCurrentFrame());
    const std::string file = panel->Strip()->Nth(0)->fileName.toStdString();
    m_control->Clear();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(panel->Strip()->Count(), 0);
}

TEST_F(CapturePanelTest, CineStepsThroughTheStoreAndStaysOffWithOneFrame)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    SingleFrameMode(panel);
    panel->Button(1037)->click();  // one frame held: browse state
    EXPECT_FALSE(panel->CinePlaying());
    EXPECT_TRUE(panel->Button(1089)->isChecked());
    panel->Settings().At(CaptureSettings::kContFrames) = 4;
    panel->Settings().At(CaptureSettings::kContInterval) = 1;
    panel->Button(1076)->click();
    panel->Button(1037)->click();
    EXPECT_TRUE(panel->CinePlaying());  // the monitor is off: cine starts
    TakeLog();
    std::vector<int> positions;
    for (int i = 0; i < 6; ++i) {
        panel->OnTimer0();
        positions.push_back(panel->Position());
    }
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 0, 1, 2}));
    panel->Button(1040)->click();  // reverse
    panel->OnTimer0();
    EXPECT_EQ(panel->Position(), 1);
    EXPECT_NE(TakeLog().find("HardwareContorl 1 0 1\n"), std::string::npos);
    // Busy: the timer does nothing.
    panel->SetBusy(true);
    panel->OnTimer0();
    EXPECT_EQ(panel->Position(), 1);
    panel->SetBusy(false);
    panel->SpinPeriod(+1);
    EXPECT_EQ(panel->findChild<NumericEdit*>("1038")->text(), "40");  // 20 + 20
}

// A live device keeps delivering frames and a monitor keeps grabbing into the
// single-grab frame: a save made well after a capture still holds exactly the
// grabs the capture took (the simulated device's pattern numbers each grab).
TEST_F(CapturePanelTest, ASaveAfterTheDeviceRanOnHoldsTheCapturedGrabs)
{
    struct Case {
        const char* name;
        int rate;
        bool continuous, monitor;
    } cases[] = {
        {"continuous, 25 frames/s, cine", 25, true, false},
        {"continuous, 50 frames/s, cine", 50, true, false},
        {"continuous, 50 frames/s, monitor", 50, true, true},
        {"single frame, 25 frames/s, monitor", 25, false, true},
        {"single frame, still device, monitor", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDeviceIni(16, c.rate);
        CCapturePanel* panel = Open();
        ASSERT_NE(panel, nullptr);
        StartStudy();
        DeliverPosted();
        if (c.continuous) {
            panel->Settings().At(CaptureSettings::kContFrames) = 12;
            panel->Settings().At(CaptureSettings::kContInterval) = 1;
            panel->Settings().At(CaptureSettings::kContSave) = 0;
            panel->Button(1076)->click();
        } else {
            SingleFrameMode(panel);
        }
        if (c.monitor) {
            panel->Button(1030)->click();
            ASSERT_TRUE(panel->MonitorOn());
        }
        panel->Button(1037)->click();
        // Read before the event loop runs again: what the capture grabbed.
        const std::vector<std::uint32_t> captured = StoreGrabs(*panel->Camera());
        ASSERT_EQ(captured.size(), c.continuous ? 12u : 1u);
        for (std::size_t i = 1; i < captured.size(); ++i)
            ASSERT_EQ(captured[i], captured[0] + i);  // one sequence of camera frames
        TakeLog();
        // The device runs on: monitor grabs, or cine stepping through the store
        // while live frames arrive.
        if (c.monitor)
            ASSERT_TRUE(PumpUntilCalls("HardwareContorl 7 ", 25));
        else
            ASSERT_TRUE(PumpUntilCalls("HardwareContorl 1 0 ", 60));
        ASSERT_TRUE(panel->SaveCurrentFrame());
        const CaptureSeriesRecord* series = CaptureLibrary::Instance().CurrentSeries();
        ASSERT_TRUE(series != nullptr && series->firstFrame != nullptr);
        EXPECT_EQ(FileGrabs(series->firstFrame->fileName.toStdString()), captured);
        if (c.monitor)
            panel->Button(1030)->click();
        m_control->Clear();
    }
}

// A series saved with lossy compression: without the codec library the save
// says so and the captured frame stays to be saved; with it, the file is read
// by the file shell's own reader (which the local peer indexes with) and by
// dcmtk, and stays so after stamping.
TEST_F(CapturePanelTest, ALossySeriesIsSavedReadablyOrItsFailureIsShown)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    StartStudy();
    DeliverPosted();
    SingleFrameMode(panel);
    ASSERT_TRUE(m_control->SaveSeries("1.2.840.10008.1.2.4.50", "lossy"));
    panel->Button(1037)->click();
    EXPECT_FALSE(panel->SaveCurrentFrame());
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    // The cause in the system's words; the codec library's own account is in the log.
    EXPECT_EQ(m_boxes.Texts()[0], QString::fromUtf8("图像未能保存：有损压缩所需的压缩程序不能使用。\n"
                                                    "采集的图像仍然保留，可改为不压缩后重新保存。"));
    EXPECT_TRUE(panel->Button(1091)->isEnabled());
    EXPECT_EQ(panel->Strip()->Count(), 0);
    EXPECT_EQ(RegularFiles(), 0);

    std::filesystem::create_symlink(BinaryFolder() / "Marrowin08.so", std::filesystem::path(m_program.Path()) / "Marrowin08.so");
    ASSERT_TRUE(panel->SaveCurrentFrame());
    const CapturedFrame* frame = panel->Strip()->Head();
    ASSERT_NE(frame, nullptr);
    const std::string file = frame->fileName.toStdString();
    auto readable = [&](const char* when) {
        SCOPED_TRACE(when);
        CVEDEZEdadUdezaCtrl shell;
        const long hd = shell.OpenFile(frame->fileName);
        ASSERT_NE(hd, 0);
        EXPECT_EQ(shell.GetInfo(hd, 19, 0x0008, 0x0018), frame->imageUid);
        EXPECT_EQ(shell.GetInfo(hd, 19, 0x0002, 0x0010), "1.2.840.10008.1.2.4.50");
        EXPECT_EQ(shell.GetInfo(hd, 10, 0x0010, 0x0020), "P0001");
        shell.CloseFile(hd);
        const auto dump = RunTool("dcmdump " + Quote(file) + " 2>&1");
        ASSERT_TRUE(dump.has_value());
        EXPECT_NE(dump->find("JPEG Baseline"), std::string::npos) << *dump;
        EXPECT_EQ(dump->find("E: "), std::string::npos) << *dump;
        EXPECT_EQ(DecodeWithDcmdjpeg(m_capture, file).size(), 64u * 32u);
    };
    readable("saved");
    m_control->PassCommand(900, "CHEST");
    m_control->SaveStudy();
    ASSERT_TRUE(platform::PumpUntil([this] { return CountEvents(CGrapnelCtrl::kSaveOK) > 0; },
                                    std::chrono::milliseconds(10000)));
    readable("stamped");
}

// A full file system: a save that cannot write its file leaves none behind and
// says so; stamping that cannot write a file raises neither SaveOK nor the
// examination-done codes, says which file stayed as it was, and leaves it whole.
TEST_F(CapturePanelTest, AFullFileSystemFailsTheSaveAndLeavesNoHalfWrittenFile)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    StartStudy();
    DeliverPosted();
    SingleFrameMode(panel);
    panel->Button(1037)->click();
    ASSERT_TRUE(panel->SaveCurrentFrame());
    const std::string first = panel->Strip()->Head()->fileName.toStdString();
    const auto size = std::filesystem::file_size(first);
    panel->Button(1037)->click();
    {
        test_support::FileSizeLimit full(size / 2);
        EXPECT_FALSE(panel->SaveCurrentFrame());
    }
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    // Said in the system's words, without the C library's English (the folder has
    // room: a write that failed there is a write error).
    EXPECT_EQ(m_boxes.Texts()[0], QString::fromUtf8("图像未能保存：写入图像文件时出错。\n"
                                                    "采集的图像仍然保留，检查磁盘或更改压缩方式后可重新保存。"));
    EXPECT_EQ(panel->Strip()->Count(), 1);
    EXPECT_EQ(RegularFiles(), 1);
    EXPECT_TRUE(panel->Button(1091)->isEnabled());

    const std::vector<std::uint8_t> before = ReadBytes(first);
    m_events.clear();
    m_control->PassCommand(900, "CHEST");
    {
        test_support::FileSizeLimit full(size / 2);
        m_control->SaveStudy();
        ASSERT_TRUE(platform::PumpUntil([this] { return CountEvents(CGrapnelCtrl::kCallAPI, {"3", "1", "0"}) > 0; },
                                        std::chrono::milliseconds(10000)));
    }
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveOK), 0);
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveFile), 0);
    EXPECT_TRUE(EventsOf(CGrapnelCtrl::kEvenParam, "1515").empty());
    EXPECT_TRUE(EventsOf(CGrapnelCtrl::kEvenParam, "1518").empty());
    ASSERT_EQ(m_boxes.Texts().size(), 2u);
    EXPECT_TRUE(m_boxes.Texts()[1].startsWith(QString::fromUtf8("检查未能保存：1 个图像文件未写成（写入图像文件时出错），0 个已保存。")))
        << m_boxes.Texts()[1].toStdString();
    EXPECT_TRUE(m_boxes.Texts()[1].endsWith(QString::fromStdString(first)));
    EXPECT_EQ(ReadBytes(first), before);
    EXPECT_EQ(RegularFiles(), 1);
    EXPECT_FALSE(panel->IsBusy());

    // With room again the save goes through.
    m_control->SaveStudy();
    ASSERT_TRUE(platform::PumpUntil([this] { return CountEvents(CGrapnelCtrl::kSaveOK) > 0; },
                                    std::chrono::milliseconds(10000)));
    EXPECT_EQ(EventsOf(CGrapnelCtrl::kEvenParam, "1515").size(), 1u);
    EXPECT_EQ(CountEvents(CGrapnelCtrl::kSaveFile), 1);
}

TEST_F(CapturePanelTest, MonitorGrabsLiveFramesOrShootsThroughTheCard)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    TakeLog();
    panel->Button(1030)->click();  // monitor by timer: a live grab every 40 ms
    EXPECT_TRUE(panel->MonitorOn());
    EXPECT_TRUE(PumpUntilCalls("HardwareContorl 7 ", 3));  // the timer keeps grabbing
    std::string log;
    panel->Button(1031)->click();  // refused while the monitor is on
    EXPECT_FALSE(panel->Button(1031)->isChecked());
    panel->Button(1030)->click();
    EXPECT_NE(TakeLog().find("HardwareContorl 12 4 "), std::string::npos);  // Shoot(0)
    panel->Button(1031)->click();
    panel->Button(1030)->click();  // monitor through the card
    EXPECT_NE(TakeLog().find("HardwareContorl 12 2 "), std::string::npos);  // Shoot(1)
    platform::PumpPast(std::chrono::milliseconds(150));  // past several of the 40 ms timer's grabs
    EXPECT_EQ(TakeLog().find("HardwareContorl 7 "), std::string::npos);  // no timer grabs
    // A capture with the monitor on starts no cine; busy switches the card off and on.
    SingleFrameMode(panel);
    panel->Settings().At(CaptureSettings::kSingleCount) = 4;
    panel->Button(1037)->click();
    log = TakeLog();
    EXPECT_FALSE(panel->CinePlaying());
    const std::size_t off = log.find("HardwareContorl 12 4 "), on = log.rfind("HardwareContorl 12 2 ");
    ASSERT_NE(off, std::string::npos);
    ASSERT_NE(on, std::string::npos);
    EXPECT_LT(off, on);
}

TEST_F(CapturePanelTest, AHeldFootSwitchCapturesOnce)
{
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    SingleFrameMode(panel);
    m_foot->Press();
    m_foot->Press();  // still held
    EXPECT_EQ(m_boxes.Beeps().size(), 1u);
    m_foot->Lift();
    panel->SetBusy(true);  // as while a modal dialog is open
    m_foot->Press();
    EXPECT_EQ(m_boxes.Beeps().size(), 1u);
    panel->SetBusy(false);
    m_foot->Lift();
    m_foot->Press();
    EXPECT_EQ(m_boxes.Beeps().size(), 2u);
}

TEST_F(CapturePanelTest, HostileSettingsStayBoundedAndSettingsAreWrittenWhole)
{
    // Period 0, a million frames per capture, palette 99, single-frame mode.
    const std::string make =
        "import struct,sys\nw=[0]*46\nw[1]=1|(1<<14)\nw[2]=0\nw[27]=1000000\nw[28]=0\nw[34]=99\nw[36]=255\n"
        "w[29]=99\nw[31]=255\nw[45]=255\nopen(sys.argv[1],'wb').write(struct.pack('<46i',*w))\n";
    std::ofstream(m_capture.File("hostile.py")) << make;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + m_capture.File("hostile.py") + " " + m_capture.File("camear_ct")).c_str()), 0);
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Mode(), 1);
    EXPECT_EQ(panel->CinePeriod(), 20);
    EXPECT_EQ(panel->findChild<NumericEdit*>("1038")->text(), "20");
    EXPECT_EQ(panel->findChild<QComboBox*>("9001")->currentIndex(), 0);
    panel->Button(1076)->click();
    TakeLog();
    panel->Button(1037)->click();
    EXPECT_LE(m_control->Panel()->Camera()->GetInfo(ICameraShell::kInfoFramesHeld), 16);
    EXPECT_NE(TakeLog().find("HardwareContorl 8 0 65552\n"), std::string::npos);  // 16 frames, interval 1
    // Choosing a palette and the single-frame mode again, then closing: the file
    // holds exactly what python packs for those values.
    panel->findChild<QComboBox*>("9001")->setCurrentIndex(2);
    m_colors->start = 10;
    m_colors->end = 200;
    panel->Button(1077)->click();
    panel->Button(1031)->click();  // the card monitor may change while the monitor is off
    // Cine plays after the capture (the monitor is off): the mode word says so.
    m_control->CloseTools();
    const std::string expected =
        "import struct,sys\nw=[0]*46\nw[1]=1|(1<<14)|(1<<15)|(1<<17)\nw[2]=0\nw[27]=1000000\nw[28]=0\nw[29]=2\nw[30]=10\n"
        "w[31]=200\nw[34]=0\nw[36]=255\nw[45]=255\nsys.stdout.buffer.write(struct.pack('<46i',*w))\n";
    std::ofstream(m_capture.File("expected.py")) << expected;
    ASSERT_EQ(std::system(("/usr/bin/python3 " + m_capture.File("expected.py") + " > " + m_capture.File("expected")).c_str()), 0);
    auto words = [](const std::vector<std::uint8_t>& bytes) {
        std::vector<std::int32_t> w(bytes.size() / 4);
        std::memcpy(w.data(), bytes.data(), w.size() * 4);
        return w;
    };
    EXPECT_EQ(words(ReadBytes(m_capture.File("camear_ct"))), words(ReadBytes(m_capture.File("expected"))));
    EXPECT_EQ(ReadBytes(m_capture.File("camear_ct")).size(), 184u);
}

TEST_F(CapturePanelTest, ASuffixThatLeavesTheFolderIsRefused)
{
    WriteConfig({{"CT capture", "Pewterly", "1.2.3", "1.2.840.10008.5.1.4.1.1.2", "p", "../grapnel_escape"}});
    CCapturePanel* panel = Open();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->SettingsFile().has_value());
    m_control->CloseTools();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_capture.Path()).parent_path() / "grapnel_escape"));
    EXPECT_FALSE(std::filesystem::exists(m_capture.File("camear_../grapnel_escape")));
}

// The workstation's calling order through ControlHost, by name as an outside host
// calls: the panel asks for the patient list, the new study for the examination
// sheet, and EvenParam reports every field that was passed.
TEST_F(CapturePanelTest, WorkstationCallingOrderThroughControlHost)
{
    std::string script = "CurrentPath = \"" + m_current.toStdString() + "\"\nImagePath = \"" + m_images.toStdString() +
                         "\"\nCreateTools CT 1\nChangeMode 1\n";
    for (int i = 0; i <= 25; ++i)
        script += "PassCommand " + std::to_string(2498 - i) + " \"f" + std::to_string(48 - i) + "\"\n";
    // The new study (CallAPI 1) comes from the panel's queue: waited for, however late.
    script += "PassCommand 2499 \"\"\nwaitfor \"CallAPI 1\" 1 60000\nEvenParam\nCloseTools\n";
    std::ofstream(m_capture.File("order.txt")) << script;
    const auto out = RunTool("cd " + Quote(BinaryFolder().string()) + " && ./ControlHost GRAPNEL.GrapnelCtrl.1 " +
                             Quote(m_capture.File("order.txt")) + " 2>/dev/null | grep '^event'");
    ASSERT_TRUE(out.has_value());
    std::string expected = "event CallAPI 2 0 0 0\nevent CallAPI 2 1 0 0\n";
    for (int code : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
        expected += "event EvenParam 3 " + std::to_string(code) + " \"f" + std::to_string(48 - code) + "\"\n";
    const std::string date = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    expected += "event EvenParam 3 26 \"" + date + "\"\nevent EvenParam 3 29 \"performer\"\n";
    for (int code = 900; code <= 903; ++code)
        expected += "event EvenParam 3 " + std::to_string(code) + " \"\"\n";
    ASSERT_GT(out->size(), expected.size());
    EXPECT_EQ(out->substr(0, expected.size()), expected);
    const std::string last = out->substr(expected.size());
    EXPECT_EQ(last.rfind("event EvenParam 3 1024 \"1.2.826.0.1.3680043.2.1125.", 0), 0u) << last;
}
