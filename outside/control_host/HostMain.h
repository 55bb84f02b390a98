#pragma once
// The control host program: command line, application object, script source.
//
//   ControlHost PROGID [SCRIPT]          runs SCRIPT ("-" or none: standard input)
//   ControlHost PROGID -c LINE [-c LINE]  runs the given lines
//   ControlHost --show PROGID ...        also shows the control's window
//   ControlHost --list                   lists the ProgIDs the host can create
//   ControlHost --register | --unregister
//                                        writes or removes every linked library's
//                                        class entries in the settings store
//
// Exit status: 0 when every line ran, 1 when a line was refused or a call failed,
// 2 for a usage error or a control that could not be created.

#include "platform/automation/ClassRegistry.h"

#include <functional>

namespace control_host {

// `addLibraries` adds the server modules the executable is linked with.
int RunControlHost(int argc, char** argv,
                   const std::function<void(platform::ClassRegistry&)>& addLibraries);

}  // namespace control_host
