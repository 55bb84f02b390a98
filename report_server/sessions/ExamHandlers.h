#pragma once
// The handlers of one examination request and its report: the fetch of request,
// patient and report as numbered report-record items, the report save, and the
// record of a performed examination. Free functions on the server's one thread,
// acting on a session's fields; database failures end the step and are logged,
// and what the client sees is only the replies described with each function.

#include "report_server/sessions/CClientSession.h"
#include "report_server/sessions/SessionRecordSets.h"

// Fetch (run command 2499): replies 2450, the items of the request, its patient
// and its report as 2450 + n, then 2499. An examination number without a request
// gives just 2450 and 2499. A database failure stops the replies (no 2499); a
// closed database replies nothing. Dates go as "%Y/%m/%d", a missing one as "".
void FetchExamination(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply);

// Report save (run command 2449): adds or edits the report row of the session's
// examination number with the seven report texts and result_status "0", and
// replies 2409 only once the row is stored. An empty examination number, a text
// that does not fit its column or any database failure stores nothing, sends
// nothing and is logged. True when the row was stored.
bool SaveReport(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply);

// Examination performed (run command 2249, no reply): writes ct_id, performed_by,
// STUDYUID, result_status "B" and the current time into the request. True when
// the request was found and stored.
bool RecordExamPerformed(SessionRecordSets& sets, const CClientSession& session);
