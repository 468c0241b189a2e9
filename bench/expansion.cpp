// The expansion engine over many schedules: expanding and storing a mixed
// thousand (daily, weekly, monthly, yearly, lunar monthly, lunar yearly),
// instances stored and alarms registered; a month's range query over ten
// thousand expanded schedules; and, in the same run, libical's recurrence
// iterator expanding the equivalent RRULEs of the Gregorian rules over the
// same windows, beside the engine on those rules alone. Compare the
// "per_instance" counters: the engine's include matching the rule's days in
// the day index, the insert in one transaction and the alarm registration.
// The editor's whole save, one schedule at a time, is measured beside them
// with what each save costs the disk: the log's frames, the checkpoints'
// copies, the syncs and the commits.

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "bench/BenchWorld.h"
#include "tests/support/DiskCounts.h"
#include "bench/MixedSchedules.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <sqlite3.h>

// The editor's save as one store call where the build has it; the sequence
// of separate writes the editor made before otherwise, so that one bench
// measures both.
#if __has_include("Library/CalendarLib/ScheduleSave.h")
#include "Library/CalendarLib/ScheduleSave.h"
#define DAYMARK_BENCH_SAVE_AS_ONE 1
#endif

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace {

using daymark::CalendarManager;
using daymark::ExpandRepeatSchedule;
using daymark::NSDate;
using daymark::Schedule;
using daymark::ScheduleRepeatExpandV2;
using daymark::bench::BenchWorld;
using daymark::test::CountingVfs;
using daymark::test::DiskCounts;

using daymark::bench::kMixedRules;
using daymark::bench::mixedSchedule;
using daymark::bench::mixedStartOf;

constexpr std::size_t kGregorianRules = 4;
// The day index ends on 2050-01-22.
constexpr double kDayIndexEnd = 2526825600.0;
constexpr double kTwoYears = 63072000.0;

// Stored schedules of one displayed calendar, the rules taken in turn from
// the first `rules` of the table.
std::vector<std::shared_ptr<Schedule>> storeSchedules(CalendarManager& store, std::size_t count, std::size_t rules)
{
    daymark::Calendar calendar;
    calendar.title = "bench";
    calendar.display = true;
    store.createCalendar(calendar);
    std::vector<std::shared_ptr<Schedule>> schedules;
    for (std::size_t i = 0; i < count; ++i)
        schedules.push_back(mixedSchedule(calendar.ID, i, rules));
    store.saveScheduleWithScheduleArray(schedules);
    return schedules;
}

std::int64_t storedInstances(CalendarManager& store)
{
    return store.dbManager.inDatabase(std::int64_t { 0 }, [](daymark::SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT count(*) AS n FROM schedule_instance");
        return rows.next() ? rows.longLongIntForColumn("n") : 0;
    });
}

void clearExpansion(CalendarManager& store)
{
    store.dbManager.inDatabase([](daymark::SqliteDatabase& db) {
        db.executeUpdate("DELETE FROM schedule_instance");
        db.executeUpdate("DELETE FROM schedule_expand");
    });
}

// Pages the main connection wrote since the last call: every expansion of
// the process goes through it.
std::int64_t pagesWrittenSinceLast(CalendarManager& store)
{
    return store.dbManager.inDatabase(std::int64_t { 0 }, [](daymark::SqliteDatabase& db) {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
        return static_cast<std::int64_t>(current);
    });
}

// What the saves between start() and stop() cost the disk: the pages of
// their commits, the checkpoints' copies into the database file, the syncs
// and the commits of the main connection, every expansion's.
class SaveCosts {
public:
    explicit SaveCosts(CalendarManager& store)
        : m_store(store)
    {
        CountingVfs::now();
        store.dbManager.inDatabase([this](daymark::SqliteDatabase& db) { CountingVfs::countCommits(db.handle(), m_commits); });
    }
    ~SaveCosts()
    {
        m_store.dbManager.inDatabase([](daymark::SqliteDatabase& db) { sqlite3_commit_hook(db.handle(), nullptr, nullptr); });
    }
    SaveCosts(const SaveCosts&) = delete;
    SaveCosts& operator=(const SaveCosts&) = delete;

    void start()
    {
        pagesWrittenSinceLast(m_store);
        m_disk = CountingVfs::now();
        m_commitsAtStart = m_commits.load();
    }
    void stop()
    {
        m_pages += pagesWrittenSinceLast(m_store);
        m_spent = m_spent + (CountingVfs::now() - m_disk);
        m_commitsSpent += m_commits.load() - m_commitsAtStart;
    }

    void report(benchmark::State& state, std::int64_t saves) const
    {
        const auto per = [saves](std::int64_t n) { return static_cast<double>(n) / static_cast<double>(saves); };
        // Page writes of a save: what the editor's one-by-one path costs the disk.
        state.counters["page_writes_per_schedule"] = per(m_pages);
        state.counters["checkpoint_pages_per_schedule"] = per(m_spent.databasePages);
        // Every page the disk took: the log's frames of every connection
        // and the checkpoints' copies.
        state.counters["disk_pages_per_schedule"] = per(m_spent.walPages + m_spent.databasePages);
        state.counters["syncs_per_schedule"] = per(m_spent.syncs);
        state.counters["commits_per_schedule"] = per(m_commitsSpent);
    }

private:
    CalendarManager& m_store;
    std::atomic<std::int64_t> m_commits { 0 };
    std::int64_t m_commitsAtStart { 0 };
    std::int64_t m_commitsSpent { 0 };
    std::int64_t m_pages { 0 };
    DiskCounts m_disk;
    DiskCounts m_spent;
};

// Schedules a second, the disk's part of each save, instances stored and
// the time per instance.
void reportSaves(benchmark::State& state, const SaveCosts& costs, std::size_t schedules, std::int64_t instances)
{
    const std::int64_t saves = state.iterations() * static_cast<std::int64_t>(schedules);
    state.SetItemsProcessed(saves);
    costs.report(state, saves);
    state.counters["instances"] = static_cast<double>(instances) / static_cast<double>(state.iterations());
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(instances), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void expandAndStore(benchmark::State& state, std::size_t rules, bool batched, std::size_t count = 1000)
{
    CountingVfs::now();
    BenchWorld world;
    CalendarManager& store = world.manager();
    const auto schedules = storeSchedules(store, count, rules);
    ScheduleRepeatExpandV2& engine = ScheduleRepeatExpandV2::getDefaultExpander();
    std::int64_t instances = 0;
    SaveCosts costs(store);
    costs.start();
    for (auto _ : state) {
        if (batched) {
            engine.expandSchedules(schedules, ExpandRepeatSchedule::kExpandCreate);
        } else {
            for (const auto& s : schedules)
                engine.expandSchedule(*s, ExpandRepeatSchedule::kExpandCreate);
        }
        state.PauseTiming();
        costs.stop();
        instances += storedInstances(store);
        clearExpansion(store);
        costs.start();
        state.ResumeTiming();
    }
    reportSaves(state, costs, schedules.size(), instances);
}

// The editor's path for schedules already stored: each of 1,000 mixed
// schedules saved again one by one, its start moved by `shift` seconds
// (none: a change of its title or alarm, whose dates stay).
void resaveOneByOne(benchmark::State& state, double shift)
{
    CountingVfs::now();
    BenchWorld world;
    CalendarManager& store = world.manager();
    auto schedules = storeSchedules(store, 1000, std::size(kMixedRules));
    ScheduleRepeatExpandV2& engine = ScheduleRepeatExpandV2::getDefaultExpander();
    std::int64_t instances = 0;
    SaveCosts costs(store);
    for (auto _ : state) {
        state.PauseTiming();
        clearExpansion(store);
        engine.expandSchedules(schedules, ExpandRepeatSchedule::kExpandCreate);
        for (const auto& s : schedules)
            s->startTime = s->startTime->dateByAddingTimeInterval(shift);
        costs.start();
        state.ResumeTiming();
        for (const auto& s : schedules)
            engine.expandSchedule(*s, ExpandRepeatSchedule::kExpandUpdate);
        state.PauseTiming();
        costs.stop();
        instances += storedInstances(store);
        state.ResumeTiming();
    }
    reportSaves(state, costs, schedules.size(), instances);
}

void BM_ResaveMixedSchedulesOneByOneMovedAnHour(benchmark::State& state)
{
    resaveOneByOne(state, 3600.0);
}
BENCHMARK(BM_ResaveMixedSchedulesOneByOneMovedAnHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ResaveMixedSchedulesOneByOneSameDates(benchmark::State& state)
{
    resaveOneByOne(state, 0.0);
}
BENCHMARK(BM_ResaveMixedSchedulesOneByOneSameDates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 1,000 schedules of all six rules: items_per_second is schedules a second.
// Batched as start-up and sync expand them (one transaction), and one by
// one as the editor saves them.
void BM_ExpandAndStoreMixedSchedules(benchmark::State& state)
{
    expandAndStore(state, std::size(kMixedRules), true);
}
BENCHMARK(BM_ExpandAndStoreMixedSchedules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ExpandAndStoreMixedSchedulesOneByOne(benchmark::State& state)
{
    expandAndStore(state, std::size(kMixedRules), false);
}
BENCHMARK(BM_ExpandAndStoreMixedSchedulesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The editor's path: one daily schedule saved on its own (730 instances,
// its state and its alarms), beside the floor of the same rule's
// instances written in a batch of 200 schedules. Compare "per_instance".
void BM_SaveOneDailySchedule(benchmark::State& state)
{
    expandAndStore(state, 1, false, 1);
}
BENCHMARK(BM_SaveOneDailySchedule)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

void BM_SaveDailySchedulesBatchedFloor(benchmark::State& state)
{
    expandAndStore(state, 1, true, 200);
}
BENCHMARK(BM_SaveDailySchedulesBatchedFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The four rules that libical can express, for the comparison per instance.
void BM_ExpandAndStoreGregorianSchedules(benchmark::State& state)
{
    expandAndStore(state, kGregorianRules, true);
}
BENCHMARK(BM_ExpandAndStoreGregorianSchedules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// libical expanding the same 1,000 rules over the same windows (730 days
// for daily and weekly, to the day index's end for the others), computing
// only.
void BM_LibicalExpandEquivalentRules(benchmark::State& state)
{
    std::vector<icalrecurrencetype> rules;
    for (std::size_t r = 0; r < kGregorianRules; ++r)
        rules.push_back(icalrecurrencetype_from_string(kMixedRules[r].rrule));
    std::int64_t instances = 0;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < 1000; ++i) {
            const std::size_t r = i % kGregorianRules;
            const double start = mixedStartOf(i).timeIntervalSince1970();
            const double end = kMixedRules[r].repeatType == Schedule::kRepeatDaily
                    || kMixedRules[r].repeatType == Schedule::kRepeatWeekly
                ? start + kTwoYears
                : kDayIndexEnd;
            const icaltimetype dtstart
                = icaltime_from_timet_with_zone(static_cast<time_t>(start), 0, icaltimezone_get_utc_timezone());
            icalrecur_iterator* iterator = icalrecur_iterator_new(rules[r], dtstart);
            for (icaltimetype t = icalrecur_iterator_next(iterator); !icaltime_is_null_time(t);
                t = icalrecur_iterator_next(iterator)) {
                const time_t at = icaltime_as_timet(t);
                if (static_cast<double>(at) > end)
                    break;
                sum += at;
                ++instances;
            }
            icalrecur_iterator_free(iterator);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["instances"] = static_cast<double>(instances) / static_cast<double>(state.iterations());
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(instances), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LibicalExpandEquivalentRules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// June 2013 in the month view over 10,000 expanded schedules of all rules,
// beside its floor: the same rows (schedule and time of every occurrence in
// the displayed calendars, by time) read by one statement prepared once on
// a bare connection to the same file. Both count their occurrences.
constexpr std::int64_t kJuneFrom = 1370016000000; // 2013-06-01 Beijing time
constexpr std::int64_t kJuneTo = 1372608000000;   // 2013-07-01

void expandTenThousand(CalendarManager& store)
{
    ScheduleRepeatExpandV2& engine = ScheduleRepeatExpandV2::getDefaultExpander();
    engine.expandSchedules(storeSchedules(store, 10000, std::size(kMixedRules)), ExpandRepeatSchedule::kExpandCreate);
}

void BM_MonthRangeQueryOver10000Schedules(benchmark::State& state)
{
    BenchWorld world;
    CalendarManager& store = world.manager();
    expandTenThousand(store);
    const NSDate from = daymark::dateFromMilliSecond(kJuneFrom);
    const NSDate to = daymark::dateFromMilliSecond(kJuneTo);
    std::size_t found = 0;
    for (auto _ : state) {
        auto occurrences = store.findContainScheduleDate2(from, to);
        found = occurrences.size();
        benchmark::DoNotOptimize(occurrences);
    }
    state.counters["occurrences"] = static_cast<double>(found);
}
BENCHMARK(BM_MonthRangeQueryOver10000Schedules)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_MonthRangeQueryFloor(benchmark::State& state)
{
    BenchWorld world;
    expandTenThousand(world.manager());
    // The store's query first carries on the expansions that end before the
    // range; the floor reads the rows as they are after that.
    world.manager().findContainScheduleDate2(daymark::dateFromMilliSecond(kJuneFrom), daymark::dateFromMilliSecond(kJuneTo));
    sqlite3* db = nullptr;
    sqlite3_open_v2(world.mainFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT schedule_id, time_stamp FROM schedule_instance WHERE time_stamp >= ? AND time_stamp <= ? AND "
        "calendar_id IN (SELECT id FROM calendar WHERE display = 1 AND (sync_state != 'D' OR sync_state IS NULL)) "
        "ORDER BY time_stamp",
        -1, &query, nullptr);
    // The store's bounds: the date parts of both ends in the local zone.
    const std::int64_t from = daymark::toMilliSecond(daymark::getDatePart(daymark::dateFromMilliSecond(kJuneFrom)));
    const std::int64_t to = daymark::toMilliSecond(daymark::getDatePart(daymark::dateFromMilliSecond(kJuneTo)));
    std::size_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(query, 1, from);
        sqlite3_bind_int64(query, 2, to);
        std::int64_t sum = 0;
        found = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            sum += sqlite3_column_int64(query, 0) + sqlite3_column_int64(query, 1);
            ++found;
        }
        sqlite3_reset(query);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    state.counters["occurrences"] = static_cast<double>(found);
}
BENCHMARK(BM_MonthRangeQueryFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}

namespace {

// The month view's query of June 2033, twenty years after the first
// occurrences of 1,000 open-ended schedules of all six rules whose stored
// instances end where their first pass left them (the daily and weekly ones
// in 2015): the path a jump of the month picker takes on the main thread.
// Each iteration starts from the stored reach of a fresh save.
constexpr std::int64_t kJune2033From = 2001168000000; // 2033-06-01 Beijing time
constexpr std::int64_t kJune2033To = 2003760000000;   // 2033-07-01

void BM_MonthQueryTwentyYearsAheadOnTheMainThreadPath(benchmark::State& state)
{
    BenchWorld world;
    CalendarManager& store = world.manager();
    const auto schedules = storeSchedules(store, 1000, std::size(kMixedRules));
    ScheduleRepeatExpandV2& engine = ScheduleRepeatExpandV2::getDefaultExpander();
    const NSDate from = daymark::dateFromMilliSecond(kJune2033From);
    const NSDate to = daymark::dateFromMilliSecond(kJune2033To);
    std::size_t found = 0;
    std::int64_t storedBefore = 0;
    std::int64_t storedAfter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearExpansion(store);
        engine.expandSchedules(schedules, ExpandRepeatSchedule::kExpandCreate);
        storedBefore = storedInstances(store);
        state.ResumeTiming();
        auto occurrences = store.findContainScheduleDate2(from, to);
        found = occurrences.size();
        benchmark::DoNotOptimize(occurrences);
        state.PauseTiming();
        storedAfter = storedInstances(store);
        state.ResumeTiming();
    }
    state.counters["occurrences"] = static_cast<double>(found);
    // Rows the query itself wrote before it answered.
    state.counters["rows_written"] = static_cast<double>(storedAfter - storedBefore);
}
BENCHMARK(BM_MonthQueryTwentyYearsAheadOnTheMainThreadPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}

namespace {

// The editor's whole save, one schedule at a time, as the save button runs
// it: the schedule's row, its alarm, its expansion and the alarm
// registration, whose worker writes the registration's date. Each save
// carries one alarm ten minutes ahead. The clock stands on the first
// schedules' start, so that the instances reach past the alarms' horizon
// as a schedule saved today does.
constexpr double kEditorClockStart = daymark::bench::kMixedFirstDay - 86400.0;

bool saveAsTheEditorDoes(CalendarManager& store, Schedule& schedule)
{
    daymark::Alarm alarm;
    alarm.beforeMinutes = 10;
    alarm.alarmId = 2;
    alarm.userId = 0;
    alarm.nextAlarm = schedule.startTime;
#ifdef DAYMARK_BENCH_SAVE_AS_ONE
    return daymark::storeEditedSchedule(store, schedule, { alarm });
#else
    ScheduleRepeatExpandV2& expander = ScheduleRepeatExpandV2::getDefaultExpander();
    bool stored = false;
    if (store.findSchedule(schedule.ID)) {
        stored = store.updateSchedule(schedule);
        if (stored)
            expander.expandSchedule(schedule, ExpandRepeatSchedule::kExpandUpdate);
    } else {
        stored = store.createSchedule(schedule) || store.createSchedule(schedule);
        if (stored)
            expander.expandSchedule(schedule, ExpandRepeatSchedule::kExpandCreate);
    }
    if (!stored)
        return false;
    store.deleteAlarmsOfSchedule(schedule.ID);
    alarm.scheduleId = schedule.ID;
    store.createAlarm(alarm);
    schedule.scheduleAlarm = store.findAlarmsOfSchedule(schedule.ID);
    daymark::AlarmManager::getDefaultManager().registerAlarmOfSchedule(schedule.ID);
    return true;
#endif
}

// Waits until the alarm worker has run every registration queued so far.
void waitForTheAlarmWorker()
{
    std::promise<void> reached;
    auto done = reached.get_future();
    daymark::AlarmManager::getDefaultManager().registerThread().enqueue({ [&reached] { reached.set_value(); } });
    done.wait();
}

// `edit`: the 1,000 stored schedules moved an hour and saved again; else
// 1,000 new ones saved beside them.
void editorSaves(benchmark::State& state, bool edit)
{
    CountingVfs::now();
    BenchWorld world(std::make_shared<daymark::VirtualClock>(kEditorClockStart));
    CalendarManager& store = world.manager();
    auto stored = storeSchedules(store, 1000, std::size(kMixedRules));
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedules(stored, ExpandRepeatSchedule::kExpandCreate);
    const std::uint64_t calendarId = stored.front()->calendarId;
    std::int64_t instances = 0;
    std::size_t saved = 0;
    std::int64_t refused = 0;
    SaveCosts costs(store);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::shared_ptr<Schedule>> schedules;
        for (std::size_t i = 0; i < 1000; ++i) {
            if (edit) {
                auto moved = std::make_shared<Schedule>(*stored[i]);
                moved->startTime = moved->startTime->dateByAddingTimeInterval(3600.0);
                schedules.push_back(std::move(moved));
            } else {
                schedules.push_back(mixedSchedule(calendarId, 1000 + saved + i, std::size(kMixedRules)));
            }
        }
        const std::int64_t before = storedInstances(store);
        costs.start();
        state.ResumeTiming();
        for (const auto& s : schedules)
            refused += saveAsTheEditorDoes(store, *s) ? 0 : 1;
        state.PauseTiming();
        waitForTheAlarmWorker();
        // What the log holds is copied into the file now and counted: the
        // saves leave no copying behind for later.
        store.dbManager.inDatabase([](daymark::SqliteDatabase& db) {
            sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        });
        costs.stop();
        instances += edit ? storedInstances(store) : storedInstances(store) - before;
        saved += schedules.size();
        if (edit)
            stored = schedules;
        state.ResumeTiming();
    }
    reportSaves(state, costs, 1000, instances);
    state.counters["refused"] = static_cast<double>(refused);
}

void BM_EditorSaveNewMixedSchedulesOneByOne(benchmark::State& state)
{
    editorSaves(state, false);
}
BENCHMARK(BM_EditorSaveNewMixedSchedulesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EditorSaveEditedMixedSchedulesOneByOne(benchmark::State& state)
{
    editorSaves(state, true);
}
BENCHMARK(BM_EditorSaveEditedMixedSchedulesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}
