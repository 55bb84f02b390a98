/*
 * Gives each property page its ProgID as the Qt object name and the title "General"; neither
 * constructor adds any child widgets.
 */
#include "tabs/TambourPropPages.h"

#include "tabs/TambourModule.h"

CPageLablePropPage::CPageLablePropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(tambour::kPageLablePropPageProgId));
    setWindowTitle(QStringLiteral("General"));
}

CStudyPageLablePropPage::CStudyPageLablePropPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(tambour::kStudyPropPageProgId));
    setWindowTitle(QStringLiteral("General"));
}
