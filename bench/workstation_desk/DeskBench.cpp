// What a physician feels at the report desk, each beside a raw-socket client doing
// the same exchanges with the same report server and local peer in the same run,
// with 10,000 requests in the database of which 100 (and the demo's) are today's:
//   1. the day's worklist asked for -> shown (the worklist root filled again);
//   2. a click on an examination -> its record on the pages ("写报告" enabled);
//   3. "保存报告" -> 2409 from the report server (record file, index block to the
//      peer, its "1", the report's fields to the server).
// Each desk figure ends once the window's widgets show the models. The raw client
// sends what the desk sends (the desk's own save texts, read back from its record
// file), each request in one write, and reads whole receives; it writes no file.
// usage: bench_workstation_desk [rounds]    (default 20; at most 45)
// BENCH_TRACE=1: the medians of the window's repaints per exchange, and each event
// of the last click and save; BENCH_MARKS=1: when each click's answers came;
// BENCH_HIDDEN=1: no window shown; BENCH_QT_VIEWS=1: the tree and lists as Qt
// makes them; BENCH_ROUNDS=1: each round's click and save, desk and raw;
// BENCH_NO_HOLD=1: the window's frame does not wait for the local peer's answer;
// The desk's loop sleeps until something comes, as the program's does;
// BENCH_POLL=1: it polls without pause instead (as figures before were taken).
// Needs the build's Dunmark, DunmarkUsers and LocalDatabaseService and
// scripts/prepare-demo; prints medians in milliseconds and the ratios.
#include "platform/core/UniqueFd.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/desk/CDeskView.h"
#include "workstation/desk/DeskAssembly.h"
#include "workstation/desk/ReportDesk.h"
#include "workstation/forms/CSplashForm.h"

#include "message_link/CCorvinaCtrl.h"
#include "message_link/CommandCodes.h"
#include "platform/testsupport/LoopbackPort.h"
#include "message_link/testing/RawWire.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/text/GbkCodec.h"
#include "platform/testsupport/SpawnedProgram.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QScrollBar>

#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

using namespace link_commands;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kPassword = "Bench-pass-5";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

std::string Gbk(const QString& text) { return platform::QStringToGbk(text).value_or(std::string()); }

int Connect(int port)
{
    int fd = test_support::ConnectLoopback(port, true, 100);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

bool Text(int fd, int command, const std::string& text)
{
    return link_testing::SendMessage(fd, command, 1, text);
}

// The messages of one request, sent in one write as the link sends the messages
// of one turn.
class Batch {
public:
    Batch& Add(int command, const std::string& text)
    {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + pair_wire::kHeaderSize);
        pair_wire::WriteHeader(m_bytes.data() + at, {command, static_cast<int>(text.size()), 1});
        m_bytes += text;
        return *this;
    }
    bool Send(int fd) const { return link_testing::SendAll(fd, m_bytes.data(), m_bytes.size()); }

private:
    std::string m_bytes;
};

// Reads messages as the link does: whatever the socket holds in one receive of up
// to 64 KiB, split into messages.
class Reader {
public:
    explicit Reader(int fd) : m_fd(fd) {}
    // Messages until one with `last`; the payloads of `collect` into *rows.
    bool ReadUntil(int last, int collect = -1, std::vector<std::string>* rows = nullptr,
                   std::map<int, std::string>* all = nullptr)
    {
        for (;;) {
            while (m_buffer.size() - m_at >= pair_wire::kHeaderSize) {
                const pair_wire::PairMessageHeader header = pair_wire::ReadHeader(m_buffer.data() + m_at);
                const std::size_t size = pair_wire::kHeaderSize + static_cast<std::size_t>(header.length);
                if (m_buffer.size() - m_at < size)
                    break;
                std::string payload = m_buffer.substr(m_at + pair_wire::kHeaderSize, std::size_t(header.length));
                m_at += size;
                if (rows && header.command == collect)
                    rows->push_back(payload);
                if (all)
                    (*all)[header.command] = payload;
                if (header.command == last)
                    return true;
            }
            m_buffer.erase(0, m_at);
            m_at = 0;
            char chunk[65536];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            m_buffer.append(chunk, std::size_t(got));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
    std::size_t m_at = 0;
};

// What the desk's save sent, read back from the record file it wrote: the report
// index block for the local peer and the report's fields for the report server,
// in the desk's order (exam numbers and the file name aside).
struct SaveTexts {
    std::vector<std::pair<int, std::string>> meta;    // CMD_META_NAME .. CMD_META_LOCK
    std::vector<std::pair<int, std::string>> fields;  // CMD_REPORT_SAVE_EXAM_PARA .. MEMOTEXT
    std::string folder;                               // the record file's folder prefix
};

SaveTexts TextsOfSavedRecord(const QString& itemDefinitions, const QString& path)
{
    CLarderCtrl probe;
    SaveTexts texts;
    if (!probe.LoadTemplate(itemDefinitions) || !probe.LoadRecord(path))
        return texts;
    auto field = [&probe](int n) { return Gbk(probe.GetValue(QString(), n)); };
    std::string physician = field(8);
    if (!field(15).empty())
        physician += Gbk(QString(QChar(0x3001))) + field(15);
    texts.meta = {{CMD_META_NAME, field(45)},     {CMD_META_SEX, field(44)},         {CMD_META_BIRTH, field(39)},
                  {CMD_META_EXAM_DATE, field(22)}, {CMD_META_REPORT_DATE, field(9)},  {CMD_META_PHYSICIAN, physician},
                  {CMD_META_PERFORMED_BY, field(19)}, {CMD_META_FILE, std::string()}, {CMD_META_STUDYUID, field(6)},
                  {CMD_META_PATIENT_ID, field(47)},
                  {CMD_META_LOCK, Gbk(probe.GetValue(QStringLiteral("$$LOCKED$$"), -1))}};
    texts.fields = {{CMD_REPORT_SAVE_EXAM_PARA, field(14)},        {CMD_REPORT_SAVE_DESCRIPTION, field(13)},
                    {CMD_REPORT_SAVE_IMPRESSION, field(12)},       {CMD_REPORT_SAVE_RECOMMENDATION, field(11)},
                    {CMD_REPORT_SAVE_IS_ABNORMAL, field(10)},      {CMD_REPORT_SAVE_REPORT_PHYSICIAN, field(8)},
                    {CMD_REPORT_SAVE_REPORT_DATE_TIME, field(9)},  {CMD_REPORT_SAVE_MEMOTEXT, field(7)}};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    texts.folder = Gbk(path.left(slash + 1));
    return texts;
}

// Lets the server and the peer finish what the previous exchange left them
// (a database write after its answer), so neither client pays for the other's.
// The desk's loop sleeps until something comes, as the program's does; with
// BENCH_POLL it polls without pause instead (as the figures before were taken):
// a loop that never sleeps keeps its core, and a server or peer the desk just
// woke may wait for that core.
bool Sleeps() { return std::getenv("BENCH_POLL") == nullptr; }

void Idle()
{
    if (Sleeps()) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool Pump(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QTimer bound;  // wakes a sleeping loop now and then, so the time bound is seen
    bound.start(10);
    const QEventLoop::ProcessEventsFlags flags =
        Sleeps() ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents;
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(flags);
    return done();
}

// The raw client: a local link and a logged-in report link. Each request goes in
// one write and answers are read in whole receives, as the workstation's link does.
struct RawClient {
    platform::UniqueFd peerLink;
    platform::UniqueFd serverLink;
    int peer = -1;  // peerLink's
    int server = -1;  // serverLink's
    std::unique_ptr<Reader> fromPeer;
    std::unique_ptr<Reader> fromServer;
    bool Open(int peerPort)
    {
        peerLink.Reset(Connect(peerPort));
        peer = peerLink.Get();
        fromPeer = std::make_unique<Reader>(peer);
        Text(peer, CMD_HELLO, "localdeskraw::benchhost");
        link_testing::SendMessage(peer, CMD_LOCAL_LINKED, 2, Long(0));
        std::vector<std::string> ports;
        if (!fromPeer->ReadUntil(CMD_SERVER_PORT, CMD_SERVER_PORT, &ports) || ports.empty() || ports[0].size() < 4)
            return false;
        int serverPort = 0;
        std::memcpy(&serverPort, ports[0].data(), 4);
        serverLink.Reset(Connect(serverPort));
        server = serverLink.Get();
        fromServer = std::make_unique<Reader>(server);
        Text(server, CMD_HELLO, "reportdeskraw::benchhost");
        Text(server, CMD_LIST_USERS, "");
        if (!fromServer->ReadUntil(CMD_USERS_END))
            return false;
        Text(server, CMD_LOGIN_USER, "demo");
        Text(server, CMD_LOGIN_PASSWORD, kPassword);
        return fromServer->ReadUntil(CMD_LOGIN_END);
    }
    std::optional<std::vector<std::string>> Worklist(const std::string& date)
    {
        Batch()
            .Add(CMD_WORKLIST_BEGIN, "")
            .Add(CMD_WORKLIST_CLASS, "CT")
            .Add(CMD_WORKLIST_DAYS, "1")
            .Add(CMD_WORKLIST_DATE, date)
            .Add(CMD_WORKLIST_RUN, "")
            .Send(server);
        std::vector<std::string> exams;
        if (!fromServer->ReadUntil(CMD_WORKLIST_RUN, CMD_WORKLIST_ROW_EXAM_NO, &exams))
            return std::nullopt;
        return exams;
    }
    bool Fetch(const std::string& exam)
    {
        Batch()
            .Add(CMD_REPORT_FIELDS_BEGIN, "")
            .Add(CMD_REPORT_FIELD_BASE + 1, exam)
            .Add(CMD_REPORT_FIELDS_END, "")
            .Send(server);
        return fromServer->ReadUntil(CMD_REPORT_FIELDS_END);
    }
    // The desk's exchanges of a save with the desk's texts: the index block to the
    // peer, its "1", the fields to the server, its 2409. No record file is written.
    bool Save(const std::string& exam, const SaveTexts& texts)
    {
        Batch block;
        block.Add(CMD_REPORT_META_BEGIN, "");
        for (const auto& [command, text] : texts.meta)
            block.Add(command, command == CMD_META_FILE ? texts.folder + exam + ".rep" : text);
        block.Add(CMD_REPORT_META_COMMIT, exam).Send(peer);
        std::map<int, std::string> answer;
        if (!fromPeer->ReadUntil(CMD_REPORT_META_COMMIT, -1, nullptr, &answer) || answer[CMD_REPORT_META_COMMIT] != "1")
            return false;
        Batch fields;
        fields.Add(CMD_REPORT_SAVE_BEGIN, "").Add(CMD_REPORT_SAVE_EXAM_NO, exam);
        for (const auto& [command, text] : texts.fields)
            fields.Add(command, text);
        fields.Add(CMD_REPORT_SAVE_RUN, "").Send(server);
        return fromServer->ReadUntil(CMD_REPORT_SAVED);
    }
};

// BENCH_TRACE: every event the loop hands out during a traced exchange, with when
// it began and how long it took (nested events inside their outer one).
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    struct Entry {
        double at;
        double took;
        double cpu;  // of this thread: what it cost without the waits for a core
        int depth;
        std::string what;
    };
    void Begin(Clock::time_point start)
    {
        m_start = start;
        m_entries.clear();
        m_tracing = true;
    }
    // Ends a traced exchange: its window repaints (wall and thread CPU ms) join
    // those of its kind; print lists each event of this one.
    void End(const std::string& kind, bool print)
    {
        m_tracing = false;
        double wall = 0, cpu = 0;
        for (const Entry& e : m_entries)
            if (e.depth == 0 && e.what.find(" 77") != std::string::npos) {  // the window's UpdateRequest
                wall += e.took;
                cpu += e.cpu;
            }
        m_paintWall[kind].push_back(wall);
        m_paintCpu[kind].push_back(cpu);
        if (!print)
            return;
        std::fprintf(stderr, "  %s (ms from the start, wall ms, thread cpu ms)\n", kind.c_str());
        for (const Entry& e : m_entries)
            if (e.took >= 0.05 || (e.depth == 0 && std::getenv("BENCH_TRACE_ALL")))
                std::fprintf(stderr, "    %7.2f %6.2f %6.2f %*s%s\n", e.at, e.took, e.cpu, 2 * e.depth, "",
                             e.what.c_str());
    }
    void Mark(const std::string& what)
    {
        if (m_tracing)
            m_entries.push_back({Ms(Clock::now() - m_start), 0, 0, m_depth, "mark: " + what});
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_tracing)
            return QApplication::notify(receiver, event);
        const auto begin = Clock::now();
        const double cpuBegin = ThreadCpuMs();
        const std::size_t index = m_entries.size();
        m_entries.push_back({Ms(begin - m_start), 0, 0, m_depth,
                             std::string(receiver->metaObject()->className()) + " " +
                                 receiver->objectName().toStdString() +
                                 (receiver->parent() ? "<" + receiver->parent()->objectName().toStdString() : "") +
                                 " " + std::to_string(int(event->type())) + Region(event)});
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        m_entries[index].took = Ms(Clock::now() - begin);
        m_entries[index].cpu = ThreadCpuMs() - cpuBegin;
        return result;
    }

    void PrintPaints() const
    {
        for (const auto& [kind, wall] : m_paintWall)
            std::printf("%-34s %10.2f %10.2f\n", ("  repaint of " + kind + " (wall, cpu)").c_str(), Median(wall),
                        Median(m_paintCpu.at(kind)));
    }

private:
    std::map<std::string, std::vector<double>> m_paintWall, m_paintCpu;
    static double ThreadCpuMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    static std::string Region(QEvent* event)
    {
        if (event->type() != QEvent::Paint)
            return {};
        const QRect r = static_cast<QPaintEvent*>(event)->rect();
        return " [" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + "]";
    }
    Clock::time_point m_start;
    std::vector<Entry> m_entries;
    int m_depth = 0;
    bool m_tracing = false;
};

bool Run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.toUtf8().constData(), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    const bool tracing = std::getenv("BENCH_TRACE") != nullptr;
    const int rounds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 20, 1, 45);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString source = QStringLiteral(PROJECT_SOURCE_DIR);

    QTemporaryDir dir;
    const QString demo = dir.path() + "/demo";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BUILD_DIR", QDir(bin).absoluteFilePath(".."));
    env.insert("DEMO_PASSWORD", kPassword);
    if (!Run(source + "/scripts/prepare-demo", {demo}, env))
        return 1;
    // 10,000 requests: 100 of today's for CT, the rest spread over the years before.
    const QString fill = QStringLiteral(
        "PRAGMA busy_timeout = 5000; BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT OR REPLACE INTO patient_index (PatientID, name_phonetic, Name, Sex, Birth, Address) "
        "SELECT printf('B%05d', i), 'bench', '病人' || i, 'M', '1970/01/01', '北京市' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT OR REPLACE INTO master_index (exam_no, PatientID, exam_class, ct_id, exam_item, clin_symp, "
        "req_date_time, req_dept, req_physician, patient_source, exam_date_time, performed_by, result_status, STUDYUID) "
        "SELECT printf('8%08d_%02d', i, i % 60), printf('B%05d', i % 1000 + 1), 'CT', printf('8%08d', i), '胸部平扫', "
        "'复查', CASE WHEN i <= 100 THEN date('now', 'localtime') || printf(' 07:%02d:00', i % 60) "
        "ELSE date('now', 'localtime', printf('-%d days', 1 + i % 3000)) || ' 07:00:00' END, "
        "'放射科', '刘医生', '门诊', NULL, NULL, 'A', NULL FROM n; COMMIT;");
    if (!Run("sqlite3", {demo + "/server.mdb", fill}))
        return 1;
    const QString workstation = dir.path() + "/workstation";
    if (!Run("/usr/bin/python3", {source + "/outside/report_controls/make-demo-data.py", workstation + "/data"}))
        return 1;
    platform::SetProgramFolder(std::filesystem::path(workstation.toStdString()));

    const QString peerFolder = dir.path() + "/peer";
    QDir().mkpath(peerFolder + "/report");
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
        !peer.WaitUntilListening(peerPort, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the report server or the local peer did not start\n");
        return 1;
    }

    // The workstation with the desk, logged in.
    WorkstationState state;
    CCorvinaCtrl link;
    link.hide();
    CLarderCtrl larder;
    HostedControls controls;
    controls.record = &larder;
    CMainWindow window(state, link, controls);
    DeskAssembly assembly(window, state, link, controls);
    ReportDesk& desk = assembly.Desk();
    window.SetEndHandler([](int) {});
    window.Logic().SetLocalPeerPort(peerPort);
    window.Logic().SetAutoLogin("demo", kPassword);
    window.Logic().FormLoad();
    if (!std::getenv("BENCH_HIDDEN"))  // hidden: the figures without painting
        window.show();
    window.SplashForm()->Unload();
    if (!Pump([&] { return !state.LoginDevice.isEmpty() && desk.Tree().Find(DeskTree::kWorklistRootId)->expanded; },
              20000)) {
        std::fprintf(stderr, "the workstation did not log in\n");
        return 1;
    }
    // BENCH_MARKS: when the first and the last answer of each exchange arrived.
    std::vector<std::pair<int, Clock::time_point>> marks;
    if (tracing)
        link.Advise([&app](platform::DispId id, std::span<const platform::Variant> args) {
            const int command = args.size() > 1 ? args[1].ToI4().value_or(-1) : -1;
            if (command == CMD_REPORT_FIELDS_BEGIN || command == CMD_REPORT_FIELDS_END ||
                command == CMD_REPORT_META_COMMIT || command == CMD_REPORT_SAVED)
                app.Mark("link event " + std::to_string(id) + " command " + std::to_string(args[1].ToI4().value_or(-1)));
        });
    // BENCH_ROUNDS: when the peer's "1" and the server's 2409 reached the desk.
    Clock::time_point peerAnswered{}, serverAnswered{};
    if (std::getenv("BENCH_ROUNDS"))
        link.Advise([&](platform::DispId id, std::span<const platform::Variant> args) {
            const int command = args.size() > 1 ? args[1].ToI4().value_or(-1) : -1;
            if (id == CCorvinaCtrl::EVENT_PutCommandMessage && command == CMD_REPORT_META_COMMIT)
                peerAnswered = Clock::now();
            if (id == CCorvinaCtrl::EVENT_PutCommandMessage && command == CMD_REPORT_SAVED)
                serverAnswered = Clock::now();
        });
    if (std::getenv("BENCH_MARKS"))
        link.Advise([&marks](platform::DispId id, std::span<const platform::Variant> args) {
            if (id == CCorvinaCtrl::EVENT_PutCommandMessage && args.size() > 1)
                marks.emplace_back(args[1].ToI4().value_or(-1), Clock::now());
        });
    // BENCH_QT_VIEWS: the tree and the lists as Qt makes them (each row's height
    // of its own text, a scroll bar its parents paint behind), for comparison.
    if (std::getenv("BENCH_QT_VIEWS"))
        for (QTreeWidget* t : window.findChildren<QTreeWidget*>()) {
            t->setUniformRowHeights(false);
            t->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        }
    // BENCH_NO_HOLD: the window's frame does not wait for the peer's answer.
    if (std::getenv("BENCH_NO_HOLD"))
        assembly.View().SetAnswerFrameHold(0);
    RawClient raw;
    if (!raw.Open(peerPort)) {
        std::fprintf(stderr, "the raw client did not log in\n");
        return 1;
    }
    const std::string date = Gbk(state.LoginDateText);
    std::size_t shownRows = 0;

    std::vector<double> wsList, rawList, wsOpen, rawOpen, wsSave, rawSave;
    for (int i = 0; i < rounds + 2; ++i) {  // two warm-up rounds
        Idle();
        auto start = Clock::now();
        desk.RequestDayWorklist(state.LoginDateText);
        if (!Pump([&] { return !desk.AwaitingAnswer() && window.TabStripEnabled() && !assembly.View().SyncPending(); },
                  20000))
            return 1;
        const double ws = Ms(Clock::now() - start);
        shownRows = desk.Tree().Find(DeskTree::kWorklistRootId)->children.size();
        Idle();
        start = Clock::now();
        const std::optional<std::vector<std::string>> exams = raw.Worklist(date);
        if (!exams)
            return 1;
        const double rw = Ms(Clock::now() - start);
        if (i >= 2) {
            wsList.push_back(ws);
            rawList.push_back(rw);
        }
    }
    // Examinations of the worklist: one to open and save per round for each client.
    std::vector<QString> exams;
    for (int id : desk.Tree().Find(DeskTree::kWorklistRootId)->children)
        exams.push_back(DeskTree::Identifier(desk.Tree().Find(id)->text));
    if (exams.size() < std::size_t(2 * rounds + 4)) {
        std::fprintf(stderr, "only %zu examinations on the worklist\n", exams.size());
        return 1;
    }
    bool saved = false;
    desk.SetReportSavedHandler([&saved] { saved = true; });
    for (int i = 0; i < rounds + 2; ++i) {
        const QString mine = exams[std::size_t(2 * i)];
        const std::string theirs = exams[std::size_t(2 * i + 1)].toStdString();
        int node = 0;
        for (int id : desk.Tree().Find(DeskTree::kWorklistRootId)->children)
            if (DeskTree::Identifier(desk.Tree().Find(id)->text) == mine)
                node = id;
        window.SetButtonEnabled("Command9", false);
        Idle();
        marks.clear();
        auto start = Clock::now();
        if (tracing && i >= 2)
            app.Begin(start);
        desk.NodeClick(node);
        app.Mark("NodeClick returned");
        if (!Pump([&] { return window.ButtonEnabled("Command9") && !assembly.View().SyncPending(); }, 20000))
            return 1;
        const double wo = Ms(Clock::now() - start);
        if (tracing && i >= 2)
            app.End("click", i == rounds + 1);
        Idle();
        if (!marks.empty()) {
            std::fprintf(stderr, "  open: first answer %.2f, second %.2f, last %.2f, %zu answers\n",
                         Ms(marks.front().second - start), Ms(marks[std::min<std::size_t>(1, marks.size() - 1)].second - start),
                         Ms(marks.back().second - start), marks.size());
            marks.clear();
        }
        start = Clock::now();
        if (!raw.Fetch(theirs))
            return 1;
        const double ro = Ms(Clock::now() - start);

        desk.StartWriting();
        desk.PageShown(RecordPages::Side::Write, 1);
        desk.SectionShown(RecordPages::Side::Write, 1);
        desk.SectionTextEdited(QStringLiteral("两肺未见明显异常。"));
        saved = false;
        const QString recordPath = desk.OpenReportPath();
        Idle();
        start = Clock::now();
        const Clock::time_point saveStart = start;
        if (tracing && i >= 2)
            app.Begin(start);
        desk.SaveReport();
        app.Mark("SaveReport returned");
        if (!Pump([&] { return saved && !assembly.View().SyncPending(); }, 20000))
            return 1;
        const double wsv = Ms(Clock::now() - start);
        if (tracing && i >= 2)
            app.End("save", i == rounds + 1);
        const SaveTexts texts = TextsOfSavedRecord(workstation + "/data/format/value/default.dat", recordPath);
        if (texts.meta.empty()) {
            std::fprintf(stderr, "the desk's record file %s cannot be read\n", recordPath.toUtf8().constData());
            return 1;
        }
        if (tracing && i == rounds + 1)
            for (const auto& list : {texts.meta, texts.fields})
                for (const auto& [command, text] : list)
                    std::fprintf(stderr, "  raw save sends %d: %zu bytes\n", command, text.size());
        Idle();
        start = Clock::now();
        if (!raw.Save(theirs, texts))
            return 1;
        const double rsv = Ms(Clock::now() - start);
        if (std::getenv("BENCH_ROUNDS"))
            std::fprintf(stderr, "  round %d: click %.2f / %.2f, save %.2f / %.2f (the desk's \"1\" at %.2f, 2409 at %.2f)\n",
                         i, wo, ro, wsv, rsv, Ms(peerAnswered - saveStart), Ms(serverAnswered - saveStart));
        if (i >= 2) {
            wsOpen.push_back(wo);
            rawOpen.push_back(ro);
            wsSave.push_back(wsv);
            rawSave.push_back(rsv);
        }
    }
    window.Logic().FormUnload();

    std::printf("report desk, %d rounds, worklist of %zu rows, 10,000 requests in the database\n", rounds, shownRows);
    std::printf("%-34s %10s %10s %7s\n", "", "desk ms", "raw ms", "ratio");
    auto line = [](const char* what, const std::vector<double>& ws, const std::vector<double>& rw) {
        std::printf("%-34s %10.2f %10.2f %7.2f\n", what, Median(ws), Median(rw), Median(ws) / std::max(Median(rw), 1e-6));
    };
    line("worklist asked -> shown", wsList, rawList);
    line("click -> examination shown", wsOpen, rawOpen);
    line("\"保存报告\" -> 2409", wsSave, rawSave);
    if (tracing)
        app.PrintPaints();
    return 0;
}
