/*
 * Names the property page widget after the page's prog ID and titles it General.
 */
#include "capture/tools/CGrapnelPropPage.h"

#include "capture/tools/GrapnelModule.h"

namespace grapnel {

CGrapnelPropPage::CGrapnelPropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kGrapnelPropPageProgId));
    setWindowTitle(QStringLiteral("General"));
}

}  // namespace grapnel
