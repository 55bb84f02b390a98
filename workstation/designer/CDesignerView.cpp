/*
 * Connects the format-design controls of the main window, found by name, to a FormatDesigner. Bind
 * routes their signals to the designer's handlers, and the designer reads and sets the controls
 * through the view's accessors. m_quiet is raised around changes the view makes itself, so the
 * combo box's index change and the editor's loss of focus reach the designer only when the user
 * causes them. The editformat menu is built from kMenu and deleted by the view.
 */
#include "workstation/designer/CDesignerView.h"

#include "workstation/core/TwipsRect.h"
#include "workstation/designer/FormatDesigner.h"
#include "workstation/forms/CMainWindow.h"

#include <QtCore/QEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// 50 twips, the editor's inset into the value cell.
constexpr int kInset = (50 + kTwipsPerPixel / 2) / kTwipsPerPixel;

// This order is the menu's order. A separator goes in before MoveCursor, dividing the entries
// before it from the moving ones.
const std::pair<FormatMenuEntry, const char*> kMenu[] = {
    {FormatMenuEntry::InsertText, "插入文字"},    {FormatMenuEntry::InsertVariable, "插入变量"},
    {FormatMenuEntry::InsertMacro, "插入宏"},     {FormatMenuEntry::InsertPicture, "插入图形"},
    {FormatMenuEntry::SplitRegion, "区域拆分"},   {FormatMenuEntry::DeleteObject, "删除对象"},
    {FormatMenuEntry::MoveCursor, "移动光标"},    {FormatMenuEntry::LevelUp, "进入上层"},
    {FormatMenuEntry::LevelDown, "进入下层"},
};

// Null when the window has no control of that name or the control is not a T.
template <class T> T* Named(CMainWindow& window, const char* name)
{
    return qobject_cast<T*>(window.Control(QString::fromLatin1(name)));
}

}  // namespace

CDesignerView::CDesignerView(CMainWindow& window)
    : m_window(window), m_formats(Named<QComboBox>(window, "Combo1")), m_parts(Named<QListWidget>(window, "List2")),
      m_partName(Named<QLineEdit>(window, "Text3")), m_design(Named<QCheckBox>(window, "Check1")),
      m_grid(Named<QTreeWidget>(window, "ListView2")), m_editor(Named<QLineEdit>(window, "Text2")),
      m_menu(new QMenu(QStringLiteral("editformat"), &window))
{
    // Q_ASSERT is compiled out of release builds, and every accessor below dereferences these six.
    Q_ASSERT(m_formats && m_parts && m_partName && m_design && m_grid && m_editor);
    m_menu->setObjectName(QStringLiteral("editformat"));
    for (const auto& [entry, caption] : kMenu) {
        if (entry == FormatMenuEntry::MoveCursor)
            m_menu->addSeparator();
        // Each action is kept under its entry for MenuAction and the visibility calls, whose at()
        // throws std::out_of_range for an entry not in kMenu.
        m_actions[entry] = m_menu->addAction(QString::fromUtf8(caption));
    }
    m_grid->setColumnCount(2);
    m_grid->setHeaderLabels({QStringLiteral("项目"), QStringLiteral("内容")});
    m_grid->setHeaderHidden(false);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_editor->hide();
    // The filter lets eventFilter pass the editor's focus-out to the designer.
    m_editor->installEventFilter(this);
}

CDesignerView::~CDesignerView()
{
    // The filter is taken off first, so the editor stops calling into this object.
    m_editor->removeEventFilter(this);
    // The menu also has the window as its Qt parent. Deleting it removes it from the window's
    // children, so it is not deleted a second time.
    delete m_menu;
}

void CDesignerView::Bind(FormatDesigner& designer)
{
    m_designer = &designer;
    FormatDesigner* d = &designer;
    // AppendFormat, SelectFormat and the other setters raise m_quiet, so this reaches Combo1_Click
    // only for the user's choices.
    connect(m_formats, &QComboBox::currentIndexChanged, this, [this, d](int) {
        if (!m_quiet)
            d->Combo1_Click();
    });
    const std::pair<const char*, void (FormatDesigner::*)()> buttons[] = {
        {"Command14", &FormatDesigner::Command14_Click}, {"Command15", &FormatDesigner::Command15_Click},
        {"Command21", &FormatDesigner::Command21_Click}, {"Command20", &FormatDesigner::Command20_Click},
        {"Command12", &FormatDesigner::Command12_Click}, {"Command13", &FormatDesigner::Command13_Click},
    };
    // "打印输出" (Command8) is the report desk's: its face sends it to PrintReport(-1).
    for (const auto& [name, handler] : buttons)
        if (auto* button = Named<QPushButton>(m_window, name))
            connect(button, &QPushButton::clicked, this, [d, handler = handler] { (d->*handler)(); });
    connect(m_parts, &QListWidget::itemDoubleClicked, this, [d] { d->List2_DblClick(); });
    connect(m_design, &QCheckBox::clicked, this, [d] { d->Check1_Click(); });
    connect(m_grid, &QTreeWidget::itemDoubleClicked, this, [d] { d->ListView2_DblClick(); });
    // itemPressed carries no button, so the pressed buttons are read from QGuiApplication when the
    // signal arrives. A left press selects the row without calling the designer.
    connect(m_grid, &QTreeWidget::itemPressed, this, [d] {
        if (QGuiApplication::mouseButtons() & Qt::RightButton)
            d->ListView2_RightButton();
    });
    connect(m_editor, &QLineEdit::returnPressed, this, [d] { d->CommitEditor(); });
    for (const auto& [entry, action] : m_actions) {
        const FormatMenuEntry chosen = entry;
        // Each action passes its own entry, copied into chosen, to MenuChosen.
        connect(action, &QAction::triggered, this, [d, chosen] { d->MenuChosen(chosen); });
    }
}

bool CDesignerView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the editor's focus-out is handled, and only once a designer is bound. Outside
    // HideEditor is required, so the hide it makes never reaches Text2_LostFocus.
    if (watched == m_editor && event->type() == QEvent::FocusOut && m_designer && !m_quiet)
        m_designer->Text2_LostFocus();
    // The base filter returns false, so the editor still gets the event.
    return QObject::eventFilter(watched, event);
}

QAction* CDesignerView::MenuAction(FormatMenuEntry entry) const { return m_actions.at(entry); }

// --- Combo1 ---------------------------------------------------------------------------------

int CDesignerView::FormatCount() const { return m_formats->count(); }
QString CDesignerView::FormatEntry(int index) const { return m_formats->itemText(index); }
int CDesignerView::FormatIndex() const { return m_formats->currentIndex(); }

void CDesignerView::AppendFormat(const QString& name)
{
    m_quiet = true;
    // Adding to an empty combo box makes the new entry current. Resetting to -1 leaves no format
    // chosen until the user picks one, and m_quiet keeps both changes from the designer.
    const bool first = m_formats->count() == 0;
    m_formats->addItem(name);
    if (first)
        m_formats->setCurrentIndex(-1);  // an entry is selected only when chosen
    m_quiet = false;
}

void CDesignerView::SelectFormat(int index)
{
    m_quiet = true;
    m_formats->setCurrentIndex(index);
    m_quiet = false;
}

// --- List2 and Text3 --------------------------------------------------------------------------

int CDesignerView::PartCount() const { return m_parts->count(); }
QString CDesignerView::PartEntry(int index) const
{
    const QListWidgetItem* item = m_parts->item(index);
    return item ? item->text() : QString();
}
int CDesignerView::PartIndex() const
{
    const QListWidgetItem* item = m_parts->currentItem();
    // The current item counts only while it is selected; otherwise the result is -1, as for an
    // empty list.
    return item && item->isSelected() ? m_parts->row(item) : -1;
}
void CDesignerView::AppendPart(const QString& name) { m_parts->addItem(name); }
// takeItem gives null for an index out of range, and deleting null does nothing.
void CDesignerView::RemovePart(int index) { delete m_parts->takeItem(index); }
QString CDesignerView::PartName() const { return m_partName->text(); }

// --- Check1 -----------------------------------------------------------------------------------

bool CDesignerView::DesignChecked() const { return m_design->isChecked(); }

// Controls the window does not have are skipped by name.
void CDesignerView::SetDesignControls(bool on)
{
    for (const char* name : {"Command15", "Command14", "Command21", "Command20"})
        if (QWidget* button = m_window.Control(QString::fromLatin1(name)))
            button->setEnabled(on);
    for (const char* name : {"Frame5", "Frame7"})
        if (QWidget* frame = m_window.Control(QString::fromLatin1(name)))
            frame->setVisible(on);
}

// --- ListView2 --------------------------------------------------------------------------------

void CDesignerView::ClearGrid()
{
    m_quiet = true;
    m_grid->clear();
    m_quiet = false;
}

void CDesignerView::AddGridRow(const QString& name, const QString& value)
{
    m_quiet = true;
    auto* item = new QTreeWidgetItem(m_grid, {name, value});
    // Only the first row after a clear is made current, so a refilled grid starts with row 0
    // selected.
    if (m_grid->topLevelItemCount() == 1) {
        m_grid->setCurrentItem(item);  // the first row is the selected one, as a new list has it
    }
    m_quiet = false;
}

int CDesignerView::GridRowCount() const { return m_grid->topLevelItemCount(); }

int CDesignerView::SelectedRow() const
{
    QTreeWidgetItem* item = m_grid->currentItem();
    // As in PartIndex, the result is -1 unless the current row is also selected.
    return item && item->isSelected() ? m_grid->indexOfTopLevelItem(item) : -1;
}

QString CDesignerView::GridRowName(int row) const
{
    const QTreeWidgetItem* item = m_grid->topLevelItem(row);
    return item ? item->text(0) : QString();
}

QString CDesignerView::GridRowValue(int row) const
{
    const QTreeWidgetItem* item = m_grid->topLevelItem(row);
    return item ? item->text(1) : QString();
}

void CDesignerView::SetGridRowValue(int row, const QString& value)
{
    if (QTreeWidgetItem* item = m_grid->topLevelItem(row))
        item->setText(1, value);
}

// --- Text2 ------------------------------------------------------------------------------------

void CDesignerView::ShowEditor(int row, const QString& text)
{
    // A row out of range leaves the editor as it was.
    QTreeWidgetItem* item = m_grid->topLevelItem(row);
    if (!item)
        return;
    QWidget* parent = m_editor->parentWidget();
    const QRect cell = m_grid->visualItemRect(item);
    const int columnLeft = m_grid->header()->sectionViewportPosition(1);
    const int columnWidth = m_grid->header()->sectionSize(1);
    // The value column's left edge and the row's top are viewport coordinates, mapped here into
    // the editor's parent.
    const QPoint at = m_grid->viewport()->mapTo(parent, QPoint(columnLeft, cell.top()));
    // kInset is (50 + 7) / 15 = 3 pixels. A value column 200 wide gives an editor 3 px right and
    // down of the cell's corner, 197 wide and as high as the row, with 1 as the least size.
    m_editor->setGeometry(at.x() + kInset, at.y() + kInset, std::max(1, columnWidth - kInset),
                          std::max(1, cell.height()));
    m_editor->setText(text);
    m_editor->selectAll();
    m_editor->show();
    m_editor->raise();
    // The editor takes focus so that leaving it later raises the focus-out that eventFilter
    // handles.
    m_editor->setFocus(Qt::OtherFocusReason);
}

void CDesignerView::HideEditor()
{
    // Hiding a focused editor moves focus away, and m_quiet stops that focus-out from reaching the
    // designer.
    m_quiet = true;
    m_editor->hide();
    m_quiet = false;
}

// isHidden reports only an explicit hide, so this is true after ShowEditor even while a containing
// frame is hidden.
bool CDesignerView::EditorVisible() const { return !m_editor->isHidden(); }
QString CDesignerView::EditorText() const { return m_editor->text(); }

// --- editformat -------------------------------------------------------------------------------

void CDesignerView::SetMenuEntryVisible(FormatMenuEntry entry, bool visible) { m_actions.at(entry)->setVisible(visible); }

bool CDesignerView::MenuEntryVisible(FormatMenuEntry entry) const { return m_actions.at(entry)->isVisible(); }

// popup does not wait for a choice. The chosen action arrives later through the connections made
// in Bind.
void CDesignerView::PopupMenu() { m_menu->popup(QCursor::pos()); }
