/*
 * Builds the cine bar's widgets in its constructor, delays starting its player with a one-shot
 * precise timer, and routes slider and button signals to the player it owns. The player is made
 * only when that timer fires and is kept only if Start succeeds, so every handler allows for a
 * null player. Stopping kills a pending timer, stops and drops the player, and then queues the end
 * notice to the cell rather than calling it, because the cell deletes the bar.
 */
#include "viewer/controls/cine/CCineBarDlg.h"

#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/ICellHost.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimerEvent>

CCineBarDlg::CCineBarDlg(CImageCell& cell, ICellHost* host, CImageObject* image, int direction)
    : QWidget(&cell), m_cell(cell), m_host(host), m_image(image), m_direction(direction)
{
    setObjectName(QStringLiteral("CineBar203"));
    // The bar's clicks are its own: none goes on to the cell under it.
    setAttribute(Qt::WA_NoMousePropagation);
    // A dialog's face: light grey, whatever the black canvas around the cell uses.
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, QColor(212, 208, 200));
    face.setColor(QPalette::WindowText, Qt::black);
    face.setColor(QPalette::Button, QColor(212, 208, 200));
    face.setColor(QPalette::ButtonText, Qt::black);
    setPalette(face);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("201"));
    m_slider->setRange(1, 8);
    m_slider->setValue(8);
    m_slider->setPageStep(1);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_bounce = new QPushButton(QStringLiteral("R"), this);
    m_bounce->setObjectName(QStringLiteral("203"));
    m_stop = new QPushButton(QStringLiteral("S"), this);
    m_stop->setObjectName(QStringLiteral("202"));
    for (QPushButton* button : {m_bounce, m_stop}) {
        button->setFixedSize(24, 20);
        button->setFocusPolicy(Qt::NoFocus);
    }
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_bounce);
    layout->addWidget(m_stop);
    setFixedHeight(24);
    resize(160, 24);
    // Centred at the bottom of the cell, keeping its own size (the cell keeps it there).
    move((cell.width() - width()) / 2, cell.height() - height());
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) { OnSlider(position); });
    connect(m_bounce, &QPushButton::clicked, this, [this] { OnBounce(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });

    // The event is sent only when no player is running anywhere and a host was given; with a null
    // m_host nothing is sent.
    if (CPlayMultiFrameImage::RunningCount() == 0 && m_host)
        m_host->SendToControl(ViewMessage::Event, VE_CINE_STOPPED, 1);
    // 0 in m_startTimer means no start is pending, which StartPending and OnStop test.
    m_startTimer = startTimer(kStartDelayMs, Qt::PreciseTimer);
}

CCineBarDlg::~CCineBarDlg()
{
    if (m_player)
        m_player->Stop();
}

void CCineBarDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_startTimer) {
        QWidget::timerEvent(event);
        return;
    }
    // The timer is killed at once so it fires only one start, and the m_player test also keeps a
    // second player from being made.
    killTimer(m_startTimer);
    m_startTimer = 0;
    if (!m_player)
        StartPlayer();
}

void CCineBarDlg::StartPlayer()
{
    auto player = std::make_unique<CPlayMultiFrameImage>();
    // Direction 0 sets kBackwards; any other value plays forward.
    player->SetFlag(CPlayMultiFrameImage::kBackwards, m_direction == 0);
    CImageCell* cell = &m_cell;
    CImageObject* image = m_image;
    // The callback captures the cell and the image by value, not this, so it never reads the bar's
    // members.
    player->Init(cell, [cell, image] { cell->OnViewUpdate(VU_IMAGE_CHANGED, reinterpret_cast<intptr_t>(image)); },
                 image);
    // A player that fails to start is destroyed here and m_player stays null, so the later
    // handlers do nothing.
    if (!player->Start())
        return;  // no image: the bar shows no motion
    m_player = std::move(player);
}

void CCineBarDlg::OnSlider(int position)
{
    if (m_player)
        m_player->SetIntervalMs((8 - position) * 80);
}

void CCineBarDlg::OnBounce()
{
    if (!m_player)
        return;
    // Toggles bounce, then sets the direction back to the bar's starting one, because NextFrame
    // flips kBackwards at each end while bouncing.
    m_player->SetFlag(CPlayMultiFrameImage::kBounce,
                      !(m_player->FlagsValue() & CPlayMultiFrameImage::kBounce));
    m_player->SetFlag(CPlayMultiFrameImage::kBackwards, m_direction == 0);
}

void CCineBarDlg::OnStop()
{
    if (m_startTimer) {
        killTimer(m_startTimer);
        m_startTimer = 0;
    }
    if (m_player) {
        m_player->Stop();
        m_player.reset();
    }
    // The cell deletes the bar when it takes the notice, after this click returns.
    QPointer<CImageCell> cell(&m_cell);
    QMetaObject::invokeMethod(
        &m_cell, [cell] {
            if (cell)
                cell->OnViewCommand(VC_CINE_ENDED, 0);
        },
        Qt::QueuedConnection);
}
