/*
 * Shows the tool palette's state and turns clicks into calls on ToolPaletteLogic. The constructor
 * builds the tab strip: buttons from the logic's button lists, the view-mode options, and empty
 * pages on tabs 1 and 2 that SetPage swaps out. Every user action goes to the logic. The logic's
 * changed callback then runs Refresh, which copies the down, enabled and current-tab state back
 * onto the widgets. m_refreshing is raised while widgets are written, so signals fired by those
 * writes are not sent back to the logic as user actions.
 */
#include "workstation/palette/CToolPaletteForm.h"

#include "workstation/core/WorkstationState.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using Bar = ToolPaletteLogic::Bar;

// Qt::Tool makes the palette a floating window that belongs to the owner.
CToolPaletteForm::CToolPaletteForm(WorkstationState& state, IPaletteHost& host, IPaletteViewer& viewer,
                                   QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(state, host, viewer)
{
    setObjectName(QStringLiteral("menubar"));
    setWindowTitle(QStringLiteral("菜单条"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));

    auto* tools = new QWidget;
    auto* toolsLayout = new QVBoxLayout(tools);
    toolsLayout->addWidget(MakeBar(Bar::Toolbar1, "Toolbar1"));
    toolsLayout->addWidget(MakeBar(Bar::Toolbar2, "Toolbar2"));
    toolsLayout->addStretch();

    auto* view = new QWidget;
    auto* viewLayout = new QVBoxLayout(view);
    viewLayout->addWidget(MakeBar(Bar::Toolbar4, "Toolbar4"));
    auto* frame = new QGroupBox(QStringLiteral("  观察模式 "));
    auto* frameLayout = new QHBoxLayout(frame);
    for (int i = 0; i < 4; ++i) {
        auto* option = new QRadioButton(ToolPaletteLogic::kViewModeCaptions[static_cast<std::size_t>(i)]);
        option->setObjectName(QStringLiteral("Option2_%1").arg(i));
        // A click that arrives while Refresh is writing the options is ignored, so a redraw never
        // counts as a choice.
        connect(option, &QRadioButton::clicked, this, [this, i] {
            if (!m_refreshing)
                m_logic.Option2_Click(i);
        });
        m_options[static_cast<std::size_t>(i)] = option;
        frameLayout->addWidget(option);
    }
    viewLayout->addWidget(frame);
    auto* row = new QHBoxLayout;
    m_deleteShapes = new QPushButton(QStringLiteral("删除叠加图形"));
    m_deleteShapes->setObjectName(QStringLiteral("Command4"));
    connect(m_deleteShapes, &QPushButton::clicked, this, [this] { m_logic.Command4_Click(); });
    m_insert = new QPushButton(QStringLiteral("将选中图象插报告"));
    m_insert->setObjectName(QStringLiteral("Command6"));
    connect(m_insert, &QPushButton::clicked, this, [this] { m_logic.Command6_Click(); });
    // Two buttons without an action in this system.
    auto* related = new QPushButton(QStringLiteral("查找相关图象"));
    related->setObjectName(QStringLiteral("Command5"));
    auto* blank = new QPushButton;
    blank->setObjectName(QStringLiteral("Command7"));
    row->addWidget(m_deleteShapes);
    row->addWidget(m_insert);
    viewLayout->addLayout(row);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(related);
    row2->addWidget(blank);
    viewLayout->addLayout(row2);
    viewLayout->addStretch();

    m_tabs->addTab(tools, ToolPaletteLogic::kTabCaptions[0]);
    // Tabs 1 and 2 start as empty placeholders until SetPage puts real pages there.
    m_tabs->addTab(new QWidget, ToolPaletteLogic::kTabCaptions[1]);
    m_tabs->addTab(new QWidget, ToolPaletteLogic::kTabCaptions[2]);
    m_tabs->addTab(view, ToolPaletteLogic::kTabCaptions[3]);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        if (m_refreshing)
            return;
        // When the logic refuses the tab, Refresh puts the strip back on the logic's current tab.
        if (!m_logic.SelectTab(tab))
            Refresh();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_tabs);

    // The callbacks are set before the first Refresh, so every change the logic makes from now on
    // redraws the face.
    m_logic.changed = [this] { Refresh(); };
    m_logic.hide = [this] { hide(); };
    Refresh();
}

CToolPaletteForm::~CToolPaletteForm()
{
    // The callbacks are cleared first, so nothing the logic does during Unload reaches a widget
    // that is being destroyed. Unload runs only if Load ran.
    m_logic.changed = nullptr;
    m_logic.hide = nullptr;
    if (m_loaded)
        m_logic.Unload();
}

QWidget* CToolPaletteForm::MakeBar(Bar bar, const char* name)
{
    // The buttons stand in rows of a grid, all shown: a tool bar outside a main
    // window would put those that do not fit behind an overflow button that
    // opens nothing.
    constexpr int kButtonsPerRow = 6;
    auto* toolBar = new QWidget;
    toolBar->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(toolBar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    auto& buttons = m_buttons[static_cast<std::size_t>(bar)];
    // Positions are 1-based to match Press and ToolButton. With six buttons per row, position 7
    // lands on row 1, column 0.
    int pos = 1;
    for (const ToolPaletteLogic::Button& b : m_logic.Buttons(bar)) {
        auto* button = new QToolButton;
        button->setObjectName(b.key);
        // The tip stands on the button too: the palette has no pictures of its own.
        button->setText(b.tip);
        button->setToolTip(b.tip);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Push buttons stay uncheckable. Other kinds can show a down state, which Refresh sets
        // from the model after each press.
        button->setCheckable(b.kind != ToolPaletteLogic::Kind::Push);
        connect(button, &QToolButton::clicked, this, [this, bar, pos] {
            if (!m_refreshing) {
                m_logic.Press(bar, pos);
                Refresh();  // the face's own toggling never outlives the press
            }
        });
        grid->addWidget(button, (pos - 1) / kButtonsPerRow, (pos - 1) % kButtonsPerRow);
        buttons.push_back(button);
        ++pos;
    }
    return toolBar;
}

void CToolPaletteForm::SetPage(int tab, QWidget* page)
{
    // Only tabs 1 and 2 take outside pages; any other index is ignored.
    if (tab != 1 && tab != 2)
        return;
    const bool current = m_tabs->currentIndex() == tab;
    // removeTab and insertTab can fire currentChanged. With the flag raised, those index moves are
    // not sent to SelectTab.
    m_refreshing = true;
    QWidget* old = m_tabs->widget(tab);
    m_tabs->removeTab(tab);
    m_tabs->insertTab(tab, page, ToolPaletteLogic::kTabCaptions[static_cast<std::size_t>(tab)]);
    if (current)
        m_tabs->setCurrentIndex(tab);
    m_refreshing = false;
    // removeTab does not delete the page, so the old widget is deleted here once the new one is in
    // place.
    delete old;
    Refresh();
}

QToolButton* CToolPaletteForm::ToolButton(Bar bar, int pos) const
{
    const auto& buttons = m_buttons[static_cast<std::size_t>(bar)];
    // Out-of-range positions, including 0, give nullptr, so callers must check the result.
    if (pos < 1 || pos > static_cast<int>(buttons.size()))
        return nullptr;
    return buttons[static_cast<std::size_t>(pos - 1)];
}

void CToolPaletteForm::Refresh()
{
    m_refreshing = true;
    for (Bar bar : {Bar::Toolbar1, Bar::Toolbar2, Bar::Toolbar4}) {
        const auto& model = m_logic.Buttons(bar);
        const auto& buttons = m_buttons[static_cast<std::size_t>(bar)];
        // The loop stops at the shorter of the model and the widget list, so a length mismatch is
        // never indexed past either end.
        for (std::size_t i = 0; i < model.size() && i < buttons.size(); ++i) {
            buttons[i]->setChecked(model[i].down);
            buttons[i]->setEnabled(model[i].enabled);
        }
    }
    for (int i = 0; i < 4; ++i) {
        m_options[static_cast<std::size_t>(i)]->setChecked(m_logic.ViewMode() == i);
        m_options[static_cast<std::size_t>(i)]->setEnabled(m_logic.ViewModeEnabled(i));
    }
    m_insert->setEnabled(m_logic.InsertEnabled());
    m_tabs->setEnabled(m_logic.TabStripEnabled());
    for (int t = 0; t < ToolPaletteLogic::kTabCount; ++t)
        m_tabs->setTabEnabled(t, m_logic.TabEnabled(t));
    // Setting the index under the flag keeps the strip's selection in step with the logic without
    // calling SelectTab again.
    m_tabs->setCurrentIndex(m_logic.CurrentTab());
    m_refreshing = false;
}

void CToolPaletteForm::LoadHidden()
{
    // Load runs at most once however often the palette is shown or hidden.
    if (m_loaded)
        return;
    m_loaded = true;
    m_logic.Load();
    // adjustSize runs after Load so the frame size used for placement fits the loaded contents.
    adjustSize();
}

void CToolPaletteForm::PlaceAtOwnersLowerRight()
{
    QWidget* owner = parentWidget();
    // With no owner the palette keeps its current position.
    if (!owner)
        return;
    const QRect frame = owner->frameGeometry();
    // Placement works in twips: each pixel size is multiplied by 15 and the result divided back.
    // An owner 1000 px wide is passed as 15000.
    const auto [left, top] =
        ToolPaletteLogic::Placement(frame.width() * kTwipsPerPixel, frame.height() * kTwipsPerPixel,
                                    frameGeometry().width() * kTwipsPerPixel,
                                    frameGeometry().height() * kTwipsPerPixel);
    move(frame.left() + static_cast<int>(left / kTwipsPerPixel), frame.top() + static_cast<int>(top / kTwipsPerPixel));
}

void CToolPaletteForm::SetVisible(bool visible)
{
    if (visible)
        ShowModeless();
    else
        hide();
}

void CToolPaletteForm::ShowModeless()
{
    LoadHidden();
    show();
    if (!m_placed) {
        // Placed once, at the first showing, when the window knows its frame.
        m_placed = true;
        PlaceAtOwnersLowerRight();
    }
    // Raising and activating matter because the palette hides itself as soon as it is not the
    // active window.
    raise();
    activateWindow();
}

void CToolPaletteForm::ChooseViewMode(int option)
{
    m_logic.Option2_Click(option);
}

void CToolPaletteForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The visibility check means a palette that is already hidden is not hidden again.
    if (event->type() == QEvent::ActivationChange && m_hideOnDeactivate && isVisible() && !isActiveWindow())
        hide();
}

void CToolPaletteForm::closeEvent(QCloseEvent* event)
{
    // Closing hides: the palette keeps its state until the main window unloads it.
    event->ignore();
    hide();
}
