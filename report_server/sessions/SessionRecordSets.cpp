/*
 * Gets the shared database's record sets ready for the session handlers, and closes them all when
 * the database goes away. Ready checks the database, opens a set that is closed as a table, and
 * switches its index only when another one is current.
 */
#include "report_server/sessions/SessionRecordSets.h"

SessionRecordSets::SessionRecordSets(platform::Database& db)
    : requests(db), patients(db), reports(db), m_database(db)
{
}

platform::Status SessionRecordSets::Ready(platform::RecordSet& set, const std::string& index)
{
    if (!m_database.IsOpen())
        return platform::Status::Error("the report database is not open");
    if (!set.IsOpen()) {
        if (platform::Status status = set.Open(platform::RecordSetType::Table); !status)
            return status;
    }
    // Leaving an index that is already current spares the set a needless switch.
    if (set.GetCurrentIndex() != index)
        return set.SetCurrentIndex(index);
    return platform::Status::Ok();
}

void SessionRecordSets::CloseAll()
{
    requests.Close();
    patients.Close();
    reports.Close();
}
