#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

// What the program's own write-ahead logs are known by: the salts of the
// header of every log it begins beside a database, kept in a small private
// file beside it ("<file>-logmark").
//
// SQLite ties a log to no file: a log of another database put beside one is
// replayed into it when its pages fit. Each log SQLite begins draws new
// salts (the first of them one more than the log before's, the second at
// random, or both at random when no log was there), and every frame it
// replays bears them. The program's connections go through a layer under
// SQLite that writes the new salts into the mark, and syncs it, before the
// header that bears them reaches the log: no commit is ever in a log the
// mark does not name. The mark keeps the salts of the log before as well,
// so that a stop between its write and the header's finds the older log
// (whose frames are all in the file by then, since a log begins anew only
// then) still named.
//
// The mark also holds the number that the database's header bore (its
// bytes 60-63) when the log began: a mark is only for the file that bears
// that number, not for one put in its place.
struct LogMark {
    std::int32_t number { 0 };
    // Oldest first; at most two.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> salts;

    bool names(std::uint32_t salt1, std::uint32_t salt2) const;
};

std::string logMarkPath(const std::string& databasePath);

// The mark beside the database at path; none when there is none, or it is
// not whole (a stop while it was written), or not a regular file of the
// user's.
std::optional<LogMark> readLogMark(const std::string& databasePath);

// Makes the layer that keeps the marks SQLite's default, over the one that
// was the default (once per process; every connection opened after it
// goes through it).
void installLogMarking();

// For tests that stop the program between the steps of a log's beginning:
// called with the log's path after its mark is synced (its header not yet
// written), and again once the header is written.
enum class LogHeaderStep { MarkWritten, HeaderWritten };
void setLogHeaderHook(std::function<void(LogHeaderStep, const std::string& logPath)> hook);

}
