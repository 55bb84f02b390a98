/*
 * Builds the control's empty "General" property page, naming the widget after the page's ProgID
 * string.
 */
#include "capture/tools/control/CGrapnelPropPage.h"

#include "capture/tools/control/GrapnelModule.h"

namespace grapnel {

CGrapnelPropPage::CGrapnelPropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kGrapnelPropPageProgId));
    setWindowTitle(QStringLiteral("General"));
}

}  // namespace grapnel
