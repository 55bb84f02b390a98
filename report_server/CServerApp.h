#pragma once
// The report server's application object: one instance per machine settings (a
// lock, not a window title), the base folder, the server state and the main
// window, run until the window ends. UI thread only; Run returns the exit code
// (0 also when another instance already runs: it ends without showing anything).

#include <filesystem>

class CServerApp {
public:
    // The lock file that keeps a second server from starting.
    static std::filesystem::path InstanceLockFile();
    int Run();
};
