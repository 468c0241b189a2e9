#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/StoreAdmission.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/RollbackJournal.h"
#include "platform/foundation/WriteAheadLog.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::test {

// A store of the user's and the rows a test keeps in it, one key a row: the
// main database's schedules, the plug-in database's birthdays.
struct UserStore {
    const char* file;
    const char* table;
    const char* insert;
};

inline const UserStore kUserStores[] = {
    { DatabaseManager::kCalDaymarkFile, "schedule",
        "INSERT INTO schedule (uuid, title, calendar_id, sync_state) VALUES (?, '日程', 1, 'N')" },
    { DatabaseManager::kPluginsFile, "birthday",
        "INSERT INTO birthday (uuid, name, sync_state) VALUES (?, '生日', 'N')" },
};

// Where each committed transaction lies in a log: its first byte and the
// byte after its last frame.
struct LoggedTransaction {
    std::uintmax_t begin { 0 };
    std::uintmax_t end { 0 };
    std::vector<std::string> keys;
};

inline std::string fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void flipBits(const std::string& path, std::uintmax_t offset, unsigned char mask)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    file.read(&byte, 1);
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ mask);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(&byte, 1);
}

// The package's copy of the store at path, marked as a run of the program
// marks it, with the rows `inFile` written into the file itself, then the
// transactions `logged` committed into its log and left there, as a run
// that ended without closing leaves them.
inline std::vector<LoggedTransaction> storeWithLog(const UserStore& store, const std::string& packageFile,
    const std::string& path, const std::vector<std::string>& inFile,
    const std::vector<std::vector<std::string>>& logged)
{
    namespace fs = std::filesystem;
    std::vector<LoggedTransaction> transactions;
    fs::copy_file(packageFile, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
        SqliteDatabase db(path);
        EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        EXPECT_TRUE(stampStore(db));
        for (const std::string& key : inFile)
            EXPECT_TRUE(db.executeUpdate(store.insert, { Value(key) }));
    }
    if (logged.empty())
        return transactions;
    {
        SqliteDatabase db(path);
        EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        EXPECT_TRUE(db.executeStatements("PRAGMA wal_autocheckpoint=0"));
        for (const auto& keys : logged) {
            std::error_code none;
            const std::uintmax_t before = fs::exists(path + "-wal") ? fs::file_size(path + "-wal", none) : 0;
            EXPECT_TRUE(db.beginTransaction());
            for (const std::string& key : keys)
                EXPECT_TRUE(db.executeUpdate(store.insert, { Value(key) }));
            EXPECT_TRUE(db.commit());
            transactions.push_back({ before == 0 ? 32 : before, fs::file_size(path + "-wal"), keys });
        }
        fs::copy_file(path, path + ".copy", fs::copy_options::overwrite_existing);
        fs::copy_file(path + "-wal", path + ".copy-wal", fs::copy_options::overwrite_existing);
    }
    fs::rename(path + ".copy", path);
    fs::rename(path + ".copy-wal", path + "-wal");
    std::error_code ignored;
    fs::remove(path + "-shm", ignored);
    return transactions;
}

// The keys of the store's rows as SQLite reads the file at path with its
// log (through a copy, so that nothing at path changes).
inline std::set<std::string> keysIn(const UserStore& store, const std::string& path)
{
    namespace fs = std::filesystem;
    std::set<std::string> keys;
    const std::string copy = path + ".keys";
    std::error_code ignored;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ignored);
    if (fs::exists(path + "-wal"))
        fs::copy_file(path + "-wal", copy + "-wal", fs::copy_options::overwrite_existing, ignored);
    {
        SqliteDatabase db(copy);
        if (db.open(SqliteDatabase::OpenMode::ReadOnly)) {
            auto rows = db.executeQuery(std::string("SELECT uuid FROM ") + store.table);
            while (rows.next())
                keys.insert(rows.stringForColumn("uuid"));
        }
    }
    for (const char* suffix : { "", "-wal", "-shm" })
        fs::remove(copy + suffix, ignored);
    return keys;
}

// Another program's database in WAL mode, with pages of `pageSize` bytes and
// its log left beside it, made in folder; a copy of that log, as it was
// while the database was open.
inline std::string foreignDatabaseLog(const std::string& folder, int pageSize)
{
    const std::string path = folder + "/other.db";
    SqliteDatabase db(path);
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(pageSize)
        + "; VACUUM; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"));
    EXPECT_TRUE(db.executeStatements("CREATE TABLE sightings (bird TEXT, seen INTEGER)"));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(db.executeUpdate("INSERT INTO sightings VALUES ('鹤', ?)", { Value(i) }));
    std::filesystem::copy_file(
        path + "-wal", folder + "/other.kept-wal", std::filesystem::copy_options::overwrite_existing);
    return folder + "/other.kept-wal";
}

// The log of another copy of the program's store (the package's file,
// marked with a number of its own when `stamped`, else as shipped) with
// enough rows committed into it that the copy grows (so that its first
// page, with its header, is among the log's), made in folder; a copy of
// that log, as it was while the copy was open. Its pages are laid out as
// the store's are, so that read with the store it leaves every page in
// place.
inline std::string otherStoreLog(
    const std::string& folder, const UserStore& store, const std::string& packageFile, bool stamped)
{
    const std::string path = folder + "/other-store.sqlite";
    std::filesystem::copy_file(packageFile, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (stamped) {
        SqliteDatabase db(path);
        EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        EXPECT_TRUE(stampStore(db));
    }
    SqliteDatabase db(path);
    EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
    EXPECT_TRUE(db.executeStatements("PRAGMA wal_autocheckpoint=0"));
    EXPECT_TRUE(db.beginTransaction());
    for (int n = 0; n < 400; ++n)
        EXPECT_TRUE(db.executeUpdate(store.insert, { Value("elsewhere-" + std::to_string(n)) }));
    EXPECT_TRUE(db.commit());
    std::filesystem::copy_file(
        path + "-wal", folder + "/other-store.kept-wal", std::filesystem::copy_options::overwrite_existing);
    return folder + "/other-store.kept-wal";
}

// Another program's database with pages of `pageSize` bytes, larger than a
// store, whose log holds only rows changed in place: its first page is not
// among the log's pages, so the store's header and schema stay the file's
// when it is read with that log.
inline std::string foreignLogWithoutFirstPage(const std::string& folder, int pageSize)
{
    const std::string path = folder + "/other-inplace.db";
    SqliteDatabase db(path);
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(pageSize)
        + "; VACUUM; CREATE TABLE readings (id INTEGER PRIMARY KEY, place TEXT, value INTEGER);"
          "CREATE INDEX readings_place ON readings (place)"));
    EXPECT_TRUE(db.beginTransaction());
    for (int i = 0; i < 3000; ++i)
        EXPECT_TRUE(db.executeUpdate("INSERT INTO readings (place, value) VALUES (?, ?)",
            { Value("站点-" + std::to_string(i % 97) + std::string(40, 'x')), Value(i) }));
    EXPECT_TRUE(db.commit());
    EXPECT_TRUE(db.executeStatements("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"));
    EXPECT_TRUE(db.executeStatements("UPDATE readings SET value = value + 1"));
    std::filesystem::copy_file(
        path + "-wal", folder + "/other-inplace.kept-wal", std::filesystem::copy_options::overwrite_existing);
    return folder + "/other-inplace.kept-wal";
}

// Rewrites the log at `log` to state `pages` as its database's size: only
// its frames of pages up to that are kept, the last of them a commit of
// that size, their checksums chained anew from the header's, as a writer
// of that size would have left them.
inline void restateLogSize(const std::string& log, std::uint32_t pages)
{
    const std::string bytes = fileBytes(log);
    auto word = [](const std::string& from, std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(from[at + i]);
        return value;
    };
    auto put = [](std::string& into, std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            into[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    ASSERT_GE(bytes.size(), 32u);
    const std::uint32_t pageSize = word(bytes, 8);
    const bool bigEndianWords = word(bytes, 0) & 1;
    std::vector<std::string> frames;
    for (std::size_t at = 32; at + 24 + pageSize <= bytes.size(); at += 24 + pageSize) {
        if (word(bytes, at) <= pages)
            frames.push_back(bytes.substr(at, 24 + pageSize));
    }
    ASSERT_FALSE(frames.empty());
    std::string made = bytes.substr(0, 32);
    LogChecksum sum { word(bytes, 24), word(bytes, 28) };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::string& frame = frames[i];
        put(frame, 4, i + 1 == frames.size() ? pages : 0);
        sum = logChecksum(std::string_view(frame).substr(0, 8), sum, bigEndianWords);
        sum = logChecksum(std::string_view(frame).substr(24), sum, bigEndianWords);
        put(frame, 16, sum.first);
        put(frame, 20, sum.second);
        made += frame;
    }
    std::ofstream(log, std::ios::binary | std::ios::trunc) << made;
}

// Faults of a store at path that an earlier run, another program or the
// disk may leave before a start.

// Another program's database in place of the store.
inline void replaceWithAnotherProgramsDatabase(const std::string& path)
{
    std::filesystem::remove(path);
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeStatements(
        "PRAGMA journal_mode=DELETE; CREATE TABLE recipes (name TEXT); INSERT INTO recipes VALUES ('面')"));
}

// The log of another database, with pages of the store's size, beside the
// store (made in the store's folder's parent).
inline void placeAnotherDatabasesLog(const std::string& path)
{
    int pageSize = 4096;
    {
        SqliteDatabase store(path);
        if (store.open(SqliteDatabase::OpenMode::ReadOnly)) {
            auto rows = store.executeQuery("PRAGMA page_size");
            if (rows.next())
                pageSize = rows.intForColumn("page_size");
        }
    }
    std::filesystem::copy_file(
        foreignDatabaseLog(std::filesystem::path(path).parent_path().parent_path().string(), pageSize),
        path + "-wal", std::filesystem::copy_options::overwrite_existing);
}

// One bit flipped in a byte of one of the logged transactions, both drawn
// by `random`.
template <class Random>
inline void damageLoggedFrame(const std::string& path, const std::vector<LoggedTransaction>& logged, Random& random)
{
    ASSERT_FALSE(logged.empty());
    const auto& t = logged[std::uniform_int_distribution<std::size_t>(0, logged.size() - 1)(random)];
    const std::uintmax_t at = std::uniform_int_distribution<std::uintmax_t>(t.begin, t.end - 1)(random);
    flipBits(path + "-wal", at, static_cast<unsigned char>(1u << (random() % 8)));
}

// One bit flipped in the log's header.
template <class Random> inline void damageLogHeader(const std::string& path, Random& random)
{
    flipBits(path + "-wal", random() % 32, static_cast<unsigned char>(1u << (random() % 8)));
}

// A connection of SQLite's own on a store kept in rollback-journal mode (as
// the program's connections never keep one), closed with it.
class RollbackConnection {
public:
    explicit RollbackConnection(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        run("PRAGMA journal_mode=DELETE");
    }
    ~RollbackConnection() { sqlite3_close(m_db); }
    RollbackConnection(const RollbackConnection&) = delete;
    RollbackConnection& operator=(const RollbackConnection&) = delete;

    void run(const std::string& sql) { EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(m_db); }
    // The first column of a query's rows.
    std::set<std::string> column(const std::string& sql)
    {
        std::set<std::string> values;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return values;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            values.insert(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
        return values;
    }
    void insert(const char* sql, const std::string& key)
    {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
    }

private:
    sqlite3* m_db { nullptr };
};

// The package's copy of the store at path in rollback-journal mode, marked
// as a run of the program marks it, with the rows `committed` in it, and a
// hot journal beside it as a run stopped in a later transaction leaves it:
// that transaction removed every row and added `uncommitted` others, and
// its pages that no longer fitted SQLite's cache are in the file. SQLite
// puts the journal's pages back at the next open, and the store holds the
// committed rows again. The records of the journal, each as a span. With
// no `uncommitted` rows, no later transaction and no journal.
inline std::vector<LoggedTransaction> storeWithHotJournal(const UserStore& store, const std::string& packageFile,
    const std::string& path, const std::vector<std::string>& committed, const std::vector<std::string>& uncommitted)
{
    namespace fs = std::filesystem;
    fs::copy_file(packageFile, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    std::error_code ignored;
    fs::remove(path + "-wal", ignored);
    fs::remove(path + "-shm", ignored);
    {
        RollbackConnection db(path);
        db.run("PRAGMA application_id=" + std::to_string(kStoreApplicationId) + "; PRAGMA user_version=4242");
        db.run("BEGIN");
        for (const std::string& key : committed)
            db.insert(store.insert, key);
        db.run("COMMIT");
        if (uncommitted.empty())
            return {};
        db.run("PRAGMA cache_size=10; PRAGMA cache_spill=1");
        db.run("BEGIN");
        db.run(std::string("DELETE FROM ") + store.table);
        for (const std::string& key : uncommitted)
            db.insert(store.insert, key + std::string(300, '#'));
        EXPECT_TRUE(fs::exists(path + "-journal"));
        fs::copy_file(path, path + ".copy", fs::copy_options::overwrite_existing);
        fs::copy_file(path + "-journal", path + ".copy-journal", fs::copy_options::overwrite_existing);
        db.run("ROLLBACK");
    }
    fs::rename(path + ".copy", path);
    fs::rename(path + ".copy-journal", path + "-journal");
    std::vector<LoggedTransaction> records;
    const auto pageSize = databasePageSize(path);
    if (!pageSize)
        return records;
    for (const JournalRecord& record : readRollbackJournal(path + "-journal", *pageSize).records)
        records.push_back({ record.offset, record.offset + *pageSize, {} });
    return records;
}

// The hot journal of another database with pages of the store's size,
// beside the store: a journal whose header and records SQLite takes.
inline void placeAnotherDatabasesJournal(const std::string& path)
{
    namespace fs = std::filesystem;
    const std::string other = fs::path(path).parent_path().parent_path().string() + "/other-journal.db";
    std::error_code ignored;
    fs::remove(other, ignored);
    fs::remove(other + "-journal", ignored);
    const std::uint32_t pageSize = databasePageSize(path).value_or(4096);
    {
        RollbackConnection db(other);
        db.run("PRAGMA page_size=" + std::to_string(pageSize) + "; CREATE TABLE recipes (name TEXT)");
        db.run("BEGIN");
        for (int i = 0; i < 300; ++i)
            db.run("INSERT INTO recipes VALUES ('面-" + std::to_string(i) + std::string(200, '#') + "')");
        db.run("COMMIT");
        db.run("PRAGMA cache_size=10");
        db.run("BEGIN; DELETE FROM recipes");
        for (int i = 0; i < 300; ++i)
            db.run("INSERT INTO recipes VALUES ('饭-" + std::to_string(i) + std::string(200, '#') + "')");
        fs::copy_file(other + "-journal", path + "-journal", fs::copy_options::overwrite_existing);
        db.run("ROLLBACK");
    }
}

// One bit flipped in a byte that the checksum of a record drawn by `random`
// counts.
template <class Random>
inline void damageJournalRecord(const std::string& path, const std::vector<LoggedTransaction>& records, Random& random)
{
    ASSERT_FALSE(records.empty());
    const auto& record = records[std::uniform_int_distribution<std::size_t>(0, records.size() - 1)(random)];
    const std::uintmax_t counted = (record.end - record.begin - 1) / 200;
    const std::uintmax_t at
        = record.end - 200 * std::uniform_int_distribution<std::uintmax_t>(1, std::max<std::uintmax_t>(counted, 1))(random);
    flipBits(path + "-journal", at, static_cast<unsigned char>(1u << (random() % 8)));
}

// One bit flipped in what SQLite reads of the journal's header.
template <class Random> inline void damageJournalHeader(const std::string& path, Random& random)
{
    flipBits(path + "-journal", random() % 28, static_cast<unsigned char>(1u << (random() % 8)));
}

// Keys "<prefix>-<n>" for n in [from, to).
inline std::vector<std::string> keys(const std::string& prefix, int from, int to)
{
    std::vector<std::string> made;
    for (int n = from; n < to; ++n)
        made.push_back(prefix + "-" + std::to_string(n));
    return made;
}

}
