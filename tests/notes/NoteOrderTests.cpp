/*
 * Checks the ordering of two notes in memory, without a database. Each case pairs two notes built
 * by a small helper with the result expected from compare. Deadline decides first, then priority,
 * then the later modification, and most cases set the lower-ranking keys against the expected
 * result so that only the key under test can produce it.
 */
#include "Library/CalendarLib/NoteRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace daymark {
namespace {

// Sets just the three fields the ordering looks at and leaves the others at their defaults, so a
// difference in the result can only come from these arguments.
Note note(OptionalDate deadline, int priority, double modified)
{
    Note n;
    n.deadline = deadline;
    n.priority = priority;
    n.modified = NSDate::dateWithTimeIntervalSince1970(modified);
    return n;
}

OptionalDate at(double seconds)
{
    return NSDate::dateWithTimeIntervalSince1970(seconds);
}

TEST(NoteOrder, DeadlineThenPriorityThenLaterChange)
{
    const OptionalDate none = NSDate();
    struct Case {
        const char* name;
        Note a;
        Note b;
        NSComparisonResult order;
    };
    const Case cases[] = {
        { "earlier deadline first", note(at(100), 0, 1), note(at(200), 1, 9), NSOrderedAscending },
        { "a deadline before none", note(at(900), 0, 1), note(none, 1, 9), NSOrderedAscending },
        { "none after a deadline", note(none, 1, 9), note(at(900), 0, 1), NSOrderedDescending },
        { "same deadline: important first", note(at(100), 1, 1), note(at(100), 0, 9), NSOrderedAscending },
        { "no deadlines: important first", note(none, 0, 9), note(none, 1, 1), NSOrderedDescending },
        { "same priority: later change first", note(none, 0, 9), note(none, 0, 1), NSOrderedAscending },
        { "all the same", note(at(5), 1, 5), note(at(5), 1, 5), NSOrderedSame },
        // A missing date and the epoch both mean no deadline.
        { "missing and epoch tie on the deadline", note(std::nullopt, 0, 1), note(none, 0, 9), NSOrderedDescending },
        { "epoch and missing tie on the deadline", note(none, 0, 9), note(std::nullopt, 0, 1), NSOrderedAscending },
        { "missing after a deadline", note(std::nullopt, 1, 9), note(at(900), 0, 1), NSOrderedDescending },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.compare(c.b), c.order);
        // Swapping the notes must give the mirrored result. Negation does this because ascending
        // and descending are -1 and 1, and NSOrderedSame, being 0, stays as it is.
        EXPECT_EQ(c.b.compare(c.a), static_cast<NSComparisonResult>(-c.order));
    }
}

}
}
