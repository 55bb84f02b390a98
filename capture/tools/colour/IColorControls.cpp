/*
 * Keeps the process-wide colour-controls factory in a function-local static; MakeColorControls
 * returns null while none is installed.
 */
#include "capture/tools/colour/IColorControls.h"

namespace grapnel {

namespace {
ColorControlsFactory& Factory()
{
    static ColorControlsFactory factory;
    return factory;
}
}  // namespace

ColorControlsFactory SetColorControlsFactory(ColorControlsFactory factory)
{
    // The old factory is moved out before the new one is assigned, so the caller gets it back.
    ColorControlsFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

std::unique_ptr<IColorControls> MakeColorControls(QWidget* parent)
{
    return Factory() ? Factory()(parent) : nullptr;
}

}  // namespace grapnel
