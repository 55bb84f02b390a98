#pragma once
// Helpers of the storage control's tests: temporary folders, free loopback ports,
// outside tools run while the calling (UI) thread keeps serving the gates, and a
// comparable text form of a DICOM file's data set as dcmtk's dcmdump reads it.
// Test code; UI thread.

#include "platform/testsupport/TempFolder.h"

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <filesystem>
#include <string>

namespace storage_test {

// A fresh folder removed at destruction (test_support::TempFolder), as a path.
class TempFolder {
public:
    const std::filesystem::path& Path() const { return m_path; }
    // The folder with a trailing separator, as the control's path properties want.
    QString WithSlash(const std::string& sub = {}) const;

private:
    const test_support::TempFolder m_folder;
    const std::filesystem::path m_path = m_folder.Path();
};

// A TCP port that was free on 127.0.0.1 a moment ago (test_support::FreeLoopbackPort).
int FreePort();

struct ToolResult {
    int exitCode = -1;  // -1: could not start or timed out
    QString output;     // standard output and error
};

// Runs a program (TCP_NODELAY=1 in its environment) while pumping this thread's
// events, so gate workers waiting for the control are served.
ToolResult RunTool(const QString& program, const QStringList& args,
                   std::chrono::milliseconds bound = std::chrono::seconds(60));

// The data set of a DICOM file as dcmdump prints it (values in full), without
// the meta information, group lengths, delimiters, trailing padding and the length notes that
// depend on the encoding; empty when dcmdump fails or warns.
std::string DataSetText(const std::filesystem::path& file);

// Empty when the texts are equal, else the first line that differs (shortened).
std::string FirstDifference(const std::string& expected, const std::string& actual);

// dcmtk's storescp (title STORESCP, a child per association) writing into a
// folder on a loopback port; the constructor waits, pumping, until it answers a
// C-ECHO (up to about a minute on a loaded machine). Stopped at destruction.
class StoreScp {
public:
    StoreScp(const std::filesystem::path& folder, int port);
    ~StoreScp();
    StoreScp(const StoreScp&) = delete;
    StoreScp& operator=(const StoreScp&) = delete;
    // Whether a storescp on the port answers a C-ECHO.
    static bool Answers(int port);

private:
    QProcess m_process;
};

// The folder of pydicom's test files.
std::filesystem::path PydicomFiles();

}  // namespace storage_test
