// Shows the report desk controls together on a real screen for a screenshot:
// the demo report format filled from a record (through Larder, as the host
// answers VariableRequest), the demo template in the content viewer, and a text
// box served by the input method with "ganzang" typed. Prints each part's screen
// rectangle as "rect NAME x y w h", then "ready", and stays until stdin closes.
//
//   ReportDeskShow DATA_FOLDER
#include "outside/report_controls/folium/CReportContentCtrl.h"
#include "outside/report_controls/folium/CReportFormatCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "outside/report_controls/plinthos/CPlinthosCtrl.h"
#include "common/report_controls/WindowHandles.h"
#include "common/report_controls/WindowsKeys.h"
#include "platform/testsupport/ShowProtocol.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ReportDeskShow DATA_FOLDER\n");
        return 2;
    }
    const QString data = QString::fromLocal8Bit(argv[1]);

    CLarderCtrl record;
    record.LoadTemplate(data + "/format/value/default.dat");
    record.SetField(45, QString::fromUtf8("张三"));
    record.SetField(44, QString::fromUtf8("男"));
    record.SetField(48, "000000012_33");
    record.SetField(13, QString::fromUtf8("肝脏大小形态正常，实质密度均匀。"));
    record.SetField(12, QString::fromUtf8("肝脏平扫未见异常。"));
    record.SetField(8, QString::fromUtf8("李医生"));

    QWidget window;
    window.setWindowTitle("report desk controls");
    auto* format = new CReportFormatCtrl;
    auto* content = new CReportContentCtrl;
    auto* box = new QLineEdit;
    QFont boxFont(QString::fromUtf8("WenQuanYi Micro Hei"));
    boxFont.setPixelSize(18);
    box->setFont(boxFont);
    CPlinthosCtrl input;
    auto* right = new QVBoxLayout;
    right->addWidget(content, 1);
    right->addWidget(box);
    right->addWidget(&input);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(format, 3);
    layout->addLayout(right, 2);

    format->Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CReportFormatCtrl::kVariableRequest) {
            const QString name = *args[0].ToBStr();
            format->SetVariable(name, record.GetValue(name, -1));
        }
    });
    if (!format->OpenFormat(data + "/format/CT/" + QString::fromUtf8("常规报告") + ".rep"))
        return 1;
    format->UpdateVariables();
    if (!content->OpenContent(data + "/content/CT/" + QString::fromUtf8("腹部/肝脏平扫")))
        return 1;

    window.resize(1360, 1360);
    window.move(0, 0);
    window.show();

    const platform::Handle handle = plinthos::RegisterWindowHandle(box);
    input.LoadDictionary(QString::fromUtf8("拼音"), data + "/input/py.dat", data + "/input/lx.dat");
    // The keys are typed once the window is on the screen and can take the focus;
    // the picture is taken once the candidates they bring up are.
    if (!show_protocol::Settle({&window}))
        return 1;
    box->setFocus();
    input.AttachWindow(static_cast<std::int32_t>(handle));
    for (char c : std::string("ganzang"))
        input.HandleKey(plinthos::vk::LetterA + (c - 'a'));
    auto* popup = const_cast<plinthos::CandidatePopup*>(&input.Popup());
    if (!show_protocol::Settle({format, content, popup, &input}))
        return 1;
    show_protocol::Rect("format", format);
    show_protocol::Rect("content", content);
    show_protocol::Rect("popup", popup);
    show_protocol::Rect("status", &input);
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer::singleShot(120000, &app, &QApplication::quit);
    const int status = app.exec();
    right->removeWidget(&input);  // the control outlives the window's layout, not its parent
    input.setParent(nullptr);
    return status;
}
