// The report server Dunmark.
#include "report_server/CServerApp.h"

#include <QApplication>


// Run's result becomes the process exit status; the application object is constructed first and so
// outlives the server.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dunmark"));
    CServerApp server;
    return server.Run();
}
