#pragma once
// One answer of the worklist (2549) or the reported list (2599) while it is made.
// The list's requests are read in slices, each slice one run of the list's query
// from just after the last request read, in the order of the class-and-time
// index (request time, then row), so no read of the database stays open from one
// slice to the next; a slice ends when its time or its rows are spent. Each row
// becomes the wire bytes of its replies as it is read (texts in GBK). Once the
// window is read, the rows go out in the order their requests were entered, in
// pieces, the list's end code last; a request read twice (its time changed
// between two slices) goes out once, as it was read last. Server's one thread; a database failure
// ends the reading (logged), and what was read still goes out with the end code.

#include "platform/records/Database.h"
#include "report_server/database/RequestDates.h"
#include "report_server/sessions/ISessionLink.h"
#include "report_server/sessions/ListHandlers.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// How much of a list one turn of the server's loop reads at most.
struct ListSlice {
    std::chrono::microseconds time{5000};
    std::size_t rows = std::numeric_limits<std::size_t>::max();
};

class NamedListAnswer {
    struct Row {
        std::int64_t rowid;
        std::size_t begin;  // its replies in bytes
        std::size_t size;
    };

public:
    // What an answer fills, lent from one answer to the next so a list's rows do
    // not each grow fresh memory.
    struct Buffers {
        std::vector<char> bytes;  // the rows' replies in the order read (the first m_size)
        std::vector<Row> rows;
        std::string piece;     // a piece gathered from rows that lie apart
    };

    // list is DayList::Worklist or DayList::Reported.
    NamedListAnswer(DayList list, std::string examClass, const DayWindow& window, Buffers buffers = {});
    // The buffers back, emptied, for the next answer.
    Buffers Release();

    // Reads the next slice of rows; true once every row is read or reading failed.
    bool Read(platform::Database& db, const ListSlice& slice);
    bool ReadWhole() const { return m_readWhole; }

    // Queues the next piece of the read answer, up to about maxBytes (at least one
    // row); true once all of it, end code included, is queued, or when the link
    // refused a piece (the connection is gone).
    bool Send(ISessionLink& link, std::int32_t connection, std::size_t maxBytes);

private:
    void AppendRow(const platform::Statement& row);
    std::optional<std::string_view> ReplyTextOf(const platform::Statement& row, int column);
    void AppendText(std::int32_t command, std::string_view utf8);
    void AppendDate(const platform::Statement& row);
    void AppendMessage(std::int32_t command, std::string_view gbk);
    // Rows in the order of their requests' entry, each once; the end code after them.
    void Close();

    DayList m_list;
    std::int32_t m_examCode, m_nameCode, m_dateCode;
    std::string m_examClass;
    std::string m_upper;
    // Where the next slice begins: at this request time (the lower bound of its
    // query), from this row on (rows of that time before it were read already).
    platform::SqlValue m_fromTime;
    std::optional<std::string> m_fromTimeText;
    std::int64_t m_fromRow = std::numeric_limits<std::int64_t>::min();
    bool m_readWhole = false;

    Buffers m_buffers;
    std::size_t m_size = 0;  // of m_buffers.bytes in use
    bool m_inOrder = true;   // the rows lie in the bytes back to back as they go out
    std::size_t m_next = 0;  // the first row not yet queued
    std::string m_text;      // a value that is not stored as text, as text
    std::string m_gbk;       // a reply's text in GBK
};
