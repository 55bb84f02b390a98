// Recovery copies of the report being written: the section as typed in the copy a
// lost link or a closed window leaves, the copy offered when its report opens
// again, and closing with nothing being written.
#include "ReportDeskFixture.h"

namespace {

// What happens to a report being written with text typed into a section.
enum class Ending { LinkLost, CloseGivenUp, CloseKeptWriting };

class TypedTextTest : public ReportDeskTest, public ::testing::WithParamInterface<Ending> {};

}  // namespace

TEST_P(TypedTextTest, TheRecoveryCopyHoldsTheSectionAsTyped)
{
    state.CurrentExamNo = QStringLiteral("E9");
    larder.SetField(48, QStringLiteral("E9"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    desk->SectionShown(Side::Write, 1);  // "诊断意见"
    desk->SectionTextEdited(Q("肝内多发小囊肿"));
    const QString copy = folder.filePath(QStringLiteral("data/recovery/E9.rep"));

    switch (GetParam()) {
    case Ending::LinkLost:
        logic->Corvina1_GetCommandStatus(state.LocalLinkTitle, 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return face.m_exitCode.has_value(); }, 5000));
        break;
    case Ending::CloseGivenUp:
    case Ending::CloseKeptWriting: {
        const bool giveUp = GetParam() == Ending::CloseGivenUp;
        boxes.QueueReply(giveUp ? platform::MessageBoxResult::Yes : platform::MessageBoxResult::No);
        EXPECT_EQ(logic->QueryUnload(), giveUp);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const platform::RecordingMessageBox::Shown asked = boxes.Boxes()[0];
        EXPECT_TRUE(asked.text.contains(Q("放弃保存"))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(copy)) << asked.text.toStdString();
        EXPECT_EQ(asked.style & platform::MessageBoxStyle::kButtonsMask, platform::MessageBoxStyle::kYesNo);
        // Kept writing: still on tab 1 with the text.
        if (!giveUp) {
            EXPECT_EQ(state.ReportBeingWritten, 1);
            EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, Q("肝内多发小囊肿"));
        }
        break;
    }
    }
    CLarderCtrl reader;
    ASSERT_TRUE(reader.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
    ASSERT_TRUE(reader.LoadRecord(copy));
    EXPECT_EQ(reader.GetValue(Q("诊断意见"), -1), Q("肝内多发小囊肿"));
    EXPECT_EQ(reader.GetValue(QString(), 48), QStringLiteral("E9"));
}

INSTANTIATE_TEST_SUITE_P(Endings, TypedTextTest,
                         ::testing::Values(Ending::LinkLost, Ending::CloseGivenUp, Ending::CloseKeptWriting));

namespace {

// A recovery copy of examination E5's report met when that report is opened again:
// from the worklist (the server's record) or from the library (a saved report file).
enum class OpenedFrom { Worklist, Library };
enum class CopyAge { None, Newer, Older };  // against the report saved at the report path

struct OfferCase {
    const char* what;
    OpenedFrom from;
    CopyAge copy;
    platform::MessageBoxResult answer;
    bool asked;
    bool restored;
    bool copyKept;
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.what; }

class RecoveryOfferTest : public ReportDeskTest, public ::testing::WithParamInterface<OfferCase> {
protected:
    static constexpr const char* kExam = "E5";
    QString CopyPath() { return folder.filePath(QStringLiteral("data/recovery/E5.rep")); }
    // The copy: the record of E5 (its study known) with its section "诊断意见" as typed.
    void WriteCopy()
    {
        CLarderCtrl other;
        ASSERT_TRUE(other.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat"))));
        other.SetField(48, QString::fromLatin1(kExam));
        other.SetField(45, Q("张三"));
        other.SetField(6, QStringLiteral("1.2.3"));
        other.SetField(0, QStringLiteral("NULL"));
        other.SetItemValue(other.ItemIndex(Q("诊断意见")), -1, Q("副本中已写的诊断"));
        QDir().mkpath(folder.filePath(QStringLiteral("data/recovery")));
        ASSERT_TRUE(other.SaveRecord(CopyPath()));
    }
    static void SetAge(const QString& file, std::chrono::minutes age)
    {
        std::filesystem::last_write_time(file.toStdString(), std::filesystem::file_time_type::clock::now() - age);
    }
    // The user reads each box for longer than the desk waits before it disables the
    // strip for an answer that is late: the box's event loop runs timers and
    // queued calls as a real box's does.
    void ReadEachBoxAWhile()
    {
        boxes.WhileShown([] { platform::PumpPast(std::chrono::milliseconds(ReportDesk::kStripDisableDelayMs)); });
    }
    // The event loop runs until `shown` boxes were shown (the question comes once
    // the event that opened the report has been handled), then past the desk's
    // delayed strip disable, so that one left behind would have struck.
    void LetTheQuestionCome(std::size_t shown)
    {
        platform::PumpUntil([&] { return boxes.Boxes().size() >= shown; }, std::chrono::seconds(30));
        platform::PumpPast(std::chrono::milliseconds(ReportDesk::kStripDisableDelayMs));
    }
};

}  // namespace

// "是" takes the copy's text in place of the opened record's (the copy stays until
// the report is saved); "否" keeps the opened record and removes the copy; a copy
// no newer than the report saved at the report's path is not offered.
TEST_P(RecoveryOfferTest, ANewerCopyIsOfferedWhenItsReportOpensAgain)
{
    const OfferCase& c = GetParam();
    const QString exam = QString::fromLatin1(kExam);
    const QString saved = state.ReportFilePrefix + exam + QStringLiteral(".rep");
    // The library opens a saved report; the worklist's exam has one saved only
    // where the copy is to be older than it.
    if (c.from == OpenedFrom::Library || c.copy == CopyAge::Older)
        ReportFile(exam, QStringLiteral("NULL"));
    if (c.copy != CopyAge::None) {
        WriteCopy();
        if (c.copy == CopyAge::Newer && QFile::exists(saved))
            SetAge(saved, std::chrono::minutes(60));
        if (c.copy == CopyAge::Older)
            SetAge(CopyPath(), std::chrono::minutes(60));
    }
    boxes.QueueReply(c.answer);
    ReadEachBoxAWhile();
    if (c.from == OpenedFrom::Worklist) {
        Worklist({{kExam, "张三", "2026年12月14日"}});
        desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
        ServerRecord(exam, Q("张三"), QStringLiteral("1.2.3"));
    } else {
        const int patient = LibraryWithReports({{{exam, QStringLiteral("NULL"), saved}}});
        desk->NodeClick(tree().Find(patient)->children.at(0));
        EXPECT_EQ(state.LibraryReportOpen, 1);
    }
    LetTheQuestionCome(c.asked ? 1u : 0u);

    ASSERT_EQ(boxes.Boxes().size(), c.asked ? 1u : 0u);
    // Whatever the answer, the window is the user's again: the strip is enabled.
    EXPECT_TRUE(face.TabStripEnabled());
    if (c.asked) {
        const platform::RecordingMessageBox::Shown asked = boxes.Boxes()[0];
        EXPECT_EQ(asked.caption, QStringLiteral("Merevane"));
        EXPECT_EQ(asked.style & platform::MessageBoxStyle::kButtonsMask, platform::MessageBoxStyle::kYesNo);
        EXPECT_TRUE(asked.text.contains(Q("检查号“E5”的报告有一份"))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(CopyPath())) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(Q("删除这份副本"))) << asked.text.toStdString();
    }
    const QString section = larder.GetValue(Q("诊断意见"), -1);
    if (c.restored) {
        EXPECT_EQ(section, Q("副本中已写的诊断"));
    } else {
        EXPECT_NE(section, Q("副本中已写的诊断"));
    }
    EXPECT_EQ(larder.GetValue(QString(), 48), exam);
    EXPECT_EQ(state.CurrentExamNo, exam);
    EXPECT_EQ(QFile::exists(CopyPath()), c.copyKept);
    // The pages show the record as it stands now.
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));
    if (c.from == OpenedFrom::Worklist) {
        EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
    }
}

using Answer = platform::MessageBoxResult;
INSTANTIATE_TEST_SUITE_P(
    Openings, RecoveryOfferTest,
    ::testing::Values(OfferCase{"worklist, no copy", OpenedFrom::Worklist, CopyAge::None, Answer::Yes, false, false, false},
                      OfferCase{"worklist, copy taken", OpenedFrom::Worklist, CopyAge::Newer, Answer::Yes, true, true, true},
                      OfferCase{"worklist, copy declined", OpenedFrom::Worklist, CopyAge::Newer, Answer::No, true, false,
                                false},
                      OfferCase{"worklist, report saved after the copy", OpenedFrom::Worklist, CopyAge::Older, Answer::Yes,
                                false, false, true},
                      OfferCase{"library, no copy", OpenedFrom::Library, CopyAge::None, Answer::Yes, false, false, false},
                      OfferCase{"library, copy taken", OpenedFrom::Library, CopyAge::Newer, Answer::Yes, true, true, true},
                      OfferCase{"library, copy declined", OpenedFrom::Library, CopyAge::Newer, Answer::No, true, false,
                                false},
                      OfferCase{"library, report saved after the copy", OpenedFrom::Library, CopyAge::Older, Answer::Yes,
                                false, false, true}));

// A restored copy is asked about once per opening: fetching the record again
// (放弃保存) asks nothing, opening the examination again asks again; the report
// saved, the copy is gone.
TEST_F(RecoveryOfferTest, ARestoredCopyGoesWithTheSavedReport)
{
    WriteCopy();
    boxes.QueueReply(platform::MessageBoxResult::Yes);
    Worklist({{kExam, "张三", "2026年12月14日"}});
    const int exam = tree().Find(DeskTree::kWorklistRootId)->children[0];
    desk->NodeClick(exam);
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    desk->StartWriting();
    desk->Discard();
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(1);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(QFile::exists(CopyPath()));

    boxes.QueueReply(platform::MessageBoxResult::Yes);
    desk->NodeClick(exam);
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(2);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(larder.GetValue(Q("诊断意见"), -1), Q("副本中已写的诊断"));

    desk->StartWriting();
    desk->SaveReport();
    EXPECT_TRUE(QFile::exists(state.ReportFilePrefix + QStringLiteral("E5.rep")));
    // The copy goes once the report server has the report.
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_TRUE(QFile::exists(CopyPath()));
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_FALSE(QFile::exists(CopyPath()));
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// A copy that cannot be read changes nothing and stays.
TEST_F(RecoveryOfferTest, AnUnreadableCopyLeavesTheOpenedReport)
{
    QDir().mkpath(folder.filePath(QStringLiteral("data/recovery")));
    QFile copy(CopyPath());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("not a record");
    copy.close();
    boxes.QueueReply(platform::MessageBoxResult::Yes);
    Worklist({{kExam, "张三", "2026年12月14日"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QString::fromLatin1(kExam), Q("张三"), QStringLiteral("1.2.3"));
    LetTheQuestionCome(2);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[1].text.contains(Q("无法读取"))) << boxes.Boxes()[1].text.toStdString();
    EXPECT_EQ(larder.GetValue(QString(), 48), QString::fromLatin1(kExam));
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));
    EXPECT_TRUE(QFile::exists(CopyPath()));
}

TEST_F(ReportDeskTest, ClosingWithNoReportBeingWrittenAsksNothing)
{
    EXPECT_TRUE(logic->QueryUnload());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("data/recovery"))));
}
