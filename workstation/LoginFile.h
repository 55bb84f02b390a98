#pragma once
// The credentials file of an unattended start: two lines, the user name and the
// password (UTF-8). Read only when it is a regular file of the running user that
// no one else may read or write (mode 600 or stricter); anything else is refused
// with the reason, and the password is never put in the reason.

#include <QtCore/QString>

#include <optional>
#include <string>

struct LoginCredentials {
    QString user;
    QString password;
};

// The credentials, or nullopt with *reason set.
std::optional<LoginCredentials> ReadLoginFile(const std::string& path, QString* reason);
