#pragma once
// The capture control's property page ("GRAPNEL.GrapnelPropPage.1", dialog 200,
// caption "General"): an empty page. UI thread.

#include <QtWidgets/QWidget>

namespace grapnel {

class CGrapnelPropPage : public QWidget {
public:
    static constexpr int kDialogId = 200;
    explicit CGrapnelPropPage(QWidget* parent = nullptr);
};

}  // namespace grapnel
