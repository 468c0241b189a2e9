#pragma once

#include "Library/CalendarLib/ScheduleChildRecords.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace daymark {

class Schedule;

// The compact code of a saved schedule's rule, alarms, end and duration
// that rides behind the share link of an SMS: a string of fixed bit
// fields, filled to a multiple of six bits and written six bits to a
// character. Keeps no state; encode may run on any thread.
class ScheduleEncoder {
public:
    // The reader behind the share link maps characters back to six-bit
    // values by their place in exactly this order (digits, a-z, A-Z, "_",
    // "-"); changing it breaks every link already sent.
    static constexpr std::string_view kAlphabet
        = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
    static_assert(kAlphabet.size() == 64);

    // The one encoder of the process.
    static ScheduleEncoder& defaultEncoder();

    std::string encode(const Schedule& schedule) const;

    // With hasWeek, the 4-bit week field ("-1FRI" -> 4, "2TUE" -> 7) and
    // then the 7-bit weekday mask of the rest; without it the mask alone.
    std::string encodeRepeatDay(std::string_view repeatDay, bool hasWeek) const;
    // One bit per alarm's minutes (getAlarmIndex); bit 0 is the last of
    // the seven characters.
    std::string encodeAlarms(const AlarmList& alarms) const;
    static int getAlarmIndex(std::int32_t beforeMinutes);

    // The low `length` bits of value, most significant first.
    static std::string intToHex2String(std::int32_t value, int length);
    static std::string longLongToHex2String(std::int64_t value, int length);
    // Fills the bit text with "0" to a multiple of six and maps each group.
    static std::string hex2To64(std::string bits);

    // 1900-01-01 00:00:00 at UTC+8 as seconds since 1970: the stop time's
    // origin.
    static constexpr std::int64_t timeStart() { return -2209017600LL; }
};

}
