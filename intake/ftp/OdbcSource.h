#pragma once
// The bookkeeping data source "Skiffle" through unixODBC: its definition in the
// control's own odbc.ini below the program's data folder (ODBCINI and ODBCSYSINI
// point there; the SQLite ODBC driver stands in for the Access driver) and one
// connection opened as "DSN=Skiffle". Statements take bound text parameters only.
// UI thread; failures are a Status carrying the driver's diagnostics.

#include "platform/core/Status.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skiffle {

class OdbcSource {
public:
    OdbcSource() = default;
    ~OdbcSource();
    OdbcSource(const OdbcSource&) = delete;
    OdbcSource& operator=(const OdbcSource&) = delete;

    // Connects with "DSN=Skiffle" unless already connected.
    platform::Status Open();
    void Close();
    bool IsOpen() const { return m_dbc != nullptr; }

    // Groups the following statements into one transaction until Commit (a failed
    // commit is rolled back). Without Begin every statement commits by itself.
    platform::Status Begin();
    platform::Status Commit();
    bool InTransaction() const { return m_inTransaction; }

    // Runs one statement with its "?" parameters bound as texts.
    platform::Status Execute(const std::string& sql, const std::vector<std::string>& params = {});
    // Runs a query and returns the first column of every row as text.
    platform::Status QueryColumn(const std::string& sql, const std::vector<std::string>& params,
                                 std::vector<std::string>& values);

    // The folder of the control's odbc.ini; points the driver manager at it.
    static std::filesystem::path ConfigFolder();
    // Defines (or redefines) the data source with its database file. Fails when
    // the definition cannot be written.
    static platform::Status ConfigureDataSource(const std::filesystem::path& database);
    // The database file of the current definition, empty without one.
    static std::string ConfiguredDatabase();

private:
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    bool m_inTransaction = false;
};

}  // namespace skiffle
