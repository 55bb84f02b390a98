#pragma once
// Creatable control classes of the process by class identifier (CLSID) and ProgID,
// the stand-in for creating a control "by name". A host adds the server modules
// it is linked with (each library's ServerModule, ServerModule.h) and then creates
// controls by CLSID or ProgID ("KELVANE.KelvaneCtrl.1", matched without case).
// Thread-safe; the created control belongs to the calling thread. An unknown
// class gives a null pointer and, when asked, the reason.

#include "platform/automation/Guid.h"
#include "platform/automation/IDispatchObject.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ServerModule;

class ClassRegistry {
public:
    ClassRegistry() = default;
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // The process's registry (hosts use this one; tests may make their own).
    static ClassRegistry& Instance();

    // Makes the module's classes creatable. The module must outlive the registry's use
    // (library modules are function-local statics). Adding a module twice is harmless;
    // a class identifier or ProgID that another module already provides is refused
    // with a logged error and false.
    bool AddModule(ServerModule& module);
    void RemoveModule(ServerModule& module);

    std::unique_ptr<IDispatchObject> CreateByClsid(const Guid& clsid,
                                                   std::string* error = nullptr) const;
    std::unique_ptr<IDispatchObject> CreateByProgId(QStringView progId,
                                                    std::string* error = nullptr) const;

    std::optional<Guid> ClsidFromProgId(QStringView progId) const;
    // ProgIDs of every creatable class, in the order the modules were added.
    std::vector<QString> ProgIds() const;
    // The modules added, in order (for a host that registers or unregisters them all).
    std::vector<ServerModule*> Modules() const;

private:
    ServerModule* ModuleFor(const Guid& clsid) const;

    mutable std::mutex m_mutex;
    std::vector<ServerModule*> m_modules;
};

}  // namespace platform
