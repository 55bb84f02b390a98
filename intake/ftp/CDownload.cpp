/*
 * Empties and refills table f2 from listed names; Open then copies every row into m_names, so
 * IsEOF, Name and MoveNext step through a fixed snapshot.
 */
#include "intake/ftp/CDownload.h"

namespace skiffle {

platform::Status CDownload::EmptyListing(OdbcSource& source) { return source.Execute("DELETE FROM f2"); }

platform::Status CDownload::AddListed(OdbcSource& source, const std::string& name)
{
    return source.Execute("INSERT INTO f2 (name) VALUES (?)", {name});
}

platform::Status CDownload::Open(OdbcSource& source)
{
    m_names.clear();
    m_position = 0;
    return source.QueryColumn("SELECT name FROM f2", {}, m_names);
}

}  // namespace skiffle
