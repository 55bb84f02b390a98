/*
 * Implements the panels' face over the main window. Each call looks up its control by object name
 * and casts it to the expected Qt widget type. When a control is missing or of another type, the
 * call does nothing and returns an empty string, 0 or -1. Tree calls use the tree's ITemplateRoots
 * when it has one, and otherwise walk the QTreeWidget in pre-order with nodes numbered from 1.
 * Positions and widths cross the face in twips, converted from pixels with kTwipsPerPixel. Dialog,
 * exam-sheet, tab and layout-chooser requests go to the optional `forms` and callbacks that the
 * assembly sets.
 */
#include "workstation/assembly/MainWindowPanelFace.h"

#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/TwipsRect.h"
#include "workstation/library/ITemplateRoots.h"
#include "workstation/assembly/SecondaryForms.h"
#include "workstation/palette/CExamForm.h"

#include "platform/loop/IMessageBox.h"

#include <QtCore/QDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <cstdio>

namespace {

// The tree's node key, as the desk keeps it on its own nodes.
constexpr int kNodeRole = Qt::UserRole + 1;

}  // namespace

// Only a reference is kept, so the window must outlive the face.
MainWindowPanelFace::MainWindowPanelFace(CMainWindow& window) : m_window(window) {}

template <class T>
T* MainWindowPanelFace::Get(const char* name) const
{
    // The control is looked up on every call, not cached. qobject_cast yields null both for an
    // unknown name and for a widget of another type, and every caller checks for that null.
    return qobject_cast<T*>(m_window.Control(QString::fromLatin1(name)));
}

void MainWindowPanelFace::ShowMainTab(int tab)
{
    // When the assembly's callback is set, the switch goes through it so the tab change is not
    // handled twice. Without it, the tab strip's index is set directly and its own currentChanged
    // handling runs.
    if (showTab)
        showTab(tab);
    else if (QTabWidget* strip = m_window.TabStrip())
        strip->setCurrentIndex(tab);
}

QString MainWindowPanelFace::SectionCaption(int page) const
{
    auto* sections = Get<QTabWidget>("SSTab3");
    return sections ? sections->tabText(page) : QString();
}

int MainWindowPanelFace::CurrentSectionPage() const
{
    auto* sections = Get<QTabWidget>("SSTab3");
    return sections ? sections->currentIndex() : 0;
}

QString MainWindowPanelFace::SectionText() const
{
    auto* text = Get<QTextEdit>("Text1");
    return text ? text->toPlainText() : QString();
}

void MainWindowPanelFace::FocusSectionText()
{
    if (auto* text = Get<QTextEdit>("Text1"))
        text->setFocus();
}

int MainWindowPanelFace::TreeNodeCount() const
{
    auto* tree = Get<QTreeWidget>("TreeView1");
    if (!tree)
        return 0;
    // A tree with template roots answers from its own count. Otherwise every item at every depth
    // is counted, so two roots with one child each give 4.
    if (ITemplateRoots* roots = ITemplateRoots::Of(tree))
        return roots->NodeCount();
    int count = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++count;
    return count;
}

QString MainWindowPanelFace::TreeNodeKey(int node) const
{
    auto* tree = Get<QTreeWidget>("TreeView1");
    // Nodes are numbered from 1, so 0 and negative numbers give an empty key without walking the
    // tree.
    if (!tree || node < 1)
        return {};
    if (ITemplateRoots* roots = ITemplateRoots::Of(tree))
        return roots->NodeKey(node);
    // The walk is in pre-order and counts from 1. With root A (child A1) and root B, node 2 is A1
    // and node 3 is B. A number past the last item falls through to an empty key.
    int at = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (++at == node)
            return (*it)->data(0, kNodeRole).toString();
    return {};
}

void MainWindowPanelFace::CollapseTreeNode(int node)
{
    auto* tree = Get<QTreeWidget>("TreeView1");
    if (!tree || node < 1)
        return;
    if (ITemplateRoots* roots = ITemplateRoots::Of(tree))
        return roots->CollapseNode(node);
    // This is the same numbering as TreeNodeKey. A number past the end collapses nothing.
    int at = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (++at == node) {
            (*it)->setExpanded(false);
            return;
        }
}

void MainWindowPanelFace::ClearTree()
{
    // The template roots' ClearNodes is preferred over clearing the widget, the same choice the
    // count, key and collapse calls make.
    if (ITemplateRoots* roots = ITemplateRoots::Of(Get<QTreeWidget>("TreeView1")))
        roots->ClearNodes();
    else if (auto* tree = Get<QTreeWidget>("TreeView1"))
        tree->clear();
}

void MainWindowPanelFace::AddTemplateRoot(const QString& key, const QString& text, int image)
{
    auto* tree = Get<QTreeWidget>("TreeView1");
    if (!tree)
        return;
    if (ITemplateRoots* roots = ITemplateRoots::Of(tree))
        return roots->AddRoot(key, text, image);
    // Without template roots the image index is dropped. The item becomes a top-level row owned by
    // the tree, and its key is stored under kNodeRole so TreeNodeKey reads it back.
    auto* item = new QTreeWidgetItem(tree, {text});
    item->setData(0, kNodeRole, key);
}

void MainWindowPanelFace::ClearFormatList()
{
    if (auto* list = Get<QComboBox>("Combo1"))
        list->clear();
}

int MainWindowPanelFace::FormatCount() const
{
    auto* list = Get<QComboBox>("Combo1");
    return list ? list->count() : 0;
}

QString MainWindowPanelFace::FormatEntry(int index) const
{
    auto* list = Get<QComboBox>("Combo1");
    // An index outside the list gives QComboBox's empty text.
    return list ? list->itemText(index) : QString();
}

void MainWindowPanelFace::SelectFormat(int index)
{
    if (auto* list = Get<QComboBox>("Combo1"))
        list->setCurrentIndex(index);
}

// The window's pixel width is converted to twips and a fixed 125 is added. For example, 1000
// pixels give 1000 × kTwipsPerPixel + 125.
double MainWindowPanelFace::WindowWidth() const
{
    // The outer width the layout model computes with (as the window hands it).
    return m_window.width() * double(kTwipsPerPixel) + 125;
}

double MainWindowPanelFace::ViewerLeft() const
{
    QWidget* viewer = m_window.Control(QStringLiteral("Tessarin1"));
    // x() is relative to the viewer's parent, so this is the left edge inside its frame, in twips.
    return viewer ? viewer->x() * double(kTwipsPerPixel) : 0;
}

void MainWindowPanelFace::SetViewerWidth(double twips)
{
    if (QWidget* viewer = m_window.Control(QStringLiteral("Tessarin1")))
        viewer->resize(std::max(0, int(twips / kTwipsPerPixel)), viewer->height());
}

double MainWindowPanelFace::ImagePagesLeft() const
{
    QWidget* pages = m_window.Control(QStringLiteral("PageLable1"));
    return pages ? pages->x() * double(kTwipsPerPixel) : 0;
}

double MainWindowPanelFace::ImagePagesWidth() const
{
    QWidget* pages = m_window.Control(QStringLiteral("PageLable1"));
    return pages ? pages->width() * double(kTwipsPerPixel) : 0;
}

void MainWindowPanelFace::SetImagePagesVisible(bool visible)
{
    if (QWidget* pages = m_window.Control(QStringLiteral("PageLable1")))
        pages->setVisible(visible);
}

void MainWindowPanelFace::ClearSeriesList()
{
    if (auto* list = Get<QComboBox>("SeriesUID1"))
        list->clear();
}

void MainWindowPanelFace::AddSeries(const QString& uid)
{
    if (auto* list = Get<QComboBox>("SeriesUID1"))
        list->addItem(uid);
}

int MainWindowPanelFace::SeriesCount() const
{
    auto* list = Get<QComboBox>("SeriesUID1");
    return list ? list->count() : 0;
}

void MainWindowPanelFace::RemoveSeries(int index)
{
    if (auto* list = Get<QComboBox>("SeriesUID1"))
        list->removeItem(index);
}

void MainWindowPanelFace::SelectSeries(int index)
{
    // Signals are blocked only while the index is set, so listeners on the combo box do not see
    // this change.
    auto* list = Get<QComboBox>("SeriesUID1");
    if (!list)
        return;
    const QSignalBlocker quiet(list);  // the caller runs the click handling
    list->setCurrentIndex(index);
}

int MainWindowPanelFace::SelectedSeries() const
{
    auto* list = Get<QComboBox>("SeriesUID1");
    // -1 also matches QComboBox's own value when nothing is selected.
    return list ? list->currentIndex() : -1;
}

std::optional<QString> MainWindowPanelFace::AskExportFolder()
{
    // An empty result, such as a cancelled dialog, becomes nullopt.
    const QString folder = QFileDialog::getExistingDirectory(&m_window, QString());
    if (folder.isEmpty())
        return std::nullopt;
    // The trailing-slash test is made on the '/'-separated form, but the folder is returned as
    // given. "/data/out" becomes "/data/out/", and "/data/out/" stays as it is.
    return QDir::fromNativeSeparators(folder).endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool MainWindowPanelFace::ConfirmOverwrite(const QString& firstExisting)
{
    using namespace platform::MessageBoxStyle;
    // This is a yes/no question box naming the file. Only a Yes result allows the overwrite; any
    // other result counts as No.
    return platform::ShowMessage(QStringLiteral("文件 %1 已经存在，是否覆盖？").arg(firstExisting),
                                 MainWindowLogic::kBoxCaption, kYesNo | kIconQuestion,
                                 &m_window) == platform::MessageBoxResult::Yes;
}

void MainWindowPanelFace::ShowMessage(const QString& text)
{
    // Captioned as every box of the window is, not with the program's file name.
    platform::ShowMessage(text, MainWindowLogic::kBoxCaption, platform::MessageBoxStyle::kOk, &m_window);
}

void MainWindowPanelFace::ShowDeleteDialog()
{
    if (forms)
        forms->ShowDeleteDialog();
    else
        std::fprintf(stderr, "Quorvel: the delete dialog is not hosted\n");
}

void MainWindowPanelFace::ShowSendDialog(const QString& studyUid)
{
    if (forms)
        forms->ShowSendDialog(studyUid);
    else
        std::fprintf(stderr, "Quorvel: the send dialog is not hosted\n");
}

void MainWindowPanelFace::ShowLayoutChooser()
{
    // Without the callback the chooser request is dropped with no note, unlike the dialog
    // requests.
    if (showLayoutChooser)
        showLayoutChooser();
}

void MainWindowPanelFace::ShowExamSheet()
{
    if (forms)
        forms->ShowExamSheet();
    else
        std::fprintf(stderr, "Quorvel: the exam sheet is not hosted\n");
}

void MainWindowPanelFace::SetExamText(int index, const QString& text)
{
    // The sheet's logic is filled whether or not the sheet is shown. Without forms the text is
    // dropped with no note.
    if (forms)
        forms->ExamSheet().Logic().FillText(index, text);
}

void MainWindowPanelFace::AddExamSeries(const QString& text)
{
    if (forms)
        forms->ExamSheet().Logic().FillSeries(text);
}

void MainWindowPanelFace::ChooseExamCompression(int option)
{
    if (forms)
        forms->ExamSheet().Logic().FillCompression(option);
}
