#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Value.h"
#include "platform/kits/AddressBook.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// The data layer of the plug-ins: every table of "plugins.sqlite" is read
// and written through this class. Its operations on the other tables live
// beside their records and follow the same rules:
//
// - An instance is made for one task (or defaultManager() is used);
//   each connects its own DatabaseManager to the file, so every instance
//   shares the file's one serial queue.
// - An operation runs as one block on that queue (inDatabase) while the
//   caller waits. A compound operation runs its blocks one after another,
//   never one inside another: the queue aborts on re-entry.
// - Values are bound, never formatted into SQL; dates bind as signed 64-bit
//   milliseconds (dateArgument). Only the seven table names below ever go
//   into a statement's text.
// - A new row id is taken only from a successful insert (insertRow).
// - A failed statement gives NO, nullptr, an empty list or 0; the database
//   wrapper has logged it, nothing is retried or undone.
class PluginDataManager {
public:
    static constexpr const char* kPluginAlarmTable = "plugin_alarm";
    static constexpr const char* kCarTable = "car";
    static constexpr const char* kLimitCaseTable = "trail_number_limit_case";
    static constexpr const char* kLimitCaseExceptTable = "limit_case_except";
    static constexpr const char* kBirthdayTable = "birthday";
    static constexpr const char* kSafePeriodTable = "safe_period";
    static constexpr const char* kConstellationTable = "constellation";

    // The instance of the whole process (of the world), made on first use.
    static PluginDataManager& defaultManager();

    // Copies "plugins.sqlite" from the package when it is missing and
    // attaches the file's queue.
    PluginDataManager();
    PluginDataManager(const PluginDataManager&) = delete;
    PluginDataManager& operator=(const PluginDataManager&) = delete;

    const DatabaseManager& dbManager() const { return m_dbManager; }

    // Whether the driving-restriction rules last fetched (by the plug-in
    // manager or the change poll) came and could not be stored: the
    // restriction screen then says so rather than blame the network.
    bool limitCasesLeftUnstored() const { return m_limitCasesUnstored.load(); }
    void noteLimitCaseFetch(bool cameButUnstored) { m_limitCasesUnstored = cameButUnstored; }

    // The general operations, on a table by name. A name that is not one of
    // the seven tables fails as a missing table would.
    std::int32_t dataRowsOfPlugin(const std::string& table) const;
    // Every row as column name -> value (NULL as the null marker).
    ValueArray getDataOfPlugin(const std::string& table) const;
    // "car" 2, "birthday" 1, anything else 0.
    static std::int32_t getPluginIdByPluginName(const std::string& name);
    // "safe_period" for the data class "SafePeriod", else the name itself.
    // (The misspelling is the operation's established name.)
    static std::string databaseTabelNameForPlugin(const std::string& name);
    // Empties the table and deletes the reminders of its plug-in number.
    void clearPluginData(const std::string& name) const;
    // Logs the connection's last error, if its last statement failed.
    void checkDatabaseError() const;
    void installPlugin(const std::string&) const { }
    void removePlugin(const std::string&) const { }
    // Nothing gathers all plug-in data: always none.
    Value getAllPluginData() const { return Value(); }

    // Reminders of plug-in items. Every write stores sync state "O" and
    // alarm kind 2, whatever the reminder holds.
    bool createPluginAlarm(PluginAlarm& alarm) const;
    void createPluginAlarmWithArray(const PluginAlarmList& alarms) const;
    bool deletePluginAlarm(const PluginAlarm& alarm) const;
    bool removePluginAlarm(const PluginAlarm& alarm) const { return deletePluginAlarm(alarm); }
    std::shared_ptr<PluginAlarm> findPluginAlarmById(std::uint64_t alarmId) const;
    PluginAlarmList listPluginAlarmsByPlugin(std::int32_t plugin, std::int64_t idInPlugin) const;
    bool deleteAllPluginAlarmsOfPlugin(std::int32_t plugin, std::int64_t idInPlugin) const;
    bool removeAllPluginAlarmsOfPlugin(std::int32_t plugin, std::int64_t idInPlugin) const
    {
        return deleteAllPluginAlarmsOfPlugin(plugin, idInPlugin);
    }
    void deleteAllAlarmsOfPlugin(std::int32_t plugin) const;
    void removeAllAlarmsOfPlugin(std::int32_t plugin) const { deleteAllAlarmsOfPlugin(plugin); }

    // Birthdays (table "birthday") and their reminders (plugin_alarm rows
    // of plug-in 1 whose item id is the birthday's id). A row is live
    // while its sync_state is NULL or anything but "D". Writes recompute
    // the record's next birthday and store its month and day.
    //
    // Inserts the record with its reminders in one transaction; on success
    // its id is the new row's. A failure stores nothing of it.
    bool createBirthday(Birthday& birthday) const;
    // Inserts every record with its reminders in one transaction: all of
    // them are stored, each taking its new row's id, or none is and every
    // id stays 0.
    bool createBirthdayWithArray(const BirthdayList& birthdays) const;
    // Rewrites every column but created and uuid and replaces the
    // reminders, in one transaction: all of it is stored or none.
    bool updateBirthday(Birthday& birthday) const;
    bool updateBirthday(std::uint64_t birthdayId, const std::string& syncState) const;
    // A birthday received from the server, stored with its reminders in
    // one transaction: over the row of its id, or as a new row whose id it
    // then takes. Either the row and all its reminders are written or
    // nothing is.
    bool syncBirthday(Birthday& birthday, bool overStoredRow) const;
    // The user's deletion: a row never sent ("N") goes with its reminders;
    // any other is marked "D" and loses its reminders, to be sent.
    bool removeBirthday(Birthday& birthday) const;
    bool removeBirthdayById(std::uint64_t birthdayId) const;
    bool deleteBirthday(const Birthday& birthday) const;
    bool deleteBirthdayById(std::uint64_t birthdayId) const;
    // Marks every row "D" and deletes every birthday reminder.
    bool removeAllBirthday() const;
    bool clearAllBirthdayData() const { return removeAllBirthday(); }
    // Empties the table, restarts its ids at 1 and deletes the reminders.
    bool deleteAllBirthday() const;
    // Hands every birthday to the account: "D" rows go, the rest become
    // "N" under that owner, in one block.
    bool resetBirthdayOwnerId(std::uint64_t ownerId) const;

    std::shared_ptr<Birthday> findBirthdayById(std::uint64_t birthdayId) const;
    std::shared_ptr<Birthday> findBirthdayByUuid(const std::string& uuid) const;
    // With its reminders; a reminder repeating the minutes of an earlier
    // one is deleted from the table and left out.
    std::shared_ptr<Birthday> findFullBirthdayById(std::uint64_t birthdayId) const;
    // The live solar (lunar) birthday of that name on the date's Gregorian
    // (lunar) month and day, any year, with its reminders.
    std::shared_ptr<Birthday> findBirthday(NSDate date, const std::string& name) const;
    std::shared_ptr<Birthday> findLunarBirthday(NSDate date, const std::string& name) const;
    // The live birthdays on the date's day (a kept birth year counts from
    // the birth day on), by next birthday; all of them lunar first.
    BirthdayList findUnRemoveSolarBirthdaysOfDate(NSDate date) const;
    BirthdayList findUnRemoveLunarBirthdaysOfDate(NSDate date) const;
    BirthdayList findUnRemoveBirthdaysOfDate(NSDate date) const;
    bool isDateSomeBodyBirthday(NSDate date) const;
    std::vector<std::uint64_t> listAllUnRemoveBirthdayIds() const;
    // Deletion-marked rows included.
    std::vector<std::uint64_t> listAllBirthdayIds() const;
    BirthdayList listAllBirthdaysOrderByNextBirthday() const;
    std::vector<std::shared_ptr<BirthdayBase>> listAllBirthdayBasesOrderByNextBirthday() const;
    // Whether a row has a state other than NULL and "O".
    bool isNeedSyncBirthday() const;

    // Stored as plug-in 1 under the reminder's birthday id.
    bool createBirthdayAlarm(BirthdayAlarm& alarm) const;
    void createBirthdayAlarmWithArray(const BirthdayAlarmList& alarms) const;
    bool deleteBirthdayAlarm(const BirthdayAlarm& alarm) const { return deletePluginAlarm(alarm); }
    bool removeBirthdayAlarm(const BirthdayAlarm& alarm) const { return deleteBirthdayAlarm(alarm); }
    std::shared_ptr<BirthdayAlarm> findBirthdayAlarmById(std::uint64_t alarmId) const;
    // Fewest minutes before first.
    BirthdayAlarmList listAllBirthdayAlarmsByBirthdayId(std::int64_t birthdayId) const;
    std::vector<std::uint64_t> listAllBirthdayAlarmIds() const;
    void deleteAllBirthdayAlarmsOfBirthdayId(std::int64_t birthdayId) const;
    void removeAllBirthdayAlarmsOfBirthdayId(std::int64_t birthdayId) const
    {
        deleteAllBirthdayAlarmsOfBirthdayId(birthdayId);
    }

    // Address-book birthdays (always solar, sync state "N").
    //
    // Nickname; else last name then first name; else organization; else
    // the localized "Unnamed".
    static std::string getContactName(const ABRecordRef& person);
    // Stores every address-book birthday that no live solar birthday of the
    // same name and day has yet; answers how many were stored. `refused`
    // (when given) counts those the store could not take.
    static std::int32_t importBirthdayFromAddressBook(std::int32_t* refused = nullptr);
    // A new, unsaved record per person with a birthday, in book order.
    BirthdayList importBirthdayFromAddressBook2() const;

    // Cars (table "car") and their reminders (plugin_alarm rows of plug-in
    // 2 whose item id is the car's id); plugins/data/PluginDataManagerCars.cpp.
    //
    // Inserts the car with its reminders (plug-in 2, its id) in one
    // transaction; on success its id is the new row's. A failure stores
    // nothing of it and leaves its id as it was.
    bool createCar(CarInformation& car) const;
    // Rewrites the row of carId (modified as the car holds it) and replaces
    // its reminders, in one transaction. deleteCar removes both in one.
    bool updateCar(CarInformation& car) const;
    bool deleteCar(const CarInformation& car) const;
    bool removeCar(const CarInformation& car) const { return deleteCar(car); }
    // With its reminders, or nullptr.
    std::shared_ptr<CarInformation> findCarById(std::uint64_t carId) const;
    std::shared_ptr<CarInformation> findCarByLicensePlates(const std::string& licensePlates) const;
    std::vector<std::shared_ptr<CarInformation>> listAllCars() const;
    std::vector<std::uint64_t> listAllCarIds() const;

    // Driving-restriction rules ("trail_number_limit_case") and their
    // exception days ("limit_case_except"). Rules are only ever added and
    // updated by uuid; their delete operations change nothing.
    //
    // Inserts the rule; on success its caseId is the new row's and, when
    // it brings exception days, they replace the stored ones of that id.
    // The row and its days are one transaction: false stores neither.
    bool createLimitCase(TrailNumberLimitCase& rule) const;
    // Rewrites the row of the rule's uuid, then its exceptions as above, in
    // one transaction.
    bool updateLimitCase(TrailNumberLimitCase& rule) const;
    bool removeLimitCase(const TrailNumberLimitCase&) const { return true; }
    bool deleteLimitCase(const TrailNumberLimitCase&) const { return true; }
    // Without exceptions.
    std::shared_ptr<TrailNumberLimitCase> findLimitCaseById(std::int64_t caseId) const;
    std::shared_ptr<TrailNumberLimitCase> findLimitCaseByUuid(const std::string& uuid) const;
    // The first rule whose first and last dates (both included) hold the
    // moment's date in the device's zone.
    std::shared_ptr<TrailNumberLimitCase> findLimitCaseByDate(NSDate date) const;
    // The same with the rule's exceptions.
    std::shared_ptr<TrailNumberLimitCase> findFullLimitCaseById(std::int64_t caseId) const;
    std::shared_ptr<TrailNumberLimitCase> findFullLimitCaseByUuid(const std::string& uuid) const;
    std::shared_ptr<TrailNumberLimitCase> findFullLimitCaseByDate(NSDate date) const;
    std::vector<std::shared_ptr<TrailNumberLimitCase>> listAllLimitCases() const;
    bool createLimitCaseExceptDate(TrailNumberLimitExcept& exception) const;
    bool removeLimitCaseExceptDate(const TrailNumberLimitExcept&) const { return true; }
    bool deleteLimitCaseExceptDate(const TrailNumberLimitExcept&) const { return true; }
    bool updateLimitCaseExceptDate(const TrailNumberLimitExcept&) const { return true; }
    std::shared_ptr<TrailNumberLimitExcept> findLimitCaseExceptDateById(std::uint64_t) const { return nullptr; }
    std::vector<std::shared_ptr<TrailNumberLimitExcept>> listAllLimitCaseExceptDatesByCaseId(std::int64_t caseId) const;
    bool removeAllLimitCaseExceptDatesByCaseId(std::int64_t caseId) const;
    // Whether any rule has an exception on the moment's date in the
    // device's zone.
    bool isDateInLimitException(NSDate date) const;
    // The last date of the stored rules and their first, as 00:00 of the
    // date in the device's zone; none without rules.
    std::optional<NSDate> lastLimitCaseEndTime() const;
    std::optional<NSDate> firstLimitCaseBeginTime() const;

    // The table's own name when `name` is one of the seven tables (letter
    // case aside, as SQLite compares them); none otherwise.
    static std::optional<std::string_view> pluginTableNamed(std::string_view name);

    // The safe-period settings (plugins/data/SafePeriod.cpp). The first row
    // whatever its owner, or nullptr.
    std::shared_ptr<SafePeriod> getSafePeriod() const;
    // Inserts the settings; their ID becomes the new row id.
    bool createSafePeriod(SafePeriod& settings) const;
    bool updateSafePeriod(const SafePeriod& settings) const;
    // The four reminder switches of the settings row (alarm_menstrual,
    // alarm_safe, alarm_cyophoria, alarm_ovulation). They stay out of the
    // record so that its upload is unchanged. Without a row every switch
    // reads on, as the columns default; writing needs the row.
    struct SafePeriodAlarms {
        bool menstrual { true };
        bool safe { true };
        bool cyophoria { true };
        bool ovulation { true };
        bool operator==(const SafePeriodAlarms&) const = default;
    };
    SafePeriodAlarms getSafePeriodAlarms() const;
    bool updateSafePeriodAlarms(const SafePeriodAlarms& alarms) const;

    // Constellation people (plugins/data/Constellation.cpp).
    std::vector<std::shared_ptr<Constellation>> listAllConstellations() const;
    std::shared_ptr<Constellation> findConstellationById(std::int64_t id) const;
    // Inserts the person; the ID becomes the new row id.
    bool createConstellation(Constellation& person) const;
    bool updateConstellation(const Constellation& person) const;
    bool deleteConstellation(const Constellation& person) const;
    // Empties the table and deletes the day-fortune file with it.
    bool clearAllConstellations() const;

    // The day fortunes of the signs, cached a month at a time in
    // "constellation.sqlite" in Documents (plugins/data/ConstellationFortunes.cpp).
    static constexpr const char* kShowOnCalendarFile = "constellation.sqlite";
    static std::string showOnCalendarDBPath();
    // Copies the package's file into place when it is missing; whether the
    // file is there.
    bool copyShowOnCalendarDBIfNeeded() const;
    // Whether the most recently stored fortune is of the date's month (YES
    // also while any manager of the process is storing a month).
    bool hasRecentShowOnCalendarData(NSDate date) const;
    // Stores a downloaded month, all of it or nothing; a sign's day stored
    // again replaces the row it had. A call while any manager of the process
    // is storing does nothing.
    void saveShowOnCalendarData(const ValueArray& fortunes);
    static bool isSavingShowOnCalendarData();
    // {"title", "text"} of the sign's fortune on the date's day, or a
    // missing value.
    Value getShowOnCalendarData(const std::string& xingzuo, NSDate date) const;

    // The recommended plug-ins and adverts list, kept in the user defaults
    // under "recommendPluginsAndAdvDataKey" (plugins/framework/RecommendedList.cpp).
    static constexpr const char* kRecommendListKey = "recommendPluginsAndAdvDataKey";
    static constexpr const char* kRecommendListPath = "/dl/android/tools/PushTools";
    // The stored list, or none.
    static std::optional<ValueArray> getLocalRecommendPlginsAndAdvData();
    // Stores the list and writes the defaults out.
    static void setLocalRecommendPlginsAndAdvData(const ValueArray& list);
    // Reads, changes and stores the list under one lock, so that a merge
    // and a tap's mark never overwrite each other's change.
    static void updateLocalRecommendPlginsAndAdvData(const std::function<void(ValueArray& list)>& change);
    // Downloads the list from the download host on a background queue and
    // merges it; returns at once.
    static void getRemoteRecommandPluginsAndAdvData();
    // The download and merge on the calling thread; false when nothing was
    // merged (transport error, empty reply, a reply that is not a list of
    // items).
    static bool downloadRecommandPluginsAndAdvData();
    // Merges the server's items into the stored list: items gone from the
    // server go, new and changed ones come from the server at the end, a
    // tap-once ("clickCancel") item keeps its stored form.
    static void parseRemoteData(const ValueArray& remote);
    // The download's items: none unless the reply is a list of objects.
    static std::optional<ValueArray> recommendListOfReply(const Value& reply);
    // The merge of parseRemoteData on its own: the stored list after the
    // server's items came.
    static ValueArray mergedRecommendList(const ValueArray& stored, const ValueArray& remote);

private:
    // One block on the file's queue, the caller waiting; `empty` when the
    // file has no queue.
    template<class R, class F>
    R inDatabase(R empty, F&& fn) const
    {
        return m_dbManager.inDatabase(std::move(empty), std::forward<F>(fn));
    }
    template<class F>
    void inDatabase(F&& fn) const
    {
        m_dbManager.inDatabase(std::forward<F>(fn));
    }
    // Runs an insert and answers the new row id, only when it succeeded.
    static std::optional<std::int64_t> insertRow(SqliteDatabase& db, std::string_view sql, SqlArguments arguments);
    // A date bound as milliseconds, none as NULL.
    static Value dateArgument(const OptionalDate& date);
    // A text bound as itself, none as NULL.
    static Value textArgument(const OptionalText& text);
    // Every row of a query, in the database's order.
    static ValueArray rowsOf(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments = {});
    // The birthday statements' shared parts.
    static bool writeBirthdayRow(SqliteDatabase& db, const Birthday& birthday);
    static std::optional<std::int64_t> insertBirthdayRow(SqliteDatabase& db, const Birthday& birthday);
    static bool insertPluginAlarmRow(SqliteDatabase& db, PluginAlarm& alarm);
    BirthdayList birthdaysOf(std::string_view sql, const SqlArguments& arguments) const;
    // The birthdays of the date's day in one calendar, not removed, born by
    // then, in the order of their next birthdays.
    BirthdayList unRemovedBirthdaysOfDate(NSDate date, bool lunar) const;
    std::vector<std::uint64_t> idsOf(std::string_view sql) const;
    std::shared_ptr<Birthday> firstBirthdayWithAlarms(std::string_view sql, const SqlArguments& arguments) const;
    // The car statements' shared parts.
    // Replaces the car's stored reminders with its own, inside the caller's
    // transaction.
    static bool writeAlarmsOfCar(SqliteDatabase& db, const CarInformation& car);
    std::vector<std::shared_ptr<CarInformation>> carsOf(std::string_view sql, const SqlArguments& arguments) const;
    std::vector<std::shared_ptr<TrailNumberLimitCase>> limitCasesOf(
        std::string_view sql, const SqlArguments& arguments) const;
    std::shared_ptr<TrailNumberLimitCase> withExceptions(std::shared_ptr<TrailNumberLimitCase> rule) const;
    // The rule date of the first row's column, as 00:00 of it in the device's zone.
    std::optional<NSDate> firstRuleDateOf(std::string_view sql, std::string_view column) const;

    DatabaseManager m_dbManager;
    std::atomic<bool> m_limitCasesUnstored { false };
};

}
