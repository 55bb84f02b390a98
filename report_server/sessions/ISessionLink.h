#pragma once
// What the client sessions need of the server's message link: queue a reply to
// the connection of a remote title, and tell which connection currently carries
// that title. Implemented over the link control by CorvinaSessionLink. Called on
// the server's one thread; a reply that cannot be queued comes back false.

#include <cstdint>
#include <optional>
#include <string>

class ISessionLink {
public:
    virtual ~ISessionLink() = default;

    // Text replies take UTF-8 and travel in GBK.
    virtual bool SendText(const std::string& remoteTitle, std::int32_t command, const std::string& utf8) = 0;
    virtual bool SendLong(const std::string& remoteTitle, std::int32_t command, std::int32_t value) = 0;
    // The handle of the live connection that replies to remoteTitle go to (the
    // one whose hello came last); empty when no connection has that title.
    virtual std::optional<std::int32_t> LiveConnection(const std::string& remoteTitle) const = 0;
};
