#include "Library/CalendarLib/NoteRecords.h"

namespace daymark {

bool Note::hasDeadline() const
{
    return deadline && deadline->timeIntervalSince1970() != 0;
}

NSComparisonResult Note::compare(const Note& other) const
{
    // A missing deadline and the epoch both mean "none" and tie, so that a
    // list mixing the two still sorts in a strict weak order.
    bool sameDeadline = deadline == other.deadline || (!hasDeadline() && !other.hasDeadline());
    if (!sameDeadline) {
        if (!hasDeadline())
            return NSOrderedDescending;
        if (!other.hasDeadline())
            return NSOrderedAscending;
        return compareDates(deadline, other.deadline);
    }
    if (priority != other.priority)
        return priority > other.priority ? NSOrderedAscending : NSOrderedDescending;
    // The later change sorts first.
    return compareDates(other.modified, modified);
}

}
