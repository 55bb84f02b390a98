// The report desk's tree: worklist and library requests and their replies through
// the main window's dispatch table, opening a library report against its lock
// holder, asking the report server for a missing study, the menu, delete and lock
// on the selected node.
#include "ReportDeskFixture.h"

// Each phase depends on the previous one, because all of them run on the same desk: the request,
// the late reply and the replies that follow.
TEST_F(ReportDeskTest, WorklistRequestRepliesAndStatusLine)
{
    // The status line ends with a date after a date label. The worklist request replaces only that
    // date. The class it sends matches the device named in the status line.
    face.m_status = Q("注册用户：王医生  设备:CT1  日期:2026年12月13日");
    // Timed from before the request: the desk's delay starts inside NodeClick.
    QElapsedTimer late;
    late.start();
    // Clicking the worklist root sends five commands on the report link: begin, class, days, date
    // and run. The date sent is the same one later written into the status line.
    desk->NodeClick(DeskTree::kWorklistRootId);
    QCoreApplication::processEvents();
    // This check only runs if the test got here before the disable delay ran out. A slow run may
    // already be past it, so the check is skipped rather than failing.
    if (late.elapsed() < ReportDesk::kStripDisableDelayMs - 10) {
        EXPECT_TRUE(face.m_stripEnabled);  // the answer is not late yet
    }
    // Events are pumped in 10 ms slices until the strip is disabled, with 5 s as the limit, so a
    // desk that never disables it cannot hang the test.
    while (face.m_stripEnabled && late.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(face.m_stripEnabled);
    // The 10 ms margin allows for the gap between the desk's timer and this clock.
    EXPECT_GE(late.elapsed(), ReportDesk::kStripDisableDelayMs - 10);
    EXPECT_EQ(face.m_status, Q("注册用户：王医生  设备:CT1  日期:2026年12月14日"));
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Report, CMD_WORKLIST_BEGIN, {}},
                                              {L::Report, CMD_WORKLIST_CLASS, QStringLiteral("CT1")},
                                              {L::Report, CMD_WORKLIST_DAYS, QStringLiteral("1")},
                                              {L::Report, CMD_WORKLIST_DATE, Q("2026年12月14日")},
                                              {L::Report, CMD_WORKLIST_RUN, {}}}));
    // Rows on the wrong link are not the worklist's.
    FromLocal(CMD_WORKLIST_ROW_EXAM_NO, QStringLiteral("X"));
    // A worklist row arrives as three messages in turn: exam number, name and date.
    for (const char* exam : {"000000001_05", "000000002_17"}) {
        FromReport(CMD_WORKLIST_ROW_EXAM_NO, Q(exam));
        FromReport(CMD_WORKLIST_ROW_NAME, Q("张三"));
        FromReport(CMD_WORKLIST_ROW_DATE, Q("2026年12月14日"));
    }
    // A run message on the report link ends the reply. It enables the strip again, expands the
    // worklist root and gives it one child per row.
    FromReport(CMD_WORKLIST_RUN, QString());
    EXPECT_TRUE(face.m_stripEnabled);
    const DeskTree::Node* root = tree().Find(DeskTree::kWorklistRootId);
    EXPECT_TRUE(root->expanded);
    ASSERT_EQ(root->children.size(), 2u);
    // A row's key is "key2 " followed by its index in the reply.
    EXPECT_EQ(tree().Find(root->children[0])->key, QStringLiteral("key2 0"));
    EXPECT_EQ(tree().Find(root->children[1])->key, QStringLiteral("key2 1"));
    // The node text joins exam number, name and date with "、".
    EXPECT_EQ(tree().Find(root->children[1])->text, Q("000000002_17、张三、2026年12月14日"));
    EXPECT_EQ(tree().Find(root->children[1])->image, DeskTree::kWorklistExam);
    // An answer that ends before it is late leaves the strip enabled.
    desk->RequestDayWorklist(Q("2026年12月14日"));
    FromReport(CMD_WORKLIST_RUN, QString());
    platform::PumpPast(std::chrono::milliseconds(ReportDesk::kStripDisableDelayMs));
    EXPECT_TRUE(face.m_stripEnabled);
    // A status line without the date label takes the date at its end.
    face.m_status = Q("状态");
    desk->RequestDayWorklist(Q("2026年12月15日"));
    EXPECT_EQ(face.m_status, Q("状态2026年12月15日"));
}

TEST_F(ReportDeskTest, AnEmptyWorklistStillExpandsItsRootAndCollapsesTheLibrary)
{
    // The library holds a patient node before the worklist arrives, so that collapsing and
    // emptying the library can be observed.
    const int patient = LibraryWithReports({});
    ASSERT_NE(tree().Find(patient), nullptr);
    // Field 45 gets leftover text, to show that even an empty worklist clears the record.
    larder.SetField(45, Q("残留"));
    Worklist({});
    EXPECT_TRUE(tree().Find(DeskTree::kWorklistRootId)->expanded);
    EXPECT_FALSE(tree().Find(DeskTree::kLibraryRootId)->expanded);
    EXPECT_FALSE(tree().HasChildren(DeskTree::kLibraryRootId));
    EXPECT_EQ(larder.GetValue(QString(), 45), QString());  // the record was cleared
}

TEST_F(ReportDeskTest, PatientsAndReportsOfTheLibrary)
{
    // Clicking the library root sends three commands on the local link: begin, the date, and an
    // end that carries "7".
    desk->NodeClick(DeskTree::kLibraryRootId);
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_PATIENTS_BEGIN, {}},
                                              {L::Local, CMD_PATIENTS_DATE, Q("2026年12月14日")},
                                              {L::Local, CMD_PATIENTS_END, QStringLiteral("7")}}));
    // In the reply, each CMD_PATIENTS_DATE carries the patient's name. The CMD_PATIENTS_ROW that
    // follows carries the ID and closes that patient.
    FromLocal(CMD_PATIENTS_BEGIN, QString());
    FromLocal(CMD_PATIENTS_DATE, Q("张三"));
    FromLocal(CMD_PATIENTS_ROW, QStringLiteral("P1"));
    FromLocal(CMD_PATIENTS_DATE, Q("无号"));
    FromLocal(CMD_PATIENTS_ROW, QString());  // no ID: the text starts with its comma
    FromLocal(CMD_PATIENTS_END, QString());
    // Node text is ID, then "、", then name. An empty ID leaves the separator first.
    EXPECT_EQ(Texts(DeskTree::kLibraryRootId), (std::vector<QString>{Q("P1、张三"), Q("、无号")}));
    const int patient = tree().Find(DeskTree::kLibraryRootId)->children[0];
    // A patient's key is "root1" followed by its node text.
    EXPECT_EQ(tree().Find(patient)->key, Q("root1P1、张三"));
    // A patient without an identifier is never asked for its reports.
    desk->NodeClick(tree().Find(DeskTree::kLibraryRootId)->children[1]);
    EXPECT_TRUE(link.Take().empty());
    desk->NodeClick(patient);
    // The reports request names the patient by ID in its end command.
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_REPORTS_BEGIN, {}},
                                              {L::Local, CMD_REPORTS_END, QStringLiteral("P1")}}));
    FromLocal(CMD_REPORTS_BEGIN, QString());
    // Two identical reports that differ only in the lock value. "NULL" gives the plain report
    // image and "U09" the locked one.
    for (const char* lock : {"NULL", "U09"}) {
        FromLocal(CMD_REPORTS_TEXT1, QStringLiteral("E1"));
        FromLocal(CMD_REPORTS_TEXT2, Q("2026年12月14日"));
        FromLocal(CMD_REPORTS_TEXT3, Q("王医生"));
        FromLocal(CMD_REPORTS_PATH, QStringLiteral("/r/E1.rep"));
        FromLocal(CMD_REPORTS_ROW, Q(lock));
    }
    FromLocal(CMD_REPORTS_END, QString());
    const auto& reports = tree().Find(patient)->children;
    ASSERT_EQ(reports.size(), 2u);
    // A report's key is a space, its index, "::" and its file path.
    EXPECT_EQ(tree().Find(reports[0])->key, QStringLiteral(" 0::/r/E1.rep"));
    EXPECT_EQ(tree().Find(reports[0])->image, DeskTree::kReport);
    EXPECT_EQ(tree().Find(reports[1])->image, DeskTree::kLockedReport);
    EXPECT_EQ(tree().Find(reports[1])->text, Q("E1、2026年12月14日、王医生"));
    // The reports reply also expands the patient.
    EXPECT_TRUE(tree().Find(patient)->expanded);
}

TEST_F(ReportDeskTest, LockHoldersDecideWhetherALibraryReportOpens)
{
    const struct {
        const char* holder;
        bool opens;
    } cases[] = {{"NULL", true}, {"U07", true}, {"U09", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        const QString path = ReportFile(QStringLiteral("E1"), Q(c.holder));
        const int patient = LibraryWithReports({{{QStringLiteral("E1"), QStringLiteral("NULL"), path}}});
        // The message boxes and the open counter are reset so that each case is judged on its own.
        boxes.Clear();
        state.LibraryReportOpen = 0;
        desk->NodeClick(tree().Find(patient)->children.at(0));
        if (c.opens) {
            EXPECT_TRUE(boxes.Texts().isEmpty());
            EXPECT_EQ(state.LibraryReportOpen, 1);
            EXPECT_EQ(state.CurrentExamNo, QStringLiteral("E1"));
            EXPECT_TRUE(tree().Find(patient)->expanded);
            EXPECT_EQ(desk->Pages().Of(Side::Read).list0.at(0).value, Q("张三"));
        } else {
            // A refused open shows one box naming the holder. It leaves the counter at zero,
            // collapses the patient, drops its reports and leaves field 48 empty.
            EXPECT_EQ(boxes.Texts(), QStringList{Q("报告被用户U09锁定！！！")});
            EXPECT_EQ(state.LibraryReportOpen, 0);
            EXPECT_FALSE(tree().Find(patient)->expanded);
            EXPECT_FALSE(tree().HasChildren(patient));
            EXPECT_EQ(larder.GetValue(QString(), 48), QString());
        }
        desk->Collapse(DeskTree::kLibraryRootId);
    }
}

TEST_F(ReportDeskTest, ALibraryReportWithoutStudyAsksTheServerForIt)
{
    // A report file either without a study UID or with one.
    for (const char* uid : {"", "1.2.840.1"}) {
        SCOPED_TRACE(uid);
        const QString path = ReportFile(QStringLiteral("E2"), QStringLiteral("NULL"), Q(uid));
        const int patient = LibraryWithReports({{{QStringLiteral("E2"), QStringLiteral("NULL"), path}}});
        desk->NodeClick(tree().Find(patient)->children.at(0));
        const bool none = QString(Q(uid)).isEmpty();
        // Without a UID, tab 5 is on and tab 3 off; with a UID it is the other way round. Tab 2 is
        // on in both cases.
        EXPECT_EQ(face.m_tabs[5], none);
        EXPECT_EQ(face.m_tabs[3], !none);
        EXPECT_TRUE(face.m_tabs[2]);
        const std::vector<Sent> fetch{{L::Report, CMD_REPORT_FIELDS_BEGIN, {}},
                                      {L::Report, CMD_REPORT_FIELD_BASE + 1, QStringLiteral("E2")},
                                      {L::Report, CMD_REPORT_FIELDS_END, {}}};
        // Only the report without a UID makes the desk ask the report server for its fields,
        // sending the exam number as field base + 1.
        EXPECT_EQ(link.Take(), none ? fetch : std::vector<Sent>{});
        desk->Collapse(DeskTree::kLibraryRootId);
    }
}

TEST_F(ReportDeskTest, MenuDeleteAndLockActOnTheSelectedNode)
{
    const QString first = ReportFile(QStringLiteral("E1"), QStringLiteral("NULL"));
    const QString second = ReportFile(QStringLiteral("E2"), QStringLiteral("NULL"));
    int patient = LibraryWithReports({{{QStringLiteral("E1"), QStringLiteral("NULL"), first}},
                                      {{QStringLiteral("E2"), QStringLiteral("NULL"), second}}});
    // The menu by the selected node's image.
    tree().Select(patient);
    desk->RightClick();
    ASSERT_TRUE(view.m_menu);
    EXPECT_TRUE(view.m_menu->deletePatient);
    EXPECT_FALSE(view.m_menu->deleteReport || view.m_menu->lockReport || view.m_menu->transferReport);
    const int e1 = tree().Find(patient)->children[0];
    const int e2 = tree().Find(patient)->children[1];
    // On a report node it offers delete, lock and transfer, but not patient deletion.
    tree().Select(e2);
    desk->RightClick();
    EXPECT_TRUE(view.m_menu->deleteReport && view.m_menu->lockReport && view.m_menu->transferReport);
    EXPECT_FALSE(view.m_menu->deletePatient);

    // Open E1, select E2: the lock leaves both alone; delete takes E2's number.
    desk->NodeClick(e1);
    tree().Select(e2);
    // Sends left over from opening E1 are dropped, so the empty check below sees only
    // ToggleLock's.
    link.Take();
    desk->ToggleLock();
    EXPECT_TRUE(link.Take().empty());
    EXPECT_TRUE(tree().Find(patient)->expanded);
    // Delete goes by the selected node, E2, not by the opened report. It removes only E2's node.
    desk->DeleteReport();
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_DELETE_REPORT, QStringLiteral("E2")}}));
    EXPECT_EQ(tree().Find(patient)->children, std::vector<int>{e1});
    // The only report left: its patient goes with it.
    tree().Select(e1);
    desk->DeleteReport();
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_DELETE_REPORT, QStringLiteral("E1")}}));
    EXPECT_EQ(tree().Find(patient), nullptr);

    // Delete patient; a collapsed library root shows no menu.
    patient = LibraryWithReports({});
    tree().Select(patient);
    // The deletion sends the patient's ID, P1.
    desk->DeletePatient();
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Local, CMD_DELETE_PATIENT, QStringLiteral("P1")}}));
    EXPECT_EQ(tree().Find(patient), nullptr);
    // The old menu is cleared so that a stale one cannot satisfy the check below.
    view.m_menu.reset();
    desk->Collapse(DeskTree::kLibraryRootId);
    // With the library root collapsed, a right click opens no menu.
    desk->RightClick();
    EXPECT_FALSE(view.m_menu);
}
