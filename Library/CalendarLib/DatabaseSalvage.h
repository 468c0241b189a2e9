#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace daymark {

// What a salvage brought over from a damaged main database.
struct SalvagedRows {
    // Whether the salvage ran to its end and the fresh copy took what it
    // found, if anything. False when it could not run: no room for its
    // scratch copy, or for the rows in the fresh copy (which then holds what
    // it held).
    bool written { false };
    // The rows read from the damaged file into the fresh copy, those marked
    // deleted left out of the count.
    int schedules { 0 };
    int notes { 0 };
    int calendars { 0 };
    // Schedules, notes and calendars found but left out: their stored
    // bytes break (an overflow chain that loops, or runs into another
    // row's pages) before a column that identifies them, their values do
    // not read as the store writes them, or their page cannot be told to
    // one of the three tables.
    int lost { 0 };
    // Of those counted above, the ones that came back without some later
    // column: their bytes break after every column that identifies them.
    int partial { 0 };
    // By table (schedule, note, calendar): the ids of the rows left out,
    // and of those that came back in part (those marked deleted too).
    std::map<std::string, std::set<std::int64_t>> lostIds;
    std::map<std::string, std::set<std::int64_t>> partialIds;
    // Of those counted lost, rows of pages whose table could not be told
    // (one of the tables salvaged, but not which).
    int unplaced { 0 };
    // Rows of every other table salvaged (a schedule's alarms, exceptions
    // and shares, the users of calendars and schedules; a plug-in store's
    // tables) found but left out; their ids are in lostIds by table.
    int otherLost { 0 };
    // The rows read into every other table (those marked deleted left
    // out): a plug-in store's birthdays, cars and reminders.
    int otherRows { 0 };
};

// Copies every row that can still be read from the damaged database at
// `damaged` into the fresh database at `fresh` (a copy of the package's
// file), each with its id and every column the two share, sync state
// included, so that what was never sent stays marked for sending.
//
// The damaged file is read where it is, without being written, when its
// header is sound; otherwise through a scratch copy made beside `fresh`
// (with its write-ahead log, whose commits are the latest of the user's
// work), whose broken header is replaced by the fresh file's. Tables are
// first walked by rowid, never through an index, and a stretch that cannot
// be read (a broken page, the part of a cut file that is gone) is stepped
// over to the next rows that can. Then every table-leaf page of the file is
// read from its bytes, for the rows that the walk could not reach (under a
// broken interior or root page, or every row when page 1 with the schema is
// broken: the package's schema then says where the tables begin); see
// DatabasePages. Both read the file with the page size under which its
// pages read best, whatever its header says.
//
// Every schedule, note and calendar whose cell lies on a table-leaf page
// the salvage reads (not one the freelist names) is accounted for: brought
// back whole, brought back in part, or counted lost (SalvagedRows). No
// value is ever taken from bytes past a break: a row whose overflow chain
// is broken (a page twice, one on the freelist, one of a b-tree or of
// another row's chain, a chain that ends early or names no first page, one
// that skipped a page of its own) is never read through SQLite, which
// would make its later columns of whatever bytes the chain leads to; it
// keeps the values before the break, with its own id, as long as every
// column that identifies it lies before the break (its sync state; in a
// table with a uuid, the uuid and any other uuid it held, a schedule's
// calendar_uuid), and is otherwise left out and counted lost. Pages that
// chains run into go to the chain whose record then reads as the store
// writes it (see DatabasePages), under a uuid that the table's unique index
// gives no other row; where that cannot be told, both rows are broken
// there. Every row read from the pages, whole or in part, is kept only as
// the store writes its rows: no more values than its table has columns,
// each of a kind its column stores, integers within the range of the
// record field that every writer stores them from (a flag 0 or 1, a note's
// state or priority 32 bits), texts valid UTF-8, the sync state and every uuid a text or
// none (the server's are stored as sent); one that is not is left out and
// counted lost. A table whose columns, as the damaged schema reads, are not the
// package's is read from its pages by the package's columns.
// The schema version stays the fresh copy's; the expansion
// tables are dropped when schedules came over, so that the start-up builds
// them again from the schedules (a partly read expansion would hide days
// of a schedule for good).
SalvagedRows salvageRows(const std::string& damaged, const std::string& fresh);

// A seam for tests: asked before the salvage copies a damaged file (its
// path) to read it; answering false makes the copy fail as on a full disk.
void setSalvageCopyHook(std::function<bool(const std::string& file)> hook);

}
