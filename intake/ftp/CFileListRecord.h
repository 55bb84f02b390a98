#pragma once
// The record of fetched files in table "file" (columns "name", "f1"): f1 = 1 for
// names seen in the current run, 0 for the rest until the run ends. Every name is
// a bound parameter. UI thread; failures are a Status (nullopt for a lookup).

#include "intake/ftp/OdbcSource.h"

#include <optional>
#include <string>

namespace skiffle {

class CFileListRecord {
public:
    explicit CFileListRecord(OdbcSource& source) : m_source(source) {}

    // True when a row bears the name; nullopt when the lookup failed.
    std::optional<bool> Contains(const std::string& name);
    platform::Status MarkSeen(const std::string& name);
    platform::Status Insert(const std::string& name);
    platform::Status UnmarkAll();
    platform::Status DeleteUnseen();
    platform::Status DeleteAll();

private:
    OdbcSource& m_source;
};

}  // namespace skiffle
