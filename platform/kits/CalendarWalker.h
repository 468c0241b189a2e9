#pragma once

#include "platform/kits/ICalendarFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

struct WalkQuery;
struct WalkAnswer;

// The walks of one calendar's rules (repeat, exclusion and further rules,
// changes of the following occurrences, zones), done apart from this
// program: a reader process of the walker kind (ReaderProcess.h) takes
// the calendar's events from the records a reader handed back, as the
// program takes them, then stays and answers each query with the
// occurrences it finds, within the query's budget of CPU time. The first
// walker of a file is fed the reader's records as they come (feed), so
// that it has the events as soon as the program has them and parses
// nothing again; it is used once the entries it took are known to be the
// program's (by their digest). A walker started later reads the file's
// zones as the reader walked them and the calendars' texts the reader
// handed back, from a file this side keeps. The walker stops itself at the
// budget; since one step of libical's can run for minutes, the walker's
// CPU time is also watched from here and the walker ended past the budget
// (the event it was walking is then named from a page both share). A
// query after an end starts a new walker.
class CalendarWalker {
public:
    // `fed`: the reader's records are fed to it as they come (feed), to a
    // walker started at once.
    explicit CalendarWalker(bool fed = false);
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
    // A record as the reader handed it back, whole, in the order it came.
    // Called on the thread that takes the reader's records; it waits while
    // the walker is behind.
    void feed(std::string_view record);
    // Every record has been fed (`whole`), or the reader that handed them
    // was ended (what is not sent yet goes: the walker fed then finds
    // other entries than the program's, and makes way for one over the
    // texts handed).
    void endFeed(bool whole);

    // Takes the calendar's texts (as the reader handed them back; the
    // scan is left without them) and its zones' changes as the reader
    // walked them, which its thread keeps in a file of its own for each
    // walker to read that is not fed, once the first has answered a query,
    // and the digest of the entries the program read from them
    // (entriesDigest). Queries are asked after it.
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
