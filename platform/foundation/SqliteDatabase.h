#pragma once

#include "platform/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace daymark {

// The values bound to a statement's "?" placeholders, in order. Missing and
// null bind NULL; dates bind as signed 64-bit milliseconds.
using SqlArguments = std::vector<Value>;

class SqliteDatabase;

// The rows of one query, read one at a time. A result set belongs to the
// connection that made it and must be closed (or destroyed) before the
// connection runs its next statement on another thread.
class SqliteResultSet {
public:
    SqliteResultSet(SqliteResultSet&&) noexcept;
    SqliteResultSet& operator=(SqliteResultSet&&) noexcept;
    ~SqliteResultSet();

    // Steps to the next row; false at the end or on an error.
    bool next();
    void close();

    int columnCount() const;
    std::string columnName(int index) const;
    int columnIndex(std::string_view name) const;
    bool columnIsNull(std::string_view name) const;
    bool columnIsNull(int index) const;

    std::string stringForColumn(std::string_view name) const;
    std::int64_t longLongIntForColumn(std::string_view name) const;
    // Unsigned 64-bit ids are stored as their signed bit pattern.
    std::uint64_t unsignedLongLongIntForColumn(std::string_view name) const;
    int intForColumn(std::string_view name) const;
    bool boolForColumn(std::string_view name) const;
    double doubleForColumn(std::string_view name) const;
    Bytes dataForColumn(std::string_view name) const;
    Value valueForColumn(std::string_view name) const;
    // The value of the column at that position (from 0); missing outside
    // the row's columns.
    Value valueForColumnIndex(int index) const;
    // The column's integer or text as stored, without making a value; none
    // when the column at that position holds another type (or is outside
    // the row's columns).
    std::optional<std::int64_t> integerForColumnIndex(int index) const;
    std::optional<std::string> textForColumnIndex(int index) const;

    // The current row as column name -> value; a NULL column is present as
    // the null value, so "missing column" and "NULL" stay apart.
    Value resultDictionary() const;

private:
    friend class SqliteDatabase;
    SqliteResultSet(SqliteDatabase* database, sqlite3_stmt* statement);
    Value columnValue(int index) const;

    SqliteDatabase* m_database { nullptr };
    sqlite3_stmt* m_statement { nullptr };
};

// One connection to one SQLite file. Statements always bind their values.
// Every connection runs in WAL mode with one busy time-out of several
// seconds, so writers on other connections of the same file (a queue's
// connection beside direct ones) wait for each other instead of failing.
// A failed statement is logged with its error and reported by a false flag
// or an empty result; nothing throws. Finished statements are kept, reset
// and unbound, and serve the next use of the same text, so a look-up run
// once per row is compiled once per connection.
class SqliteDatabase {
public:
    explicit SqliteDatabase(std::string path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // The Untrusted modes are for files that come from outside (festival
    // packs): the connection is defensive (no writable schema, no
    // direct page or journal tricks), the schema is not trusted (its
    // functions and virtual tables may not run anything with side
    // effects), no statement runs past kUntrustedStepLimit steps, no text,
    // blob or row longer than kUntrustedLengthLimit is read or made, the
    // journal mode is left as the file has it, and a file whose schema
    // holds a trigger or a view does not open at all: code in a
    // downloaded file must never run, not even when the program writes.
    enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly, UntrustedReadOnly, UntrustedReadWrite };
    // Virtual-machine steps a statement on an untrusted file may take: over
    // a hundred times what reading or stamping every day of the largest
    // shipped pack takes (the 24 terms of 149 years, some 40,000), and
    // still a small fraction of a second.
    static constexpr std::uint64_t kUntrustedStepLimit = 5'000'000;
    // Bytes of the longest text, blob or row an untrusted connection
    // answers (SQLITE_LIMIT_LENGTH); a longer one fails with SQLITE_TOOBIG
    // before it is read. A file states each value's length itself, and a
    // damaged or crafted one may state a length far beyond its own size
    // (an overflow chain that loops reads the same page again and again):
    // without the limit, one value of a file of a few pages could be a
    // gigabyte. A pack's longest value is a festival's description, some
    // tens of bytes in the shipped packs; 64 KiB holds a description of
    // 20,000 Chinese characters, more than any festival needs, and the
    // schema's own statements.
    static constexpr int kUntrustedLengthLimit = 64 * 1024;
    // Whether SQLite locks the connection around every call (any thread may
    // use it at any time), or leaves that to an owner that lets one thread
    // at a time use it, which spares a lock per call.
    enum class Threading { Serialized, OneThreadAtATime };

    bool open(OpenMode mode = OpenMode::ReadWriteCreate, Threading threading = Threading::Serialized);
    // How much of a file damageOf reads: its header, schema and the first
    // row of each table (a few pages, whatever the file's size), or every
    // page (PRAGMA quick_check).
    enum class DamageCheck { FirstReads, WholeFile };
    // What SQLite finds wrong with the file at path, read through a
    // read-only connection of its own that changes nothing: a file that is
    // no database (SQLITE_NOTADB), one SQLite reports malformed
    // (SQLITE_CORRUPT), or the first line of PRAGMA quick_check. None when
    // the file is sound, missing or empty, or when it cannot be judged
    // (locked by another process, unreadable).
    static std::optional<std::string> damageOf(const std::string& path, DamageCheck depth = DamageCheck::WholeFile);
    // What PRAGMA quick_check finds wrong with the open file, read through
    // this connection (and so within its step limit): the first fault it
    // reports, or the error that stopped it; none when the file is sound.
    // Every page is read once, so a file whose pages loop or are shared
    // between rows is found before any of its rows is copied.
    std::optional<std::string> quickCheckFault();

    // The whole-file check of damageOf, for a caller that runs it while the
    // file is in use and may have to give it up: `stop` (when given)
    // turning true cuts it short. Judged only when it ran to its end, or
    // the file could not be opened for being damaged; a check cut short,
    // or one that could not read the file (locked, unreadable), judges
    // nothing.
    struct WholeFileVerdict {
        bool judged { false };
        std::optional<std::string> damage;
    };
    static WholeFileVerdict checkWholeFile(const std::string& path, const std::atomic<bool>* stop = nullptr);

    void close();
    bool isOpen() const { return m_handle != nullptr; }
    const std::string& path() const { return m_path; }

    // Milliseconds that a statement waits for a lock held by another
    // connection before it fails.
    void setBusyTimeout(int milliseconds);
    // The most virtual-machine steps each statement may take from now on
    // (counted in blocks of a thousand); a statement that needs more is
    // interrupted and fails. 0: no limit (the default of trusted modes).
    void setStepLimit(std::uint64_t steps);

    // Runs one statement that returns no rows; false on any error.
    bool executeUpdate(std::string_view sql, const SqlArguments& arguments = {});
    // Runs several statements without arguments (schema scripts).
    bool executeStatements(std::string_view sql);
    // Prepares and binds a query; an invalid result set (next() false at
    // once) on any error.
    SqliteResultSet executeQuery(std::string_view sql, const SqlArguments& arguments = {});

    std::int64_t lastInsertRowId() const;
    int changes() const;
    // Rows inserted, updated or deleted through this connection since it
    // opened (a rolled-back change counts too): a number that never goes
    // back and costs no statement to read.
    std::int64_t totalChanges() const;
    // totalChanges() as it was when the connection's last statement ended,
    // readable from any thread while another one uses the connection.
    std::int64_t publishedChanges() const { return m_publishedChanges.load(std::memory_order_acquire); }

    bool beginTransaction();
    bool commit();
    bool rollback();
    // Whether a transaction is open on the connection, however begun or
    // ended: SQLite's own answer, so that a COMMIT or ROLLBACK run as a
    // plain statement, or a rollback SQLite made by itself (a full disk, an
    // interrupted statement), is never missed.
    bool inTransaction() const;

    bool tableExists(std::string_view table);
    bool columnExists(std::string_view table, std::string_view column);
    bool indexExists(std::string_view index);

    bool hadError() const { return m_lastErrorCode != 0; }
    int lastErrorCode() const { return m_lastErrorCode; }
    const std::string& lastErrorMessage() const { return m_lastErrorMessage; }

    sqlite3* handle() const { return m_handle; }

    // Statements that connections of this process have started so far (a
    // script run by executeStatements counts once): what a screen costs in
    // queries, read before and after it.
    static std::uint64_t statementsStarted();
    // Statements of this process's connections that SQLite answered with
    // SQLITE_CORRUPT or SQLITE_NOTADB so far: a file found damaged while in
    // use is checked whole at the next start.
    static std::uint64_t damageReports();

private:
    friend class SqliteResultSet;
    sqlite3_stmt* prepare(std::string_view sql, const SqlArguments& arguments);
    // Gives a finished statement back for reuse (or finalizes it).
    void release(sqlite3_stmt* statement);
    void finalizeIdleStatements();
    void recordError(std::string_view sql);
    void logLastError(std::string_view sql) const;
    void clearError();
    void publishChanges();
    bool refuseSchemaWithCode();
    static int countSteps(void* database);

    std::string m_path;
    sqlite3* m_handle { nullptr };
    int m_busyTimeout { 5000 };
    std::atomic<std::int64_t> m_publishedChanges { 0 };
    int m_lastErrorCode { 0 };
    std::string m_lastErrorMessage;
    std::uint64_t m_stepLimit { 0 };
    std::atomic<std::uint64_t> m_stepsTaken { 0 };
    // Reset statements by their text, ready to be bound again.
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> m_idleStatements;
};

}
