/*
 * Checks the bit layout and the character alphabet of the schedule codes that ScheduleEncoder
 * produces. The first test builds a Schedule from each row of a table, encodes it, turns the code
 * back into bits with decode and compares them with a hand-written bit string plus its zero fill.
 * Since decode looks characters up in the encoder's own kAlphabet, a reordered alphabet would go
 * unnoticed there. The second test closes that gap by pinning literal characters to literal bit
 * groups.
 */
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "editor/ScheduleEncoder.h"
#include "tests/support/Dates.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

// Reads a code back into its bits the way the link's reader does: each
// character's place in the alphabet, six bits, most significant first.
// Empty when a character is not in the alphabet.
std::string decode(const std::string& code)
{
    std::string bits;
    for (char c : code) {
        auto at = ScheduleEncoder::kAlphabet.find(c);
        // The empty result makes the comparison in the first test fail, as no case there expects
        // an empty bit string.
        if (at == std::string_view::npos)
            return "";
        for (int i = 5; i >= 0; --i)
            bits += (at >> i) & 1U ? '1' : '0';
    }
    return bits;
}

std::string withoutBlanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

std::shared_ptr<Alarm> alarmAt(std::int32_t minutes)
{
    auto alarm = std::make_shared<Alarm>();
    alarm->beforeMinutes = minutes;
    return alarm;
}

TEST(ScheduleEncoderTest, WritesEachFieldInItsWidthAndFillsToWholeCharacters)
{
    // The rule of a case, on a schedule at 2012-05-03 09:30.
    struct Rule {
        // The defaults let a case name just the fields it changes. Designated initializers must
        // follow the declaration order, so moving a field here breaks the cases.
        std::int32_t type { Schedule::kRepeatNone };
        std::int32_t frequency { 0 };
        // Unset and empty are different inputs: one monthly case passes an empty monthDay and
        // still expects the weekday form.
        std::optional<std::string> day {};
        std::optional<std::string> monthDay {};
        std::optional<std::string> month {};
        std::vector<std::int32_t> alarms {};
    };
    struct Case {
        std::string name;
        Rule rule;
        // The ending or the duration, where the case has one.
        std::function<void(Schedule&)> more;
        // The fields before the fill, blanks between them for reading.
        std::string bits;
        // Zero bits needed to reach a multiple of six, 0 to 5. For example, 14 bits take 4 more
        // and give 3 characters.
        std::size_t fill;
        std::size_t characters;
    };
    // Each string starts with four version bits and three kind bits. Without a repeat, the seven
    // alarm bits follow, then a 32-bit duration if there is one. A repeat puts its day and month
    // fields first, then one finished bit, ten frequency bits, the alarm bits and two ending bits:
    // 00 for a date, 01 for a count, 10 for none. In the weekday mask Monday is the lowest bit, so
    // MON:FRI gives 0010001. The ordinal before a monthly weekday is written plus 5: -1 becomes
    // 0100 and 2 becomes 0111.
    const std::vector<Case> cases {
        { "no repeat, one 5-minute alarm", { .alarms = { 5 } }, {}, "0001 000 0000010", 4, 3 },
        { "daily, no end, no alarm", { .type = Schedule::kRepeatDaily, .frequency = 1 }, {},
            "0001 001 0 0000000001 0000000 10", 3, 5 },
        { "weekly on Monday and Friday ending on a date",
            { .type = Schedule::kRepeatWeekly, .frequency = 2, .day = "MON:FRI" },
            [](Schedule& s) {
                s.repeatFinished = true;
                // The 33 bits count seconds from 1900, with the wall clock read as UTC: 1356998399
                // Unix seconds plus 2208988800 is 3565987199. That count passes 2^32 in February
                // 2036, which is why the 2040 case needs the top bit.
                s.repeatStopTime = localTime(2012, 12, 31, 23, 59, 59);
            },
            "0001 010 0010001 1 0000000010 0000000 00 011010100100011001010010101111111", 5, 12 },
        { "a stop time after 2036 sets the top of 33 bits", { .type = Schedule::kRepeatDaily, .frequency = 1 },
            [](Schedule& s) { s.repeatStopTime = localTime(2040, 6, 30, 23, 59, 59); },
            "0001 001 0 0000000001 0000000 00 100001000010001001110110111111111", 0, 10 },
        { "ending after a count", { .type = Schedule::kRepeatDaily, .frequency = 1 },
            [](Schedule& s) { s.repeatCount = 5; }, "0001 001 0 0000000001 0000000 01 0000000101", 5, 7 },
        { "a stage carries version, kind, alarms and its duration", { .alarms = { 60 } },
            [](Schedule& s) { s.duration = 3 * 86400; }, "0001 000 0010000 00000000000000111111010010000000", 2, 8 },
        { "two 5-minute alarms set one bit", { .alarms = { 5, 5 } }, {}, "0001 000 0000010", 4, 3 },
        { "7 minutes sets bit 0 like an alarm at the start", { .alarms = { 7, 4320 } }, {}, "0001 000 1000001", 4, 3 },
        { "a weekly rule without a known weekday", { .type = Schedule::kRepeatWeekly, .frequency = 1, .day = "XYZ:mon" },
            {}, "0001 010 0000000 0 0000000001 0000000 10", 2, 6 },
        { "last Friday of the month", { .type = Schedule::kRepeatMonthly, .frequency = 1, .day = "-1FRI" }, {},
            "0001 011 1 0100 0010000 0 0000000001 0000000 10", 3, 7 },
        { "second Tuesday, empty month day",
            { .type = Schedule::kRepeatMonthly, .frequency = 1, .day = "2TUE", .monthDay = "" }, {},
            "0001 011 1 0111 0000010 0 0000000001 0000000 10", 3, 7 },
        { "frequency 1500 keeps its low ten bits", { .type = Schedule::kRepeatDaily, .frequency = 1500 }, {},
            "0001 001 0 0111011100 0000000 10", 3, 5 },
        { "month day -1 as the low five bits of its two's complement",
            { .type = Schedule::kRepeatMonthly, .frequency = 1, .day = "2TUE", .monthDay = "-1" }, {},
            "0001 011 0 11111 0 0000000001 0000000 10", 3, 6 },
        { "of a list of days the first", { .type = Schedule::kRepeatMonthly, .frequency = 1, .monthDay = "15:3" }, {},
            "0001 011 0 01111 0 0000000001 0000000 10", 3, 6 },
        { "yearly on the 12th of May",
            { .type = Schedule::kRepeatYearly, .frequency = 1, .monthDay = "12", .month = "4" }, {},
            "0001 100 0100 01100 0 0000000001 0000000 10", 0, 6 },
        { "lunar monthly on the 15th", { .type = Schedule::kRepeatLunarMonthly, .frequency = 1, .monthDay = "15" }, {},
            "0001 101 01111 0 0000000001 0000000 10", 4, 6 },
        { "lunar yearly on the 8th of the twelfth month",
            { .type = Schedule::kRepeatLunarYearly, .frequency = 1, .monthDay = "8", .month = "11" }, {},
            "0001 110 1011 01000 0 0000000001 0000000 10", 0, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule;
        // The start is the same for all cases, and no expected string has a field for it.
        schedule.startTime = localTime(2012, 5, 3, 9, 30);
        schedule.repeatType = c.rule.type;
        schedule.repeatFrequency = c.rule.frequency;
        schedule.repeatDay = c.rule.day;
        schedule.repeatMonthDay = c.rule.monthDay;
        schedule.repeatMonth = c.rule.month;
        for (std::int32_t minutes : c.rule.alarms)
            schedule.scheduleAlarm.push_back(alarmAt(minutes));
        // Calling an empty std::function throws, so cases without an ending or duration must skip
        // this.
        if (c.more)
            c.more(schedule);
        const std::string code = ScheduleEncoder::defaultEncoder().encode(schedule);
        const std::string bits = withoutBlanks(c.bits);
        EXPECT_EQ(code.size(), c.characters);
        // Tests the table, not the encoder: a mistyped bit string or fill shows up here.
        EXPECT_EQ((bits.size() + c.fill) % 6, 0u);
        EXPECT_EQ(decode(code), bits + std::string(c.fill, '0'));
    }
}

TEST(ScheduleEncoderTest, TheAlphabetHasSixtyFourDistinctCharactersInTheReadersOrder)
{
    std::string seen;
    for (char c : ScheduleEncoder::kAlphabet) {
        // A repeated character would make decode ambiguous, because find returns the first place.
        EXPECT_EQ(seen.find(c), std::string::npos) << c;
        seen += c;
    }
    struct Case {
        std::string bits;
        std::string code;
    };
    // The pairs sit at the edges of each run: digits to 9, lower case 10 to 35, upper case 36 to
    // 61, then the two signs. The last two inputs are not whole groups and are filled with zeros
    // on the right: "1" becomes 100000, which is 32, or w.
    const std::vector<Case> cases {
        { "000000", "0" }, { "001001", "9" }, { "001010", "a" }, { "100011", "z" },
        { "100100", "A" }, { "111101", "Z" }, { "111110", "_" }, { "111111", "-" },
        { "1", "w" }, { "0000001", "0w" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(ScheduleEncoder::hex2To64(c.bits), c.code);
    }
}

}
}
