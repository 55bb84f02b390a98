// report_session_client: the workstation's road to the report server, run by the
// link control as a client in a process of its own: link up, user list, login,
// fetch of one examination, save of its report. Prints every message received as
// "code|text" (UTF-8), then "DONE"; exits 0 when the road was complete, 3 when
// the server stopped answering, 4 when the link failed.
//
// usage: report_session_client PORT USER PASSWORD EXAM_NO IMPRESSION [WAIT_MS]
// (WAIT_MS: how long the server may keep the road waiting, 20000 by default)

#include "message_link/CCorvinaCtrl.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <utility>
#include <vector>

namespace {

struct Stage {
    std::vector<std::pair<int, QString>> send;
    int until;  // the reply that ends the stage
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: report_session_client PORT USER PASSWORD EXAM_NO IMPRESSION [WAIT_MS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const QString user = QString::fromUtf8(argv[2]);
    const QString examNo = QString::fromUtf8(argv[4]);
    const QString title = "report";

    std::deque<Stage> stages{
        {{{2950, ""}}, 2999},
        {{{2700, user}, {2701, QString::fromUtf8(argv[3])}}, 2749},
        {{{2450, ""}, {2451, examNo}, {2499, ""}}, 2499},
        {{{2400, ""}, {2401, examNo}, {2404, QString::fromUtf8(argv[5])}, {2407, user}, {2449, ""}}, 2409},
    };
    CCorvinaCtrl control;
    auto sendStage = [&] {
        for (const auto& [code, text] : stages.front().send)
            control.SaveCommand(title, code, text);
    };
    control.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
        auto str = [&](int i) { return args[i].ToBStr().value_or(QString()); };
        auto i4 = [&](int i) { return args[i].ToI4().value_or(0); };
        if (id == CCorvinaCtrl::EVENT_GetCommandStatus) {
            if (i4(1) != 0) {
                std::printf("LINK FAILED\n");
                app.exit(4);
            } else {
                sendStage();
            }
        } else if (id == CCorvinaCtrl::EVENT_PutCommandMessage) {
            const int command = i4(1);
            std::printf("%d|%s\n", command, str(2).toUtf8().constData());
            if (!stages.empty() && command == stages.front().until) {
                stages.pop_front();
                if (stages.empty()) {
                    std::printf("DONE\n");
                    std::fflush(stdout);
                    app.exit(0);
                } else {
                    sendStage();
                }
            }
        }
    });
    const int waitMs = argc == 7 ? std::atoi(argv[6]) : 20000;
    QTimer::singleShot(waitMs, &app, [&app] { app.exit(3); });
    if (!control.LinkServer(title, "127.0.0.1", port))
        return 4;
    const int code = app.exec();
    std::fflush(stdout);
    return code;
}
