#pragma once
// The display-mode windows handed to the view control: MakeScreen builds the screen
// of a mode (null for a mode without one), InstallScreens makes it the factory of
// every view control made afterwards (CTessarinCtrl::SetDefaultScreenFactory).

#include "viewer/controls/IViewScreen.h"

std::unique_ptr<IViewScreen> MakeScreen(int mode, QWidget* parent, IViewControl& owner);
void InstallScreens();
