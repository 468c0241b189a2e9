/*
 * Turns a schedule into a short text by appending fields of "0" and "1" characters to one string
 * and packing it at the end. encode fixes the order: a constant 0001, the kind, the rule, the
 * finished flag and frequency, the alarms, the end, the duration. Place and width give a field its
 * meaning, so changing either shifts what follows. One ten-minute alarm with no repeat and no
 * duration gives 00010000000100, packed as "410".
 */
#include "editor/ScheduleEncoder.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"

#include <array>
#include <cctype>

namespace daymark {

namespace {

constexpr std::array<std::string_view, 7> kWeekdayNames { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };

// The integer at the start of a text ("-1:5" -> -1), 0 when there is none.
std::int32_t leadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is; a number too large saturates at the 32-bit limit.
        if (value > 0x7fffffffLL)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string kindBits(std::int32_t repeatType)
{
    switch (repeatType) {
    case Schedule::kRepeatDaily:
        return "001";
    case Schedule::kRepeatWeekly:
        return "010";
    case Schedule::kRepeatMonthly:
        return "011";
    case Schedule::kRepeatYearly:
        return "100";
    case Schedule::kRepeatLunarMonthly:
        return "101";
    case Schedule::kRepeatLunarYearly:
        return "110";
    default:
        return "000";
    }
}

// Bit 0 is Monday and bit 6 Sunday: "MON:WED" gives 1 + 4 = 5. Repeated days set the same bit, and
// unknown or empty tokens add nothing.
std::int32_t weekdayMask(std::string_view days)
{
    std::int32_t mask = 0;
    while (true) {
        std::size_t colon = days.find(':');
        std::string_view token = days.substr(0, colon);
        for (std::size_t i = 0; i < kWeekdayNames.size(); ++i) {
            if (token == kWeekdayNames[i])
                mask |= 1 << i;
        }
        if (colon == std::string_view::npos)
            break;
        days.remove_prefix(colon + 1);
    }
    return mask;
}

}

ScheduleEncoder& ScheduleEncoder::defaultEncoder()
{
    // Stateless, so one per process is safe to share among worlds.
    static ScheduleEncoder encoder;
    return encoder;
}

std::string ScheduleEncoder::intToHex2String(std::int32_t value, int length)
{
    return longLongToHex2String(static_cast<std::int64_t>(value), length);
}

std::string ScheduleEncoder::longLongToHex2String(std::int64_t value, int length)
{
    const auto bits = static_cast<std::uint64_t>(value);
    std::string text;
    // The i < 64 test keeps the shift defined for wider fields, which get leading zeros. A value
    // too big for its field loses its high bits: 9 in three bits becomes 001.
    for (int i = length - 1; i >= 0; --i)
        text += i < 64 && ((bits >> i) & 1U) ? '1' : '0';
    return text;
}

std::string ScheduleEncoder::hex2To64(std::string bits)
{
    // Padding goes on the right, so the fields keep their positions; an empty text stays empty.
    while (bits.size() % 6 != 0)
        bits += '0';
    std::string code;
    for (std::size_t at = 0; at < bits.size(); at += 6) {
        std::size_t index = 0;
        for (std::size_t i = at; i < at + 6; ++i)
            index = index * 2 + (bits[i] == '1' ? 1 : 0);
        code += kAlphabet[index];
    }
    return code;
}

int ScheduleEncoder::getAlarmIndex(std::int32_t beforeMinutes)
{
    switch (beforeMinutes) {
    case 5:
        return 1;
    case 10:
        return 2;
    case 30:
        return 3;
    case 60:
        return 4;
    case 1440:
        return 5;
    case 4320:
        return 6;
    default:
        return 0;
    }
}

std::string ScheduleEncoder::encodeAlarms(const AlarmList& alarms) const
{
    // Alarms that share a bit merge, and minutes outside the table fall on bit 0. Without alarms
    // the field is 0000000.
    std::int32_t mask = 0;
    for (const auto& alarm : alarms) {
        if (alarm)
            mask |= 1 << getAlarmIndex(alarm->beforeMinutes);
    }
    return intToHex2String(mask, 7);
}

std::string ScheduleEncoder::encodeRepeatDay(std::string_view repeatDay, bool hasWeek) const
{
    if (!hasWeek)
        return intToHex2String(weekdayMask(repeatDay), 7);
    std::string_view rest = repeatDay;
    const bool fromEnd = !rest.empty() && rest.front() == '-';
    if (fromEnd)
        rest.remove_prefix(1);
    std::int32_t week = 0;
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) {
        const std::int32_t n = rest.front() - '0';
        // Weeks counted from the end run down from 4, weeks counted from the start run up from 6.
        // The digit must go before the mask is built, as "2TUE" matches no weekday name.
        week = fromEnd ? 5 - n : n + 5;
        rest.remove_prefix(1);
    }
    return intToHex2String(week, 4) + intToHex2String(weekdayMask(rest), 7);
}

std::string ScheduleEncoder::encode(const Schedule& schedule) const
{
    const std::int32_t code = schedule.repeatType;
    std::string bits = "0001" + kindBits(code);
    const bool repeats = bits.substr(4) != "000";
    const std::string_view repeatDay = schedule.repeatDay ? std::string_view(*schedule.repeatDay) : std::string_view();
    const std::string_view monthDay
        = schedule.repeatMonthDay ? std::string_view(*schedule.repeatMonthDay) : std::string_view();
    const std::string_view month = schedule.repeatMonth ? std::string_view(*schedule.repeatMonth) : std::string_view();

    switch (code) {
    case Schedule::kRepeatWeekly:
        bits += encodeRepeatDay(repeatDay, false);
        break;
    case Schedule::kRepeatMonthly:
        // The leading bit tells the two forms apart: day "15" gives 0 and 01111, while an empty
        // month day gives 1 and then eleven bits of week and weekdays.
        if (!monthDay.empty())
            bits += "0" + intToHex2String(leadingInteger(monthDay), 5);
        else
            bits += "1" + encodeRepeatDay(repeatDay, true);
        break;
    case Schedule::kRepeatYearly:
    case Schedule::kRepeatLunarYearly:
        bits += intToHex2String(leadingInteger(month), 4) + intToHex2String(leadingInteger(monthDay), 5);
        break;
    case Schedule::kRepeatLunarMonthly:
        bits += intToHex2String(leadingInteger(monthDay), 5);
        break;
    default:
        break;
    }
    if (repeats)
        bits += std::string(schedule.isRepeatFinished() ? "1" : "0") + intToHex2String(schedule.repeatFrequency, 10);
    bits += encodeAlarms(schedule.scheduleAlarm);
    if (repeats) {
        // A stop time wins over a count, and 10 marks that neither is set. A stop at 1700000000
        // seconds is written as 3909017600; 33 bits are needed because the offset outgrows 32 bits
        // in early 2036.
        const std::int64_t stopMs = schedule.repeatStopTime ? toMilliSecond(*schedule.repeatStopTime) : 0;
        if (stopMs != 0)
            bits += "00" + longLongToHex2String(stopMs / 1000 - timeStart(), 33);
        else if (schedule.repeatCount != 0)
            bits += "01" + intToHex2String(schedule.repeatCount, 10);
        else
            bits += "10";
    }
    // Only the length shows that a duration is present: padding adds at most five bits, the
    // duration 32.
    if (schedule.duration != 0)
        bits += intToHex2String(schedule.duration, 32);
    return hex2To64(std::move(bits));
}

}
