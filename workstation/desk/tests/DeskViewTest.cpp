// The desk's Qt face in the main window (offscreen) over the real record control:
// the tree mirrors the desk's model and hands clicks back, the record item strips
// have their three pages, the write pages fill on "写报告" and the value editor
// lies over the clicked row and writes into the record.
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/CDeskView.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/desk/ReportDesk.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace link_commands;

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

QStringList TopTexts(QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

// What the window and the desk are made over: the state, the link and the record control.
struct Hosted {
    Hosted() { controls.record = &record; }
    WorkstationState state;
    CCorvinaCtrl link;
    CLarderCtrl larder;
    ILarderCtrl& record{larder};
    HostedControls controls;
};

}  // namespace

TEST(DeskView, EveryControlIsWholeOnItsPageAtTheDesignSizeAndLarger)
{
    QTemporaryDir folder;
    platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
    Hosted hosted;
    CMainWindow window(hosted.state, hosted.link, hosted.controls);
    DeskAssembly assembly(window, hosted.state, hosted.link, hosted.controls);
    window.Logic().FormLoad();
    const QSize design = window.size();  // the design size, 9330 x 9450 twips
    EXPECT_EQ(design, QSize(622, 630));
    window.SetStatusText(Q("注册用户：demo  设备:CT  日期:2026年12月15日"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.SetTabStripEnabled(true);
    QTabWidget* strip = window.TabStrip();
    const WorkstationLayout& layout = window.Logic().Layout();
    auto* status = qobject_cast<QLabel*>(window.Control(QStringLiteral("Label2")));

    // Through a tiny window and back: the lists' columns come back as they were.
    const QSize large(1100, 900);
    const QSize sizes[] = {design, large, QSize(200, 150), large, design};
    std::map<QString, int> itemColumns;  // "项目" of each list at the large size
    for (std::size_t step = 0; step < std::size(sizes); ++step) {
        window.resize(sizes[step]);
        const bool tiny = sizes[step].width() < design.width();
        for (int tab : {0, 1, 2, 3, 5}) {
            window.SetTabEnabled(tab, true);
            strip->setCurrentIndex(tab);
            platform::PumpPast(std::chrono::milliseconds(0));  // the pages' own layouts follow a turn later
            if (tiny)
                continue;
            QWidget* page = strip->widget(tab);
            for (const auto& [name, rect] : layout.Rects()) {
                if (layout.TabOf(name) != tab)
                    continue;
                QWidget* widget = window.Control(QString::fromStdString(name));
                if (!widget->isVisible())
                    continue;  // on a page of a record item strip not shown
                const QRect placed(widget->mapTo(page, QPoint(0, 0)), widget->size());
                EXPECT_TRUE(page->rect().contains(placed))
                    << name << " at " << sizes[step].width() << "x" << sizes[step].height() << ": (" << placed.x()
                    << ", " << placed.y() << ", " << placed.width() << ", " << placed.height() << ") in "
                    << page->width() << "x" << page->height();
            }
        }
        if (tiny)
            continue;
        // Both lines of the status line fit its label.
        EXPECT_GE(status->height(), status->heightForWidth(status->width())) << sizes[step].width();
        for (const char* name : {"ListView1", "ListView6", "ListView4", "ListView5"}) {
            auto* list = qobject_cast<QTreeWidget*>(window.Control(Q(name)));
            const int width = list->header()->sectionSize(1);
            if (sizes[step] != large)
                continue;
            const auto kept = itemColumns.emplace(Q(name), width).first;
            EXPECT_EQ(width, kept->second) << name << " after the tiny window";
        }
    }
    platform::SetProgramFolder(std::nullopt);
}

TEST(DeskView, TreePagesAndValueEditorInTheMainWindow)
{
    QTemporaryDir folder;
    platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), folder.filePath(QStringLiteral("data"))});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0);
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);

    Hosted hosted;
    WorkstationState& state = hosted.state;
    CLarderCtrl& larder = hosted.larder;
    {
        CMainWindow window(state, hosted.link, hosted.controls);
        DeskAssembly assembly(window, state, hosted.link, hosted.controls);
        window.Logic().FormLoad();
        window.resize(1000, 700);
        window.show();
        state.ReportLinkTitle = QStringLiteral("reportX");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assembly.View().SyncPending(); }, 30000));

        auto* tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView2")));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(TopTexts(tree), (QStringList{Q("本地报告库"), Q("待写报告"), Q("网上邻居")}));
        for (const char* strip : {"SSTab4", "SSTab2"}) {
            auto* pages = qobject_cast<QTabWidget*>(window.Control(Q(strip)));
            ASSERT_EQ(pages->count(), 3) << strip;
            EXPECT_EQ(pages->tabText(0), Q("申请信息"));
            EXPECT_EQ(pages->tabText(1), Q("诊断报告"));
            EXPECT_EQ(pages->tabText(2), Q("附加内容"));
        }

        // A worklist row, clicked: the desk opens it; the server's record fills ListView1.
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_WORKLIST_ROW_EXAM_NO, Q("E1"));
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_WORKLIST_ROW_NAME, Q("张三"));
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_WORKLIST_ROW_DATE, Q("2026/12/14"));
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_WORKLIST_RUN, QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assembly.View().SyncPending(); }, 1000));
        QTreeWidgetItem* exam = assembly.View().ItemOf(assembly.Desk().Tree().Find(2)->children.at(0));
        ASSERT_NE(exam, nullptr);
        EXPECT_EQ(exam->text(0), Q("E1、张三、2026/12/14"));
        tree->scrollToItem(exam);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(exam).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.CurrentExamNo == Q("E1"); }, 2000));
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_REPORT_FIELDS_BEGIN, QString());
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_REPORT_FIELD_BASE + 48, Q("E1"));
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_REPORT_FIELD_BASE + 45, Q("张三"));
        window.Logic().Corvina1_PutCommandMessage(state.ReportLinkTitle, CMD_REPORT_FIELDS_END, QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assembly.View().SyncPending(); }, 1000));
        auto* list1 = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView1")));
        ASSERT_GT(list1->topLevelItemCount(), 0);
        EXPECT_EQ(list1->topLevelItem(0)->text(1), Q("姓名"));
        EXPECT_EQ(list1->topLevelItem(0)->text(2), Q("张三"));

        // "写报告", then a click on a row of "附加内容": the editor over its value column.
        auto* write = qobject_cast<QPushButton*>(window.Control(QStringLiteral("Command9")));
        ASSERT_TRUE(write->isEnabled());
        QTest::mouseClick(write, Qt::LeftButton);
        EXPECT_EQ(window.TabStrip()->currentIndex(), 1);
        auto* pages = qobject_cast<QTabWidget*>(window.Control(QStringLiteral("SSTab2")));
        pages->setCurrentIndex(2);
        auto* list5 = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("ListView5")));
        platform::PumpPast(std::chrono::milliseconds(0));  // the page as the desk lays it out a turn later
        QTreeWidgetItem* row = list5->topLevelItem(4);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(1), Q("阴阳性"));
        QTest::mouseClick(list5->viewport(), Qt::LeftButton, {}, list5->visualItemRect(row).center());
        QLineEdit* editor = assembly.View().Editor();
        ASSERT_TRUE(editor->isVisible());
        const QPoint at = editor->mapTo(list5->parentWidget(), QPoint(0, 0));
        const QPoint column = list5->viewport()->mapTo(list5->parentWidget(), QPoint(list5->header()->sectionPosition(2), 0));
        EXPECT_NEAR(at.x(), column.x(), 5);
        editor->insert(Q("阳"));  // typed: the text replaces the selected value
        EXPECT_EQ(larder.GetValue(QString(), 10), Q("阳"));
        editor->insert(Q("性"));
        EXPECT_EQ(larder.GetValue(QString(), 10), Q("阳性"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assembly.View().SyncPending(); }, 1000));
        EXPECT_EQ(row->text(2), Q("阳性"));

        // "拼音加联想" on the section page: typed letters compose, a digit picks the word.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        pages->setCurrentIndex(1);
        auto* text1 = qobject_cast<QTextEdit*>(window.Control(QStringLiteral("Text1")));
        text1->clear();
        qobject_cast<QRadioButton*>(window.Control(QStringLiteral("Option1_1")))->setChecked(true);
        EXPECT_EQ(state.InputMethodIndex, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return text1->hasFocus(); }, 2000));
        for (Qt::Key key : {Qt::Key_G, Qt::Key_A, Qt::Key_N, Qt::Key_1})
            QTest::keyClick(text1, key);
        EXPECT_EQ(text1->toPlainText(), Q("肝"));
        EXPECT_EQ(assembly.Desk().Pages().Of(RecordPages::Side::Write).sectionText, Q("肝"));
        // "不使用": keys go straight in.
        qobject_cast<QRadioButton*>(window.Control(QStringLiteral("Option1_0")))->setChecked(true);
        QTest::keyClick(text1, Qt::Key_X);
        EXPECT_EQ(text1->toPlainText(), Q("肝x"));
    }
    platform::SetProgramFolder(std::nullopt);
}

// The tree follows the desk's model item by item: a removed node takes only its
// own item (and those below it) away, new rows join behind the kept ones, rows
// the window adds by itself give way, and the kept items are the very same.
TEST(DeskView, TreeItemsFollowTheModelInPlace)
{
    QTemporaryDir folder;
    platform::SetProgramFolder(std::filesystem::path(folder.path().toStdString()));
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    WorkstationState state;
    CCorvinaCtrl link;
    HostedControls controls;
    {
        CMainWindow window(state, link, controls);
        DeskAssembly assembly(window, state, link, controls);
        window.Logic().FormLoad();
        state.ReportLinkTitle = QStringLiteral("reportX");
        ReportDesk& desk = assembly.Desk();
        CDeskView& view = assembly.View();
        auto* tree = qobject_cast<QTreeWidget*>(window.Control(QStringLiteral("TreeView2")));
        ASSERT_NE(tree, nullptr);
        auto arrive = [&](std::initializer_list<const char*> exams) {
            for (const char* exam : exams) {
                desk.WorklistRow(CMD_WORKLIST_ROW_EXAM_NO, Q(exam));
                desk.WorklistRow(CMD_WORKLIST_ROW_NAME, Q("张三"));
                desk.WorklistRow(CMD_WORKLIST_ROW_DATE, Q("2026/12/14"));
            }
            desk.WorklistRow(CMD_WORKLIST_RUN, QString());
            view.SyncNow();
        };
        // The worklist root's items in order: exam numbers and the items themselves.
        auto shown = [&] {
            std::vector<std::pair<QString, QTreeWidgetItem*>> rows;
            QTreeWidgetItem* root = view.ItemOf(DeskTree::kWorklistRootId);
            for (int i = 0; root && i < root->childCount(); ++i)
                rows.emplace_back(DeskTree::Identifier(root->child(i)->text(0)), root->child(i));
            return rows;
        };
        auto model = [&] {
            QStringList exams;
            for (int id : desk.Tree().Find(DeskTree::kWorklistRootId)->children)
                exams << DeskTree::Identifier(desk.Tree().Find(id)->text);
            return exams;
        };
        auto examsOf = [](const std::vector<std::pair<QString, QTreeWidgetItem*>>& rows) {
            QStringList exams;
            for (const auto& row : rows)
                exams << row.first;
            return exams;
        };

        arrive({"E1", "E2", "E3", "E4", "E5"});
        const auto before = shown();
        ASSERT_EQ(examsOf(before), (QStringList{"E1", "E2", "E3", "E4", "E5"}));
        // A mark of the test's own on each item: an item made again would lack it.
        constexpr int kMark = Qt::UserRole + 40;
        for (const auto& [exam, item] : before)
            item->setData(0, kMark, exam);
        auto marked = [&](const std::vector<std::pair<QString, QTreeWidgetItem*>>& rows) {
            QStringList marks;
            for (const auto& row : rows)
                marks << row.second->data(0, kMark).toString();
            return marks;
        };

        // The selected middle row closed: the others keep their items, nothing is current.
        desk.Tree().Select(desk.Tree().Find(DeskTree::kWorklistRootId)->children.at(2));
        view.TreeChanged();
        view.SyncNow();
        EXPECT_EQ(tree->currentItem(), before[2].second);
        desk.CloseReportNode(Q("E3"));
        view.SyncNow();
        auto after = shown();
        ASSERT_EQ(examsOf(after), model());
        EXPECT_EQ(examsOf(after), (QStringList{"E1", "E2", "E4", "E5"}));
        EXPECT_EQ(marked(after), (QStringList{"E1", "E2", "E4", "E5"}));
        EXPECT_EQ(tree->currentItem(), nullptr);

        // Closing the first and the last, then two rows more: kept items stay, new ones follow.
        desk.CloseReportNode(Q("E1"));
        desk.CloseReportNode(Q("E5"));
        arrive({"E6", "E7"});
        after = shown();
        EXPECT_EQ(examsOf(after), model());
        EXPECT_EQ(examsOf(after), (QStringList{"E2", "E4", "E6", "E7"}));
        EXPECT_EQ(marked(after), (QStringList{"E2", "E4", "", ""}));
        for (int id : desk.Tree().Find(DeskTree::kWorklistRootId)->children)
            EXPECT_EQ(view.ItemOf(id)->data(0, Qt::UserRole + 1).toInt(), id);

        // A row the window adds at the top gives way; the roots stay as they were.
        QTreeWidgetItem* libraryRoot = view.ItemOf(DeskTree::kLibraryRootId);
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{Q("外来")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.SyncPending() && tree->topLevelItemCount() == 3; }, 1000));
        EXPECT_EQ(TopTexts(tree), (QStringList{Q("本地报告库"), Q("待写报告"), Q("网上邻居")}));
        EXPECT_EQ(view.ItemOf(DeskTree::kLibraryRootId), libraryRoot);

        // The worklist cleared: its items are gone, and so are they from the view's map.
        const std::vector<int> cleared = desk.Tree().Find(DeskTree::kWorklistRootId)->children;
        desk.ClearChildNodes(DeskTree::kWorklistRootId);
        view.SyncNow();
        EXPECT_TRUE(shown().empty());
        for (int id : cleared)
            EXPECT_EQ(view.ItemOf(id), nullptr) << id;
        arrive({"E8"});
        EXPECT_EQ(examsOf(shown()), (QStringList{"E8"}));
    }
    platform::SetProgramFolder(std::nullopt);
}
