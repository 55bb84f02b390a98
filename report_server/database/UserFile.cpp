/*
 * Reads and writes the user table as one fixed-size binary image, with no parsing of records.
 * LoadUserFile zeroes the table, copies the file's bytes over it, then replaces each plain-text
 * password with a verifier in memory. SaveUserFile writes the whole image back in one atomic
 * replacement, readable by the owner only.
 */
#include "report_server/database/UserFile.h"

#include "platform/settings/AtomicFile.h"
#include "platform/text/FixedField.h"
#include "report_server/database/PasswordVerifier.h"

#include <cerrno>
#include <cstring>
#include <fstream>

using platform::Status;

void ClearUserRecord(UserRecord& record)
{
    std::memset(&record, 0, sizeof record);
}

Status LoadUserFile(const std::filesystem::path& path, UserTable& table, int* converted)
{
    // Cleared first, so a short file leaves its missing records zero, which marks them as free
    // slots.
    for (UserRecord& record : table)
        ClearUserRecord(record);
    if (converted)
        *converted = 0;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return Status::Ok();
    if (!std::filesystem::is_regular_file(path, ec))
        return Status::Error("read " + path.string() + ": not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::Error("read " + path.string() + ": " + std::strerror(errno));
    in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(kUserFileSize));
    // Only bad() counts as failure: a file shorter than 36864 bytes sets eof and fail, and that is
    // accepted.
    if (in.bad())
        return Status::Error("read " + path.string() + ": read error");

    for (UserRecord& record : table) {
        std::string field = platform::ReadFixedField(record.password);
        if (field.empty() || IsPasswordVerifier(field))
            continue;
        std::string verifier = MakePasswordVerifier(field);
        // Records converted before this one stay converted in the table and are counted in
        // *converted.
        if (verifier.empty())
            return Status::Error("read " + path.string() + ": cannot make a password verifier");
        platform::WriteFixedField(record.password, verifier);
        if (converted)
            ++*converted;
    }
    return Status::Ok();
}

Status SaveUserFile(const std::filesystem::path& path, const UserTable& table)
{
    // The password verifiers are for the server's eyes only.
    return platform::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(table.data()), kUserFileSize),
        platform::FileAccess::Private);
}
