#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "editor/ScheduleEncoder.h"
#include "tests/support/Dates.h"

#include <gtest/gtest.h>

#include <functional>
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
    struct Case {
        std::string name;
        std::function<void(Schedule&)> shape;
        // The fields before the fill, blanks between them for reading.
        std::string bits;
        std::size_t fill;
        std::size_t characters;
    };
    const std::vector<Case> cases {
        { "no repeat, one 5-minute alarm", [](Schedule& s) { s.scheduleAlarm = { alarmAt(5) }; },
            "0001 000 0000010", 4, 3 },
        { "daily, no end, no alarm", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatDaily;
             s.repeatFrequency = 1;
         },
            "0001 001 0 0000000001 0000000 10", 3, 5 },
        { "weekly on Monday and Friday ending on a date", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatWeekly;
             s.repeatDay = "MON:FRI";
             s.repeatFrequency = 2;
             s.repeatFinished = true;
             s.repeatStopTime = localTime(2012, 12, 31, 23, 59, 59);
         },
            "0001 010 0010001 1 0000000010 0000000 00 011010100100011001010010101111111", 5, 12 },
        { "a stop time after 2036 sets the top of 33 bits", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatDaily;
             s.repeatFrequency = 1;
             s.repeatStopTime = localTime(2040, 6, 30, 23, 59, 59);
         },
            "0001 001 0 0000000001 0000000 00 100001000010001001110110111111111", 0, 10 },
        { "ending after a count", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatDaily;
             s.repeatFrequency = 1;
             s.repeatCount = 5;
         },
            "0001 001 0 0000000001 0000000 01 0000000101", 5, 7 },
        { "a stage carries version, kind, alarms and its duration", [](Schedule& s) {
             s.duration = 3 * 86400;
             s.scheduleAlarm = { alarmAt(60) };
         },
            "0001 000 0010000 00000000000000111111010010000000", 2, 8 },
        { "two 5-minute alarms set one bit", [](Schedule& s) { s.scheduleAlarm = { alarmAt(5), alarmAt(5) }; },
            "0001 000 0000010", 4, 3 },
        { "7 minutes sets bit 0 like an alarm at the start", [](Schedule& s) {
             s.scheduleAlarm = { alarmAt(7), alarmAt(4320) };
         },
            "0001 000 1000001", 4, 3 },
        { "a weekly rule without a known weekday", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatWeekly;
             s.repeatDay = "XYZ:mon";
             s.repeatFrequency = 1;
         },
            "0001 010 0000000 0 0000000001 0000000 10", 2, 6 },
        { "last Friday of the month", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatMonthly;
             s.repeatDay = "-1FRI";
             s.repeatFrequency = 1;
         },
            "0001 011 1 0100 0010000 0 0000000001 0000000 10", 3, 7 },
        { "second Tuesday, empty month day", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatMonthly;
             s.repeatDay = "2TUE";
             s.repeatMonthDay = "";
             s.repeatFrequency = 1;
         },
            "0001 011 1 0111 0000010 0 0000000001 0000000 10", 3, 7 },
        { "frequency 1500 keeps its low ten bits", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatDaily;
             s.repeatFrequency = 1500;
         },
            "0001 001 0 0111011100 0000000 10", 3, 5 },
        { "month day -1 as the low five bits of its two's complement", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatMonthly;
             s.repeatMonthDay = "-1";
             s.repeatDay = "2TUE";
             s.repeatFrequency = 1;
         },
            "0001 011 0 11111 0 0000000001 0000000 10", 3, 6 },
        { "of a list of days the first", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatMonthly;
             s.repeatMonthDay = "15:3";
             s.repeatFrequency = 1;
         },
            "0001 011 0 01111 0 0000000001 0000000 10", 3, 6 },
        { "yearly on the 12th of May", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatYearly;
             s.repeatMonth = "4";
             s.repeatMonthDay = "12";
             s.repeatFrequency = 1;
         },
            "0001 100 0100 01100 0 0000000001 0000000 10", 0, 6 },
        { "lunar monthly on the 15th", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatLunarMonthly;
             s.repeatMonthDay = "15";
             s.repeatFrequency = 1;
         },
            "0001 101 01111 0 0000000001 0000000 10", 4, 6 },
        { "lunar yearly on the 8th of the twelfth month", [](Schedule& s) {
             s.repeatType = Schedule::kRepeatLunarYearly;
             s.repeatMonth = "11";
             s.repeatMonthDay = "8";
             s.repeatFrequency = 1;
         },
            "0001 110 1011 01000 0 0000000001 0000000 10", 0, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule;
        schedule.startTime = localTime(2012, 5, 3, 9, 30);
        c.shape(schedule);
        const std::string code = ScheduleEncoder::defaultEncoder().encode(schedule);
        const std::string bits = withoutBlanks(c.bits);
        EXPECT_EQ(code.size(), c.characters);
        EXPECT_EQ((bits.size() + c.fill) % 6, 0u);
        EXPECT_EQ(decode(code), bits + std::string(c.fill, '0'));
    }
}

TEST(ScheduleEncoderTest, TheAlphabetHasSixtyFourDistinctCharactersInTheReadersOrder)
{
    std::string seen;
    for (char c : ScheduleEncoder::kAlphabet) {
        EXPECT_EQ(seen.find(c), std::string::npos) << c;
        seen += c;
    }
    struct Case {
        std::string bits;
        std::string code;
    };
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
