/*
 * Installs the mode screens before returning the view control's server module.
 */
#include "viewer/controls/screens/ScreensModule.h"

#include "viewer/controls/TessarinModule.h"
#include "viewer/controls/screens/ScreenFactory.h"

platform::ServerModule& TessarinScreensModule()
{
    InstallScreens();
    return TessarinModule();
}
