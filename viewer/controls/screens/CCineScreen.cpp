/*
 * Builds and drives the stack player of display mode 2. The constructor lays out the bar
 * (play-mode radios, speed slider and a seven-button toolbar), fits the cells to the canvas above
 * it and starts the one timer. Toolbar commands either step the chosen cells once through
 * StepSelected or set the kPlaying and kBackward bits that OnTimer reads on each tick to move
 * every chosen, loaded cell, turning or wrapping at the stack ends by m_playMode. SetPlayingState
 * keeps Stop enabled only while playing and the other buttons only while stopped, and the mouse
 * overrides keep left-button placement out while playing.
 */
#include "viewer/controls/screens/CCineScreen.h"

#include "viewer/image/CImageObject.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

namespace {

// Timer period while stopped; ticks then return at once from OnTimer because kPlaying is clear.
constexpr int kStoppedInterval = 40;

// A sunken vertical rule at x inside the bar, at the top and height of the radio buttons; the
// caller names it.
QFrame* Separator(QWidget* parent, int x)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(x, 14, 3, 26);
    return line;
}

}  // namespace

CCineScreen::CCineScreen(QWidget* parent, IViewControl& owner) : CCellChoiceScreen(2, parent, owner)
{
    // The bar must exist first, since SetPlayingState and LayOutBar use m_actions, m_bar and
    // m_toolbar.
    BuildBar();
    m_flags &= ~kPlaying;
    // Starts stopped: every toolbar button but Stop is enabled.
    SetPlayingState(false);
    FitToControl();
    LayOutBar();
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // The timer runs from the start at the interval of the slider's first value; position 8 gives
    // 360 - 40 × 8 = 40 ms.
    m_timer.start(StepInterval(m_slider->value()));
    // Columns go in the high 16 bits and rows in the low, the packing OnModeCommand reads back for
    // VC_LAYOUT.
    SendViewMessage(ViewMessage::Command, VC_LAYOUT, intptr_t((m_cols << 16) | m_rows));
}

// The timer is stopped before any member of the screen is torn down.
CCineScreen::~CCineScreen() { m_timer.stop(); }

void CCineScreen::BuildBar()
{
    m_bar = new QFrame(this);
    m_bar->setObjectName(QStringLiteral("212"));
    // m_bar is held as a QWidget pointer, so the frame style needs the QFrame cast.
    static_cast<QFrame*>(m_bar)->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // The bar is a dialog's face, not the black canvas's.
    m_bar->setPalette(QApplication::palette());
    m_bar->setAutoFillBackground(true);
    QFont font = m_bar->font();
    font.setPointSize(10);
    m_bar->setFont(font);
    auto* icon = new QLabel(m_bar);
    icon->setObjectName(QStringLiteral("207"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(28, 28));
    icon->setGeometry(8, 12, 30, 30);
    m_modes = new QButtonGroup(this);
    // The two play modes in button-id order: id 0 is bounce and id 1 is loop, the values
    // m_playMode takes.
    const char* names[2] = {"摆动", "循环"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(names[i]), m_bar);
        radio->setObjectName(QString::number(204 + i));
        radio->setGeometry(46 + 55 * i, 14, 55, 26);
        m_modes->addButton(radio, i);
    }
    // m_playMode starts at 1, so the loop button starts checked.
    m_modes->button(m_playMode)->setChecked(true);
    // idClicked gives 0 or 1; adding 204 turns it into the radio codes OnCommand handles.
    QObject::connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { OnCommand(204 + id); });
    Separator(m_bar, 158)->setObjectName(QStringLiteral("208"));
    auto* slow = new QLabel(QString::fromUtf8("慢"), m_bar);
    slow->setObjectName(QStringLiteral("209"));
    slow->setAlignment(Qt::AlignCenter);
    slow->setGeometry(164, 16, 24, 22);
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setObjectName(QStringLiteral("201"));
    // Nine positions 0..8, starting at the fastest: StepInterval maps 0 to 360 ms and 8 to 40 ms.
    m_slider->setRange(0, 8);
    m_slider->setValue(8);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    m_slider->setPageStep(1);
    m_slider->setGeometry(190, 12, 96, 30);
    // Every scroll that moves the thumb is one of the codes 0..7; the end-of-track
    // notice moves nothing.
    QObject::connect(m_slider, &QSlider::valueChanged, this, [this] { OnSliderScroll(4); });
    auto* fast = new QLabel(QString::fromUtf8("快"), m_bar);
    fast->setObjectName(QStringLiteral("210"));
    fast->setAlignment(Qt::AlignCenter);
    fast->setGeometry(290, 16, 24, 22);
    Separator(m_bar, 318)->setObjectName(QStringLiteral("211"));
    m_toolbar = new QToolBar(m_bar);
    m_toolbar->setObjectName(QStringLiteral("0xE800"));
    m_toolbar->setIconSize(QSize(19, 15));
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    // Left-to-right toolbar order; each action carries its command id as object name and in
    // m_actions, where SetPlayingState and ButtonEnabled find it.
    const std::pair<int, QStyle::StandardPixmap> buttons[] = {
        {kFirst, QStyle::SP_MediaSkipBackward}, {kPrevious, QStyle::SP_ArrowLeft},
        {kBackwards, QStyle::SP_MediaSeekBackward}, {kStop, QStyle::SP_MediaStop},
        {kForwards, QStyle::SP_MediaPlay}, {kNext, QStyle::SP_ArrowRight}, {kLast, QStyle::SP_MediaSkipForward}};
    for (const auto& [id, pixmap] : buttons) {
        QAction* action = m_toolbar->addAction(style()->standardIcon(pixmap), QString());
        action->setObjectName(QString::number(id));
        QObject::connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
        m_actions.emplace_back(id, action);
    }
    m_toolbar->show();
}

// Linear search of m_actions; an id that is no toolbar command reports false.
bool CCineScreen::ButtonEnabled(int id) const
{
    for (const auto& [which, action] : m_actions)
        if (which == id)
            return action->isEnabled();
    return false;
}

void CCineScreen::SetPlayingState(bool playing)
{
    for (const auto& [id, action] : m_actions)
        action->setEnabled(id == kStop ? playing : !playing);
}

void CCineScreen::resizeEvent(QResizeEvent*) { LayOutBar(); }

void CCineScreen::LayOutBar()
{
    // The bar keeps 52 pixels but never more than the widget's height, so a 40-pixel widget gives
    // the bar all 40 and the canvas none rather than a negative height.
    const int bar = std::min(kBarHeight, height());
    m_canvas->setGeometry(0, 0, width(), height() - bar);
    m_bar->setGeometry(0, height() - bar, width(), bar);
    // The toolbar runs from the right separator to the bar's right edge less 8.
    m_toolbar->setGeometry(325, 12, std::max(0, width() - 325 - 8), 30);
    // Cells lay themselves out against the canvas, so this runs after the canvas geometry is set.
    for (auto& cell : m_cells)
        if (cell)
            cell->RecalcLayout();
}

// --- commands --------------------------------------------------------------------

void CCineScreen::OnCommand(int id)
{
    switch (id) {
    case kFirst:
    case kPrevious:
    case kNext:
    // Single steps act on the chosen cells once, whether playing or not.
    case kLast: StepSelected(id); break;
    case kBackwards:
    case kForwards:
        // Both play buttons set kPlaying; only the direction bit differs.
        m_flags |= kPlaying;
        if (id == kBackwards)
            m_flags |= kBackward;
        else
            m_flags &= ~kBackward;
        SetPlayingState(true);
        // Restarting puts the first step one full interval away at the slider's current speed.
        m_timer.start(StepInterval(m_slider->value()));
        break;
    case kStop:
        m_flags &= ~kPlaying;
        SetPlayingState(false);
        // The timer keeps running while stopped; OnTimer returns at once without kPlaying.
        m_timer.start(kStoppedInterval);
        break;
    case 204:
    // checkedId is -1 when no radio is checked; std::max turns that into 0, bounce.
    case 205: m_playMode = std::max(0, m_modes->checkedId()); break;
    default: break;
    }
}

void CCineScreen::OnSliderScroll(int code)
{
    if (code < 0 || code > 7)
        return;  // the end-of-track code
    // While stopped the new position is read again by the next play command, so no restart is
    // needed here.
    if (m_flags & kPlaying)
        m_timer.start(StepInterval(m_slider->value()));
}

void CCineScreen::StepSelected(int id)
{
    for (auto& cell : m_cells) {
        CImageObject* image = cell ? cell->Image() : nullptr;
        // Empty cells, cells whose image is not loaded and cells not chosen are skipped.
        if (!image || !image->IsLoaded() || !IsChosen(*cell))
            continue;
        CImageObject* next = nullptr;
        switch (id) {
        case kFirst: next = image->GetHead(); break;
        case kLast: next = image->GetTail(); break;
        // Previous and next wrap: previous at the head goes to the tail, next at the tail (the
        // default case) goes to the head.
        case kPrevious: next = image->GetPrev() ? image->GetPrev() : image->GetTail(); break;
        default: next = image->GetNext() ? image->GetNext() : image->GetHead(); break;
        }
        // A one-image stack yields the image itself, so the cell is left alone.
        if (next && next != image)
            cell->SetImage(next);
    }
}

void CCineScreen::OnTimer()
{
    // kStepping is set for the whole walk over the cells, so a tick that arrives while it is set
    // does nothing.
    if (!(m_flags & kPlaying) || (m_flags & kStepping))
        return;
    m_flags |= kStepping;
    for (auto& cell : m_cells) {
        CImageObject* image = cell ? cell->Image() : nullptr;
        if (!image || !image->IsLoaded() || !IsChosen(*cell))
            continue;
        CImageObject* next = nullptr;
        // kBackward is shared and read per cell, so once one cell turns at an end, the cells after
        // it in the same tick step the new way.
        if (m_flags & kBackward) {
            next = image->GetPrev();
            if (!next) {
                // With a stack A, B, C stepping backwards at A: loop goes to C, bounce goes to B
                // and clears kBackward.
                if (m_playMode == 1) {
                    next = image->GetTail();
                } else {
                    next = image->GetNext();
                    m_flags &= ~kBackward;
                }
            }
        } else {
            next = image->GetNext();
            if (!next) {
                if (m_playMode == 1) {
                    next = image->GetHead();
                } else {
                    next = image->GetPrev();
                    m_flags |= kBackward;
                }
            }
        }
        // A one-image stack gives the image itself in loop mode and null in bounce mode, so
        // nothing changes.
        if (next && next != image)
            cell->SetImage(next);
    }
    m_flags &= ~kStepping;
}

// --- the frame's hooks -------------------------------------------------------------

std::vector<CImageObject*> CCineScreen::TargetImages() const
{
    // Every image of the stacks of the selected cells, each stack once.
    std::vector<CImageObject*> heads;
    std::vector<CImageObject*> targets;
    for (const auto& cell : m_cells) {
        if (!cell || !cell->Image() || !IsChosen(*cell))
            continue;
        // Chosen cells showing the same stack share its head, so each stack is listed once, in the
        // order of its first chosen cell; unloaded images are listed too.
        CImageObject* head = cell->Image()->GetHead();
        if (std::find(heads.begin(), heads.end(), head) != heads.end())
            continue;
        heads.push_back(head);
        for (CImageObject* image = head; image; image = image->GetNext())
            targets.push_back(image);
    }
    return targets;
}

bool CCineScreen::OnModeUpdate(int code, intptr_t param)
{
    if (code == VU_SIZE) {
        // A size change refits the cells and lays out the bar again; other codes go to the shared
        // choice-screen handling.
        FitToControl();
        LayOutBar();
        return true;
    }
    return CCellChoiceScreen::OnModeUpdate(code, param);
}

void CCineScreen::PlacePending(CImageCell* cell)
{
    CImageObject* placed = TakePending();
    cell->SetImage(placed);
    // The control learns the stack index of the placed image after the cell shows it.
    SendToControl(ViewMessage::Event, VE_STACK_POSITION, placed->GetIndex());
}

// While playing, the left button and the pointer's moves reach no cell.
void CCineScreen::mousePressEvent(QMouseEvent* event)
{
    // Only the left button is shut out; other buttons still reach the base handlers.
    if ((m_flags & kPlaying) && event->button() == Qt::LeftButton)
        return;
    CCellChoiceScreen::mousePressEvent(event);
}

void CCineScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if ((m_flags & kPlaying) && event->button() == Qt::LeftButton)
        return;
    CCellChoiceScreen::mouseReleaseEvent(event);
}

void CCineScreen::mouseMoveEvent(QMouseEvent* event)
{
    // Moves are shut out whatever button is held.
    if (m_flags & kPlaying)
        return;
    CCellChoiceScreen::mouseMoveEvent(event);
}
