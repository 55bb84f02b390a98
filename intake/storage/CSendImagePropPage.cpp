/*
 * Builds the empty property page, named after its program identifier.
 */
#include "intake/storage/CSendImagePropPage.h"

CSendImagePropPage::CSendImagePropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kProgId));
    setWindowTitle(QStringLiteral("General"));
}
