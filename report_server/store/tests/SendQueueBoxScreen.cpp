// Shows the send queue's group with two waiting jobs, and the send control's
// face, on screen until closed (or for the seconds given), for a capture:
// send_queue_box_screen FOLDER [SECONDS].
#include "report_server/database/ReportDatabase.h"
#include "report_server/store/SendQueue.h"
#include "report_server/store/SendQueueBox.h"

#include "intake/storage/CSendImageCtrl.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <fstream>

namespace {
class NoLink : public ISessionLink, public ISessionHolds {
public:
    std::int32_t EventConnection() const override { return 0; }
    bool SendText(std::int32_t, std::int32_t, const std::string&) override { return true; }
    bool SendLong(std::int32_t, std::int32_t, std::int32_t) override { return true; }
    // Nobody waits for an answer here.
    void Hold(const CClientSession&) override {}
    bool Answer(std::uint64_t, const std::function<void(CClientSession&)>&) override { return false; }
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "temp");
    for (const char* name : {"100_1.send", "100_2.send"}) {
        SendJobRecord r;
        r.port = 1;  // nothing listens: the jobs stay
        r.ssid = 1;
        r.address = "127.0.0.1";
        auto bytes = r.ToBytes();
        std::ofstream(folder / "temp" / name, std::ios::binary).write(bytes.data(), bytes.size());
    }
    platform::Database db;
    NoLink link;
    ImageStore store(db, link, link, [&] { return folder.string(); });
    QWidget window;
    window.setWindowTitle(QStringLiteral("检查登记系统 v2.01.03a"));
    auto* control = new CSendImageCtrl();
    control->setParent(&window);
    SendQueue queue(db, link, link, *control, store, folder / "temp");
    queue.StartupScan();
    auto* layout = new QVBoxLayout(&window);
    auto* box = new SendQueueBox(queue, &window);
    layout->addWidget(box);
    // The send control's own face, as a host that shows it sees it.
    control->setFixedSize(120, 40);
    layout->addWidget(control);
    window.resize(360, 120);
    window.show();
    if (argc > 2)
        QTimer::singleShot(std::atoi(argv[2]) * 1000, &app, &QApplication::quit);
    return app.exec();
}
