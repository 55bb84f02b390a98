// The local peer LocalDatabaseService: the workstation's local report index,
// study images and send destinations, served on the message link (port 31028);
// studies asked for with 17 go out through the hosted send control.
// Its folder is PROGRAM_FOLDER (else the executable's); settings in
// "LocalDatabaseService.ini" there (see README.md); LOCAL_PEER_PORT overrides the
// port. Prints "LISTENING <port>" once it serves.
#include "outside/local_peer/ImageIndexer.h"
#include "outside/local_peer/LocalDatabase.h"
#include "outside/local_peer/LocalPeerService.h"
#include "outside/local_peer/LocalPeerSettings.h"
#include "outside/local_peer/StudySender.h"

#include "intake/storage/CSendImageCtrl.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/paths/ProgramFolder.h"

#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LocalDatabaseService"));
    QApplication::setQuitOnLastWindowClosed(false);

    const std::filesystem::path folder = platform::ProgramFolder();
    LocalPeerSettings settings;
    if (platform::Status status = LocalPeerSettings::Load(folder, settings); !status) {
        std::fprintf(stderr, "LocalDatabaseService: %s\n", status.text().c_str());
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(settings.reportFolder, error);
    std::filesystem::create_directories(settings.imageFolder, error);
    LocalDatabase db;
    if (platform::Status status = db.Open(settings.databaseFile.string()); !status) {
        std::fprintf(stderr, "LocalDatabaseService: database %s: %s\n", settings.databaseFile.c_str(),
                     status.text().c_str());
        return 1;
    }
    const ImageIndexer::Counts counts = ImageIndexer(db).IndexFolder(settings.imageFolder);
    std::fprintf(stderr, "LocalDatabaseService: %d images indexed, %d files passed over in %s\n", counts.indexed,
                 counts.skipped, settings.imageFolder.c_str());

    CCorvinaCtrl link;
    link.hide();
    CSendImageCtrl sendControl;
    sendControl.hide();
    StudySender sender(db, sendControl);
    LocalPeerService service(link, db, settings, &sender);
    if (!service.Start()) {
        std::fprintf(stderr, "LocalDatabaseService: cannot listen on port %d\n", settings.listenPort);
        return 1;
    }
    std::printf("LISTENING %d\n", settings.listenPort);
    std::fflush(stdout);
    sender.Wake();  // sends left waiting by an earlier run
    return app.exec();
}
