#include "viewer/controls/screens/ScreenFactory.h"

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/CGridScreenEx.h"

std::unique_ptr<IViewScreen> MakeScreen(int mode, QWidget* parent, IViewControl& owner)
{
    switch (mode) {
    case 0: return std::make_unique<CGridScreen>(parent, owner);
    case 1: return std::make_unique<CGridScreenEx>(parent, owner);
    default: return nullptr;  // modes 2 and 3 are not built yet
    }
}

void InstallScreens()
{
    CTessarinCtrl::SetDefaultScreenFactory(&MakeScreen);
}
