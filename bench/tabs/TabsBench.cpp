// Tab 3 chosen for a study that is not open, up to the study tab built and the
// peer's 21 handled (SSTab1 enabled again): the tab switch, the main window's link
// handlers, the real study tabs (Tambour) and the image panel over the real message
// link, with a recording view control. Beside it, in the same run and against the
// same kind of peer (study_peer.py --synthetic N, two series), a blocking raw-socket
// client that sends the hello and 5 and reads until 21. Then switching between two
// open study tabs, up to the view control asked to open the study (the glue alone).
// With a study folder (512 x 512 CT images, bench/tabs/make_ct512.py), the same road
// with the real view control up to its loading finished (StatusChange 0), beside
// the view control alone loading the same files plus the raw exchange with a peer
// serving the same folder. The view control has no display-mode windows yet, so
// "first image shown" is not measured.
// usage: bench_tabs [rounds] [images] [study-folder]     (defaults 20, 200, none)
#include "bench/common/BenchTools.h"
#include "platform/core/UniqueFd.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/panels/CorvinaPanelLink.h"
#include "workstation/panels/ImagePanel.h"
#include "workstation/panels/StudyTabsAdapter.h"
#include "workstation/panels/PageStripAdapter.h"
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/TambourEventRouting.h"
#include "workstation/panels/testing/RecordingPanelFace.h"
#include "workstation/panels/testing/RecordingToolPalette.h"
#include "workstation/testing/RecordingMainWindowFace.h"
#include "workstation/testing/RecordingRecordControl.h"
#include "workstation/testing/RecordingReportFormatControl.h"
#include "workstation/testing/RecordingThumbnailStrip.h"
#include "workstation/testing/RecordingViewerControl.h"

#include "workstation/panels/ViewerControlAdapter.h"

#include "message_link/CCorvinaCtrl.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"
#include "platform/testsupport/LoopbackPort.h"
#include "message_link/testing/RawWire.h"
#include "platform/loop/RecordingMessageBox.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtWidgets/QApplication>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady_clock duration to fractional milliseconds, so a 1500 µs span becomes 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs study_peer.py as a child process and learns the port it listens on from the first line the
// script prints.
struct Peer {
    QProcess process;
    int port = 0;
    // With an empty folder the peer gets --synthetic and the image count; otherwise it serves the
    // folder and `images` is not passed on. Returns false if the process does not start, prints
    // nothing within 120 s, or its first line yields no port above 0.
    bool Start(int images, const QString& folder = QString())
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      folder.isEmpty() ? QStringList{QStringLiteral(STUDY_PEER), QStringLiteral("--synthetic"),
                                                     QString::number(images)}
                                       : QStringList{QStringLiteral(STUDY_PEER), folder});
        if (!process.waitForStarted() || !process.waitForReadyRead(120000))
            return false;
        const QByteArray line = process.readLine().trimmed();
        // A line "PORT 40123" gives mid(5) = "40123", so the port is 40123. Any other line leaves
        // the port at 0, and Start then fails.
        port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        return port > 0;
    }
    // The child is killed and given up to 5 s to end, so it does not outlive the bench on any
    // return path from main.
    ~Peer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// The raw exchange: hello, then per round 5 and every message up to 21.
std::vector<double> RawRounds(int port, int rounds)
{
    // Fewer than `rounds` times come back when the connection or a read fails, so callers compare
    // the size or test for empty.
    std::vector<double> times;
    const platform::UniqueFd link(test_support::ConnectLoopback(port, true, 100));
    if (!link)
        return times;
    const int fd = link.Get();
    // A 10 s receive timeout makes ReadMessage fail on a silent peer instead of blocking the run
    // forever.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The hello goes once, before the first round, so it is not part of any timed round.
    link_testing::SendMessage(fd, 0, 1, "localbench::bench");
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        link_testing::SendMessage(fd, 5, 1, "1.2.3." + std::to_string(r));
        for (;;) {
            pair_wire::PairMessageHeader header{};
            if (!link_testing::ReadMessage(fd, &header))
                return times;
            if (header.command == 21)
                break;
        }
        times.push_back(Ms(Clock::now() - start));
    }
    return times;
}

// Processes Qt events until `done` holds or `ms` elapses. The result is done() checked afresh, so
// a condition met on the last pass still counts; with `done` never true and ms 10000 it returns
// false after about 10 s.
bool PumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

// Members are built in declaration order, so `state` exists before `palette`, and studyCtrl,
// pageCtrl and link exist before the adapters and panelLink that take references to them.
struct Workstation {
    WorkstationState state;
    RecordingMainWindowFace face;
    RecordingPanelFace panel;
    RecordingToolPalette palette{state};
    RecordingRecordControl record;
    RecordingReportFormatControl format;
    RecordingViewerControl viewer;
    RecordingThumbnailStrip thumbnails;
    CStudyPageLableCtrl studyCtrl;
    CPageLableCtrl pageCtrl;
    StudyTabsAdapter studyTabs{studyCtrl};
    PageStripAdapter imagePages{pageCtrl};
    CCorvinaCtrl link;
    CorvinaPanelLink panelLink{link};
    std::unique_ptr<CTessarinCtrl> tessarin;
    std::unique_ptr<ViewerControlAdapter> tessarinAdapter;
    std::unique_ptr<MainWindowLogic> logic;
    std::unique_ptr<TabSwitch> tabs;
    std::unique_ptr<ImagePanel> images;
    // Raised by the view control's event handler; a round waits until it passes the value taken
    // before that round's click.
    int loadsFinished = 0;

    explicit Workstation(bool realViewer = false)
    {
        studyCtrl.resize(700, 48);
        HostedControls c;
        c.record = &record;
        c.reportFormat = &format;
        c.viewer = &viewer;
        // With realViewer, a CTessarinCtrl behind a ViewerControlAdapter replaces the recording
        // viewer in `c`. The recording viewer stays a member but is not handed to the logic, tabs
        // or panel.
        if (realViewer) {
            tessarin = std::make_unique<CTessarinCtrl>();
            tessarinAdapter = std::make_unique<ViewerControlAdapter>(*tessarin);
            c.viewer = tessarinAdapter.get();
        }
        c.thumbnails = &thumbnails;
        c.studyTabs = &studyTabs;
        c.imagePages = &imagePages;
        // The logic, tab switch and image panel are built only after `c` is filled, and all three
        // share the same state and face.
        logic = std::make_unique<MainWindowLogic>(state, link, face, c);
        tabs = std::make_unique<TabSwitch>(state, face, panel, c, palette, panelLink, QString(), TabSwitch::Hooks{});
        images = std::make_unique<ImagePanel>(state, face, panel, c, palette, panelLink);
        ConnectStudyPage(studyCtrl, *images);
        if (tessarin) {
            ConnectViewer(*tessarin, *images);
            tessarin->Advise([this](platform::DispId id, std::span<const platform::Variant> a) {
                // Only StatusChange events with a first argument of 0 count. A first argument that
                // is not an integer becomes -1 and is ignored.
                if (id == CTessarinCtrl::kStatusChange && a[0].ToI4().value_or(-1) == 0)
                    ++loadsFinished;
            });
        }
    }
    // The image panel and logic go before the adapter and the view control they were given. The
    // other members are destroyed afterwards in reverse declaration order.
    ~Workstation()
    {
        images.reset();
        logic.reset();
        tessarinAdapter.reset();
        tessarin.reset();
    }
};

// The view control alone: a new study of the folder's files, OpenDicom, up to
// StatusChange 0; closed again after each round.
std::vector<double> ViewerAloneRounds(const QStringList& files, int rounds)
{
    // Any timed-out round returns an empty vector, dropping the rounds already measured.
    std::vector<double> times;
    CTessarinCtrl viewer;
    int finished = 0;
    viewer.Advise([&finished](platform::DispId id, std::span<const platform::Variant> a) {
        if (id == CTessarinCtrl::kStatusChange && a[0].ToI4().value_or(-1) == 0)
            ++finished;
    });
    for (int r = 0; r < rounds; ++r) {
        // Taking `finished` before OpenDicom means only a StatusChange 0 raised during this round
        // ends the wait.
        const int before = finished;
        const auto start = Clock::now();
        const int hd = viewer.NewDicom();
        for (int i = 0; i < files.size(); ++i)
            viewer.AddFile(hd, files[i], i % 2);
        viewer.OpenDicom(hd);
        if (!PumpUntil([&] { return finished > before; }, 120000))
            return {};
        times.push_back(Ms(Clock::now() - start));
        // The study is closed after the clock stops, so closing is never part of a round's time.
        viewer.CloseDicom(0);
    }
    return times;
}

bool RealViewerSection(int rounds, const QString& folder)
{
    QStringList files;
    // Only regular files matching *.dcm are taken, sorted by name, as full paths.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name))
        files << QDir(folder).filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "bench_tabs: no .dcm files in %s\n", folder.toLocal8Bit().constData());
        return false;
    }
    // Two peers serve the same folder: one for the raw client and one for the workstation's link.
    Peer rawPeer, wsPeer;
    if (!rawPeer.Start(0, folder) || !wsPeer.Start(0, folder)) {
        std::fprintf(stderr, "bench_tabs: the folder peers did not start\n");
        return false;
    }
    // Both baselines run before the workstation exists, so they do not share the event loop with
    // it.
    const std::vector<double> alone = ViewerAloneRounds(files, rounds);
    const std::vector<double> raw = RawRounds(rawPeer.port, rounds);
    if (alone.empty() || raw.empty()) {
        std::fprintf(stderr, "bench_tabs: view control alone %zu rounds, raw %zu rounds\n", alone.size(), raw.size());
        return false;
    }
    Workstation ws(true);
    ws.logic->FormLoad();
    ws.logic->SetLocalPeerPort(wsPeer.port);
    ws.logic->SplashUnloaded();
    // Waits up to 10 s for LocalLinkState to reach 0; otherwise the section fails.
    if (!PumpUntil([&] { return ws.state.LocalLinkState == 0; }, 10000)) {
        std::fprintf(stderr, "bench_tabs: no local link for the second workstation\n");
        return false;
    }
    std::vector<double> full;
    for (int r = 0; r < rounds; ++r) {
        ws.studyCtrl.ClosePage(QString());
        // The "1.2.4." prefix gives UIDs that differ from the "1.2.3." ones main used.
        ws.state.CurrentStudyUID = QStringLiteral("1.2.4.%1").arg(r);
        // The current tab is set to 3 before SSTab1_Click(0), so the click handler runs with tab 3
        // as current.
        ws.face.m_currentTab = 3;
        const int before = ws.loadsFinished;
        const auto start = Clock::now();
        ws.tabs->SSTab1_Click(0);
        if (!PumpUntil([&] { return ws.loadsFinished > before; }, 120000)) {
            // On a timeout, the page count, GetInfo(0, 12) and the recorded viewer calls are
            // printed to help find where the road stopped.
            std::fprintf(stderr, "bench_tabs: round %d: no loading finished (tabs %d, studies %d, viewer calls %s)\n", r,
                         ws.studyCtrl.GetPageCount(), ws.tessarin->GetInfo(0, 12),
                         ws.viewer.Calls().join(QLatin1Char(' ')).toLocal8Bit().constData());
            return false;
        }
        full.push_back(Ms(Clock::now() - start));
    }
    // The full road's median is compared with the sum of the two baselines' medians. For example,
    // 800 ms alone, 200 ms raw and 1100 ms full print a ratio of 1.10. A zero sum prints 0 instead
    // of dividing.
    const double base = bench::Median(alone) + bench::Median(raw);
    std::printf("study folder of %d files, %d rounds (medians), real view control\n", int(files.size()), rounds);
    std::printf("  view control alone: AddFile ... StatusChange 0 %8.1f ms\n", bench::Median(alone));
    std::printf("  raw 5 ... 21 exchange (same folder)          %8.1f ms\n", bench::Median(raw));
    std::printf("  tab 3 -> loading finished (StatusChange 0)   %8.1f ms   ratio %.2f to their sum (target <= 1.2)\n",
                bench::Median(full), base > 0 ? bench::Median(full) / base : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform must be set before QApplication is made, so the bench runs without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // While `scoped` lives, message boxes are recorded, so no dialog stops the run.
    platform::RecordingMessageBox boxes;
    platform::ScopedMessageBox scoped(boxes);
    const int rounds = bench::CountArg(argc, argv, 1, 20);
    const int imageCount = bench::CountArg(argc, argv, 2, 200);
    // A study folder is used only when a third argument is given; without one the
    // real-view-control section is skipped.
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    Peer rawPeer, wsPeer;
    if (!rawPeer.Start(imageCount) || !wsPeer.Start(imageCount)) {
        std::fprintf(stderr, "bench_tabs: the study peer did not start\n");
        return 1;
    }
    // Held on the heap so it can be destroyed before RealViewerSection builds its own workstation.
    auto first = std::make_unique<Workstation>();
    Workstation& ws = *first;
    ws.logic->FormLoad();
    ws.logic->SetLocalPeerPort(wsPeer.port);
    ws.logic->SplashUnloaded();
    if (!PumpUntil([&] { return ws.state.LocalLinkState == 0; }, 10000)) {
        std::fprintf(stderr, "bench_tabs: no local link\n");
        return 1;
    }

    std::vector<double> wsTimes;
    for (int r = 0; r < rounds; ++r) {
        ws.studyCtrl.ClosePage(QString());
        ws.state.CurrentStudyUID = QStringLiteral("1.2.3.%1").arg(r);
        ws.face.m_currentTab = 3;
        const auto start = Clock::now();
        ws.tabs->SSTab1_Click(0);
        // Each round first closes the page, so a count of 1 with the tab strip enabled again marks
        // this round's study tab built.
        if (!PumpUntil([&] { return ws.studyCtrl.GetPageCount() == 1 && ws.face.TabStripEnabled(); }, 20000)) {
            std::fprintf(stderr, "bench_tabs: round %d did not finish\n", r);
            return 1;
        }
        wsTimes.push_back(Ms(Clock::now() - start));
    }
    const std::vector<double> rawTimes = RawRounds(rawPeer.port, rounds);
    // Every round must come back; a short vector means a connection, read or timeout failure in
    // RawRounds.
    if (rawTimes.size() != static_cast<std::size_t>(rounds)) {
        std::fprintf(stderr, "bench_tabs: the raw exchange failed\n");
        return 1;
    }

    // Two open study tabs: a switch runs CurrentStudy's handler up to OpenDicom.
    ws.studyCtrl.CreatePage();
    ws.studyCtrl.SetParamString(0, ws.state.LocalLinkTitle);
    ws.studyCtrl.SetParamString(1006, QStringLiteral("9.9.9"));
    ws.studyCtrl.SetStudy(99);
    ws.studyCtrl.InsertPage();
    // The selection alternates between the first tab's study and the page just inserted for
    // "9.9.9".
    const QString uids[] = {ws.state.CurrentStudyUID, QStringLiteral("9.9.9")};
    std::vector<double> switchTimes;
    // Ten times the rounds are run, because a single switch is short.
    for (int r = 0; r < rounds * 10; ++r) {
        ws.studyCtrl.SetSelectflags(0);
        const auto start = Clock::now();
        ws.studyCtrl.SelectPage(uids[r % 2]);
        // Milliseconds times 1000 give microseconds, printed with "us".
        switchTimes.push_back(Ms(Clock::now() - start) * 1000.0);
    }

    // With a raw median of 0, the ratio prints 0 instead of dividing.
    const double raw = bench::Median(rawTimes), full = bench::Median(wsTimes);
    std::printf("study of %d images, %d rounds (medians)\n", imageCount, rounds);
    std::printf("  raw 5 ... 21 exchange               %8.2f ms\n", raw);
    std::printf("  tab 3 -> study tab built, 21 handled %8.2f ms   ratio %.2f (target <= 1.2)\n", full,
                raw > 0 ? full / raw : 0.0);
    std::printf("  switch between two study tabs (glue up to OpenDicom) %8.1f us\n", bench::Median(switchTimes));
    // One link of a title per process: the first workstation goes before the second comes.
    first.reset();
    if (folder.isEmpty()) {
        std::printf("  loading finished: give a study folder (make_ct512.py) to measure it\n");
    } else if (!RealViewerSection(std::max(1, rounds / 4), folder)) {
        std::fprintf(stderr, "bench_tabs: the real view control section failed\n");
        return 1;
    }
    std::printf("  first image shown: not measured (the view control has no display-mode windows yet)\n");
    return 0;
}
