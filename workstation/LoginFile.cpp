/*
 * Reads the two-line credentials file only after stat shows a regular file owned by the real user
 * id with no group or other permission bits. Each refusal goes through fail, which sets *reason to
 * the path and a fixed text when reason is non-null.
 */
#include "workstation/LoginFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

std::optional<LoginCredentials> ReadLoginFile(const std::string& path, QString* reason)
{
    auto fail = [reason, &path](const char* why) -> std::optional<LoginCredentials> {
        if (reason)
            *reason = QString::fromStdString(path) + QStringLiteral(": ") + QString::fromUtf8(why);
        return std::nullopt;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail("cannot be read");
    if (!S_ISREG(info.st_mode))
        return fail("is not a regular file");
    if (info.st_uid != ::getuid())
        return fail("belongs to another user");
    // 077 covers every group and other bit: 0600 and 0400 pass, 0640 is refused.
    if ((info.st_mode & 077) != 0)
        return fail("may be read or written by others (chmod 600)");
    std::ifstream in(path, std::ios::binary);
    std::string user, password;
    if (!in || !std::getline(in, user) || !std::getline(in, password))
        return fail("does not hold a user line and a password line");
    // A trailing CR is removed so CRLF files work. An empty password is accepted; an empty user is
    // not.
    for (std::string* line : {&user, &password})
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
    if (user.empty())
        return fail("names no user");
    return LoginCredentials{QString::fromStdString(user), QString::fromStdString(password)};
}
