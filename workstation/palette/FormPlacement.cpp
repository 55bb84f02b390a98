/*
 * Hands centring a form over its owner to the platform helper.
 */
#include "workstation/palette/FormPlacement.h"

#include "platform/loop/WindowPlacement.h"

void CentreOnOwner(QWidget& form)
{
    platform::CentreOnOwner(form);
}
