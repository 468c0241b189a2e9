#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {

// Days that are dates, not instants: a festival, a solar term, a birthday,
// an all-day schedule. They are stored and exchanged as instants (the
// festival packs and the birthday rows as 00:00 Beijing time, an all-day
// start as 09:00 of the zone it was saved in), and each is read back as the
// date it was written for, so that it is the same date, with the same lunar
// label and the same days-until, wherever the device is.
//
// In memory the program keeps such a day as 00:00 of that date in the
// device's zone (what the date arithmetic of the views works on); the
// conversions below are the only way between that and the stored form.

// The zone in which shipped and synchronised days name their date.
const std::string& storedDayZoneName();

// The date a stored day names: its date in Beijing (the festival packs).
GregorianDay storedDayOf(NSDate stored);
// 00:00 Beijing time of the date: the stored form of a day.
NSDate storedInstantOfDay(const GregorianDay& day);
// Where the stored days of a date begin (and those of the date before end),
// in milliseconds, for a range query on stored days: storedDayOf is the
// date for every instant from here to the next date's bound.
std::int64_t storedDayLowerBoundMilliseconds(const GregorianDay& day);

// A stored day as 00:00 of its date in the device's zone, and back.
NSDate localDateOfStoredDay(NSDate stored);
NSDate storedDayOfLocalDate(NSDate local);

// The date of an instant in the named zone; the device's zone when the name
// is empty or unknown.
GregorianDay dayInZone(NSDate date, const std::optional<std::string>& zoneName);

// An all-day schedule's times are converted in AllDayTimes.h.

// Birth dates. This program writes a birth date as 00:00 Beijing time of
// the date (storedInstantOfDay); its earlier builds and the other clients
// wrote 00:00 of the date in whatever zone the writer was in, so one date
// reaches the rows and the messages as any instant from 00:00 UTC+14 to
// 00:00 UTC-12 of it: a span of 26 hours, two more than a day. No reading
// of the instant alone gets every writer right. The fixed reading at
// UTC+13:45 gets every inhabited offset from UTC-10 to UTC+13:45 right
// (Hawaii's, Tahiti's, New Zealand's summer and Chatham's summer
// included); a writer at UTC-11 or UTC-12 (Pago Pago, Niue, Midway) reads
// a day late and one at UTC+14 (Kiritimati, Tonga's and Samoa's summers) a
// day early: 00:00 at UTC-10 and at UTC+14 of the next day are the same
// instant, as are 00:00 at UTC-11 and at UTC+13 of the next day.
GregorianDay writtenBirthDayOf(NSDate stored);
// A birth date of a birthday row, which keeps beside the instant the month
// and day of the writer's own date (Gregorian for a solar record, lunar
// for a lunar one): of the fixed reading and the days either side of it,
// the one that carries them, so every writer's date comes out exactly. A
// row whose month and day fit none of them (0 for no date) gets the fixed
// reading.
GregorianDay writtenBirthDayOf(NSDate stored, int month, int day, bool lunar);
// Where the birth instants that read as the date begin, in milliseconds,
// for a range query on birth dates.
std::int64_t writtenBirthDayLowerBoundMilliseconds(const GregorianDay& day);

}
