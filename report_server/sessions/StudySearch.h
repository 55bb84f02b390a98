#pragma once
// The study search: patients joined with their studies, narrowed by the non-empty
// fields of the session's study information record and its date range, at most
// kStudySearchRowLimit rows, each with its series and image counts. Runs on the
// server's one thread, a slice at a time (StudySearchRun), so a search over a
// large database lets the server answer other clients between slices: unless
// the criteria name a study or patient by its key, the studies are looked at
// kStudySearchChunk rowids a query, and every query is finished within its
// slice (no read is left open while other clients are served). Every criterion
// is a bound value, "contains" criteria match their text literally ('%' and '_'
// are no wildcards). A database failure ends the walk (logged); the counts
// reached and the end reply still go out.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/SessionRecordSets.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

inline constexpr int kStudySearchRowLimit = 2001;
inline constexpr std::int64_t kStudySearchChunk = 5000;

// The query of a session's criteria: SQL with ?N placeholders and their values
// (the conditions only; the run adds its range of studies and its limit).
struct StudySearchQuery {
    std::string sql;
    std::vector<platform::SqlValue> values;
    bool byKey = false;  // a criterion names the study or the patient: no chunks needed
};
StudySearchQuery BuildStudySearchQuery(const CClientSession& session);

// One search, answered a slice at a time: long 3 (0), per row 1001, 1000,
// 1002-1011, 1016 (modality), 1012-1014, long 1019 (series) and long 1020
// (images), then long 4 with the number of rows sent whole. Stops early when a
// 1020 reply cannot be queued.
class StudySearchRun {
public:
    StudySearchRun(SessionRecordSets& sets, const CClientSession& session);

    // Answers rows until the search is over (true, long 4 sent) or until
    // `until` has passed (false: call again).
    bool Continue(SessionReply& reply, std::chrono::steady_clock::time_point until);
    int Sent() const { return m_sent; }

private:
    struct Row {
        std::vector<std::pair<int, std::string>> fields;
        std::string studyUid;
    };
    bool FetchChunk();  // the next chunk's rows into m_rows; false on a failure
    void Finish(SessionReply& reply);

    SessionRecordSets& m_sets;
    StudySearchQuery m_query;
    bool m_begun = false;
    std::int64_t m_next = 0;     // rowids above this are still to be looked at
    std::int64_t m_last = 0;     // the largest rowid of the study table at the start
    std::deque<Row> m_rows;      // found, not yet answered
    int m_sent = 0;
    int m_found = 0;
    platform::Status m_status;
};

// The whole search at once (tests, callers that need no slices). Returns the
// number of rows sent, or -1 when nothing was done (database closed).
int RunStudySearch(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply);
