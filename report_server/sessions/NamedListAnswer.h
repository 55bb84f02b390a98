#pragma once
// One answer of the worklist (2549) or the reported list (2599) while it is made.
// The list's requests are read in slices, each slice one run of the list's query
// from just after the last request read, in the order of the class-and-time
// index (request time, then row), so no read of the database stays open from one
// slice to the next; a slice ends when its time or its rows are spent. Each row
// becomes the wire bytes of its replies as it is read (texts in GBK), kept in
// blocks of kBlockBytes so a long list never moves what it has made, and each
// slice's rows are put in entry order at its end. Once the window is read, the
// slices are merged as the answer goes out in pieces, in the order the requests
// were entered, the list's end code last; a request read twice (its time changed
// between two slices) goes out once, as it was read last. Server's one thread; a
// database failure ends the reading (logged), and what was read still goes out
// with the end code.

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
    // A row's replies, in byte block `block` from `begin` on. A block is larger
    // than kBlockBytes only to hold one row, and a row's values are bounded by
    // SQLite's length limit, so a place in a block fits 32 bits.
    struct Row {
        std::int64_t rowid;
        std::uint32_t block;
        std::uint32_t begin;
        std::size_t size;
    };
    // Rows of one slice in one block of rows, in entry order: [next, end) are
    // still to go out.
    struct Run {
        std::uint32_t block;
        std::uint32_t next;
        std::uint32_t end;
    };

public:
    static constexpr std::size_t kBlockBytes = 256 * 1024;
    static constexpr std::size_t kBlockRows = 16 * 1024;

    // What an answer fills, lent from one answer to the next so a list's rows do
    // not each grow fresh memory. Blocks are filled one after another and never
    // grow, so a long list never moves what it has made.
    struct Buffers {
        std::vector<std::vector<char>> blocks;  // the rows' replies in the order read
        std::vector<std::vector<Row>> rows;     // kBlockRows each, in the order read
        std::vector<Run> runs;                  // in the order read
        std::vector<std::size_t> merge;         // runs with rows left, a heap by their next row
        std::string piece;                      // the piece being queued
    };

    // list is DayList::Worklist or DayList::Reported.
    NamedListAnswer(DayList list, std::string examClass, const DayWindow& window, Buffers buffers = {});
    // Frees up to count of the blocks beyond the first keptBytes of them, so a
    // long answer's memory goes back a little at a time; true once none is left
    // beyond keptBytes.
    bool Shed(std::size_t keptBytes, std::size_t count);
    // The buffers back, emptied, for the next answer: no more than about keptBytes
    // of them.
    Buffers Release(std::size_t keptBytes);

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
    // Room for size more bytes of the row being made, in its block or, with the
    // row's bytes so far, in the next one; where they go.
    char* RoomFor(std::size_t size);
    // The block the next row goes into.
    std::vector<Row>& RowBlock();
    // The rows read since the last run become one, in entry order.
    void EndRun();
    // The merge of the runs set up.
    void Close();
    // The next row in entry order, each request once (as read last); none at the end.
    const Row* NextRow();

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
    std::size_t m_blocksUsed = 0;     // of m_buffers.blocks, the last one being filled
    std::size_t m_rowBegin = 0;       // of the row being made, in the last block used
    std::size_t m_rowBlocksUsed = 0;  // of m_buffers.rows, the last one being filled
    std::size_t m_runBegin = 0;       // in the last block of rows, the first row of no run yet
    const Row* m_held = nullptr;      // a row taken from the merge that did not fit its piece
    std::string m_end;                // the end code's message
    bool m_sent = false;              // all of it queued, or the link refused a piece
    std::string m_text;               // a value that is not stored as text, as text
    std::string m_gbk;                // a reply's text in GBK
};
