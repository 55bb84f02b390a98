#pragma once
// The study search: patients joined with their studies, narrowed by the non-empty
// fields of the session's study information record and its date range, at most
// kStudySearchRowLimit rows, each with its series and image counts. Runs on the
// server's one thread; every criterion is a bound value, "contains" criteria
// match their text literally ('%' and '_' are no wildcards). A database failure
// ends the walk (logged); the counts reached and the end reply still go out.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/SessionRecordSets.h"

#include <string>
#include <vector>

inline constexpr int kStudySearchRowLimit = 2001;

// The query of a session's criteria: SQL with ?N placeholders and their values.
struct StudySearchQuery {
    std::string sql;
    std::vector<platform::SqlValue> values;
};
StudySearchQuery BuildStudySearchQuery(const CClientSession& session);

// Replies long 3 (0), per row 1001, 1000, 1002-1011, 1016 (modality), 1012-1014,
// long 1019 (series) and long 1020 (images), then long 4 with the number of rows
// sent whole. Stops early when a 1020 reply cannot be queued. Returns that count,
// or -1 when nothing was done (database closed).
int RunStudySearch(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply);
