// The start-up and login road of the main window's logic: Form_Load, the local
// link's hello answer, the report link and user list on 2709, the login box, the
// outcome, "用户登记", closing the box before and after a login, lost links.
#include "workstation/tests/WorkstationFixture.h"

#include "message_link/CommandCodes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace link_commands;

namespace {

// Each test starts right after FormLoad, which sets both link titles that Text relies on.
class LoginRoad : public ::testing::Test, public WorkstationFixture {
protected:
    void SetUp() override { logic->FormLoad(); }

    // Picks the title of the chosen link, because the logic routes commands by title.
    void Text(LinkSide side, std::int32_t code, const QString& text)
    {
        logic->Corvina1_PutCommandMessage(side == LinkSide::Local ? state.LocalLinkTitle : state.ReportLinkTitle,
                                          code, text);
    }
    // The local peer's two answers to 19, then the server's user list.
    void ReachLoginBox(const QStringList& users)
    {
        Text(LinkSide::Local, CMD_SERVER_ADDRESS, QStringLiteral("127.0.0.1"));
        // Port 1 lies inside the range; ServerPortThatCannotBeLinked shows that -1, 0 and 70000
        // end the program instead.
        logic->Corvina1_PutCommandLong(state.LocalLinkTitle, CMD_SERVER_PORT, 1);
        for (const QString& user : users)
            Text(LinkSide::Report, CMD_USER_ROW, user);
        // USERS_END shows the login box, and the first user row becomes the box's user text, as
        // AcceptedLogin checks with "demo".
        Text(LinkSide::Report, CMD_USERS_END, QString());
    }
    // Sends the four identity fields and then LOGIN_END. RefusedLogin shows that an empty device
    // turns this into a refusal.
    void Accept(const QString& device)
    {
        Text(LinkSide::Report, CMD_LOGIN_USER_CODE, QStringLiteral("D01"));
        Text(LinkSide::Report, CMD_LOGIN_DEPARTMENT, QStringLiteral("放射科"));
        Text(LinkSide::Report, CMD_LOGIN_GROUP, QStringLiteral("CT"));
        Text(LinkSide::Report, CMD_LOGIN_DEVICE, device);
        Text(LinkSide::Report, CMD_LOGIN_END, QString());
    }
    // The program's end arrives through a queued event, not inside the triggering call. So this
    // pumps the event loop in 10 ms slices until an exit code is recorded or 5 s pass, and reports
    // whether the program ended.
    static bool PumpUntilEnded(WorkstationFixture& f)
    {
        QElapsedTimer timer;
        timer.start();
        while (!f.face.m_exitCode && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return f.face.m_exitCode.has_value();
    }
    // Five passes of processEvents give queued work, such as the deferred end, a chance to run.
    void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// FormLoad shows the splash first and points the viewer at the program folder's data/ directory.
// It resets the record and loads its default template there, and leaves the strip and tabs 1 to 5
// disabled.
TEST_F(LoginRoad, FormLoadShowsTheSplashLoadsTheTemplateAndLocksTheTabs)
{
    const QString host = link.GetHostName();
    EXPECT_EQ(state.LocalLinkTitle, QStringLiteral("local") + host);
    EXPECT_EQ(state.ReportLinkTitle, QStringLiteral("report") + host);
    EXPECT_EQ(state.LocalLinkState, 1);
    EXPECT_EQ(state.PatientDaySpan, QStringLiteral("7"));
    EXPECT_EQ(face.Calls().value(0), QStringLiteral("ShowSplash()"));
    const QString data = programFolder.path() + QStringLiteral("/data/");
    EXPECT_EQ(viewer.CurrentPath(), data);
    EXPECT_EQ(record.Calls(), (QStringList{"Reset()", "LoadTemplate(" + data + "format/value/default.dat)"}));
    EXPECT_FALSE(face.m_stripEnabled);
    for (int tab = 1; tab <= 5; ++tab)
        EXPECT_FALSE(face.TabEnabled(tab)) << tab;
}

// mid(1) skips the ShowSplash call made by FormLoad. The resize lays out tab 0 once, selects input
// option 2 for InputMethodIndex 5, and adds three tree roots.
TEST_F(LoginRoad, FirstShowingLaysOutTabZeroWithItsTreeRootsAndInputOption)
{
    state.InputMethodIndex = 5;
    logic->FormResize(9330 + 125, 9450 + 450);
    EXPECT_EQ(face.Calls().mid(1), (QStringList{"SelectInputOption(2)", "AddTreeRoot(root1,本地报告库,6)",
                                                "AddTreeRoot(root2,待写报告,1)", "AddTreeRoot(root3,网上邻居,10)"}));
    EXPECT_EQ(face.m_layoutsApplied, 1);
    // Showing tab 3 ends with a CallAPI(2,0,0) call to the viewer.
    logic->TabShown(3);
    EXPECT_EQ(viewer.Calls().last(), QStringLiteral("CallAPI(2,0,0)"));
}

TEST_F(LoginRoad, AcceptedLoginWritesTheStatusLineAndUnlocksTheStrip)
{
    QStringList worklist;
    logic->Hooks().requestWorklist = [&worklist](const QString& date) { worklist << date; };
    ReachLoginBox({QStringLiteral("demo"), QStringLiteral("other")});
    EXPECT_TRUE(face.m_loginShown);
    EXPECT_FALSE(face.m_stripEnabled);
    EXPECT_EQ(face.LoginUserText(), QStringLiteral("demo"));
    // LoginOk disables the OK button and takes the user name from the box before any server answer
    // arrives.
    logic->LoginOk(QStringLiteral("secret"));
    EXPECT_FALSE(face.m_okEnabled);
    EXPECT_EQ(state.LoginUserName, QStringLiteral("demo"));

    Accept(QStringLiteral("CT"));
    // Today's text comes from DateText itself, so the check holds whatever format it produces.
    const QString today = MainWindowLogic::DateText(QDate::currentDate());
    EXPECT_EQ(face.m_status, QStringLiteral("注册用户：demo  设备:CT  日期:") + today);
    EXPECT_EQ(state.LoginDateText, today);
    EXPECT_FALSE(face.m_loginLoaded);
    EXPECT_TRUE(face.m_stripEnabled);
    EXPECT_TRUE(face.ButtonEnabled(QStringLiteral("Command4")));
    EXPECT_EQ(worklist, QStringList{today});
    EXPECT_EQ(state.LoginUserCode, QStringLiteral("D01"));
    // The box's unload after a success keeps the program running.
    logic->LoginUnloaded();
    EXPECT_FALSE(face.m_exitCode.has_value());
}

// An ACK followed by END without identity fields is a refusal. It beeps, re-enables OK, keeps the
// box shown and writes no status line.
TEST_F(LoginRoad, RefusedLoginBeepsAndEnablesOkAgain)
{
    ReachLoginBox({});
    EXPECT_TRUE(face.m_loginShown);  // an empty list still shows the box
    EXPECT_TRUE(face.LoginUserText().isEmpty());
    face.SetLoginUserText(QStringLiteral("demo"));
    logic->LoginOk(QStringLiteral("wrong"));
    Text(LinkSide::Report, CMD_LOGIN_ACK, QString());
    Text(LinkSide::Report, CMD_LOGIN_END, QString());
    EXPECT_EQ(boxes.Beeps().size(), 1u);
    EXPECT_TRUE(face.m_okEnabled);
    EXPECT_TRUE(face.m_loginShown);
    EXPECT_TRUE(face.m_status.isEmpty());
    // A user whose record has an empty device is refused the same way.
    logic->LoginOk(QStringLiteral("secret"));
    Accept(QString());
    EXPECT_EQ(boxes.Beeps().size(), 2u);
    EXPECT_FALSE(face.m_stripEnabled);
}

// A password that cannot be encoded in GBK beeps and re-enables OK without setting LoginUserName.
TEST_F(LoginRoad, PasswordThatGbkCannotCarryIsNeverSent)
{
    ReachLoginBox({QStringLiteral("demo")});
    logic->LoginOk(QStringLiteral("pass\U0001F600"));  // an emoji has no GBK form
    EXPECT_EQ(boxes.Beeps().size(), 1u);
    EXPECT_TRUE(face.m_okEnabled);
    EXPECT_TRUE(state.LoginUserName.isEmpty());
}

// Closing the box before any success ends the program with exit code 0.
TEST_F(LoginRoad, ClosingTheBoxBeforeAnyLoginEndsTheProgram)
{
    ReachLoginBox({QStringLiteral("demo")});
    logic->LoginUnloaded();
    ASSERT_TRUE(face.m_exitCode.has_value());
    EXPECT_EQ(*face.m_exitCode, 0);
}

// Command4 clears the device, disables Command9 and loads the box again. Closing that box without
// a new login restores the earlier device, user code and strip.
TEST_F(LoginRoad, ClosingTheBoxOfAReLoginKeepsTheEarlierIdentity)
{
    ReachLoginBox({QStringLiteral("demo")});
    logic->LoginOk(QStringLiteral("secret"));
    Accept(QStringLiteral("CT"));
    face.SetButtonEnabled(QStringLiteral("Command9"), true);

    logic->Command4_Click();
    EXPECT_FALSE(face.ButtonEnabled(QStringLiteral("Command9")));
    EXPECT_TRUE(state.LoginDevice.isEmpty());
    EXPECT_TRUE(face.m_loginLoaded);
    Text(LinkSide::Report, CMD_USER_ROW, QStringLiteral("demo"));
    Text(LinkSide::Report, CMD_USERS_END, QString());
    logic->LoginUnloaded();
    EXPECT_FALSE(face.m_exitCode.has_value());
    EXPECT_EQ(state.LoginDevice, QStringLiteral("CT"));
    EXPECT_EQ(state.LoginUserCode, QStringLiteral("D01"));
    EXPECT_TRUE(face.m_stripEnabled);
}

// Automatic login picks the matching user even when it is not listed first and confirms the box. A
// refusal re-enables OK and drops the stored credentials, so they are not reused.
TEST_F(LoginRoad, AutomaticLoginConfirmsTheBoxOnceAndNotAfterARefusal)
{
    logic->SetAutoLogin(QStringLiteral("demo"), QStringLiteral("pw"));
    ReachLoginBox({QStringLiteral("other"), QStringLiteral("demo")});
    EXPECT_EQ(state.LoginUserName, QStringLiteral("demo"));
    EXPECT_FALSE(face.m_okEnabled);
    Text(LinkSide::Report, CMD_LOGIN_END, QString());
    EXPECT_TRUE(face.m_okEnabled);
    EXPECT_FALSE(logic->HasAutoLogin());
}

// After the first automatic login the credentials are gone. The next box keeps OK enabled, shows
// the first listed user and sends nothing.
TEST_F(LoginRoad, TheCredentialsServeTheFirstLoginOnlyNotAnotherUsersLogin)
{
    logic->SetAutoLogin(QStringLiteral("demo"), QStringLiteral("pw"));
    ReachLoginBox({QStringLiteral("demo")});
    Accept(QStringLiteral("CT"));
    ASSERT_EQ(state.LoginUserName, QStringLiteral("demo"));

    // "用户登记": the box shows with the list and waits for the user to type.
    logic->Command4_Click();
    Text(LinkSide::Report, CMD_USER_ROW, QStringLiteral("other"));
    Text(LinkSide::Report, CMD_USER_ROW, QStringLiteral("demo"));
    Text(LinkSide::Report, CMD_USERS_END, QString());
    EXPECT_TRUE(face.m_loginShown);
    EXPECT_TRUE(face.m_okEnabled);  // nothing was sent: "确定" is still to be pressed
    EXPECT_EQ(face.m_userText, QStringLiteral("other"));
    EXPECT_FALSE(logic->HasAutoLogin());
}

// Each case gets a fresh fixture because the program ends. The viewer is closed only if tab 3 was
// shown, and a recovery copy is saved only while a report is being written.
TEST_F(LoginRoad, LostLinkClosesTheViewerSavesARecoveryCopyAndEndsWithAMessage)
{
    struct Case {
        bool imagePanelSetUp, writing, local;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, true, false}}) {
        WorkstationFixture f;
        f.logic->FormLoad();
        if (c.imagePanelSetUp)
            f.logic->TabShown(3);
        f.state.ReportBeingWritten = c.writing ? 1 : 0;
        f.state.CurrentExamNo = QStringLiteral("../escape");
        f.viewer.ClearCalls();
        // The end waits for the event loop, so no exit code exists until Pump runs.
        f.logic->Corvina1_GetCommandStatus(c.local ? f.state.LocalLinkTitle : f.state.ReportLinkTitle, 1);
        EXPECT_FALSE(f.face.m_exitCode.has_value());  // after the link's own callback returned
        Pump();
        ASSERT_TRUE(f.face.m_exitCode.has_value());
        EXPECT_EQ(*f.face.m_exitCode, 1);
        const QString ended = f.face.Calls().last();
        EXPECT_TRUE(ended.contains(c.local ? QStringLiteral("本地数据服务") : QStringLiteral("报告服务器")))
            << ended.toStdString();
        EXPECT_EQ(f.viewer.Calls().contains(QStringLiteral("CloseDicom(0)")), c.imagePanelSetUp);
        const QStringList saves = f.record.Calls().filter(QStringLiteral("SaveRecord"));
        EXPECT_EQ(saves.size(), c.writing ? 1 : 0);
        if (c.writing) {  // a name that would leave the recovery folder is not used
            EXPECT_EQ(saves[0], "SaveRecord(" + f.programFolder.path() + "/data/recovery/report.rep)");
        }
        // A second failure, or a later unload of the login box, does not end it twice.
        f.logic->Corvina1_GetCommandStatus(f.state.ReportLinkTitle, 2);
        Pump();
        f.logic->LoginUnloaded();
        EXPECT_EQ(f.face.Calls().filter(QStringLiteral("EndProgram")).size(), 1);
    }
}

// Each port outside 1 to 65535 ends the program with code 1, and the message names the report
// server.
TEST_F(LoginRoad, ServerPortThatCannotBeLinkedEndsTheProgramNamingTheReportServer)
{
    for (std::int32_t port : {-1, 0, 70000}) {
        WorkstationFixture f;
        f.logic->FormLoad();
        f.logic->Corvina1_PutCommandMessage(f.state.LocalLinkTitle, CMD_SERVER_ADDRESS, QStringLiteral("127.0.0.1"));
        f.logic->Corvina1_PutCommandLong(f.state.LocalLinkTitle, CMD_SERVER_PORT, port);
        ASSERT_TRUE(PumpUntilEnded(f)) << port;
        EXPECT_EQ(*f.face.m_exitCode, 1);
        EXPECT_TRUE(f.face.Calls().last().contains(QStringLiteral("报告服务器"))) << port;
    }
}

// A status for an unknown title, or status 0 for the report link, neither ends the program nor
// changes ReportLinkState.
TEST_F(LoginRoad, StatusOfAnotherTitleOrASuccessfulReportLinkDoesNothing)
{
    logic->Corvina1_GetCommandStatus(QStringLiteral("elsewhere"), 1);
    logic->Corvina1_GetCommandStatus(state.ReportLinkTitle, 0);
    Pump();
    EXPECT_FALSE(face.m_exitCode.has_value());
    EXPECT_EQ(state.ReportLinkState, 0);
}

}  // namespace
