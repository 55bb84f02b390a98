// Saving a report: the lock toggle's save and index block, a folder that refuses
// writing, an examination number that cannot name a file, texts the link cannot
// carry, the second signature in the index block.
#include "ReportDeskFixture.h"

TEST_F(ReportDeskTest, LockToggleSavesSendsTheBlockAndCollapsesThePatient)
{
    // The same report file serves both passes, so the second pass opens what the first pass wrote,
    // and the expected lock value changes from "U07" to "NULL".
    const QString path = ReportFile(QStringLiteral("E1"), QStringLiteral("NULL"));
    for (const char* expected : {"U07", "NULL"}) {
        SCOPED_TRACE(expected);
        int patient = LibraryWithReports({{{QStringLiteral("E1"), QStringLiteral("NULL"), path}}});
        // The first child of the patient node is the report, and clicking it opens that report
        // before the toggle.
        const int report = tree().Find(patient)->children[0];
        desk->NodeClick(report);
        // Messages from the click are drained here, so the count of 13 below covers only what the
        // lock toggle sends.
        link.Take();
        desk->ToggleLock();
        EXPECT_FALSE(tree().Find(patient)->expanded);
        const std::vector<Sent> sent = link.Take();
        // Within the 13 messages of the index block, position 8 names the file, position 11
        // carries the new lock value and the last one commits the block under the examination
        // number.
        ASSERT_EQ(sent.size(), 13u);
        EXPECT_EQ(sent[8], (Sent{L::Local, CMD_META_FILE, path}));
        EXPECT_EQ(sent[11], (Sent{L::Local, CMD_META_LOCK, Q(expected)}));
        EXPECT_EQ(sent[12], (Sent{L::Local, CMD_REPORT_META_COMMIT, QStringLiteral("E1")}));
        // A fresh reader with the default template rereads the saved file, which proves the lock
        // value and the physician in field 8 were written to disk.
        CLarderCtrl reread;
        reread.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
        ASSERT_TRUE(reread.LoadRecord(path));
        EXPECT_EQ(reread.GetValue(QString(), 0), Q(expected));
        EXPECT_EQ(reread.GetValue(QString(), 8), Q("王医生"));
        // Answering the commit with "1" and then reporting the save completes the hand-over, so
        // the next pass starts with none pending.
        FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
        FromReport(CMD_REPORT_SAVED, QString());
        link.Take();
        // Collapsing the library root clears this pass's tree before the next pass builds the
        // library again.
        desk->Collapse(DeskTree::kLibraryRootId);
    }
}

TEST_F(ReportDeskTest, AFailedSaveKeepsTheEditsOnTabOneAndSendsNothing)
{
    Worklist({{"E9", "甲", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E9"), Q("甲"), QStringLiteral("1.2"));
    desk->StartWriting();
    link.Take();
    // The folder is made read-only, and it is also made immutable because a root user ignores the
    // mode bits.
    const QString locked = folder.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), locked});  // root ignores the mode
    // If a probe file can still be written, no folder in this environment refuses writing and the
    // test cannot check anything.
    if (QFile probe(locked + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
        probe.close();
        QFile::remove(probe.fileName());
        GTEST_SKIP() << "no folder here refuses writing";
    }
    // Pointing the report prefix into the locked folder makes the save's file write fail.
    state.ReportFilePrefix = locked + QLatin1Char('/');
    desk->PageShown(Side::Write, 1);
    desk->SectionTextEdited(Q("所见文字"));
    desk->SaveReport();
    // The immutable flag is cleared before any ASSERT can return, so the folder can still be
    // removed afterwards.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
    // Exactly one box names the failed path, and the typed text stays both on the write page and
    // in field 13 with tab 1 current. Nothing goes over the link and no hand-over waits.
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(Q("报告无法保存到")));
    EXPECT_EQ(face.m_currentTab, 1);
    EXPECT_TRUE(face.m_tabs[1]);
    EXPECT_FALSE(face.m_tabs[0]);
    EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, Q("所见文字"));
    EXPECT_EQ(larder.GetValue(QString(), 13), Q("所见文字"));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(desk->HandOverPending());
}

TEST_F(ReportDeskTest, AnExamNumberThatCannotNameAFileIsRefused)
{
    // The cases are a parent-folder step, a forward slash, a backslash and an empty number, and
    // each must be refused with one box and no message.
    for (const char* exam : {"../escape", "a/b", "a\\b", ""}) {
        SCOPED_TRACE(exam);
        state.LibraryReportOpen = 0;
        state.CurrentExamNo = Q(exam);
        boxes.Clear();
        desk->SaveReport();
        EXPECT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(link.Take().empty());
    }
    // If "../escape" had been used as given, its file could have landed outside the report folder.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("escape.rep"))));
}

// A report's text goes to the report server whole, whatever its length, as long
// as one link message carries it; one the link cannot carry is named before
// anything is written, and the report stays on tab 1 as typed.
TEST_F(ReportDeskTest, ATextTheLinkCannotCarryIsNamedAtTheSaveAndKept)
{
    const auto repeat = [](const char* piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i)
            text += Q(piece);
        return text;
    };
    struct Case {
        const char* what;
        const char* item;
        QString text;
        const char* refusal;  // what the box says, nullptr when the report goes
    };
    // 16384 repeats of one character fill a message exactly and 16385 overflow it by one, so the
    // refusal limit sits between these two cases.
    const Case cases[] = {
        {"a 15-character physician", "报告医生", QStringLiteral("Ramanathan K.R."), nullptr},
        {"a 300-character impression", "诊断意见", repeat("肺", 300), nullptr},
        {"an impression filling one message", "诊断意见", repeat("肺", 16384), nullptr},
        {"an impression longer than a message", "诊断意见", repeat("肺", 16385), "“诊断意见”太长"},
        {"a physician with a character the link has not", "报告医生", Q("王医生\U0001F600"), "“报告医生”含有"},
    };
    int exam = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own number, E1 to E5, so a file left by an earlier case cannot
        // satisfy or spoil the existence check.
        const QString examNo = QStringLiteral("E%1").arg(++exam);
        state.CurrentExamNo = examNo;
        state.LibraryReportOpen = 0;
        larder.SetField(48, examNo);
        desk->StartWriting();
        larder.SetItemValue(larder.ItemIndex(Q(c.item)), -1, c.text);
        boxes.Clear();
        link.Take();
        desk->SaveReport();
        // For example, the fourth case expects the report prefix followed by "E4.rep", and this
        // file must not exist after a refusal.
        const QString file = state.ReportFilePrefix + examNo + QStringLiteral(".rep");
        if (c.refusal) {
            ASSERT_EQ(boxes.Texts().size(), 1);
            EXPECT_TRUE(boxes.Texts()[0].contains(Q(c.refusal))) << boxes.Texts()[0].toStdString();
            EXPECT_TRUE(link.Take().empty());
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_EQ(face.m_currentTab, 1);
            EXPECT_EQ(larder.GetValue(Q(c.item), -1), c.text);
            // Discarding drops the refused edit, so the next case starts writing afresh.
            desk->Discard();
            continue;
        }
        EXPECT_TRUE(boxes.Texts().isEmpty());
        // The report-server messages only appear after the local commit is answered with "1", so
        // the list is collected after that answer.
        link.Take();
        FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
        const std::vector<Sent> sent = link.Take();
        const std::int32_t command = QString::fromUtf8(c.item) == Q("报告医生") ? CMD_REPORT_SAVE_REPORT_PHYSICIAN
                                                                               : CMD_REPORT_SAVE_IMPRESSION;
        // Finding the exact text among the sent messages shows it went whole, not cut to a shorter
        // length.
        EXPECT_NE(std::find(sent.begin(), sent.end(), Sent{L::Report, command, c.text}), sent.end());
        FromReport(CMD_REPORT_SAVED, QString());
        EXPECT_FALSE(desk->HandOverPending());
    }
}

TEST_F(ReportDeskTest, PhysicianCarriesTheSecondSignature)
{
    state.CurrentExamNo = QStringLiteral("E6");
    // Fields 8 and 15 are joined in that order with "、" into the physician entry at position 6 of
    // the index block.
    larder.SetField(8, Q("王医生"));
    larder.SetField(15, Q("李主任"));
    desk->SaveReport();
    const std::vector<Sent> sent = link.Take();
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(sent[6], (Sent{L::Local, CMD_META_PHYSICIAN, Q("王医生、李主任")}));
}

TEST_F(ReportDeskTest, ALockToggleThatCannotWriteStillCollapsesThePatient)
{
    const QString lockedDir = folder.filePath(QStringLiteral("lockedlib"));
    QDir().mkpath(lockedDir);
    state.ReportFilePrefix = lockedDir + QLatin1Char('/');
    // The report file is created before the folder is locked, so the library has a readable report
    // to open.
    const QString path = ReportFile(QStringLiteral("E3"), QStringLiteral("NULL"));
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), lockedDir});
    QFile::setPermissions(lockedDir, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile probe(lockedDir + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
        probe.close();
        QFile::remove(probe.fileName());
        // The immutable flag is cleared before skipping, so the folder can still be cleaned up.
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), lockedDir});
        GTEST_SKIP() << "no folder here refuses writing";
    }
    const int patient = LibraryWithReports({{{QStringLiteral("E3"), QStringLiteral("NULL"), path}}});
    desk->NodeClick(tree().Find(patient)->children.at(0));
    link.Take();
    desk->ToggleLock();
    // The flag is cleared before the checks for the same reason as in the failed-save test.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), lockedDir});
    EXPECT_FALSE(tree().Find(patient)->expanded);
    // The patient ends collapsed and without children even though nothing could be written or
    // sent.
    EXPECT_FALSE(tree().HasChildren(patient));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(desk->HandOverPending());
}
