// The print settings dialog with two layouts and a film printer, for the picture
// taken on a real X server. Prints "ready" once shown.

#include "viewer/controls/print/CPrintSettingsDlg.h"

#include "platform/testsupport/ShowProtocol.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PrintConfig config;
    for (auto [name, col, row] : {std::tuple{"两行三列", 2, 1}, std::tuple{"4x4", 3, 3}}) {
        auto record = std::make_unique<PrintLayoutRecord>();
        SetFieldText(record->name, sizeof record->name, QString::fromUtf8(name));
        record->columnIndex = col;
        record->rowIndex = row;
        config.layouts.push_back(std::move(record));
    }
    config.header.flags = kPrintOnFilm;
    config.header.port = 104;
    config.header.filmSize = 6;
    SetFieldText(config.header.host, sizeof config.header.host, QStringLiteral("127.0.0.1"));
    SetFieldText(config.header.title, sizeof config.header.title, QStringLiteral("PRINT_SCP"));
    CPrintSettingsDlg dialog(config);
    dialog.setWindowFlags(Qt::FramelessWindowHint);
    dialog.move(0, 0);
    dialog.show();
    if (!show_protocol::Settle({&dialog}))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
