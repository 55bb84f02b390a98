/*
 * Registers control classes in a settings store and creates their instances. RegisterServer writes
 * a type-library key, then for each class a CLSID key and a ProgID key that points back to it;
 * UnregisterServer removes them. GetClassObject returns a ClassFactory that shares the module's
 * live-object count. Each object it creates holds a share of that count until it is destroyed, and
 * together with the lock count this decides CanUnloadNow.
 */
#include "platform/automation/ServerModule.h"

#include "platform/core/Log.h"
#include "platform/settings/SettingsStore.h"

#include <string>
#include <utility>

namespace platform {

namespace {

const std::string kClasses = "Software\\Classes";

std::string ClsidKey(const Guid& clsid)
{
    return kClasses + "\\CLSID\\" + clsid.ToString().toStdString();
}

std::string ProgIdKey(const QString& progId) { return kClasses + "\\" + progId.toStdString(); }

std::string TypeLibKey(const Guid& libid)
{
    return kClasses + "\\TypeLib\\" + libid.ToString().toStdString();
}

// A ProgID becomes one key component: it must not be able to name another key.
bool ValidProgId(const QString& progId)
{
    // An empty ProgID counts as invalid here, so UnregisterServer skips the ProgID step for a
    // class that has none.
    if (progId.isEmpty() || progId == QLatin1String(".") || progId == QLatin1String(".."))
        return false;
    for (QChar c : progId)
        if (c == u'\\' || c == u'/' || c.unicode() < 0x20)
            return false;
    return true;
}

}  // namespace

std::unique_ptr<IDispatchObject> ClassFactory::CreateInstance() const
{
    // A class without a create function gives null, as does a create that throws or returns null.
    if (!m_class->create)
        return nullptr;
    std::unique_ptr<IDispatchObject> object;
    try {
        object = m_class->create();
    } catch (const std::exception& e) {
        LOG_ERROR("creating " << m_class->progId.toStdString() << " failed: " << e.what());
        return nullptr;
    } catch (...) {
        LOG_ERROR("creating " << m_class->progId.toStdString() << " failed");
        return nullptr;
    }
    // Only an object that was actually created takes a share of the live count.
    if (object)
        object->AttachLiveCount(m_liveCount);
    return object;
}

ServerModule::ServerModule(ModuleInfo info, std::vector<ControlClass> classes)
    : m_info(std::move(info)), m_classes(std::move(classes))
{
}

Status ServerModule::RegisterServer(SettingsStore& store) const
{
    const std::string server = m_info.name.toStdString();
    // A null library identifier means there is no type library, so neither its key nor the
    // per-class TypeLib value is written.
    if (!m_info.typeLibrary.IsNull()) {
        const std::string key = TypeLibKey(m_info.typeLibrary);
        for (const auto& [name, value] :
             {std::pair<const char*, QString>{"Name", m_info.typeLibraryName},
              {"Version", m_info.version},
              {"Server", m_info.name}}) {
            Status s = store.WriteString(key, name, value.toStdString());
            if (!s.ok())
                return s.WithContext("register type library of " + server);
        }
    }
    for (const ControlClass& cls : m_classes) {
        // An empty ProgID is allowed and only skips the ProgID values and key; a non-empty invalid
        // one stops registration before anything is written for that class.
        if (!cls.progId.isEmpty() && !ValidProgId(cls.progId))
            return Status::Error("register " + server + ": invalid ProgID " +
                                 cls.progId.toStdString());
        const std::string key = ClsidKey(cls.clsid);
        const std::string what = "register " + cls.progId.toStdString();
        Status s = store.WriteString(key, "TypeName", cls.typeName.toStdString());
        // Each write runs only if all writes before it succeeded. The first failure is returned
        // with this class's context, later classes are not registered, and the earlier writes stay
        // in the store.
        if (s.ok())
            s = store.WriteString(key, "Server", server);
        if (s.ok() && !cls.progId.isEmpty())
            s = store.WriteString(key, "ProgID", cls.progId.toStdString());
        if (s.ok() && !m_info.typeLibrary.IsNull())
            s = store.WriteString(key, "TypeLib", m_info.typeLibrary.ToString().toStdString());
        if (s.ok() && !cls.progId.isEmpty()) {
            const std::string progKey = ProgIdKey(cls.progId);
            s = store.WriteString(progKey, "CLSID", cls.clsid.ToString().toStdString());
            if (s.ok())
                s = store.WriteString(progKey, "TypeName", cls.typeName.toStdString());
        }
        if (!s.ok())
            return s.WithContext(what);
    }
    return Status::Ok();
}

Status ServerModule::UnregisterServer(SettingsStore& store) const
{
    Status first;
    // Unlike registration, every delete is attempted, and only the first failure is kept.
    auto keep = [&first](Status s) {
        if (!s.ok() && first.ok())
            first = std::move(s);
    };
    for (const ControlClass& cls : m_classes) {
        // Only a ProgID entry that still names this class is ours to remove.
        if (ValidProgId(cls.progId)) {
            const std::string progKey = ProgIdKey(cls.progId);
            const std::optional<std::string> owner = store.ReadString(progKey, "CLSID");
            // If another class has since taken this ProgID, its CLSID value differs and the key is
            // left in place.
            if (owner && *owner == cls.clsid.ToString().toStdString())
                keep(store.DeleteKey(progKey));
        }
        keep(store.DeleteKey(ClsidKey(cls.clsid)));
    }
    if (!m_info.typeLibrary.IsNull())
        keep(store.DeleteKey(TypeLibKey(m_info.typeLibrary)));
    if (!first.ok())
        return first.WithContext("unregister " + m_info.name.toStdString());
    return Status::Ok();
}

std::optional<ClassFactory> ServerModule::GetClassObject(const Guid& clsid) const
{
    for (const ControlClass& cls : m_classes)
        if (cls.clsid == clsid)
            return ClassFactory(cls, m_liveCount);
    return std::nullopt;
}

// Unloading requires both no live objects and no outstanding LockServer(true).
bool ServerModule::CanUnloadNow() const { return m_liveCount->load() == 0 && m_locks.load() == 0; }

void ServerModule::LockServer(bool lock)
{
    if (lock) {
        m_locks.fetch_add(1);
        return;
    }
    // compare_exchange_weak reloads current when it fails, so the loop retries until it either
    // decrements or sees zero; an unlock with no lock held leaves the count at 0.
    int current = m_locks.load();
    while (current > 0 && !m_locks.compare_exchange_weak(current, current - 1)) {
    }
}

}  // namespace platform
