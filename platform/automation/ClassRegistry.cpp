/*
 * Keeps the list of added server modules under one mutex and answers creation requests against it.
 * AddModule refuses a module whose class identifier or ProgID clashes with one already added.
 * Creation by ProgID first maps the name to a CLSID, then finds the owning module and its factory
 * under the lock, and creates the control after releasing it.
 */
#include "platform/automation/ClassRegistry.h"

#include "platform/automation/ServerModule.h"
#include "platform/core/Log.h"

#include <algorithm>

namespace platform {

ClassRegistry& ClassRegistry::Instance()
{
    static ClassRegistry registry;
    return registry;
}

bool ClassRegistry::AddModule(ServerModule& module)
{
    std::lock_guard lock(m_mutex);
    // The same module object again returns true at once, so a repeat add never reports a clash
    // with itself.
    if (std::find(m_modules.begin(), m_modules.end(), &module) != m_modules.end())
        return true;
    for (const ControlClass& cls : module.Classes()) {
        for (const ServerModule* other : m_modules) {
            for (const ControlClass& known : other->Classes()) {
                // A clash is an equal CLSID or a ProgID equal without case. An empty ProgID never
                // clashes. Classes are compared only with modules already added, not with each
                // other.
                if (known.clsid == cls.clsid ||
                    (!cls.progId.isEmpty() &&
                     known.progId.compare(cls.progId, Qt::CaseInsensitive) == 0)) {
                    LOG_ERROR("class " << cls.progId.toStdString() << " "
                                       << cls.clsid.ToString().toStdString()
                                       << " is already provided by "
                                       << other->Info().name.toStdString());
                    // On a clash the module is refused whole; none of its classes become
                    // creatable.
                    return false;
                }
            }
        }
    }
    m_modules.push_back(&module);
    return true;
}

void ClassRegistry::RemoveModule(ServerModule& module)
{
    std::lock_guard lock(m_mutex);
    // Removing a module that was never added changes nothing.
    m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), &module), m_modules.end());
}

ServerModule* ClassRegistry::ModuleFor(const Guid& clsid) const
{
    // Takes no lock itself; callers must hold m_mutex. The first module in add order that lists
    // the CLSID wins.
    for (ServerModule* module : m_modules)
        for (const ControlClass& cls : module->Classes())
            if (cls.clsid == clsid)
                return module;
    return nullptr;
}

std::unique_ptr<IDispatchObject> ClassRegistry::CreateByClsid(const Guid& clsid,
                                                              std::string* error) const
{
    // The factory is kept as a value, so it stays usable after the lock is released.
    std::optional<ClassFactory> factory;
    {
        std::lock_guard lock(m_mutex);
        if (ServerModule* module = ModuleFor(clsid))
            factory = module->GetClassObject(clsid);
    }
    if (!factory) {
        if (error)
            *error = "class not registered: " + clsid.ToString().toStdString();
        return nullptr;
    }
    // The control is made outside the lock: its constructor may itself create controls.
    std::unique_ptr<IDispatchObject> object = factory->CreateInstance();
    // A factory that returns null yields a message naming the class's ProgID.
    if (!object && error)
        *error = "class " + factory->Class().progId.toStdString() + " could not be created";
    return object;
}

std::unique_ptr<IDispatchObject> ClassRegistry::CreateByProgId(QStringView progId,
                                                               std::string* error) const
{
    // The name lookup and the creation lock separately. A module removed in between makes
    // CreateByClsid report the class as not registered.
    const std::optional<Guid> clsid = ClsidFromProgId(progId);
    if (!clsid) {
        if (error)
            *error = "unknown ProgID: " + progId.toString().toStdString();
        return nullptr;
    }
    return CreateByClsid(*clsid, error);
}

std::optional<Guid> ClassRegistry::ClsidFromProgId(QStringView progId) const
{
    std::lock_guard lock(m_mutex);
    for (const ServerModule* module : m_modules)
        for (const ControlClass& cls : module->Classes())
            if (!cls.progId.isEmpty() && QStringView(cls.progId).compare(progId, Qt::CaseInsensitive) == 0)
                return cls.clsid;
    return std::nullopt;
}

std::vector<QString> ClassRegistry::ProgIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QString> ids;
    for (const ServerModule* module : m_modules)
        for (const ControlClass& cls : module->Classes())
            ids.push_back(cls.progId);
    return ids;
}

std::vector<ServerModule*> ClassRegistry::Modules() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy of the pointer list taken under the lock. Later adds or removals do not
    // change it.
    return m_modules;
}

}  // namespace platform
