/*
 * Moves the converter's FTP and data-source settings between the settings dialog and storage.
 * Initial fills the dialog values from SkiffleSettings plus the database name read from the INI
 * file. Apply writes them back: it closes the FTP session and optionally empties the fetched-file
 * record. It then saves the FTP keys. Only when the database name differs from the stored one does
 * it rewrite that name and redefine the ODBC data source.
 */
#include "intake/ftp/FtpConfigForm.h"

#include "intake/ftp/CFileListRecord.h"
#include "platform/core/Log.h"
#include "platform/loop/IMessageBox.h"

namespace skiffle {
namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
// The length is passed explicitly, so the whole std::string is converted regardless of any
// embedded NUL.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

QStringList FtpConfigForm::Devices()
{
    return {FromUtf8(std::string(kDevice16P)), FromUtf8(std::string(kDeviceP8)),
            FromUtf8(std::string(kDeviceEct))};
}

std::filesystem::path FtpConfigForm::DatabasePath(const std::string& database) const
{
    std::string folder = m_currentPath;
    // "/opt/app" with "x.db" gives "/opt/app/x.db"; an empty current path leaves just "x.db", a
    // relative path.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + database;
}

FtpConfigValues FtpConfigForm::Initial(const SkiffleSettings& settings) const
{
    FtpConfigValues values;
    values.host = FromUtf8(settings.host);
    values.user = FromUtf8(settings.user);
    values.password = FromUtf8(settings.password);
    values.temp = FromUtf8(settings.temp);
    values.device = FromUtf8(settings.device);
    values.database = FromUtf8(ReadDatabaseName(m_iniFile));
    return values;
}

bool FtpConfigForm::Apply(const FtpConfigValues& values, SkiffleSettings& settings, OdbcSource& source,
                          FtpSession& ftp) const
{
    // Closed first so no later transfer reuses a connection made with the old login.
    ftp.Close();
    if (values.clearRecord) {
        // No Begin here, so DeleteAll runs under the connection's autocommit and takes effect at
        // once.
        platform::Status status = source.Open();
        if (status.ok())
            status = CFileListRecord(source).DeleteAll();
        if (!status.ok())
            LOG_WARNING("clearing the record of fetched files: " << status.text());
    }
    settings.host = Utf8(values.host);
    settings.user = Utf8(values.user);
    settings.password = Utf8(values.password);
    settings.temp = Utf8(values.temp);
    settings.device = Utf8(values.device);
    // SetLogin closes the session as well; the next List or Fetch connects with these values.
    ftp.SetLogin({settings.host, settings.user, settings.password});
    bool ok = true;
    // A failed save is reported through the return value, but the database step below still runs.
    if (platform::Status saved = settings.SaveFtp(m_iniFile); !saved.ok()) {
        LOG_WARNING("FTP settings: " << saved.text());
        ok = false;
    }
    std::string database = Utf8(values.database);
    // Compared with the stored name, so an unchanged name leaves the data source definition alone.
    if (database != ReadDatabaseName(m_iniFile)) {
        platform::Status status = WriteDatabaseName(m_iniFile, database);
        if (status.ok())
            status = OdbcSource::ConfigureDataSource(DatabasePath(database));
        if (!status.ok()) {
            LOG_WARNING("data source Skiffle: " << status.text());
            platform::ShowMessage(QStringLiteral("DSN配置失败！！！"));
            ok = false;
        }
        // The next use opens the newly defined database.
        source.Close();
    }
    return ok;
}

}  // namespace skiffle
