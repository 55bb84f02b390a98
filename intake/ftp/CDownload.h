#pragma once
// The listing of the current run in table "f2" (column "name"): emptied and filled
// from the FTP listing, then read back once as a snapshot and stepped through.
// UI thread; failures are a Status.

#include "intake/ftp/OdbcSource.h"

#include <string>
#include <vector>

namespace skiffle {

class CDownload {
public:
    static platform::Status EmptyListing(OdbcSource& source);
    static platform::Status AddListed(OdbcSource& source, const std::string& name);

    // Reads the rows of "f2" and moves to the first one.
    platform::Status Open(OdbcSource& source);
    bool IsEOF() const { return m_position >= m_names.size(); }
    const std::string& Name() const { return m_names[m_position]; }
    void MoveNext() { ++m_position; }
    std::size_t Count() const { return m_names.size(); }

private:
    std::vector<std::string> m_names;
    std::size_t m_position = 0;
};

}  // namespace skiffle
