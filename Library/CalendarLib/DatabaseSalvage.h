#pragma once

#include <string>

namespace daymark {

// What a salvage brought over from a damaged main database.
struct SalvagedRows {
    // Whether the fresh copy took the salvage (false: it holds what it held).
    bool written { false };
    // The user's rows now in the fresh copy, those marked deleted left out
    // of the count.
    int schedules { 0 };
    int notes { 0 };
    int calendars { 0 };
};

// Copies every row that can still be read from the damaged database at
// `damaged` into the fresh database at `fresh` (a copy of the package's
// file), each with its id and every column the two share, sync state
// included, so that what was never sent stays marked for sending.
//
// The damaged file is read through a scratch copy made beside `fresh`
// (with its write-ahead log, whose commits are the latest of the user's
// work), so the file kept for the user stays as it was. Tables are read by
// rowid, never through an index, and a stretch that cannot be read (a
// broken page, the part of a cut file that is gone) is stepped over to the
// next rows that can. A broken header is replaced, on the scratch copy,
// by the fresh file's. The schema version stays the fresh copy's; the
// expansion tables are dropped when schedules came over, so that the
// start-up builds them again from the schedules (a partly read expansion
// would hide days of a schedule for good).
SalvagedRows salvageRows(const std::string& damaged, const std::string& fresh);

}
