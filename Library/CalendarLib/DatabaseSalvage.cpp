#include "Library/CalendarLib/DatabaseSalvage.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace daymark {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderSize = 100;
// Kept as the fresh copy has them: the schema version describes the fresh
// schema, and the expansion tables are rebuilt from the schedules.
constexpr std::array kNotSalvaged { "version", "schedule_expand", "schedule_instance" };

// One connection, closed with its scope.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const std::string& path)
    {
        close();
        if (sqlite3_open_v2(path.c_str(), &m_handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            return true;
        close();
        return false;
    }
    void close()
    {
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
    }
    sqlite3* handle() const { return m_handle; }

private:
    sqlite3* m_handle { nullptr };
};

// One prepared statement, finalized with its scope.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        if (db)
            sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }
    void bind(int index, const std::string& text)
    {
        sqlite3_bind_text(m_statement, index, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    int step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE; }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    std::string text(int column) const
    {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return value ? value : "";
    }

private:
    sqlite3_stmt* m_statement { nullptr };
};

bool plainName(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The first column of every row; empty when the query fails anywhere.
std::vector<std::string> textColumn(sqlite3* db, const std::string& sql, const std::string& argument = {})
{
    Statement query(db, sql);
    if (!argument.empty())
        query.bind(1, argument);
    std::vector<std::string> values;
    int result;
    while ((result = query.step()) == SQLITE_ROW)
        values.push_back(query.text(0));
    return result == SQLITE_DONE ? values : std::vector<std::string> {};
}

// Also makes SQLite check every cell of each page it reads, so that a page
// whose cell offsets were overwritten fails whole instead of giving rows
// made of whatever bytes they point at.
bool schemaReadable(sqlite3* db)
{
    execute(db, "PRAGMA cell_size_check=ON");
    Statement query(db, "SELECT count(*) FROM sqlite_master");
    return query.step() == SQLITE_ROW;
}

std::optional<std::array<char, kHeaderSize>> headerOf(const std::string& path)
{
    std::array<char, kHeaderSize> header {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(header.data(), header.size()))
        return std::nullopt;
    return header;
}

bool writeHeader(const std::string& path, const std::array<char, kHeaderSize>& header)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    return file.write(header.data(), header.size()) && file.flush();
}

using Header = std::array<char, kHeaderSize>;

// A header that leaves the page count to the file's size (a cut file's
// stored count runs past its end, and SQLite then reads nothing) and lists
// no free pages.
Header withoutCounts(Header header)
{
    std::fill(header.begin() + 28, header.begin() + 40, '\0');
    return header;
}

// Opens the scratch copy so that its schema reads. Tried in turn: the file
// as it is; its own header without its counts; the fresh file's header,
// with each page size a database can have (the fresh one's first) and the
// journal mode of whether a log lies beside it.
bool openReadable(Connection& scratch, const std::string& path, const std::string& fresh, bool withLog)
{
    if (scratch.open(path) && schemaReadable(scratch.handle()))
        return true;
    scratch.close();
    std::vector<Header> headers;
    static constexpr char kMagic[] = "SQLite format 3";
    if (auto own = headerOf(path); own && std::equal(kMagic, kMagic + sizeof kMagic, own->begin()))
        headers.push_back(withoutCounts(*own));
    if (auto header = headerOf(fresh)) {
        const int freshSize
            = (static_cast<unsigned char>((*header)[16]) << 8) | static_cast<unsigned char>((*header)[17]);
        std::vector<int> sizes { freshSize == 1 ? 65536 : freshSize };
        for (int size = 512; size <= 65536; size *= 2) {
            if (size != sizes.front())
                sizes.push_back(size);
        }
        for (int size : sizes) {
            const int stored = size == 65536 ? 1 : size;
            (*header)[16] = static_cast<char>(stored >> 8);
            (*header)[17] = static_cast<char>(stored & 0xff);
            (*header)[18] = (*header)[19] = static_cast<char>(withLog ? 2 : 1);
            headers.push_back(withoutCounts(*header));
        }
    }
    for (const Header& header : headers) {
        if (!writeHeader(path, header))
            return false;
        if (scratch.open(path) && schemaReadable(scratch.handle())
            && !textColumn(scratch.handle(), "SELECT name FROM sqlite_master WHERE type = 'table'").empty())
            return true;
        scratch.close();
    }
    return false;
}

enum class Seek { Row, End, Unreadable };

// Reads one table of the damaged file by rowid into the fresh one.
class TableCopy {
public:
    // `steps`: the most rows and seeks the walk may take. Damaged interior
    // pages may point at the same children again and again; no table of a
    // file holds more rows than a few for each of its bytes.
    TableCopy(sqlite3* from, sqlite3* to, const std::string& table, const std::vector<std::string>& columns,
        std::uintmax_t steps)
        : m_select(from, selectOf(table, columns))
        , m_insert(to, insertOf(table, columns))
        , m_columns(static_cast<int>(columns.size()) + 1)
        , m_stepsLeft(steps)
    {
    }

    // The rows copied.
    int run()
    {
        if (!m_select || !m_insert)
            return 0;
        std::int64_t next = std::numeric_limits<std::int64_t>::min();
        Seek at = seek(next);
        while (at != Seek::End) {
            if (at == Seek::Unreadable) {
                std::optional<std::int64_t> resumed = nextReadable(next);
                if (!resumed)
                    break;
                next = *resumed;
            }
            // The walk gives rowids in rising order; one out of that order
            // is a damaged cell that happened to decode, not a row.
            const std::int64_t rowid = sqlite3_column_int64(m_select.get(), 0);
            if (rowid >= next) {
                copyRow();
                if (rowid == std::numeric_limits<std::int64_t>::max())
                    break;
                next = rowid + 1;
            }
            at = step();
        }
        return m_copied;
    }

private:
    static std::string quoted(const std::string& name) { return "\"" + name + "\""; }

    static std::string selectOf(const std::string& table, const std::vector<std::string>& columns)
    {
        std::string sql = "SELECT rowid";
        for (const auto& column : columns)
            sql += ", " + quoted(column);
        return sql + " FROM " + quoted(table) + " NOT INDEXED WHERE rowid >= ? ORDER BY rowid";
    }

    static std::string insertOf(const std::string& table, const std::vector<std::string>& columns)
    {
        std::string names = "rowid";
        std::string values = "?";
        for (const auto& column : columns) {
            names += ", " + quoted(column);
            values += ", ?";
        }
        // The package's copy may hold a row under the same id: the user's
        // row is the one to keep.
        return "INSERT OR REPLACE INTO " + quoted(table) + " (" + names + ") VALUES (" + values + ")";
    }

    Seek step()
    {
        if (m_stepsLeft == 0)
            return Seek::End;
        --m_stepsLeft;
        const int result = m_select.step();
        if (result == SQLITE_ROW)
            return Seek::Row;
        return result == SQLITE_DONE ? Seek::End : Seek::Unreadable;
    }

    Seek seek(std::int64_t from)
    {
        sqlite3_reset(m_select.get());
        sqlite3_bind_int64(m_select.get(), 1, from);
        return step();
    }

    // After reading stopped at `from`: the smallest rowid from which the
    // table reads again, with the statement on its row; none when nothing
    // after it reads. Positions are tried at growing distances, and the
    // edge between the last unreadable one and the first readable one is
    // then narrowed down, so that a broken page costs its own rows only.
    std::optional<std::int64_t> nextReadable(std::int64_t from)
    {
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        std::int64_t unreadable = from;
        std::optional<std::int64_t> readable;
        for (std::int64_t distance = 1; !readable; distance = distance > kMax / 2 ? kMax : distance * 2) {
            if (from > kMax - distance)
                return std::nullopt;
            const std::int64_t probe = from + distance;
            Seek found = seek(probe);
            if (found == Seek::End)
                return std::nullopt;
            if (found == Seek::Row)
                readable = probe;
            else
                unreadable = probe;
            if (distance == kMax && !readable)
                return std::nullopt;
        }
        while (*readable - unreadable > 1) {
            const std::int64_t middle = unreadable + (*readable - unreadable) / 2;
            if (seek(middle) == Seek::Row)
                readable = middle;
            else
                unreadable = middle;
        }
        seek(*readable);
        return readable;
    }

    void copyRow()
    {
        sqlite3_stmt* insert = m_insert.get();
        for (int i = 0; i < m_columns; ++i)
            sqlite3_bind_value(insert, i + 1, sqlite3_column_value(m_select.get(), i));
        if (sqlite3_step(insert) == SQLITE_DONE)
            ++m_copied;
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }

    Statement m_select;
    Statement m_insert;
    int m_columns { 0 };
    std::uintmax_t m_stepsLeft { 0 };
    int m_copied { 0 };
};

// The columns of the fresh table that the damaged one has too.
std::vector<std::string> sharedColumns(sqlite3* from, sqlite3* to, const std::string& table)
{
    const std::vector<std::string> old = textColumn(from, "SELECT name FROM pragma_table_info(?)", table);
    std::vector<std::string> shared;
    for (const auto& column : textColumn(to, "SELECT name FROM pragma_table_info(?)", table)) {
        if (plainName(column) && std::find(old.begin(), old.end(), column) != old.end())
            shared.push_back(column);
    }
    return shared;
}

// Ids are never given twice: the fresh sequences go on from where the
// damaged file's stood, where it can still tell.
void carrySequences(sqlite3* from, sqlite3* to, const std::set<std::string>& tables)
{
    Statement read(from, "SELECT name, seq FROM sqlite_sequence");
    Statement raise(to, "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1");
    Statement add(to, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
    while (read.step() == SQLITE_ROW) {
        const std::string name = read.text(0);
        if (!tables.count(name))
            continue;
        const std::int64_t seq = sqlite3_column_int64(read.get(), 1);
        for (Statement* write : { &raise, &add }) {
            write->bind(1, name);
            sqlite3_bind_int64(write->get(), 2, seq);
            const bool done = write->step() == SQLITE_DONE && sqlite3_changes(to) > 0;
            write->reset();
            if (done)
                break;
        }
    }
}

int liveRows(sqlite3* db, const char* table)
{
    Statement count(
        db, std::string("SELECT count(*) FROM ") + table + " WHERE sync_state IS NULL OR upper(sync_state) != 'D'");
    return count.step() == SQLITE_ROW ? sqlite3_column_int(count.get(), 0) : 0;
}

// Every table of the fresh copy but the kept ones, read from `from`, a
// file of `size` bytes.
SalvagedRows copyTables(sqlite3* from, sqlite3* to, std::uintmax_t size)
{
    SalvagedRows salvaged;
    if (!execute(to, "BEGIN IMMEDIATE"))
        return salvaged;
    std::set<std::string> copied;
    int schedules = 0;
    for (const auto& table :
        textColumn(to, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        if (!plainName(table) || std::find(kNotSalvaged.begin(), kNotSalvaged.end(), table) != kNotSalvaged.end())
            continue;
        std::vector<std::string> columns = sharedColumns(from, to, table);
        if (columns.empty())
            continue;
        const int rows = TableCopy(from, to, table, columns, 2 * size + 4096).run();
        NSLog("Salvage: %@ rows of %@", std::to_string(rows), table);
        if (table == "schedule")
            schedules = rows;
        copied.insert(table);
    }
    carrySequences(from, to, copied);
    if (schedules > 0 && !execute(to, "DROP TABLE IF EXISTS schedule_expand; DROP TABLE IF EXISTS schedule_instance")) {
        execute(to, "ROLLBACK");
        return salvaged;
    }
    if (!execute(to, "COMMIT")) {
        execute(to, "ROLLBACK");
        return salvaged;
    }
    salvaged.written = true;
    salvaged.schedules = liveRows(to, "schedule");
    salvaged.notes = liveRows(to, "note");
    salvaged.calendars = liveRows(to, "calendar");
    return salvaged;
}

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

void removeScratch(const std::string& scratch)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        fs::remove(scratch + suffix, ignored);
}

}

SalvagedRows salvageRows(const std::string& damaged, const std::string& fresh)
{
    const std::string scratch = fresh + ".reading";
    removeScratch(scratch);
    std::error_code error;
    fs::copy_file(damaged, scratch, error);
    const bool withLog = !error && fs::exists(damaged + "-wal", error);
    if (!error && withLog)
        fs::copy_file(damaged + "-wal", scratch + "-wal", error);
    SalvagedRows salvaged;
    if (error) {
        NSLog("Salvage: cannot copy %@ to read it (%@)", damaged, error.message());
    } else {
        narrowToPrivateModes(scratch);
        if (withLog)
            narrowToPrivateModes(scratch + "-wal");
        Connection from;
        Connection to;
        if (!openReadable(from, scratch, fresh, withLog))
            NSLog("Salvage: nothing of %@ can be read", damaged);
        else if (to.open(fresh))
            salvaged = copyTables(from.handle(), to.handle(), sizeOf(scratch) + sizeOf(scratch + "-wal"));
    }
    removeScratch(scratch);
    return salvaged;
}

}
