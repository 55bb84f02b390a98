// The main window's link handlers: the table holds exactly the rows of its
// commands; each row acts on its own link only; unlisted codes and other titles
// change nothing; the record fill, study construction and host rows in detail.
#include "workstation/tests/WorkstationFixture.h"

#include "message_link/CommandCodes.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace link_commands;

namespace {

using Row = std::tuple<LinkSide, PayloadKind, std::int32_t>;

std::set<Row> ExpectedRows()
{
    std::set<Row> rows;
    auto add = [&rows](LinkSide l, PayloadKind k, std::initializer_list<std::int32_t> codes) {
        for (std::int32_t c : codes)
            rows.insert({l, k, c});
    };
    const auto L = LinkSide::Local;
    const auto R = LinkSide::Report;
    add(L, PayloadKind::Text, {1050, 1051, 1053, 1100, 1101, 1102, 1221, 1104, 1107, 1200, 1201, 2708, 3200, 3201,
                               3202, 3249, 3299, 3300, 3301, 3302, 3303, 3304, 3305, 3349});
    add(L, PayloadKind::Long, {6, 7, 12, 21, 1054, 1055, 1056, 1058, 1202, 2709});
    add(L, PayloadKind::Double, {1052, 1057});
    for (std::int32_t c = 2450; c <= 2499; ++c)
        rows.insert({R, PayloadKind::Text, c});
    add(R, PayloadKind::Text, {2546, 2547, 2548, 2549, 2703, 2704, 2705, 2706, 2749, 2951, 2999});
    return rows;
}

class LinkDispatch : public ::testing::Test, public WorkstationFixture {
protected:
    void SetUp() override
    {
        logic->FormLoad();
        state.SendDialogOpen = 1;
        logic->SetSendHostLists(&sendHosts);
        logic->SetLocalPeerPort(1);  // never reached: nothing here links
        WorkstationHooks& hooks = logic->Hooks();
        hooks.worklistRow = [this](std::int32_t c, const QString& t) { hookLog.Add("worklistRow", int(c), t); };
        hooks.libraryRow = [this](std::int32_t c, const QString& t) { hookLog.Add("libraryRow", int(c), t); };
        hooks.reportIndexStored = [this] { hookLog.Add("reportIndexStored"); };
        hooks.setupButtonStatus = [this](std::int32_t f) { hookLog.Add("setupButtonStatus", int(f)); };
        hooks.refreshFieldPage = [this] { hookLog.Add("refreshFieldPage"); };
        record.ClearCalls();
        viewer.ClearCalls();
        face.ClearCalls();
    }

    // Everything a handler can change, as one text.
    QString Snapshot() const
    {
        QStringList parts;
        for (const CallLog* log : std::initializer_list<const CallLog*>{&record, &viewer, &studyTabs, &capture, &face,
                                                                         &hookLog})
            parts << log->Calls();
        const WorkstationState& s = state;
        parts << s.ReportHostAddress << QString::number(s.ReportHostPort) << s.ReportFilePrefix << s.CaptureImagePath
              << s.LoginUserCode << s.LoginDepartment << s.LoginGroup << s.LoginDevice << s.CurrentStudyUID
              << s.CurrentExamNo << face.m_status << QString::number(face.m_stripEnabled)
              << QString::number(face.m_okEnabled) << face.m_users.join(QLatin1Char('|'));
        for (bool tab : face.m_tabs)
            parts << QString::number(tab);
        for (const auto& list : sendHosts.m_rows)
            for (const QStringList& row : list)
                parts << row.join(QLatin1Char('/'));
        parts << QString::number(int(boxes.Boxes().size())) << QString::number(int(boxes.Beeps().size()));
        return parts.join(QLatin1Char('\n'));
    }

    QString Title(LinkSide side) const { return side == LinkSide::Local ? state.LocalLinkTitle : state.ReportLinkTitle; }

    void Send(LinkSide side, PayloadKind kind, std::int32_t code, const QString& text = QStringLiteral("x"))
    {
        const QString title = Title(side);
        switch (kind) {
        case PayloadKind::Text: logic->Corvina1_PutCommandMessage(title, code, text); break;
        case PayloadKind::Long: logic->Corvina1_PutCommandLong(title, code, 7); break;
        case PayloadKind::Double: logic->Corvina1_PutCommandDouble(title, code, 1.5); break;
        }
    }

    CallLog hookLog;
};

// ForEach visits every registered row of the dispatch table. Comparing it as a set with
// ExpectedRows fails on an extra row, a missing row, or a row filed under the wrong side or
// payload kind.
TEST_F(LinkDispatch, TableHoldsExactlyTheCommandsOfBothLinks)
{
    std::set<Row> actual;
    logic->Dispatch().ForEach([&actual](LinkSide l, PayloadKind k, std::int32_t c) { actual.insert({l, k, c}); });
    EXPECT_EQ(actual, ExpectedRows());
}

// For each expected row there are three sends. The first uses the other link's title and the
// second an unknown title, and neither may change anything. The third uses the row's own title and
// must change something. All three are compared against the same snapshot, which is taken once per
// row after earlier rows have already left their effects.
TEST_F(LinkDispatch, EachRowActsOnItsOwnLinkAndNeverOnTheOther)
{
    for (const auto& [side, kind, code] : ExpectedRows()) {
        const LinkSide other = side == LinkSide::Local ? LinkSide::Report : LinkSide::Local;
        QString before = Snapshot();
        // The payload embeds the code, for example "v1050", so each row writes text that no
        // earlier row wrote.
        Send(other, kind, code, QStringLiteral("v%1").arg(code));
        EXPECT_EQ(Snapshot().toStdString(), before.toStdString()) << "code " << code << " acted on the other link";
        // An unknown title is no link of the window.
        if (kind == PayloadKind::Text)
            logic->Corvina1_PutCommandMessage(QStringLiteral("elsewhere"), code, QStringLiteral("w"));
        EXPECT_EQ(Snapshot().toStdString(), before.toStdString()) << "code " << code << " acted on an unknown title";
        if (code == CMD_SERVER_PORT || code == CMD_PEER_STATE)
            continue;  // 12 has no effect; 2709 opens a link (the login road tests it)
        // Because earlier rows stay applied, a handler that rewrites a value already present would
        // show no change here.
        Send(side, kind, code, QStringLiteral("v%1").arg(code));
        EXPECT_NE(Snapshot().toStdString(), before.toStdString()) << "code " << code << " did nothing on its own link";
    }
}

// The sends cover codes near listed ones (19, 1019, 2702, 3350) and listed codes with the wrong
// payload kind, such as 1050 as Long or 2709 as Text. Each is sent on both links, and none may
// alter the snapshot.
TEST_F(LinkDispatch, UnlistedCodesAndPayloadKindsAreIgnored)
{
    const QString before = Snapshot();
    for (LinkSide side : {LinkSide::Local, LinkSide::Report}) {
        for (std::int32_t code : {0, 5, 19, 1019, 2702, 2709, 3350, 9999, -1})
            Send(side, PayloadKind::Text, code);
        for (std::int32_t code : {1050, 2708, 2951, 9999})
            Send(side, PayloadKind::Long, code);
        // 1054 is registered as a local Long code, so as a Double it must match nothing.
        Send(side, PayloadKind::Double, 1054);
    }
    EXPECT_EQ(Snapshot().toStdString(), before.toStdString());
}

// With a non-empty study UID, END enables tab 3 and leaves tab 5 off. With an empty UID it does
// the reverse. Command9 and the strip are enabled in both cases.
TEST_F(LinkDispatch, RecordFillFromTheWorklistSetsFieldsAndChoosesTheImageOrCaptureTab)
{
    struct Case {
        QString studyUid;
        bool imageTab, captureTab;
    };
    for (const Case& c : {Case{QStringLiteral("1.2.3"), true, false}, Case{QString(), false, true}}) {
        // A stale field is seeded so the next assertion proves that BEGIN clears the record.
        record.m_fields[12] = QStringLiteral("old");
        Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELDS_BEGIN, QString());
        EXPECT_TRUE(record.m_fields.empty());
        // Field 6 carries the study UID, which END copies into CurrentStudyUID.
        Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELD_BASE + 6, c.studyUid);
        Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELD_BASE + 48, QStringLiteral("900000001_15"));
        Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELDS_END, QString());
        EXPECT_EQ(state.CurrentStudyUID, c.studyUid);
        EXPECT_EQ(face.TabEnabled(3), c.imageTab);
        EXPECT_EQ(face.TabEnabled(5), c.captureTab);
        EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command9")));
        EXPECT_TRUE(face.m_stripEnabled);
    }
}

// While a library report is open, BEGIN keeps the existing fields and field 12 is not overwritten,
// but field 6 still takes the new study UID. A save is only attempted once LibraryReportPath is
// set.
TEST_F(LinkDispatch, RecordFillOfALibraryReportChangesOnlyTheStudyAndSavesWhenAPathIsSet)
{
    state.LibraryReportOpen = 1;
    record.m_fields = {{6, QStringLiteral("old")}, {12, QStringLiteral("impression")}, {48, QStringLiteral("E1")}};
    int blocks = 0;
    // Counts report-index blocks; one is expected only after a save that succeeds.
    logic->Hooks().sendReportIndexBlock = [&blocks] { ++blocks; };

    Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELDS_BEGIN, QString());
    Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELD_BASE + 12, QStringLiteral("server text"));
    Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELD_BASE + 6, QStringLiteral("9.8.7"));
    EXPECT_EQ(record.m_fields[12], QStringLiteral("impression"));
    EXPECT_EQ(record.m_fields[6], QStringLiteral("9.8.7"));
    EXPECT_FALSE(record.Calls().contains(QStringLiteral("SaveRecord()")));
    EXPECT_EQ(blocks, 0);

    // With a path set, a failing save (m_saveResult false) sends no block. The next field, saved
    // successfully, sends exactly one block.
    state.LibraryReportPath = QStringLiteral("/tmp/r/E1.rep");
    record.m_saveResult = false;
    Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELD_BASE + 6, QStringLiteral("9.8.8"));
    EXPECT_EQ(blocks, 0);
    record.m_saveResult = true;
    Send(LinkSide::Report, PayloadKind::Text, CMD_REPORT_FIELD_BASE + 6, QStringLiteral("9.8.9"));
    EXPECT_EQ(blocks, 1);
    // The exam number "E1" comes from field 48 seeded above, not from the file name in the path.
    EXPECT_EQ(state.CurrentExamNo, QStringLiteral("E1"));
    EXPECT_EQ(state.CurrentStudyUID, QStringLiteral("9.8.9"));
}

// Local commands fill the study tabs in arrival order, bracketed by SetSelectFlags(1) and
// SetSelectFlags(0). The viewer receives NewDicom and SetEnableFlags(1), and the button-status
// hook fires with -1.
TEST_F(LinkDispatch, StudyConstructionGoesToTheStudyTabsAndTheViewer)
{
    // Send fixes Long payloads at 7 and Double payloads at 1.5, which explains
    // SetParamLong(1056,7) and SetParamDouble(1057,1.5) below.
    Send(LinkSide::Local, PayloadKind::Long, CMD_STUDY_LOADING);
    Send(LinkSide::Local, PayloadKind::Text, CMD_IMAGE_FILE, QStringLiteral("/img/a.dcm"));
    Send(LinkSide::Local, PayloadKind::Text, CMD_IMAGE_ID, QStringLiteral("1.1"));
    Send(LinkSide::Local, PayloadKind::Long, CMD_IMAGE_WIDTH);
    Send(LinkSide::Local, PayloadKind::Double, CMD_IMAGE_ZOOM);
    Send(LinkSide::Local, PayloadKind::Text, CMD_SERIES_UID, QStringLiteral("1.2"));
    Send(LinkSide::Local, PayloadKind::Text, CMD_STUDY_DATE_TEXT, QStringLiteral("2026年12月14日"));
    Send(LinkSide::Local, PayloadKind::Long, CMD_STUDY_PAGE_NEW);
    Send(LinkSide::Local, PayloadKind::Long, CMD_STUDY_LOADED);
    EXPECT_EQ(studyTabs.Calls(), (QStringList{"SetSelectFlags(1)", "SetParamString(1100,/img/a.dcm)",
                                              "SetParamString(1050,1.1)", "SetParamLong(1056,7)",
                                              "SetParamDouble(1057,1.5)", "SetParamString(1102,1.2)",
                                              "SetParamString(1012,2026年12月14日)", "SetStudy(1)", "InsertPage()",
                                              "SetSelectFlags(0)"}));
    EXPECT_EQ(viewer.Calls(), (QStringList{"NewDicom()", "SetEnableFlags(1)"}));
    EXPECT_EQ(hookLog.Calls(), QStringList{"setupButtonStatus(-1)"});
}

// Host rows go into sendHosts.m_rows at index m_page. A name starts a row, an address fills its
// second column, and a port fills its third. Per the expected rows, a non-negative port is stored
// with a leading space (" 104") and a negative one keeps its sign ("-5").
TEST_F(LinkDispatch, HostRowsFillTheVisibleListOnlyWhileTheSendDialogIsOpen)
{
    Send(LinkSide::Local, PayloadKind::Text, CMD_HOST_ADDRESS, QStringLiteral("10.0.0.9"));  // before any row
    // No row has been started yet, so the address has nowhere to go and is dropped.
    EXPECT_TRUE(sendHosts.m_rows[0].empty());
    Send(LinkSide::Local, PayloadKind::Text, CMD_HOST_NAME, QStringLiteral("WS1"));
    Send(LinkSide::Local, PayloadKind::Text, CMD_HOST_ADDRESS, QStringLiteral("10.0.0.1"));
    logic->Corvina1_PutCommandLong(state.LocalLinkTitle, CMD_HOST_PORT, 104);
    // Switching the page sends later rows to m_rows[1]. The PACS row gets no address, so its
    // address column stays empty.
    sendHosts.m_page = 1;
    Send(LinkSide::Local, PayloadKind::Text, CMD_HOST_NAME, QStringLiteral("PACS"));
    logic->Corvina1_PutCommandLong(state.LocalLinkTitle, CMD_HOST_PORT, -5);
    // With the dialog closed, the "late" name adds no row, which is why both lists hold exactly
    // one row.
    state.SendDialogOpen = 0;
    Send(LinkSide::Local, PayloadKind::Text, CMD_HOST_NAME, QStringLiteral("late"));
    ASSERT_EQ(sendHosts.m_rows[0].size(), 1u);
    EXPECT_EQ(sendHosts.m_rows[0][0], (QStringList{"WS1", "10.0.0.1", " 104"}));
    ASSERT_EQ(sendHosts.m_rows[1].size(), 1u);
    EXPECT_EQ(sendHosts.m_rows[1][0], (QStringList{"PACS", "", "-5"}));
}

// Each 1300 record stores its fourth argument (2), and each 1301 pairs that stored value with its
// own fourth argument, giving Add(2,3) and then Add(2,4). Codes 1320 to 1322 pass code and text to
// addPreset, while 1330 reaches neither hook.
TEST_F(LinkDispatch, ParameterRecordsPairRowsWithColumnsAndFeedThePresetLists)
{
    CallLog calls;
    logic->Hooks().addLayout = [&calls](std::int32_t r, std::int32_t c) { calls.Add("Add", int(r), int(c)); };
    logic->Hooks().addPreset = [&calls](std::int32_t c, const QString& t) { calls.Add("Preset", int(c), t); };
    logic->Corvina1_EvenParam(1300, 2, QString(), 2, 0);
    logic->Corvina1_EvenParam(1301, 2, QString(), 3, 0);
    logic->Corvina1_EvenParam(1301, 2, QString(), 4, 0);
    logic->Corvina1_EvenParam(1320, 1, QStringLiteral("肺窗"), 0, 0);
    logic->Corvina1_EvenParam(1321, 1, QStringLiteral("1500"), 0, 0);
    logic->Corvina1_EvenParam(1322, 1, QStringLiteral("-600"), 0, 0);
    logic->Corvina1_EvenParam(1330, 1, QStringLiteral("other"), 0, 0);
    EXPECT_EQ(calls.Calls(), (QStringList{"Add(2,3)", "Add(2,4)", "Preset(1320,肺窗)", "Preset(1321,1500)",
                                          "Preset(1322,-600)"}));
}

// Any commit answer other than "1" shows one message box with fixed text and caption. "1" shows no
// box and fires reportIndexStored instead.
TEST_F(LinkDispatch, CommitAnswerOtherThanOneShowsTheLocalDatabaseMessage)
{
    Send(LinkSide::Local, PayloadKind::Text, CMD_REPORT_META_COMMIT, QStringLiteral("0"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("无法保存报告到本地数据库！！！"));
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("Merevane"));
    Send(LinkSide::Local, PayloadKind::Text, CMD_REPORT_META_COMMIT, QStringLiteral("1"));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(hookLog.Calls(), QStringList{"reportIndexStored()"});
}

}  // namespace
