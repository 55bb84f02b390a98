// Both colour controls in one window, for the picture taken on a real X server:
// FColorTable 256 × 256 at (20, 20) with the table given, FColorControl 48 × 276 at
// (300, 20) fed from it, bounds 50..200, mode 0 with red outside the window.
// Prints "ready" once shown. Usage: ColourShow TABLE.pal

#include "viewer/controls/colour/CFColorControlCtrl.h"
#include "viewer/controls/colour/CFColorTableCtrl.h"

#include "platform/testsupport/ShowProtocol.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 400, 320);
    window.setStyleSheet(QStringLiteral("background: rgb(0, 0, 96)"));
    auto* table = new CFColorTableCtrl(&window);
    table->setGeometry(20, 20, 256, 256);
    auto* control = new CFColorControlCtrl(&window);
    control->setGeometry(300, 20, 48, 276);
    control->SetColorHD(0x0000FF);
    control->SetColor(table->Create(QString::fromLocal8Bit(argv[1])));
    control->SetEndGray(200);
    control->SetStartGray(50);
    window.show();
    if (!show_protocol::Settle({table, control}))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
