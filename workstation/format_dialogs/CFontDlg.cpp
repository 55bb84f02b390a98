/*
 * This is a modal editor for a font table, whose rows hold a place, a face and a size. Every user
 * action is passed to FontTableLogic, and then Refresh copies the logic's rows, selection and
 * size-cell overlay back onto the widgets. While Refresh runs, m_refreshing stops the list's own
 * selection signal from feeding back into the logic. Geometry passes between the two in twips,
 * converted with kTwipsPerPixel. The logic ends the dialog through its close callback.
 */
#include "workstation/format_dialogs/CFontDlg.h"

#include <QtCore/QEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// With auto-default off, a focused button does not become the dialog's default, so Return does not
// press it implicitly.
QPushButton* MakeButton(const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromUtf8(caption));
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

double Twips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }
// lround rounds to the nearest pixel, halves away from zero. Pixels(Twips(p)) gives back p.
int Pixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

}  // namespace

CFontDlg::CFontDlg(IReportFormatControl& format, IFontChooser& fonts, QWidget* owner)
    : QDialog(owner), m_logic(format, fonts)
{
    setObjectName(QStringLiteral("fontdlg"));
    setWindowTitle(QStringLiteral("编辑字体表"));
    setModal(true);
    // Column 0 is set to 48 px here. Columns 1 and 2 are sized in SizeColumns from the viewport's
    // width.
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("字体名"), QStringLiteral("字高")});
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, 48);
    // Text1 is a child of the dialog, not of the list. Its geometry is therefore in dialog
    // coordinates, which is why OpenOverlay passes the list's own position as well.
    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->hide();
    m_text1->installEventFilter(this);
    m_insert = MakeButton("Command1", "插入新字体");
    m_delete = MakeButton("Command2", "删除字体");
    m_cancel = MakeButton("Command3", "放弃");
    m_ok = MakeButton("Command4", "保存");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_insert);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    setFixedSize(460, 300);

    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Selection changes made by Refresh are ignored. A null item is passed as -1, meaning no
        // selection.
        if (!m_refreshing)
            m_logic.Select(item ? m_list->indexOfTopLevelItem(item) : -1);
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_logic.Select(m_list->indexOfTopLevelItem(item));
        OpenOverlay();
    });
    // textEdited fires only on typing, not on setText, so Refresh putting text into the box does
    // not loop back here.
    connect(m_text1, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_logic.Text1_Change(text);
        Refresh();
    });
    connect(m_insert, &QPushButton::clicked, this, [this] {
        m_logic.Command1_Click();
        Refresh();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_logic.Command2_Click();
        Refresh();
    });
    // Cancel does not call Refresh. The dialog closes only if the logic calls its close callback.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.Command3_Click(); });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_logic.Command4_Click();
        Refresh();
    });
    // The result is Accepted only when the logic's select_flags is 1, and Rejected otherwise.
    m_logic.close = [this] { done(m_logic.select_flags == 1 ? QDialog::Accepted : QDialog::Rejected); };
}

QPushButton* CFontDlg::Button(const char* name) const
{
    // Buttons are found by object name, from Command1 to Command4.
    return findChild<QPushButton*>(QString::fromLatin1(name));
}

void CFontDlg::Load()
{
    m_logic.Load();
    // The logic is loaded first, because the OK caption depends on what it loaded.
    m_ok->setText(m_logic.OkCaption());
    Refresh();
}

void CFontDlg::AddFontRow(const QString& name, std::int32_t size)
{
    m_logic.AddFontRow(name, size);
}

void CFontDlg::Refresh()
{
    m_refreshing = true;
    const auto& rows = m_logic.Rows();
    // Extra rows are removed from the end. Existing items are reused and missing ones created, so
    // the current item survives an unchanged table.
    while (m_list->topLevelItemCount() > static_cast<int>(rows.size()))
        delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(i));
        if (!item)
            item = new QTreeWidgetItem(m_list);
        item->setText(0, rows[i].place);
        item->setText(1, rows[i].face);
        item->setText(2, rows[i].size);
    }
    const int selected = m_logic.Selected();
    if (selected >= 0) {
        m_list->setCurrentItem(m_list->topLevelItem(selected));
    } else {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    if (m_logic.OverlayVisible()) {
        const TwipsRect& r = m_logic.OverlayRect();
        m_text1->setGeometry(Pixels(r.Left), Pixels(r.Top), Pixels(r.Width), Pixels(r.Height));
        // The text is only replaced when it differs, so a box the user is typing in is not
        // rewritten.
        if (m_text1->text() != m_logic.OverlayText())
            m_text1->setText(m_logic.OverlayText());
        m_text1->show();
        m_text1->raise();
    } else {
        m_text1->hide();
    }
    m_refreshing = false;
}

void CFontDlg::OpenOverlay()
{
    // With nothing selected, only the list's position is filled in; the row and column fields keep
    // their defaults.
    FontTableLogic::CellGeometry cell;
    cell.listLeft = Twips(m_list->x());
    cell.listTop = Twips(m_list->y());
    const int selected = m_logic.Selected();
    if (selected >= 0) {
        const QRect row = m_list->visualItemRect(m_list->topLevelItem(selected));
        const QPoint viewport = m_list->viewport()->mapTo(m_list, QPoint(0, 0));
        // Column 2's left edge is the viewport's offset inside the list plus the column's position
        // in the viewport.
        cell.columnLeft = Twips(viewport.x() + m_list->header()->sectionViewportPosition(2));
        cell.columnWidth = Twips(m_list->columnWidth(2));
        cell.rowTop = Twips(viewport.y() + row.top());
        cell.rowHeight = Twips(row.height());
    }
    m_logic.ListView1_DblClick(cell);
    Refresh();
    // Focus only moves into the box if the logic actually showed it.
    if (m_logic.OverlayVisible())
        m_text1->setFocus();
}

bool CFontDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The visibility test skips the focus loss that hiding the box can cause, so Refresh's own
    // hide does not re-enter here.
    if (watched == m_text1 && event->type() == QEvent::FocusOut && m_text1->isVisible()) {
        m_logic.Text1_LostFocus();
        Refresh();
    }
    return QDialog::eventFilter(watched, event);
}

void CFontDlg::SizeColumns()
{
    // The logic splits the viewport width left over after column 0. A negative result is clamped
    // to 0 px.
    const auto [name, size] = FontTableLogic::ColumnWidths(Twips(m_list->viewport()->width()), Twips(m_list->columnWidth(0)));
    m_list->setColumnWidth(1, std::max(0, Pixels(name)));
    m_list->setColumnWidth(2, std::max(0, Pixels(size)));
}

void CFontDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    SizeColumns();
}

void CFontDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Columns are sized once the viewport has its real width. The dialog is then centred on its
    // screen's available area.
    SizeColumns();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}
