#include "workstation/palette/FormPlacement.h"

#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

void CentreOnOwner(QWidget& form)
{
    QWidget* owner = form.parentWidget() != nullptr ? form.parentWidget()->window() : nullptr;
    QScreen* screen = owner != nullptr && owner->isVisible() ? owner->screen() : form.screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect area = owner != nullptr && owner->isVisible() ? owner->frameGeometry() : available;
    if (area.isEmpty())
        return;
    if (!form.testAttribute(Qt::WA_Resized))
        form.adjustSize();  // the size the form will show with
    QRect placed(QPoint(0, 0), form.frameGeometry().size().expandedTo(form.size()));
    placed.moveCenter(area.center());
    if (!available.isEmpty()) {
        placed.moveLeft(std::max(available.left(), std::min(placed.left(), available.right() + 1 - placed.width())));
        placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() + 1 - placed.height())));
    }
    form.move(placed.topLeft());
}
