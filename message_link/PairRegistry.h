#pragma once
// The process-wide lists of listeners, accepted connections and links, each in
// creation order and shared by every control of the process. Owns the sockets.
// Control thread only; lookups walk from the head and take the first match, so a
// caller restarts its walk after anything was destroyed.

#include "message_link/CPairLinkSocket.h"
#include "message_link/CPairListenSocket.h"
#include "message_link/CPairServerSocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PairRegistry {
public:
    static PairRegistry& Instance();

    CPairListenSocket* AddListener(std::unique_ptr<CPairListenSocket> socket);
    CPairServerSocket* AddAccepted(std::unique_ptr<CPairServerSocket> socket);
    CPairLinkSocket* AddLink(std::unique_ptr<CPairLinkSocket> socket);

    CPairListenSocket* FindListener(const std::string& title) const;
    CPairListenSocket* FindListenerByPort(std::int32_t port) const;
    // The accepted connection of that remote title; of several, the last named.
    CPairServerSocket* FindAccepted(const std::string& remoteTitle) const;
    CPairLinkSocket* FindLink(const std::string& title) const;
    // The live connection of that handle and kind, or null.
    CPairConnection* FindByHandle(std::int32_t handle, CPairConnection::Kind kind) const;
    bool HasAccepted() const { return !m_accepted.empty(); }
    bool Contains(const CPairConnection* socket) const;

    const std::vector<std::unique_ptr<CPairServerSocket>>& Accepted() const { return m_accepted; }

    // Destroy one socket (no event is raised). Unknown pointers are ignored.
    void Destroy(const CPairListenSocket* socket);
    void Destroy(const CPairConnection* socket);
    // Every accepted connection of that server title.
    void DestroyAcceptedOf(const std::string& serverTitle);
    // Everything that owner created.
    void DestroyOwnedBy(const IPairOwner* owner);
    // Hands what the connections of that owner have queued to their sockets now.
    void FlushOwnedBy(const IPairOwner* owner);

private:
    std::vector<std::unique_ptr<CPairListenSocket>> m_listeners;
    std::vector<std::unique_ptr<CPairServerSocket>> m_accepted;
    std::vector<std::unique_ptr<CPairLinkSocket>> m_links;
};
