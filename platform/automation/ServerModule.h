#pragma once
// One control library's server entry points: register (writes the classes' CLSID,
// ProgID and type-library entries to the settings store), unregister (removes them),
// get class object (the factory of a class) and can-unload-now (no live objects and
// no locks). Every library is linked statically, so each one exposes a function
// returning its module, which a host calls explicitly, e.g.
//
//     platform::ServerModule& KelvaneModule()
//     {
//         static platform::ServerModule module(
//             {"KELVANE", "KELVANELib", platform::Guid::FromString("{FCEEC39B-...}"), "1.0"},
//             {platform::ControlClass::Of<CKelvaneCtrl>(
//                  platform::Guid::FromString("{42E9C8C6-...}"), "KELVANE.KelvaneCtrl.1",
//                  "Kelvane Control")});
//         return module;
//     }
//
// Settings entries (key paths below the store's root; values are UTF-8 text):
//   Software\Classes\CLSID\{clsid}    TypeName, ProgID, Server (module name), TypeLib
//   Software\Classes\<ProgID>         CLSID, TypeName
//   Software\Classes\TypeLib\{libid}  Name, Version, Server
// Thread-safe. Failures are a Status; the class factory returns null on failure.

#include "platform/automation/Guid.h"
#include "platform/automation/IDispatchObject.h"
#include "platform/core/Status.h"

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class SettingsStore;

// A creatable class of a module. `create` makes a new instance on the calling
// thread; it returns null when the instance cannot be made.
struct ControlClass {
    Guid clsid;
    QString progId;
    QString typeName;
    std::function<std::unique_ptr<IDispatchObject>()> create;

    // A class made by default-constructing T (T derives from DispatchObject<T>).
    template <class T> static ControlClass Of(Guid clsid, QString progId, QString typeName)
    {
        return ControlClass{clsid, std::move(progId), std::move(typeName),
                            [] { return std::unique_ptr<IDispatchObject>(new T()); }};
    }
};

struct ModuleInfo {
    QString name;             // library name, e.g. "KELVANE"
    QString typeLibraryName;  // e.g. "KELVANELib"
    Guid typeLibrary;
    QString version;          // e.g. "1.0"
};

// The factory a module hands out for one class.
class ClassFactory {
public:
    ClassFactory(const ControlClass& cls, std::shared_ptr<std::atomic<int>> liveCount)
        : m_class(&cls), m_liveCount(std::move(liveCount)) {}
    // A new instance counted among the module's live objects, or null.
    std::unique_ptr<IDispatchObject> CreateInstance() const;
    const ControlClass& Class() const { return *m_class; }

private:
    const ControlClass* m_class;  // belongs to the module
    std::shared_ptr<std::atomic<int>> m_liveCount;
};

class ServerModule {
public:
    ServerModule(ModuleInfo info, std::vector<ControlClass> classes);
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    const ModuleInfo& Info() const { return m_info; }
    const std::vector<ControlClass>& Classes() const { return m_classes; }

    // Writes the module's entries. Fails (and writes nothing more) at the first value
    // that cannot be written; entries already written stay until UnregisterServer.
    Status RegisterServer(SettingsStore& store) const;
    // Removes the entries this module wrote; missing entries are not an error.
    Status UnregisterServer(SettingsStore& store) const;
    // The factory of a class of this module, or std::nullopt for a foreign class.
    std::optional<ClassFactory> GetClassObject(const Guid& clsid) const;
    // True when no object made by this module is alive and no lock is held.
    bool CanUnloadNow() const;
    // Keeps the module loaded while a host holds a lock (counts, like a reference).
    void LockServer(bool lock);

    int LiveObjects() const { return m_liveCount->load(); }

private:
    ModuleInfo m_info;
    std::vector<ControlClass> m_classes;
    std::shared_ptr<std::atomic<int>> m_liveCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> m_locks{0};
};

}  // namespace platform
