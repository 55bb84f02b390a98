/*
 * Keeps the process's three socket lists as unique_ptr owners, hands out raw pointers when sockets
 * are added, finds them by title, port, remote title or handle, and destroys them singly or in
 * groups. Removal takes entries out of their list before their destructors run. Lookups are linear
 * walks in creation order.
 */
#include "message_link/PairRegistry.h"

#include <algorithm>

namespace {

// Takes the entry out of its list first, so the list is consistent while the
// socket's destructor runs, then destroys it.
template <typename T, typename U>
void EraseOne(std::vector<std::unique_ptr<T>>& list, const U* socket)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == socket; });
    if (it == list.end())
        return;
    std::unique_ptr<T> doomed = std::move(*it);
    list.erase(it);
    doomed.reset();
}

// Moves every match into a local vector and erases it from the list; the matched sockets are
// destroyed together only after the walk, so no destructor runs mid-iteration and each sees a list
// already without them.
template <typename T, typename Pred>
void EraseIf(std::vector<std::unique_ptr<T>>& list, Pred pred)
{
    std::vector<std::unique_ptr<T>> doomed;
    for (auto it = list.begin(); it != list.end();) {
        if (pred(**it)) {
            doomed.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    doomed.clear();
}

}  // namespace

PairRegistry& PairRegistry::Instance()
{
    // Created on the first call; the language makes that initialization happen once.
    static PairRegistry registry;
    return registry;
}

CPairListenSocket* PairRegistry::AddListener(std::unique_ptr<CPairListenSocket> socket)
{
    m_listeners.push_back(std::move(socket));
    // The returned pointer stays valid until this registry destroys the socket; the vector holds
    // only the unique_ptr, so its growth does not move the socket itself.
    return m_listeners.back().get();
}

CPairServerSocket* PairRegistry::AddAccepted(std::unique_ptr<CPairServerSocket> socket)
{
    m_accepted.push_back(std::move(socket));
    return m_accepted.back().get();
}

CPairLinkSocket* PairRegistry::AddLink(std::unique_ptr<CPairLinkSocket> socket)
{
    m_links.push_back(std::move(socket));
    return m_links.back().get();
}

CPairListenSocket* PairRegistry::FindListener(const std::string& title) const
{
    for (const auto& s : m_listeners)
        if (s->Title() == title)
            return s.get();
    return nullptr;
}

CPairListenSocket* PairRegistry::FindListenerByPort(std::int32_t port) const
{
    for (const auto& s : m_listeners)
        if (s->Port() == port)
            return s.get();
    return nullptr;
}

CPairServerSocket* PairRegistry::FindAccepted(const std::string& remoteTitle) const
{
    // A client that reconnects under its title before its old connection is seen to
    // close gets the replies on its new connection: among connections of one
    // remote title, the one named last wins (with unique titles this is the first
    // match in accept order).
    CPairServerSocket* found = nullptr;
    // Example: A with serial 3 and B with serial 7 under one remote title give B, whatever their
    // order in the list.
    for (const auto& s : m_accepted)
        if (s->RemoteTitle() == remoteTitle && (!found || s->HelloSerial() > found->HelloSerial()))
            found = s.get();
    return found;
}

CPairLinkSocket* PairRegistry::FindLink(const std::string& title) const
{
    for (const auto& s : m_links)
        if (s->Title() == title)
            return s.get();
    return nullptr;
}

CPairConnection* PairRegistry::FindByHandle(std::int32_t handle, CPairConnection::Kind kind) const
{
    // Only the list of the requested kind is searched; listeners are never found by handle.
    if (kind == CPairConnection::Kind::Accepted) {
        for (const auto& s : m_accepted)
            if (s->Handle() == handle)
                return s.get();
    } else {
        for (const auto& s : m_links)
            if (s->Handle() == handle)
                return s.get();
    }
    return nullptr;
}

bool PairRegistry::Contains(const CPairConnection* socket) const
{
    // Listeners are not checked: only accepted connections and links count.
    return std::any_of(m_accepted.begin(), m_accepted.end(), [&](const auto& p) { return p.get() == socket; }) ||
           std::any_of(m_links.begin(), m_links.end(), [&](const auto& p) { return p.get() == socket; });
}

void PairRegistry::Destroy(const CPairListenSocket* socket)
{
    EraseOne(m_listeners, socket);
}

void PairRegistry::Destroy(const CPairConnection* socket)
{
    // Anything not of kind Accepted, null included, is looked for among the links.
    if (socket && socket->ConnectionKind() == CPairConnection::Kind::Accepted)
        EraseOne(m_accepted, socket);
    else
        EraseOne(m_links, socket);
}

void PairRegistry::DestroyAcceptedOf(const std::string& serverTitle)
{
    EraseIf(m_accepted, [&](const CPairServerSocket& s) { return s.ServerTitle() == serverTitle; });
}

void PairRegistry::DestroyOwnedBy(const IPairOwner* owner)
{
    // Links first, then accepted connections, then listeners; each group is out of its list before
    // its destructors run.
    EraseIf(m_links, [&](const CPairLinkSocket& s) { return s.Owner() == owner; });
    EraseIf(m_accepted, [&](const CPairServerSocket& s) { return s.Owner() == owner; });
    EraseIf(m_listeners, [&](const CPairListenSocket& s) { return s.Owner() == owner; });
}

void PairRegistry::FlushOwnedBy(const IPairOwner* owner)
{
    // Pumping raises no event, so the lists stay as they are meanwhile.
    for (const std::unique_ptr<CPairLinkSocket>& link : m_links)
        if (link->Owner() == owner)
            link->FlushSendQueue();
    for (const std::unique_ptr<CPairServerSocket>& accepted : m_accepted)
        if (accepted->Owner() == owner)
            accepted->FlushSendQueue();
}
