/*
 * Asks Qt's font dialog for a font, with the given owner or else the active modal widget as its
 * parent.
 */
#include "workstation/format_dialogs/QtFontChooser.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFontDialog>

bool QtFontChooser::ChooseFont(QString& face, double& pointSize)
{
    bool ok = false;
    QWidget* owner = m_owner ? m_owner : QApplication::activeModalWidget();
    const QFont font = QFontDialog::getFont(&ok, QApplication::font(), owner);
    if (!ok)
        return false;
    face = font.family();
    // The pixel size is used when the font has no point size, because pointSizeF is then not
    // positive.
    pointSize = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    return true;
}
