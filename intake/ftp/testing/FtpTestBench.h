#pragma once
// Test fixture pieces for the FTP control: a pyftpdlib server on a free loopback
// port (with its command log and fault options), a working folder with an INI
// file, a bookkeeping database made and read with the sqlite3 command line, and
// the settings root and program folder pointed at the fixture. Test code; UI thread.

#include "intake/storage/testing/PeerTools.h"
#include "platform/testsupport/PeerProcess.h"

#include <QtCore/QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace skiffle_test {

QString TestingScript(const char* name);

class FtpServer {
public:
    // Serves `folder`; extra arguments as ftp_server.py takes them.
    FtpServer(const std::filesystem::path& folder, const QStringList& extra = {});
    ~FtpServer();
    bool Ready() const { return m_ready; }
    int Port() const { return m_port; }
    // The command lines received so far.
    std::string Log() const;

private:
    int m_port = 0;
    std::filesystem::path m_log;
    std::unique_ptr<test_support::PeerProcess> m_process;
    bool m_ready = false;
};

class Workplace {
public:
    Workplace();
    ~Workplace();
    const std::filesystem::path& Root() const { return m_root.Path(); }
    std::filesystem::path Served() const { return Root() / "srv"; }
    std::string CurrentPath() const { return (Root() / "work").string() + "/"; }
    std::string ImagePath() const { return (Root() / "images").string() + "/"; }
    std::string Ini() const { return (Root() / "skiffle.ini").string(); }
    std::filesystem::path Database() const { return Root() / "work" / "book.db"; }

    // Makes book.db with the tables "f2" and "file" and the given rows of "file".
    void MakeDatabase(const std::map<std::string, int>& fileRows = {});
    // Rows of "file" as name -> f1.
    std::map<std::string, int> FileRows() const;
    // Writes the INI's "Skiffle" keys (GBK where needed).
    void WriteIni(const std::map<std::string, std::string>& keys) const;
    // Files below a folder, as paths relative to the root.
    std::vector<std::string> FilesUnder(const std::filesystem::path& folder) const;

private:
    storage_test::TempFolder m_root;
};

}  // namespace skiffle_test
