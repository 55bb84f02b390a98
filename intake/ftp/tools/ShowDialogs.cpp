// Shows the control's face, the converter dialog and the settings dialog (with a
// password, masked) side by side for a screenshot, then quits after the given
// milliseconds. usage: skiffle_show_dialogs [ms]
#include "intake/ftp/CConvertDlg.h"
#include "intake/ftp/CFtpConfigDlg.h"
#include "intake/ftp/CSkiffleCtrl.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int ms = argc > 1 ? std::atoi(argv[1]) : 5000;
    CSkiffleCtrl face;
    face.resize(120, 80);
    face.move(20, 20);
    face.show();
    CConvertDlg convert("/nonexistent/skiffle.ini", "/tmp/", "/tmp/", {});
    convert.move(20, 140);
    convert.show();
    skiffle::FtpConfigValues values;
    values.host = "192.168.1.20";
    values.user = "scanner";
    values.password = "hunter2";
    values.temp = "/images/*.img";
    values.database = "skiffle.db";
    values.device = skiffle::FtpConfigForm::Devices().at(1);
    CFtpConfigDlg settings(values);
    settings.move(520, 20);
    settings.show();
    QTimer::singleShot(ms, &app, &QApplication::quit);
    return app.exec();
}
