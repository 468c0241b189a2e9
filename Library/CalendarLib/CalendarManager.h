#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/Value.h"

#include <memory>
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

    DatabaseManager dbManager;
    DatabaseManager commonDB;
    DatabaseManager contactDB;
    DatabaseManager lunarSolarTableDB;

private:
    bool mainTableHasRow(const char* sql) const;

    Value m_lifeDic { ValueDictionary {} };
};

}
