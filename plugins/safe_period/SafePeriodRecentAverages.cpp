/*
 * Works out the average cycle and period length from the start and end marks in the user's notes.
 * recent picks the notes in a window around today, and ofNotes pairs up the marks and averages
 * what falls within the limits. An average with no usable values stays empty.
 */
#include "plugins/safe_period/SafePeriodRecentAverages.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "plugins/data/SafePeriodNote.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace daymark {

namespace {

constexpr double kDay = 86400;

// Local days as whole numbers, so that differences are day counts.
std::int64_t dayIndex(NSDate date) { return std::llround(getDatePart(date).timeIntervalSince1970() / kDay); }

// Halves round up: 28 and 29 average 28.5 and give 29.
std::optional<int> roundedMean(const std::vector<std::int64_t>& values, int lowest, int highest)
{
    if (values.empty())
        return std::nullopt;
    double sum = 0;
    for (auto value : values)
        sum += static_cast<double>(value);
    return std::clamp(static_cast<int>(std::lround(sum / static_cast<double>(values.size()))), lowest, highest);
}

}

SafePeriodRecentAverages SafePeriodRecentAverages::ofNotes(const std::vector<std::shared_ptr<SafePeriodNote>>& notes)
{
    // Sets drop repeated marks of one day and keep the days sorted, which the walk and lower_bound
    // below need.
    std::set<std::int64_t> starts;
    std::set<std::int64_t> ends;
    for (const auto& note : notes) {
        if (!note || !note->time)
            continue;
        if (note->tag & SafePeriodMarks::kStart)
            starts.insert(dayIndex(*note->time));
        if (note->tag & SafePeriodMarks::kEnd)
            ends.insert(dayIndex(*note->time));
    }

    std::vector<std::int64_t> cycles;
    std::vector<std::int64_t> periods;
    // Newest first, so that the last six of each are taken.
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        // In a reverse walk the previous iterator is the later start; the newest start has none
        // and so yields no cycle.
        auto next = start == starts.rbegin() ? std::optional<std::int64_t>() : std::optional(*std::prev(start));
        if (next && cycles.size() < kCycles) {
            const auto gap = *next - *start;
            if (gap >= kShortestCycle && gap <= kLongestCycle)
                cycles.push_back(gap);
        }
        // The first end on or after this start counts only if it comes before the next start. Both
        // days are included: day 100 to day 104 is 5 days. A length over the limit is skipped and
        // takes none of the places.
        auto end = ends.lower_bound(*start);
        if (end != ends.end() && (!next || *end < *next) && periods.size() < kCycles) {
            const auto length = *end - *start + 1;
            if (length <= kLongestPeriod)
                periods.push_back(length);
        }
    }
    return { roundedMean(cycles, kShortestCycle, kLongestCycle),
        roundedMean(periods, kShortestPeriod, kLongestPeriod) };
}

SafePeriodRecentAverages SafePeriodRecentAverages::recent(NSDate now)
{
    // Marks ahead of today count too: a note may be kept for a coming day.
    const NSDate today = getDatePart(now);
    return ofNotes(SafePeriodNote::notesFromDate(
        today.dateByAddingTimeInterval(-kDaysRead * kDay), today.dateByAddingTimeInterval(kDaysRead * kDay)));
}

}
