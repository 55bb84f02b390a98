/*
 * Starts and stops the Python FTP server used by the FTP tests, and builds their working folder.
 * FtpServer takes a free loopback port and runs ftp_server.py over the served folder, with its
 * command log written beside that folder. It counts as ready only once the script prints its
 * marker. For its lifetime, Workplace points the program folder and SETTINGS_ROOT at a temporary
 * root. It reads and writes the bookkeeping database through the sqlite3 tool and the INI file
 * through ProfileFile.
 */
#include "intake/ftp/testing/FtpTestBench.h"

#include "platform/testsupport/LoopbackPort.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/settings/ProfileFile.h"
#include "platform/text/GbkCodec.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace skiffle_test {

namespace fs = std::filesystem;

QString TestingScript(const char* name)
{
    return QString::fromUtf8(std::getenv("PROJECT_SOURCE_DIR")) + "/intake/ftp/testing/" + name;
}

FtpServer::FtpServer(const fs::path& folder, const QStringList& extra)
{
    // Counts servers across the process so each one gets its own log, for example ftp-1.log and
    // then ftp-2.log beside the served folder.
    static int serial = 0;
    m_port = test_support::FreeLoopbackPort();
    m_log = folder.parent_path() / ("ftp-" + std::to_string(++serial) + ".log");
    QStringList args{TestingScript("ftp_server.py"), "--port", QString::number(m_port), "--dir",
                     QString::fromStdString(folder.string()), "--log", QString::fromStdString(m_log.string())};
    args += extra;
    m_process = std::make_unique<test_support::PeerProcess>("/usr/bin/python3", args, 3000);
    // False when the process does not start within 10 s or does not print READY within 15 s; tests
    // assert on Ready() before they use the port.
    m_ready = m_process->WaitStarted(10000) && m_process->WaitMarker("READY", 15000);
}

FtpServer::~FtpServer() { m_process->Stop(); }

std::string FtpServer::Log() const
{
    std::ifstream in(m_log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Workplace::Workplace()
{
    fs::create_directories(Served());
    fs::create_directories(Root() / "work");
    platform::SetProgramFolder(Root() / "program");
    ::setenv("SETTINGS_ROOT", (Root() / "settings").c_str(), 1);
}

// Clears both settings so a later fixture does not inherit this root; the temporary folder itself
// goes when m_root is destroyed after this body.
Workplace::~Workplace()
{
    platform::SetProgramFolder(std::nullopt);
    ::unsetenv("SETTINGS_ROOT");
}

void Workplace::MakeDatabase(const std::map<std::string, int>& fileRows)
{
    QString sql = "CREATE TABLE f2 (name VARCHAR(255)); CREATE TABLE file (name VARCHAR(255), f1 INTEGER);";
    // Single quotes are doubled so a name such as it's.16p becomes the SQL literal 'it''s.16p'.
    for (const auto& [name, f1] : fileRows)
        sql += QString("INSERT INTO file VALUES ('%1', %2);")
                   .arg(QString::fromStdString(name).replace("'", "''"))
                   .arg(f1);
    storage_test::RunTool("sqlite3", {QString::fromStdString(Database().string()), sql});
}

std::map<std::string, int> Workplace::FileRows() const
{
    storage_test::ToolResult result = storage_test::RunTool(
        "sqlite3", {"-separator", "|", QString::fromStdString(Database().string()), "SELECT name, f1 FROM file"});
    std::map<std::string, int> rows;
    for (const QString& line : result.output.split('\n', Qt::SkipEmptyParts)) {
        qsizetype bar = line.lastIndexOf('|');
        // Splits at the last bar, so the line "it's.16p|1" gives it's.16p -> 1.
        rows[line.left(bar).toStdString()] = line.mid(bar + 1).toInt();
    }
    return rows;
}

void Workplace::WriteIni(const std::map<std::string, std::string>& keys) const
{
    platform::ProfileFile ini(Ini());
    for (const auto& [key, value] : keys)
        (void)ini.WriteString("Skiffle", key, platform::Utf8ToGbk(value).value_or(value));
}

std::vector<std::string> Workplace::FilesUnder(const fs::path& folder) const
{
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code form makes a folder that was never made, such as work/temp, give an empty
    // list instead of throwing.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), Root()).string());
    // Sorted and relative to the root, so tests can compare lists and search them for names.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace skiffle_test
