// The film print client against dcmtk's print SCP (dcmprscp) on loopback: a 2 × 3
// page sends "STANDARD\3,2", six 8-bit S × S image boxes at positions 1-6 with
// S = 1024 for 512 × 512 and 1024 × 768 images and "24CMX24CM"; the stored
// hardcopy images are read back with dcmdump; an empty page starts no job and an
// unreachable printer fails. The print page also prints to the storage control's
// own print server, run by ControlHost in another process: a 2 x 2 page becomes
// four ".Print" files holding the sent pixels at positions 1-4, and a page the
// server cannot lay out or a title it refuses makes PrintDoc answer FALSE. A
// print server that lies (answers to other message IDs, a film box answer that
// begins like a file) fails the job at that request.

#include "viewer/controls/print/CPrintPageViewCtrl.h"
#include "viewer/controls/print/FilmPrintClient.h"

#include "platform/testsupport/LoopbackPort.h"
#include "platform/testsupport/ProcessWait.h"
#include "platform/handles/PackedDib.h"
#include "viewer/image/CImageObject.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::Handle;

struct Image {
    std::shared_ptr<CImageObject> object = std::make_shared<CImageObject>("synthetic");
    Handle handle = 0;
    Image(int width, int height, int grey)
    {
        object->m_displayDib = platform::PackedDib::Create(width, height, 8);
        platform::LockedDib dib = platform::PackedDib::Lock(object->m_displayDib);
        for (int y = 0; y < height; ++y)
            std::fill_n(dib.RowFromTop(y), width, std::uint8_t(grey));
        object->m_samplesPerPixel = 1;
        object->m_numberOfFrames = 1;
        object->SetFlags(kImageLoaded);
        handle = platform::HandleTable::Instance().Add(platform::HandleKind::Image, object);
    }
    ~Image() { platform::HandleTable::Instance().Free(handle, platform::HandleKind::Image); }
};

std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class PrintScp {
public:
    PrintScp()
    {
        port = test_support::FreeLoopbackPort();
        const QString db = m_dir.path() + "/db", spool = m_dir.path() + "/spool";
        QDir().mkpath(db);
        QDir().mkpath(spool);
        const std::string cfg = m_dir.path().toStdString() + "/scp.cfg";
        std::ofstream(cfg) << "[[GENERAL]]\n[DATABASE]\nDirectory = " << db.toStdString()
                           << "\n[PRINT]\nDirectory = " << spool.toStdString()
                           << "\n[[COMMUNICATION]]\n[PRINTSCP]\nAetitle = PRINT_SCP\nDescription = test\n"
                              "Hostname = 127.0.0.1\nPort = "
                           << port
                           << "\nType = LOCALPRINTER\nBorderDensity = BLACK\\WHITE\n"
                              "DisplayFormat=1,1\\1,2\\2,1\\2,2\\2,3\\3,2\\3,3\\4,4\n"
                              "EmptyImageDensity = BLACK\\WHITE\nFilmDestination = MAGAZINE\\PROCESSOR\n"
                              "FilmSizeID = 8INX10IN\\10INX12IN\\10INX14IN\\11INX14IN\\14INX14IN\\14INX17IN\\"
                              "24CMX24CM\\24CMX30CM\nImplicitOnly = true\n"
                              "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\nMaxDensity = 320\n"
                              "MaxPDU = 16384\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\nMinDensity = 20\n"
                              "Supports12Bit = false\nSupportsPresentationLUT = false\n";
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("dcmprscp", {"-c", QString::fromStdString(cfg), "-p", "PRINTSCP", "--dump"});
        m_process.waitForStarted();
        // Ready once its port accepts connections; a loaded machine may take a while.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && m_process.state() == QProcess::Running &&
               !test_support::AcceptsConnections(port))
            QThread::msleep(20);
    }
    ~PrintScp()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // What the printer printed so far, once it holds every one of `expected` (its
    // output may lag behind its answers) or 30 s have passed.
    std::string Log(std::initializer_list<const char*> expected)
    {
        QElapsedTimer clock;
        clock.start();
        auto complete = [&] {
            return std::all_of(expected.begin(), expected.end(),
                               [&](const char* text) { return m_log.find(text) != std::string::npos; });
        };
        m_log += m_process.readAll().toStdString();
        while (!complete() && clock.elapsed() < 30000) {
            m_process.waitForReadyRead(100);
            m_log += m_process.readAll().toStdString();
        }
        return m_log;
    }
    QStringList Stored() const { return QDir(m_dir.path() + "/db").entryList({"*.dcm"}, QDir::Files, QDir::Name); }
    QString Db() const { return m_dir.path() + "/db"; }

    int port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    std::string m_log;
};

// The storage control's print server on a gate "PRINTSRV", run by ControlHost
// (the program beside this test, or $CONTROL_HOST) until the test ends.
class OurPrintServer {
public:
    OurPrintServer()
    {
        port = test_support::FreeLoopbackPort();
        const char* host = std::getenv("CONTROL_HOST");
        const QString program =
            host != nullptr ? QString::fromUtf8(host) : QCoreApplication::applicationDirPath() + "/ControlHost";
        QDir().mkpath(Temp());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its log never fills a pipe
        m_process.start(program, {"KELVANE.KelvaneCtrl.1", "-"});
        if (!m_process.waitForStarted(10000))
            return;
        m_process.write(QString("temppath = \"%1/\"\nimagepath = \"%2/images/\"\n"
                                "CreateGate PRINTSRV 127.0.0.1 %3 1 0\nwait 300000\nquit\n")
                            .arg(Temp(), m_dir.path())
                            .arg(port)
                            .toUtf8());
        m_process.closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && !m_output.contains("result CreateGate")) {
            m_process.waitForReadyRead(200);
            m_output += m_process.readAllStandardOutput();
        }
        ready = m_output.contains("result CreateGate = True");
    }
    ~OurPrintServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString Temp() const { return m_dir.path() + "/temp"; }
    QStringList PrintFiles() const { return QDir(Temp()).entryList({"*.Print"}, QDir::Files, QDir::Name); }
    std::string Output() const { return m_output.toStdString(); }

    int port = 0;
    bool ready = false;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};

PrintConfigHeader Header(int port)
{
    PrintConfigHeader h;
    h.flags = kPrintOnFilm;
    std::snprintf(h.title, sizeof h.title, "PRINT_SCP");
    std::snprintf(h.host, sizeof h.host, "127.0.0.1");
    h.port = port;
    h.filmSize = 6;  // 24CMX24CM
    return h;
}

}  // namespace

TEST(FilmPrint, TwoByThreePageAgainstDcmprscp)
{
    PrintScp scp;
    PrintPageModel page;
    ASSERT_TRUE(page.SetPrintPage(2, 3));
    Image a(512, 512, 60), b(1024, 768, 180);
    page.SetImage(a.handle, 1);
    page.SetImage(b.handle, 1);
    page.CallApi(5, 0);  // plain pixels: no texts

    const film_print::JobReport report = film_print::PrintPageOnFilm(page, Header(scp.port));
    const std::string log = scp.Log({"STANDARD\\3,2", "24CMX24CM"});
    EXPECT_TRUE(report.allSucceeded) << report.failure << "\n" << log;
    EXPECT_EQ(report.side, 1024);
    EXPECT_EQ(report.imageBoxesSet, 6);
    EXPECT_NE(log.find("STANDARD\\3,2"), std::string::npos);
    EXPECT_NE(log.find("24CMX24CM"), std::string::npos);

    // Six hardcopy images of 1024 × 1024, 8 bits; the first shows grey 60 in its middle.
    QStringList images;
    for (const QString& name : scp.Stored()) {
        const std::string dump = RunCommand("dcmdump -q '" + (scp.Db() + "/" + name).toStdString() + "' 2>/dev/null");
        if (dump.find("(0028,0010) US 1024") != std::string::npos)
            images << name;
    }
    EXPECT_EQ(images.size(), 6) << scp.Stored().join(",").toStdString();
    // Per-box pixel means (pydicom): the 512 × 512 picture fills its box (60), the
    // 1024 × 768 one a centred band of about 3/4 of the box (180 × 763 / 1024 = 134),
    // four empty cells are black.
    std::string files;
    for (const QString& name : images)
        files += " '" + (scp.Db() + "/" + name).toStdString() + "'";
    const std::string means = RunCommand(
        "/usr/bin/python3 -c \"import sys, pydicom; print(sorted(round(float(pydicom.dcmread(f).pixel_array.mean())) "
        "for f in sys.argv[1:]))\"" + files);
    EXPECT_EQ(means, "[0, 0, 0, 0, 60, 134]\n");
}

TEST(FilmPrint, PixelsAndDataSets)
{
    PrintPageModel page;
    ASSERT_TRUE(page.SetPrintPage(1, 2));
    EXPECT_EQ(film_print::ImageBoxSide(page), 0);
    const film_print::JobReport none = film_print::PrintPageOnFilm(page, Header(1));
    EXPECT_FALSE(none.started);
    EXPECT_FALSE(none.allSucceeded);

    Image a(100, 50, 90);
    page.SetImage(a.handle, 1);
    page.CallApi(5, 0);
    ASSERT_EQ(film_print::ImageBoxSide(page), 100);
    const std::string pixels = film_print::ImageBoxPixels(page, 0, 100);
    ASSERT_EQ(pixels.size(), 100u * 100u);
    EXPECT_EQ(std::uint8_t(pixels[50 * 100 + 50]), 90);  // the picture, fitted and centred
    EXPECT_EQ(std::uint8_t(pixels[5 * 100 + 50]), 0);    // black above it
    const std::string empty = film_print::ImageBoxPixels(page, 1, 100);
    EXPECT_EQ(empty, std::string(100u * 100u, '\0'));    // an empty cell is black

    // The film box's data set asks for columns then rows.
    const std::string box = film_print::FilmBoxDataSet(Header(1), 3, 2, "1.2.3");
    EXPECT_NE(box.find("STANDARD\\3,2"), std::string::npos);
    EXPECT_NE(box.find("24CMX24CM"), std::string::npos);

    // Nothing listens: the job starts and fails.
    const int port = test_support::FreeLoopbackPort();
    const film_print::JobReport failed = film_print::PrintPageOnFilm(page, Header(port));
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.allSucceeded);
    EXPECT_EQ(failed.failure, "association");

    // The calling title is the host name cut to 16.
    EXPECT_LE(film_print::CallingTitle().size(), 16u);
}

// The film box answer comes from the printer: one whose structure CTN would
// not survive names no image boxes, and the client lives on.
TEST(FilmPrint, BrokenFilmBoxAnswersNameNoImageBoxes)
{
    auto le16 = [](unsigned v) { return std::string{char(v), char(v >> 8)}; };
    auto header = [&](std::uint32_t tag, std::uint32_t length) {
        return le16(tag >> 16) + le16(tag & 0xFFFF) + le16(length & 0xFFFF) + le16(length >> 16);
    };
    const std::string uid = std::string("1.2.3.4") + '\0';
    const std::string reference = header(0x00081155, std::uint32_t(uid.size())) + uid;
    const std::string item = header(0xFFFEE000, std::uint32_t(reference.size())) + reference;
    const std::string whole = header(0x20100510, std::uint32_t(item.size())) + item;
    ASSERT_EQ(film_print::ImageBoxInstances(whole), std::vector<std::string>{"1.2.3.4"});

    std::string nested;
    for (int i = 0; i < 50000; ++i)
        nested += header(0x00081140, 0xFFFFFFFF) + header(0xFFFEE000, 0xFFFFFFFF);
    for (int i = 0; i < 50000; ++i)
        nested += header(0xFFFEE00D, 0) + header(0xFFFEE0DD, 0);
    const std::pair<const char*, std::string> broken[] = {
        {"50,000 nested sequences", whole + nested},
        {"a value of undefined length", header(0x00080016, 0xFFFFFFFF) + "1.2" + whole},
        {"an item past its sequence", header(0x20100510, std::uint32_t(item.size())) + item.substr(0, 20)},
    };
    for (const auto& [name, bytes] : broken)
        EXPECT_TRUE(film_print::ImageBoxInstances(bytes).empty()) << name;
}

TEST(FilmPrint, FilmBoxRefusedStopsWithRelease)
{
    QTemporaryDir dir;
    const int port = test_support::FreeLoopbackPort();
    const char* source = std::getenv("PROJECT_SOURCE_DIR");
    const QString script = QString::fromUtf8(source ? source : ".") + "/viewer/controls/print/tests/raw_print_scp.py";
    const QString log = dir.path() + "/log.txt";
    QProcess peer;
    peer.start("/usr/bin/python3", {script, QString::number(port), log, "refuse-film-box"});
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    EXPECT_EQ(peer.readLine().trimmed(), "ready");

    PrintPageModel page;
    ASSERT_TRUE(page.SetPrintPage(1, 1));
    Image a(64, 64, 100);
    page.SetImage(a.handle, 1);
    testing::internal::CaptureStderr();
    const film_print::JobReport report = film_print::PrintPageOnFilm(page, Header(port));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(report.allSucceeded);
    EXPECT_EQ(report.failure, "film box N-CREATE 0x0106");
    EXPECT_NE(logged.find("failed: film box N-CREATE 0x0106"), std::string::npos) << logged;
    EXPECT_EQ(report.imageBoxesSet, 0);
    ASSERT_TRUE(test_support::WaitEnded(peer, 10000));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // N-GET, two N-CREATEs, then the release: no N-SET, N-ACTION or N-DELETE.
    EXPECT_EQ(file.readAll().toStdString(), "0x0110\n0x0140\n0x0140\nrelease\n");
}

TEST(FilmPrint, PrintDocOnTheFilmPrinter)
{
    PrintScp scp;
    CPrintPageViewCtrl page;
    page.resize(400, 300);
    ASSERT_TRUE(page.SetPrintPage(1, 2, 0));
    Image a(256, 256, 120);
    page.SetImage(std::int32_t(a.handle), 1);
    ModulePrintConfig().header = Header(scp.port);
    EXPECT_TRUE(page.PrintDoc());  // every request answered with success
    ModulePrintConfig().header = Header(test_support::FreeLoopbackPort());
    EXPECT_FALSE(page.PrintDoc());  // nobody listens
    ModulePrintConfig().Clear();
    int stored = 0;
    for (const QString& name : scp.Stored())
        stored += RunCommand("dcmdump -q '" + (scp.Db() + "/" + name).toStdString() + "' 2>/dev/null")
                      .find("(0028,0010) US 256") != std::string::npos;
    EXPECT_EQ(stored, 2);
}

TEST(FilmPrint, PrintDocToOurPrintServer)
{
    OurPrintServer server;
    ASSERT_TRUE(server.ready) << server.Output();
    ModulePrintConfig().header = Header(server.port);
    std::snprintf(ModulePrintConfig().header.title, sizeof ModulePrintConfig().header.title, "PRINTSRV");

    // A 2 x 2 page of four 64 x 64 pictures of their own grey, texts hidden but
    // for the frame counter: four image boxes of 64 x 64 holding exactly those
    // pixels, at positions 1-4.
    CPrintPageViewCtrl page;
    page.resize(400, 300);
    ASSERT_TRUE(page.SetPrintPage(2, 2, 0));
    const int greys[] = {40, 90, 140, 190};
    std::vector<std::unique_ptr<Image>> images;
    for (int grey : greys) {
        images.push_back(std::make_unique<Image>(64, 64, grey));
        page.SetImage(std::int32_t(images.back()->handle), 1);
    }
    page.CallAPI(5, 0, 0);
    EXPECT_TRUE(page.PrintDoc()) << server.Output();

    // Each print file holds, at its position, exactly the pixels the page drew for
    // that cell: the cell's grey inside the cell's black frame, and its counter in
    // the text height of a page 400 wide.
    std::vector<std::string> sent;
    for (int cell = 0; cell < 4; ++cell) {
        sent.push_back(film_print::ImageBoxPixels(page.Page(), cell, 64, page.width()));
        EXPECT_GT(std::count(sent.back().begin(), sent.back().end(), char(greys[cell])), 60 * 60);
    }
    const QStringList files = server.PrintFiles();
    ASSERT_EQ(files.size(), 4) << files.join(",").toStdString();
    std::map<int, int> greyAt;  // image position -> the grey of the cell whose pixels it holds
    for (const QString& name : files) {
        const std::string path = (server.Temp() + "/" + name).toStdString();
        const std::string dump = RunCommand("dcmdump -q '" + path + "' 2>&1");
        std::smatch position;
        ASSERT_TRUE(std::regex_search(dump, position, std::regex(R"(\(2020,0010\) US (\d+))"))) << dump;
        EXPECT_NE(dump.find("(0028,0010) US 64"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0028,0011) US 64"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0028,0100) US 8"), std::string::npos) << dump;
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int cell = 0; cell < 4; ++cell)
            if (bytes.find(sent[std::size_t(cell)]) != std::string::npos)
                greyAt[std::stoi(position[1])] = greys[cell];
    }
    EXPECT_EQ(greyAt, (std::map<int, int>{{1, 40}, {2, 90}, {3, 140}, {4, 190}}));

    // Refusals, each of which prints nothing: a 9 x 9 page the server lays out as
    // its own 2 x 2 (too few image boxes for the page), and a called title that is
    // not the gate's (the association is rejected).
    struct Refusal {
        const char* what;
        int rows, cols;
        const char* title;
        const char* failure;  // where the job stops
    };
    for (const Refusal& r : {Refusal{"9 x 9 page", 9, 9, "PRINTSRV", "film box answer"},
                             Refusal{"other title", 2, 2, "NOTOURS", "association"}}) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(page.SetPrintPage(r.rows, r.cols, 0));
        page.SetImage(std::int32_t(images[0]->handle), 1);
        std::snprintf(ModulePrintConfig().header.title, sizeof ModulePrintConfig().header.title, "%s", r.title);
        EXPECT_FALSE(page.PrintDoc());
        const film_print::JobReport report = film_print::PrintPageOnFilm(page.Page(), ModulePrintConfig().header);
        EXPECT_TRUE(report.started);
        EXPECT_EQ(report.failure.rfind(r.failure, 0), 0u) << report.failure;
        EXPECT_EQ(report.imageBoxesSet, 0);
        EXPECT_EQ(server.PrintFiles().size(), 4);
    }

    // The server is still there for the next job.
    ASSERT_TRUE(page.SetPrintPage(1, 1, 0));
    page.SetImage(std::int32_t(images[3]->handle), 1);
    std::snprintf(ModulePrintConfig().header.title, sizeof ModulePrintConfig().header.title, "PRINTSRV");
    EXPECT_TRUE(page.PrintDoc());
    EXPECT_EQ(server.PrintFiles().size(), 5);
    ModulePrintConfig().Clear();
}

// An image box carries what the cell shows on screen and paper: the frame
// counter always, window level and width unless the texts are hidden; a black
// picture makes them the only bright pixels.
TEST(FilmPrint, ImageBoxesCarryTheCellsTexts)
{
    PrintPageModel page;
    ASSERT_TRUE(page.SetPrintPage(1, 1));
    Image a(256, 256, 0);
    page.SetImage(a.handle, 1);
    auto bright = [](const std::string& pixels) {
        return std::count_if(pixels.begin(), pixels.end(), [](char p) { return std::uint8_t(p) > 200; });
    };
    const std::string withTexts = film_print::ImageBoxPixels(page, 0, 256, 400);
    page.CallApi(5, 0);  // texts hidden: the counter stays
    const std::string counterOnly = film_print::ImageBoxPixels(page, 0, 256, 400);
    EXPECT_GT(bright(counterOnly), 20) << "the frame counter";
    EXPECT_GT(bright(withTexts), bright(counterOnly) + 20) << "window level and width";
    // The texts follow the page window's width: a narrower page draws them larger.
    page.CallApi(5, 0);
    EXPECT_GT(bright(film_print::ImageBoxPixels(page, 0, 256, 200)), bright(withTexts));
}

namespace {

// A print server that lies to the client (raw_print_scp.py, one association),
// started in the given mode; its log lists the requests it was sent.
class LyingPrintScp {
public:
    explicit LyingPrintScp(const char* mode)
    {
        const char* source = std::getenv("PROJECT_SOURCE_DIR");
        const QString script =
            QString::fromUtf8(source ? source : ".") + "/viewer/controls/print/tests/raw_print_scp.py";
        m_process.start("/usr/bin/python3", {script, QString::number(port), LogPath(), mode});
        ready = m_process.waitForReadyRead(30000) && m_process.readLine().trimmed() == "ready";
    }
    ~LyingPrintScp()
    {
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The requests it was sent, one command field a line, and how the association
    // ended ("release", "abort", "closed"), once it has ended.
    std::string Log()
    {
        m_process.waitForFinished(40000);
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    int port = test_support::FreeLoopbackPort();
    bool ready = false;

private:
    QString LogPath() const { return m_dir.path() + "/log.txt"; }
    QTemporaryDir m_dir;
    QProcess m_process;
};

// A 1 x 1 page of one placed image.
struct OneImagePage {
    Image image{64, 64, 100};
    PrintPageModel page;
    OneImagePage()
    {
        page.SetPrintPage(1, 1);
        page.SetImage(image.handle, 1);
    }
};

}  // namespace

// Every answer must belong to its request: one answered to another message ID
// fails the job at that request, with the reason, and no request follows it.
TEST(FilmPrint, AnswerToAnotherMessageFailsTheJob)
{
    struct Lie {
        const char* mode;
        const char* failure;   // the step the job stops at
        const char* requests;  // what the printer was sent
    };
    const Lie lies[] = {
        {"wrong-id:2", "film session N-CREATE", "0x0110\n0x0140\n"},
        {"wrong-id:3", "film box N-CREATE", "0x0110\n0x0140\n0x0140\n"},
        {"wrong-id:4", "image box N-SET", "0x0110\n0x0140\n0x0140\n0x0120\n"},
        {"wrong-id:5", "film box N-ACTION", "0x0110\n0x0140\n0x0140\n0x0120\n0x0130\n"},
        {"wrong-id:6", "film box N-DELETE", "0x0110\n0x0140\n0x0140\n0x0120\n0x0130\n0x0150\n"},
    };
    const OneImagePage one;
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.mode);
        LyingPrintScp scp(lie.mode);
        ASSERT_TRUE(scp.ready);
        const film_print::JobReport report = film_print::PrintPageOnFilm(one.page, Header(scp.port));
        EXPECT_FALSE(report.allSucceeded);
        EXPECT_EQ(report.failure.rfind(lie.failure, 0), 0u) << report.failure;
        EXPECT_NE(report.failure.find("message ID"), std::string::npos) << report.failure;
        const std::string log = scp.Log();
        EXPECT_EQ(log.rfind(lie.requests, 0), 0u) << log;
        const std::string end = log.substr(std::min(log.size(), std::strlen(lie.requests)));
        EXPECT_TRUE(end == "release\n" || end == "abort\n" || end == "closed\n") << log;
    }
}

// A printer that accepts the print context in a transfer syntax the client never
// proposed would read the client's implicit little endian requests as its own:
// the client sends no request and says why.
TEST(FilmPrint, AContextAcceptedInAnUnproposedSyntaxFailsTheJob)
{
    LyingPrintScp scp("big-endian");
    ASSERT_TRUE(scp.ready);
    const OneImagePage one;
    const film_print::JobReport report = film_print::PrintPageOnFilm(one.page, Header(scp.port));
    EXPECT_FALSE(report.allSucceeded);
    EXPECT_EQ(report.failure.rfind("presentation context", 0), 0u) << report.failure;
    EXPECT_NE(report.failure.find("1.2.840.10008.1.2.2, which was not proposed"), std::string::npos) << report.failure;
    EXPECT_EQ(scp.Log(), "release\n");
}

// A film box answer that begins like a file (a preamble and "DICM") whose
// preamble reads as a value of undefined length: the client imports the bytes
// it checked, ends the job with a clear failure, and does not try to copy 4 GB.
// The job runs in a forked child, so a client that does crash fails only this
// test.
TEST(FilmPrint, FilmBoxAnswerWithAPreambleFailsTheJob)
{
    LyingPrintScp scp("preamble");
    ASSERT_TRUE(scp.ready);
    const OneImagePage one;
    EXPECT_EXIT(
        {
            const film_print::JobReport report = film_print::PrintPageOnFilm(one.page, Header(scp.port));
            std::fprintf(stderr, "job ended: %s\n", report.failure.c_str());
            std::exit(!report.allSucceeded && report.imageBoxesSet == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "job ended: film box answer");
    EXPECT_EQ(scp.Log(), "0x0110\n0x0140\n0x0140\nrelease\n");
}
