/*
 * Tests the send and delete dialog logic. The first send test starts a Python peer and connects
 * the main window logic to it through a real message-link control. It checks the rows each page
 * receives and the exact messages a send produces. A second send test uses a recording link to
 * check the port limits and the study UID guard. The delete tests build an image panel on the
 * panel fixture and let a recording viewer call back into it, checking which link messages go out
 * and when the study's tab closes.
 */
#include "workstation/palette/DeleteDialogLogic.h"
#include "workstation/palette/SendDialogLogic.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/MainWindowLogic.h"
#include "workstation/panels/ImagePanel.h"
#include "workstation/panels/testing/PanelFixture.h"
#include "workstation/testing/RecordingStudyTabs.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/loop/RecordingMessageBox.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtTest/QTest>

namespace {

// The dialogs send through the same message-link control as the main window's logic.
struct CorvinaLink : IPanelLink {
    CCorvinaCtrl& ctrl;
    explicit CorvinaLink(CCorvinaCtrl& c) : ctrl(c) {}
    // Each IPanelLink call is forwarded to the matching save method of the control, and its result
    // is returned.
    bool SendText(const QString& t, std::int32_t c, const QString& x) override { return ctrl.SaveCommand(t, c, x); }
    bool SendLong(const QString& t, std::int32_t c, std::int32_t v) override { return ctrl.SaveDataForLong(t, c, v); }
    bool SendDouble(const QString& t, std::int32_t c, double v) override { return ctrl.SaveDataForDouble(t, c, v); }
};

TEST(SendDialog, RowsAndTheSendSequenceOverARawPeer)
{
    QProcess peer;
    // The peer prints PORT and its port number on its first line, then serves the link; the test
    // waits up to 30 s for that line.
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PALETTE_TEST_DIR "/send_peer.py")});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForReadyRead(30000));
    const QByteArray portLine = peer.readLine().trimmed();
    ASSERT_TRUE(portLine.startsWith("PORT ")) << portLine.toStdString();

    PanelFixture w;
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped{boxes};
    CCorvinaCtrl corvina;
    MainWindowLogic logic(w.state, corvina, w.face, w.controls);
    logic.FormLoad();
    // The local link connects to the peer's port; the test waits for LocalLinkState to reach 0
    // before opening the dialog.
    logic.SetLocalPeerPort(portLine.mid(5).toInt());
    logic.SplashUnloaded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state.LocalLinkState == 0; }, 10000));

    CorvinaLink link(corvina);
    SendDialogLogic send(w.state, link);
    int closes = 0;
    send.close = [&] { ++closes; };
    // Host-list replies reaching the main window logic are handed to this dialog.
    logic.SetSendHostLists(&send);
    send.send_studyuid = QStringLiteral("1.2.840.99.1");
    send.Load();
    EXPECT_EQ(w.state.SendDialogOpen, 1);
    // Rows arrive asynchronously, so the test waits until the second row of page 0 has its port
    // filled in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return send.Rows(0).size() == 2 && !send.Rows(0)[1].port.isEmpty(); }, 10000));
    EXPECT_EQ(send.Rows(0)[0].text, QStringLiteral("阅片室一"));
    EXPECT_EQ(send.Rows(0)[1].address, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(send.Rows(0)[1].port, QStringLiteral(" 31028"));
    // No row is selected yet, so Send is off.
    EXPECT_FALSE(send.SendEnabled(0));

    // Page 1: its own request and rows; page 0 untouched; the same page again asks nothing.
    send.TabChanged(1);
    // Changing to the same page again sends no second request.
    send.TabChanged(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return send.Rows(1).size() == 1 && !send.Rows(1)[0].port.isEmpty(); }, 10000));
    EXPECT_EQ(send.Rows(0).size(), 2u);
    send.ListClicked(1, 0);
    EXPECT_TRUE(send.SendEnabled(1));
    send.SendClicked(1);
    // Sending closes the dialog once; Unload then clears the open flag.
    EXPECT_EQ(closes, 1);
    send.Unload();
    EXPECT_EQ(w.state.SendDialogOpen, 0);

    // The link sends when the event loop turns: wait with it running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, 20000));
    QByteArray out = peer.readAllStandardOutput();
    const int at = out.indexOf("RESULT ");
    ASSERT_GE(at, 0) << out.toStdString();
    // The peer's RESULT line is a JSON array of received messages; each is compared as its first
    // two numbers and its value joined by slashes, in arrival order.
    const QJsonArray got = QJsonDocument::fromJson(out.mid(at + 7).trimmed()).array();
    QStringList seen;
    for (const auto& m : got) {
        const QJsonArray a = m.toArray();
        seen << QStringLiteral("%1/%2/%3").arg(a[0].toInt()).arg(a[1].toInt()).arg(a[2].toVariant().toString());
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("19/2/0"), QStringLiteral("11/1/"), QStringLiteral("11/1/DICOM"),
                                 QStringLiteral("1200/1/PACS"), QStringLiteral("1201/1/127.0.0.1"),
                                 QStringLiteral("1202/2/104"), QStringLiteral("17/1/1.2.840.99.1")}));
}

// Records each text and long send and reports success, so a test can count what a send produces
// without a peer.
struct RecordingLink : IPanelLink, CallLog {
    bool SendText(const QString& t, std::int32_t c, const QString& x) override { Add("SendText", t, c, x); return true; }
    bool SendLong(const QString& t, std::int32_t c, std::int32_t v) override { Add("SendLong", t, c, v); return true; }
    bool SendDouble(const QString&, std::int32_t, double) override { return true; }
};

TEST(SendDialog, RefusesBadPortsAndSendsNothingWithoutAStudy)
{
    struct Case {
        const char* port;
        bool sent;
    };
    for (const Case& c : std::vector<Case>{{"104", true}, {"", false}, {"0", false}, {"70000", false},
                                           {"65535", true}, {"-1", false}}) {
        SCOPED_TRACE(c.port);
        WorkstationState state;
        state.LocalLinkTitle = QStringLiteral("local::ws");
        RecordingLink link;
        platform::RecordingMessageBox boxes;
        platform::ScopedMessageBox scoped{boxes};
        SendDialogLogic send(state, link);
        send.Load();
        send.AddRow(0, QStringLiteral("PACS"));
        send.SetSubItem(0, 0, 1, QStringLiteral("127.0.0.1"));
        send.SetSubItem(0, 0, 2, QString::fromUtf8(c.port));
        link.ClearCalls();
        send.SendClicked(0);
        EXPECT_TRUE(link.Calls().isEmpty());  // no study UID: nothing
        send.send_studyuid = QStringLiteral("1.2.3");
        send.SendClicked(0);
        // A valid row produces four link calls, while the earlier click without a study UID showed
        // no message box.
        EXPECT_EQ(link.Calls().size(), c.sent ? 4 : 0);
        EXPECT_EQ(boxes.Texts().size(), c.sent ? 0 : 1);
    }
}

// Study tabs that hold a study (handle 5) and may refuse to close it.
struct HoldingStudyTabs : RecordingStudyTabs {
    // closes sets what ClosePage reports, so a test can make the tab refuse to close.
    bool closes = true;
    std::int32_t GetStudy() override { Add("GetStudy"); return 5; }
    bool ClosePage(const QString& uid) override { Add("ClosePage", uid); return closes; }
};

struct DeleteWorld : PanelFixture {
    RecordingPaletteViewer paletteViewer;
    HoldingStudyTabs tabs;
    std::unique_ptr<ImagePanel> imagePanel;
    std::unique_ptr<DeleteDialogLogic> dialog;
    int closes = 0;
    DeleteWorld()
    {
        // The study tabs are set on the controls before the image panel is built from them.
        controls.studyTabs = &tabs;
        state.CurrentStudyUID = QStringLiteral("1.2.840.7");
        imagePanel = std::make_unique<ImagePanel>(state, face, panel, controls, palette, link);
        dialog = std::make_unique<DeleteDialogLogic>(state, paletteViewer, thumbnails, tabs, panel, link);
        // close counts the dialog's closes instead of hiding a window.
        dialog->close = [this] { ++closes; };
    }
};

TEST(DeleteDialog, MarkedImagesGoThroughTheMainWindowAndTheStudyClosesByItsUid)
{
    for (const bool seriesLeft : {true, false}) {
        SCOPED_TRACE(seriesLeft);
        DeleteWorld w;
        w.panel.series = {QStringLiteral("s1"), QStringLiteral("s2")};
        // With 3 here the images option is enabled and chosen by default; the next test uses -1
        // for nothing marked.
        w.paletteViewer.info[{0, -1}] = 3;
        // The delete request makes the viewer call back into the image panel as it would while
        // deleting: two pictures, then one series, or both series when none should be left.
        w.paletteViewer.onDeleteSelect = [&] {
            w.imagePanel->Tessarin1_DeletePicture(QStringLiteral("1.2.840.7.1"));
            w.imagePanel->Tessarin1_DeletePicture(QStringLiteral("1.2.840.7.2"));
            w.imagePanel->Tessarin1_DeleteSeries(0);
            if (!seriesLeft)
                w.imagePanel->Tessarin1_DeleteSeries(0);
        };
        w.dialog->Load();
        EXPECT_TRUE(w.dialog->ImagesOptionEnabled());
        EXPECT_EQ(w.dialog->Option(), 0);
        w.dialog->Command1_Click();
        EXPECT_EQ(w.closes, 1);
        QStringList sent;
        for (const QString& c : w.link.Calls())
            if (c.contains(QStringLiteral(",28,")))
                sent << c;
        EXPECT_EQ(sent.size(), 2);
        EXPECT_EQ(w.thumbnails.Calls().first(), QStringLiteral("SetIcon(0,0)"));
        if (seriesLeft) {
            // While a series is left, the palette viewer gets CallAPI(1,8,0), the thumbnails end
            // on the study handle 5 from GetStudy, and the tab stays open.
            EXPECT_EQ(w.paletteViewer.Calls().last(), QStringLiteral("CallAPI(1,8,0)"));
            EXPECT_EQ(w.thumbnails.Calls().last(), QStringLiteral("SetIcon(5,0)"));
            EXPECT_FALSE(w.tabs.Calls().contains(QStringLiteral("ClosePage(1.2.840.7)")));
        } else {
            // With both series gone, the study's tab is closed by its UID.
            EXPECT_TRUE(w.tabs.Calls().contains(QStringLiteral("ClosePage(1.2.840.7)")));
        }
    }
}

TEST(DeleteDialog, WholeStudyClosesItsTabBefore27AndOnlyWhenItClosed)
{
    for (const bool closes : {true, false}) {
        DeleteWorld w;
        w.tabs.closes = closes;
        w.paletteViewer.info[{0, -1}] = -1;  // nothing marked: only the whole study
        w.dialog->Load();
        EXPECT_FALSE(w.dialog->ImagesOptionEnabled());
        EXPECT_EQ(w.dialog->Option(), 1);
        // The images option cannot be chosen while it is disabled.
        w.dialog->ChooseOption(0);
        EXPECT_EQ(w.dialog->Option(), 1);
        w.dialog->Command1_Click();
        // ClosePage is the only tab call, and the 27 message goes out after it only when it
        // reports success.
        EXPECT_EQ(w.tabs.Calls(), QStringList{QStringLiteral("ClosePage(1.2.840.7)")});
        EXPECT_EQ(w.link.Calls().size(), closes ? 1 : 0);
        if (closes) {
            EXPECT_TRUE(w.link.Calls().first().contains(QStringLiteral(",27,")));
        }
    }
    // Without a study UID nothing is closed (an empty UID would close every tab).
    DeleteWorld w;
    w.state.CurrentStudyUID.clear();
    // The dialog still closes, with no tab touched.
    w.dialog->Load();
    w.dialog->Command1_Click();
    EXPECT_TRUE(w.tabs.Calls().isEmpty());
    EXPECT_EQ(w.closes, 1);
}

}  // namespace
