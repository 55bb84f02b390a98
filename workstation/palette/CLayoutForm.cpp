/*
 * Builds the layout chooser and mirrors LayoutChooserLogic as a column of CImageLayout cells. The
 * cells sit in m_back, a child of the fixed-height m_window, which shows kVisibleCells of them;
 * the scroll bar moves m_back up one cell height per step. Button presses go to the logic. Its
 * changed callback runs Refresh, which adds or drops cells, copies their rows and cols, and sets
 * the scroll and button states. Its unload callback hides the form and emits Unloaded.
 */
#include "workstation/palette/CLayoutForm.h"

#include "workstation/palette/CImageLayout.h"

#include <QtCore/QEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace {
constexpr int kCellGap = 0;
}

CLayoutForm::CLayoutForm(WorkstationState& state, IPaletteViewer& viewer, IParamFiles& files,
                         std::filesystem::path programFolder, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(state, viewer, files, std::move(programFolder))
{
    setObjectName(QStringLiteral("frmLayout1"));
    setWindowTitle(QStringLiteral("图象布局"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // A throwaway cell measures the fixed cell size, so the window height and the scroll step
    // match the cells Refresh makes later.
    const CImageLayout probe;
    const int cellHeight = probe.height() + kCellGap;
    m_window = new QWidget;
    m_window->setObjectName(QStringLiteral("Picture1"));
    m_window->setFixedSize(probe.width(), cellHeight * LayoutChooserLogic::kVisibleCells);
    m_back = new QWidget(m_window);
    m_back->setObjectName(QStringLiteral("picLayoutBack"));
    m_back->setGeometry(0, 0, probe.width(), cellHeight);
    m_scroll = new QScrollBar(Qt::Vertical);
    m_scroll->setObjectName(QStringLiteral("VS"));
    m_scroll->setFixedHeight(m_window->height());
    // Stays disabled with range 0-0 until Refresh takes the scroll state from the logic.
    m_scroll->setEnabled(false);
    m_scroll->setRange(0, 0);
    // For example, with a cell height of 40, value 3 moves the column to y = -120, so cell 3 is at
    // the top of the window.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this, cellHeight](int v) {
        m_back->move(0, -(v * cellHeight));
        m_back->setFocus();
    });

    m_rows = new QComboBox;
    m_rows->setObjectName(QStringLiteral("cobRows"));
    m_cols = new QComboBox;
    m_cols->setObjectName(QStringLiteral("cobCols"));
    // Both lists hold 1 to 9, and cmdAdd_Click gets the chosen texts, not the indexes.
    for (int i = 1; i <= 9; ++i) {
        m_rows->addItem(QString::number(i));
        m_cols->addItem(QString::number(i));
    }
    m_add = new QPushButton(QStringLiteral("添加(&A)"));
    m_add->setObjectName(QStringLiteral("cmdAdd"));
    m_delete = new QPushButton(QStringLiteral("删除(&D)"));
    m_delete->setObjectName(QStringLiteral("cmdDelete"));
    m_ok = new QPushButton(QStringLiteral("确认(&O)"));
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_cancel = new QPushButton(QStringLiteral("取消(&C)"));
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(m_add, &QPushButton::clicked, this,
            [this] { m_logic.cmdAdd_Click(m_rows->currentText(), m_cols->currentText()); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_logic.cmdDelete_Click(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { m_logic.cmdOK_Click(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_logic.cmdCancel_Click(); });

    auto* frame = new QGroupBox(QStringLiteral(" 新布局 "));
    auto* frameLayout = new QVBoxLayout(frame);
    auto* rowLine = new QHBoxLayout;
    rowLine->addWidget(new QLabel(QStringLiteral("行")));
    rowLine->addWidget(m_rows);
    auto* colLine = new QHBoxLayout;
    colLine->addWidget(new QLabel(QStringLiteral("列")));
    colLine->addWidget(m_cols);
    frameLayout->addLayout(rowLine);
    frameLayout->addLayout(colLine);
    frameLayout->addWidget(m_add);

    auto* side = new QVBoxLayout;
    side->addWidget(frame);
    side->addWidget(m_delete);
    side->addStretch();
    side->addWidget(m_ok);
    side->addWidget(m_cancel);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_window);
    layout->addWidget(m_scroll);
    layout->addLayout(side);

    m_logic.changed = [this] { Refresh(); };
    m_logic.unload = [this] { Unload(); };
}

CImageLayout* CLayoutForm::Cell(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_cells.size()))
        return nullptr;
    return m_cells[static_cast<std::size_t>(index)];
}

void CLayoutForm::LoadAndShow()
{
    // The logic loads first; the new-layout lists and the scroll position are then set back to
    // their first entries.
    m_logic.Load();
    m_rows->setCurrentIndex(0);
    m_cols->setCurrentIndex(0);
    m_scroll->setValue(0);
    show();
    raise();
    activateWindow();
}

void CLayoutForm::Refresh()
{
    const auto& cells = m_logic.Cells();
    // Cells are removed and added only at the end, so each remaining cell keeps the index its
    // Click and DoubleClick handlers captured.
    while (m_cells.size() > cells.size()) {
        delete m_cells.back();
        m_cells.pop_back();
    }
    while (m_cells.size() < cells.size()) {
        const int index = static_cast<int>(m_cells.size());
        auto* cell = new CImageLayout(m_back);
        cell->setObjectName(QStringLiteral("ImageLayout1_%1").arg(index));
        cell->move(0, index * (cell->height() + kCellGap));
        // Leaves only this cell looking selected: it has already taken the selected look, and the
        // others are switched back before the logic hears of the click.
        connect(cell, &CImageLayout::Click, this, [this, index] {
            for (std::size_t k = 0; k < m_cells.size(); ++k)
                if (static_cast<int>(k) != index)
                    m_cells[k]->ReverseLayout(false);
            m_logic.CellClicked(index);
        });
        connect(cell, &CImageLayout::DoubleClick, this, [this, index] { m_logic.CellDoubleClicked(index); });
        cell->show();
        m_cells.push_back(cell);
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
        // Cols are set before rows, in the same order ReadProperties uses.
        m_cells[k]->setCols(cells[k].cols);
        m_cells[k]->setRows(cells[k].rows);
    }
    const int cellHeight = m_cells.empty() ? m_back->height() : m_cells.front()->height() + kCellGap;
    // The column is sized to hold every cell and is never less than one step high; for example,
    // five cells 40 pixels high make it 200.
    m_back->resize(m_back->width(), cellHeight * std::max<int>(1, static_cast<int>(cells.size())));
    m_scroll->setEnabled(m_logic.ScrollEnabled());
    m_scroll->setMaximum(m_logic.ScrollMaximum());
    // Without scrolling the column is pinned to the top, so no cell stays hidden above the window.
    if (!m_logic.ScrollEnabled()) {
        m_scroll->setValue(0);
        m_back->move(0, 0);
    }
    m_ok->setEnabled(m_logic.OkEnabled());
    m_delete->setEnabled(m_logic.DeleteEnabled());
    // While OK is disabled no cell is left looking selected.
    if (!m_logic.OkEnabled())
        for (CImageLayout* cell : m_cells)
            cell->ReverseLayout(false);
}

void CLayoutForm::Unload()
{
    hide();
    emit Unloaded();
}

void CLayoutForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Losing activation acts as Cancel through the logic, which then decides whether to unload;
    // SetUnloadOnDeactivate(false) turns this off.
    if (event->type() == QEvent::ActivationChange && m_unloadOnDeactivate && isVisible() && !isActiveWindow())
        m_logic.cmdCancel_Click();
}
