// The generic control host with every library listed in HostedLibraries.txt.

#include "outside/control_host/HostMain.h"
#include "outside/control_host/HostedLibraries.h"

int main(int argc, char** argv)
{
    return control_host::RunControlHost(argc, argv, control_host::AddHostedLibraries);
}
