// The control host with the test controls, run by the host's tests.

#include "outside/control_host/HostMain.h"
#include "outside/control_host/testing/EchoControl.h"

int main(int argc, char** argv)
{
    return control_host::RunControlHost(
        argc, argv, [](platform::ClassRegistry& registry) { registry.AddModule(EchoModule()); });
}
