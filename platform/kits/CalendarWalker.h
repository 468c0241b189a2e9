#pragma once

#include "platform/kits/ICalendarFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

struct WalkQuery;
struct WalkAnswer;

// The walks of one calendar's rules (repeat, exclusion and further rules,
// changes of the following occurrences, zones), done apart from this
// program: a reader process of the walker kind (ReaderProcess.h) reads
// the calendar's events as the program reads them, then stays and
// answers each query with the occurrences it finds, within the query's
// budget of CPU time. The first walker reads the calendar's file itself,
// at the same time as the reader whose records the program parses, so
// that its reading adds nothing to the wait for a file's first view; it
// is used once the entries it read are known to be the program's (by
// their digest). A walker started later reads the records the reader
// handed back, as the program read them. The walker stops itself at the budget; since one step of
// libical's can run for minutes, the walker's CPU time is also watched
// from here and the walker ended past the budget (the event it was
// walking is then named from a page both share). A query after an end
// starts a new walker.
class CalendarWalker {
public:
    // `file` (when not -1): the calendar's file, read by a walker started
    // at once; it is duplicated, and read by position.
    explicit CalendarWalker(int file = -1);
    ~CalendarWalker();
    CalendarWalker(const CalendarWalker&) = delete;
    CalendarWalker& operator=(const CalendarWalker&) = delete;

    enum class Outcome {
        Answered, // the answer (whose cutAt names an event the walker cut itself)
        Ended, // ended past its budget, or it failed: cutAt names the event it walked
        NotRun, // could not start, or the program is closing
    };
    struct Result {
        Outcome outcome { Outcome::NotRun };
        std::shared_ptr<WalkAnswer> answer;
        std::optional<std::uint32_t> cutAt;
    };
    // Takes the calendar's texts (as the reader handed them back; the
    // scan is left without them) and its zones' changes as the reader
    // walked them, which its thread keeps in a file of its own for each
    // later walker to read once it has answered a query, and the digest of
    // the entries the program read from them (entriesDigest). Queries are
    // asked after it.
    void hand(icalfiles::CalendarScan& scan, const icalfiles::FileZones& zones, std::uint64_t digest);

    // Hands the query to the walker's thread; `done` is called there with
    // the result.
    void ask(const WalkQuery& query, std::function<void(Result)> done);

    // Walkers started so far, in this process, and the most CPU time one
    // query took in a walker since the last reset (tests).
    static std::size_t started();
    static double mostQueryCpuSeconds();
    static void resetQueryCpu();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
