#include "viewer/controls/screens/ScreenFactory.h"

#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/screens/CGridScreen.h"
#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/CGridScreenEx.h"

std::unique_ptr<IViewScreen> MakeScreen(int mode, QWidget* parent, IViewControl& owner)
{
    switch (mode) {
    case 0: return std::make_unique<CGridScreen>(parent, owner);
    case 1: return std::make_unique<CGridScreenEx>(parent, owner);
    case 2: return std::make_unique<CCineScreen>(parent, owner);
    default: return nullptr;  // mode 3 is not built yet
    }
}

void InstallScreens()
{
    CTessarinCtrl::SetDefaultScreenFactory(&MakeScreen);
}
