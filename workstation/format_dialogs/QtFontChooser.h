#pragma once
// The system font dialog on screen: Qt's font dialog, modal over its owner, offering
// every font the font database knows. UI thread only.

#include "workstation/format_dialogs/IFontChooser.h"

class QWidget;

class QtFontChooser : public IFontChooser {
public:
    explicit QtFontChooser(QWidget* owner = nullptr) : m_owner(owner) {}
    bool ChooseFont(QString& face, double& pointSize) override;

private:
    QWidget* m_owner;
};
