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
    m_buffers.runs.clear();
    m_buffers.merge.clear();
    m_end.resize(pair_wire::kHeaderSize);
    pair_wire::WriteHeader(m_end.data(), {static_cast<std::int32_t>(m_list), 0, pair_wire::PAIR_TYPE_TEXT});
}

namespace {

template <typename Blocks>
std::size_t BytesOf(const Blocks& blocks)
{
    std::size_t bytes = 0;
    for (const auto& block : blocks)
        bytes += block.capacity() * sizeof(block[0]);
    return bytes;
}

}  // namespace

bool NamedListAnswer::Shed(std::size_t keptBytes, std::size_t count)
{
    // The answer's own pointers into its blocks are no longer used once it is out.
    m_held = nullptr;
    std::size_t bytes = BytesOf(m_buffers.blocks) + BytesOf(m_buffers.rows);
    const auto shed = [&](auto& blocks) {
        for (; count > 0 && bytes > keptBytes && !blocks.empty(); --count) {
            bytes -= blocks.back().capacity() * sizeof(blocks.back()[0]);
            blocks.pop_back();
        }
    };
    shed(m_buffers.blocks);
    shed(m_buffers.rows);
    return bytes <= keptBytes;
}

NamedListAnswer::Buffers NamedListAnswer::Release(std::size_t keptBytes)
{
    Buffers buffers = std::move(m_buffers);
    // Blocks are kept, emptied, while they fit the budget.
    std::size_t kept = 0;
    const auto keep = [&kept, keptBytes](auto& blocks) {
        std::size_t count = 0;
        for (; count < blocks.size(); ++count) {
            const std::size_t bytes = blocks[count].capacity() * sizeof(blocks[count][0]);
            if (kept + bytes > keptBytes)
                break;
            kept += bytes;
            blocks[count].clear();
        }
        blocks.resize(count);
    };
    keep(buffers.rows);
    keep(buffers.blocks);
    buffers.runs.clear();
    buffers.merge.clear();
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
                const std::int64_t row = query->ColumnInt64(kRowId);
                m_fromRow = row < std::numeric_limits<std::int64_t>::max() ? row + 1 : row;
                query->Reset();
                EndRun();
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
    std::vector<Row>& rows = RowBlock();
    m_rowBegin = m_blocksUsed > 0 ? m_buffers.blocks[m_blocksUsed - 1].size() : 0;
    // A request without an exam number has the empty text; one without a patient
    // row (NULL) no name reply.
    AppendText(m_examCode, ReplyTextOf(row, kExamNo).value_or(std::string_view()));
    if (const std::optional<std::string_view> name = ReplyTextOf(row, kName))
        AppendText(m_nameCode, *name);
    AppendDate(row);
    const std::vector<char>& block = m_buffers.blocks[m_blocksUsed - 1];
    rows.push_back({row.ColumnInt64(kRowId), static_cast<std::uint32_t>(m_blocksUsed - 1),
                    static_cast<std::uint32_t>(m_rowBegin), block.size() - m_rowBegin});
}

std::vector<NamedListAnswer::Row>& NamedListAnswer::RowBlock()
{
    std::vector<std::vector<Row>>& blocks = m_buffers.rows;
    if (m_rowBlocksUsed == 0 || blocks[m_rowBlocksUsed - 1].size() == kBlockRows) {
        // A run lies in one block of rows.
        EndRun();
        if (m_rowBlocksUsed == blocks.size())
            blocks.emplace_back();
        blocks[m_rowBlocksUsed].clear();
        blocks[m_rowBlocksUsed].reserve(kBlockRows);
        ++m_rowBlocksUsed;
        m_runBegin = 0;
    }
    return blocks[m_rowBlocksUsed - 1];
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
    char* message = RoomFor(pair_wire::kHeaderSize + gbk.size());
    pair_wire::WriteHeader(message, {command, static_cast<std::int32_t>(gbk.size()), pair_wire::PAIR_TYPE_TEXT});
    gbk.copy(message + pair_wire::kHeaderSize, gbk.size());
}

char* NamedListAnswer::RoomFor(std::size_t size)
{
    std::vector<std::vector<char>>& blocks = m_buffers.blocks;
    if (m_blocksUsed == 0 || blocks[m_blocksUsed - 1].capacity() - blocks[m_blocksUsed - 1].size() < size) {
        // The next block, lent by an earlier answer or new; what the row has so far
        // moves along, so a row's bytes lie together.
        const std::size_t made = m_blocksUsed > 0 ? blocks[m_blocksUsed - 1].size() - m_rowBegin : 0;
        const std::size_t needed = std::max(kBlockBytes, made + size);
        if (m_blocksUsed == blocks.size())
            blocks.emplace_back();
        std::vector<char>& next = blocks[m_blocksUsed];
        next.clear();
        next.reserve(needed);
        if (made > 0) {
            std::vector<char>& last = blocks[m_blocksUsed - 1];
            next.insert(next.end(), last.begin() + static_cast<std::ptrdiff_t>(m_rowBegin), last.end());
            last.resize(m_rowBegin);
        }
        m_rowBegin = 0;
        ++m_blocksUsed;
    }
    std::vector<char>& block = blocks[m_blocksUsed - 1];
    const std::size_t at = block.size();
    block.resize(at + size);
    return block.data() + at;
}

void NamedListAnswer::EndRun()
{
    if (m_rowBlocksUsed == 0)
        return;
    std::vector<Row>& rows = m_buffers.rows[m_rowBlocksUsed - 1];
    if (m_runBegin == rows.size())
        return;
    // Within one run of the query each request comes once.
    std::sort(rows.begin() + static_cast<std::ptrdiff_t>(m_runBegin), rows.end(),
              [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    m_buffers.runs.push_back({static_cast<std::uint32_t>(m_rowBlocksUsed - 1), static_cast<std::uint32_t>(m_runBegin),
                              static_cast<std::uint32_t>(rows.size())});
    m_runBegin = rows.size();
}

namespace {

// Orders a heap of runs so its front is the run whose next row comes first:
// the lower row, and of one row read twice the earlier read.
template <typename Rows, typename Runs>
auto LaterInMerge(const Rows& rows, const Runs& runs)
{
    return [&rows, &runs](std::size_t a, std::size_t b) {
        const std::int64_t ra = rows[runs[a].block][runs[a].next].rowid;
        const std::int64_t rb = rows[runs[b].block][runs[b].next].rowid;
        return ra > rb || (ra == rb && a > b);
    };
}

}  // namespace

void NamedListAnswer::Close()
{
    EndRun();
    m_readWhole = true;
    std::vector<std::size_t>& merge = m_buffers.merge;
    for (std::size_t run = 0; run < m_buffers.runs.size(); ++run)
        merge.push_back(run);
    std::make_heap(merge.begin(), merge.end(), LaterInMerge(m_buffers.rows, m_buffers.runs));
}

const NamedListAnswer::Row* NamedListAnswer::NextRow()
{
    std::vector<std::size_t>& merge = m_buffers.merge;
    std::vector<Run>& runs = m_buffers.runs;
    const auto later = LaterInMerge(m_buffers.rows, runs);
    // Takes the next row of the run in front; the run goes back while it has more.
    const auto take = [&]() -> const Row* {
        std::pop_heap(merge.begin(), merge.end(), later);
        Run& run = runs[merge.back()];
        const Row* row = &m_buffers.rows[run.block][run.next++];
        if (run.next < run.end)
            std::push_heap(merge.begin(), merge.end(), later);
        else
            merge.pop_back();
        return row;
    };
    if (merge.empty())
        return nullptr;
    const Row* row = take();
    // A request read again in a later slice goes out as read there.
    while (!merge.empty() && m_buffers.rows[runs[merge.front()].block][runs[merge.front()].next].rowid == row->rowid)
        row = take();
    return row;
}

bool NamedListAnswer::Send(ISessionLink& link, std::int32_t connection, std::size_t maxBytes)
{
    if (!m_readWhole)
        return false;
    if (m_sent)
        return true;
    std::string& piece = m_buffers.piece;
    piece.clear();
    const Row* row = m_held ? m_held : NextRow();
    for (; row; row = NextRow()) {
        if (!piece.empty() && piece.size() + row->size > maxBytes)
            break;
        piece.append(m_buffers.blocks[row->block].data() + row->begin, row->size);
    }
    m_held = row;
    if (!m_held)
        piece += m_end;
    m_sent = !link.SendWire(connection, piece) || !m_held;
    return m_sent;
}
