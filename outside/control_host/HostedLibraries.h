#pragma once
// Adds the server modules of every control library listed in HostedLibraries.txt
// (the build generates the definition from that list) to a class registry.

#include "platform/automation/ClassRegistry.h"

namespace control_host {

void AddHostedLibraries(platform::ClassRegistry& registry);

}  // namespace control_host
