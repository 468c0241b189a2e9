#pragma once

#include "sync/TableStorePolicy.h"

#include <memory>
#include <vector>

namespace daymark {

class CalendarManager;
class Schedule;

// The schedules of the main database as the source "Daymark": items keyed
// by the row id, carrying the full schedule's message; incoming schedules
// are matched by uuid, filed under the calendar their calendar uuid names,
// and stored each with its expansion in one commit.
class ScheduleSyncSource : public StoreSyncSource {
public:
    ScheduleSyncSource(std::string name, SyncSourceConfig* config);

    int removeItem(SyncItem& item) override;
};

// The schedule store behind ScheduleSyncSource, over the world's store
// object: the files stay open from one sync to the next, where a store of
// each session's own opened four databases and closed them again.
class ScheduleStorePolicy : public TableStorePolicy {
public:
    ScheduleStorePolicy();
    ~ScheduleStorePolicy() override;

    const char* className() const override { return "ScheduleSyncSource"; }
    std::unique_ptr<Incoming> decode(const std::string& data) override;
    std::optional<Row> findByUuid(const std::string& uuid) override;
    void markAsConflictCopy(Incoming& record, const std::string& copyUuid) override;
    std::string versionBytes(const std::string& data) override;
    bool carriesAncestry() const override { return true; }
    std::optional<std::int64_t> write(Incoming& record, std::optional<std::int64_t> existingId, bool isAdd) override;
    bool remove(std::int64_t id) override;
    // The main queue's change mark: every schedule write goes through it.
    std::optional<std::int64_t> changeMark() override;
    // The alarms of the schedules written since the last call are
    // registered in one job (their expansions resumed to the registrar's
    // horizon first), rather than one job a schedule.
    void writesStored() override;
    // The reads go through the main queue, from any thread.
    bool readsFromAnyThread() const override { return true; }

    // Deletes a schedule with its child rows, after removing its stored
    // instances and their alarms, and drops it from the schedule cache.
    static bool removeSchedule(CalendarManager& store, std::uint64_t scheduleId);

protected:
    void withDatabase(const std::function<void(SqliteDatabase&)>& fn) override;
    std::optional<std::string> message(std::int64_t id, std::string& problem) override;
    // The rows' times and messages, each batch read in one snapshot.
    std::optional<Content> content(std::int64_t id, std::string& problem) override;
    std::map<std::int64_t, Content> contents(
        const std::vector<std::int64_t>& ids, std::map<std::int64_t, std::string>& problems) override;

private:
    CalendarManager& m_store;
    // The schedules written whose alarms wait for writesStored.
    std::vector<std::uint64_t> m_unregistered;
};

}
