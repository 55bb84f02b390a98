#include "report_server/sessions/NamedListAnswer.h"

#include "message_link/CommandCodes.h"
#include "message_link/PairMessage.h"
#include "platform/core/Log.h"
#include "platform/records/ValueText.h"

#include <algorithm>
#include <optional>
#include <utility>

using namespace link_commands;
using platform::Status;

namespace {

using Clock = std::chrono::steady_clock;

// The condition a request's report puts on its place in the list, as SQL over
// master_index: the worklist takes requests without a report, the reported list
// those whose report (the first of its number) is in state "0". Tested in the
// window's query, so no request of the window costs a seek of report_index.
std::string ReportCondition(DayList list)
{
    switch (list) {
    case DayList::Worklist:
        return " AND NOT EXISTS (SELECT 1 FROM report_index AS r WHERE r.exam_no IS master_index.exam_no)";
    case DayList::Reported:
        return " AND (SELECT r.result_status FROM report_index AS r WHERE r.exam_no IS master_index.exam_no"
               " ORDER BY r.rowid LIMIT 1) = '0'";
    case DayList::WithoutImages:
        break;
    }
    return {};
}

// The query of a named day list from a request time on: the requests of class
// ?1 with request times from ?2 up to ?3 that the list takes, in the order of
// the class-and-time index (time, then row: a slice goes on where the last one
// stopped, and SQLite sorts nothing), each with the name of its patient: the
// first patient row with the same ID (both without one alike), as a seek of
// patient_index by ID finds it; NULL when there is no such patient, an empty text
// for a patient without a name. Made once for each list.
const std::string& NamedListSql(DayList list)
{
    const auto make = [](DayList which) {
        return "SELECT master_index.exam_no, master_index.req_date_time, "
               "CASE WHEN p.rowid IS NULL THEN NULL ELSE ifnull(p.Name, '') END, master_index.rowid "
               "FROM master_index LEFT JOIN patient_index AS p ON p.rowid = "
               "(SELECT q.rowid FROM patient_index AS q WHERE q.PatientID IS master_index.PatientID "
               "ORDER BY q.rowid LIMIT 1) "
               "WHERE master_index.exam_class = ?1 AND master_index.req_date_time >= ?2 "
               "AND master_index.req_date_time <= ?3" +
               ReportCondition(which) + " ORDER BY master_index.req_date_time, master_index.rowid";
    };
    static const std::string worklist = make(DayList::Worklist);
    static const std::string reported = make(DayList::Reported);
    return list == DayList::Worklist ? worklist : reported;
}

enum Column { kExamNo, kRequestTime, kName, kRowId };

}  // namespace

NamedListAnswer::NamedListAnswer(DayList list, std::string examClass, const DayWindow& window, Buffers buffers)
    : m_list(list),
      m_examCode(list == DayList::Worklist ? CMD_WORKLIST_ROW_EXAM_NO : CMD_REPORTED_LIST_ROW_EXAM_NO),
      m_nameCode(list == DayList::Worklist ? CMD_WORKLIST_ROW_NAME : CMD_REPORTED_LIST_ROW_NAME),
      m_dateCode(list == DayList::Worklist ? CMD_WORKLIST_ROW_DATE : CMD_REPORTED_LIST_ROW_DATE),
      m_examClass(std::move(examClass)),
      m_upper(window.UpperText()),
      m_fromTime(window.LowerText()),
      m_buffers(std::move(buffers))
{
    m_buffers.rows.clear();
}

NamedListAnswer::Buffers NamedListAnswer::Release()
{
    Buffers buffers = std::move(m_buffers);
    buffers.rows.clear();
    buffers.piece.clear();
    return buffers;
}

bool NamedListAnswer::Read(platform::Database& db, const ListSlice& slice)
{
    if (m_readWhole)
        return true;
    Status status = Status::Error("the report database is not open");
    platform::Statement* query = db.IsOpen() ? db.Cached(NamedListSql(m_list), &status) : nullptr;
    if (query)
        status = query->Bind({m_examClass, m_fromTime, m_upper});
    if (query && status) {
        const Clock::time_point end = Clock::now() + slice.time;
        // A slice that goes on from an earlier one begins at the time the last
        // one stopped at: the rows of that time read already come first, again.
        bool readAlready = m_fromRow != std::numeric_limits<std::int64_t>::min();
        std::size_t rows = 0;
        platform::Statement::StepResult step;
        while ((step = query->Step()) == platform::Statement::StepResult::Row) {
            if (readAlready) {
                readAlready = query->ColumnTextView(kRequestTime) == m_fromTimeText;
                if (readAlready && query->ColumnInt64(kRowId) < m_fromRow)
                    continue;
                readAlready = false;
            }
            AppendRow(*query);
            ++rows;
            if (rows >= slice.rows || (rows % 32 == 0 && Clock::now() >= end)) {
                // The next slice begins after this row.
                const std::optional<std::string_view> time = query->ColumnTextView(kRequestTime);
                m_fromTimeText = time ? std::optional<std::string>(*time) : std::nullopt;
                m_fromTime = query->Column(kRequestTime);
                const std::int64_t row = m_buffers.rows.back().rowid;
                m_fromRow = row < std::numeric_limits<std::int64_t>::max() ? row + 1 : row;
                query->Reset();
                return false;
            }
        }
        status = step == platform::Statement::StepResult::Error ? query->LastError() : Status::Ok();
        query->Reset();
    }
    if (!status)
        LOG_ERROR("day list: " << status.text());
    Close();
    return true;
}

void NamedListAnswer::AppendRow(const platform::Statement& row)
{
    const std::size_t begin = m_size;
    // A request without an exam number has the empty text; one without a patient
    // row (NULL) no name reply.
    AppendText(m_examCode, ReplyTextOf(row, kExamNo).value_or(std::string_view()));
    if (const std::optional<std::string_view> name = ReplyTextOf(row, kName))
        AppendText(m_nameCode, *name);
    AppendDate(row);
    m_buffers.rows.push_back({row.ColumnInt64(kRowId), begin, m_size - begin});
}

// A stored value as the text of its reply: a text (or bytes) as it is, a number
// written out; none for NULL.
std::optional<std::string_view> NamedListAnswer::ReplyTextOf(const platform::Statement& row, int column)
{
    if (const std::optional<std::string_view> text = row.ColumnTextView(column))
        return text;
    const platform::SqlValue value = row.Column(column);
    if (platform::IsNull(value))
        return std::nullopt;
    m_text = platform::ValueText(value);
    return m_text;
}

// A reply of UTF-8 text, in GBK; text without a byte above 0x7F is its own GBK.
void NamedListAnswer::AppendText(std::int32_t command, std::string_view utf8)
{
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        AppendMessage(command, utf8);
    else
        AppendMessage(command, ReplyGbk(command, utf8, m_gbk));
}

// The day of the stored request time; a value that is not a date (logged) or
// none gives an empty day.
void NamedListAnswer::AppendDate(const platform::Statement& row)
{
    std::optional<platform::DateTime> time;
    const std::optional<std::string_view> text = row.ColumnTextView(kRequestTime);
    if (text)
        time = platform::DateTime::FromText(*text);
    if (!time) {
        if (text || !platform::IsNull(row.Column(kRequestTime)))
            LOG_WARNING("master_index: value of column req_date_time is not of its type");
        AppendMessage(m_dateCode, {});
        return;
    }
    // A date stored as "YYYY-MM-DD..." has its day in those digits; others are
    // written from the date read.
    const std::string_view day = text->substr(0, 10);
    const auto digits = [&day](std::size_t at, std::size_t count) {
        return std::all_of(day.begin() + at, day.begin() + at + count, [](char c) { return c >= '0' && c <= '9'; });
    };
    if (day.size() == 10 && day[4] == '-' && day[7] == '-' && digits(0, 4) && digits(5, 2) && digits(8, 2)) {
        char slashed[10];
        day.copy(slashed, 10);
        slashed[4] = slashed[7] = '/';
        AppendMessage(m_dateCode, {slashed, sizeof slashed});
    } else {
        AppendMessage(m_dateCode, SlashDate(time));
    }
}

void NamedListAnswer::AppendMessage(std::int32_t command, std::string_view gbk)
{
    // The buffer grows by doubling and is written in place: a row's three
    // messages cost no more than their bytes.
    std::vector<char>& bytes = m_buffers.bytes;
    const std::size_t size = pair_wire::kHeaderSize + gbk.size();
    if (bytes.size() - m_size < size)
        bytes.resize(std::max(2 * bytes.size(), m_size + size + 4096));
    char* message = bytes.data() + m_size;
    pair_wire::WriteHeader(message, {command, static_cast<std::int32_t>(gbk.size()), pair_wire::PAIR_TYPE_TEXT});
    gbk.copy(message + pair_wire::kHeaderSize, gbk.size());
    m_size += size;
}

void NamedListAnswer::Close()
{
    m_readWhole = true;
    std::vector<Row>& rows = m_buffers.rows;
    const auto outOfOrder = [](const Row& a, const Row& b) { return a.rowid >= b.rowid; };
    if (std::adjacent_find(rows.begin(), rows.end(), outOfOrder) != rows.end()) {
        // Requests are read by time; their list is in the order they were entered.
        // A request read twice goes out as it was read last, as it stands now.
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return a.rowid < b.rowid || (a.rowid == b.rowid && a.begin < b.begin); });
        std::size_t kept = 0;
        for (const Row& row : rows) {
            if (kept > 0 && rows[kept - 1].rowid == row.rowid)
                rows[kept - 1] = row;
            else
                rows[kept++] = row;
        }
        rows.resize(kept);
        m_inOrder = false;
    }
    const std::size_t begin = m_size;
    AppendMessage(static_cast<std::int32_t>(m_list), {});
    m_buffers.rows.push_back({std::numeric_limits<std::int64_t>::max(), begin, m_size - begin});
}

bool NamedListAnswer::Send(ISessionLink& link, std::int32_t connection, std::size_t maxBytes)
{
    if (!m_readWhole)
        return false;
    if (m_next >= m_buffers.rows.size())
        return true;
    std::size_t last = m_next;  // one past the last row of the piece
    std::size_t bytes = 0;
    while (last < m_buffers.rows.size() && (bytes == 0 || bytes + m_buffers.rows[last].size <= maxBytes))
        bytes += m_buffers.rows[last++].size;
    std::string_view piece;
    if (m_inOrder) {
        piece = std::string_view(m_buffers.bytes.data() + m_buffers.rows[m_next].begin, bytes);
    } else {
        m_buffers.piece.clear();
        for (std::size_t i = m_next; i < last; ++i)
            m_buffers.piece.append(m_buffers.bytes.data() + m_buffers.rows[i].begin, m_buffers.rows[i].size);
        piece = m_buffers.piece;
    }
    m_next = link.SendWire(connection, piece) ? last : m_buffers.rows.size();
    return m_next >= m_buffers.rows.size();
}
