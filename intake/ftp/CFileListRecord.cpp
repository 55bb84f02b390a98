/*
 * Looks up, inserts, flags and prunes rows of table file through one shared OdbcSource. A run can
 * clear f1 with UnmarkAll, set it for each name it meets with MarkSeen or Insert, then drop names
 * not met with DeleteUnseen.
 */
#include "intake/ftp/CFileListRecord.h"

#include <vector>

namespace skiffle {

std::optional<bool> CFileListRecord::Contains(const std::string& name)
{
    std::vector<std::string> rows;
    if (!m_source.QueryColumn("SELECT name FROM file WHERE name = ?", {name}, rows).ok())
        return std::nullopt;
    // Any matching row counts as present, duplicates included.
    return !rows.empty();
}

platform::Status CFileListRecord::MarkSeen(const std::string& name)
{
    return m_source.Execute("UPDATE file SET f1 = 1 WHERE name = ?", {name});
}

platform::Status CFileListRecord::Insert(const std::string& name)
{
    return m_source.Execute("INSERT INTO file (name, f1) VALUES (?, 1)", {name});
}

platform::Status CFileListRecord::UnmarkAll() { return m_source.Execute("UPDATE file SET f1 = 0"); }

platform::Status CFileListRecord::DeleteUnseen() { return m_source.Execute("DELETE FROM file WHERE f1 = 0"); }

platform::Status CFileListRecord::DeleteAll() { return m_source.Execute("DELETE FROM file"); }

}  // namespace skiffle
