/*
 * Implements the shared part of IDispatchObject. Name lookup and invocation go through the derived
 * class's table, and the attached live count ties the object's lifetime to its module.
 */
#include "platform/automation/IDispatchObject.h"

#include <typeinfo>

namespace platform {

IDispatchObject::~IDispatchObject()
{
    if (m_liveCount)
        m_liveCount->fetch_sub(1);
}

DispatchResult IDispatchObject::Invoke(DispId dispid, DispatchKind kind,
                                       std::span<const Variant> args)
{
    const DispatchTable& table = Table();
    // The table's invokers cast the target pointer to the class they were built for, so a table
    // built for another class is refused here.
    if (table.ObjectClass() != DispatchTargetClass())
        return DispatchResult::Error(DispatchCode::MemberFailed,
                                     "dispatch table belongs to another class");
    return table.Invoke(DispatchTarget(), dispid, kind, args);
}

DispatchResult IDispatchObject::InvokeByName(QStringView name, DispatchKind kind,
                                             std::span<const Variant> args)
{
    const std::optional<DispId> id = GetIDsOfNames(name);
    if (!id)
        return DispatchResult::Error(DispatchCode::UnknownName,
                                     "no member named " + name.toString().toStdString());
    return Invoke(*id, kind, args);
}

std::optional<DispId> IDispatchObject::GetIDsOfNames(QStringView name) const
{
    return Table().FindId(name);
}

void IDispatchObject::AttachLiveCount(std::shared_ptr<std::atomic<int>> count)
{
    // Only the first non-null count is taken and incremented, which matches the single decrement
    // in the destructor.
    if (m_liveCount || !count)
        return;
    m_liveCount = std::move(count);
    m_liveCount->fetch_add(1);
}

}  // namespace platform
