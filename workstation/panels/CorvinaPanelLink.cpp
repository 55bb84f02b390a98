/*
 * Each IPanelLink send passes its arguments unchanged to the matching CCorvinaCtrl save call and
 * returns that call's result.
 */
#include "workstation/panels/CorvinaPanelLink.h"

#include "message_link/CCorvinaCtrl.h"

bool CorvinaPanelLink::SendText(const QString& title, std::int32_t command, const QString& text)
{
    return m_link.SaveCommand(title, command, text);
}

bool CorvinaPanelLink::SendLong(const QString& title, std::int32_t command, std::int32_t value)
{
    return m_link.SaveDataForLong(title, command, value);
}

bool CorvinaPanelLink::SendDouble(const QString& title, std::int32_t command, double value)
{
    return m_link.SaveDataForDouble(title, command, value);
}
