/*
 * Holds the CCorvinaCtrl by reference and keeps no other state, so the control must outlive this
 * link.
 */
#pragma once
// The panels' link over the message-link control. UI thread only.

#include "workstation/panels/IPanelLink.h"

class CCorvinaCtrl;

class CorvinaPanelLink : public IPanelLink {
public:
    explicit CorvinaPanelLink(CCorvinaCtrl& link) : m_link(link) {}
    bool SendText(const QString& title, std::int32_t command, const QString& text) override;
    bool SendLong(const QString& title, std::int32_t command, std::int32_t value) override;
    bool SendDouble(const QString& title, std::int32_t command, double value) override;

private:
    CCorvinaCtrl& m_link;
};
