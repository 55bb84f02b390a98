#pragma once
// How the report desk sends text commands: on the local link (the local peer) or
// on the report link (the report server). CorvinaDeskLink sends through the
// message-link control; tests record. UI thread only; a send that cannot be
// queued is dropped (a lost link ends the program elsewhere).

#include "workstation/LinkDispatchTable.h"

#include <QtCore/QString>

#include <cstdint>

class IDeskLink {
public:
    virtual ~IDeskLink() = default;
    virtual void Send(LinkSide side, std::int32_t command, const QString& text) = 0;
};
