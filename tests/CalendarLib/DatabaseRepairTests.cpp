#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace daymark {
namespace {

namespace fs = std::filesystem;

constexpr int kStoredSchedules = 400;

// The user's main database as an earlier run left it at path: the
// package's copy with a few hundred schedules, over many pages.
void makeUserDatabase(const std::string& package, const std::string& path)
{
    fs::copy_file(package + "/" + DatabaseManager::kCalDaymarkFile, path);
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
    for (int i = 0; i < kStoredSchedules; ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (uuid, title, sync_state) VALUES (?, ?, 'O')",
            { Value("uuid-" + std::to_string(i)), Value(std::string(200, char('a' + i % 26))) }));
}

void overwrite(const std::string& path, std::uintmax_t offset, std::size_t length)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    const std::string garbage(length, '\x5a');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

std::string contents(const std::string& path)
{
    return stringWithContentsOfFile(path).value_or("<none>");
}

class DatabaseRepairTest : public test::StoreFilesTest { };

TEST_F(DatabaseRepairTest, ADamagedMainDatabaseIsKeptAsideAndTheStoreStartsAfresh)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        bool damaged;
    };
    const Case cases[] = {
        { "sound", [](const std::string&) { }, false },
        { "cut in half", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }, true },
        { "a broken header", [](const std::string& path) { overwrite(path, 0, 100); }, true },
        { "no bytes at all", [](const std::string& path) { fs::resize_file(path, 0); }, true },
        { "a broken page near the end",
            [](const std::string& path) { overwrite(path, fs::file_size(path) - 2048, 1024); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a launch of its own.
        test::TestWorld launch(test::TestWorldOptions { .bundle = package() });
        const std::string path = launch.world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
        makeUserDatabase(package(), path);
        c.damage(path);
        const std::string damagedBytes = contents(path);
        const std::string keptAs = path + ".corrupt-" + std::to_string(static_cast<long long>(launch.clock().now()));

        CalendarManager manager;
        auto repairs = DatabaseManager::takeRepairs();
        const auto refresh = NSUserDefaults::standardUserDefaults().arrayForKey(DatabaseManager::kRefreshFromServerKey);
        if (c.damaged) {
            ASSERT_EQ(repairs.size(), 1u);
            EXPECT_EQ(repairs[0].keptAs, keptAs);
            EXPECT_EQ(contents(keptAs), damagedBytes) << "the damaged file is kept as it was";
            ASSERT_TRUE(refresh);
            EXPECT_EQ(*refresh, (ValueArray { Value("calendar"), Value("schedule"), Value("note") }));
            EXPECT_TRUE(manager.listAllScheduleIds().empty()) << "the package's copy took its place";
        } else {
            EXPECT_TRUE(repairs.empty());
            EXPECT_FALSE(fs::exists(keptAs));
            EXPECT_FALSE(refresh);
            EXPECT_EQ(manager.listAllScheduleIds().size(), std::size_t(kStoredSchedules));
        }
        // Usable either way: a schedule is stored and read back.
        manager.initCalendar();
        auto calendars = manager.listAllCalendarIds();
        ASSERT_FALSE(calendars.empty());
        Schedule schedule;
        schedule.title = "after";
        schedule.calendarId = calendars.front();
        ASSERT_TRUE(manager.createSchedule(schedule));
        EXPECT_TRUE(manager.findSchedule(schedule.ID));
        CalendarManager later;
        EXPECT_TRUE(DatabaseManager::takeRepairs().empty()) << "checked once per launch";
    }
}

TEST_F(DatabaseRepairTest, ADamagedFileLeavesItsLogAndSharedMemoryBesideIt)
{
    const std::string path = documentsFile(DatabaseManager::kCalDaymarkFile);
    makeUserDatabase(package(), path);
    overwrite(path, 0, 100);
    std::ofstream(path + "-wal") << "log";
    std::ofstream(path + "-shm") << "shared";
    CalendarManager manager;
    auto repairs = DatabaseManager::takeRepairs();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(contents(repairs[0].keptAs + "-wal"), "log");
    EXPECT_TRUE(fs::exists(repairs[0].keptAs + "-shm"));
    EXPECT_NE(contents(path + "-wal"), "log") << "an old log is never replayed onto the fresh copy";
}

}
}
