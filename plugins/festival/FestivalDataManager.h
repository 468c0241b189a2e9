#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class FestivalCategory;
class FestivalDetail;
class FestivalItem;
class SqliteDatabaseQueue;

// The festival store: the registry of installed festival packs (table
// `festival` of "festival.sqlite" in the Caches folder) and the days and
// descriptions of each pack (tables `holiday` and `description` of the
// pack's own file).
//
// A pack's file is named after its registry id, "<ID>.sqlite" in the
// folder "FestivalPacks" of Caches, which holds nothing else: a name from
// the catalogue never becomes a path, so no pack can take the place of
// one of the program's own files. Pack files come from outside and are
// opened as such (SqliteDatabase's Untrusted modes): read-only,
// defensive, without trusting their schema, every statement bounded, and
// a file whose schema holds a trigger or a view is no pack at all. A
// downloaded file is never written to: only a file whose schema is
// exactly a pack's (at most the few objects a pack has: the tables
// holiday and description of plain columns, no other table, virtual
// table, CHECK, hidden or generated column, and no index but on the days'
// time) and whose pages SQLite finds sound (PRAGMA quick_check) is
// installed, by copying its rows as plain values, within a limit of rows
// and bytes, into a file the program makes with its own schema.
//
// Registry operations are static; pack operations belong to a manager made
// for one pack file. Every statement runs on the file's queue of the
// connection pool, so each file is opened once and shared by every caller;
// a file that is missing (or refused) has no queue, and its operations
// answer an empty list, nullptr or false and change nothing. The validity
// checks and the install's writes open connections of their own.
class FestivalDataManager {
public:
    using Categories = std::vector<std::shared_ptr<FestivalCategory>>;
    using Items = std::vector<std::shared_ptr<FestivalItem>>;

    static constexpr const char* kRegistryFile = "festival.sqlite";
    static constexpr const char* kPacksFolder = "FestivalPacks";

    // Paths.
    static std::string festivalCategoryDatabasePath();
    // The Caches folder, where the registry lives.
    static std::string festivalDatabaseHomeDirectory();
    // The packs' own folder in Caches, made 0700 when missing.
    static std::string festivalPacksDirectory();
    // The installed file of the pack with that registry id.
    static std::string packFilePath(std::int64_t categoryId);
    // A manager for the file at the path, opened as a pack.
    static std::shared_ptr<FestivalDataManager> festivalDatabaseManagerWithDatabasePath(const std::string& path);
    // A manager for the installed pack of a registry row. A pack installed
    // by an earlier version lies in the Caches folder under its catalogue
    // name (the shipped packs also in the package): when the pack's own
    // file is missing, such a file that passes the validity checks is
    // copied into place first, and left where it was.
    static std::shared_ptr<FestivalDataManager> festivalDatabaseManagerWithFestival(const FestivalCategory& festival);
    explicit FestivalDataManager(std::shared_ptr<SqliteDatabaseQueue> queue = nullptr);
    // Takes the pool's queue for the path (none when no file is there, or
    // when it does not open as a pack).
    void initWithDataBase(const std::string& path);

    // Validity of a downloaded file, each on a read-only connection of its
    // own, opened as a pack and closed at once; neither ever creates a
    // file. A file that SQLite cannot read as a database, or whose schema
    // holds a trigger or a view, is not valid.
    static bool isValidDatabaseFile(const std::string& path);
    // Also: its schema is exactly a pack's, its pages are sound, and
    // "select * from holiday" runs on it.
    static bool isValidFestivalDatabaseFile(const std::string& path);

    // Registry.
    // Inserts the pack; only when that succeeded does the record take the
    // new row's id, so a failed insert leaves its ID as it was.
    static bool createFestival(FestivalCategory& festival);
    static bool updateFestival(const FestivalCategory& festival);
    static Categories listAllInstalledFestival();
    static Categories listAllShowInCalendarFestival();
    static std::shared_ptr<FestivalCategory> getFestivalCategoryById(std::int32_t categoryId);
    static std::shared_ptr<FestivalCategory> festivalWithFestivalName(const std::string& name);
    // Whether the registry took the removal of the row.
    static bool deleteFestival(std::int32_t categoryId);
    static bool showFestivalCategoryInCalendar(const FestivalCategory& festival);
    static bool hideFestivalCategoryInCalendar(const FestivalCategory& festival);
    // The description of an item by its desc_id, in the file of the pack
    // its cat_id names; nullptr when no installed pack has that id.
    static std::shared_ptr<FestivalDetail> getFestivalDetailOfFestivalItem(const FestivalItem& item);
    static bool isFestivalInstalled(const FestivalCategory& festival);
    // True when no pack of the record's name is installed, or when the
    // record's version sorts after the installed one as text, byte by byte:
    // versions are compared as text, so "1.2" counts as newer than "1.10".
    static bool isFestivalNeedUpdate(const FestivalCategory& festival);
    static std::vector<std::int64_t> listShowFestivalCategories();

    // Installing, updating and removing packs.
    // How an install ended: the pack in place and listed; the file is no
    // pack (not a pack's schema, unsound pages, past the copy's limits),
    // which is the download's fault; or the pack could not be stored (the
    // registry or the packs' folder refused a write: a full disk, a
    // read-only file), with nothing changed.
    enum class Install { Installed, NotAPack, NotStored };
    // Installs a downloaded pack file, whole or not at all: its rows are
    // copied into a new file of the program's own beside the pack's place
    // (packFilePath of its ID: the installed row of the same name keeps
    // its ID, else the id the registry gives next), with that ID as cat_id
    // in every day; then, in one registry transaction, the row is written,
    // the file moved into its place (the installed file kept aside until
    // the commit) and the transaction committed. A failure of any step
    // leaves the installed pack and its row as they were and no new row;
    // a quit between the move and the commit leaves a file that no row
    // names, which the next install removes with any other leftover of an
    // install. On success the record takes the ID and the saved file is
    // deleted; it is only ever read, and left where it is on a failure.
    // It reads every page of the file and copies up to the limits, so the
    // download manager runs it off the main thread.
    static Install installFestival(FestivalCategory& festival, const std::string& savedFile);
    // Before an update's file replaces the installed one: the offered record
    // takes the installed pack's ID, and the pool lets go of the installed
    // file so that the new one is opened afresh. False when no pack of that
    // name is installed.
    static bool prepareFestivalUpdate(FestivalCategory& offered);
    // The registry row goes, the pool lets go of the pack's own file and
    // the file is deleted. False, with the row and the file kept, when the
    // registry cannot take the removal.
    static bool removeFestival(std::int32_t categoryId);
    // Deletes a pack file that is not (or no longer) installed, such as a
    // download that proved no pack, with the logs beside it.
    static void removePackFile(const std::string& path);

    // Pack.
    Items listAllFestivalItems() const;
    // From 1 January 00:00 of the year (local time) up to that of the next
    // year, the latter left out.
    Items listAllFestivalItemsOfYear(std::int32_t year) const;
    // From 00:00 of the date's day (local time) up to 86,400 s later, the
    // latter left out.
    Items listShowFestivalItemsOfDate(NSDate date) const;
    // The last row read of that id.
    std::shared_ptr<FestivalDetail> getFestivalDetailById(std::int32_t detailId) const;
    // Writes the pack's registry id into every holiday row, through a
    // writable connection of its own that is as wary of the file as the
    // readers; false when the file is missing or refused or the statement
    // fails.
    bool resetAllCategoryId(std::int32_t categoryId) const;
    std::shared_ptr<FestivalItem> getFestivalItemById(std::int32_t itemId) const;
    // Its own description table by the item's own ID (the static operation
    // of the registry goes by desc_id through the item's pack); a name of
    // its own, since C++ cannot overload a member on a static of the same
    // parameters.
    std::shared_ptr<FestivalDetail> getFestivalDetailOfFestivalItemById(const FestivalItem& item) const;
    // Never answers a list.
    std::optional<Items> listAllFestivalItemsFromDate(NSDate from, NSDate toDate) const;

    // The single-file tables festival_category, festival_item and
    // festival_detail, which the packs do not have; kept for files that do.
    // A pack is read-only, so the writes among them answer false (or do
    // nothing) and leave the file as it was.
    std::shared_ptr<FestivalItem> getNextFestivalItemOfItem(const FestivalItem& item) const;
    std::shared_ptr<FestivalItem> getPrevFestivalItemOfItem(const FestivalItem& item) const;
    bool createFestivalItem(FestivalItem& item) const;
    bool createFestivalDetail(FestivalDetail& detail) const;
    // Empties one of the three tables and restarts its row ids. A table
    // name cannot be bound and goes into the statement's text, so any name
    // but those three is refused.
    void cleanTabel(const std::string& table) const;
    void cleanFestivalCategory() const;
    void cleanFestivalItem() const;
    void cleanFestivalDetail() const;
    void cleanFestivalData() const;

    bool hasDatabase() const { return m_queue != nullptr; }

private:
    static std::shared_ptr<SqliteDatabaseQueue> registryQueue();
    Items itemsBetween(std::int64_t from, std::int64_t to) const;

    std::shared_ptr<SqliteDatabaseQueue> m_queue;
};

}
