#pragma once
// What the client sessions need of the server's message link: which connection
// raised the event being handled, and queuing a reply on one connection. A reply
// goes to the connection that asked, never to another one under the same title.
// Implemented over the link control by CorvinaSessionLink. Called on the server's
// one thread; a reply that cannot be queued (the connection is gone) comes back
// false.

#include <cstdint>
#include <string>

class ISessionLink {
public:
    virtual ~ISessionLink() = default;

    // The connection whose event is being handled now; 0 when the link does not
    // tell connections apart (then sessions are told apart by title alone).
    virtual std::int32_t EventConnection() const = 0;

    // Text replies take UTF-8 and travel in GBK.
    virtual bool SendText(std::int32_t connection, std::int32_t command, const std::string& utf8) = 0;
    virtual bool SendLong(std::int32_t connection, std::int32_t command, std::int32_t value) = 0;
};
