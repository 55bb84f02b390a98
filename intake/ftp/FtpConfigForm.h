#pragma once
// What the settings dialog shows and what its OK does, without the window: the
// values start from the library's settings and the INI file's "database"; Apply
// closes the FTP connection, clears the record of fetched files when asked,
// writes the FTP keys (password protected) and, only when "database" changed,
// writes it and defines the data source again ("DSN配置失败！！！" when that
// fails). UI thread.

#include "intake/ftp/FtpSession.h"
#include "intake/ftp/OdbcSource.h"
#include "intake/ftp/SkiffleSettings.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <filesystem>

namespace skiffle {

struct FtpConfigValues {
    QString host;
    QString user;
    QString password;
    QString temp;
    QString database;
    QString device;
    bool clearRecord = false;
};

class FtpConfigForm {
public:
    FtpConfigForm(std::filesystem::path iniFile, std::string currentPath)
        : m_iniFile(std::move(iniFile)), m_currentPath(std::move(currentPath)) {}

    // The three scanner formats, in the order the list shows them.
    static QStringList Devices();

    FtpConfigValues Initial(const SkiffleSettings& settings) const;
    // Takes the values back (OK). False when the INI file could not be written or
    // the data source could not be defined (the user has been told).
    bool Apply(const FtpConfigValues& values, SkiffleSettings& settings, OdbcSource& source,
               FtpSession& ftp) const;

    // currentpath followed by the database name.
    std::filesystem::path DatabasePath(const std::string& database) const;

private:
    std::filesystem::path m_iniFile;
    std::string m_currentPath;
};

}  // namespace skiffle
