/*
 * Builds the series-rows screen: ten left and ten right checkable row buttons, made hidden, plus a
 * bar of choice buttons and a four-action step toolbar, all routed by their numeric ids into
 * OnCommand. LayOut places the canvas between the two button columns and above the bar, then shows
 * the buttons of each row that has a first cell, sizing them to that cell. The step commands move
 * every checked row that shows images, and FillRow lays consecutive stack images along a row.
 * PlacePending fills the clicked row from the head of the placed image's stack and reports the
 * first image's index.
 */
#include "viewer/controls/screens/CSelectScreen.h"

#include "viewer/image/CImageObject.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

CSelectScreen::CSelectScreen(QWidget* parent, IViewControl& owner) : CCellChoiceScreen(3, parent, owner)
{
    for (int r = 0; r < 10; ++r) {
        for (int side = 0; side < 2; ++side) {
            // Left ids run 2320..2329 and right ids 2300..2309; the id is also the object name and
            // the value passed to OnCommand.
            const int id = (side == 0 ? kLeftRow : kRightRow) + r;
            auto* button = new QPushButton(this);
            button->setObjectName(QString::number(id));
            button->setCheckable(true);
            button->setFocusPolicy(Qt::NoFocus);
            // Stays hidden until LayOut finds a cell for its row.
            button->hide();
            QObject::connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
            (side == 0 ? m_left : m_right)[std::size_t(r)] = button;
        }
    }
    // BuildBar must come before LayOut, which dereferences m_bar and m_toolbar.
    BuildBar();
    FitToControl();
    LayOut();
    // Packs columns into the high 16 bits and rows into the low 16 bits, e.g. 3 columns and 2 rows
    // give 0x30002.
    SendViewMessage(ViewMessage::Command, VC_LAYOUT, intptr_t((m_cols << 16) | m_rows));
}

CSelectScreen::~CSelectScreen() = default;

void CSelectScreen::BuildBar()
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("209"));
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    m_bar = frame;
    // The bar is a dialog's face, not the black canvas's.
    m_bar->setPalette(QApplication::palette());
    // Without autofill the frame would not paint the application palette's background over the
    // canvas.
    m_bar->setAutoFillBackground(true);
    QFont font = m_bar->font();
    font.setPointSize(10);
    m_bar->setFont(font);
    auto* icon = new QLabel(m_bar);
    icon->setObjectName(QStringLiteral("208"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(24, 24));
    icon->setGeometry(7, 9, 26, 26);
    const std::pair<int, const char*> buttons[] = {{kAll, "全选"}, {kNone, "全不选"}, {kInvert, "反向选取"}};
    // The three 70-pixel buttons start at x 40, 112 and 184, leaving x at 256 for the separator
    // and 263 for the toolbar.
    int x = 40;
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(text), m_bar);
        button->setObjectName(QString::number(id));
        button->setGeometry(x, 8, 70, 26);
        QObject::connect(button, &QPushButton::clicked, this, [this, id = id] { OnCommand(id); });
        x += 72;
    }
    auto* separator = new QFrame(m_bar);
    separator->setObjectName(QStringLiteral("207"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(x + 2, 8, 3, 26);
    m_toolbar = new QToolBar(m_bar);
    m_toolbar->setObjectName(QStringLiteral("0xE800"));
    m_toolbar->setIconSize(QSize(23, 21));
    const std::pair<int, QStyle::StandardPixmap> tools[] = {{kFirst, QStyle::SP_MediaSkipBackward},
                                                            {kPrevious, QStyle::SP_ArrowLeft},
                                                            {kNext, QStyle::SP_ArrowRight},
                                                            {kLast, QStyle::SP_MediaSkipForward}};
    for (const auto& [id, pixmap] : tools) {
        QAction* action = m_toolbar->addAction(style()->standardIcon(pixmap), QString());
        action->setObjectName(QString::number(id));
        QObject::connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    m_toolbar->show();
}

void CSelectScreen::resizeEvent(QResizeEvent*) { LayOut(); }

void CSelectScreen::LayOut()
{
    // Clamped so that the canvas height, height() minus bar, never goes negative on a short
    // window.
    const int bar = std::min(kBarHeight, height());
    // Each side keeps the 15-pixel button width plus 2 pixels of gap.
    const int side = kRowButtonWidth + 2;
    m_canvas->setGeometry(side, 0, std::max(0, width() - 2 * side), height() - bar);
    m_bar->setGeometry(0, height() - bar, width(), bar);
    m_toolbar->setGeometry(263, 4, std::max(0, width() - 263 - 8), 36);
    // Cells recompute their layout first, because the row buttons below are sized from the cells'
    // new positions.
    for (auto& cell : m_cells)
        if (cell)
            cell->RecalcLayout();
    // Keeps the right buttons of rows 0 to 8 at the new right edge at their current height,
    // including rows that are not shown.
    for (int r = 0; r < 9; ++r)
        m_right[std::size_t(r)]->move(width() - kRowButtonWidth - 1, m_right[std::size_t(r)]->y());
    // Indexes the ten-button arrays by row, so m_rows must not exceed 10.
    for (int r = 0; r < m_rows; ++r) {
        CImageCell* first = Cell(r * m_cols);
        if (!first)
            continue;
        // The first cell's top-left corner is mapped into this screen's coordinates, so the
        // buttons line up with the cell's top and height.
        const QRect cell(first->mapTo(this, QPoint(0, 0)), first->size());
        m_left[std::size_t(r)]->setGeometry(0, cell.top(), kRowButtonWidth, cell.height());
        m_right[std::size_t(r)]->setGeometry(width() - kRowButtonWidth - 1, cell.top(), kRowButtonWidth, cell.height());
        m_left[std::size_t(r)]->show();
        m_right[std::size_t(r)]->show();
    }
}

void CSelectScreen::BuildGrid(int rows, int cols)
{
    // Hidden, not cleared: a row's buttons come back as they were with a later layout.
    for (int r = 0; r < 10; ++r) {
        m_left[std::size_t(r)]->hide();
        m_right[std::size_t(r)]->hide();
    }
    // The base rebuilds the cells, and LayOut then shows the buttons of the rows that exist now.
    CCellChoiceScreen::BuildGrid(rows, cols);
    LayOut();
}

bool CSelectScreen::OnModeUpdate(int code, intptr_t param)
{
    // Size changes are handled here and reported as handled; every other code goes to the base.
    if (code == VU_SIZE) {
        FitToControl();
        LayOut();
        return true;
    }
    return CCellChoiceScreen::OnModeUpdate(code, param);
}

// --- rows --------------------------------------------------------------------------

bool CSelectScreen::RowOn(int row) const { return row >= 0 && row < 10 && m_left[std::size_t(row)]->isChecked(); }

// Returns null for any id outside the two ranges of ten.
QPushButton* CSelectScreen::RowButton(int id) const
{
    if (id >= kLeftRow && id < kLeftRow + 10)
        return m_left[std::size_t(id - kLeftRow)];
    if (id >= kRightRow && id < kRightRow + 10)
        return m_right[std::size_t(id - kRightRow)];
    return nullptr;
}

// Unchecked index: row must be 0..9.
void CSelectScreen::SetRow(int row, bool on)
{
    m_left[std::size_t(row)]->setChecked(on);
    m_right[std::size_t(row)]->setChecked(on);
}

CImageObject* CSelectScreen::RowFirst(int row) const
{
    // Returns null when the row has no first cell or that cell is empty.
    CImageCell* first = Cell(row * m_cols);
    return first ? first->Image() : nullptr;
}

void CSelectScreen::FillRow(int row, CImageObject* image)
{
    // Once the stack ends, image stays null and the remaining cells are emptied; e.g. with 4
    // columns and a five-image stack filled from index 3, the cells show 3, 4, empty, empty.
    for (int c = 0; c < m_cols; ++c) {
        if (CImageCell* cell = Cell(row * m_cols + c))
            cell->SetImage(image);
        if (image)
            image = image->GetNext();
    }
}

void CSelectScreen::OnCommand(int id)
{
    // A row button click copies its new state to the other end of the row, so both buttons stay
    // equal.
    if (id >= kLeftRow && id < kLeftRow + 10) {
        const auto r = std::size_t(id - kLeftRow);
        m_right[r]->setChecked(m_left[r]->isChecked());
        return;
    }
    if (id >= kRightRow && id < kRightRow + 10) {
        const auto r = std::size_t(id - kRightRow);
        m_left[r]->setChecked(m_right[r]->isChecked());
        return;
    }
    // Only rows whose first cell shows an image are acted on; a step moves a checked row one
    // image, e.g. a row showing 2, 3, 4 goes to 3, 4, empty on Next.
    for (int r = 0; r < m_rows; ++r) {
        CImageObject* first = RowFirst(r);
        if (!first)
            continue;  // a row without images is left alone
        switch (id) {
        case kAll: SetRow(r, true); break;
        case kNone: SetRow(r, false); break;
        case kInvert: SetRow(r, !RowOn(r)); break;
        case kFirst:
            // Rows already starting at the stack's head, or its tail for kLast, are left
            // unchanged.
            if (RowOn(r) && first->GetHead() != first)
                FillRow(r, first->GetHead());
            break;
        case kPrevious:
            if (RowOn(r) && first->GetPrev())
                FillRow(r, first->GetPrev());
            break;
        case kNext:
            if (RowOn(r) && first->GetNext())
                FillRow(r, first->GetNext());
            break;
        case kLast:
            if (RowOn(r) && first->GetTail() != first)
                FillRow(r, first->GetTail());
            break;
        // An unknown id returns at the first row with an image, so it changes nothing.
        default: return;
        }
    }
}

// --- the frame's hooks -------------------------------------------------------------

std::vector<CImageObject*> CSelectScreen::TargetImages() const
{
    std::vector<CImageObject*> targets;
    for (const auto& cell : m_cells) {
        CImageObject* image = cell ? cell->Image() : nullptr;
        // The linear find keeps each image once, in cell order, even when several chosen cells
        // show it.
        if (image && IsChosen(*cell) && std::find(targets.begin(), targets.end(), image) == targets.end())
            targets.push_back(image);
    }
    return targets;
}

void CSelectScreen::PlacePending(CImageCell* cell)
{
    int slot = 0;
    // Finds the clicked cell's grid slot; e.g. with 3 columns slot 4 is in row 1.
    while (slot < m_rows * m_cols && Cell(slot) != cell)
        ++slot;
    // A cell outside the grid returns before TakePending, so the pending image stays pending.
    if (slot == m_rows * m_cols)
        return;
    CImageObject* placed = TakePending();
    const int row = slot / m_cols;
    // The row is filled from the stack's head, not from the image that was placed.
    FillRow(row, placed->GetHead());
    if (CImageObject* first = RowFirst(row))
        SendToControl(ViewMessage::Event, VE_STACK_POSITION, first->GetIndex());
}
