// Shows the wait box with Tolvane's animation for the given milliseconds (default
// 3000), for screenshots of the real window under Xvfb.
#include "workstation/forms/CWaitForm.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget owner;
    CWaitForm box(&owner);
    box.show();
    QTimer::singleShot(argc > 1 ? std::atoi(argv[1]) : 3000, &app, &QApplication::quit);
    return app.exec();
}
