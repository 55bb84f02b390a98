// Shows both strips in one window for a picture on a real X server: a study tab
// strip 700 x 48 with seven studies (the third current, more tabs to the right) and
// a page strip 40 x 170 with 20 pages (page 7 selected, pages above and below).
// Prints "ready" once the window is shown; ends after the seconds given (default 20).

#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"

#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tambour"));
    window.setStyleSheet(QStringLiteral("background: rgb(0, 128, 128);"));
    window.setGeometry(0, 0, 800, 260);
    window.setWindowFlags(Qt::FramelessWindowHint);

    auto* study = new CStudyPageLableCtrl(&window);
    study->setGeometry(20, 20, 700, 48);
    const char* names[] = {"张三", "李四", "王五", "赵六", "钱七", "孙八", "周九"};
    for (int i = 0; i < 7; ++i) {
        study->CreatePage();
        study->SetParamString(0, QStringLiteral("local::ws"));
        study->SetParamString(1001, QString::fromUtf8(names[i]));
        study->SetParamString(1006, QStringLiteral("1.2.%1").arg(i));
        study->SetParamString(1012, QStringLiteral("2026-12-%1").arg(10 + i));
        study->SetStudy(100 + i);
        study->InsertPage();
    }
    study->SelectPage(QStringLiteral("1.2.2"));

    auto* pages = new CPageLableCtrl(&window);
    pages->setGeometry(740, 20, 40, 170);
    pages->SetTotle(20);
    pages->SetSelect(7);

    window.show();
    if (!show_protocol::Settle({study, pages}))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
