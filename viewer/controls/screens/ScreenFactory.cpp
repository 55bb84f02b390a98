/*
 * Maps display modes 0 to 3 to their screen classes and installs that mapping as the view
 * control's default screen factory.
 */
#include "viewer/controls/screens/ScreenFactory.h"

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/CGridScreenEx.h"
#include "viewer/controls/screens/CSelectScreen.h"

std::unique_ptr<IViewScreen> MakeScreen(int mode, QWidget* parent, IViewControl& owner)
{
    switch (mode) {
    case 0: return std::make_unique<CGridScreen>(parent, owner);
    case 1: return std::make_unique<CGridScreenEx>(parent, owner);
    case 2: return std::make_unique<CCineScreen>(parent, owner);
    case 3: return std::make_unique<CSelectScreen>(parent, owner);
    // Any other mode gets no screen.
    default: return nullptr;
    }
}

void InstallScreens()
{
    CTessarinCtrl::SetDefaultScreenFactory(&MakeScreen);
}
