#pragma once
// The list requests of the report server: the list of requests without images of
// one examination class, the reported examinations of a study's patient, and the
// lookup of a request by its request number (which may attach a study to it); the
// other two day lists are NamedListAnswer's. Free functions on the server's one
// thread acting on a session's fields. A database failure ends the walk over the
// rows and is logged; each function says which end reply still follows. A closed
// database replies nothing, except for 2649.

#include "report_server/sessions/CClientSession.h"
#include "report_server/database/RequestDates.h"
#include "report_server/sessions/SessionRecordSets.h"

#include <cstdint>

enum class DayList : std::int32_t {
    Worklist = 2549,    // requests without report: rows 2548 exam_no, 2547 Name, 2546 date
    Reported = 2599,    // requests whose report is in state "0": rows 2598, 2597, 2596
    WithoutImages = 3049,  // requests without study: rows 3048-3043
};

// 3049: the requests without images of the session's window, then 3049 with an
// empty text (also after a database failure). today is the base date of an
// empty dateText. The worklist and the reported list are NamedListAnswer's.
void ListRequestsWithoutImages(SessionRecordSets& sets, const CClientSession& session, const CalendarDate& today,
                               SessionReply& reply);

// 2649: rows 2648 exam_no, 2647 Name, 2646 date for each request of the study's
// patient whose report exists and is not in state "0"; always ends with 2649.
void ListStudyPatientExams(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply);

// 2699: the request whose ct_id is the session's examNo in its examClass: 2650,
// and when its patient exists 2651-2658; then 2699 with the session's studyUid,
// which is written into the request when it is not empty and differs.
void LookUpRequest(SessionRecordSets& sets, const CClientSession& session, SessionReply& reply);
