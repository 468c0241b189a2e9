#pragma once

#include "platform/foundation/NSDate.h"

#include <optional>
#include <string>

namespace daymark {

// Field types shared by the store's records. A text field keeps "none"
// (stored as NULL) apart from the empty text; an instant field keeps
// "none" apart from 1970-01-01 00:00:00 UTC, which the row conversion and
// the stored forms use for "no date".
using OptionalText = std::optional<std::string>;
using OptionalDate = std::optional<NSDate>;

// Orders two possibly missing instants: none sorts before every instant,
// two nones are the same. Sorting a list that holds records without a start
// therefore stays a strict weak order.
inline NSComparisonResult compareDates(const OptionalDate& a, const OptionalDate& b)
{
    if (!a || !b)
        return a ? NSOrderedDescending : (b ? NSOrderedAscending : NSOrderedSame);
    return a->compare(*b);
}

}
