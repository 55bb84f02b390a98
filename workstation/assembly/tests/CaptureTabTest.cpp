// Tab 5 of the running workstation: the real capture control over the simulated
// device behind its adapter, the capture panel's routing, the exam sheet and the
// real local peer. Choosing the tab for an examination passes the exam's fields,
// starts the study and opens the exam sheet filled from the control; a capture
// writes a DICOM file into the peer's image folder; saving the examination from
// the sheet stamps the file, tells the peer (which indexes it), and leaves the tab
// for the study's images. With ASSEMBLY_SHOTS set, the window's picture is written.

#include "workstation/assembly/SecondaryForms.h"
#include "workstation/assembly/tests/WiringFixture.h"
#include "workstation/palette/CExamForm.h"

#include "outside/report_controls/plinthos/CPlinthosCtrl.h"
#include "platform/testsupport/FileSizeLimit.h"

#include "capture/tools/panels/CCapturePanel.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/strip/CaptureFrameStrip.h"
#include "capture/tools/records/CapturedFrame.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

namespace {

using grapnel::CaptureLibrary;
using grapnel::StudyField;
using wiring_testing::RunProgram;

class CaptureTabTest : public wiring_testing::WiringFixture {};

TEST_F(CaptureTabTest, AnExaminationIsCapturedSavedAndIndexedByThePeer)
{
    StartPeer();
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    grapnel::CGrapnelCtrl& control = m_captureControls->Capture();
    ASSERT_EQ(control.parentWidget(), m_window->Control(QStringLiteral("Grapnel1")));

    // The examination the record holds.
    m_state.CurrentExamNo = QStringLiteral("E0042");
    m_state.CurrentStudyUID.clear();
    m_record.SetField(48, QStringLiteral("E0042"));
    m_record.SetField(47, QStringLiteral("P0042"));
    m_record.SetField(45, QStringLiteral("DOE^JANE"));
    m_record.SetField(46, QStringLiteral("S7"));
    m_window->TabStrip()->setCurrentIndex(5);

    // The control has the tool for CT, the paths and the exam's fields.
    auto* panel = dynamic_cast<grapnel::CCapturePanel*>(control.Panel());
    ASSERT_NE(panel, nullptr) << "no capture panel";
    EXPECT_TRUE(panel->DeviceBound());
    EXPECT_EQ(control.GetImagePath(), m_state.CaptureImagePath);
    EXPECT_EQ(control.GetCurrentPath(), m_programFolder.path() + QLatin1Char('/'));
    const CaptureLibrary& library = CaptureLibrary::Instance();
    EXPECT_EQ(library.study.Get(StudyField::PatientId), QStringLiteral("P0042"));
    EXPECT_EQ(library.study.Get(StudyField::PatientName), QStringLiteral("DOE^JANE"));
    EXPECT_EQ(library.study.Get(StudyField::ExamNumber), QStringLiteral("E0042"));
    const QString studyUid = library.study.Get(StudyField::StudyInstanceUid);
    EXPECT_TRUE(studyUid.startsWith(QStringLiteral("1.2.826.0.1.3680043.2.1125."))) << studyUid.toStdString();

    // The study started: the control asks for the exam sheet, which opens filled from it.
    CExamForm& sheet = m_capture->Forms().ExamSheet();
    sheet.SetCloseOnDeactivate(false);  // offscreen windows lose activation at will
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000)) << "the exam sheet never opened";
    EXPECT_EQ(m_state.ExamSheetOpen, 1);
    EXPECT_EQ(sheet.Logic().Series().size(), 1);
    // Typing in the sheet reaches the control.
    qobject_cast<QLineEdit*>(sheet.Field(0))->setText(QStringLiteral("CHEST"));
    EXPECT_EQ(library.study.Get(StudyField::BodyPart), QStringLiteral("CHEST"));
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command5"))->click();  // "继续采集图象"
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(m_state.ExamSheetOpen, 0);

    // A single frame from the simulated device, saved into the peer's image folder.
    panel->Button(1077)->click();
    panel->Button(1037)->click();
    panel->Button(1091)->click();
    ASSERT_EQ(panel->Strip()->Count(), 1);
    const QString file = panel->Strip()->Nth(0)->fileName;
    EXPECT_TRUE(file.startsWith(m_state.CaptureImagePath + QStringLiteral("CT/"))) << file.toStdString();
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    if (const QString shots = wiring_testing::Env("ASSEMBLY_SHOTS"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        m_window->grab().save(shots + QStringLiteral("/tab5-offscreen.png"));
    }

    // The close button asks for the sheet again; saving there stamps the file and ends the tab.
    panel->Button(202)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
    EXPECT_EQ(sheet.FieldText(0), QStringLiteral("CHEST"));
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command6"))->click();  // "保存本次检查结果"
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->CurrentTab() != 5; }, 20000)) << "SaveOK never came";
    EXPECT_TRUE(m_window->TabStripEnabled());
    EXPECT_FALSE(m_window->TabEnabled(5));
    EXPECT_TRUE(m_window->TabEnabled(3));
    EXPECT_EQ(m_state.CurrentStudyUID, studyUid);
    EXPECT_EQ(m_record.GetValue(QString(), 6), studyUid);

    // The stamped file carries the sheet's body part, and the peer indexed it (25).
    const std::optional<QString> dump =
        RunProgram(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QStringLiteral("0018,0015"), QStringLiteral("+P"),
                                        QStringLiteral("0010,0020"), file});
    ASSERT_TRUE(dump.has_value());
    // (an odd-length text carries its NUL pad)
    const QString pad = QStringLiteral("(\\\\0|\\x00)?\\]");
    EXPECT_TRUE(dump->contains(QRegularExpression(QStringLiteral("CS \\[CHEST") + pad))) << dump->toStdString();
    EXPECT_TRUE(dump->contains(QRegularExpression(QStringLiteral("LO \\[P0042") + pad))) << dump->toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Query(QStringLiteral("select count(*) from study_image where study_uid='%1'").arg(studyUid)) ==
                   QStringLiteral("1");
        },
        15000))
        << "the peer never indexed the captured file";
    EXPECT_FALSE(m_ended.has_value());
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Boxes().front().text.toStdString();
}

// A lossy series end to end: "有损压缩" chosen on the exam sheet, two frames each
// saved with "保存图像", the examination saved from the sheet. The files the peer
// indexed carry baseline JPEG (read back by dcmdump, decoded by dcmdjpeg), and tab 3
// shows the study: one study tab, both images in the real view control, drawn.
TEST_F(CaptureTabTest, ALossySeriesIsSavedAsJpegAndShownInTabThree)
{
    StartPeer();
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    m_state.CurrentExamNo = QStringLiteral("E0046");
    m_state.CurrentStudyUID.clear();
    m_record.SetField(48, QStringLiteral("E0046"));
    m_record.SetField(47, QStringLiteral("P0046"));
    m_record.SetField(45, QStringLiteral("DOE^JOHN"));

    const QStringList captured = CaptureAndSave(2, 2);
    ASSERT_EQ(captured.size(), 2);
    const QString studyUid = m_state.CurrentStudyUID;
    ASSERT_FALSE(studyUid.isEmpty()) << "the save left no study in the record";
    EXPECT_TRUE(m_window->TabEnabled(3));

    std::optional<QString> indexed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            indexed = Query(QStringLiteral("select file from study_image where study_uid='%1' order by file").arg(studyUid));
            return indexed && indexed->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() == 2;
        },
        20000))
        << "the peer indexed: " << indexed.value_or(QStringLiteral("(no answer)")).toStdString();
    QStringList files = indexed->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList sortedCaptured = captured;
    sortedCaptured.sort();
    EXPECT_EQ(files, sortedCaptured);
    const QTemporaryDir decoded;
    for (const QString& file : files) {
        const std::optional<QString> dump = RunProgram(
            QStringLiteral("dcmdump"), {QStringLiteral("-Un"), QStringLiteral("+P"), QStringLiteral("0002,0010"), QStringLiteral("+P"),
                                        QStringLiteral("0020,000d"), QStringLiteral("+P"), QStringLiteral("0010,0020"), file});
        ASSERT_TRUE(dump.has_value()) << "dcmdump cannot read " << file.toStdString();
        EXPECT_TRUE(dump->contains(QStringLiteral("UI [1.2.840.10008.1.2.4.50]"))) << dump->toStdString();
        EXPECT_TRUE(dump->contains(studyUid)) << dump->toStdString();
        EXPECT_TRUE(dump->contains(QStringLiteral("P0046"))) << dump->toStdString();
        EXPECT_TRUE(RunProgram(QStringLiteral("dcmdjpeg"), {file, decoded.filePath(QStringLiteral("plain.dcm"))}))
            << "dcmdjpeg cannot decode " << file.toStdString();
    }

    ASSERT_TRUE(ShowStudyInTabThree(2));
    EXPECT_TRUE(m_panelControls->StudyPage().FindStudy(studyUid));
    // The frames (64 x 32, grey) are drawn: more mid-grey pixels than one frame holds.
    CTessarinCtrl& viewer = m_panelControls->Viewer();
    QImage picture;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            picture = viewer.grab().toImage();
            return wiring_testing::GreyPixels(picture) > 64 * 32;
        },
        20000))
        << "the frames are not drawn: grey pixels " << wiring_testing::GreyPixels(picture);
    EXPECT_FALSE(m_ended.has_value());
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Boxes().front().text.toStdString();
}

// A save that cannot write its files (the disk as full as a file size limit makes
// it) gives the window back: the tab strip and the panel are usable again on tab
// 5 with the frame kept, and the save is tried again from the panel once there is
// room; then it leaves the tab and the peer indexes the file.
TEST_F(CaptureTabTest, AFailedSaveGivesTheWindowBackAndGoesThroughWhenTriedAgain)
{
    StartPeer();
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    m_state.CurrentExamNo = QStringLiteral("E0047");
    m_state.CurrentStudyUID.clear();
    m_record.SetField(48, QStringLiteral("E0047"));
    m_record.SetField(47, QStringLiteral("P0047"));
    m_window->TabStrip()->setCurrentIndex(5);
    auto* panel = dynamic_cast<grapnel::CCapturePanel*>(m_captureControls->Capture().Panel());
    ASSERT_NE(panel, nullptr);
    const QString studyUid = CaptureLibrary::Instance().study.Get(StudyField::StudyInstanceUid);
    CExamForm& sheet = m_capture->Forms().ExamSheet();
    sheet.SetCloseOnDeactivate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 10000));
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command5"))->click();  // "继续采集图象"
    panel->Button(1077)->click();
    panel->Button(1037)->click();
    panel->Button(1091)->click();
    ASSERT_EQ(panel->Strip()->Count(), 1);
    const QString file = panel->Strip()->Nth(0)->fileName;
    const qint64 size = QFileInfo(file).size();
    ASSERT_GT(size, 0);

    panel->Button(202)->click();  // "关闭": the sheet
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 10000));
    {
        test_support::FileSizeLimit full(rlim_t(size / 2));
        sheet.findChild<QAbstractButton*>(QStringLiteral("Command6"))->click();  // "保存本次检查结果"
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_boxes.Boxes().empty(); }, 20000)) << "no word of the failure";
    }
    EXPECT_TRUE(m_boxes.Boxes().front().text.startsWith(QString::fromUtf8("检查未能保存：1 个图像文件未写成")))
        << m_boxes.Boxes().front().text.toStdString();
    // The window is the user's again: the strip, the panel and its buttons, the frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->TabStripEnabled(); }, 5000)) << "the tab strip stays disabled";
    EXPECT_EQ(m_window->CurrentTab(), 5);
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_TRUE(panel->Button(202)->isEnabled());
    EXPECT_FALSE(panel->IsBusy());
    EXPECT_EQ(panel->Strip()->Count(), 1);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(Query(QStringLiteral("select count(*) from study_image where study_uid='%1'").arg(studyUid)),
              QStringLiteral("0"));

    // Room again: the same road saves the study.
    panel->Button(202)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 10000)) << "the sheet does not come again";
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command6"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->CurrentTab() != 5; }, 30000)) << "SaveOK never came";
    EXPECT_TRUE(m_window->TabStripEnabled());
    EXPECT_EQ(m_state.CurrentStudyUID, studyUid);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Query(QStringLiteral("select count(*) from study_image where study_uid='%1'").arg(studyUid)) ==
                   QStringLiteral("1");
        },
        15000))
        << "the peer never indexed the captured file";
    EXPECT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_FALSE(m_ended.has_value());
}

// Choosing the tab again for the same examination passes nothing again; the
// abandon button of the sheet closes the tool and leaves the tab.
TEST_F(CaptureTabTest, TheSameExamIsPassedOnceAndAbandoningClosesTheTool)
{
    StartPeer();
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    grapnel::CGrapnelCtrl& control = m_captureControls->Capture();
    m_state.CurrentExamNo = QStringLiteral("E0043");
    m_record.SetField(47, QStringLiteral("P0043"));
    m_window->TabStrip()->setCurrentIndex(5);
    ASSERT_NE(control.Panel(), nullptr);
    const QString studyUid = CaptureLibrary::Instance().study.Get(StudyField::StudyInstanceUid);
    CExamForm& sheet = m_capture->Forms().ExamSheet();
    sheet.SetCloseOnDeactivate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command5"))->click();

    m_window->TabStrip()->setCurrentIndex(0);
    m_window->TabStrip()->setCurrentIndex(5);
    EXPECT_EQ(CaptureLibrary::Instance().study.Get(StudyField::StudyInstanceUid), studyUid) << "a second study began";

    auto* panel = dynamic_cast<grapnel::CCapturePanel*>(control.Panel());
    ASSERT_NE(panel, nullptr);
    panel->Button(202)->click();  // a series exists: the sheet again
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
    sheet.findChild<QAbstractButton*>(QStringLiteral("Command4"))->click();  // "放弃保存本次检查结果"
    EXPECT_EQ(control.Panel(), nullptr) << "the tool stays open";
    EXPECT_NE(m_window->CurrentTab(), 5);
    EXPECT_FALSE(m_window->TabEnabled(5));
    EXPECT_TRUE(CaptureLibrary::Instance().study.Get(StudyField::StudyInstanceUid).isEmpty());
    EXPECT_FALSE(m_ended.has_value());
}

// The exam sheet's input method is the real Plinthos: with pinyin on, typed letters
// compose in the focused field, a digit puts the word there (and into the capture
// control), Enter locks the field and moves on.
TEST_F(CaptureTabTest, TheExamSheetTypesPinyinThroughTheRealInputMethod)
{
    StartPeer();
    ASSERT_TRUE(RunProgram(QStringLiteral("/usr/bin/python3"),
                           {wiring_testing::Env("PROJECT_SOURCE_DIR") +
                                QStringLiteral("/outside/report_controls/make-demo-data.py"),
                            m_programFolder.path() + QStringLiteral("/data")}));
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    m_state.CurrentExamNo = QStringLiteral("E0044");
    m_window->TabStrip()->setCurrentIndex(5);
    CExamForm& sheet = m_capture->Forms().ExamSheet();
    sheet.SetCloseOnDeactivate(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isVisible(); }, 5000));
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));

    // A click on "拼音" takes the focus (as a mouse click does); the sheet gives it back to the field.
    sheet.Method(1)->setFocus();
    sheet.Method(1)->click();
    EXPECT_EQ(m_state.InputMethodIndex, 1);
    QWidget* field = sheet.Field(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    for (Qt::Key key : {Qt::Key_G, Qt::Key_A, Qt::Key_N, Qt::Key_1})
        QTest::keyClick(field, key);
    EXPECT_EQ(sheet.FieldText(0), QStringLiteral("肝"));
    EXPECT_EQ(CaptureLibrary::Instance().study.Get(StudyField::BodyPart), QStringLiteral("肝"));
    EXPECT_EQ(static_cast<CPlinthosCtrl&>(m_capture->Forms().InputMethod()).Attached(), field);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sheet.Logic().CurrentField(), 1);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(field)->isReadOnly());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.Field(1)->hasFocus(); }, 2000));
    EXPECT_EQ(static_cast<CPlinthosCtrl&>(m_capture->Forms().InputMethod()).Attached(), sheet.Field(1));

    // "无": keys go straight in.
    sheet.Method(0)->setFocus();
    sheet.Method(0)->click();
    QTest::keyClick(sheet.Field(1), Qt::Key_X);
    EXPECT_EQ(sheet.FieldText(1), QStringLiteral("x"));
    EXPECT_EQ(CaptureLibrary::Instance().study.Get(StudyField::ExamMethod), QStringLiteral("x"));
}

// A device the capture configuration does not know (the demo's MR): the panel asks
// to close, and the window leaves the tab instead of showing a dead tool.
TEST_F(CaptureTabTest, ADeviceWithoutCaptureConfigurationLeavesTheTab)
{
    StartPeer();
    StartWorkstation();
    ASSERT_FALSE(HasFailure());
    m_state.LoginDevice = QStringLiteral("MR");
    m_state.CurrentExamNo = QStringLiteral("E0045");
    m_window->TabStrip()->setCurrentIndex(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->CurrentTab() != 5; }, 5000)) << "the tab stays";
    EXPECT_EQ(m_captureControls->Capture().Panel(), nullptr);
    EXPECT_FALSE(m_window->TabEnabled(5));
    EXPECT_FALSE(m_capture->Forms().ExamSheet().isVisible());
    EXPECT_TRUE(CaptureLibrary::Instance().study.Get(StudyField::StudyInstanceUid).isEmpty());
    EXPECT_FALSE(m_ended.has_value());
}

}  // namespace
