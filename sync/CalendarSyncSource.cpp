#include "sync/CalendarSyncSource.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "sync/DataConverter.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/TableStorePolicy.h"

namespace daymark {

namespace {

class CalendarStorePolicy : public TableStorePolicy {
public:
    CalendarStorePolicy()
        : TableStorePolicy("calendar")
        , m_store(CalendarManager::defaultInit())
    {
    }

    const char* className() const override { return "CalendarDaymarkSyncSource"; }

    std::unique_ptr<Incoming> decode(const std::string& data) override
    {
        return decodeRecord(data, &DataConverter::CalendarFromPBCalendar);
    }

    std::optional<Row> findByUuid(const std::string& uuid) override { return rowOf(m_store->findCalendarByUUID(uuid)); }

    std::string versionBytes(const std::string& data) override
    {
        return versionOf(data, &DataConverter::CalendarFromPBCalendar, &DataConverter::ProtoCalendarFromCalendar,
            [](Calendar& calendar) { clearLocal(calendar); });
    }

    void markAsConflictCopy(Incoming& record, const std::string& copyUuid) override
    {
        Calendar& calendar = recordOf<Calendar>(record);
        markCopy(record, calendar, calendar.title, copyUuid);
        // The account has one primary calendar: the copy of it is not one.
        calendar.setPrimary(false);
    }

    std::optional<std::int64_t> write(Incoming& record, std::optional<std::int64_t> existingId, bool) override
    {
        Calendar& calendar = recordOf<Calendar>(record);
        bool written = false;
        if (existingId) {
            // Rewritten in step at once: a session cut short must not send
            // the server's own change back to it.
            calendar.ID = static_cast<std::uint64_t>(*existingId);
            calendar.syncState = "O";
            written = m_store->modifyCalendar(calendar);
        } else {
            // A new row keeps the column's default state (NULL, in step).
            written = m_store->syncCalendar(calendar);
        }
        if (!written)
            return std::nullopt;
        // Schedules that came before their calendar are filed under it now.
        if (calendar.uuid)
            m_store->setScheduleCalendarId(calendar.ID, *calendar.uuid);
        return static_cast<std::int64_t>(calendar.ID);
    }

    // The server deleted the calendar: its schedules go with it, each with
    // its stored instances and their alarms.
    bool remove(std::int64_t id) override
    {
        auto calendarId = static_cast<std::uint64_t>(id);
        bool done = m_store->deleteCalendar(calendarId);
        for (std::uint64_t scheduleId : m_store->getScheduleIDsOfCalendar(calendarId))
            done = ScheduleStorePolicy::removeSchedule(*m_store, scheduleId) && done;
        return done;
    }

    // A deletion made here and taken by the server removes the calendar
    // row only; its schedules are the schedule source's business.
    bool removeSent(std::int64_t id) override { return m_store->deleteCalendar(static_cast<std::uint64_t>(id)); }

protected:
    void withDatabase(const std::function<void(SqliteDatabase&)>& fn) override { m_store->dbManager.inDatabase(fn); }

    std::optional<std::string> message(std::int64_t id, std::string& problem) override
    {
        auto calendar = m_store->findCalendar(static_cast<std::uint64_t>(id));
        if (!calendar) {
            problem = "no calendar with this id";
            return std::nullopt;
        }
        return bytesOf(DataConverter::ProtoCalendarFromCalendar(asSent(*calendar)), problem);
    }

private:
    std::shared_ptr<CalendarManager> m_store;
};

}

CalendarSyncSource::CalendarSyncSource(std::string name, SyncSourceConfig* config)
    : StoreSyncSource(std::move(name), config, "calendar", std::make_unique<CalendarStorePolicy>())
{
}

}
