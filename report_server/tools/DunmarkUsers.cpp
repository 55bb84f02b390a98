// DunmarkUsers: adds a user to the report server's user file "user.config", or
// replaces the user of that name, from the command line. The password never comes
// from the arguments (they show in the process list): it is read from the
// environment variable named by --password-env, else from the first line of
// standard input (without echo on a terminal). Writes go through SaveUserFile
// (temporary file + rename); any failure leaves the file as it was and exits 1.

#include "platform/core/Status.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"
#include "report_server/database/PasswordVerifier.h"
#include "report_server/database/UserFile.h"
#include "report_server/database/UserRecord.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <vector>

using platform::Status;

namespace {

constexpr const char* kUsage =
    "usage: DunmarkUsers [--password-env VAR] USER_FILE NAME CODE [DEPARTMENT [GROUP [DEVICE]]]\n"
    "Adds NAME to USER_FILE (created when missing) or replaces the user of that name.\n"
    "The password is taken from the environment variable VAR, else from the first line\n"
    "of standard input; an empty password lets the user in only with an empty password.\n";

// The name the user administration dialog gives a record it has not filled yet.
constexpr const char* kNewUserName = "new user";

// One text field of the record: its value in GBK, refused when it does not fit
// (a cut name or code would no longer match what the user types).
Status PutField(std::span<char> field, const char* what, const std::string& utf8)
{
    std::string gbk;
    if (!platform::Utf8ToGbk(utf8, gbk))
        return Status::Error(std::string(what) + ": not representable in GBK");
    if (gbk.size() >= field.size())
        return Status::Error(std::string(what) + ": longer than " + std::to_string(field.size() - 1) +
                             " bytes in GBK");
    platform::WriteFixedField(field, gbk);
    return Status::Ok();
}

// Reads the first line of standard input (an empty line is an empty password; no
// input at all is an error); echo is turned off while a terminal types it.
bool ReadPasswordLine(std::string& password)
{
    termios saved{};
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "password: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool read = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return read;
}

struct Request {
    std::string file, name, code, department, group, device, password;
};

Status Apply(const Request& request, bool& replaced)
{
    if (request.name.empty() || request.name == kNewUserName)
        return Status::Error("name: empty or reserved");
    if (request.code.empty())
        return Status::Error("code: empty");

    UserRecord record{};
    ClearUserRecord(record);
    std::string passwordGbk;
    if (!platform::Utf8ToGbk(request.password, passwordGbk))
        return Status::Error("password: not representable in GBK");
    std::string verifier;
    if (!passwordGbk.empty()) {
        verifier = MakePasswordVerifier(passwordGbk);
        if (verifier.empty())
            return Status::Error("password: no random source for the verifier's salt");
    }
    for (Status status : {PutField(record.name, "name", request.name), PutField(record.code, "code", request.code),
                          PutField(record.department, "department", request.department),
                          PutField(record.group, "group", request.group),
                          PutField(record.device, "device", request.device)}) {
        if (!status)
            return status;
    }
    platform::WriteFixedField(record.password, verifier);

    UserTable table{};
    Status status = LoadUserFile(request.file, table);
    if (!status)
        return status;
    // Users are the records before the first free one, as the server lists them.
    std::size_t slot = 0;
    replaced = false;
    for (; slot < table.size() && table[slot].name[0] != '\0'; ++slot) {
        if (platform::ReadFixedField(table[slot].name) == platform::ReadFixedField(record.name)) {
            replaced = true;
            break;
        }
    }
    if (slot == table.size())
        return Status::Error("the user file is full (" + std::to_string(kUserCount) + " users)");
    table[slot] = record;
    return SaveUserFile(request.file, table);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* passwordVariable = nullptr;
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    if (args.size() >= 2 && args[0] == "--password-env") {
        passwordVariable = argv[2];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 3 || args.size() > 6) {
        std::cerr << kUsage;
        return 2;
    }
    args.resize(6);
    Request request{args[0], args[1], args[2], args[3], args[4], args[5], {}};

    if (passwordVariable) {
        const char* value = std::getenv(passwordVariable);
        if (!value) {
            std::cerr << "DunmarkUsers: the environment variable " << passwordVariable << " is not set\n";
            return 1;
        }
        request.password = value;
    } else if (!ReadPasswordLine(request.password)) {
        std::cerr << "DunmarkUsers: no password on standard input\n";
        return 1;
    }

    bool replaced = false;
    Status status = Apply(request, replaced);
    if (!status) {
        std::cerr << "DunmarkUsers: " << request.file << ": " << status.text() << '\n';
        return 1;
    }
    std::cout << (replaced ? "replaced" : "added") << " user " << request.name << '\n';
    return 0;
}
