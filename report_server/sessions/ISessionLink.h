#pragma once
// What the client sessions need of the server's message link: which connection
// raised the event being handled, and queuing a reply on one connection. A reply
// goes to the connection that asked, never to another one under the same title.
// Implemented over the link control by CorvinaSessionLink. Called on the server's
// one thread; a reply that cannot be queued (the connection is gone) comes back
// false.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ISessionLink {
public:
    virtual ~ISessionLink() = default;

    // The connection whose event is being handled now; 0 when the link does not
    // tell connections apart (then sessions are told apart by title alone).
    virtual std::int32_t EventConnection() const = 0;

    // Text replies take UTF-8 and travel in GBK.
    virtual bool SendText(std::int32_t connection, std::int32_t command, const std::string& utf8) = 0;
    virtual bool SendLong(std::int32_t connection, std::int32_t command, std::int32_t value) = 0;

    // Replies already in their wire form (whole messages back to back, texts in
    // GBK), as a long list makes them. The link control queues the bytes as they
    // are; this default hands each message to SendText (its text back in UTF-8)
    // or SendLong, and is false when the bytes are no whole messages.
    virtual bool SendWire(std::int32_t connection, std::string_view messages);
    // Bytes queued on the connection that its peer has not taken yet; 0 when the
    // link does not know.
    virtual std::size_t Unsent(std::int32_t /*connection*/) const { return 0; }
};

// A reply's text as it travels: GBK, with '?' for each character GBK cannot hold
// (logged with the reply's code), so a reply is never lost to its text. Written
// into gbk, which is returned.
const std::string& ReplyGbk(std::int32_t command, std::string_view utf8, std::string& gbk);
