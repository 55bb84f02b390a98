#pragma once
// The system font dialog the font table editor opens for "插入新字体" (screen and
// printer fonts), behind an interface so tests answer it. UI thread only.

#include <QtCore/QString>

class IFontChooser {
public:
    virtual ~IFontChooser() = default;
    // Shows the dialog; false when it was cancelled (face and size untouched).
    virtual bool ChooseFont(QString& face, double& pointSize) = 0;
};
