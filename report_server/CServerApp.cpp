/*
 * Runs the report server once per settings root. It takes the instance lock, reads the server
 * state, shows the main window, initialises it and runs the event loop until the window's Ended
 * signal quits it.
 */
#include "report_server/CServerApp.h"

#include "platform/core/Log.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/settings/SettingsStore.h"
#include "report_server/CRegistrationDlg.h"
#include "report_server/ServerState.h"
#include "report_server/SingleInstanceLock.h"

#include <QApplication>

std::filesystem::path CServerApp::InstanceLockFile()
{
    // Beside the machine settings the server reads: one server per settings root.
    return platform::SettingsStore::Default().root() / ".Dunmark.instance";
}

int CServerApp::Run()
{
    SingleInstanceLock lock;
    // The lock object lives until Run returns, so it covers the whole event loop.
    if (!lock.Acquire(InstanceLockFile())) {
        LOG_INFO("a report server is already running");
        return 0;
    }
    ServerState state(platform::ProgramFolder(), platform::SettingsStore::Default());
    state.ReadSettings();
    CRegistrationDlg window(state);
    // The window hides to the tray rather than closing, so a last hidden window must not end the
    // program; only Ended does.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &CRegistrationDlg::Ended, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    window.Initialise();
    return QApplication::exec();
}
