#include "Library/CalendarLib/NoteRecords.h"

namespace daymark {

bool Note::hasDeadline() const
{
    return deadline && deadline->timeIntervalSince1970() != 0;
}

NSComparisonResult Note::compare(const Note& other) const
{
    bool sameDeadline = deadline == other.deadline;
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
