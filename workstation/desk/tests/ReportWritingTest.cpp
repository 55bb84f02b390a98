// Writing a report: the library entry into the section shown, the value editor,
// discarding the edits, the sections' text, printing.
#include "ReportDeskFixture.h"

TEST_F(ReportDeskTest, LibraryEntryAndValueEditorWriteIntoTheRecord)
{
    // Field 48 is set before StartWriting, as it is in every test of this file that calls
    // StartWriting.
    larder.SetField(48, QStringLiteral("E7"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    view.m_title = Q("肝脏");
    // On page 1 the chosen entry's title goes into field 13, wrapped in 《》 and followed by CRLF.
    desk->AppendLibraryEntry();
    const QString first = Q("《肝脏》\r\n");
    EXPECT_EQ(larder.GetValue(QString(), 13), first);
    desk->AppendLibraryEntry();
    // A second entry is appended after two further CRLFs. It does not replace the first.
    EXPECT_EQ(larder.GetValue(QString(), 13), first + QStringLiteral("\r\n\r\n") + first);

    desk->PageShown(Side::Write, 2);
    // Editor rows count from 1: row 5 is list2 at index 4.
    const int row = 5;  // "阴阳性" = field 10
    ASSERT_EQ(desk->Pages().Of(Side::Write).list2.at(row - 1).name, Q("阴阳性"));
    desk->EditorClicked(row);
    EXPECT_EQ(view.m_editorRow, row);
    // Each edit writes the editor's whole text into the field, not the change alone.
    desk->EditorEdited(Q("阳"));
    EXPECT_EQ(larder.GetValue(QString(), 10), Q("阳"));
    desk->EditorEdited(Q("阳性"));
    EXPECT_EQ(larder.GetValue(QString(), 10), Q("阳性"));
    // An unchanged text writes nothing: a value set behind the editor's back stays.
    larder.SetField(10, Q("外部"));
    desk->EditorEdited(Q("阳性"));
    EXPECT_EQ(larder.GetValue(QString(), 10), Q("外部"));
}

TEST_F(ReportDeskTest, DiscardGivesTabZeroBackAndFetchesTheWorklistReportAgain)
{
    Worklist({{"E8", "甲", "d"}});
    desk->NodeClick(tree().Find(DeskTree::kWorklistRootId)->children[0]);
    ServerRecord(QStringLiteral("E8"), Q("甲"), QStringLiteral("1.2"));
    desk->StartWriting();
    // Earlier sends are dropped, so the comparison below sees only Discard's.
    link.Take();
    // Discard returns to tab 0, leaving tab 0 on and tabs 1 and 2 off. It clears field 48 and asks
    // the report server again for E8's fields.
    desk->Discard();
    EXPECT_EQ(face.m_currentTab, 0);
    EXPECT_TRUE(face.m_tabs[0]);
    EXPECT_FALSE(face.m_tabs[1]);
    EXPECT_FALSE(face.m_tabs[2]);
    EXPECT_EQ(larder.GetValue(QString(), 48), QString());
    EXPECT_EQ(link.Take(), (std::vector<Sent>{{L::Report, CMD_REPORT_FIELDS_BEGIN, {}},
                                              {L::Report, CMD_REPORT_FIELD_BASE + 1, QStringLiteral("E8")},
                                              {L::Report, CMD_REPORT_FIELDS_END, {}}}));
}

TEST_F(ReportDeskTest, LibraryEntriesGoOnlyIntoTheSectionPageAndOnlyOnceOneWasChosen)
{
    larder.SetField(48, QStringLiteral("E7"));
    desk->StartWriting();
    const QString button = QStringLiteral("Command3");
    // "写报告" ends on page 0: the button waits for the page of sections.
    EXPECT_FALSE(face.ButtonEnabled(button));
    struct Case {
        int page;
        const char* title;
        bool enabled;
        const char* section;  // "检查所见" after the click
        bool told;
    };
    // The cases run in order on one desk. The section stays empty until the last case, which adds
    // the entry once.
    const Case cases[] = {
        {0, "肝脏", false, "", false},      // a click that reaches it anyway changes nothing
        {2, "肝脏", false, "", false},
        {1, "", true, "", true},            // no entry chosen: told, nothing added
        {1, "肝脏", true, "《肝脏》\r\n", false},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        desk->PageShown(Side::Write, c.page);
        EXPECT_EQ(face.ButtonEnabled(button), c.enabled) << c.page;
        view.m_title = Q(c.title);
        desk->AppendLibraryEntry();
        // Reading with -1 looks the section up by its name. The page's sectionText must hold the
        // same text.
        EXPECT_EQ(larder.GetValue(Q("检查所见"), -1), Q(c.section)) << c.page << c.title;
        EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, Q(c.section)) << c.page << c.title;
        EXPECT_EQ(boxes.Boxes().size(), c.told ? 1u : 0u) << c.page << c.title;
    }
}

TEST_F(ReportDeskTest, SectionsHoldTextWhenTheOpenOneOrAStoredOneHasAny)
{
    larder.SetField(48, QStringLiteral("E7"));
    desk->StartWriting();
    desk->PageShown(Side::Write, 1);
    EXPECT_FALSE(desk->SectionsHoldText());
    // Text that is only whitespace and line breaks does not count as held text.
    desk->SectionTextEdited(QStringLiteral(" \r\n"));
    EXPECT_FALSE(desk->SectionsHoldText());
    desk->SectionTextEdited(Q("所见"));
    EXPECT_TRUE(desk->SectionsHoldText());
    // Switching sections stores the open text and clears the page's text. The stored text still
    // counts.
    desk->SectionShown(Side::Write, 2);  // stored into "检查所见"; "建议" is empty
    EXPECT_EQ(desk->Pages().Of(Side::Write).sectionText, QString());
    EXPECT_TRUE(desk->SectionsHoldText());
}

TEST_F(ReportDeskTest, PrintingTellsWhyNothingCameAndOffersAPdfFileWithoutAPrinter)
{
    struct Case {
        bool hasPrinter;
        std::optional<QString> file;  // the user's choice of PDF file
        bool printed;
        const char* call;             // the document's call, "" for none
        bool told;
    };
    const Case cases[] = {
        {true, std::nullopt, true, "PrintReport(-1)", false},
        {true, std::nullopt, false, "PrintReport(-1)", true},
        {false, Q("/tmp/r.pdf"), true, "PrintReportToFile(/tmp/r.pdf)", false},
        {false, Q("/tmp/r.pdf"), false, "PrintReportToFile(/tmp/r.pdf)", true},
        {false, std::nullopt, true, "", false},  // the choice given up
    };
    for (const Case& c : cases) {
        // Each case builds its own format control, view and desk, so call counts and the PDF
        // prompt start fresh.
        RecordingReportFormatControl format;
        format.m_hasPrintTarget = c.hasPrinter;
        format.m_printed = c.printed;
        HostedControls controls;
        controls.record = &record;
        controls.reportFormat = &format;
        RecordingDeskView printView{face};
        printView.m_pdfFile = c.file;
        ReportDesk printing(state, face, printView, link, controls);
        boxes.Clear();
        printing.Print();
        // The PDF file is asked for only when there is no printer.
        EXPECT_EQ(printView.m_pdfAsked, c.hasPrinter ? 0 : 1);
        // An empty call string means the format control must have seen no call. Otherwise it must
        // have seen exactly that one.
        EXPECT_EQ(format.Calls(), *c.call ? QStringList{Q(c.call)} : QStringList()) << c.hasPrinter << c.printed;
        // A message box appears only when a print call was made and reported nothing printed.
        // Giving up the file choice is silent.
        EXPECT_EQ(boxes.Boxes().size(), c.told ? 1u : 0u) << c.hasPrinter << c.printed;
    }
}
