#pragma once
// Creates a control the way a host creates any control by name: the library's
// server module joins the process's class registry (adding it again is harmless),
// the registry makes the control by its ProgID, and the host keeps it by the C++
// interface I the control publishes beside its automation interface, e.g.
//
//     std::unique_ptr<ILarderCtrl> larder = platform::CreateControl<ILarderCtrl>(LarderModule(), kLarderProgId);
//
// The pointer owns the control (I has a virtual destructor); a host that gives
// the control's window a Qt parent releases it. A class the program is linked
// with that cannot be made is a fault of the build: the program stops with the
// reason. Call on the thread that will own the control.

#include "platform/automation/ClassRegistry.h"
#include "platform/automation/ServerModule.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <memory>
#include <string>

namespace platform {

template <class I> std::unique_ptr<I> CreateControl(ServerModule& module, QStringView progId)
{
    ClassRegistry& registry = ClassRegistry::Instance();
    registry.AddModule(module);
    std::string error;
    std::unique_ptr<IDispatchObject> object = registry.CreateByProgId(progId, &error);
    I* face = dynamic_cast<I*>(object.get());
    if (!face)
        qFatal("control %s: %s", qPrintable(progId.toString()),
               object ? "it does not publish the interface its host calls" : error.c_str());
    object.release();
    return std::unique_ptr<I>(face);
}

}  // namespace platform
