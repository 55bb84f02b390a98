#pragma once
// How the report desk sends text commands: on the local link (the local peer) or
// on the report link (the report server). Sends are queued and leave together at
// the end of the loop's turn, or at Flush. CorvinaDeskLink sends through the
// message-link control; tests record. UI thread only; a send that cannot be
// queued is dropped (a lost link ends the program elsewhere).

#include "workstation/core/LinkDispatchTable.h"

#include <QtCore/QString>

#include <cstdint>

class IDeskLink {
public:
    virtual ~IDeskLink() = default;
    virtual void Send(LinkSide side, std::int32_t command, const QString& text) = 0;
    // Hands what is queued to the sockets now: a request leaves before the
    // window's work of the same turn (its repaint above all) instead of after it.
    virtual void Flush() = 0;
};
