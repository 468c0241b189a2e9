#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/PropertyReflection.h"
#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// The records of the plug-ins database: reminders, birthdays, cars and
// their driving-restriction rules, constellation people and the
// safe-period settings. Plain values, filled by the row conversion or from
// property dictionaries. Row ids are kept in 64 bits in memory.

// One reminder of a plug-in item (a row of plugin_alarm).
class PluginAlarm {
public:
    enum Plugin : std::int32_t { kPluginBirthday = 1, kPluginCar = 2 };

    std::uint64_t ID { 0 };
    // Way of reminding; never stored.
    std::int32_t way { 0 };
    // 1 birthday, 2 car.
    std::int32_t plugin { 0 };
    // Row id of the item in its plug-in's table.
    std::int64_t idInPlugin { 0 };
    std::uint64_t userId { 0 };
    // Always 2 for plug-in reminders.
    std::int32_t alarmId { 0 };
    OptionalDate created;
    OptionalDate modified;
    OptionalText syncState;
    // Minutes before the item's reference time (0: at that time).
    std::int32_t beforeMinutes { 0 };
    OptionalDate nextAlarm;

    virtual ~PluginAlarm() = default;

    // A reminder of that many minutes: alarm kind 2, times now, no plug-in
    // and no item yet.
    static std::shared_ptr<PluginAlarm> alarmWithBeforeMinute(std::int32_t minutes);
    static const PropertyTable<PluginAlarm>& properties();

protected:
    void setUpReminder(std::int32_t minutes);
};

using PluginAlarmList = std::vector<std::shared_ptr<PluginAlarm>>;

// A reminder of a birthday; its item id is the birthday's id.
class BirthdayAlarm : public PluginAlarm {
public:
    std::int64_t birthdayId() const { return idInPlugin; }
    void setBirthdayId(std::int64_t id) { idInPlugin = id; }

    static std::shared_ptr<BirthdayAlarm> alarmWithBeforeMinute(std::int32_t minutes);
    static const PropertyTable<BirthdayAlarm>& properties();
};

using BirthdayAlarmList = std::vector<std::shared_ptr<BirthdayAlarm>>;

// A birthday as the lists need it.
class BirthdayBase {
public:
    std::uint64_t ID { 0 };
    // The birth date (for a lunar birthday the solar day of the birth).
    OptionalDate birthdayDateTime;
    OptionalDate nextBirthdayDateTime;
    OptionalText name;
    // "S" solar (also "s" and none), anything else lunar.
    OptionalText calendarType;
    bool ignoreYear { false };
    // Check mark in the address-book import list; memory only.
    bool bChecked { false };
    // The name in pinyin for sorting and search; memory only.
    OptionalText nameInPinyin;

    virtual ~BirthdayBase() = default;

    bool isSolar() const;
    static const PropertyTable<BirthdayBase>& properties();

    // Dates are Gregorian days in the device's zone; lunar dates exist for
    // lunar years 1900-2049 only. "Today" is the start of the clock's day.
    //
    // The first birthday on or after today: for a solar record within
    // seven years (a 29 February birth waits for a leap year), for a lunar
    // one up to lunar year 2049, the ordinary month before the leap month
    // of each year. None without a birth date or when nothing is left.
    std::optional<NSDate> calculateNextBirthday() const;
    // The same counted from another day than today (its start).
    std::optional<NSDate> calculateNextBirthdayFrom(NSDate day) const;
    // Y-month-day of the birth; none for 29 February outside leap years.
    // (The misspelled names are the operations' established names.)
    std::optional<NSDate> calculateSorlarBirthdayOfYear(std::int32_t year) const;
    // The birth's lunar month and day in that lunar year's ordinary month,
    // or in its leap month when that month has the birth's number; none
    // when the month is too short (a 30th in a 29-day month).
    std::optional<NSDate> calculateLunarBirthdayOfYear(std::int32_t year) const;
    std::optional<NSDate> calculateLunarLeapBirthdayOfYear(std::int32_t year) const;
    static bool isSorlarLeapYear(std::int32_t year);
    // The stored month and day: Gregorian for a solar record, lunar (leap
    // flag dropped) for a lunar one; 0 without a date to take them from.
    std::int32_t getBirthdayMonth() const;
    std::int32_t getBirthdayDay() const;
    // The birth date as the birthday screens show it, the year left out
    // when it is ignored.
    std::string getBirthdayDisplay() const;
    // The age the coming birthday brings: "N岁生日", "出生", "生日" or "".
    std::string getAgeDisplay() const;

    // Every live birthday ordered by next birthday (the plug-ins database;
    // defined with it in plugins/data).
    static std::vector<std::shared_ptr<BirthdayBase>> listAllBirthdayBase();

private:
    std::optional<NSDate> lunarBirthdayOfYear(std::int32_t year, bool inLeapMonth) const;
    std::optional<std::pair<std::int32_t, std::int32_t>> storedMonthDay() const;
    std::string solarAgeDisplay(NSDate today) const;
    std::string lunarAgeDisplay(NSDate today) const;
};

// A whole birthday record: a new one is solar with one reminder on the day.
class Birthday : public BirthdayBase {
public:
    Birthday();

    OptionalText uuid;
    OptionalDate created { NSDate::date() };
    OptionalDate modified { NSDate::date() };
    OptionalText syncState;
    BirthdayAlarmList alarms;
    OptionalText gender;
    std::int32_t constellation { 0 };
    OptionalText note;
    OptionalText mobile;
    std::uint64_t ownerId { 0 };
    bool showInCalendar { false };
    bool showOnlyAtToday { false };

    static const PropertyTable<Birthday>& properties();

    // Operations on the plug-ins database, defined with it in plugins/data.
    //
    // Recomputes the next birthday and writes the record: an update when it
    // has an id and its uuid names a stored row (whose id it takes), else a
    // create with a new uuid when it has none. Answers the write's success.
    bool save();
    // The stored record with its reminders (duplicates dropped), or nullptr.
    static std::shared_ptr<Birthday> birthdayWithBirthdayId(std::uint64_t birthdayId);
    // Whether a live birthday falls on the date's day.
    static bool isDateSomeBodyBirthday(NSDate date);
    // Schedules the record's reminders as local notifications, on the
    // caller's thread or on a new tracked one (which keeps a copy).
    void registerAlarm() const;
    void registerAlarmInNewThread() const;
};

using BirthdayList = std::vector<std::shared_ptr<Birthday>>;

// A car of the driving-restriction plug-in.
class CarInformation {
public:
    // Its last character is the tail number.
    OptionalText licensePlates;
    // The user's name for the car.
    OptionalText description;
    OptionalDate created { NSDate::date() };
    OptionalDate modified { NSDate::date() };
    std::int32_t iconId { 0 };
    // Row id in the car table; kept in 64 bits in memory.
    std::int64_t carId { 0 };
    PluginAlarmList alarms;
    bool showInCalendar { false };
    bool showOnlyAtToday { false };
    std::uint64_t ownerId { 0 };

    static const PropertyTable<CarInformation>& properties();
    // Keys match exactly and dates come only from milliseconds. "alarms"
    // given as a text of minutes joined by "," or as a list whose first
    // element is a number becomes reminders of the car plug-in.
    static void fillWithOwnProperties(CarInformation& car, const Value& dictionary);
    // "alarms" as the reminders' minutes, in the car's order.
    Value ownProperties() const;

    // The plug-in data layer's operations on cars, defined with it
    // (plugins/data/Cars.cpp).
    //
    // The template of the add-car screen: "我的车", "N W12345", icon 1,
    // shown in the calendar, no reminders, times now, and the placeholder
    // owner id (the package setting "CarPlaceholderOwnerId").
    static std::shared_ptr<CarInformation> defaultCar();
    static std::shared_ptr<CarInformation> defaultPlugin() { return defaultCar(); }
    static std::uint64_t placeholderOwnerId();
    // The car of the row with its reminders.
    static std::shared_ptr<CarInformation> objWithSimpleODBCConverter(const Value& row);
    // Updates the stored car of the same plate (taking its id), else
    // creates one; the write's result.
    bool save();
    // Schedules the car's reminders under the rule in force at today's
    // midnight, on the caller's thread or on a new tracked one.
    void registerAlarm() const;
    void registerAlarmInNewThread() const;
};

// One exception day of a driving-restriction rule.
class TrailNumberLimitExcept {
public:
    std::uint64_t ID { 0 };
    OptionalDate created { NSDate::date() };
    OptionalDate modified { NSDate::date() };
    std::uint64_t limitCaseId { 0 };
    // The day, as the rules file writes it: a moment of that date in
    // Beijing, whose roads the rules are for.
    OptionalDate exceptDate;
    std::vector<std::int32_t> limitedTrailNumbers;
    bool isLimited { false };

    // The exception's date (its Beijing date), the same in every zone.
    std::optional<GregorianDay> day() const;

    static const PropertyTable<TrailNumberLimitExcept>& properties();
};

// A driving-restriction rule.
class TrailNumberLimitCase {
public:
    // The only type that restricts anything: a weekday rotation.
    static constexpr std::int32_t kWeekdayRotation = 7;

    // Moments of the first and last dates in Beijing, as the rules file
    // writes them; both dates are included.
    OptionalDate startTime;
    OptionalDate endTime;
    std::vector<std::shared_ptr<TrailNumberLimitExcept>> exceptions;
    // One entry per weekday, Monday first: the restricted tail digits.
    std::vector<std::vector<std::int32_t>> content;
    OptionalText uuid;
    // Row id; kept in 64 bits in memory.
    std::int64_t caseId { 0 };
    std::int32_t caseType { 0 };

    // The rule's first and last dates (their Beijing dates), the same in
    // every zone: the device's day of those dates is when the rule holds.
    std::optional<GregorianDay> firstDay() const;
    std::optional<GregorianDay> lastDay() const;

    // Entries' numbers joined by ":", entries by "-"; none when empty.
    OptionalText contentInString() const;
    // Reads that text back, keeping only chunks of exactly two numbers.
    TrailNumberLimitCase& setContentWithString(const OptionalText& text);

    static const PropertyTable<TrailNumberLimitCase>& properties();
    // Keys match exactly and dates come only from milliseconds.
    // "exceptions" is a list of days in milliseconds, each becoming an
    // exception; dictionary elements are left out.
    static void fillWithOwnProperties(TrailNumberLimitCase& rule, const Value& dictionary);

    // The plug-in data layer's operations on rules, defined with it
    // (plugins/data/Cars.cpp).
    //
    // The rule in force at that moment, with its exceptions, or nullptr.
    static std::shared_ptr<TrailNumberLimitCase> limitCaseWithDate(NSDate date);
    // Whether the date's day is an exception day of any rule.
    static bool isDateInExceptions(NSDate date);
    // The tail digits restricted on the date: none on an exception day,
    // without a weekday rule in force, on Sunday or on a weekday that the
    // rule does not list.
    static std::optional<std::vector<std::int32_t>> limitNumberOfDate(NSDate date);
    // The tail number every restriction test reads: the value of the
    // plate's last character when that is a digit, 0 for any other last
    // character, and none for a missing or empty plate, which no rule
    // restricts.
    static std::optional<std::int32_t> tailNumberOfPlate(const OptionalText& plate);
    // Whether a tail is restricted by a day's digits: only a pair names
    // restricted digits, and no tail is never restricted.
    static bool isTailLimited(std::optional<std::int32_t> tail, const std::optional<std::vector<std::int32_t>>& numbers);
    // 1 restricted, 0 free, -1 nothing restricted that day. An empty plate
    // is 0 (tailNumberOfPlate).
    // Static, so sent to a rule it answers the same, ignoring that rule.
    static std::int32_t isCar(const CarInformation& car, NSDate limitedAtDate);
    // The last date of all stored rules, as 00:00 of it in the device's
    // zone, or none.
    static std::optional<NSDate> lastLimitCaseEndTime();
    // Downloads the rules file of the plug-in data server and reads its
    // rules, in order; blocks the calling thread. None (logged) when the
    // request fails or the body is not a list of objects.
    static std::optional<std::vector<std::shared_ptr<TrailNumberLimitCase>>> downloadLimitCases();
    // The rules of a rules file ([{"TrailNumberLimitCase": {...}}, ...]), in
    // order, entries of other classes skipped; none when it is not a list
    // of objects.
    static std::optional<std::vector<std::shared_ptr<TrailNumberLimitCase>>> limitCasesOfReply(const Value& file);
    // The same, saving every rule. Whether the rules were read.
    static bool updateLocalLimitCase();
    // Updates the stored rule of the same uuid (taking its id), else
    // creates one; the write's result.
    bool save();
};

// A person of the constellation plug-in.
class Constellation {
public:
    // Row id; kept in 64 bits in memory.
    std::int64_t ID { 0 };
    OptionalText name;
    // Sign key, such as "baiyang".
    OptionalText xingzuo;
    // "yyyy-MM-dd" as entered, or none.
    OptionalText birthday;
    bool show { false };
    // Stored as a 32-bit integer in the userid column.
    std::uint64_t userId { 0 };
    std::int32_t sex { 0 };
    OptionalText flag;
    OptionalDate created;
    OptionalDate modified;

    static const PropertyTable<Constellation>& properties();

    // The plug-in data layer's operations on people, defined with it
    // (plugins/data/Constellation.cpp).
    // The sign key of the date's "yyyy-MM-dd" text in the device zone.
    static std::optional<std::string> getConstellationFromDate(NSDate date);
    // The sign key of a "yyyy-MM-dd" text; none for a month outside 1-12.
    static std::optional<std::string> getConstellationFromDateStr(std::string_view text);
    // Updates the row of ID when there is one, else inserts and takes the
    // new row id.
    bool save();
    static std::shared_ptr<Constellation> objWithSimpleODBCConverter(const Value& row);
    // The declared properties for upload, "birthday" as "" when absent.
    Value ownProperties() const;
};

// The settings of the safe-period plug-in (the one row of safe_period).
class SafePeriod {
public:
    // Row id; kept in 64 bits in memory.
    std::int64_t ID { 0 };
    bool showInCalendar { false };
    bool showOnlyAtToday { false };
    std::int32_t daysOfMenstrualCycle { 0 };
    std::int32_t daysOfMenstrualPeriod { 0 };
    std::uint64_t ownerId { 0 };
    OptionalDate lastMenstrualDate;
    OptionalDate created;
    OptionalDate modified;
    // Free description, stored in the description column.
    OptionalText name;

    static const PropertyTable<SafePeriod>& properties();

    // Where a date falls in the cycle.
    struct Period {
        enum Phase : std::int32_t { kSafe = 0, kMenstrual = 1, kOvulation = 3 };
        // Whole days from the phase's reference instant to the date; negative
        // on the safe days before the ovulation window.
        std::int32_t dayInPeriod { 0 };
        std::int32_t period { kSafe };
        NSDate dateTime;
        // Start of the cycle that holds the date.
        NSDate lastMenstrualDate;
    };

    // The plug-in data layer's operations on the settings, defined with it
    // (plugins/data/SafePeriod.cpp).
    // The stored settings, or nullptr.
    static std::shared_ptr<SafePeriod> defaultSafePeriod();
    // None without a last menstrual date or with a cycle of 0 days.
    std::optional<Period> periodOfDate(NSDate date) const;
    // Rewrites the table's row when there is one (taking its id), else
    // inserts the first.
    bool save();
    static std::shared_ptr<SafePeriod> objWithSimpleODBCConverter(const Value& row);
};

}
