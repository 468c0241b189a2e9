// The salvage of a damaged main database: a store of many schedules (every
// tenth with a description that goes on over overflow pages) whose
// schedule b-tree has lost the first child of its root, read into a fresh
// copy of the package's database, by rowid and then from the file's pages.
// Counted: the time of the salvage alone (manual time: copying the damaged
// file into place is left out) and the process's peak resident memory.
//
// Floor: the same rows copied from the sound file into a fresh copy by
// SQLite alone (one INSERT … SELECT per table), the least that carrying
// them over takes.

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DatabaseSalvage.h"
#include "bench/BenchHome.h"
#include "bench/Seeding.h"
#include "platform/foundation/NSBundle.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>

namespace {

using namespace daymark;
namespace fs = std::filesystem;

std::string packageFile()
{
    return NSBundle::mainBundle().resourcePath() + "/" + DatabaseManager::kCalDaymarkFile;
}

// A sound store of that many schedules, made once per size.
const fs::path& soundStore(int schedules)
{
    static std::map<int, fs::path> made;
    if (auto found = made.find(schedules); found != made.end())
        return found->second;
    const fs::path file = fs::temp_directory_path()
        / ("daymark-bench-salvage-" + std::to_string(::getpid()) + "-" + std::to_string(schedules) + ".sqlite");
    fs::remove(file);
    fs::copy_file(packageFile(), file);
    bench::seed(file.string(), [schedules](sqlite3* db) {
        bench::insertRows(db,
            "INSERT INTO calendar (title, uuid, sync_state) VALUES ('日历 ' || ?1, 'calendar-' || ?1, 'O')", 2,
            [](sqlite3_stmt* insert, int i) { sqlite3_bind_int(insert, 1, i); });
        bench::insertRows(db,
            "INSERT INTO schedule (calendar_id, created, modified, start_time, duration, title, description, "
            "sync_state, uuid, calendar_uuid) VALUES (1, ?1, ?1, ?1, 3600, '日程 ' || ?2, ?3, ?4, "
            "printf('schedule-%08d-0000-0000-0000-000000000000', ?2), 'calendar-0')",
            schedules, [](sqlite3_stmt* insert, int i) {
                static const char* const states[] = { "O", "N", "U", "D" };
                const std::string description(i % 10 == 0 ? 9000 : 120, static_cast<char>('a' + i % 26));
                sqlite3_bind_int64(insert, 1, 1351699200000LL + i * 600000LL);
                sqlite3_bind_int(insert, 2, i);
                sqlite3_bind_text(insert, 3, description.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, states[i % 4], -1, SQLITE_STATIC);
            });
    });
    return made.emplace(schedules, file).first->second;
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The sound store with the first child of the schedule table's root page
// zeroed, made once per size.
const fs::path& damagedStore(int schedules)
{
    static std::map<int, fs::path> made;
    if (auto found = made.find(schedules); found != made.end())
        return found->second;
    const fs::path& sound = soundStore(schedules);
    fs::path file = sound;
    file.replace_extension(".damaged");
    fs::remove(file);
    fs::copy_file(sound, file);
    std::uint32_t root = 0;
    int pageSize = 0;
    {
        sqlite3* db = bench::openBare(file.string());
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db,
            "SELECT (SELECT rootpage FROM sqlite_master WHERE name = 'schedule'), (SELECT page_size FROM "
            "pragma_page_size)",
            -1, &query, nullptr);
        if (sqlite3_step(query) == SQLITE_ROW) {
            root = static_cast<std::uint32_t>(sqlite3_column_int64(query, 0));
            pageSize = sqlite3_column_int(query, 1);
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string page(static_cast<std::size_t>(pageSize), '\0');
    bytes.seekg(static_cast<std::streamoff>(root - 1) * pageSize);
    bytes.read(page.data(), pageSize);
    // An interior page: its first cell begins with the child's number.
    const std::uint32_t child = page[0] == 0x05
        ? bigEndian32(page, (static_cast<unsigned char>(page[12]) << 8) | static_cast<unsigned char>(page[13]))
        : 0;
    if (child > 1) {
        const std::string zeros(static_cast<std::size_t>(pageSize), '\0');
        bytes.seekp(static_cast<std::streamoff>(child - 1) * pageSize);
        bytes.write(zeros.data(), pageSize);
    }
    return made.emplace(schedules, std::move(file)).first->second;
}

void reportPeakMemory(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SalvageDamagedStore(benchmark::State& state)
{
    const int schedules = static_cast<int>(state.range(0));
    bench::BenchHome home(nullptr, "-salvage");
    fs::create_directories(home.path() / "Documents");
    const fs::path& damaged = damagedStore(schedules);
    const std::string path = home.mainFile();
    SalvagedRows rows;
    for (auto _ : state) {
        fs::remove(path);
        fs::copy_file(damaged, path);
        fs::remove(path + ".salvage");
        fs::copy_file(packageFile(), path + ".salvage");
        const auto started = std::chrono::steady_clock::now();
        rows = salvageRows(path, path + ".salvage");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    if (!rows.written || rows.schedules == 0)
        state.SkipWithError("nothing was salvaged");
    state.counters["schedules"] = rows.schedules;
    reportPeakMemory(state);
}
BENCHMARK(BM_SalvageDamagedStore)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CopyRowsFloor(benchmark::State& state)
{
    const int schedules = static_cast<int>(state.range(0));
    bench::BenchHome home(nullptr, "-copy");
    fs::create_directories(home.path() / "Documents");
    const fs::path& sound = soundStore(schedules);
    const std::string path = home.mainFile();
    for (auto _ : state) {
        fs::remove(path);
        fs::copy_file(packageFile(), path);
        const auto started = std::chrono::steady_clock::now();
        sqlite3* db = bench::openBare(path);
        sqlite3_stmt* attach = nullptr;
        sqlite3_prepare_v2(db, "ATTACH ? AS old", -1, &attach, nullptr);
        sqlite3_bind_text(attach, 1, sound.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(attach);
        sqlite3_finalize(attach);
        sqlite3_exec(db,
            "BEGIN; INSERT OR REPLACE INTO main.calendar SELECT * FROM old.calendar; "
            "INSERT OR REPLACE INTO main.schedule SELECT * FROM old.schedule; COMMIT",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    reportPeakMemory(state);
}
BENCHMARK(BM_CopyRowsFloor)->Arg(40000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}
