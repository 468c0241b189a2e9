/*
 * Launches the app over damaged databases and checks the repair alert and what the store holds
 * afterwards. Each fixture hands its base a function that puts the damaged file into the documents
 * folder. Apart from the file of plain filler, the stores start as the package's copy, get rows
 * through SQLite and are then damaged as raw bytes once the connection is closed. The tests settle
 * the app, expect exactly one alert, and most tap it away before looking further.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DatabaseSalvage.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/World.h"
#include "platform/ui/UIButton.h"
#include "tests/support/LaunchedApp.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace daymark {
namespace {

// A launch over a main database that an earlier run left damaged (here:
// not a database at all).
class DatabaseRepairAlert : public test::LaunchedScreenTest {
protected:
    DatabaseRepairAlert()
        : LaunchedScreenTest([] {
            // 8192 bytes of one letter hold neither a database header nor any rows, so there is
            // nothing to salvage.
            writeToFile(std::string(8192, '\x5a'),
                World::current().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile, true);
        })
    {
    }
};

TEST_F(DatabaseRepairAlert, TheUserIsToldWhereTheDamagedFileWasKeptAndTheAppWorks)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "数据已损坏");
    // Only the start of the kept file's name is checked; what follows ".corrupt-" is left open.
    const std::string keptAs = std::string(DatabaseManager::kCalDaymarkFile) + ".corrupt-";
    EXPECT_NE(alerts[0]->message().find(keptAs), std::string::npos) << alerts[0]->message();
    EXPECT_NE(alerts[0]->message().find("其中的数据无法读取"), std::string::npos)
        << "read, and nothing found: " << alerts[0]->message();
    bool kept = false;
    // The message alone does not prove that the file was kept, so the folder is searched for it as
    // well.
    for (const auto& entry : std::filesystem::directory_iterator(w().world().documentsPath()))
        kept = kept || entry.path().filename().string().starts_with(keptAs);
    EXPECT_TRUE(kept);

    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    EXPECT_TRUE(shownAlerts().empty());
    // The store took the package's copy and the launch went on as usual.
    EXPECT_EQ(w().mainColumn("SELECT title FROM calendar WHERE is_primary = 1"),
        std::vector<std::string> { CalendarManager::kDefaultCalendarTitle });
    EXPECT_TRUE(app().masterVCtrl());
}

// The main database as an earlier run left it: the package's copy with a
// calendar, schedules in every sync state and a note, its header then
// broken by a crash.
void writeStoreWithBrokenHeader()
{
    const std::string path = World::current().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
    std::filesystem::copy_file(NSBundle::mainBundle().resourcePath() + "/" + DatabaseManager::kCalDaymarkFile, path);
    {
        // The block closes the connection before the bytes are overwritten below. A later write by
        // SQLite could otherwise undo the damage.
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        // The id 7 is the calendar the schedules below refer to.
        ASSERT_TRUE(db.executeUpdate("INSERT INTO calendar (id, title, uuid, sync_state, is_primary) "
                                     "VALUES (7, '工作', 'c-1', 'N', 1)"));
        // One schedule per sync state, with the uuids s-N, s-U, s-O and s-D.
        for (const char* state : { "N", "U", "O", "D" })
            ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (title, calendar_id, sync_state, uuid) "
                                         "VALUES ('从前的日程', 7, ?, ?)",
                { Value(state), Value(std::string("s-") + state) }));
        ASSERT_TRUE(db.executeUpdate(
            "INSERT INTO note (title, owner_id, sync_state, uuid) VALUES ('从前的待办', 0, 'N', 'n-1')"));
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // An SQLite file starts with a header of 100 bytes. Only that is overwritten, so the schema
    // and the rows behind it stay readable to a salvage.
    file.write(std::string(100, '\x5a').data(), 100);
}

// A launch over that store: its rows are all still there.
class ReadableDatabaseRepairAlert : public test::LaunchedScreenTest {
protected:
    ReadableDatabaseRepairAlert()
        : LaunchedScreenTest(writeStoreWithBrokenHeader)
    {
    }
};

// A launch over that store on a disk without room for the salvage to read
// it.
class FullDiskRepairAlert : public test::LaunchedScreenTest {
protected:
    FullDiskRepairAlert()
        : LaunchedScreenTest([] {
            writeStoreWithBrokenHeader();
            // A hook that answers false stands for the copy that does not fit on the disk.
            setSalvageCopyHook([](const std::string&) { return false; });
        })
    {
    }
    // The hook is not part of the fixture and would stay set for later tests.
    ~FullDiskRepairAlert() override { setSalvageCopyHook(nullptr); }
};

// The main database as an earlier run left it: the package's copy with one
// row added by `insert` into `table`, whose long value goes on over
// `pages` overflow pages, the second of which then names the first as its
// next.
void writeStoreWithALoopingChainIn(const std::string& table, const std::string& insert, const Value& value, int pages)
{
    // `insert` must have exactly one placeholder, for `value`, and `pages` must be at least 2, as
    // it is the second page that gets changed.
    const std::string path = World::current().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
    std::filesystem::copy_file(NSBundle::mainBundle().resourcePath() + "/" + DatabaseManager::kCalDaymarkFile, path);
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t pageSize = 0;
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        // With a write-ahead log the new row could sit in a separate file and hide the change made
        // to the main one. In this mode it is in the main file once the connection is closed.
        ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE"));
        ASSERT_TRUE(db.executeUpdate(insert, { value }));
        // Finds an overflow page by its place in the chain, or gives 0 if there is none. The path
        // in dbstat ends in a plus sign and six digits, so index 1 gives the pattern "%+000001".
        // Those digits are hexadecimal, and the decimal format agrees with them for indexes up to
        // 9.
        auto page = [&](int index) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%%+%06d", index);
            auto rows = db.executeQuery(
                "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'overflow' AND path LIKE ?",
                { Value(table), Value(std::string(suffix)) });
            return rows.next() ? rows.longLongIntForColumn("pageno") : 0;
        };
        first = page(0);
        second = page(1);
        // Makes sure that the value really fills as many pages as the caller counts on, and with
        // them the second page.
        ASSERT_GT(page(pages - 1), 0) << pages << " overflow pages";
        auto size = db.executeQuery("PRAGMA page_size");
        ASSERT_TRUE(size.next());
        pageSize = size.longLongIntForColumn("page_size");
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Page numbers start at 1, so page n begins at (n - 1) * pageSize. With pages of 4096 bytes,
    // page 3 begins at byte 8192.
    file.seekp(static_cast<std::streamoff>((second - 1) * pageSize));
    // An overflow page begins with the number of the next one, as four bytes with the highest
    // first: page 258 is written as 0, 0, 1, 2. Naming the first page here makes a reader go from
    // first to second and back without end.
    const char next[] = { char(first >> 24), char(first >> 16), char(first >> 8), char(first) };
    file.write(next, sizeof next);
}

// A schedule whose description goes on over three overflow pages.
void writeStoreWithALoopingChain()
{
    // The value is bound to the description, the column whose chain then loops.
    writeStoreWithALoopingChainIn("schedule",
        "INSERT INTO schedule (title, description, sync_state, uuid) VALUES ('长日程', ?, 'N', 'long')",
        Value(std::string(14000, 'd')), 3);
}

// A calendar whose colour goes on over overflow pages: everything that
// identifies the calendar lies before the break.
void writeStoreWithACalendarBrokenInItsColour()
{
    // Two pages are the fewest that can form this loop.
    writeStoreWithALoopingChainIn("calendar",
        "INSERT INTO calendar (title, uuid, sync_state, color) VALUES ('家庭', 'c-colour', 'U', ?)",
        Value(std::string(14000, 'f')), 2);
}

class PartlyReadRepairAlert : public test::LaunchedScreenTest {
protected:
    PartlyReadRepairAlert()
        : LaunchedScreenTest(writeStoreWithACalendarBrokenInItsColour)
    {
    }
};

TEST_F(PartlyReadRepairAlert, TheUserIsToldOfTheRowThatCameBackOnlyInPart)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& message = alerts[0]->message();
    // The calendar counts as found and, within that, as found in part: 0 schedules, 0 notes, 1
    // calendar, 1 of them incomplete.
    EXPECT_NE(message.find("已从中找回 0 个日程、0 条待办和 1 个日历（其中 1 条只找回了部分内容）"), std::string::npos)
        << message;
    // A row that came back in part must not be reported as lost too.
    EXPECT_EQ(message.find("无法找回"), std::string::npos) << message;
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    // Joining with NULL gives NULL in SQLite, so the empty brackets also show that the colour is
    // an empty text and not missing.
    EXPECT_EQ(w().mainColumn("SELECT sync_state || ' ' || title || ' [' || color || ']' FROM calendar WHERE uuid = "
                             "'c-colour'"),
        std::vector<std::string> { "U 家庭 []" })
        << "its uuid and sync state kept, the colour past the break left to its default";
}

class LoopingChainRepairAlert : public test::LaunchedScreenTest {
protected:
    LoopingChainRepairAlert()
        : LaunchedScreenTest(writeStoreWithALoopingChain)
    {
    }
};

TEST_F(LoopingChainRepairAlert, TheUserIsToldOfTheRowThatCouldNotBeRead)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& message = alerts[0]->message();
    EXPECT_NE(message.find("其中的数据无法读取"), std::string::npos) << "the package holds no rows: " << message;
    // The broken schedule is the one row added to the package's copy, so nothing is found and
    // exactly one row is reported lost.
    EXPECT_NE(message.find("有 1 条日程、待办或日历已损坏，无法找回。"), std::string::npos) << message;
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    EXPECT_TRUE(w().mainColumn("SELECT uuid FROM schedule WHERE uuid = 'long'").empty())
        << "never made of the bytes its chain loops back to";
}

// A share of a schedule whose name goes on over three overflow pages that
// loop: broken before its sync state.
void writeStoreWithALoopingShare()
{
    // The long name comes before the sync state in the insert, and the chain breaks inside the
    // name.
    writeStoreWithALoopingChainIn("schedule_share",
        "INSERT INTO schedule_share (schedule_id, fullname, sync_state) VALUES (1, ?, 'S')",
        Value(std::string(14000, 's')), 3);
}

class LoopingShareRepairAlert : public test::LaunchedScreenTest {
protected:
    LoopingShareRepairAlert()
        : LaunchedScreenTest(writeStoreWithALoopingShare)
    {
    }
};

TEST_F(LoopingShareRepairAlert, TheUserIsToldOfTheChildRowThatCouldNotBeRead)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& message = alerts[0]->message();
    // Reminders, exceptions and shares are counted in a sentence of their own. The next check
    // makes sure that the share is not also counted among the schedules, notes and calendars.
    EXPECT_NE(message.find("另有 1 条提醒、例外或共享记录已损坏，无法找回。"), std::string::npos) << message;
    EXPECT_EQ(message.find("条日程、待办或日历已损坏"), std::string::npos) << message;
}

// The plug-ins database as an earlier run left it: the package's copy with
// 300 birthdays, the first three with a reminder, the root page of the
// birthdays (over several leaves) then zeroed.
void writePluginStoreWithItsBirthdaysRootZeroed()
{
    const std::string path = World::current().documentsPath() + "/" + DatabaseManager::kPluginsFile;
    std::filesystem::copy_file(NSBundle::mainBundle().resourcePath() + "/" + DatabaseManager::kPluginsFile, path);
    std::int64_t root = 0;
    std::int64_t pageSize = 0;
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE"));
        // Enough rows to spread the table over several leaf pages. With a single page the root
        // would hold the rows itself, and zeroing it would destroy them.
        for (int i = 0; i < 300; ++i) {
            // Only the first birthday, bd-0, gets the state N; the other 299 get O.
            ASSERT_TRUE(db.executeUpdate("INSERT INTO birthday (name, uuid, sync_state, birthday) VALUES (?, ?, ?, 0)",
                { Value("寿星 " + std::to_string(i)), Value("bd-" + std::to_string(i)), Value(i ? "O" : "N") }));
            // The reminder names its birthday by i + 1, so the first three are named as 1, 2 and
            // 3.
            if (i < 3)
                ASSERT_TRUE(db.executeUpdate("INSERT INTO plugin_alarm (plugin, plugin_id, before_minutes, "
                                             "sync_state) VALUES (1, ?, 60, 'O')",
                    { Value(static_cast<std::int64_t>(i + 1)) }));
        }
        // The schema table tells on which page the birthday table starts, which is the page to
        // wipe.
        auto rows = db.executeQuery("SELECT rootpage FROM sqlite_master WHERE name = 'birthday'");
        ASSERT_TRUE(rows.next());
        root = rows.longLongIntForColumn("rootpage");
        rows.close();
        auto size = db.executeQuery("PRAGMA page_size");
        ASSERT_TRUE(size.next());
        pageSize = size.longLongIntForColumn("page_size");
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>((root - 1) * pageSize));
    // Exactly one page is wiped. The leaves with the birthdays stay in the file, but the tree no
    // longer leads to them.
    file.write(std::string(static_cast<std::size_t>(pageSize), '\0').data(), pageSize);
}

class PluginStoreRepairAlert : public test::LaunchedScreenTest {
protected:
    PluginStoreRepairAlert()
        : LaunchedScreenTest(writePluginStoreWithItsBirthdaysRootZeroed)
    {
    }
};

TEST_F(PluginStoreRepairAlert, TheDamagedPluginStoreIsRepairedAndTheUserIsToldInItsOwnWords)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& message = alerts[0]->message();
    // 300 birthdays and 3 reminders make the 303 records.
    EXPECT_NE(message.find("插件数据库（生日、车辆、安全期等）已损坏，已从中找回 303 条记录"), std::string::npos)
        << "the birthdays and the reminders: " << message;
    EXPECT_NE(message.find(std::string(DatabaseManager::kPluginsFile) + ".corrupt-"), std::string::npos) << message;
    EXPECT_NE(message.find("已同步过的生日"), std::string::npos) << message;
    const auto refresh
        = NSUserDefaults::standardUserDefaults().arrayForKey(DatabaseManager::kRefreshFromServerKey);
    ASSERT_TRUE(refresh);
    EXPECT_EQ(*refresh, (ValueArray { Value("birthday") })) << "only the kind of the store repaired";
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    // A connection of the test's own, opened read only so that looking cannot change the repaired
    // store.
    SqliteDatabase db(w().world().documentsPath() + "/" + DatabaseManager::kPluginsFile);
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
    // A comparison yields 0 or 1 in SQLite, so the sum counts the rows in state N. The text reads
    // as total, unsent and the state of bd-0: "300 1 N".
    auto rows = db.executeQuery("SELECT count(*) || ' ' || sum(sync_state = 'N') || ' ' || "
                                "(SELECT sync_state FROM birthday WHERE uuid = 'bd-0') FROM birthday");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.textForColumnIndex(0).value_or(""), "300 1 N")
        << "every birthday back, the unsent one still to be sent";
}

TEST_F(ReadableDatabaseRepairAlert, TheUserIsToldWhatWasFoundAndTheScheduleShows)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& message = alerts[0]->message();
    // Four schedules were stored but the message counts three: the one in state D is left out of
    // the number, though its row comes back as well, as the query below shows.
    EXPECT_NE(message.find("已从中找回 3 个日程、1 条待办和 1 个日历"), std::string::npos) << message;
    EXPECT_NE(message.find(std::string(DatabaseManager::kCalDaymarkFile) + ".corrupt-"), std::string::npos) << message;
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    EXPECT_EQ(w().mainColumn("SELECT sync_state FROM schedule ORDER BY id"),
        (std::vector<std::string> { "N", "U", "O", "D" }));
    // The damaged store was given no instances, so the one found for the first schedule was made
    // during this launch.
    EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule_instance WHERE schedule_id = 1"),
        std::vector<std::string> { "1" })
        << "the start-up expanded the salvaged schedules again";
}

TEST_F(FullDiskRepairAlert, TheUserIsAskedToMakeRoomAndTheFileStaysAsItWas)
{
    const std::string path = w().world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
    // The bytes are taken before the app settles, to be compared once the alert has been
    // dismissed.
    const std::string before = stringWithContentsOfFile(path).value_or("");
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& message = alerts[0]->message();
    EXPECT_NE(message.find("请腾出存储空间后重新启动"), std::string::npos) << message;
    // Lack of room says nothing about the data, so the message must not call it unreadable.
    EXPECT_EQ(message.find("无法读取"), std::string::npos) << message;
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    EXPECT_EQ(stringWithContentsOfFile(path).value_or(""), before) << "never replaced by the package's empty copy";
    // The file was left in place, so no copy set aside under another name may appear beside it.
    for (const auto& entry : std::filesystem::directory_iterator(w().world().documentsPath()))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
}

}
}
