#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace daymark {

class SafePeriodNote;

// The period marks that the daily note keeps in its tag.
struct SafePeriodMarks {
    static constexpr std::int32_t kStart = 1;
    static constexpr std::int32_t kEnd = 2;
};

// The cycle and period lengths that the user's own period marks show: the
// mean, rounded to whole days, over the last six cycles marked. A gap
// between two marked starts counts as a cycle only within the cycle
// picker's range (20 to 40 days), so that a month left unmarked does not
// pass for one long cycle; a period runs from a marked start to the first
// marked end before the next start, both days included. None while the
// marks give no such cycle or period.
struct SafePeriodRecentAverages {
    static constexpr int kCycles = 6;
    static constexpr int kShortestCycle = 20;
    static constexpr int kLongestCycle = 40;
    static constexpr int kShortestPeriod = 2;
    static constexpr int kLongestPeriod = 10;
    // How far around today the notes are read: more than six of the
    // longest cycles.
    static constexpr int kDaysRead = 7 * kLongestCycle;

    std::optional<int> cycle;
    std::optional<int> days;

    static SafePeriodRecentAverages ofNotes(const std::vector<std::shared_ptr<SafePeriodNote>>& notes);
    // From the stored notes around the day of `now`.
    static SafePeriodRecentAverages recent(NSDate now);
};

}
