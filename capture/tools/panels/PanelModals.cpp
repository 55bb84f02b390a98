#include "capture/tools/panels/PanelModals.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace grapnel {

bool PanelModals::DeleteWhenDone()
{
    if (m_depth == 0)
        return false;
    m_deleteWhenDone = true;
    // Rejecting ends each dialog's loop once the current handler returns to it.
    const auto dialogs = m_panel->findChildren<QDialog*>();
    for (const QPointer<QDialog> dialog : dialogs)
        if (dialog && dialog->isVisible())
            dialog->reject();
    return true;
}

void PanelModals::Leave()
{
    if (--m_depth > 0 || !m_deleteWhenDone)
        return;
    // Called in the handler the outermost dialog was opened from: the deletion
    // waits for that handler to return to its own event loop.
    m_panel->deleteLater();
}

}  // namespace grapnel
