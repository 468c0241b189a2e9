#include "app/StartupManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/StringHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "feeds/FeedManager.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/OpenURL.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginMessage.h"
#include "sync/RemoteNotifyService.h"
#include "sync/SyncServiceManager.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr const char* kNoteTable
    = "CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,created bigint NOT NULL DEFAULT 0,modified "
      "bigint NOT NULL DEFAULT 0,sync_state char(1) DEFAULT NULL,title varchar(1024),owner_id bigint NOT "
      "NULL,state tinyint(4) NULL,priority tinyint(4) DEFAULT NULL,finish_time bigint DEFAULT NULL,deadline "
      "bigint DEFAULT NULL,tags varchar(80) DEFAULT NULL,seq int DEFAULT NULL,uuid varchar(36) )";
constexpr const char* kVersionTable = "CREATE TABLE version (id INTEGER NOT NULL )";
constexpr const char* kNoteColumns[]
    = { "created", "modified", "title", "owner_id", "state", "priority", "finish_time", "deadline", "tags", "seq",
          "uuid" };

void removeDocumentsFile(const char* name)
{
    NSFileManager::defaultManager().removeItemAtPath(
        stringByAppendingPathComponent(World::current().documentsPath(), name));
}

void eraseId(std::vector<std::string>& ids, const std::string& id) { std::erase(ids, id); }

// The notes that exist only on this device: the new format's rows still
// marked "N", and every row of the first format ("tags::content" in
// `note`, order in `oid`), which was never synchronised. Each comes back
// as the new row's columns.
std::vector<ValueDictionary> unsyncedNotes(SqliteDatabase& db)
{
    std::vector<ValueDictionary> kept;
    if (!db.tableExists("note"))
        return kept;
    const double now = static_cast<double>(toMilliSecond(NSDate::date()));
    if (db.columnExists("note", "title")) {
        auto rows = db.executeQuery("SELECT * FROM note WHERE upper(sync_state) = 'N'");
        while (rows.next()) {
            ValueDictionary note;
            for (const char* column : kNoteColumns) {
                if (rows.columnIndex(column) >= 0)
                    note[column] = rows.valueForColumn(column);
            }
            kept.push_back(std::move(note));
        }
    } else if (db.columnExists("note", "note")) {
        auto rows = db.executeQuery("SELECT * FROM note ORDER BY id");
        while (rows.next()) {
            const std::string text = rows.stringForColumn("note");
            ValueDictionary note { { "created", Value(now) }, { "modified", Value(now) }, { "state", Value(0) },
                { "priority", Value(0) } };
            const auto cut = text.find("::");
            const bool twoPieces = cut != std::string::npos && text.find("::", cut + 2) == std::string::npos;
            if (twoPieces) {
                note["tags"] = Value(text.substr(0, cut));
                note["title"] = Value(text.substr(cut + 2));
            } else {
                note["title"] = Value(text.substr(0, cut));
            }
            if (rows.columnIndex("oid") >= 0)
                note["seq"] = rows.valueForColumn("oid");
            kept.push_back(std::move(note));
        }
    }
    return kept;
}

// The oldest schema gets the new note table and version 2. Its notes that
// the server has never seen are copied before the old tables go and are
// written back as new ("N"), so that the fresh sync uploads them; the rest
// come back from the server. All or nothing: a failure keeps the old
// tables for the next launch.
bool recreateNoteTable(SqliteDatabase& db)
{
    if (!db.beginTransaction())
        return false;
    std::vector<ValueDictionary> kept = unsyncedNotes(db);
    bool ok = !db.hadError();
    for (const char* sql : { "DROP TABLE IF EXISTS note_category", "DROP TABLE IF EXISTS note", kNoteTable,
             kVersionTable, "INSERT INTO version (id) VALUES (2)" })
        ok = ok && db.executeUpdate(sql);
    for (ValueDictionary& note : kept) {
        auto value = [&](const char* column, Value fallback) {
            auto found = note.find(column);
            return found == note.end() || found->second.kind() == Value::Kind::Null ? fallback : found->second;
        };
        ok = ok
            && db.executeUpdate("INSERT INTO note (created, modified, sync_state, title, owner_id, state, priority, "
                                "finish_time, deadline, tags, seq, uuid) VALUES (?, ?, 'N', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                { value("created", 0), value("modified", 0), value("title", Value::null()), value("owner_id", 0),
                    value("state", 0), value("priority", Value::null()), value("finish_time", Value::null()),
                    value("deadline", Value::null()), value("tags", Value::null()), value("seq", Value::null()),
                    value("uuid", Value(NoteManager::createUUID())) });
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

void updateToVersion5(SqliteDatabase& db)
{
    StartupManager::removeOlympicPlugin();
    db.executeUpdate("UPDATE version SET id=5");
}

}

StartupManager& StartupManager::shareManager() { return World::current().service<StartupManager>(); }

void StartupManager::startup()
{
    DaymarkAppDelegate* app = DaymarkAppDelegate::shared();
    if (app)
        app->setWaitWXSendRsp(false);
    UIApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    extendTabels();
    if (app)
        RemoteNotifyService::defaultService().setNetworkDelegate(
            std::static_pointer_cast<NetWorkStateDelegate>(app->shared_from_this()));
    copyDbFileToDocument();
    FeedManager::clearFeedCacheOverdue();
    PluginManager::defaultManager();
    PluginNotificationCenter::defaltCenter().postUpdatePluginMessage("CarInformation");
    updateDBVersion();
    // The note table may be new now; the unique uuid indexes follow it.
    createUUIDUniqueIndex();
    DatabaseSchema::indexChildRows();
    createInstanceTable();
    DatabaseSchema::widenInstanceTimeIndex();
    // Stored off the main thread: after a long absence every open-ended
    // series may need a pass, and the views do not wait for them (they
    // compute a range beyond the stored reach themselves).
    NSThread::detachNewThread(&StartupManager::resumeScheduleExpand, "resume expansions");
    createIndex();
    updateDBContacts();
    if (app) {
        app->setSkinIndex(static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey("skin_index")));
        app->setShouldReloadListViewCell(false);
        app->setShouldReloadThemeListView(false);
        app->setShouldReloadThemeMonthView(false);
        app->setShouldReloadThemeDayView(false);
        app->setShouldReloadThemeNavView(false);
        app->setShouldReloadThemeSettingsView(false);
    }
    shareManager().rateUs();
}

void StartupManager::extendTabels()
{
    extentSchedule();
    extentPlugins();
}

void StartupManager::extentSchedule() { DatabaseSchema::extentSchedule(); }
void StartupManager::extentPlugins() { extentSafePeriod(); }
void StartupManager::extentSafePeriod() { DatabaseSchema::extentSafePeriod(); }
void StartupManager::copyDbFileToDocument() { DatabaseSchema::copyDbFileToDocument(); }
std::string StartupManager::cacheDirectory() { return DatabaseManager::cachesDirectory(); }
void StartupManager::createUUIDUniqueIndex() { DatabaseSchema::createUUIDUniqueIndex(); }
bool StartupManager::createInstanceTable()
{
    // Every schedule as one batch, each read as its turn comes: a home of
    // a hundred thousand schedules never holds them all at once.
    std::vector<std::uint64_t> scheduleIds;
    const bool made = DatabaseSchema::createInstanceTable(
        [&](std::uint64_t scheduleId) { scheduleIds.push_back(scheduleId); });
    if (!scheduleIds.empty()) {
        CalendarManager& store = CalendarManager::defaultManager();
        ScheduleRepeatExpandV2::getDefaultExpander().expandScheduleStream(
            scheduleIds.size(), [&](std::size_t i) { return store.findScheduleWithExceptions(scheduleIds[i]); },
            ExpandRepeatSchedule::kExpandCreate);
    }
    return made;
}

void StartupManager::resumeScheduleExpand()
{
    // Series whose stored instances end within the alarm horizon go on, so
    // that the views and the alarms find them.
    ScheduleRepeatExpandV2::getDefaultExpander().resumeAllScheduleExpand(
        NSDate::date().dateByAddingTimeInterval(AlarmManager::kRegisterHorizon));
}
void StartupManager::createIndex() { DatabaseSchema::createIndex(); }
bool StartupManager::updateDBContacts() { return DatabaseSchema::updateDBContacts(); }

void StartupManager::updateDBVersion()
{
    DatabaseManager manager;
    if (!manager.connectToDBCalDaymark())
        return;
    manager.inConnection(false, [](SqliteDatabase& db) {
        std::optional<std::int64_t> version;
        bool failed = false;
        {
            auto rows = db.executeQuery("SELECT id FROM version");
            const bool hasRow = rows.next();
            failed = db.hadError();
            if (hasRow && !failed)
                version = rows.longLongIntForColumn("id");
        }
        if (failed) {
            // Error 1 is what a missing table gives: the oldest schema.
            if (db.lastErrorCode() == 1 && recreateNoteTable(db))
                SyncServiceManager::defaultManager().resetLocalSyncSourceConfig();
        } else if (version && *version >= kCurrentVersion) {
            return true;
        } else if (version && *version == 4) {
            updateToVersion5(db);
            return true;
        }
        updatePasswordToMD5IfNeeded();
        removeEuroCupPluginAndBringSettingsPluginToFirst();
        db.executeUpdate("UPDATE version SET id=4");
        updateToVersion5(db);
        return true;
    });
}

void StartupManager::updatePasswordToMD5IfNeeded()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    std::optional<std::string> password = defaults.stringForKey("password");
    if (!password || utf16Length(*password) >= 32)
        return;
    defaults.setObject(Value(MD5(*password)), "password");
    defaults.synchronize();
}

void StartupManager::removeEuroCupPluginAndBringSettingsPluginToFirst()
{
    PluginManager& plugins = PluginManager::defaultManager();
    std::vector<std::string> ids = plugins.getEnabledPluginIds();
    eraseId(ids, "eurocup");
    eraseId(ids, "settings");
    ids.insert(ids.begin(), "settings");
    eraseId(ids, "olympic2012");
    ids.insert(ids.begin() + 1, "olympic2012");
    plugins.saveEnabledPluginIds(ids);
    removeDocumentsFile("eurocup.sqlite");
}

void StartupManager::removeOlympicPlugin()
{
    PluginManager& plugins = PluginManager::defaultManager();
    std::vector<std::string> ids = plugins.getEnabledPluginIds();
    eraseId(ids, "olympic2012");
    plugins.saveEnabledPluginIds(ids);
    removeDocumentsFile("olympic.sqlite");
}

void StartupManager::rateUs()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.boolForKey(kRateDisabledKey))
        return;
    const std::int64_t count = defaults.integerForKey(kLaunchCountKey) + 1;
    if (count % kRatePromptEvery == 0) {
        cancelPreviousPerformRequests(this);
        performAfterDelay(this, [this] { showRateUsAlert(); }, kRatePromptDelay);
    }
    defaults.setInteger(count, kLaunchCountKey);
    defaults.synchronize();
}

void StartupManager::showRateUsAlert()
{
    // Never over an alert the user is answering (the export's question):
    // coming on top, the prompt would take the tap meant for that one.
    AlertOverlayView::performWhenNoneShown([this] {
        UIAlertView::initWithTitle("给我们评分", "喜欢Daymark？请给我们评分", this, "去App Store评分", { "暂时忽略", "已经评分" })
            ->show();
    });
}

std::string StartupManager::reviewURL()
{
    const Value storeId = NSBundle::mainBundle().objectForInfoDictionaryKey("AppStoreId");
    // The store's web page: a desktop has no handler for the store app's
    // own scheme, while any browser opens this.
    return "https://" + ServerHosts::shared().host(ServerHosts::appStore)
        + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" + storeId.stringValue();
}

void StartupManager::alertViewClickedButtonAtIndex(UIAlertView&, int buttonIndex)
{
    if (buttonIndex == 0) {
        URLOpener::shared().openURL(reviewURL());
    } else if (buttonIndex == 2) {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setBool(true, kRateDisabledKey);
        defaults.synchronize();
    }
}

}
