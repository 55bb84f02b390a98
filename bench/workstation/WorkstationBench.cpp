// The workstation's start-up road and the local peer's study answer, each beside
// a raw-socket baseline in the same run:
//   1. link up -> login box shown (visible and painted once), and "确定" -> login
//      accepted: the real main window (offscreen, real message link; it and the
//      splash box shown and painted first, as at start-up, before the splash box
//      is closed) against the real local peer and report server, beside a
//      blocking-socket client doing the same exchanges with them;
//   2. the local peer's answer to 5 for a 500-image study, beside a server that
//      replays the same answer bytes.
// usage: bench_workstation [rounds] [images]     (defaults 20 and 500)
// BENCH_MARKS=1 prints each round's link marks and the medians of the road's steps,
// BENCH_TRACE=1 its events (slower), BENCH_SPIN=1 polls the event loop instead of
// waiting in it (see PumpUntil), BENCH_QPA=xcb runs the windows on the X display
// of DISPLAY (an Xvfb) instead of offscreen.
// Needs the build's Dunmark, DunmarkUsers and LocalDatabaseService, and
// scripts/prepare-demo; prints medians in milliseconds and the ratios.
#include "platform/core/UniqueFd.h"
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/forms/CLoginForm.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/forms/CSplashForm.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/testsupport/LoopbackPort.h"
#include "message_link/testing/RawWire.h"
#include "platform/text/GbkCodec.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

using namespace link_commands;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kPassword = "Bench-pass-3";

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string Long(int value)
{
    std::string payload(4, '\0');
    std::memcpy(payload.data(), &value, 4);
    return payload;
}

platform::UniqueFd Connect(int port)
{
    platform::UniqueFd fd(test_support::ConnectLoopback(port, true, 100));
    timeval timeout{10, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Reads messages until one with `last`; its payload (empty on failure). Bytes read
// are appended to *bytes when given.
std::optional<std::string> ReadUntil(int fd, int last, std::string* bytes = nullptr)
{
    for (;;) {
        pair_wire::PairMessageHeader header{};
        std::optional<std::string> payload = link_testing::ReadMessage(fd, &header);
        if (!payload)
            return std::nullopt;
        if (bytes) {
            std::string head(pair_wire::kHeaderSize, '\0');
            pair_wire::WriteHeader(head.data(), header);
            *bytes += head + *payload;
        }
        if (header.command == last)
            return payload;
    }
}

// Runs the event loop until done() or ms have passed. It waits for events as the
// program's own loop does (and as the raw client waits in recv); BENCH_SPIN=1
// polls the loop without waiting instead, as the figures before December 2026 did,
// which keeps one core busy that the peer and the server may need.
bool PumpUntil(const std::function<bool()>& done, int ms)
{
    static const bool spin = std::getenv("BENCH_SPIN") != nullptr;
    QElapsedTimer timer;
    timer.start();
    QTimer deadline;  // ends a wait at the deadline
    deadline.setSingleShot(true);
    deadline.start(ms);
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(spin ? QEventLoop::AllEvents
                                             : QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// BENCH_TRACE: every event the application delivers during a round's road to the
// login box (when it began and how long it took, nested), and each link message
// as it arrives and once the window has handled it. Printing goes after the round.
struct TraceEntry {
    Clock::time_point start, end;
    int depth;
    std::string what;
};
std::vector<TraceEntry> g_trace;
bool g_tracing = false;
int g_depth = 0;

void TraceMark(const std::string& what)
{
    if (g_tracing) {
        const auto now = Clock::now();
        g_trace.push_back({now, now, g_depth, what});
    }
}

// Notes the first paint of the login box "login" (watching the application), and
// when the outermost event that painted it was over (its paint flushed).
class PaintSeen : public QObject {
public:
    bool painted = false;
    std::optional<Clock::time_point> paintedAt;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("login"))
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};
PaintSeen* g_paintSeen = nullptr;
int g_nesting = 0;

class TracingApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        ++g_nesting;
        const bool result = Deliver(receiver, event);
        if (--g_nesting == 0 && g_paintSeen && g_paintSeen->painted && !g_paintSeen->paintedAt)
            g_paintSeen->paintedAt = Clock::now();
        return result;
    }

private:
    bool Deliver(QObject* receiver, QEvent* event)
    {
        if (!g_tracing)
            return QApplication::notify(receiver, event);
        const std::size_t index = g_trace.size();
        g_trace.push_back({Clock::now(), {}, g_depth,
                           std::to_string(event->type()) + " " + receiver->metaObject()->className() + ":" +
                               receiver->objectName().toStdString()});
        ++g_depth;
        const bool result = QApplication::notify(receiver, event);
        --g_depth;
        g_trace[index].end = Clock::now();
        return result;
    }
};

struct Round {
    double toLoginBox = 0, toAccepted = 0;
    // The road's steps in ms (workstation rounds; see StepNames), and the raw
    // client's two (raw rounds).
    std::vector<double> steps;
};

// The steps of the workstation's road, from the marks of a round: the exchanges
// (which the raw client does too) and the window's own work (which it never does).
const char* const kStepNames[] = {
    "link up -> 2709 in (exchange)",
    "2709 in -> report link up (the 2709 turn)",
    "report link up -> 2951 in (exchange)",
    "2951 in -> handled (user added: window)",
    "2951 handled -> 2999 in",
    "2999 in -> handled (box shown: window)",
    "2999 handled -> box painted (window)",
};
const char* const kRawStepNames[] = {"raw: link up -> 2709 read", "raw: 2709 read -> 2999 read (connect included)"};

std::optional<Round> WorkstationRound(int peerPort)
{
    WorkstationState state;
    CCorvinaCtrl link;
    std::vector<std::pair<std::string, Clock::time_point>> marks;
    bool marking = false;
    // Raised before the window's own handler (advised first), the bench's marks after it.
    link.Advise([&marks, &marking](platform::DispId id, std::span<const platform::Variant> args) {
        const int code = args.size() > 1 ? args[1].ToI4().value_or(-1) : -1;
        if (marking && (code == CMD_SERVER_PORT || code == CMD_USERS_END || code == CMD_USER_ROW))
            marks.emplace_back(std::to_string(code) + " in", Clock::now());
        TraceMark("link message " + std::to_string(code) + " (event " + std::to_string(id) + ") arrives");
    });
    CMainWindow window(state, link, HostedControls{});
    window.SetEndHandler([](int) {});
    window.Logic().SetLocalPeerPort(peerPort);
    // As the program starts: the main window and the splash box shown and
    // painted, and some time later the user closes the splash box.
    window.Logic().FormLoad();
    window.show();
    {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    PaintSeen paint;
    qApp->installEventFilter(&paint);
    g_paintSeen = &paint;
    Round round;
    marking = true;
    link.Advise([&marks](platform::DispId id, std::span<const platform::Variant> args) {
        const int code = args.size() > 1 ? args[1].ToI4().value_or(-1) : -1;
        if (id == CCorvinaCtrl::EVENT_GetCommandStatus)
            marks.emplace_back("status " + args[0].ToBStr().value_or(QString()).left(6).toStdString(), Clock::now());
        else if (code == CMD_SERVER_PORT || code == CMD_USERS_END || code == CMD_USER_ROW)
            marks.emplace_back(std::to_string(code), Clock::now());
        TraceMark("link message " + std::to_string(code) + " (event " + std::to_string(id) + ") handled");
    });
    auto start = Clock::now();
    g_trace.clear();
    g_tracing = std::getenv("BENCH_TRACE") != nullptr;
    // The user's key press or click: the splash box closes and its unload links
    // the local peer.
    CSplashForm* splash = window.SplashForm();
    if (!splash)
        return std::nullopt;
    splash->Unload();
    // Shown: visible and painted once (offscreen, the paint is what would reach the screen).
    const bool seen =
        PumpUntil([&] { return window.LoginForm() && window.LoginForm()->isVisible() && paint.paintedAt; }, 10000);
    g_paintSeen = nullptr;
    if (!seen)
        return std::nullopt;
    // From the moment the local link is up (its status event), as the raw client
    // counts from its connected socket.
    for (const auto& [what, when] : marks)
        if (what.rfind("status local", 0) == 0) {
            start = when;
            break;
        }
    const Clock::time_point shown = *paint.paintedAt;
    round.toLoginBox = Ms(shown - start);
    marking = false;
    g_tracing = false;
    {
        // The first mark of that name (the report link's status by its prefix).
        auto at = [&marks](const std::string& name, bool prefix = false) -> std::optional<Clock::time_point> {
            for (const auto& [what, when] : marks)
                if (prefix ? what.rfind(name, 0) == 0 : what == name)
                    return when;
            return std::nullopt;
        };
        const std::optional<Clock::time_point> road[] = {start,     at("2709 in"), at("status report", true),
                                                         at("2951 in"), at("2951"),    at("2999 in"),
                                                         at("2999"),    shown};
        if (std::all_of(std::begin(road), std::end(road), [](const auto& point) { return point.has_value(); }))
            for (std::size_t i = 0; i + 1 < std::size(road); ++i)
                round.steps.push_back(Ms(*road[i + 1] - *road[i]));
    }
    if (std::getenv("BENCH_TRACE")) {
        std::fprintf(stderr, "trace: ms from link up, ms taken, event type and receiver\n");
        for (const TraceEntry& e : g_trace)
            std::fprintf(stderr, "  %8.3f %7.3f %*s%s\n", Ms(e.start - start), Ms(e.end - e.start), 2 * e.depth, "",
                         e.what.c_str());
    }
    if (std::getenv("BENCH_MARKS")) {
        for (const auto& [what, when] : marks)
            std::fprintf(stderr, "  %s %.3f", what.c_str(), Ms(when - start));
        std::fprintf(stderr, "  shown %.3f\n", round.toLoginBox);
    }
    window.LoginForm()->Password()->setText(QString::fromLatin1(kPassword));
    start = Clock::now();
    window.LoginForm()->OkButton()->click();
    if (!PumpUntil([&] { return window.LoginForm() == nullptr; }, 10000))
        return std::nullopt;
    round.toAccepted = Ms(Clock::now() - start);
    window.Logic().FormUnload();
    return round;
}

std::optional<Round> RawRound(int peerPort)
{
    Round round;
    const platform::UniqueFd peerLink = Connect(peerPort);
    const int peer = peerLink.Get();
    auto start = Clock::now();
    link_testing::SendMessage(peer, CMD_HELLO, 1, "localraw::benchhost");
    link_testing::SendMessage(peer, CMD_LOCAL_LINKED, 2, Long(0));
    std::optional<std::string> port = ReadUntil(peer, CMD_SERVER_PORT);
    if (!port || port->size() < 4)
        return std::nullopt;
    int serverPort = 0;
    std::memcpy(&serverPort, port->data(), 4);
    const double at2709 = Ms(Clock::now() - start);
    round.steps.push_back(at2709);
    const platform::UniqueFd serverLink = Connect(serverPort);
    const int server = serverLink.Get();
    link_testing::SendMessage(server, CMD_HELLO, 1, "reportraw::benchhost");
    link_testing::SendMessage(server, CMD_LIST_USERS, 1, "");
    if (!ReadUntil(server, CMD_USERS_END))
        return std::nullopt;
    round.toLoginBox = Ms(Clock::now() - start);
    round.steps.push_back(round.toLoginBox - at2709);
    if (std::getenv("BENCH_MARKS"))
        std::fprintf(stderr, "  raw: 2709 %.3f  2999 %.3f\n", at2709, round.toLoginBox);
    start = Clock::now();
    link_testing::SendMessage(server, CMD_LOGIN_USER, 1, "demo");
    link_testing::SendMessage(server, CMD_LOGIN_PASSWORD, 1, kPassword);
    if (!ReadUntil(server, CMD_LOGIN_END))
        return std::nullopt;
    round.toAccepted = Ms(Clock::now() - start);
    return round;
}

// One study request and its whole answer; the answer bytes into *bytes when given.
std::optional<double> StudyRound(int port, const std::string& study, std::string* bytes = nullptr)
{
    const platform::UniqueFd link = Connect(port);
    const int fd = link.Get();
    link_testing::SendMessage(fd, CMD_HELLO, 1, "localstudy::benchhost");
    const auto start = Clock::now();
    link_testing::SendMessage(fd, CMD_LOAD_STUDY, 1, study);
    const bool ok = ReadUntil(fd, CMD_STUDY_LOADED, bytes).has_value();
    const double ms = Ms(Clock::now() - start);
    return ok ? std::optional<double>(ms) : std::nullopt;
}

// A server that answers every 5 with the recorded bytes.
class ReplayServer {
public:
    explicit ReplayServer(std::string answer) : m_answer(std::move(answer))
    {
        m_fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd.Get(), 4);
        socklen_t length = sizeof address;
        ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ReplayServer()
    {
        m_stop = true;
        ::shutdown(m_fd.Get(), SHUT_RDWR);
        m_thread.join();
    }
    int Port() const { return m_port; }

private:
    void Serve()
    {
        while (!m_stop) {
            const platform::UniqueFd link(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!link)
                return;
            const int client = link.Get();
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            pair_wire::PairMessageHeader header{};
            while (link_testing::ReadMessage(client, &header))
                if (header.command == CMD_LOAD_STUDY)
                    link_testing::SendAll(client, m_answer.data(), m_answer.size());
        }
    }
    std::string m_answer;
    platform::UniqueFd m_fd;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray platformName = qgetenv("BENCH_QPA");
    qputenv("QT_QPA_PLATFORM", platformName.isEmpty() ? QByteArray("offscreen") : platformName);
    TracingApp app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int images = argc > 2 ? std::atoi(argv[2]) : 500;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString source = QStringLiteral(PROJECT_SOURCE_DIR);

    QTemporaryDir dir;
    const QString demo = dir.path() + "/demo";
    QProcess prepare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BUILD_DIR", QDir(bin).absoluteFilePath(".."));
    env.insert("DEMO_PASSWORD", kPassword);
    prepare.setProcessEnvironment(env);
    prepare.start(source + "/scripts/prepare-demo", {demo});
    if (!prepare.waitForFinished(120000) || prepare.exitCode() != 0) {
        std::fprintf(stderr, "prepare-demo failed: %s\n", prepare.readAllStandardError().constData());
        return 1;
    }
    const QString peerFolder = dir.path() + "/peer";
    const std::string study = "1.2.826.0.1.3680043.2.1125.77";
    QProcess make;
    make.start("/usr/bin/python3", {source + "/bench/workstation/make_study.py", peerFolder + "/image/bench",
                                    QString::fromStdString(study), QString::number(images)});
    if (!make.waitForFinished(300000) || make.exitCode() != 0) {
        std::fprintf(stderr, "make_study.py failed: %s\n", make.readAllStandardError().constData());
        return 1;
    }

    const int serverPort = test_support::FreeLoopbackPort();
    const int peerPort = test_support::FreeLoopbackPort();
    {
        std::ofstream ini((peerFolder + "/LocalDatabaseService.ini").toStdString());
        ini << "[server]\r\naddress=127.0.0.1\r\nport=" << serverPort << "\r\n";
    }
    const std::string demoPath = demo.toStdString();
    test_support::SpawnedProgram server(
        (bin + "/Dunmark").toStdString(),
        {"PROGRAM_FOLDER=" + demoPath, "SETTINGS_ROOT=" + demoPath + "/settings",
         "DUNMARK_PORT=" + std::to_string(serverPort), "QT_QPA_PLATFORM=offscreen"});
    test_support::SpawnedProgram peer((bin + "/LocalDatabaseService").toStdString(),
                                        {"PROGRAM_FOLDER=" + peerFolder.toStdString(),
                                         "LOCAL_PEER_PORT=" + std::to_string(peerPort), "QT_QPA_PLATFORM=offscreen"});
    if (!server.WaitUntilListening(serverPort, std::chrono::seconds(20)) ||
        !peer.WaitUntilListening(peerPort, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the report server or the local peer did not start\n");
        return 1;
    }

    std::vector<double> wsBox, wsLogin, rawBox, rawLogin;
    std::vector<std::vector<double>> wsSteps(std::size(kStepNames)), rawSteps(std::size(kRawStepNames));
    for (int i = 0; i < rounds + 2; ++i) {  // two warm-up rounds each
        std::optional<Round> w = WorkstationRound(peerPort);
        std::optional<Round> r = RawRound(peerPort);
        if (!w || !r) {
            std::fprintf(stderr, "round %d failed (%s)\n", i, w ? "raw client" : "workstation");
            return 1;
        }
        if (i < 2)
            continue;
        wsBox.push_back(w->toLoginBox);
        wsLogin.push_back(w->toAccepted);
        rawBox.push_back(r->toLoginBox);
        rawLogin.push_back(r->toAccepted);
        if (w->steps.size() == wsSteps.size())
            for (std::size_t k = 0; k < wsSteps.size(); ++k)
                wsSteps[k].push_back(w->steps[k]);
        if (r->steps.size() == rawSteps.size())
            for (std::size_t k = 0; k < rawSteps.size(); ++k)
                rawSteps[k].push_back(r->steps[k]);
    }

    std::string answer;
    if (!StudyRound(peerPort, study, &answer)) {
        std::fprintf(stderr, "the study answer did not come\n");
        return 1;
    }
    ReplayServer replay(answer);
    std::vector<double> peerStudy, replayStudy;
    for (int i = 0; i < rounds; ++i) {
        std::optional<double> p = StudyRound(peerPort, study);
        std::optional<double> r = StudyRound(replay.Port(), study);
        if (!p || !r)
            return 1;
        peerStudy.push_back(*p);
        replayStudy.push_back(*r);
    }

    auto row = [](const char* what, const std::vector<double>& ours, const std::vector<double>& base) {
        const double a = Median(ours), b = Median(base);
        std::printf("%-44s %9.3f ms  %9.3f ms  %5.2fx\n", what, a, b, b > 0 ? a / b : 0.0);
    };
    std::printf("%d rounds, study of %d images (%zu answer bytes); medians\n", rounds, images, answer.size());
    std::printf("%-44s %12s  %12s  %6s\n", "", "ours", "baseline", "ratio");
    row("local link up -> login box shown (vs raw)", wsBox, rawBox);
    row("确定 -> login accepted (vs raw client)", wsLogin, rawLogin);
    row("peer answer to 5 (vs replay server)", peerStudy, replayStudy);
    if (std::getenv("BENCH_MARKS") && !wsSteps[0].empty()) {
        // Medians of each step, and of the window's own work (user added, box shown
        // and painted) against the rest of the road, per round.
        std::printf("steps of the road to the login box (medians of %zu rounds, ms):\n", wsSteps[0].size());
        for (std::size_t k = 0; k < wsSteps.size(); ++k)
            std::printf("  %-46s %7.3f\n", kStepNames[k], Median(wsSteps[k]));
        for (std::size_t k = 0; k < rawSteps.size(); ++k)
            std::printf("  %-46s %7.3f\n", kRawStepNames[k], Median(rawSteps[k]));
        std::vector<double> window, rest;
        for (std::size_t i = 0; i < wsSteps[0].size(); ++i) {
            const double own = wsSteps[3][i] + wsSteps[5][i] + wsSteps[6][i];
            double all = 0;
            for (const std::vector<double>& step : wsSteps)
                all += step[i];
            window.push_back(own);
            rest.push_back(all - own);
        }
        std::printf("  %-46s %7.3f\n", "window's own work (add, show, paint)", Median(window));
        std::printf("  %-46s %7.3f  (raw client %.3f, ratio %.2f)\n", "the rest (exchanges and turns)", Median(rest),
                    Median(rawBox), Median(rest) / std::max(Median(rawBox), 1e-9));
    }
    return 0;
}
