// Marking the birthdays of a six-week month grid: 42 day questions through
// Birthday::isDateSomeBodyBirthday over 2,000 stored birthdays, beside the
// floor: the same 42 statements with the same values on a bare SQLite
// connection to the same file, each prepared once and then bound, stepped
// and reset per grid, as the store reuses its cached statements.

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/World.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace daymark;

constexpr int kBirthdays = 2000;
constexpr int kGridDays = 42;
constexpr double kGridStart = 1353772800.0; // 2012-11-25 00:00 Beijing time: the grid of December 2012

constexpr const char* kDayQuestion
    = "select id from birthday where ((month = ? and day = ? and calendar_type='S') or (month = ? and day = ? "
      "and calendar_type='L')) and ( ignore_year=1 or (ignore_year=0 and birthday <= ?))  and ( sync_state != "
      "'D' or sync_state is null ) limit 1";

// A home of its own, the package that the build made and 2,000 birthdays:
// every third lunar, every fifth with the year ignored, births spread over
// 1950-2011.
class BirthdayWorld {
public:
    // The plug-ins queue is made once per file path in a process: each
    // world takes a home of its own.
    explicit BirthdayWorld(const std::string& name)
    {
        m_home = fs::temp_directory_path() / ("daymark-bench-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Documents");
        World::Settings settings = World::settingsFromEnvironment();
        settings.home = m_home.string();
        settings.timeZone = "Asia/Shanghai";
        settings.clock = std::make_shared<VirtualClock>(1356055200.0);
        if (!std::getenv("DAYMARK_BUNDLE"))
            settings.bundle = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Daymark.app").string();
        m_world = std::make_unique<ScopedWorld>(settings);
        PluginDataManager& manager = PluginDataManager::defaultManager();
        for (int i = 0; i < kBirthdays; ++i) {
            Birthday birthday;
            birthday.name = "人" + std::to_string(i);
            // 1950-01-01 Beijing time plus a day number scattered over 62 years.
            birthday.birthdayDateTime
                = NSDate::dateWithTimeIntervalSince1970(-631180800.0 + (i * 7919 % 22645) * 86400.0);
            birthday.calendarType = i % 3 == 0 ? "L" : "S";
            birthday.ignoreYear = i % 5 == 0;
            birthday.syncState = i % 7 == 0 ? "D" : "O";
            m_stored += manager.createBirthday(birthday);
        }
    }
    ~BirthdayWorld()
    {
        m_world.reset();
        std::error_code error;
        fs::remove_all(m_home, error);
    }

    int stored() const { return m_stored; }
    std::string pluginsFile() const { return (m_home / "Documents" / "plugins.sqlite").string(); }

private:
    fs::path m_home;
    std::unique_ptr<ScopedWorld> m_world;
    int m_stored { 0 };
};

std::vector<NSDate> gridDays()
{
    std::vector<NSDate> days;
    for (int i = 0; i < kGridDays; ++i)
        days.push_back(NSDate::dateWithTimeIntervalSince1970(kGridStart + i * 86400.0));
    return days;
}

void BM_MarkMonthGridBirthdays(benchmark::State& state)
{
    BirthdayWorld world("birthdays");
    if (world.stored() != kBirthdays)
        state.SkipWithError("the birthdays were not stored");
    const std::vector<NSDate> days = gridDays();
    int marked = 0;
    for (auto _ : state) {
        marked = 0;
        for (NSDate day : days)
            marked += Birthday::isDateSomeBodyBirthday(day);
        benchmark::DoNotOptimize(marked);
    }
    state.counters["marked"] = marked;
}
BENCHMARK(BM_MarkMonthGridBirthdays)->Unit(benchmark::kMicrosecond);

// The floor: the values computed once, outside the timing.
void BM_MarkMonthGridBareSqlite(benchmark::State& state)
{
    BirthdayWorld world("birthdays-floor");
    struct Question {
        int month, day, lunarMonth, lunarDay;
        std::int64_t end;
    };
    std::vector<Question> questions;
    for (NSDate day : gridDays()) {
        DateInformation solar = dateInformation(day);
        auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(day);
        questions.push_back({ solar.month, solar.day, lunar->month, lunar->day,
            toMilliSecond(day.dateByAddingTimeInterval(86400.0)) });
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(world.pluginsFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open plugins.sqlite");
        sqlite3_close(db);
        return;
    }
    // One statement per question, prepared outside the timing: the store's
    // side runs from its statement cache too.
    std::vector<sqlite3_stmt*> statements(questions.size(), nullptr);
    for (auto& statement : statements)
        sqlite3_prepare_v2(db, kDayQuestion, -1, &statement, nullptr);
    int marked = 0;
    for (auto _ : state) {
        marked = 0;
        for (std::size_t i = 0; i < questions.size(); ++i) {
            const auto& q = questions[i];
            sqlite3_stmt* statement = statements[i];
            sqlite3_bind_int(statement, 1, q.month);
            sqlite3_bind_int(statement, 2, q.day);
            sqlite3_bind_int(statement, 3, q.lunarMonth);
            sqlite3_bind_int(statement, 4, q.lunarDay);
            sqlite3_bind_int64(statement, 5, q.end);
            marked += sqlite3_step(statement) == SQLITE_ROW;
            sqlite3_reset(statement);
        }
        benchmark::DoNotOptimize(marked);
    }
    state.counters["marked"] = marked;
    for (sqlite3_stmt* statement : statements)
        sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_MarkMonthGridBareSqlite)->Unit(benchmark::kMicrosecond);

}
