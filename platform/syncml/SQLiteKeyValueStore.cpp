#include "platform/syncml/SQLiteKeyValueStore.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/World.h"
#include "platform/syncml/SyncMLLog.h"

#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace daymark {

namespace {

// Table and column names are identifiers, not values, so they cannot be
// bound; they are quoted instead, which keeps any source name (they come
// from the source list, which other code fills) from being read as SQL.
std::string quoteIdentifier(const std::string& identifier)
{
    std::string result = "\"";
    for (char c : identifier) {
        if (c == '"')
            result += '"';
        result += c;
    }
    return result + "\"";
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        m_code = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return m_code; }
    int bind(const std::vector<std::string>& values)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            int code = sqlite3_bind_text(m_statement, static_cast<int>(i + 1), values[i].data(),
                static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
            if (code != SQLITE_OK)
                return code;
        }
        return SQLITE_OK;
    }
    int step() { return sqlite3_step(m_statement); }
    std::string text(int column) const
    {
        auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                     : std::string();
    }

private:
    sqlite3_stmt* m_statement { nullptr };
    int m_code { SQLITE_OK };
};

}

namespace {

// Why the file at path is not a store of these: a file whose pages fail
// their checks, or a database with a table of another shape than a
// store's (a key and a value column), another program's; none when it is
// one (or empty, or missing).
std::optional<std::string> notAStore(
    const std::string& path, const std::string& keyColumn, const std::string& valueColumn)
{
    if (auto damage = SqliteDatabase::damageOf(path, SqliteDatabase::DamageCheck::WholeFile))
        return "its pages fail their checks (" + *damage + ")";
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return std::nullopt;
    std::vector<std::string> tables;
    auto rows = db.executeQuery("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (rows.next())
        tables.push_back(rows.stringForColumn("name"));
    rows.close();
    for (const std::string& table : tables) {
        std::vector<std::string> columns;
        auto info = db.executeQuery("SELECT name FROM pragma_table_info(?)", { Value(table) });
        while (info.next())
            columns.push_back(info.stringForColumn("name"));
        const bool storeShaped = columns.size() == 2
            && ((columns[0] == keyColumn && columns[1] == valueColumn)
                || (columns[0] == valueColumn && columns[1] == keyColumn));
        if (!storeShaped)
            return "another program's database (its table " + table + " is no store's)";
    }
    return std::nullopt;
}

}

SQLiteKeyValueStore::SQLiteKeyValueStore(
    std::string table, std::string keyColumn, std::string valueColumn, std::string path, Holds holds)
    : m_table(std::move(table))
    , m_keyColumn(std::move(keyColumn))
    , m_valueColumn(std::move(valueColumn))
    , m_path(std::move(path))
    , m_holds(holds)
{
    std::string quotedTable = quoteIdentifier(m_table), key = quoteIdentifier(m_keyColumn),
                value = quoteIdentifier(m_valueColumn);
    // An update keeps the key's place in the order of getProperties(); a
    // value that is already stored is not written again.
    m_setSql = "INSERT INTO " + quotedTable + " (" + key + ", " + value + ") VALUES (?, ?) ON CONFLICT(" + key
        + ") DO UPDATE SET " + value + " = excluded." + value + " WHERE " + value + " IS NOT excluded." + value;
    m_removeSql = "DELETE FROM " + quotedTable + " WHERE " + key + " = ?";
    m_removeAllSql = "DELETE FROM " + quotedTable;
    if (!open())
        close();
    m_writer = SerialQueue::process("key-value stores");
}

SQLiteKeyValueStore::~SQLiteKeyValueStore()
{
    // This store's writes finish first (the queue runs them in order, the
    // other stores' with them): nothing touches the connection afterwards.
    m_writer->sync([] {});
    if (inTransaction())
        execute("ROLLBACK");
    close();
}

void SQLiteKeyValueStore::stage(Change change)
{
    bool first;
    {
        std::lock_guard lock(m_stagedMutex);
        first = m_staged.empty();
        m_staged.push_back(std::move(change));
    }
    // One block writes everything staged by the time it runs.
    if (first)
        m_writer->async([this] {
            std::lock_guard lock(m_mutex);
            writeStaged();
        });
}

void SQLiteKeyValueStore::writeStaged()
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_stagedMutex);
        changes.swap(m_staged);
    }
    for (const Change& change : changes) {
        int code = beginChanges();
        if (code == SQLITE_OK) {
            switch (change.kind) {
            case Change::Kind::Set:
                code = run(m_setSql, { change.key, change.value });
                break;
            case Change::Kind::Remove:
                code = run(m_removeSql, { change.key });
                break;
            case Change::Kind::RemoveAll:
                code = run(m_removeAllSql, {});
                break;
            }
        }
        if (code != SQLITE_OK && m_writeError == 0)
            m_writeError = code;
    }
}

bool SQLiteKeyValueStore::open()
{
    // Every use of the connection holds the store's own lock, so SQLite
    // need not lock it again around each call.
    // SQLite's names for a database of no file are left to it: a private
    // file made under such a name would be a stray empty file.
    // Never through a link planted at the file or beside it, nor onto
    // anything but a regular file of this user's (a FIFO there would keep
    // SQLite waiting for good).
    if (!m_path.empty() && m_path != ":memory:") {
        if (auto refused = notOwnRegularFileAmong(m_path, { "", "-wal", "-shm", "-journal" })) {
            reportError(("cannot open: " + *refused).c_str(), SQLITE_CANTOPEN);
            NSLog("The sync's store %@ is not opened: %@", m_path, *refused);
            return false;
        }
        // A cache never writes into another program's file or a damaged
        // one: it is kept aside and the caches made again in a new file.
        if (auto problem = m_holds == Holds::Cache ? notAStore(m_path, m_keyColumn, m_valueColumn) : std::nullopt) {
            auto aside = moveDamagedFileAside(m_path, World::current().clock().now(), { "-wal", "-shm", "-journal" });
            if (!aside) {
                reportError(("cannot open: " + *problem + ", and it cannot be kept aside").c_str(), SQLITE_CANTOPEN);
                return false;
            }
            NSLog("The sync's store %@: %@; kept as %@, and made again", m_path, *problem, *aside);
        }
        ensurePrivateFile(m_path);
    }
    int code = sqlite3_open_v2(
        m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        reportError("cannot open", code);
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    if (tableExists())
        return true;
    m_madeAfresh = true;
    const char* format = "CREATE TABLE  %s (%s TEXT PRIMARY KEY, %s TEXT)";
    std::string table = quoteIdentifier(m_table), key = quoteIdentifier(m_keyColumn),
                value = quoteIdentifier(m_valueColumn);
    std::vector<char> sql(std::strlen(format) + table.size() + key.size() + value.size() + 1);
    std::snprintf(sql.data(), sql.size(), format, table.c_str(), key.c_str(), value.c_str());
    return execute(sql.data()) == SQLITE_OK;
}

bool SQLiteKeyValueStore::tableExists()
{
    Statement statement(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    return statement.prepared() == SQLITE_OK && statement.bind({ m_table }) == SQLITE_OK
        && statement.step() == SQLITE_ROW;
}

int SQLiteKeyValueStore::execute(const std::string& sql)
{
    char* message = nullptr;
    int code = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK)
        SyncMLLog::instance().error(
            "key-value store %s (%s): %s", m_path.c_str(), m_table.c_str(), message ? message : sqlite3_errstr(code));
    sqlite3_free(message);
    return code;
}

int SQLiteKeyValueStore::reportError(const char* what, int code)
{
    SyncMLLog::instance().error("key-value store %s: %s table %s: %s", m_path.c_str(), what, m_table.c_str(),
        m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
    return code;
}

void SQLiteKeyValueStore::close()
{
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool SQLiteKeyValueStore::inTransaction() const
{
    // SQLite's own answer: a failed write (a full disk, an I/O error) may
    // roll the whole transaction back by itself, after which the changes
    // must open a new one rather than run one by one outside any.
    return m_db && !sqlite3_get_autocommit(m_db);
}

int SQLiteKeyValueStore::beginChanges()
{
    if (inTransaction())
        return SQLITE_OK;
    return execute("BEGIN IMMEDIATE");
}

int SQLiteKeyValueStore::run(const std::string& sql, std::initializer_list<std::string_view> values)
{
    // A sync writes one row per item through the same few statements: each
    // is compiled once and kept until the store closes.
    sqlite3_stmt*& statement = m_statements[sql];
    if (!statement) {
        int code = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            m_statements.erase(sql);
            return reportError("cannot prepare for", code);
        }
    }
    int code = SQLITE_OK;
    // The values outlive the step, so they are bound without a copy.
    int index = 0;
    for (std::string_view value : values) {
        if (code != SQLITE_OK)
            break;
        code = sqlite3_bind_text(statement, ++index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    }
    if (code == SQLITE_OK)
        code = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code == SQLITE_DONE)
        return SQLITE_OK;
    return reportError("cannot change", code);
}

std::optional<std::string> SQLiteKeyValueStore::readPropertyValue(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    writeStaged();
    Statement statement(m_db,
        "SELECT " + quoteIdentifier(m_valueColumn) + " FROM " + quoteIdentifier(m_table) + " WHERE "
            + quoteIdentifier(m_keyColumn) + " = ?");
    if (statement.prepared() != SQLITE_OK || statement.bind({ key }) != SQLITE_OK || statement.step() != SQLITE_ROW)
        return std::nullopt;
    return statement.text(0);
}

int SQLiteKeyValueStore::setPropertyValue(const std::string& key, const std::string& value)
{
    // m_db is set once, when the store opens.
    if (!m_db)
        return SQLITE_CANTOPEN;
    stage({ Change::Kind::Set, key, value });
    return SQLITE_OK;
}

int SQLiteKeyValueStore::removeProperty(const std::string& key)
{
    if (!m_db)
        return SQLITE_CANTOPEN;
    stage({ Change::Kind::Remove, key, {} });
    return SQLITE_OK;
}

int SQLiteKeyValueStore::removeAllProperties()
{
    if (!m_db)
        return SQLITE_CANTOPEN;
    stage({ Change::Kind::RemoveAll, {}, {} });
    return SQLITE_OK;
}

std::vector<KeyValueStore::KeyValuePair> SQLiteKeyValueStore::getProperties()
{
    std::lock_guard lock(m_mutex);
    std::vector<KeyValuePair> pairs;
    if (!m_db)
        return pairs;
    writeStaged();
    Statement statement(m_db,
        "SELECT " + quoteIdentifier(m_keyColumn) + ", " + quoteIdentifier(m_valueColumn) + " FROM "
            + quoteIdentifier(m_table) + " ORDER BY rowid");
    if (statement.prepared() != SQLITE_OK) {
        reportError("cannot read", statement.prepared());
        return pairs;
    }
    while (statement.step() == SQLITE_ROW)
        pairs.emplace_back(statement.text(0), statement.text(1));
    return pairs;
}

int SQLiteKeyValueStore::save()
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return SQLITE_CANTOPEN;
    writeStaged();
    if (int lost = std::exchange(m_writeError, 0); lost != SQLITE_OK) {
        SyncMLLog::instance().error("key-value store %s (%s): a change was not written (%s); nothing is saved",
            m_path.c_str(), m_table.c_str(), sqlite3_errstr(lost));
        if (inTransaction())
            execute("ROLLBACK");
        return lost;
    }
    if (!inTransaction())
        return SQLITE_OK;
    return execute("COMMIT");
}

}
