/*
 * Builds the overlay script path for a modality short name.
 */
#include "viewer/image/IViewControl.h"

std::string OverlayScriptPath(const std::string& currentPath, const std::string& modalityShortName) {
    // Empty names, path separators and "." or ".." fall back to default, e.g. "../x" gives
    // script/default.script.
    const bool usable = !modalityShortName.empty() && modalityShortName.find('/') == std::string::npos &&
                        modalityShortName.find('\\') == std::string::npos && modalityShortName != "." &&
                        modalityShortName != "..";
    return currentPath + "script/" + (usable ? modalityShortName : std::string("default")) + ".script";
}
