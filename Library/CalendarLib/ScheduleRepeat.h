#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>

namespace daymark {

// One common repeat of a schedule's repeat rule that a repeating local notification
// can express by itself (a weekday, a month day, ...). The rule's numbers
// are packed into one 64-bit detail value, least significant bit first:
// duration 0-31, limitCount 32-39, frequence 40-47, day 48-52, weekday
// 53-55, month 56-59, week 60-62, backwords 63. A setter keeps the low bits
// of its field's width and leaves the other fields.
class ScheduleRepeat {
public:
    // Common repeat types.
    enum Type : std::int32_t {
        kNone = 0,
        kDay = 1,
        kWeekday = 2,
        kMonthDay = 3,
        kWeekdayOrdinal = 4,
        kYearDay = 5,
        // Made by no split: marks a common repeat that needs one notification per
        // instance.
        kFallback = 6,
        kLunarMonthDay = 7,
        kLunarYearDay = 8,
    };

    ScheduleRepeat() = default;
    ScheduleRepeat(std::uint64_t detailValue, std::int32_t type)
        : m_value(detailValue)
        , m_repeatType(type)
    {
    }

    std::uint64_t getRepeateDetailValue() const { return m_value; }
    void setRepeateDetailValue(std::uint64_t value) { m_value = value; }
    std::int32_t getRepeatType() const { return m_repeatType; }
    void setRepeatType(std::int32_t type) { m_repeatType = type; }
    const std::optional<NSDate>& getStartTime() const { return m_startTime; }
    void setStartTime(std::optional<NSDate> start) { m_startTime = start; }

    std::uint64_t getDuration() const { return field(0, 32); }
    void setDuration(std::uint64_t value) { setField(0, 32, value); }
    std::uint64_t getLimitCount() const { return field(32, 8); }
    void setLimitCount(std::uint64_t value) { setField(32, 8, value); }
    std::uint64_t getFrequence() const { return field(40, 8); }
    void setFrequence(std::uint64_t value) { setField(40, 8, value); }
    std::uint64_t getDay() const { return field(48, 5); }
    void setDay(std::uint64_t value) { setField(48, 5, value); }
    std::uint64_t getWeekDay() const { return field(53, 3); }
    void setWeekDay(std::uint64_t value) { setField(53, 3, value); }
    std::uint64_t getMonth() const { return field(56, 4); }
    void setMonth(std::uint64_t value) { setField(56, 4, value); }
    std::uint64_t getWeek() const { return field(60, 3); }
    void setWeek(std::uint64_t value) { setField(60, 3, value); }
    bool getBackwords() const { return field(63, 1) != 0; }
    void setBackwords(bool backwards) { setField(63, 1, backwards ? 1 : 0); }

private:
    std::uint64_t field(unsigned shift, unsigned width) const { return (m_value >> shift) & mask(width); }
    void setField(unsigned shift, unsigned width, std::uint64_t value)
    {
        m_value = (m_value & ~(mask(width) << shift)) | ((value & mask(width)) << shift);
    }
    static constexpr std::uint64_t mask(unsigned width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

    std::uint64_t m_value { 0 };
    std::int32_t m_repeatType { kNone };
    std::optional<NSDate> m_startTime;
};

}
