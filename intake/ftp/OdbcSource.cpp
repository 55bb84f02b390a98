/*
 * Holds one ODBC connection to the data source named Skiffle, defined in an odbc.ini in the
 * program's own config folder. ConfigureDataSource writes that definition. UseOwnConfiguration
 * points unixODBC at it before each connect. Open connects lazily and refuses a database file that
 * does not exist. Begin and Commit bracket a transaction by turning autocommit off and back on.
 * Execute and QueryColumn each prepare a fresh Statement and bind every parameter as text.
 * QueryColumn collects the first column of every row.
 */
#include "intake/ftp/OdbcSource.h"

#include "platform/paths/ProgramFolder.h"
#include "platform/settings/ProfileFile.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>

namespace skiffle {
namespace {

// The SQLite ODBC driver library written as the data source's Driver.
constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
// Must match the "DSN=Skiffle" connection string in Open.
constexpr const char* kSource = "Skiffle";

// Joins every diagnostic record of the handle as "state message; state message", or gives "no
// diagnostics" when there are none.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string text;
    SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Records are numbered from 1; the loop stops at the first call that does not return
    // SQL_SUCCESS.
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) == SQL_SUCCESS;
         ++i) {
        if (!text.empty())
            text += "; ";
        text += reinterpret_cast<const char*>(state);
        text += " ";
        text += reinterpret_cast<const char*>(message);
    }
    return text.empty() ? std::string("no diagnostics") : text;
}

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Points unixODBC at the control's own files before it reads any.
void UseOwnConfiguration()
{
    // Set only when it changes: other threads of the process may read the environment.
    std::filesystem::path folder = OdbcSource::ConfigFolder();
    // ODBCSYSINI is the folder for the system files, and ODBCINI is the odbc.ini that defines the
    // data source.
    auto set = [](const char* name, const std::string& value) {
        const char* current = std::getenv(name);
        if (current == nullptr || value != current)
            ::setenv(name, value.c_str(), 1);
    };
    set("ODBCSYSINI", folder.string());
    set("ODBCINI", (folder / "odbc.ini").string());
}

// A statement handle freed when it goes out of scope.
class Statement {
public:
    // On allocation failure the handle stays null, and Run then reports "no statement handle".
    explicit Statement(SQLHDBC dbc)
    {
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt)))
            m_stmt = nullptr;
    }
    ~Statement()
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds params in order to the markers ?1, ?2 and so on, as character data.
    platform::Status Run(const std::string& sql, const std::vector<std::string>& params)
    {
        if (!m_stmt)
            return platform::Status::Error("no statement handle");
        SQLRETURN rc = SQLPrepare(m_stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (!Succeeded(rc))
            return Failure("prepare");
        // The lengths are kept as a member because the driver reads them through their pointers at
        // SQLExecute, after the loop.
        m_lengths.assign(params.size(), 0);
        for (std::size_t i = 0; i < params.size(); ++i) {
            m_lengths[i] = static_cast<SQLLEN>(params[i].size());
            // Points into the caller's strings, so params must stay alive until SQLExecute has
            // run.
            rc = SQLBindParameter(m_stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                  SQL_VARCHAR, params[i].size() + 1, 0, (SQLPOINTER)params[i].data(),
                                  static_cast<SQLLEN>(params[i].size()), &m_lengths[i]);
            if (!Succeeded(rc))
                return Failure("bind");
        }
        rc = SQLExecute(m_stmt);
        // SQL_NO_DATA is accepted, as for an UPDATE or DELETE that matched no row.
        if (!Succeeded(rc) && rc != SQL_NO_DATA)
            return Failure("execute");
        return platform::Status::Ok();
    }

    // Appends the first column of every remaining row to values without clearing it; a NULL
    // becomes an empty string.
    platform::Status FetchColumn(std::vector<std::string>& values)
    {
        for (;;) {
            SQLRETURN rc = SQLFetch(m_stmt);
            if (rc == SQL_NO_DATA)
                return platform::Status::Ok();
            if (!Succeeded(rc))
                return Failure("fetch");
            std::string value;
            char buffer[512];
            SQLLEN indicator = 0;
            for (;;) {
                // Long values come in pieces: each partial read fills 511 characters plus the
                // terminator, so a 1,200-character value arrives as 511, 511 and 178.
                rc = SQLGetData(m_stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (rc == SQL_NO_DATA)
                    break;
                if (!Succeeded(rc))
                    return Failure("read");
                if (indicator == SQL_NULL_DATA)
                    break;
                // When the value is larger than the buffer, or its size is unknown, the buffer is
                // full except for the terminating NUL.
                std::size_t got = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))
                                      ? sizeof buffer - 1
                                      : static_cast<std::size_t>(indicator);
                value.append(buffer, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            values.push_back(std::move(value));
        }
    }

private:
    platform::Status Failure(const char* what) const
    {
        return platform::Status::Error(std::string(what) + ": " + Diagnostics(SQL_HANDLE_STMT, m_stmt));
    }

    SQLHSTMT m_stmt = nullptr;
    std::vector<SQLLEN> m_lengths;
};

}  // namespace

OdbcSource::~OdbcSource() { Close(); }

// Both odbc.ini and the environment variables set in UseOwnConfiguration point here.
std::filesystem::path OdbcSource::ConfigFolder() { return platform::DataFolder() / "Skiffle"; }

// The folder is created first; an error there shows up as the INI write failing.
platform::Status OdbcSource::ConfigureDataSource(const std::filesystem::path& database)
{
    std::error_code ec;
    std::filesystem::create_directories(ConfigFolder(), ec);
    platform::ProfileFile ini(ConfigFolder() / "odbc.ini");
    // NoCreat is 1 so the driver does not create a missing database file; UID and PWD are written
    // empty.
    for (auto [key, value] : {std::pair<const char*, std::string>{"Driver", kDriver},
                              {"Database", database.string()}, {"NoCreat", "1"}, {"UID", ""},
                              {"PWD", ""}}) {
        // Stops at the first key that fails; keys written before it stay written.
        if (platform::Status status = ini.WriteString(kSource, key, value); !status.ok())
            return status.WithContext("data source " + std::string(kSource));
    }
    return platform::Status::Ok();
}

std::string OdbcSource::ConfiguredDatabase()
{
    return platform::ProfileFile(ConfigFolder() / "odbc.ini").GetString(kSource, "Database");
}

platform::Status OdbcSource::Open()
{
    // Returns at once when already connected, so callers may call Open before every use.
    if (m_dbc)
        return platform::Status::Ok();
    UseOwnConfiguration();
    // The driver would make an empty database for a missing file; the tables it
    // needs would then be missing too, so a missing file is refused here.
    std::string database = ConfiguredDatabase();
    std::error_code ec;
    // Checked here because Open refuses a missing file rather than letting the driver connect to
    // it.
    if (database.empty() || !std::filesystem::is_regular_file(database, ec))
        return platform::Status::Error("DSN=Skiffle: the database \"" + database + "\" does not exist");
    SQLHENV env = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return platform::Status::Error("ODBC environment cannot be made");
    // ODBC 3 behaviour must be requested before a connection handle is allocated.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLHDBC dbc = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return platform::Status::Error("ODBC connection handle cannot be made");
    }
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=Skiffle", SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
        platform::Status failure =
            platform::Status::Error("DSN=Skiffle: " + Diagnostics(SQL_HANDLE_DBC, dbc));
        // On failure both handles are freed in reverse order of allocation, and the members stay
        // null.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return failure;
    }
    m_env = env;
    m_dbc = dbc;
    return platform::Status::Ok();
}

platform::Status OdbcSource::Begin()
{
    if (!m_dbc)
        return platform::Status::Error("the data source is not open");
    // A second Begin joins the open transaction rather than starting a nested one.
    if (m_inTransaction)
        return platform::Status::Ok();
    // With autocommit off, the next statement starts a transaction that lasts until SQLEndTran.
    if (!Succeeded(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)))
        return platform::Status::Error("begin: " + Diagnostics(SQL_HANDLE_DBC, m_dbc));
    m_inTransaction = true;
    return platform::Status::Ok();
}

platform::Status OdbcSource::Commit()
{
    if (!m_dbc || !m_inTransaction)
        return platform::Status::Ok();
    // Cleared first, so the source counts as out of a transaction even when the commit fails.
    m_inTransaction = false;
    platform::Status status;
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT))) {
        status = platform::Status::Error("commit: " + Diagnostics(SQL_HANDLE_DBC, m_dbc));
        // A failed commit is rolled back, so the next transaction starts from the last committed
        // state.
        SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    }
    // Autocommit is back on, so statements run outside Begin and Commit take effect one by one.
    SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    return status;
}

void OdbcSource::Close()
{
    // Pending changes are committed, not dropped, before disconnecting.
    if (m_dbc && m_inTransaction)
        (void)Commit();
    if (m_dbc) {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
}

platform::Status OdbcSource::Execute(const std::string& sql, const std::vector<std::string>& params)
{
    if (!m_dbc)
        return platform::Status::Error("the data source is not open");
    Statement statement(m_dbc);
    // The SQL text is added to any failure; the statement handle is freed on return.
    return statement.Run(sql, params).WithContext(sql);
}

platform::Status OdbcSource::QueryColumn(const std::string& sql, const std::vector<std::string>& params,
                                         std::vector<std::string>& values)
{
    if (!m_dbc)
        return platform::Status::Error("the data source is not open");
    Statement statement(m_dbc);
    if (platform::Status status = statement.Run(sql, params); !status.ok())
        return status.WithContext(sql);
    // Prepare and fetch failures both carry the SQL text.
    return statement.FetchColumn(values).WithContext(sql);
}

}  // namespace skiffle
