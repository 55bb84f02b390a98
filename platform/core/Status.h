#pragma once
// Outcome of an operation inside the system: success, or failure with a readable
// text. Wrappers of C libraries (CTN, SQLite, sockets, ODBC, curl) turn their own
// codes into a Status so callers test one type. Cheap to copy; thread-agnostic.

#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
public:
    Status() = default;  // success

    static Status Ok() { return Status(); }
    static Status Error(std::string text) { return Status(std::move(text), true); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& text() const { return m_text; }

    // Prefixes the failure text with where it happened ("open server.mdb: ...").
    Status WithContext(const std::string& context) const;

private:
    Status(std::string text, bool failed) : m_text(std::move(text)), m_failed(failed) {}

    std::string m_text;
    bool m_failed = false;
};

}  // namespace platform
