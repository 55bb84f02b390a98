// corvina_peer: a second process that hosts one link control, for the two-process
// tests and the benchmark. It listens as "dunmark" on the given port and answers
// every message on the connection it came from:
//   text   c "t"  ->  text   c+1 "t|<server title>"
//   long   c v    ->  long   c+1 v*2
//   double c v    ->  double c+1 v/2
//   text   9001   ->  text   9002 "<bytes of the last stream>"
//   text   9101 n ->  text   9102 "<texts received so far>" (n ignored)
//   text   8000-8999 -> counted only, no answer (load for the benchmark)
// Incoming streams are written to <folder>/stream.bin. Prints "READY" once it
// listens and runs until its standard input closes.
//
// usage: corvina_peer PORT FOLDER

#include "message_link/CCorvinaCtrl.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvina_peer PORT FOLDER\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const QString streamPath = QString::fromLocal8Bit(argv[2]) + "/stream.bin";

    CCorvinaCtrl control;
    long texts = 0;
    control.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        auto str = [&](int i) { return args[i].ToBStr().value_or(QString()); };
        auto i4 = [&](int i) { return args[i].ToI4().value_or(0); };
        switch (id) {
        case CCorvinaCtrl::EVENT_GetCommandMessage: {
            const int command = i4(2);
            ++texts;
            if (command == 9001) {
                struct stat info;
                long size = ::stat(streamPath.toLocal8Bit().constData(), &info) == 0 ? info.st_size : -1;
                control.SaveCommand(str(0), 9002, QString::number(size));
            } else if (command == 9101) {
                control.SaveCommand(str(0), 9102, QString::number(texts));
            } else if (command >= 8000 && command <= 8999) {
                // load only
            } else {
                control.SaveCommand(str(0), command + 1, str(3) + "|" + str(1));
            }
            break;
        }
        case CCorvinaCtrl::EVENT_GetCommandLong:
            control.SaveDataForLong(str(0), i4(2) + 1, i4(3) * 2);
            break;
        case CCorvinaCtrl::EVENT_GetCommandDouble:
            control.SaveDataForDouble(str(0), i4(2) + 1, args[3].ToR8().value_or(0.0) / 2);
            break;
        case CCorvinaCtrl::EVENT_GetFileName:
            control.SetFileName(i4(0), i4(1), streamPath);
            break;
        default:
            break;
        }
    });
    if (!control.CreateServer("dunmark", port)) {
        std::fprintf(stderr, "corvina_peer: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);

    // The parent ends us by closing our standard input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
