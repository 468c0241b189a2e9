#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/StoreAdmission.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"

#include <atomic>
#include <filesystem>

namespace daymark {

namespace {

// Set while a month is being stored, by whichever manager: managers are
// made per task, so a flag of each would let two tasks store at once.
std::atomic<bool> gSavingShowOnCalendarData { false };

// The unique index on sign and day that the package's file has had since
// fortunes are stored by insert-or-replace.
constexpr const char* kDayIndex = "xz_instance_sign_day";

// The fortunes are a cache of what the server sends (a month missing is
// fetched again): a file at the cache's path without its table is not the
// cache, and is never written into. It is kept aside, with its log, under
// the damaged-file name, and the package's empty cache takes its place.
void rebuildUnlessTheCache(const std::string& path)
{
    if (schemaOfStore(path, { { "xz_instance" }, {} }).verdict != StoreSchema::Verdict::NotOwn)
        return;
    const std::string aside = damagedFileAsideName(path, World::current().clock().now());
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error) {
        NSLog("%@ is not the fortunes' cache and cannot be moved aside (%@): nothing is stored in it", path,
            error.message());
        return;
    }
    std::error_code ignored;
    std::filesystem::rename(path + "-wal", aside + "-wal", ignored);
    std::filesystem::remove(path + "-shm", ignored);
    NSLog("%@ is not the fortunes' cache: kept as %@, and the cache is made again", path, aside);
    DatabaseManager::copyPackageFileIfMissing(
        PluginDataManager::kShowOnCalendarFile, "Copy constellation.sqlite from %@ to %@", path);
}

// A queue on the fortune file as it is; none when the file is missing (an
// opening never makes an empty file there, which would keep the package's
// copy out for good).
std::shared_ptr<SqliteDatabaseQueue> fortuneQueue()
{
    const std::string path = PluginDataManager::showOnCalendarDBPath();
    rebuildUnlessTheCache(path);
    return SqliteDatabaseQueue::databaseQueueWithPath(path);
}

// Stores one downloaded fortune. A fortune whose sign number is outside
// 1-12 has no sign and is passed over (true); false when the insert fails.
bool insertFortune(SqliteDatabase& db, const Value& fortune)
{
    const std::int64_t number = fortune["xzID"].longLongValue();
    const StarSign* sign = number < 1 || number > 12 ? nullptr : StarSign::atIndex(static_cast<int>(number - 1));
    if (!sign)
        return true;
    std::string title = formatString("心%@ 爱%@ 财%@ 工%@ 健%@", fortune["moodfortuneScore"],
        fortune["lovefortuneScore"], fortune["wealthfortuneScore"], fortune["workfortuneScore"],
        fortune["healthfortuneScore"]);
    std::string summary = formatString("开运色：%@ 幸运物：%@", fortune["luckycolor"], fortune["luckystuff"]);
    // A sign's day stored again (a month fetched twice) replaces its row.
    return db.executeUpdate("INSERT OR REPLACE INTO xz_instance (time, title, xingzuo, summary) VALUES (?, ?, ?, ?)",
        { fortune["time"], title, sign->key, summary });
}

// A file copied from an older package has a plain index on sign and day and
// may hold a day twice: keep the row stored last of each and add the unique
// index, so that replacing works there too.
bool ensureUniqueDays(SqliteDatabase& db)
{
    auto found = db.executeQuery("SELECT name FROM sqlite_master WHERE type='index' AND name=?", { kDayIndex });
    if (found.next())
        return true;
    found.close();
    return db.executeUpdate("DELETE FROM xz_instance WHERE id NOT IN "
                            "(SELECT MAX(id) FROM xz_instance GROUP BY xingzuo, time)")
        && db.executeUpdate("CREATE UNIQUE INDEX IF NOT EXISTS xz_instance_sign_day ON xz_instance (xingzuo, time)");
}

}

std::string PluginDataManager::showOnCalendarDBPath()
{
    return stringByAppendingPathComponent(DatabaseManager::documentsDirectory(), kShowOnCalendarFile);
}

bool PluginDataManager::copyShowOnCalendarDBIfNeeded() const
{
    return DatabaseManager::copyPackageFileIfMissing(
        kShowOnCalendarFile, "Copy constellation.sqlite from %@ to %@", showOnCalendarDBPath());
}

bool PluginDataManager::hasRecentShowOnCalendarData(NSDate date) const
{
    if (isSavingShowOnCalendarData())
        return true;
    auto queue = fortuneQueue();
    if (!queue)
        return false;
    auto latest = queue->inDatabase([](SqliteDatabase& db) -> std::optional<std::int64_t> {
        auto rows = db.executeQuery("SELECT time FROM xz_instance ORDER BY id DESC LIMIT 1");
        if (!rows.next())
            return std::nullopt;
        return rows.longLongIntForColumn("time");
    });
    if (!latest)
        return false;
    const DateInformation stored = dateInformation(dateFromMilliSecond(*latest));
    const DateInformation asked = dateInformation(date);
    return stored.year == asked.year && stored.month == asked.month;
}

void PluginDataManager::saveShowOnCalendarData(const ValueArray& fortunes)
{
    // One month at a time in the process; the flag is claimed atomically.
    bool idle = false;
    if (!gSavingShowOnCalendarData.compare_exchange_strong(idle, true))
        return;
    if (auto queue = fortuneQueue()) {
        // All or nothing: a month left half stored would count as recent and
        // never be fetched again, so one failed insert undoes the others.
        queue->inTransaction([&](SqliteDatabase& db) {
            if (!ensureUniqueDays(db)) {
                NSLog("db error code:%d: %@", db.lastErrorCode(), db.lastErrorMessage());
                db.rollback();
                return;
            }
            for (const Value& fortune : fortunes) {
                if (!insertFortune(db, fortune)) {
                    NSLog("db error code:%d: %@", db.lastErrorCode(), db.lastErrorMessage());
                    db.rollback();
                    return;
                }
            }
        });
    }
    gSavingShowOnCalendarData = false;
}

bool PluginDataManager::isSavingShowOnCalendarData()
{
    return gSavingShowOnCalendarData;
}

Value PluginDataManager::getShowOnCalendarData(const std::string& xingzuo, NSDate date) const
{
    const std::string path = showOnCalendarDBPath();
    if (!NSFileManager::defaultManager().fileExistsAtPath(path))
        return Value();
    // Read as it is: a look-up writes nothing.
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly)) {
        NSLog("Can't open db.");
        return Value();
    }
    auto rows = db.executeQuery(
        "SELECT * FROM xz_instance WHERE xingzuo=? AND time=?", { xingzuo, toMilliSecond(getDatePart(date)) });
    if (!rows.next())
        return Value();
    ValueDictionary fortune;
    fortune["title"] = rows.valueForColumn("title");
    fortune["text"] = rows.valueForColumn("summary");
    return Value(std::move(fortune));
}

}
