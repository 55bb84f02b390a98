/*
 * Draws the start-up picture once, in the constructor, and keeps it as both the box's fixed size
 * and its only content; paintEvent just copies it. A key that yields text, or a mouse press, calls
 * Unload, which closes the box and raises Unloaded. The m_unloaded flag turns any later key, click
 * or direct call into a no-op, so Unloaded is raised once.
 */
#include "workstation/forms/CSplashForm.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

CSplashForm::CSplashForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_picture(StartupPicture())
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(m_picture.size());
    setFocusPolicy(Qt::StrongFocus);
    // Centred on the primary screen's whole area; on a 1920 x 1080 screen the centre is (959,
    // 539), so the top-left lands at (759, 389).
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

QImage CSplashForm::StartupPicture()
{
    // The drawing coordinates below assume this 400 x 300 size.
    QImage picture(400, 300, QImage::Format_RGB888);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(18, 52, 96));
    sky.setColorAt(1, QColor(70, 130, 180));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ring of film frames, the program's mark.
    painter.setPen(QPen(QColor(230, 240, 250), 3));
    painter.drawEllipse(QPoint(80, 110), 46, 46);
    painter.setBrush(QColor(230, 240, 250, 90));
    painter.drawEllipse(QPoint(80, 110), 22, 22);
    painter.setPen(Qt::white);
    QFont title(QStringLiteral("WenQuanYi Micro Hei"), 26, QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRect(140, 70, 250, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Merevane"));
    QFont line(QStringLiteral("WenQuanYi Micro Hei"), 14);
    painter.setFont(line);
    painter.drawText(QRect(140, 120, 250, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("放射诊断报告工作站"));
    QFont small(QStringLiteral("WenQuanYi Micro Hei"), 10);
    painter.setFont(small);
    painter.drawText(QRect(20, 240, 360, 24), Qt::AlignCenter, QStringLiteral("v1.00.01a   按任意键或单击继续"));
    painter.end();
    return picture;
}

void CSplashForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

void CSplashForm::Unload()
{
    if (m_unloaded)
        return;
    // The flag is set before close() and the signal, so a handler that calls Unload again returns
    // at once.
    m_unloaded = true;
    close();
    emit Unloaded();
}

void CSplashForm::keyPressEvent(QKeyEvent* event)
{
    // Keys with no text, such as Shift or the arrows, leave the box up.
    if (!event->text().isEmpty())
        Unload();
    else
        QWidget::keyPressEvent(event);
}

void CSplashForm::mousePressEvent(QMouseEvent*)
{
    Unload();
}
