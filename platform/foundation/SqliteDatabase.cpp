#include "platform/foundation/SqliteDatabase.h"

#include "platform/foundation/LogMark.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sqlite3.h>
#include <vector>

namespace daymark {

namespace {

// Statements started by every connection of the process, for the
// benchmarks and tests that count what a screen costs in queries.
std::atomic<std::uint64_t> sqliteStatementsStarted { 0 };
std::atomic<std::uint64_t> sqliteDamageReports { 0 };

bool codeOfDamage(int code)
{
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Header, schema and the first row of every table: the reads that every
// start makes anyway, whose answer tells a file SQLite cannot read at all.
// Names come from the file's schema and only plain ones are formatted into
// the statement.
std::optional<std::string> firstReadsDamage(sqlite3* handle)
{
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    int result
        = sqlite3_prepare_v2(handle, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        std::string name = text ? text : "";
        if (!name.empty()
            && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
            tables.push_back(std::move(name));
        result = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    for (std::size_t i = 0; result == SQLITE_DONE && i < tables.size(); ++i) {
        statement = nullptr;
        const std::string sql = "SELECT * FROM \"" + tables[i] + "\" LIMIT 1";
        result = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
        if (result == SQLITE_OK)
            result = sqlite3_step(statement);
        if (result == SQLITE_ROW)
            result = SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    if (codeOfDamage(result) || codeOfDamage(sqlite3_extended_errcode(handle)))
        return std::string(sqlite3_errmsg(handle));
    return std::nullopt;
}

// SQLite gives each connection a first block of twenty page-cache lines at
// its first read and writes through all of it. The program keeps some
// thirty connections, most of which read a few pages, so that block cost
// hundreds of page faults at every start; without it each line is taken
// when a page is read. (Set before any connection exists: static
// initialisation runs before main and before any thread.)
[[maybe_unused]] const int kPageCacheConfigured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);

// Bounds of the statement cache: texts built with a varying number of
// placeholders must not make it grow without end.
constexpr std::size_t kMaxCachedTexts = 256;
constexpr std::size_t kMaxIdlePerText = 2;

int bindValue(sqlite3_stmt* statement, int index, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Null:
    case Value::Kind::Object:
    case Value::Kind::Array:
    case Value::Kind::Dictionary:
        return sqlite3_bind_null(statement, index);
    case Value::Kind::Bool:
    case Value::Kind::Integer:
        return sqlite3_bind_int64(statement, index, value.longLongValue());
    case Value::Kind::Double:
        return sqlite3_bind_double(statement, index, value.doubleValue());
    case Value::Kind::Text: {
        const std::string& text = *value.text();
        return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case Value::Kind::Date: {
        // Signed 64-bit milliseconds, truncated toward zero.
        double ms = value.date()->timeIntervalSince1970() * 1000.0;
        return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(std::trunc(ms)));
    }
    case Value::Kind::Bytes: {
        const Bytes& bytes = *value.bytes();
        return sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    }
    return SQLITE_MISUSE;
}

}

SqliteResultSet::SqliteResultSet(SqliteDatabase* database, sqlite3_stmt* statement)
    : m_database(database)
    , m_statement(statement)
{
}

SqliteResultSet::SqliteResultSet(SqliteResultSet&& other) noexcept
    : m_database(other.m_database)
    , m_statement(other.m_statement)
{
    other.m_statement = nullptr;
}

SqliteResultSet& SqliteResultSet::operator=(SqliteResultSet&& other) noexcept
{
    if (this != &other) {
        close();
        m_database = other.m_database;
        m_statement = other.m_statement;
        other.m_statement = nullptr;
    }
    return *this;
}

SqliteResultSet::~SqliteResultSet()
{
    close();
}

bool SqliteResultSet::next()
{
    if (!m_statement)
        return false;
    int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE && m_database)
        m_database->recordError(sqlite3_sql(m_statement));
    close();
    return false;
}

void SqliteResultSet::close()
{
    if (m_statement) {
        if (m_database)
            m_database->publishChanges();
        if (m_database)
            m_database->release(m_statement);
        else
            sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

int SqliteResultSet::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

std::string SqliteResultSet::columnName(int index) const
{
    const char* name = m_statement ? sqlite3_column_name(m_statement, index) : nullptr;
    return name ? name : "";
}

int SqliteResultSet::columnIndex(std::string_view name) const
{
    int count = columnCount();
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(m_statement, i);
        if (column && sqlite3_strnicmp(column, name.data(), static_cast<int>(name.size())) == 0
            && column[name.size()] == '\0')
            return i;
    }
    return -1;
}

bool SqliteResultSet::columnIsNull(std::string_view name) const
{
    return columnIsNull(columnIndex(name));
}

bool SqliteResultSet::columnIsNull(int index) const
{
    return index < 0 || index >= columnCount() || sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

std::string SqliteResultSet::stringForColumn(std::string_view name) const
{
    int index = columnIndex(name);
    if (index < 0)
        return {};
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    if (!text)
        return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
}

std::int64_t SqliteResultSet::longLongIntForColumn(std::string_view name) const
{
    int index = columnIndex(name);
    return index < 0 ? 0 : sqlite3_column_int64(m_statement, index);
}

std::uint64_t SqliteResultSet::unsignedLongLongIntForColumn(std::string_view name) const
{
    return static_cast<std::uint64_t>(longLongIntForColumn(name));
}

int SqliteResultSet::intForColumn(std::string_view name) const
{
    int index = columnIndex(name);
    return index < 0 ? 0 : sqlite3_column_int(m_statement, index);
}

bool SqliteResultSet::boolForColumn(std::string_view name) const
{
    return longLongIntForColumn(name) != 0;
}

double SqliteResultSet::doubleForColumn(std::string_view name) const
{
    int index = columnIndex(name);
    return index < 0 ? 0 : sqlite3_column_double(m_statement, index);
}

Bytes SqliteResultSet::dataForColumn(std::string_view name) const
{
    int index = columnIndex(name);
    if (index < 0)
        return {};
    auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, index));
    int size = sqlite3_column_bytes(m_statement, index);
    return data ? Bytes(data, data + size) : Bytes {};
}

Value SqliteResultSet::valueForColumn(std::string_view name) const
{
    int index = columnIndex(name);
    return index < 0 ? Value() : columnValue(index);
}

Value SqliteResultSet::valueForColumnIndex(int index) const
{
    return index < 0 || index >= columnCount() ? Value() : columnValue(index);
}

std::optional<std::int64_t> SqliteResultSet::integerForColumnIndex(int index) const
{
    if (index < 0 || index >= columnCount() || sqlite3_column_type(m_statement, index) != SQLITE_INTEGER)
        return std::nullopt;
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, index));
}

std::optional<std::string> SqliteResultSet::textForColumnIndex(int index) const
{
    if (index < 0 || index >= columnCount() || sqlite3_column_type(m_statement, index) != SQLITE_TEXT)
        return std::nullopt;
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
}

Value SqliteResultSet::columnValue(int index) const
{
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(m_statement, index)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(m_statement, index));
    case SQLITE_TEXT: {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index))));
    }
    case SQLITE_BLOB: {
        auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, index));
        int size = sqlite3_column_bytes(m_statement, index);
        return Value(data ? Bytes(data, data + size) : Bytes {});
    }
    default:
        return Value::null();
    }
}

Value SqliteResultSet::resultDictionary() const
{
    ValueDictionary row;
    int count = columnCount();
    for (int i = 0; i < count; ++i)
        row[columnName(i)] = columnValue(i);
    return Value(std::move(row));
}

namespace {

// SQLite answers a write-protected file (its mode, a read-only mount) by
// opening it read-only, and a folder where the log cannot be made by
// leaving the file in its old journal mode or failing the switch: the open
// "succeeds" and every later write fails. A connection asked to write is
// taken as opened only when it can; why not, otherwise. A file SQLite finds
// damaged still opens, for the repair to read it.
std::optional<std::string> writeAheadLogRefused(SqliteDatabase& db, bool named)
{
    if (named && sqlite3_db_readonly(db.handle(), "main") == 1)
        return std::string("the file can be read but not written (its mode or its disk allows no writing)");
    std::optional<std::string> journalMode;
    {
        auto rows = db.executeQuery("PRAGMA journal_mode=WAL");
        if (rows.next())
            journalMode = rows.textForColumnIndex(0);
    }
    if (!named)
        return std::nullopt;
    const int failure = journalMode ? 0 : db.lastErrorCode() & 0xff;
    if (failure == SQLITE_CANTOPEN || failure == SQLITE_READONLY || failure == SQLITE_PERM)
        return "its write-ahead log cannot be made or written beside it (" + db.lastErrorMessage() + ")";
    if (journalMode && *journalMode != "wal")
        return std::string("its write-ahead log cannot be made beside it (the folder allows no new file)");
    return std::nullopt;
}

}

SqliteDatabase::SqliteDatabase(std::string path)
    : m_path(std::move(path))
{
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::open(OpenMode mode, Threading threading)
{
    if (m_handle)
        return true;
    // Every log a connection begins is named in its mark first.
    installLogMarking();
    int flags = threading == Threading::Serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
    case OpenMode::UntrustedReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case OpenMode::UntrustedReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    }
    const bool untrusted = mode == OpenMode::UntrustedReadOnly || mode == OpenMode::UntrustedReadWrite;
    // A store that is written is never reached through a link (one planted
    // at the file or beside it, where SQLite keeps its log and index).
    const bool named = !m_path.empty() && m_path[0] != ':' && !m_path.starts_with("file:");
    // Nor is anything but a regular file opened by name: SQLite would wait
    // for good on a FIFO put there. What is refused is said.
    if (named) {
        const bool written = flags & SQLITE_OPEN_READWRITE;
        if (auto refused = notOwnRegularFileAmong(m_path, { "", "-wal", "-shm", "-journal", "-logmark" }, !written)) {
            m_lastErrorCode = SQLITE_CANTOPEN;
            m_lastErrorMessage = *refused;
            if (refused->find(" is a symbolic link") == std::string::npos)
                NSLog("Database %@ not opened: %@", m_path, *refused);
            return false;
        }
    }
    // SQLite would make a new file (and its -wal and -shm beside it, which
    // take the file's mode) readable by all; the file is made 0600 first.
    if (mode == OpenMode::ReadWriteCreate && !m_path.empty() && m_path[0] != ':' && !m_path.starts_with("file:"))
        ensurePrivateFile(m_path);
    int result = sqlite3_open_v2(m_path.c_str(), &m_handle, flags, nullptr);
    if (result != SQLITE_OK) {
        m_lastErrorCode = result;
        m_lastErrorMessage = m_handle ? sqlite3_errmsg(m_handle) : sqlite3_errstr(result);
        sqlite3_close(m_handle);
        m_handle = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_handle, m_busyTimeout);
    if (untrusted) {
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_limit(m_handle, SQLITE_LIMIT_LENGTH, kUntrustedLengthLimit);
        setStepLimit(kUntrustedStepLimit);
        if (!executeStatements("PRAGMA trusted_schema=OFF") || !refuseSchemaWithCode()) {
            const int code = m_lastErrorCode;
            const std::string message = m_lastErrorMessage;
            close();
            m_lastErrorCode = code;
            m_lastErrorMessage = message;
            return false;
        }
        clearError();
        return true;
    }
    // With the write-ahead log, NORMAL syncs at checkpoints rather than at
    // every commit (the phone platform's own store does the same): a commit
    // survives a crash of the program, only the last ones may be lost with
    // the power. Syncing each commit made every saved schedule wait for the
    // disk several times.
    if (mode != OpenMode::ReadOnly) {
        if (auto notWritable = writeAheadLogRefused(*this, named)) {
            // One code for every way of not being writable, which callers
            // tell apart from a file that cannot be opened at all.
            NSLog("Database %@ not opened: %@", m_path, *notWritable);
            close();
            m_lastErrorCode = SQLITE_READONLY;
            m_lastErrorMessage = *notWritable;
            return false;
        }
        executeStatements("PRAGMA synchronous=NORMAL");
    }
    clearError();
    return true;
}

std::optional<std::string> SqliteDatabase::damageOf(const std::string& path, DamageCheck depth)
{
    if (depth == DamageCheck::WholeFile)
        return checkWholeFile(path).damage;
    sqlite3* handle = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::optional<std::string> damage;
    if (result != SQLITE_OK) {
        if (codeOfDamage(result))
            damage = sqlite3_errstr(result);
    } else {
        sqlite3_busy_timeout(handle, 1000);
        damage = firstReadsDamage(handle);
    }
    sqlite3_close(handle);
    return damage;
}

namespace {

// The first line of PRAGMA quick_check: "ok", or the first fault it found.
std::optional<std::string> faultOfCheckLine(const std::string& line)
{
    if (line == "ok")
        return std::nullopt;
    return line.empty() ? std::string("the integrity check failed") : line;
}

}

SqliteDatabase::WholeFileVerdict SqliteDatabase::checkWholeFile(const std::string& path, const std::atomic<bool>* stop)
{
    WholeFileVerdict verdict;
    sqlite3* handle = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        if (codeOfDamage(result)) {
            verdict.judged = true;
            verdict.damage = sqlite3_errstr(result);
        }
        sqlite3_close(handle);
        return verdict;
    }
    sqlite3_busy_timeout(handle, 1000);
    if (stop) {
        // Looked at every thousand steps of the check: a non-zero answer
        // interrupts it.
        sqlite3_progress_handler(
            handle, 1000,
            [](void* flag) {
                return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
            },
            const_cast<std::atomic<bool>*>(stop));
    }
    sqlite3_stmt* statement = nullptr;
    result = sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &statement, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        verdict.judged = true;
        verdict.damage = faultOfCheckLine(text ? text : "");
    } else if (codeOfDamage(result) || codeOfDamage(sqlite3_extended_errcode(handle))) {
        verdict.judged = true;
        verdict.damage = sqlite3_errmsg(handle);
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return verdict;
}

std::optional<std::string> SqliteDatabase::quickCheckFault()
{
    // One fault is enough to refuse a file; the rest are not looked for.
    auto rows = executeQuery("PRAGMA quick_check(1)");
    if (!rows.next())
        return hadError() ? lastErrorMessage() : std::string("the integrity check gave no answer");
    return faultOfCheckLine(rows.textForColumnIndex(0).value_or(""));
}

void SqliteDatabase::close()
{
    finalizeIdleStatements();
    if (m_handle) {
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
    }
}

void SqliteDatabase::setStepLimit(std::uint64_t steps)
{
    m_stepLimit = steps;
    m_stepsTaken.store(0, std::memory_order_relaxed);
    if (m_handle)
        sqlite3_progress_handler(m_handle, steps ? 1000 : 0, steps ? &SqliteDatabase::countSteps : nullptr, this);
}

int SqliteDatabase::countSteps(void* database)
{
    auto* self = static_cast<SqliteDatabase*>(database);
    // Non-zero interrupts the statement, which then fails with
    // SQLITE_INTERRUPT.
    return self->m_stepsTaken.fetch_add(1000, std::memory_order_relaxed) + 1000 > self->m_stepLimit ? 1 : 0;
}

// Reading the schema also reads the file's header: a file that is not a
// database fails here, before any caller's statement.
bool SqliteDatabase::refuseSchemaWithCode()
{
    auto rows = executeQuery("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')");
    if (!rows.next()) {
        if (!hadError()) {
            m_lastErrorCode = SQLITE_NOTADB;
            m_lastErrorMessage = "the file's schema cannot be read";
        }
        return false;
    }
    const std::int64_t withCode = rows.longLongIntForColumn("count(*)");
    rows.close();
    if (withCode == 0)
        return true;
    m_lastErrorCode = SQLITE_AUTH;
    m_lastErrorMessage = "the file's schema holds triggers or views";
    logLastError(m_path);
    return false;
}

void SqliteDatabase::setBusyTimeout(int milliseconds)
{
    m_busyTimeout = milliseconds;
    if (m_handle)
        sqlite3_busy_timeout(m_handle, milliseconds);
}

sqlite3_stmt* SqliteDatabase::prepare(std::string_view sql, const SqlArguments& arguments)
{
    if (!m_handle) {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastErrorMessage = "database is not open";
        return nullptr;
    }
    // Each statement has the whole step limit to itself.
    m_stepsTaken.store(0, std::memory_order_relaxed);
    sqlite3_stmt* statement = nullptr;
    if (auto idle = m_idleStatements.find(std::string(sql)); idle != m_idleStatements.end() && !idle->second.empty()) {
        statement = idle->second.back();
        idle->second.pop_back();
    } else if (sqlite3_prepare_v3(
                   m_handle, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK) {
        recordError(sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    int expected = sqlite3_bind_parameter_count(statement);
    if (expected != static_cast<int>(arguments.size())) {
        m_lastErrorCode = SQLITE_RANGE;
        m_lastErrorMessage = "wrong number of arguments for statement";
        logLastError(sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    for (int i = 0; i < expected; ++i) {
        if (bindValue(statement, i + 1, arguments[static_cast<std::size_t>(i)]) != SQLITE_OK) {
            recordError(sql);
            sqlite3_finalize(statement);
            return nullptr;
        }
    }
    sqliteStatementsStarted.fetch_add(1, std::memory_order_relaxed);
    return statement;
}

std::uint64_t SqliteDatabase::statementsStarted()
{
    return sqliteStatementsStarted.load(std::memory_order_relaxed);
}

std::uint64_t SqliteDatabase::damageReports()
{
    return sqliteDamageReports.load(std::memory_order_relaxed);
}

bool SqliteDatabase::executeUpdate(std::string_view sql, const SqlArguments& arguments)
{
    sqlite3_stmt* statement = prepare(sql, arguments);
    if (!statement)
        return false;
    int result = sqlite3_step(statement);
    publishChanges();
    bool ok = result == SQLITE_DONE || result == SQLITE_ROW;
    if (ok)
        clearError();
    else
        recordError(sql);
    release(statement);
    return ok;
}

void SqliteDatabase::release(sqlite3_stmt* statement)
{
    if (!m_handle) {
        sqlite3_finalize(statement);
        return;
    }
    // Reset ends the statement's read or write at once, as finalizing did.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const char* text = sqlite3_sql(statement);
    auto idle = text ? m_idleStatements.find(text) : m_idleStatements.end();
    if (idle == m_idleStatements.end() && text && m_idleStatements.size() < kMaxCachedTexts)
        idle = m_idleStatements.emplace(text, std::vector<sqlite3_stmt*> {}).first;
    if (idle == m_idleStatements.end() || idle->second.size() >= kMaxIdlePerText) {
        sqlite3_finalize(statement);
        return;
    }
    idle->second.push_back(statement);
}

void SqliteDatabase::finalizeIdleStatements()
{
    for (auto& [text, statements] : m_idleStatements)
        for (sqlite3_stmt* statement : statements)
            sqlite3_finalize(statement);
    m_idleStatements.clear();
}

bool SqliteDatabase::executeStatements(std::string_view sql)
{
    if (!m_handle)
        return false;
    char* message = nullptr;
    std::string text(sql);
    m_stepsTaken.store(0, std::memory_order_relaxed);
    sqliteStatementsStarted.fetch_add(1, std::memory_order_relaxed);
    int result = sqlite3_exec(m_handle, text.c_str(), nullptr, nullptr, &message);
    publishChanges();
    if (result != SQLITE_OK) {
        m_lastErrorCode = result;
        m_lastErrorMessage = message ? message : sqlite3_errstr(result);
        sqlite3_free(message);
        logLastError(sql);
        return false;
    }
    clearError();
    return true;
}

SqliteResultSet SqliteDatabase::executeQuery(std::string_view sql, const SqlArguments& arguments)
{
    sqlite3_stmt* statement = prepare(sql, arguments);
    if (statement)
        clearError();
    return SqliteResultSet(this, statement);
}

std::int64_t SqliteDatabase::lastInsertRowId() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

int SqliteDatabase::changes() const
{
    return m_handle ? sqlite3_changes(m_handle) : 0;
}

std::int64_t SqliteDatabase::totalChanges() const
{
    return m_handle ? sqlite3_total_changes64(m_handle) : 0;
}

void SqliteDatabase::publishChanges()
{
    m_publishedChanges.store(totalChanges(), std::memory_order_release);
}

bool SqliteDatabase::inTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle);
}

bool SqliteDatabase::beginTransaction()
{
    return executeUpdate("BEGIN EXCLUSIVE TRANSACTION");
}

bool SqliteDatabase::commit()
{
    return executeUpdate("COMMIT TRANSACTION");
}

bool SqliteDatabase::rollback()
{
    return executeUpdate("ROLLBACK TRANSACTION");
}

bool SqliteDatabase::tableExists(std::string_view table)
{
    auto rows = executeQuery(
        "SELECT 1 FROM sqlite_master WHERE type='table' AND lower(name)=lower(?)", { Value(std::string(table)) });
    return rows.next();
}

bool SqliteDatabase::indexExists(std::string_view index)
{
    auto rows = executeQuery(
        "SELECT 1 FROM sqlite_master WHERE type='index' AND lower(name)=lower(?)", { Value(std::string(index)) });
    return rows.next();
}

bool SqliteDatabase::columnExists(std::string_view table, std::string_view column)
{
    auto rows = executeQuery("SELECT 1 FROM pragma_table_info(?) WHERE lower(name)=lower(?)",
        { Value(std::string(table)), Value(std::string(column)) });
    return rows.next();
}

void SqliteDatabase::recordError(std::string_view sql)
{
    m_lastErrorCode = m_handle ? sqlite3_errcode(m_handle) : SQLITE_MISUSE;
    m_lastErrorMessage = m_handle ? sqlite3_errmsg(m_handle) : "database is not open";
    if (codeOfDamage(m_lastErrorCode))
        sqliteDamageReports.fetch_add(1, std::memory_order_relaxed);
    logLastError(sql);
}

void SqliteDatabase::logLastError(std::string_view sql) const
{
    // The statement is the program's own text; its values are bound, so
    // nothing the user typed reaches the log.
    NSLog("Err %d: %@ (%@)", m_lastErrorCode, m_lastErrorMessage, sql);
}

void SqliteDatabase::clearError()
{
    m_lastErrorCode = 0;
    m_lastErrorMessage.clear();
}

}
