// The hand-over of a saved report: the index block to the local peer, on its "1"
// the fields to the report server, the server's confirmation or its silence, and
// what stays (worklist row, record, recovery copy) until the report is stored.
#include "ReportDeskFixture.h"

TEST_F(ReportDeskTest, WritingFillsTheWritePagesAndSavingHandsOverWhatWasSaved)
{
    Worklist({{"000000001_05", "张三", "2026年12月14日"}, {"000000002_17", "李四", "2026年12月14日"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    EXPECT_EQ(link.m_flushed, 3u);  // the request leaves before the click's repaint
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Report, CMD_REPORT_FIELDS_BEGIN, {}},
                                              {L::Report, CMD_REPORT_FIELD_BASE + 1, Q("000000001_05")},
                                              {L::Report, CMD_REPORT_FIELDS_END, {}}}));
    ServerRecord(Q("000000001_05"), Q("张三"), QStringLiteral("1.2.3"));
    EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).name, Q("姓名"));
    EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));

    larder.SetField(0, QStringLiteral("U07"));
    desk->StartWriting();
    EXPECT_EQ(face.m_currentTab, 1);
    EXPECT_FALSE(face.m_tabs[0]);
    EXPECT_EQ(larder.GetValue(QString(), 0), QStringLiteral("NULL"));
    EXPECT_EQ(larder.GetValue(QString(), 8), Q("王医生"));
    EXPECT_EQ(larder.GetValue(QString(), 9), MainWindowLogic::DateText(QDate::currentDate()));
    const RecordPages::Pages& write = desk->Pages().Of(Side::Write);
    EXPECT_EQ(write.page, 0);
    EXPECT_EQ(write.list0.at(0).value, Q("张三"));
    EXPECT_EQ(write.sections, (QStringList{Q("检查所见"), Q("诊断意见"), Q("建议")}));
    EXPECT_EQ(write.list2.at(0).name, Q("报告医生"));
    EXPECT_EQ(write.list2.at(0).value, Q("王医生"));

    // The section "诊断意见" gets the impression typed.
    desk->PageShown(Side::Write, 1);
    desk->SectionShown(Side::Write, 1);
    EXPECT_EQ(write.sectionText, Q("印象 000000001_05"));
    desk->SectionTextEdited(Q("肝脏未见异常"));
    // The block leaves whole before the window turns to tab 0, and after the file is written.
    int tabAtFlush = -1;
    bool fileAtFlush = false;
    link.onFlush = [&] {
        tabAtFlush = face.m_currentTab;
        fileAtFlush = QFile::exists(state.ReportFilePrefix + Q("000000001_05.rep"));
    };
    desk->SaveReport();
    link.onFlush = nullptr;
    EXPECT_EQ(tabAtFlush, 1);
    EXPECT_TRUE(fileAtFlush);
    EXPECT_EQ(link.m_flushed, 13u);
    const QString file = state.ReportFilePrefix + Q("000000001_05.rep");
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(face.m_currentTab, 0);
    EXPECT_TRUE(view.m_waitShown);
    std::vector<Sent> sent = link.Take();
    const std::vector<std::int32_t> order{CMD_REPORT_META_BEGIN, CMD_META_NAME,        CMD_META_SEX,
                                          CMD_META_BIRTH,        CMD_META_EXAM_DATE,   CMD_META_REPORT_DATE,
                                          CMD_META_PHYSICIAN,    CMD_META_PERFORMED_BY, CMD_META_FILE,
                                          CMD_META_STUDYUID,     CMD_META_PATIENT_ID,  CMD_META_LOCK,
                                          CMD_REPORT_META_COMMIT};
    ASSERT_EQ(sent.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(sent[i].command, order[i]);
        EXPECT_EQ(sent[i].side, L::Local);
    }
    EXPECT_EQ(sent[1].text, Q("张三"));
    EXPECT_EQ(sent[8].text, file);
    EXPECT_EQ(sent[12].text, Q("000000001_05"));

    // Another examination opened before the peer's "1": the server gets the first.
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[1]);
    ServerRecord(Q("000000002_17"), Q("李四"), QStringLiteral("1.2.4"));
    link.Take();
    std::size_t worklistAtFlush = 0;
    link.onFlush = [&] { worklistAtFlush = tree().Find(DeskTree::kWorklistRootId)->children.size(); };
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    link.onFlush = nullptr;
    EXPECT_EQ(link.m_flushed, 13u);
    EXPECT_EQ(worklistAtFlush, 2u);
    sent = link.Take();
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(sent.front(), (Sent{L::Report, CMD_REPORT_SAVE_BEGIN, {}}));
    EXPECT_EQ(sent[1], (Sent{L::Report, CMD_REPORT_SAVE_EXAM_NO, Q("000000001_05")}));
    EXPECT_EQ(sent[4], (Sent{L::Report, CMD_REPORT_SAVE_IMPRESSION, Q("肝脏未见异常")}));
    EXPECT_EQ(sent[7], (Sent{L::Report, CMD_REPORT_SAVE_REPORT_PHYSICIAN, Q("王医生")}));
    EXPECT_EQ(sent[10], (Sent{L::Report, CMD_REPORT_SAVE_RUN, {}}));
    // The server code query that always gets an answer follows the save.
    EXPECT_EQ(sent[11], (Sent{L::Report, CMD_SERVER_CODE_BEGIN, {}}));
    EXPECT_EQ(sent.back(), (Sent{L::Report, CMD_SERVER_CODE_QUERY, {}}));
    // Until the server confirms, the report is not shown as saved: the wait box
    // stays and so does its worklist row; a second "1" hands nothing over again.
    EXPECT_TRUE(view.m_waitShown);
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId).size(), 2u);
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_TRUE(link.Take().empty());
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_FALSE(view.m_waitShown);
    EXPECT_FALSE(desk->HandOverPending());
    // The stored examination leaves the worklist; the open one stays with its record.
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId), (std::vector<QString>{Q("000000002_17、李四、2026年12月14日")}));
    EXPECT_EQ(larder.GetValue(QString(), 48), Q("000000002_17"));
    // A late second "1" hands nothing over.
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_TRUE(link.Take().empty());
}

TEST_F(ReportDeskTest, HandOverOfTheOpenExamClearsItAndMatchesTheNumberExactly)
{
    Worklist({{"12", "甲", "d"}, {"123", "乙", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("12"), Q("甲"), QStringLiteral("1.2"));
    desk->StartWriting();
    desk->SaveReport();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId), (std::vector<QString>{Q("123、乙、d")}));
    EXPECT_EQ(larder.GetValue(QString(), 48), QString());
    EXPECT_FALSE(face.ButtonEnabled(QStringLiteral("Command9")));
}

TEST_F(ReportDeskTest, PeerRefusalOrSilenceEndsTheHandOverWithAMessage)
{
    desk->SetHandOverWait(50);
    state.CurrentExamNo = QStringLiteral("E5");
    desk->SaveReport();
    link.Take();
    // A second save while the first waits is refused.
    desk->SaveReport();
    EXPECT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(link.Take().empty());
    QTRY_VERIFY_WITH_TIMEOUT(!desk->HandOverPending(), 5000);
    EXPECT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts().back().contains(Q("只保存在本地")));
    EXPECT_FALSE(view.m_waitShown);

    desk->SaveReport();
    link.Take();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("0"));
    EXPECT_EQ(boxes.Texts().back(), Q("无法保存报告到本地数据库！！！"));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(desk->HandOverPending());
}

// Without the report server's confirmation within the wait, the report is not
// shown as saved: the user is told, the worklist row and the open record stay,
// and the saved report becomes the examination's recovery copy. Saving it again
// once the server answers takes row and copy away.
TEST_F(ReportDeskTest, WithoutTheServersConfirmationTheRowTheRecordAndACopyStay)
{
    desk->SetHandOverWait(50);
    Worklist({{"E5", "张三", "d"}, {"E6", "李四", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E5"), Q("张三"), QStringLiteral("1.2.3"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    desk->SectionShown(Side::Write, 1);
    desk->SectionTextEdited(Q("肝脏未见异常"));
    desk->SaveReport();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_EQ(link.Take().back(), (Sent{L::Report, CMD_SERVER_CODE_QUERY, {}}));
    // Saving again while the server's answer is awaited is refused.
    desk->SaveReport();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(link.Take().empty());

    QTRY_VERIFY_WITH_TIMEOUT(!desk->HandOverPending(), 5000);
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts()[1].contains(Q("报告服务器没有确认保存检查号“E5”"))) << boxes.Texts()[1].toStdString();
    EXPECT_FALSE(view.m_waitShown);
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId).size(), 2u);
    EXPECT_EQ(larder.GetValue(QString(), 48), QStringLiteral("E5"));
    EXPECT_EQ(larder.GetValue(Q("诊断意见"), -1), Q("肝脏未见异常"));
    EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
    const RecoveryCopies copies(folder.filePath(QStringLiteral("data/recovery")).toStdString());
    const std::optional<std::filesystem::path> copy = copies.NewerCopyOf(QStringLiteral("E5"), QString());
    ASSERT_TRUE(copy.has_value());
    CLarderCtrl reread;
    reread.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
    ASSERT_TRUE(reread.LoadRecord(QString::fromStdString(copy->string())));
    EXPECT_EQ(reread.GetValue(QString(), 12), Q("肝脏未见异常"));
    // A confirmation nobody waits for any more changes nothing, nor the answer to
    // the query that followed it.
    FromReport(CMD_REPORT_SAVED, QString());
    FromReport(CMD_SERVER_CODE_QUERY, QString());
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId).size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(*copy));

    desk->StartWriting();
    desk->SaveReport();
    FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    FromReport(CMD_REPORT_SAVED, QString());
    EXPECT_EQ(Texts(DeskTree::kWorklistRootId), (std::vector<QString>{Q("E6、李四、d")}));
    EXPECT_FALSE(std::filesystem::exists(*copy));
    EXPECT_EQ(boxes.Texts().size(), 2);
}

namespace {

// What happens in turn to examination E5's report on its way to the report server.
enum class Step {
    Save,          // written again and saved; the peer stores its index ("1")
    SaveWaitedOut, // the same, and the server's answer does not come within the wait
    Stored,        // the server's CMD_REPORT_SAVED
    Answered,      // the server's answer to the server code query sent after a save
};

struct AnswerCase {
    const char* what;
    std::vector<Step> steps;
    bool stored;     // the last save counts as stored: row and recovery copy gone
    int told;        // messages that the report server did not confirm a save
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.what; }

class SaveAnswerTest : public ReportDeskTest, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

// The report server answers in order; a save it stores gets CMD_REPORT_SAVED, one
// it cannot store nothing, and the server code query sent right after each save
// always gets an answer. A confirmation counts only for the save it answers: one
// that comes after its own save's wait is not taken for the next save's.
TEST_P(SaveAnswerTest, AConfirmationCountsOnlyForTheSaveItAnswers)
{
    const AnswerCase& c = GetParam();
    Worklist({{"E5", "张三", "d"}, {"E6", "李四", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E5"), Q("张三"), QStringLiteral("1.2.3"));
    int saves = 0;
    QString lastText;
    for (Step step : c.steps) {
        switch (step) {
        case Step::Save:
        case Step::SaveWaitedOut: {
            const bool waitedOut = step == Step::SaveWaitedOut;
            desk->SetHandOverWait(waitedOut ? 50 : 600000);
            desk->StartWriting();
            desk->PageShown(Side::Write, 1);
            desk->SectionShown(Side::Write, 1);
            lastText = Q("第%1次写的诊断").arg(++saves);
            desk->SectionTextEdited(lastText);
            desk->SaveReport();
            FromLocal(CMD_REPORT_META_COMMIT, QStringLiteral("1"));
            const std::vector<Sent> sent = link.Take();
            ASSERT_GE(sent.size(), 3u);
            // The save ends with its run, then the server code query.
            EXPECT_EQ(std::vector<Sent>(sent.end() - 3, sent.end()),
                      (std::vector<Sent>{{L::Report, CMD_REPORT_SAVE_RUN, {}},
                                         {L::Report, CMD_SERVER_CODE_BEGIN, {}},
                                         {L::Report, CMD_SERVER_CODE_QUERY, {}}}));
            if (waitedOut)
                QTRY_VERIFY_WITH_TIMEOUT(!desk->HandOverPending(), 10000);
            break;
        }
        case Step::Stored: FromReport(CMD_REPORT_SAVED, QString()); break;
        case Step::Answered:
            FromReport(CMD_SERVER_CODE, QStringLiteral("ZPH"));
            FromReport(CMD_SERVER_CODE_QUERY, QString());
            break;
        }
    }
    // Every save has had its answer: none is awaited any more.
    EXPECT_FALSE(desk->HandOverPending());
    EXPECT_FALSE(view.m_waitShown);
    const QStringList told = boxes.Texts().filter(Q("报告服务器没有确认保存检查号“E5”"));
    EXPECT_EQ(told.size(), c.told) << boxes.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.Texts().size(), c.told);
    const std::vector<QString> rows = Texts(DeskTree::kWorklistRootId);
    EXPECT_EQ(rows.size(), c.stored ? 1u : 2u);
    const RecoveryCopies copies(folder.filePath(QStringLiteral("data/recovery")).toStdString());
    const std::optional<std::filesystem::path> copy = copies.NewerCopyOf(QStringLiteral("E5"), QString());
    ASSERT_EQ(copy.has_value(), !c.stored);
    if (copy) {
        // The copy holds the report as last saved, and the record stays open.
        CLarderCtrl reread;
        reread.LoadTemplate(folder.filePath(QStringLiteral("data/format/value/default.dat")));
        ASSERT_TRUE(reread.LoadRecord(QString::fromStdString(copy->string())));
        EXPECT_EQ(reread.GetValue(QString(), 12), lastText);
        EXPECT_EQ(larder.GetValue(QString(), 48), QStringLiteral("E5"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveAnswerTest,
    ::testing::Values(
        AnswerCase{"stored", {Step::Save, Step::Stored, Step::Answered}, true, 0},
        AnswerCase{"not stored", {Step::Save, Step::Answered}, false, 1},
        AnswerCase{"a stray confirmation before the save", {Step::Stored, Step::Answered, Step::Save, Step::Answered},
                   false, 1},
        AnswerCase{"the first stored late, the second not stored",
                   {Step::SaveWaitedOut, Step::Save, Step::Stored, Step::Answered, Step::Answered}, false, 2},
        AnswerCase{"the first not stored and late, the second stored",
                   {Step::SaveWaitedOut, Step::Save, Step::Answered, Step::Stored, Step::Answered}, true, 1},
        AnswerCase{"both stored, the first late",
                   {Step::SaveWaitedOut, Step::Save, Step::Stored, Step::Answered, Step::Stored, Step::Answered}, true,
                   1}));
