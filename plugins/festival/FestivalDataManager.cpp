#include "plugins/festival/FestivalDataManager.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/PropertyReflection.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/SqliteDatabaseQueue.h"
#include "plugins/festival/FestivalFactory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

namespace daymark {

namespace {

// A statement argument of an optional field: NULL when absent; a date as
// milliseconds.
Value bound(const OptionalText& text)
{
    return text ? Value(*text) : Value::null();
}
Value bound(const OptionalDate& date)
{
    return date ? Value(*date) : Value::null();
}

// Every registry row of a query, as records.
FestivalDataManager::Categories categoriesOf(
    SqliteDatabaseQueue* queue, std::string_view sql, const SqlArguments& arguments = {})
{
    if (!queue)
        return {};
    return queue->inDatabase([&](SqliteDatabase& db) {
        FestivalDataManager::Categories found;
        auto rows = db.executeQuery(sql, arguments);
        while (rows.next())
            found.push_back(objectWithProperties<FestivalCategory>(rows.resultDictionary()));
        return found;
    });
}

std::shared_ptr<FestivalCategory> firstCategoryOf(
    SqliteDatabaseQueue* queue, std::string_view sql, const SqlArguments& arguments)
{
    auto found = categoriesOf(queue, sql, arguments);
    return found.empty() ? nullptr : found.front();
}

bool updateOn(SqliteDatabaseQueue* queue, std::string_view sql, const SqlArguments& arguments)
{
    if (!queue)
        return false;
    return queue->inDatabase([&](SqliteDatabase& db) { return db.executeUpdate(sql, arguments); });
}

// Every holiday-like row of a query on a pack file, as items.
FestivalDataManager::Items itemsOf(SqliteDatabaseQueue* queue, std::string_view sql, const SqlArguments& arguments)
{
    if (!queue)
        return {};
    return queue->inDatabase([&](SqliteDatabase& db) {
        FestivalDataManager::Items found;
        auto rows = db.executeQuery(sql, arguments);
        while (rows.next())
            found.push_back(SimpleODBCConverter::createFestivalItem(rows.resultDictionary()));
        return found;
    });
}

std::shared_ptr<FestivalItem> firstItemOf(
    SqliteDatabaseQueue* queue, std::string_view sql, const SqlArguments& arguments)
{
    auto found = itemsOf(queue, sql, arguments);
    return found.empty() ? nullptr : found.front();
}

// Objects a pack's schema may hold: its two tables, the time index of the
// days, the automatic index of a key declared on each table (a text or
// unique key) and the sequence table of a counting key. The shipped packs
// have three.
constexpr std::int64_t kPackSchemaObjects = 6;

// Whether the schema of a file, read from its pages, holds no more entries
// than a pack's. SQLite reads the whole schema as it opens a file, in time
// that grows faster than the schema (a pack of 25,000 indexes takes half a
// minute): a longer one is refused from its first pages before SQLite
// sees it. An empty file has none; a file that is no database is left to
// SQLite, which refuses it.
bool schemaFitsAPack(const std::string& path)
{
    DatabasePages pages(path, 4096);
    if (!pages.headerSound() || pages.pageCount() == 0)
        return true;
    const auto entries = pages.tableCellCount(1, kPackSchemaObjects);
    if (entries && *entries <= kPackSchemaObjects)
        return true;
    NSLog("festival pack refused: %@", entries ? "more schema objects than a pack has" : "the schema cannot be read");
    return false;
}

// A read-only connection that never makes a file, opened as a pack: the
// open has read the file's header and schema, and refused a file whose
// schema holds triggers or views or more entries than a pack has; none
// when the file is no such database.
std::unique_ptr<SqliteDatabase> openExistingPack(const std::string& path)
{
    if (!schemaFitsAPack(path))
        return nullptr;
    auto db = std::make_unique<SqliteDatabase>(path);
    if (!db->open(SqliteDatabase::OpenMode::UntrustedReadOnly))
        return nullptr;
    return db;
}

// The database file and what SQLite keeps beside it: a log or journal
// left behind would be played into the next file of that name.
void removePackFiles(const std::string& path)
{
    NSFileManager& files = NSFileManager::defaultManager();
    for (const std::string& file : { path, path + "-wal", path + "-shm", path + "-journal" }) {
        if (files.fileExistsAtPath(file))
            files.removeItemAtPath(file);
    }
}

// The columns of a pack's two tables, in the order the copy reads them.
constexpr std::string_view kDayColumns[] = { "id", "name", "time", "cat_id", "desc_id" };
constexpr std::string_view kDescriptionColumns[] = { "id", "desc", "url" };

// What the copy of one download may take: rows of both tables together,
// and bytes of their values (a number counts as 8). The largest shipped
// pack has 3,576 days and some 100 KB of values: the limits hold a pack of
// every day of 270 years with a description of 80 bytes each, and keep a
// refused download's copy, written before the refusal, below 8 MiB.
struct CopyBudget {
    std::int64_t rows { 100'000 };
    std::int64_t bytes { 8 * 1024 * 1024 };
};

// The schema of every pack file the program makes. Its columns carry no
// constraint that a row of a download could break (packs come with and
// without keys, and with one description id twice, of which the last read
// counts).
constexpr std::string_view kOwnPackSchema
    = "CREATE TABLE holiday (id integer, name text, time integer, cat_id integer, desc_id integer);"
      "CREATE INDEX holiday_time_index ON holiday (time);"
      "CREATE TABLE description (id integer, desc text, url text);";

std::string lowercase(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whether the statement has the word CHECK outside its quoted names and
// texts: SQLite reports no CHECK constraint but in the statement's text.
bool hasCheckConstraint(std::string_view sql)
{
    std::string word;
    for (std::size_t i = 0; i <= sql.size(); ++i) {
        const char c = i < sql.size() ? sql[i] : ' ';
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (word == "check")
            return true;
        word.clear();
        const char close = c == '[' ? ']' : c;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const std::size_t end = sql.find(close, i + 1);
            if (end == std::string_view::npos)
                return true;
            i = end;
        }
    }
    return false;
}

// What keeps the columns of a table from being a pack's plain columns:
// names other than those expected, or a hidden or generated column, which
// would compute on every read.
std::optional<std::string> columnsFault(
    SqliteDatabase& db, const std::string& table, std::span<const std::string_view> expected)
{
    std::vector<std::string> names;
    auto columns = db.executeQuery("SELECT name, hidden FROM pragma_table_xinfo(?)", { Value(table) });
    while (columns.next()) {
        if (columns.longLongIntForColumn("hidden") != 0)
            return "a hidden or generated column in " + table;
        names.push_back(lowercase(columns.stringForColumn("name")));
    }
    if (db.hadError())
        return "the columns of " + table + " cannot be read";
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted(expected.begin(), expected.end());
    std::sort(wanted.begin(), wanted.end());
    if (names != wanted)
        return "other columns in " + table;
    return std::nullopt;
}

// What keeps an index from being one a pack may have: those that SQLite
// makes for a key, and one on the plain time of the days, the shipped
// packs' own; an index on an expression or over part of a table would
// compute as it is built and read.
std::optional<std::string> indexFault(SqliteDatabase& db, const std::string& name, const std::string& table, bool made)
{
    if (table != "holiday" && table != "description")
        return "an index on " + table;
    if (made)
        return std::nullopt;
    auto partial
        = db.executeQuery("SELECT partial FROM pragma_index_list(?) WHERE name = ?", { Value(table), Value(name) });
    if (!partial.next() || partial.longLongIntForColumn("partial") != 0)
        return "a partial index " + name;
    partial.close();
    std::vector<std::string> keys;
    auto columns = db.executeQuery("SELECT cid, name FROM pragma_index_xinfo(?) WHERE key = 1", { Value(name) });
    while (columns.next()) {
        if (columns.longLongIntForColumn("cid") < 0)
            return "an index on an expression " + name;
        keys.push_back(lowercase(columns.stringForColumn("name")));
    }
    if (table != "holiday" || keys != std::vector<std::string> { "time" })
        return "an index of its own " + name;
    return std::nullopt;
}

// What keeps a downloaded file's schema from being exactly a pack's: the
// two tables of plain columns and nothing of its own (no other table, no
// virtual table, no CHECK, no hidden or generated column, no index beyond
// the expected); none when it is a pack's. The open already refused
// triggers and views, and a schema of more entries than a pack has. The
// objects are counted again before any is looked at: each look costs
// statements of its own.
std::optional<std::string> packSchemaFault(SqliteDatabase& db)
{
    auto count = db.executeQuery("SELECT count(*) FROM sqlite_master");
    if (!count.next())
        return "the schema cannot be read";
    if (count.longLongIntForColumn("count(*)") > kPackSchemaObjects)
        return "more schema objects than a pack has";
    count.close();
    struct Entry {
        std::string type, name, table;
        std::optional<std::string> sql;
    };
    std::vector<Entry> entries;
    auto rows = db.executeQuery("SELECT type, name, tbl_name, sql FROM sqlite_master");
    while (rows.next())
        entries.push_back({ rows.stringForColumn("type"), rows.stringForColumn("name"),
            lowercase(rows.stringForColumn("tbl_name")), rows.textForColumnIndex(3) });
    if (db.hadError())
        return "the schema cannot be read";
    int tables = 0;
    for (const auto& entry : entries) {
        const std::string name = lowercase(entry.name);
        std::optional<std::string> fault;
        if (entry.type == "index") {
            fault = indexFault(db, entry.name, entry.table, !entry.sql);
        } else if (entry.type != "table") {
            fault = "a " + entry.type;
        } else if (name == "sqlite_sequence") {
            // SQLite's own, where a key counts up.
        } else if (name != "holiday" && name != "description") {
            fault = "a table of its own " + entry.name;
        } else if (!lowercase(entry.sql.value_or("")).starts_with("create table")) {
            fault = "a virtual table " + entry.name;
        } else if (hasCheckConstraint(*entry.sql)) {
            fault = "a CHECK constraint in " + entry.name;
        } else {
            ++tables;
            fault = name == "holiday" ? columnsFault(db, entry.name, kDayColumns)
                                      : columnsFault(db, entry.name, kDescriptionColumns);
        }
        if (fault)
            return fault;
    }
    if (tables != 2)
        return std::string("no days or no descriptions");
    return std::nullopt;
}

// More rows than the copy may take, counted from the tables' pages
// without reading a row.
std::optional<std::string> rowsFault(SqliteDatabase& db)
{
    auto count = db.executeQuery("SELECT (SELECT count(*) FROM holiday) + (SELECT count(*) FROM description)");
    if (!count.next())
        return "the rows cannot be counted";
    if (count.integerForColumnIndex(0).value_or(0) > CopyBudget {}.rows)
        return "more rows than a pack has";
    return std::nullopt;
}

// What keeps a downloaded file from being copied as a pack: a schema that
// is not exactly a pack's, a file whose pages SQLite finds unsound (an
// overflow chain that loops would make a row of a few pages as long as
// the length it states), or more rows than a pack has: the cheapest
// first, and each one only on a file that passed those before it. Logged;
// none when it may be copied.
std::optional<std::string> packFault(SqliteDatabase& db)
{
    auto fault = packSchemaFault(db);
    if (!fault)
        fault = db.quickCheckFault();
    if (!fault)
        fault = rowsFault(db);
    if (fault)
        NSLog("festival pack refused: %@", *fault);
    return fault;
}

std::int64_t sizeOf(const Value& value)
{
    if (const auto* text = value.text())
        return static_cast<std::int64_t>(text->size());
    if (const auto* bytes = value.bytes())
        return static_cast<std::int64_t>(bytes->size());
    return value.isNil() ? 0 : 8;
}

// How a copy of a pack ended: copied, refused as no pack (a limit
// passed, a row that cannot be read), or not written (the disk or the
// folder refused the copy).
enum class PackCopy { Copied, NotAPack, NotWritten };

// Copies the rows of every table of the query as plain values, within
// what is left of the budget.
PackCopy copyRows(SqliteDatabase& from, SqliteDatabase& to, std::string_view query, const SqlArguments& arguments,
    std::string_view insert, int columns, CopyBudget& budget)
{
    auto rows = from.executeQuery(query, arguments);
    while (rows.next()) {
        SqlArguments values;
        for (int i = 0; i < columns; ++i) {
            values.push_back(rows.valueForColumnIndex(i));
            budget.bytes -= sizeOf(values.back());
        }
        if (--budget.rows < 0 || budget.bytes < 0) {
            NSLog("festival pack refused: more rows or bytes than a pack has");
            return PackCopy::NotAPack;
        }
        if (!to.executeUpdate(insert, values))
            return PackCopy::NotWritten;
    }
    return from.hadError() ? PackCopy::NotAPack : PackCopy::Copied;
}

// A downloaded pack is never written to, nor its schema carried over: its
// rows are copied as plain values, within a budget, into a file the
// program makes with its own schema, written privately beside the target
// and then moved onto it. The caller has found no fault in the source
// (packFault). With a registry id, every day of the copy carries it.
PackCopy copyPackInto(SqliteDatabase& source, const std::string& target, std::optional<std::int64_t> categoryId)
{
    const std::string copy = target + ".copy";
    removePackFiles(copy);
    PackCopy copied = PackCopy::NotWritten;
    {
        CopyBudget budget;
        SqliteDatabase made(copy);
        if (made.open() && made.executeStatements("PRAGMA journal_mode=DELETE") && made.beginTransaction()
            && made.executeStatements(kOwnPackSchema)) {
            copied = copyRows(source, made, "SELECT id, name, time, coalesce(?, cat_id), desc_id FROM holiday",
                { categoryId ? Value(*categoryId) : Value::null() }, "INSERT INTO holiday VALUES (?, ?, ?, ?, ?)", 5,
                budget);
            if (copied == PackCopy::Copied)
                copied = copyRows(source, made, "SELECT id, desc, url FROM description", {},
                    "INSERT INTO description VALUES (?, ?, ?)", 3, budget);
            if (copied == PackCopy::Copied && !made.commit())
                copied = PackCopy::NotWritten;
        }
    }
    std::error_code error;
    if (copied == PackCopy::Copied)
        std::filesystem::rename(copy, target, error);
    if (error) {
        NSLog("festival pack copy not moved into place: %@", error.message());
        copied = PackCopy::NotWritten;
    }
    if (copied != PackCopy::Copied)
        removePackFiles(copy);
    return copied;
}

bool copyPackInto(const std::string& source, const std::string& target)
{
    auto db = openExistingPack(source);
    return db && !packFault(*db) && copyPackInto(*db, target, std::nullopt) == PackCopy::Copied;
}

// Writes the registry id into every day of the file, on a writable
// connection as wary of the file as a reader; closing it folds any log
// into the file.
bool stampPackFile(const std::string& path, std::int32_t categoryId)
{
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::UntrustedReadWrite))
        return false;
    if (db.executeUpdate("update holiday set cat_id=?", { Value(categoryId) }))
        return true;
    NSLog("%@", db.lastErrorMessage());
    return false;
}

// The file of a pack installed before packs had their own folder: its
// catalogue name in Caches, else (the shipped packs) in the package. None
// for a name that is not a plain pack file name.
std::vector<std::string> earlierPackFiles(const FestivalCategory& festival)
{
    if (!festival.databaseName || !FestivalFactory::isPackFileName(*festival.databaseName))
        return {};
    return { stringByAppendingPathComponent(FestivalDataManager::festivalDatabaseHomeDirectory(), *festival.databaseName),
        stringByAppendingPathComponent(NSBundle::mainBundle().resourcePath(), *festival.databaseName) };
}

// Copies an earlier install of the pack into its own file, once: threads of
// several views may ask for the same pack at once.
void adoptEarlierInstall(const FestivalCategory& festival, const std::string& target)
{
    static std::mutex adopting;
    std::lock_guard lock(adopting);
    NSFileManager& files = NSFileManager::defaultManager();
    if (files.fileExistsAtPath(target))
        return;
    for (const std::string& earlier : earlierPackFiles(festival)) {
        if (files.fileExistsAtPath(earlier) && copyPackInto(earlier, target))
            return;
    }
}


// The id the registry gives its next row: ids are never reused, so it
// follows both the highest row and the highest id the registry ever gave
// (SQLite's sequence of the table). None when the registry cannot be read.
std::optional<std::int64_t> nextRegistryId(SqliteDatabaseQueue& registry)
{
    return registry.inDatabase([](SqliteDatabase& db) -> std::optional<std::int64_t> {
        const bool counted = db.tableExists("sqlite_sequence");
        auto rows = db.executeQuery(counted
                ? "SELECT max(coalesce((SELECT max(ID) FROM festival), 0), coalesce((SELECT seq FROM sqlite_sequence "
                  "WHERE name = 'festival'), 0)) + 1"
                : "SELECT coalesce(max(ID), 0) + 1 FROM festival");
        if (!rows.next())
            return std::nullopt;
        return rows.integerForColumnIndex(0);
    });
}

// The registry row of a pack being installed, within the caller's
// transaction: the row of its ID rewritten, or made with that ID when
// there is none (a new pack, or one removed while its update arrived).
bool writeRegistryRow(SqliteDatabase& db, const FestivalCategory& festival)
{
    if (!db.executeUpdate(
            "update festival set modified = ? ,name = ?,databaseName = ?,url = ?,version = ?,label = ? where ID = ?",
            { bound(festival.modified), bound(festival.name), bound(festival.databaseName), bound(festival.url),
                bound(festival.version), bound(festival.label), Value(festival.ID) }))
        return false;
    if (db.changes() > 0)
        return true;
    if (db.executeUpdate("insert into festival(ID,created,modified,name,databaseName,url,version,label) "
                         "values(?,?,?,?,?,?,?,?)",
            { Value(festival.ID), bound(festival.created), bound(festival.modified), bound(festival.name),
                bound(festival.databaseName), bound(festival.url), bound(festival.version), bound(festival.label) }))
        return true;
    NSLog("insert into festival : %@", db.lastErrorMessage());
    return false;
}

// The database file a name in the packs' folder belongs to: the name
// itself, or that of the file whose log or journal it is.
std::string databaseFileOf(std::string name)
{
    for (std::string_view suffix : { "-wal", "-shm", "-journal" }) {
        if (name.ends_with(suffix))
            name.resize(name.size() - suffix.size());
    }
    return name;
}

// Removes from the packs' folder what installs stopped by a quit left:
// their temporary files, and the file of a pack whose row never
// committed (named after an id that no row has). Only once the registry
// has answered: a registry that cannot be read names no pack, and every
// pack would look unnamed. Installs run one at a time, so none of these
// belongs to one under way.
void removeLeftoverPackFiles(SqliteDatabaseQueue& registry)
{
    const auto ids = registry.inDatabase([](SqliteDatabase& db) -> std::optional<std::set<std::string>> {
        std::set<std::string> named;
        auto rows = db.executeQuery("SELECT ID FROM festival");
        while (rows.next())
            named.insert(std::to_string(rows.longLongIntForColumn("ID")) + ".sqlite");
        if (db.hadError())
            return std::nullopt;
        return named;
    });
    if (!ids)
        return;
    std::error_code error;
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(FestivalDataManager::festivalPacksDirectory(), error)) {
        const std::string base = databaseFileOf(entry.path().filename().string());
        // A copy under way, a new pack not yet in place, an installed pack
        // set aside.
        const bool unfinished = base.ends_with(".copy") || base.ends_with(".new") || base.ends_with(".old");
        const bool packFile = base.ends_with(".sqlite") && base.size() > 7
            && std::all_of(base.begin(), base.end() - 7, [](unsigned char c) { return std::isdigit(c); });
        if (unfinished || (packFile && !ids->contains(base)))
            leftovers.push_back(entry.path().string());
    }
    for (const auto& path : leftovers) {
        DatabaseConnectionPool::defaultConnectionPool().disConnectToDatabase(path);
        std::filesystem::remove(path, error);
    }
}
}

std::string FestivalDataManager::festivalCategoryDatabasePath()
{
    return stringByAppendingPathComponent(festivalDatabaseHomeDirectory(), kRegistryFile);
}

std::string FestivalDataManager::festivalDatabaseHomeDirectory()
{
    return DatabaseConnectionPool::databaseHomeDirectory();
}

std::string FestivalDataManager::festivalPacksDirectory()
{
    const std::string folder = stringByAppendingPathComponent(festivalDatabaseHomeDirectory(), kPacksFolder);
    createPrivateFolder(folder);
    return folder;
}

std::string FestivalDataManager::packFilePath(std::int64_t categoryId)
{
    return stringByAppendingPathComponent(festivalPacksDirectory(), std::to_string(categoryId) + ".sqlite");
}

std::shared_ptr<FestivalDataManager> FestivalDataManager::festivalDatabaseManagerWithFestival(
    const FestivalCategory& festival)
{
    const std::string path = packFilePath(festival.ID);
    if (!NSFileManager::defaultManager().fileExistsAtPath(path))
        adoptEarlierInstall(festival, path);
    return festivalDatabaseManagerWithDatabasePath(path);
}

std::shared_ptr<FestivalDataManager> FestivalDataManager::festivalDatabaseManagerWithDatabasePath(
    const std::string& path)
{
    auto manager = std::make_shared<FestivalDataManager>();
    manager->initWithDataBase(path);
    return manager;
}

FestivalDataManager::FestivalDataManager(std::shared_ptr<SqliteDatabaseQueue> queue)
    : m_queue(std::move(queue))
{
}

void FestivalDataManager::initWithDataBase(const std::string& path)
{
    m_queue = DatabaseConnectionPool::defaultConnectionPool().connectToDatabase(
        path, SqliteDatabase::OpenMode::UntrustedReadOnly);
}

std::shared_ptr<SqliteDatabaseQueue> FestivalDataManager::registryQueue()
{
    return DatabaseConnectionPool::defaultConnectionPool().connectToDatabase(festivalCategoryDatabasePath());
}

bool FestivalDataManager::isValidDatabaseFile(const std::string& path)
{
    // Any database SQLite takes, whether or not its schema could be a
    // pack's.
    SqliteDatabase db(path);
    return db.open(SqliteDatabase::OpenMode::UntrustedReadOnly);
}

bool FestivalDataManager::isValidFestivalDatabaseFile(const std::string& path)
{
    auto db = openExistingPack(path);
    if (!db || packFault(*db))
        return false;
    auto rows = db->executeQuery("select * from holiday");
    const bool ran = !db->hadError();
    rows.close();
    return ran;
}

bool FestivalDataManager::createFestival(FestivalCategory& festival)
{
    auto queue = registryQueue();
    if (!queue)
        return false;
    const auto id = queue->inDatabase([&](SqliteDatabase& db) -> std::optional<std::int64_t> {
        if (!db.executeUpdate("insert into festival(created,modified,name,databaseName,url,version,label) "
                              "values(?,?,?,?,?,?,?)",
                { bound(festival.created), bound(festival.modified), bound(festival.name), bound(festival.databaseName),
                    bound(festival.url), bound(festival.version), bound(festival.label) })) {
            NSLog("insert into festival : %@", db.lastErrorMessage());
            return std::nullopt;
        }
        return db.lastInsertRowId();
    });
    if (!id)
        return false;
    festival.ID = *id;
    return true;
}

bool FestivalDataManager::updateFestival(const FestivalCategory& festival)
{
    return updateOn(registryQueue().get(),
        "update festival set modified = ? ,name = ?,databaseName = ?,url = ?,version = ?,label = ? where ID = ?",
        { bound(festival.modified), bound(festival.name), bound(festival.databaseName), bound(festival.url),
            bound(festival.version), bound(festival.label), Value(festival.ID) });
}

FestivalDataManager::Categories FestivalDataManager::listAllInstalledFestival()
{
    return categoriesOf(registryQueue().get(), "select * from festival");
}

FestivalDataManager::Categories FestivalDataManager::listAllShowInCalendarFestival()
{
    return categoriesOf(registryQueue().get(), "select * from festival where showInCalendar=1");
}

std::shared_ptr<FestivalCategory> FestivalDataManager::getFestivalCategoryById(std::int32_t categoryId)
{
    return firstCategoryOf(registryQueue().get(), "select * from festival where id = ?", { Value(categoryId) });
}

std::shared_ptr<FestivalCategory> FestivalDataManager::festivalWithFestivalName(const std::string& name)
{
    return firstCategoryOf(registryQueue().get(), "select * from festival where name = ?", { Value(name) });
}

bool FestivalDataManager::deleteFestival(std::int32_t categoryId)
{
    return updateOn(registryQueue().get(), "delete from festival where ID = ?", { Value(categoryId) });
}

bool FestivalDataManager::showFestivalCategoryInCalendar(const FestivalCategory& festival)
{
    return updateOn(registryQueue().get(), "update festival set showInCalendar=1 where ID=?", { Value(festival.ID) });
}

bool FestivalDataManager::hideFestivalCategoryInCalendar(const FestivalCategory& festival)
{
    return updateOn(registryQueue().get(), "update festival set showInCalendar=0 where ID=?", { Value(festival.ID) });
}

std::shared_ptr<FestivalDetail> FestivalDataManager::getFestivalDetailOfFestivalItem(const FestivalItem& item)
{
    // The registry's query ends before the pack's queue is asked: no block
    // waits on one queue from inside another's.
    const auto pack = getFestivalCategoryById(static_cast<std::int32_t>(item.cat_id));
    if (!pack)
        return nullptr;
    return festivalDatabaseManagerWithFestival(*pack)->getFestivalDetailById(static_cast<std::int32_t>(item.desc_id));
}

FestivalDataManager::Install FestivalDataManager::installFestival(
    FestivalCategory& festival, const std::string& savedFile)
{
    if (!festival.name)
        return Install::NotAPack;
    DatabaseConnectionPool& pool = DatabaseConnectionPool::defaultConnectionPool();
    pool.disConnectToDatabase(savedFile);
    auto source = openExistingPack(savedFile);
    if (!source || packFault(*source))
        return Install::NotAPack;
    auto registry = registryQueue();
    if (!registry)
        return Install::NotStored;
    removeLeftoverPackFiles(*registry);
    // The row the pack lands in: the installed one of the name keeps its
    // ID, whatever ID the record came with (a record still at 0 would
    // update no row and stamp every day with the id 0 of no pack); else the
    // id the registry gives next.
    const auto installed = festivalWithFestivalName(*festival.name);
    const auto id = installed ? std::optional<std::int64_t>(installed->ID) : nextRegistryId(*registry);
    if (!id)
        return Install::NotStored;
    // The pack is made whole beside its place before the registry hears of
    // it.
    const std::string target = packFilePath(*id);
    const std::string made = target + ".new";
    switch (copyPackInto(*source, made, *id)) {
    case PackCopy::Copied:
        break;
    case PackCopy::NotAPack:
        return Install::NotAPack;
    case PackCopy::NotWritten:
        return Install::NotStored;
    }
    source->close();
    FestivalCategory landing = festival;
    landing.ID = *id;
    // One step: within the registry's transaction the pack is moved into
    // its place (the installed one kept aside), and the row commits only
    // once the pack is there. A failure rolls the row back and puts the
    // installed pack back; a quit before the commit leaves a file that no
    // row names, which the next install removes.
    const std::string aside = target + ".old";
    const bool stored = registry->inDatabase([&](SqliteDatabase& db) {
        if (!db.beginTransaction())
            return false;
        bool setAside = false;
        bool moved = false;
        std::error_code error;
        if (writeRegistryRow(db, landing)) {
            pool.disConnectToDatabase(target);
            removePackFiles(aside);
            if (std::filesystem::exists(target, error)) {
                std::filesystem::rename(target, aside, error);
                setAside = !error;
            }
            if (!error) {
                // A log of the file that was there would be played into
                // the new one.
                removePackFiles(target);
                std::filesystem::rename(made, target, error);
                moved = !error;
            }
            if (error)
                NSLog("festival pack not moved into place: %@", error.message());
        }
        if (moved && syncFolderOf(target) && db.commit()) {
            removePackFiles(aside);
            return true;
        }
        if (db.inTransaction())
            db.rollback();
        if (moved)
            removePackFiles(target);
        if (setAside)
            std::filesystem::rename(aside, target, error);
        return false;
    });
    removePackFiles(made);
    pool.disConnectToDatabase(target);
    if (!stored)
        return Install::NotStored;
    festival.ID = *id;
    // The download has served its turn.
    removePackFiles(savedFile);
    return Install::Installed;
}

bool FestivalDataManager::prepareFestivalUpdate(FestivalCategory& offered)
{
    const auto installed = offered.name ? festivalWithFestivalName(*offered.name) : nullptr;
    if (!installed)
        return false;
    offered.ID = installed->ID;
    DatabaseConnectionPool::defaultConnectionPool().disConnectToDatabase(packFilePath(installed->ID));
    return true;
}

bool FestivalDataManager::removeFestival(std::int32_t categoryId)
{
    const auto pack = getFestivalCategoryById(categoryId);
    if (!pack)
        return true;
    // The file stays with its row: a row whose file is gone is a pack that
    // cannot be read.
    if (!deleteFestival(categoryId))
        return false;
    const std::string path = packFilePath(pack->ID);
    DatabaseConnectionPool::defaultConnectionPool().disConnectToDatabase(path);
    removePackFiles(path);
    return true;
}

void FestivalDataManager::removePackFile(const std::string& path)
{
    DatabaseConnectionPool::defaultConnectionPool().disConnectToDatabase(path);
    removePackFiles(path);
}

bool FestivalDataManager::isFestivalInstalled(const FestivalCategory& festival)
{
    auto queue = registryQueue();
    if (!queue)
        return false;
    return queue->inDatabase([&](SqliteDatabase& db) {
        auto rows = db.executeQuery("select ID from festival where name = ?", { bound(festival.name) });
        return rows.next();
    });
}

bool FestivalDataManager::isFestivalNeedUpdate(const FestivalCategory& festival)
{
    auto queue = registryQueue();
    if (!queue)
        return false;
    const auto installed = queue->inDatabase([&](SqliteDatabase& db) -> std::optional<std::string> {
        auto rows = db.executeQuery("select version from festival where name = ?", { bound(festival.name) });
        if (!rows.next())
            return std::nullopt;
        return rows.stringForColumn("version");
    });
    if (!installed)
        return true;
    // As text on purpose, the way the pack settings compare them too.
    return festival.version.value_or("") > *installed;
}

std::vector<std::int64_t> FestivalDataManager::listShowFestivalCategories()
{
    auto queue = registryQueue();
    if (!queue)
        return {};
    return queue->inDatabase([](SqliteDatabase& db) {
        std::vector<std::int64_t> ids;
        auto rows = db.executeQuery("select ID from festival where showInCalendar=1");
        while (rows.next())
            ids.push_back(rows.longLongIntForColumn("ID"));
        return ids;
    });
}

FestivalDataManager::Items FestivalDataManager::listAllFestivalItems() const
{
    return itemsOf(m_queue.get(), "select * from holiday", {});
}

FestivalDataManager::Items FestivalDataManager::itemsBetween(std::int64_t from, std::int64_t to) const
{
    return itemsOf(m_queue.get(), "select * from holiday where time >= ? and time < ?", { Value(from), Value(to) });
}

FestivalDataManager::Items FestivalDataManager::listAllFestivalItemsOfYear(std::int32_t year) const
{
    if (!m_queue)
        return {};
    // A pack names each day by its 00:00 Beijing time: the days of a year or
    // a date are those from the Beijing midnight of its first date on, in
    // whatever zone the device is.
    return itemsBetween(storedDayLowerBoundMilliseconds(GregorianDay { year, 1, 1 }),
        storedDayLowerBoundMilliseconds(GregorianDay { year + 1, 1, 1 }));
}

FestivalDataManager::Items FestivalDataManager::listShowFestivalItemsOfDate(NSDate date) const
{
    if (!m_queue)
        return {};
    const GregorianDay day = localDayOf(date);
    return itemsBetween(storedDayLowerBoundMilliseconds(day),
        storedDayLowerBoundMilliseconds(GregorianDay::fromDayNumber(day.dayNumber() + 1)));
}

std::shared_ptr<FestivalDetail> FestivalDataManager::getFestivalDetailById(std::int32_t detailId) const
{
    if (!m_queue)
        return nullptr;
    return m_queue->inDatabase([&](SqliteDatabase& db) {
        std::shared_ptr<FestivalDetail> last;
        auto rows = db.executeQuery("select * from description where id=?", { Value(detailId) });
        while (rows.next())
            last = SimpleODBCConverter::createFestivalDetail(rows.resultDictionary());
        return last;
    });
}

bool FestivalDataManager::resetAllCategoryId(std::int32_t categoryId) const
{
    return m_queue && stampPackFile(m_queue->path(), categoryId);
}

std::shared_ptr<FestivalItem> FestivalDataManager::getFestivalItemById(std::int32_t itemId) const
{
    return firstItemOf(m_queue.get(), "select * from holiday where id=?", { Value(itemId) });
}

std::shared_ptr<FestivalDetail> FestivalDataManager::getFestivalDetailOfFestivalItemById(const FestivalItem& item) const
{
    return getFestivalDetailById(static_cast<std::int32_t>(item.ID));
}

std::optional<FestivalDataManager::Items> FestivalDataManager::listAllFestivalItemsFromDate(NSDate, NSDate) const
{
    return std::nullopt;
}

std::shared_ptr<FestivalItem> FestivalDataManager::getNextFestivalItemOfItem(const FestivalItem& item) const
{
    const Value time = bound(item.time);
    return firstItemOf(m_queue.get(),
        "select * from festival_item where categoryId=? and (time >? or (time = ? and ID > ?)) order by time,id asc",
        { Value(item.cat_id), time, time, Value(item.ID) });
}

std::shared_ptr<FestivalItem> FestivalDataManager::getPrevFestivalItemOfItem(const FestivalItem& item) const
{
    const Value time = bound(item.time);
    return firstItemOf(m_queue.get(),
        "select * from festival_item where categoryId=? and (time < ? or (time = ? and ID  <  ?)) order by time "
        "desc,id desc",
        { Value(item.cat_id), time, time, Value(item.ID) });
}

bool FestivalDataManager::createFestivalItem(FestivalItem& item) const
{
    if (!m_queue)
        return false;
    const auto id = m_queue->inDatabase([&](SqliteDatabase& db) -> std::optional<std::int64_t> {
        if (!db.executeUpdate("insert into festival_item(name,time,cat_id,desc_id) values(?,?,?,?)",
                { bound(item.name), bound(item.time), Value(item.cat_id), Value(item.desc_id) }))
            return std::nullopt;
        return db.lastInsertRowId();
    });
    if (!id)
        return false;
    item.ID = *id;
    return true;
}

bool FestivalDataManager::createFestivalDetail(FestivalDetail& detail) const
{
    if (!m_queue)
        return false;
    const auto id = m_queue->inDatabase([&](SqliteDatabase& db) -> std::optional<std::int64_t> {
        if (!db.executeUpdate("INSERT INTO festival_detail (description, imgUrl)VALUES (?, ?)",
                { bound(detail.desc), bound(detail.url) }))
            return std::nullopt;
        return db.lastInsertRowId();
    });
    if (!id)
        return false;
    detail.ID = *id;
    return true;
}

void FestivalDataManager::cleanTabel(const std::string& table) const
{
    static constexpr std::string_view kTables[] = { "festival_category", "festival_item", "festival_detail" };
    if (std::find(std::begin(kTables), std::end(kTables), table) == std::end(kTables)) {
        NSLog("cleanTabel: no festival table %@", table);
        return;
    }
    if (!m_queue)
        return;
    m_queue->inDatabase([&](SqliteDatabase& db) {
        db.executeUpdate("delete from " + table);
        db.executeUpdate("UPDATE sqlite_sequence SET seq=0 where name=?", { Value(table) });
    });
}

void FestivalDataManager::cleanFestivalCategory() const
{
    cleanTabel("festival_category");
}

void FestivalDataManager::cleanFestivalItem() const
{
    cleanTabel("festival_item");
}

void FestivalDataManager::cleanFestivalDetail() const
{
    cleanTabel("festival_detail");
}

void FestivalDataManager::cleanFestivalData() const
{
    cleanFestivalCategory();
    cleanFestivalItem();
    cleanFestivalDetail();
}

}
