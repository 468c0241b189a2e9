#include "Library/CalendarLib/DateHelpers.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"

#include <array>

namespace daymark {

namespace {

// The sign keys in the order of the server's sign numbers 1 to 12.
constexpr std::array<const char*, 12> kSignsByNumber { "baiyang", "jinniu", "shuangzi", "juxie", "shizi", "chunv",
    "tianping", "tianxie", "sheshou", "mojie", "shuiping", "shuangyu" };

// A queue on the fortune file as it is; none when the file is missing (an
// opening never makes an empty file there, which would keep the package's
// copy out for good).
std::shared_ptr<SqliteDatabaseQueue> fortuneQueue()
{
    return SqliteDatabaseQueue::databaseQueueWithPath(PluginDataManager::showOnCalendarDBPath());
}

// Stores one downloaded fortune. A fortune whose sign number is outside
// 1-12 has no sign and is passed over (true); false when the insert fails.
bool insertFortune(SqliteDatabase& db, const Value& fortune)
{
    const std::int64_t number = fortune["xzID"].longLongValue();
    if (number < 1 || number > static_cast<std::int64_t>(kSignsByNumber.size()))
        return true;
    std::string title = formatString("心%@ 爱%@ 财%@ 工%@ 健%@", fortune["moodfortuneScore"],
        fortune["lovefortuneScore"], fortune["wealthfortuneScore"], fortune["workfortuneScore"],
        fortune["healthfortuneScore"]);
    std::string summary = formatString("开运色：%@ 幸运物：%@", fortune["luckycolor"], fortune["luckystuff"]);
    return db.executeUpdate("INSERT INTO xz_instance (time, title, xingzuo, summary) VALUES (?, ?, ?, ?)",
        { fortune["time"], title, kSignsByNumber[number - 1], summary });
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
    if (m_savingShowOnCalendarData)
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
    // One month at a time per manager; the flag is claimed atomically, so
    // two threads of the same manager cannot both store.
    bool idle = false;
    if (!m_savingShowOnCalendarData.compare_exchange_strong(idle, true))
        return;
    if (auto queue = fortuneQueue()) {
        // All or nothing: a month left half stored would count as recent and
        // never be fetched again, so one failed insert undoes the others.
        queue->inTransaction([&](SqliteDatabase& db) {
            for (const Value& fortune : fortunes) {
                if (!insertFortune(db, fortune)) {
                    NSLog("db error code:%d: %@", db.lastErrorCode(), db.lastErrorMessage());
                    db.rollback();
                    return;
                }
            }
        });
    }
    m_savingShowOnCalendarData = false;
}

Value PluginDataManager::getShowOnCalendarData(const std::string& xingzuo, NSDate date) const
{
    const std::string path = showOnCalendarDBPath();
    if (!NSFileManager::defaultManager().fileExistsAtPath(path))
        return Value();
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadWrite)) {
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
