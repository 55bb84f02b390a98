#pragma once
// What a link socket tells the control that owns it: a finished message, a hello,
// a state change or a file stream that wants a target. Implemented by the control;
// called on the control's thread, synchronously from inside the socket callback
// (the owner may destroy the socket from there). No failure is reported back.

#include "message_link/PairMessage.h"

#include <cstdint>

class CPairConnection;

enum class PairNotify : std::int32_t {
    ServerMessage = 0,     // accepted connection: a message is complete
    LinkMessage = 1,       // link: a message is complete
    ServerHello = 2,       // accepted connection: the hello named it
    ServerClosed = 3,      // accepted connection: the peer closed it
    LinkConnected = 4,     // link: connected
    LinkConnectFailed = 5, // link: connect failed (always delivered after a return to the event loop)
    LinkClosed = 6,        // link: the peer closed it
    ServerStreamWanted = 7,
    LinkStreamWanted = 8,
    ServerStreamDone = 9,
    LinkStreamDone = 10,
};

class IPairOwner {
public:
    virtual ~IPairOwner() = default;
    // record is the finished message for the message codes, else null.
    virtual void OnPairNotify(PairNotify code, CPairConnection& socket, const pair_wire::MessageRecord* record) = 0;
};
