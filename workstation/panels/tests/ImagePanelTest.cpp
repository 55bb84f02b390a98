/*
 * Tests for ImagePanel, which turns viewer status events, tool codes and thumbnail and page
 * selections into calls on recording fakes of the viewer, thumbnail strip, palette, panel face and
 * peer link. The fixture builds one ImagePanel over these fakes and wires the fake study tab and
 * page strip to it, so events raised by the fakes reach the panel the way a running window would
 * deliver them. Most tests first open a study through the study tab fake and end the load with
 * status index 0. They then check the exact call logs, the files written to disk and the
 * global-memory blocks.
 */
#include "workstation/panels/ImagePanel.h"
#include "workstation/panels/TambourEventRouting.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "platform/handles/GlobalMemory.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <set>

namespace {

// A view control whose EvenPicture raises EvenPicture(hd) per image into the panel
// and whose SaveBitmap writes a small file (or fails for the handles in `failing`);
// GetDIB hands out a real global-memory block, as the control does.
struct ExportingViewer : RecordingViewerControl {
    // Must point at the fixture's ImagePanel before EvenPicture runs, since each listed image is
    // raised back into it; the fixture sets it right after constructing the panel.
    ImagePanel* panel = nullptr;
    std::vector<std::int32_t> images;
    // Handles whose SaveBitmap returns false without creating a file, so a failed write can be
    // counted.
    std::set<std::int32_t> failing;
    std::int32_t viewType = 0;
    std::int32_t studies = 0;
    bool sorted = false;
    // Each DIB handed out stays listed here so a test can later check through
    // GlobalMemory::IsBlock whether the panel freed it.
    std::vector<platform::Handle> dibs;
    std::int32_t ViewType() const override { return viewType; }
    bool EvenPicture(std::int32_t flags) override
    {
        RecordingViewerControl::EvenPicture(flags);
        for (std::int32_t hd : images)
            panel->Tessarin1_EvenPicture(hd);
        return true;
    }
    bool SaveBitmap(std::int32_t hd, const QString& fileName) override
    {
        // Only the bare file name is logged, so the recorded call does not depend on the temporary
        // folder's path.
        RecordingViewerControl::SaveBitmap(hd, QFileInfo(fileName).fileName());
        if (failing.count(hd))
            return false;
        QFile file(fileName);
        // The file holds "BM" followed by the handle number, so a test can read a bitmap back and
        // tell which image wrote it, e.g. handle 11 gives "BM11".
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray("BM") + QByteArray::number(hd)) > 0;
    }
    QString GetUID(std::int32_t hd) override { Add("GetUID", hd); return QStringLiteral("uid%1").arg(hd); }
    std::int32_t GetInfo(std::int32_t hd, std::int32_t index) override
    {
        Add("GetInfo", hd, index);
        // Index 12 answers with the configured study count; any other index answers hd * 10, so
        // handle 5 yields 50.
        return index == 12 ? studies : hd * 10;
    }
    std::int32_t GetDIB(std::int32_t hd) override
    {
        Add("GetDIB", hd);
        // A real 64-byte block of Dib kind is allocated so that freeing it through the platform
        // handle API can be observed.
        dibs.push_back(platform::GlobalMemory::Alloc(64, true, nullptr, platform::HandleKind::Dib));
        return static_cast<std::int32_t>(dibs.back());
    }
    bool SortImage() override { Add("SortImage"); return sorted; }
};

struct CountingThumbnails : RecordingThumbnailStrip {
    std::int32_t sum = 20;
    std::int32_t IconSum() const override { return sum; }
    // Icon numbers come back offset by 100, so icon 3 yields 103 and reaches the viewer as
    // CallAPI(2,1,103) in placed-image mode.
    std::int32_t GetIcon(std::int32_t select) override { Add("GetIcon", select); return 100 + select; }
};

struct ImagePanelFixture : PanelFixture {
    ImagePanelFixture()
    {
        // The fakes are put into the control set before the panel is built, so the panel is
        // constructed against them.
        controls.viewer = &exporting;
        controls.thumbnails = &icons;
        ImagePanel::Hooks hooks;
        // The hook only counts calls, so a test can check that a finished load was reported
        // exactly once.
        hooks.studyImagesReady = [this] { ++imagesReady; };
        panelLogic = std::make_unique<ImagePanel>(state, face, panel, controls, palette, link, hooks);
        exporting.panel = panelLogic.get();
        // Routes the fake study tab's and page strip's events into the panel; without this,
        // CreatePage/InsertPage and CurrentPage would never reach it.
        ConnectStudyPage(studyCtrl, *panelLogic);
        ConnectImagePages(pageCtrl, *panelLogic);
    }
    // A study of two series with images "<uid>.<n>" (even in series 0, odd in 1).
    void OpenStudy(const QString& uid, std::int32_t hd, int images)
    {
        // Every image adds a file path, an image uid of the form "<uid>.<n>", an icon path and its
        // series number i % 2, so with three images the series run 0, 1, 0. SetStudy and
        // InsertPage then finish the page and start the load.
        studyCtrl.CreatePage();
        studyCtrl.SetParamString(0, state.LocalLinkTitle);
        studyCtrl.SetParamString(1006, uid);
        studyCtrl.SetParamString(1102, uid + QStringLiteral(".1"));
        studyCtrl.SetParamString(1102, uid + QStringLiteral(".2"));
        for (int i = 0; i < images; ++i) {
            studyCtrl.SetParamString(1100, QStringLiteral("/images/%1.dcm").arg(i));
            studyCtrl.SetParamString(1050, QStringLiteral("%1.%2").arg(uid).arg(i));
            studyCtrl.SetParamString(1101, QStringLiteral("/icons/%1.ico").arg(i));
            studyCtrl.SetParamLong(1058, i % 2);
        }
        studyCtrl.SetStudy(hd);
        studyCtrl.InsertPage();
    }
    ExportingViewer exporting;
    CountingThumbnails icons;
    std::unique_ptr<ImagePanel> panelLogic;
    int imagesReady = 0;
};

TEST(ImagePanel, ToolCodeTable)
{
    // One row per tool code: the palette's button status before the call, and the calls expected
    // on the viewer and on the panel face.
    struct Case {
        std::int32_t code;
        std::int32_t buttonStatus;
        QStringList viewer;
        QStringList panel;
    } cases[] = {
        {101, 0, {"CallAPI(1,1,0)"}, {}},   {102, 0, {"CallAPI(1,2,0)"}, {}},   {103, 0, {"CallAPI(1,15,0)"}, {}},
        {104, 0, {"CallAPI(1,3,0)"}, {}},   {105, 0, {"CallAPI(1,11,0)"}, {}},  {106, 0, {"CallAPI(1,12,0)"}, {}},
        {107, 0, {"CallAPI(1,6,1)"}, {}},   {108, 0, {"CallAPI(1,13,-1)"}, {}}, {109, 0, {"CallAPI(1,13,1)"}, {}},
        {201, 0, {"CallAPI(3,1,0)"}, {}},   {202, 0, {"CallAPI(3,5,0)"}, {}},   {204, 0, {"CallAPI(3,6,0)"}, {}},
        {205, 0, {"CallAPI(3,7,0)"}, {}},   {206, 0, {"CallAPI(1,16,0)"}, {}},  {207, 0, {"CallAPI(3,3,0)"}, {}},
        {208, 0, {"CallAPI(3,2,0)"}, {}},   {209, 0, {"CallAPI(3,4,0)"}, {}},   {401, 0, {"CallAPI(1,7,0)"}, {}},
        {402, 0, {"CallAPI(1,14,0)"}, {}},  {403, 0, {"CallAPI(1,14,1)"}, {}},  {404, 0, {"CallAPI(1,0,0)"}, {}},
        {406, 0, {"CallAPI(1,5,0)"}, {}},   {408, 1, {"CallAPI(1,10,0)"}, {}},  {408, 0, {"CallAPI(1,10,1)"}, {}},
        {306, 0, {}, {"ShowDeleteDialog()"}}, {311, 0, {}, {"ShowSendDialog(1.2.3)"}},
        {407, 0, {}, {"ShowLayoutChooser()"}}, {112, 0, {}, {"AskExportFolder()"}},
        {110, 0, {}, {}}, {111, 0, {}, {}}, {203, 0, {}, {}}, {302, 0, {}, {}}, {305, 0, {}, {}}, {405, 0, {}, {}},
        {409, 0, {}, {}}, {0, 0, {}, {}}, {2005, 0, {}, {}},
    };
    // A fresh fixture per row keeps each code's logs apart. A row with both lists empty means that
    // code must do nothing, as for 0 and 2005.
    for (const Case& c : cases) {
        ImagePanelFixture f;
        f.state.CurrentStudyUID = QStringLiteral("1.2.3");
        f.palette.m_buttonStatus = c.buttonStatus;
        // Code 408 is the only one here whose result depends on the button status: status 1 sends
        // CallAPI(1,10,0) and status 0 sends CallAPI(1,10,1).
        f.panelLogic->menubar_TransStatus(c.code);
        EXPECT_EQ(f.exporting.Calls(), c.viewer) << c.code;
        EXPECT_EQ(f.panel.Calls(), c.panel) << c.code;
    }
}

TEST(ImagePanel, DisplayModes)
{
    struct Case {
        // The viewer width is compared exactly. It is smaller when the page strip is shown (mode
        // 2001) than in the three modes that hide it.
        std::int32_t code;
        bool pagesShown;
        double viewerWidth;
        QStringList viewer;
    } cases[] = {
        {2001, true, 13000 - 25 - 1500, {"CallAPI(2,0,0)"}},  // up to the page strip
        {2002, false, 15000 - 100 - 1500, {"CallAPI(2,0,1)"}},
        {2003, false, 15000 - 100 - 1500, {"CallAPI(2,0,2)", "CallAPI(1,10,0)"}},
        {2004, false, 15000 - 100 - 1500, {"CallAPI(2,0,3)", "CallAPI(1,10,0)"}},
    };
    for (const Case& c : cases) {
        ImagePanelFixture f;
        // The page strip starts in the opposite visibility, so the test sees the panel change it
        // rather than leave it as it was.
        f.pageCtrl.setVisible(!c.pagesShown);
        f.panelLogic->menubar_TransStatus(c.code);
        EXPECT_EQ(f.pageCtrl.isHidden(), !c.pagesShown) << c.code;
        EXPECT_EQ(f.panel.viewerWidth, c.viewerWidth) << c.code;
        EXPECT_EQ(f.exporting.Calls(), c.viewer) << c.code;
        // Every display mode also resets the thumbnail position to 0 and the palette's button
        // status to 0.
        EXPECT_EQ(f.icons.Calls(), QStringList({"SetPos(0)"})) << c.code;
        EXPECT_EQ(f.palette.Calls(), QStringList({"SetupButtonStatus(0)"})) << c.code;
    }
}

TEST(ImagePanel, ExportWritesNumberedBitmapsAndAsksOnceBeforeOverwriting)
{
    QTemporaryDir dir;
    ImagePanelFixture f;
    f.exporting.images = {11, 12, 13};
    // Setting exportFolder makes the fake dialog answer with this folder; leaving it unset means
    // the user cancelled.
    f.panel.exportFolder = dir.path();  // the chosen file's folder, as the dialog gives it
    f.panelLogic->saveastobmp();
    // Bitmaps are numbered from 1 in the order the viewer raises them, here images 11, 12 and 13.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"1.bmp", "2.bmp", "3.bmp"}));
    EXPECT_EQ(f.panelLogic->ExportCounter(), 3);
    // The folder was empty, so nothing was asked before writing.
    EXPECT_TRUE(f.panel.Calls().filter(QStringLiteral("ConfirmOverwrite")).isEmpty());

    // A second export starts at 1.bmp again: one question; refused, nothing is written.
    f.exporting.images = {21, 22};
    f.panel.overwrite = false;
    f.panel.ClearCalls();
    f.panelLogic->saveastobmp();
    // The question is asked once per export, not once per existing file, even though 1.bmp and
    // 2.bmp both exist.
    EXPECT_EQ(f.panel.Calls().filter(QStringLiteral("ConfirmOverwrite")).size(), 1);
    QFile one(dir.filePath(QStringLiteral("1.bmp")));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    // Refusing leaves the first export's file untouched.
    EXPECT_EQ(one.readAll(), QByteArray("BM11"));
    one.close();

    // Allowed: every bitmap is written; a failed write is counted and shown at the end.
    f.panel.overwrite = true;
    f.panel.ClearCalls();
    f.exporting.images = {31, 32, 33, 34};
    // Image 32 fails, yet 34 still lands in 4.bmp, so the number advances for a failed image too.
    f.exporting.failing = {32};
    f.panelLogic->saveastobmp();
    EXPECT_EQ(f.panel.Calls().filter(QStringLiteral("ConfirmOverwrite")).size(), 1);
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), QByteArray("BM31"));
    // The failure count feeds the one message shown at the end of the export.
    EXPECT_EQ(f.panelLogic->ExportFailures(), 1);
    EXPECT_EQ(f.panel.Calls().filter(QStringLiteral("ShowMessage")),
              QStringList({"ShowMessage(有 1 幅图象没有能保存为位图。)"}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("4.bmp"))));

    // Cancel: the viewer is not asked for its pictures.
    f.panel.exportFolder.reset();
    // Cancelling must stop before EvenPicture, so the viewer log stays empty.
    f.exporting.ClearCalls();
    f.panelLogic->saveastobmp();
    EXPECT_TRUE(f.exporting.Calls().isEmpty());
}

TEST(ImagePanel, InsertionIntoTheReportDocumentOnTheFormatTabFreesTheDib)
{
    ImagePanelFixture f;
    // Flag 1 together with tab 2 sends each raised picture into the report document instead of
    // exporting it.
    f.state.EvenOpterFlags = 1;
    f.face.m_currentTab = 2;
    f.exporting.images = {5};
    f.exporting.EvenPicture(0);
    ASSERT_EQ(f.exporting.dibs.size(), 1u);
    const std::int32_t dib = static_cast<std::int32_t>(f.exporting.dibs[0]);
    // The DIB obtained from the viewer is inserted with the image's uid and GetInfo's answer, 5 *
    // 10 = 50, and the document is then redrawn.
    EXPECT_EQ(f.format.Calls(), QStringList({QStringLiteral("InsertImage(%1,uid5,50)").arg(dib), "Redraw(0)"}));
    // After insertion the panel frees the block it got from GetDIB, so no DIB stays allocated.
    EXPECT_FALSE(platform::GlobalMemory::IsBlock(f.exporting.dibs[0])) << "the copy handed out was freed";
    EXPECT_TRUE(f.panel.Calls().filter(QStringLiteral("ShowMessage")).isEmpty());
    // A page with no picture or region to take it: the user is told why nothing came.
    f.format.m_inserted = false;
    // With m_inserted false the report document takes nothing, and one message tells the user why.
    f.exporting.EvenPicture(0);
    const QStringList told = f.panel.Calls().filter(QStringLiteral("ShowMessage"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("没有插入报告"))) << told[0].toStdString();
    // Flag 1 outside the format tab is ignored.
    f.face.m_currentTab = 3;
    // On tab 3 the same flag inserts nothing into the document.
    f.format.ClearCalls();
    f.exporting.EvenPicture(0);
    EXPECT_TRUE(f.format.Calls().isEmpty());
}

TEST(ImagePanel, ViewerStatusChangeTable)
{
    // Each row gives a status event (index, status, para), the viewer's study count and sort
    // result, and the expected palette and thumbnail calls and tab states.
    struct Case {
        std::int32_t index, status, para;
        std::int32_t studies;  // GetInfo(0, 12)
        bool sorted;
        QStringList palette;
        QStringList icons;
        bool stripEnabled, captureEnabled;
    } cases[] = {
        {0, 0, 0, 0, false, {"SetupButtonStatus(0)"}, {}, true, true},
        {0, 0, 0, 1, false, {"SetupButtonStatus(0)"}, {}, true, false},
        {1, 0, 0, 1, false, {"SetupButtonStatus(0)"}, {}, true, false},
        {2, 0, 0, 1, false, {"SetupButtonStatus(0)"}, {}, false, false},
        {3, 0, 0, 1, false, {"SetupButtonStatus(0)"}, {}, false, false},
        {8, 0, 17, 1, false, {}, {"Update(17)"}, false, false},
        {9, 0, 1, 1, false, {"SetupButtonStatus(-1)"}, {}, false, false},
        {9, 0, 0, 1, false, {"SetupButtonStatus(0)"}, {}, false, false},
        {13, 2, 3, 1, false, {}, {"SetSelTotle(6)"}, false, false},
        {16, 0, 44, 1, false, {}, {"Update1(44)"}, false, false},
        {5, 0, 0, 1, false, {}, {}, false, false},
    };
    for (const Case& c : cases) {
        ImagePanelFixture f;
        // The tab strip and tab 5 start disabled and the locks start set, so only the rows that
        // re-enable them show a change.
        f.face.SetTabStripEnabled(false);
        f.face.SetTabEnabled(5, false);
        f.exporting.studies = c.studies;
        f.exporting.sorted = c.sorted;
        f.exporting.SetEnableFlags(0);
        f.studyCtrl.SetSelectflags(1);
        // Only index 0 finishes a load: it sets the viewer's enable flags to 1, clears the study
        // tab's select flags and calls studyImagesReady. It re-enables tab 5 only when the study
        // count is 0.
        f.panelLogic->Tessarin1_StatusChange(c.index, c.status, c.para);
        EXPECT_EQ(f.palette.Calls(), c.palette) << c.index;
        EXPECT_EQ(f.icons.Calls(), c.icons) << c.index;
        EXPECT_EQ(f.face.TabStripEnabled(), c.stripEnabled) << c.index;
        EXPECT_EQ(f.face.TabEnabled(5), c.captureEnabled) << c.index;
        // The tab strip comes back for indexes 0 and 1 only. Index 13 sends status * para cells, 2
        // * 3 = 6, and index 9 sends -1 to the palette only when para is 1.
        const bool finished = c.index == 0;
        EXPECT_EQ(f.exporting.EnableFlags(), finished ? 1 : 0) << c.index;
        EXPECT_EQ(f.studyCtrl.GetSelectflags(), finished ? 0 : 1) << c.index;
        EXPECT_EQ(f.imagesReady, finished ? 1 : 0) << c.index;
    }
    ImagePanelFixture f;
    // Index 7 sets the page strip to para + 1 pages with page status selected, here 4 + 1 = 5
    // pages with page 2 current.
    f.panelLogic->Tessarin1_StatusChange(7, 2, 4);  // pages 0-4, page 2 current
    EXPECT_EQ(f.pageCtrl.GetTotle(), 5);
    EXPECT_EQ(f.pageCtrl.GetSelect(), 2);
}

TEST(ImagePanel, OpeningAStudyTabLoadsItIntoTheViewer)
{
    ImagePanelFixture f;
    // Three images in study handle 7 are added with their series numbers 0, 1, 0, then the study
    // is opened and series 0 is shown with CallAPI(1,8,0).
    f.OpenStudy(QStringLiteral("1.2.9"), 7, 3);
    EXPECT_EQ(f.exporting.Calls().filter(QStringLiteral("AddFile")),
              QStringList({"AddFile(7,/images/0.dcm,0)", "AddFile(7,/images/1.dcm,1)", "AddFile(7,/images/2.dcm,0)"}));
    EXPECT_TRUE(f.exporting.Calls().contains(QStringLiteral("OpenDicom(7)")));
    EXPECT_TRUE(f.exporting.Calls().contains(QStringLiteral("CallAPI(1,8,0)")));
    // Both series uids go into the series list, with the first selected.
    EXPECT_EQ(f.panel.series, QStringList({"1.2.9.1", "1.2.9.2"}));
    EXPECT_EQ(f.panel.selectedSeries, 0);
    EXPECT_EQ(f.icons.Calls(), QStringList({"SetIcon(7,0)", "SetIcon(7,0)"}));
    // Until the viewer reports index 0, tab switching and the viewer's enable flags stay locked.
    EXPECT_EQ(f.studyCtrl.GetSelectflags(), 1) << "no tab switching while the study loads";
    EXPECT_EQ(f.exporting.EnableFlags(), 0);

    // The viewer finished: the locks go; the series list click selects series 1.
    f.panel.SelectSeries(1);
    f.exporting.ClearCalls();
    // The click passes the list's selected index to the viewer, so series 1 becomes
    // CallAPI(1,8,1).
    f.panelLogic->SeriesUID1_Click();
    EXPECT_EQ(f.exporting.Calls(), QStringList({"CallAPI(1,8,1)"}));

    // Closing the study empties the lists.
    f.panelLogic->Tessarin1_StatusChange(0, 0, 0);
    f.exporting.ClearCalls();
    f.icons.ClearCalls();
    f.pageCtrl.SetTotle(4);
    // ClosePage returns true and clears the series list, the page count and the thumbnails. The
    // viewer is then locked and its study closed.
    ASSERT_TRUE(f.studyCtrl.ClosePage(QString()));
    EXPECT_TRUE(f.panel.series.isEmpty());
    EXPECT_EQ(f.pageCtrl.GetTotle(), 0);
    EXPECT_EQ(f.icons.Calls(), QStringList({"SetIcon(0,0)"}));
    EXPECT_EQ(f.exporting.Calls(), QStringList({"SetEnableFlags(0)", "CloseDicom(0)"}));
}

TEST(ImagePanel, PresentationStatesGoToTheStudysPeerAndComeBack)
{
    ImagePanelFixture f;
    f.OpenStudy(QStringLiteral("1.2.9"), 7, 2);
    f.panelLogic->Tessarin1_StatusChange(0, 0, 0);
    f.link.ClearCalls();
    f.panelLogic->Tessarin1_SaveModify(QStringLiteral("1.2.9.1"), 2.5, 0.3, 400, 40, 6, QString());
    EXPECT_EQ(f.link.Calls(),
              QStringList({"Long(local::ws,13,0)", "Text(local::ws,1050,1.2.9.1)", "Text(local::ws,1053,)",
                           "Double(local::ws,1057,2.5)", "Double(local::ws,1052,0.3)", "Long(local::ws,1056,400)",
                           "Long(local::ws,1055,40)", "Long(local::ws,1054,6)", "Long(local::ws,14,0)"}));
    f.link.ClearCalls();
    // The same values a second time send no block, so the panel keeps the last state sent for each
    // image.
    f.panelLogic->Tessarin1_SaveModify(QStringLiteral("1.2.9.1"), 2.5, 0.3, 400, 40, 6, QString());
    EXPECT_TRUE(f.link.Calls().isEmpty()) << "unchanged: no block";

    // Shown again: the icon and the stored state go back to the viewer.
    f.exporting.ClearCalls();
    // The icon path given for image 1 when the study opened is sent first, then the stored state.
    f.panelLogic->Tessarin1_LoadModify(QStringLiteral("1.2.9.1"));
    EXPECT_EQ(f.exporting.Calls(), QStringList({"SetIcon(1.2.9.1,/icons/1.ico)",
                                                "ModifyObject(1.2.9.1,2.5,0.3,400,40,6,)"}));
    f.exporting.ClearCalls();
    f.panelLogic->Tessarin1_LoadModify(QStringLiteral("1.2.9.0"));  // never modified: icon only
    EXPECT_EQ(f.exporting.Calls(), QStringList({"SetIcon(1.2.9.0,/icons/0.ico)"}));
}

TEST(ImagePanel, DeletingImagesAndSeries)
{
    ImagePanelFixture f;
    f.OpenStudy(QStringLiteral("1.2.9"), 7, 2);
    f.panelLogic->Tessarin1_StatusChange(0, 0, 0);
    f.link.ClearCalls();
    // Deleting an image tells the peer its uid under code 28 and clears the image's path in the
    // study tab.
    f.panelLogic->Tessarin1_DeletePicture(QStringLiteral("1.2.9.0"));
    EXPECT_EQ(f.link.Calls(), QStringList({"Text(local::ws,28,1.2.9.0)"}));
    EXPECT_EQ(f.studyCtrl.GetParamString(QStringLiteral("1.2.9.0"), 1100), QString());
    // An index past the series list removes no series; index 0 then removes the first one.
    f.panelLogic->Tessarin1_DeleteSeries(5);  // outside the list: only the study tabs
    EXPECT_EQ(f.panel.series.size(), 2);
    f.panelLogic->Tessarin1_DeleteSeries(0);
    EXPECT_EQ(f.panel.series, QStringList({"1.2.9.2"}));
}

TEST(ImagePanel, ThumbnailsAndPagesFollowEachOther)
{
    ImagePanelFixture f;
    f.OpenStudy(QStringLiteral("1.2.9"), 7, 1);
    f.panelLogic->Tessarin1_StatusChange(0, 0, 0);
    // This gives five pages; the next event sets 2 * 2 cells per page, so each page holds 4 icons.
    f.panelLogic->Tessarin1_StatusChange(7, 0, 4);  // five pages
    f.panelLogic->Tessarin1_StatusChange(13, 2, 2);  // 2 x 2 cells: seltotle 4
    ASSERT_EQ(f.panelLogic->SelTotle(), 4);
    struct Icon {
        std::int32_t sel, page;
    } icons[] = {{3, 0}, {4, 1}, {9, 2}};
    // The page of an icon is its number divided by 4 cells: 3 gives 0, 4 gives 1 and 9 gives 2.
    for (const Icon& icon : icons) {
        f.panelLogic->DisplayIcon_SelectChange(0, icon.sel, 20);
        EXPECT_EQ(f.pageCtrl.GetSelect(), icon.page) << icon.sel;
    }
    // The page strip's CurrentPage (raised by the select above) selected the page's first icon.
    EXPECT_TRUE(f.exporting.Calls().contains(QStringLiteral("CallAPI(1,9,2)")));
    // Selecting page 2 raised the page strip's CurrentPage, which chose the page's first icon, 2 *
    // 4 = 8, and sent it to the viewer as CallAPI(1,9,2).
    EXPECT_EQ(f.icons.ImSelect(), 8);
    // A click in the page strip: page 1 of the shown cells.
    f.icons.ClearCalls();
    // Page 1 starts at icon 1 * 4 = 4.
    f.panelLogic->PageLable1_CurrentPage(1);
    EXPECT_EQ(f.icons.Calls(), QStringList({"SetImSelect(4)"}));
    f.icons.ClearCalls();
    // Page 5 would start at icon 20, but the icon sum is 20, so icons run 0 to 19 and nothing is
    // selected.
    f.panelLogic->PageLable1_CurrentPage(5);  // 20 is not an icon
    EXPECT_TRUE(f.icons.Calls().isEmpty());

    // Placed images: the chosen icon goes into the next empty cell.
    f.exporting.viewType = 1;
    f.exporting.ClearCalls();
    // When the viewer's view type is 1, choosing an icon places its image in a cell instead of
    // selecting a page.
    f.panelLogic->DisplayIcon_SelectChange(0, 3, 20);
    EXPECT_EQ(f.exporting.Calls(), QStringList({"CallAPI(2,1,103)"}));

    f.icons.ClearCalls();
    f.panelLogic->LeftMove_Click();
    f.panelLogic->RightMove_Click();
    EXPECT_EQ(f.icons.Calls(), QStringList({"SetPos(-1)", "SetPos(1)"}));
    // After the study tab is closed, the arrows page nothing.
    f.studyCtrl.ClosePage(QString());
    f.icons.ClearCalls();
    f.panelLogic->LeftMove_Click();
    EXPECT_TRUE(f.icons.Calls().isEmpty()) << "no study: no paging";
}

TEST(ImagePanel, RightClickTogglesThePalette)
{
    ImagePanelFixture f;
    // The first right click shows the palette modelessly; later ones alternate between hiding and
    // showing it.
    f.panelLogic->Tessarin1_PopMenu(10, 10);
    EXPECT_EQ(f.palette.Calls(), QStringList({"ShowModeless()"}));
    f.panelLogic->Tessarin1_PopMenu(10, 10);
    f.panelLogic->Tessarin1_PopMenu(10, 10);
    EXPECT_EQ(f.palette.Calls(), QStringList({"ShowModeless()", "SetVisible(0)", "SetVisible(1)"}));
}

}  // namespace
