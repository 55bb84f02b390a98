#pragma once
// Holding a client's session while its answer is worked out off the server's
// thread (copies, syncs): meanwhile its client's later commands wait, so its
// answers keep the order of its requests, and every other client is served.
// Implemented by CSessionServer. Server (UI) thread only.

#include "report_server/sessions/CClientSession.h"

#include <cstdint>
#include <functional>

class ISessionHolds {
public:
    virtual ~ISessionHolds() = default;

    // Holds the session until Answer is called with its id.
    virtual void Hold(const CClientSession& session) = 0;
    // When the session of that id still exists: runs answer on it, ends the hold
    // and handles the commands that waited, in order. False, and answer not run,
    // when the session has gone.
    virtual bool Answer(std::uint64_t sessionId, const std::function<void(CClientSession&)>& answer) = 0;
};
