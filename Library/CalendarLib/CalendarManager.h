#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/Pinyin.h"
#include "Library/CalendarLib/RecordFields.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

// The calendar store's entry point. Each instance holds its own managers
// of four files; the main and lunar queues behind them are the process-wide
// ones, so every instance sees the same data at once. Operations run their
// statements as one block on the main queue (dbManager.inDatabase) while
// the caller waits; a failed statement gives the operation's empty result.
class CalendarManager {
public:
    // The shared instance, made on first use and kept for the world's life.
    static CalendarManager& defaultManager();
    // A new instance of the caller's own (what init and defaultInit make).
    static std::shared_ptr<CalendarManager> defaultInit();

    // Connects, in this order, the main, common, contacts and lunar files;
    // their results are not looked at.
    CalendarManager();
    CalendarManager(const CalendarManager&) = delete;
    CalendarManager& operator=(const CalendarManager&) = delete;

    // A new UUID text: 36 characters, upper-case hexadecimal 8-4-4-4-12.
    static std::string createUUID();

    // Whether some schedule (calendar) row carries a state other than "O"
    // or NULL, i.e. waits to be synchronised.
    bool isNeedSyncSchedule() const;
    bool isNeedSyncCalendar() const;

    // Read by the life-list look-up under "schedules"; nothing in the
    // system sets it, so it stays an empty dictionary.
    const Value& lifeDic() const { return m_lifeDic; }
    void setLifeDic(Value lifeDic) { m_lifeDic = std::move(lifeDic); }

    // ---- Festival, almanac and pinyin look-ups --------------------------
    // (CalendarManagerFestivals.cpp, CalendarManagerPinyin.cpp)
    // They run on the caller's thread over this manager's direct connections
    // to common.sqlite and contacts.sqlite, one thread at a time on each
    // connection. A failed statement is logged and gives the empty result;
    // an unopened file gives it as well.

    // The festivals of the date's day in common.sqlite: dictionaries of
    // "id" and "name", of a Gregorian day, of the n-th (or last) weekday of
    // a month, or of a lunar day (a leap month counts as its number); then,
    // on the 29th of a 29-day twelfth lunar month, {"name": "除夕"}.
    ValueArray listFestival(NSDate date) const;
    // The almanac of the date's day: "y", "j", "c", "s", "ch", "zc", "ts"
    // to texts; empty when the day has no row, a NULL text leaves its key out.
    ValueDictionary almanacDictionary(NSDate date) const;
    // The days from startDate to endDate, both included, whose column "y"
    // (suits) or "j" (to avoid) holds the activity text: dictionaries of
    // "date" (the day at 0:00) and the seven almanac texts. Any other column
    // name gives an empty list.
    ValueArray luckyDaysArray(
        const std::string& column, const std::string& withCondition, NSDate startDate, NSDate endDate) const;
    // The entries of lifeDic's "schedules" whose "year", "month" and
    // "dayOfMonth" texts are the date's ("%d", "%02d", "%02d").
    ValueArray listLifeCalendar(NSDate date) const;

    // The pinyin of one character by its code ("4E2D"), or none.
    std::optional<std::string> translateEncodeWordToPinyin(const std::string& encodeWord) const;
    // Every character whose count is above 2, by its code.
    PinyinDictionary getPinyinDict() const;
    // The pinyin stored for a whole name (the first row of that exact
    // text), or none.
    std::optional<std::string> translatePhraseToPinyin(const std::string& phrase) const;
    // Add a name's pinyin to the contacts cache; false when the insert failed.
    bool savePhrase(const std::string& phrase, const std::string& pinyin) const;
    bool saveContactInfo(const std::string& phrase, const std::string& pinyin, const OptionalText& phone) const;
    // ---- end of the festival, almanac and pinyin look-ups ----------------

    DatabaseManager dbManager;
    DatabaseManager commonDB;
    DatabaseManager contactDB;
    DatabaseManager lunarSolarTableDB;

private:
    bool mainTableHasRow(const char* sql) const;

    Value m_lifeDic { ValueDictionary {} };
};

}
