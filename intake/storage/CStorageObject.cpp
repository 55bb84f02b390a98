/*
 * Listens for one gate. Start opens the port before starting the thread, so a port that cannot be
 * listened on fails at once. Run loops: it reaps ended associations, waits briefly for a pending
 * connection, takes a slot from the shared slot table and only then accepts, giving socket and
 * slot to a new CGetImage. Any exit from the loop, including an exception, sets the stop flag,
 * closes the listener and joins every association before the object counts as finished.
 */
#include "intake/storage/CStorageObject.h"

#include "intake/storage/AssociationSlotTable.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <system_error>

namespace {
constexpr std::chrono::milliseconds kStopCheck{100};
}  // namespace

CStorageObject::CStorageObject(Config config) : m_config(std::move(config)) {}

CStorageObject::~CStorageObject()
{
    RequestStop();
    Join();
}

platform::Status CStorageObject::Start()
{
    platform::Status status = m_listener.Open(m_config.port);
    if (!status.ok())
        return status;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        // Nothing is left listening after a failed start, and m_finished is set here because no
        // thread will set it.
        m_listener.Close();
        m_finished = true;
        return platform::Status::Error(std::string("listener thread cannot start: ") + e.what());
    }
    return platform::Status::Ok();
}

void CStorageObject::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CStorageObject::Reap(bool all)
{
    // When all is set, every association goes, finished or not; their threads end because the
    // gate's stop flag, which they share, is already set.
    auto done = [all](const std::unique_ptr<CGetImage>& a) { return all || a->Finished(); };
    // Destroying a finished association joins its thread (which has ended).
    m_associations.erase(std::remove_if(m_associations.begin(), m_associations.end(), done),
                         m_associations.end());
}

void CStorageObject::Run()
{
    try {
        CGetImage::Gate gate{m_config.title, m_config.flags, m_config.owner, m_config.idleBound,
                             &m_stop, m_workingFolder};
        AssociationSlotTable& slotTable = AssociationSlotTable::Instance();
        while (!m_stop) {
            Reap(false);
            // A pending connection is taken only once a slot is free: until then
            // the peer waits in the network.
            if (!m_listener.WaitPending(kStopCheck))
                continue;
            std::optional<int> slot;
            // Ended associations are still reaped while waiting for a slot; a stop leaves the slot
            // empty, and the loop ends.
            while (!m_stop && !(slot = slotTable.Acquire(kStopCheck)))
                Reap(false);
            if (!slot)
                break;
            // With a zero wait, a peer that was pending may already be gone; its slot is then
            // given back.
            std::optional<platform::UniqueFd> socket = m_listener.Accept(std::chrono::milliseconds(0));
            if (!socket) {
                slotTable.Release(*slot);
                continue;
            }
            auto association = std::make_unique<CGetImage>(*slot, std::move(*socket), gate);
            // An association whose thread fails to start is not kept, so it is destroyed here.
            if (association->Start())
                m_associations.push_back(std::move(association));
        }
    } catch (const std::exception& e) {
        LOG_ERROR("gate \"" << m_config.title << "\": " << e.what());
    } catch (...) {
        LOG_ERROR("gate \"" << m_config.title << "\": unknown failure");
    }
    m_stop = true;  // ends the waits of this gate's associations
    m_listener.Close();
    Reap(true);
    m_finished = true;
}
