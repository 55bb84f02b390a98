#pragma once
// Outcome of an operation inside the system: success, or failure with a code and a
// readable text. Wrappers of C libraries (CTN, SQLite, sockets, ODBC, curl) turn their
// own codes into a Status so callers test one type. Callers that act differently on
// different failures test code(); the text is for logs and messages only and is never
// compared. Cheap to copy; thread-agnostic.

#include <string>
#include <utility>

namespace platform {

// Kinds of failure a caller may act on. A wrapper gives a failure its own code only
// where some caller tells it apart; every other failure is Failed.
enum class StatusCode {
    Ok,
    Failed,         // a failure no caller tells apart from others
    SocketListen,   // listen() refused on a bound socket (the step a listener reports)
    MalformedData,  // bytes from outside whose structure is broken (never handed to CTN)
    NameTaken,      // a file was to take a name no file had, and one has it (the writer may try another)
};

class [[nodiscard]] Status {
public:
    Status() = default;  // success

    static Status Ok() { return Status(); }
    static Status Error(std::string text) { return Status(StatusCode::Failed, std::move(text)); }
    static Status Error(StatusCode code, std::string text)
    {
        return Status(code == StatusCode::Ok ? StatusCode::Failed : code, std::move(text));
    }

    bool ok() const { return m_code == StatusCode::Ok; }
    explicit operator bool() const { return ok(); }
    StatusCode code() const { return m_code; }
    const std::string& text() const { return m_text; }

    // Prefixes the failure text with where it happened ("open server.mdb: ..."); the
    // code stays.
    Status WithContext(const std::string& context) const;

private:
    Status(StatusCode code, std::string text) : m_text(std::move(text)), m_code(code) {}

    std::string m_text;
    StatusCode m_code = StatusCode::Ok;
};

}  // namespace platform
