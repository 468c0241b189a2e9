#include "Library/CalendarLib/DatabaseSalvage.h"

#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PrivateFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace daymark {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderSize = 100;
// Kept as the fresh copy has them: the schema version describes the fresh
// schema, and the expansion tables are rebuilt from the schedules.
constexpr std::array kNotSalvaged { "version", "schedule_expand", "schedule_instance" };
// The tables whose rows the alert counts by name; the lost rows of every
// other table it salvages (alarms, exceptions, shares, the users of
// calendars and schedules, a plug-in store's tables) are counted apart.
constexpr std::array kCountedTables { "schedule", "note", "calendar" };

bool salvagedTable(const std::string& table)
{
    return std::find(kNotSalvaged.begin(), kNotSalvaged.end(), table) == kNotSalvaged.end();
}

// One connection, closed with its scope.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(const std::string& path, int flags = SQLITE_OPEN_READWRITE)
    {
        close();
        if (sqlite3_open_v2(path.c_str(), &m_handle, flags | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            return true;
        close();
        return false;
    }
    // The damaged file itself: never written, its log never folded into it
    // when the connection closes.
    bool openReadOnly(const std::string& path)
    {
        if (!open(path, SQLITE_OPEN_READONLY))
            return false;
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return true;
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

// What the salvage has written into the fresh copy so far.
struct Writes {
    // Per table, the rowids of the rows salvaged into it.
    std::map<std::string, std::set<std::int64_t>> rowids;
    // Per table, the rowids of rows found whose overflow chain broke
    // before a column that identifies them: left out.
    std::map<std::string, std::set<std::int64_t>> lost;
    // Per table, the rowids of rows written without some of their later
    // columns, their chain broken after every column that identifies them.
    std::map<std::string, std::set<std::int64_t>> partial;
    // A write failed for want of room (or of a working disk): the salvage
    // stops, and its transaction is taken back. `failure`: the code that
    // the failing statement returned.
    bool failed { false };
    int failure { SQLITE_OK };
    // Rows, by page and cell, of pages that only the counted tables could
    // hold but that no one of them could be told to: counted lost.
    std::set<std::pair<std::uint32_t, std::size_t>> unplaced;
};

// Steps a bound insert of the row `rowid` of `table` and records it.
void finishInsert(sqlite3* to, sqlite3_stmt* insert, const std::string& table, std::int64_t rowid, Writes& writes)
{
    const int result = sqlite3_step(insert);
    // The failing step's own code, in full, before anything else runs.
    const int code = sqlite3_extended_errcode(to);
    if (result == SQLITE_DONE && sqlite3_changes(to) > 0)
        writes.rowids[table].insert(rowid);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    // A row that a constraint refuses is that row's loss only; a write that
    // fails is the whole salvage's.
    switch (result & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
        writes.failed = true;
        writes.failure = (code & 0xff) == (result & 0xff) ? code : result;
        break;
    default:
        break;
    }
}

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
    // Written in place, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    return ::close(fd) == 0 && written;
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

int pageSizeField(const Header& header)
{
    const int size = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    return size == 1 ? 65536 : size;
}

// Opens the scratch copy so that its schema reads. Tried in turn: the file
// as it is and its own header without its counts, when that header names
// `likely`, the page size under which the file's pages read best (a header
// that names another would have SQLite read every page but the first
// askew); the fresh file's header, with each page size a database can have
// (`likely` first) and the journal mode of whether a log lies beside it.
bool openReadable(Connection& scratch, const std::string& path, const std::string& fresh, bool withLog, int likely)
{
    static constexpr char kMagic[] = "SQLite format 3";
    const std::optional<Header> own = headerOf(path);
    const bool ownLikely
        = own && std::equal(kMagic, kMagic + sizeof kMagic, own->begin()) && pageSizeField(*own) == likely;
    if (ownLikely && scratch.open(path) && schemaReadable(scratch.handle()))
        return true;
    scratch.close();
    std::vector<Header> headers;
    if (ownLikely)
        headers.push_back(withoutCounts(*own));
    if (auto header = headerOf(fresh)) {
        std::vector<int> sizes { likely };
        for (int size = 512; size <= 65536; size *= 2) {
            if (size != likely)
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

// Reads one table of the damaged file by rowid into the fresh one. The
// walk reads the rowids alone, and each row's values apart, so that SQLite
// never follows an overflow chain that the file's pages do not vouch for:
// each rowid goes first to `byWalk`, which answers whether the row is to be
// copied as SQLite reads it (else it has taken what is sound of it from
// the pages, or leaves it out).
class TableCopy {
public:
    // `steps`: the most rows and seeks the walk may take. Damaged interior
    // pages may point at the same children again and again; no table of a
    // file holds more rows than a few for each of its bytes.
    TableCopy(sqlite3* from, sqlite3* to, const std::string& table, const std::vector<std::string>& columns,
        std::uintmax_t steps, Writes& writes, std::function<bool(std::int64_t rowid)> byWalk)
        : m_to(to)
        , m_table(table)
        , m_select(from, selectOf(table))
        , m_row(from, rowOf(table, columns))
        , m_insert(to, insertOf(table, columns))
        , m_columns(static_cast<int>(columns.size()))
        , m_stepsLeft(steps)
        , m_writes(writes)
        , m_byWalk(std::move(byWalk))
    {
    }

    void run()
    {
        if (!m_select || !m_row || !m_insert)
            return;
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
                if (m_byWalk(rowid))
                    copyRow(rowid);
                if (m_writes.failed || rowid == std::numeric_limits<std::int64_t>::max())
                    break;
                next = rowid + 1;
            }
            at = step();
        }
    }

private:
    static std::string quoted(const std::string& name) { return "\"" + name + "\""; }

    static std::string selectOf(const std::string& table)
    {
        return "SELECT rowid FROM " + quoted(table) + " NOT INDEXED WHERE rowid >= ? ORDER BY rowid";
    }

    static std::string rowOf(const std::string& table, const std::vector<std::string>& columns)
    {
        std::string sql = "SELECT rowid";
        for (const auto& column : columns)
            sql += ", " + quoted(column);
        return sql + " FROM " + quoted(table) + " NOT INDEXED WHERE rowid = ?";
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
        // Distances are counted unsigned: from the smallest rowid, the
        // largest is further than any signed distance (a walk broken at its
        // first page still probes every rowid's side).
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        const auto distanceBetween = [](std::int64_t low, std::int64_t high) {
            return static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        };
        const auto beyond = [](std::int64_t at, std::uint64_t distance) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(at) + distance);
        };
        const std::uint64_t room = distanceBetween(from, kMax);
        std::int64_t unreadable = from;
        std::optional<std::int64_t> readable;
        std::optional<std::int64_t> end;
        for (std::uint64_t distance = 1; !readable && !end && room > 0;
             distance = distance > room / 2 ? room : distance * 2) {
            const std::int64_t probe = beyond(from, std::min(distance, room));
            const Seek found = seek(probe);
            if (found == Seek::Row)
                readable = probe;
            else if (found == Seek::End)
                end = probe;
            else if (distance >= room)
                return std::nullopt;
            else
                unreadable = probe;
        }
        // A probe past the last row: rows may still lie between it and the
        // last unreadable one (a probe from far below the rowids in use
        // leaps over them all).
        while (!readable && end && distanceBetween(unreadable, *end) > 1) {
            const std::int64_t middle = beyond(unreadable, distanceBetween(unreadable, *end) / 2);
            const Seek found = seek(middle);
            if (found == Seek::Row)
                readable = middle;
            else if (found == Seek::End)
                end = middle;
            else
                unreadable = middle;
        }
        if (!readable)
            return std::nullopt;
        while (distanceBetween(unreadable, *readable) > 1) {
            const std::int64_t middle = beyond(unreadable, distanceBetween(unreadable, *readable) / 2);
            if (seek(middle) == Seek::Row)
                readable = middle;
            else
                unreadable = middle;
        }
        seek(*readable);
        return readable;
    }

    // A row whose values cannot be read is left to the reading of the
    // pages, which may still find its cell.
    void copyRow(std::int64_t rowid)
    {
        sqlite3_stmt* row = m_row.get();
        sqlite3_bind_int64(row, 1, rowid);
        if (sqlite3_step(row) == SQLITE_ROW) {
            sqlite3_stmt* insert = m_insert.get();
            for (int i = 0; i <= m_columns; ++i)
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(row, i));
            finishInsert(m_to, insert, m_table, rowid, m_writes);
        }
        sqlite3_reset(row);
    }

    sqlite3* m_to { nullptr };
    std::string m_table;
    Statement m_select;
    Statement m_row;
    Statement m_insert;
    int m_columns { 0 };
    std::uintmax_t m_stepsLeft { 0 };
    Writes& m_writes;
    std::function<bool(std::int64_t)> m_byWalk;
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

// The rows of `table` among `rows` (per table, the rowids of some rows
// that the salvage brought), those marked deleted left out.
int liveRows(sqlite3* db, const char* table, const std::map<std::string, std::set<std::int64_t>>& rows)
{
    auto salvaged = rows.find(table);
    if (salvaged == rows.end())
        return 0;
    Statement state(db, std::string("SELECT upper(ifnull(sync_state, '')) FROM ") + table + " WHERE rowid = ?");
    // A table without a sync state marks none deleted.
    if (!state)
        return static_cast<int>(salvaged->second.size());
    int count = 0;
    for (std::int64_t rowid : salvaged->second) {
        sqlite3_bind_int64(state.get(), 1, rowid);
        if (state.step() == SQLITE_ROW && state.text(0) != "D")
            ++count;
        state.reset();
    }
    return count;
}

std::size_t salvagedCount(const Writes& writes, const std::string& table)
{
    auto salvaged = writes.rowids.find(table);
    return salvaged == writes.rowids.end() ? 0 : salvaged->second.size();
}

enum class Affinity { Integer, Real, Numeric, Text, Blob };

// SQLite's rules for a column's affinity from its declared type.
Affinity affinityOf(std::string declared)
{
    std::transform(declared.begin(), declared.end(), declared.begin(), [](unsigned char c) { return std::toupper(c); });
    auto has = [&](const char* part) { return declared.find(part) != std::string::npos; };
    if (has("INT"))
        return Affinity::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT"))
        return Affinity::Text;
    if (has("BLOB") || declared.empty())
        return Affinity::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

// Whether a column of that affinity stores a value of that kind as it is:
// SQLite turns numbers written to a text column into text, and numeric
// texts written to a number column into numbers.
bool keeps(Affinity affinity, StoredValue::Kind kind)
{
    using Kind = StoredValue::Kind;
    switch (affinity) {
    case Affinity::Integer:
    case Affinity::Real:
        return kind == Kind::Null || kind == Kind::Integer || kind == Kind::Real;
    case Affinity::Text:
        return kind != Kind::Integer && kind != Kind::Real;
    case Affinity::Numeric:
    case Affinity::Blob:
        break;
    }
    return true;
}

// A table of the damaged file as its pages hold it.
struct StoredTable {
    std::string name;
    std::uint32_t root { 0 };
    // Its columns in the order its records hold them, with their declared
    // types (upper case) and affinities.
    std::vector<std::string> columns;
    std::vector<std::string> declared;
    std::vector<Affinity> affinities;
    // The column that is the rowid (INTEGER PRIMARY KEY), stored as NULL.
    int rowidColumn { -1 };
    // Whether its b-tree leads to all its pages.
    bool treeSound { true };
};

// The tables of the schema that `schema` reads (the damaged file's, or
// where page 1 cannot say, the package's: a store begins as its copy, and
// the b-trees of a file never move), the schema's own table among them.
std::vector<StoredTable> storedTables(sqlite3* schema)
{
    std::vector<StoredTable> tables(1);
    tables[0].name = "sqlite_master";
    tables[0].root = 1;
    tables[0].columns = { "type", "name", "tbl_name", "rootpage", "sql" };
    tables[0].declared = { "TEXT", "TEXT", "TEXT", "INTEGER", "TEXT" };
    tables[0].affinities = { Affinity::Text, Affinity::Text, Affinity::Text, Affinity::Integer, Affinity::Text };
    Statement list(schema, "SELECT name, rootpage FROM sqlite_master WHERE type = 'table' AND rootpage > 0");
    Statement info(schema, "SELECT name, upper(type), pk FROM pragma_table_info(?)");
    while (list.step() == SQLITE_ROW) {
        StoredTable table;
        table.name = list.text(0);
        table.root = static_cast<std::uint32_t>(sqlite3_column_int64(list.get(), 1));
        info.bind(1, table.name);
        int keys = 0;
        while (info.step() == SQLITE_ROW) {
            if (sqlite3_column_int(info.get(), 2) > 0 && ++keys == 1 && info.text(1) == "INTEGER")
                table.rowidColumn = static_cast<int>(table.columns.size());
            table.columns.push_back(info.text(0));
            table.declared.push_back(info.text(1));
            table.affinities.push_back(affinityOf(info.text(1)));
        }
        info.reset();
        if (keys != 1)
            table.rowidColumn = -1;
        if (!table.columns.empty())
            tables.push_back(std::move(table));
    }
    return tables;
}

enum class Fit { None, Loose, Exact };

// What the fit of a row to a table looks at: the kinds of its values.
using RowShape = std::vector<StoredValue::Kind>;

// A broken row's shape goes on with the kinds that its record's header
// (its own bytes, on its cell) names past the break.
RowShape shapeOf(const StoredRow& row)
{
    RowShape shape;
    for (const StoredValue& value : row.values)
        shape.push_back(value.kind);
    if (!row.headerPastBreak)
        shape.insert(shape.end(), row.kindsPastBreak.begin(), row.kindsPastBreak.end());
    return shape;
}

// How the rows of one page fit a table: each with no more values than it
// has columns and NULL for its rowid column; when `strict`, each value also
// of a kind its column stores. Exact when every row holds every column.
Fit fitOf(const StoredTable& table, const std::vector<RowShape>& rows, bool strict)
{
    Fit fit = Fit::Exact;
    for (const RowShape& kinds : rows) {
        if (kinds.size() > table.columns.size())
            return Fit::None;
        const auto key = static_cast<std::size_t>(table.rowidColumn);
        if (table.rowidColumn >= 0 && key < kinds.size() && kinds[key] != StoredValue::Kind::Null)
            return Fit::None;
        for (std::size_t i = 0; strict && i < kinds.size(); ++i) {
            if (!keeps(table.affinities[i], kinds[i]))
                return Fit::None;
        }
        if (kinds.size() < table.columns.size())
            fit = Fit::Loose;
    }
    return fit;
}

// The table of a page that no b-tree leads to: the one that its rows fit
// among the tables whose b-tree is broken (or, when none of those fits,
// among all), those fitting with every column first; none when that is not
// one table.
std::optional<std::size_t> ownerOfLostPage(const std::vector<StoredTable>& tables, const std::vector<RowShape>& rows)
{
    for (bool brokenOnly : { true, false }) {
        std::vector<std::size_t> exact;
        std::vector<std::size_t> loose;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (brokenOnly && tables[i].treeSound)
                continue;
            const Fit fit = fitOf(tables[i], rows, true);
            if (fit != Fit::None)
                (fit == Fit::Exact ? exact : loose).push_back(i);
        }
        const std::vector<std::size_t>& best = exact.empty() ? loose : exact;
        if (best.size() == 1)
            return best.front();
        if (!best.empty())
            return std::nullopt;
    }
    return std::nullopt;
}

// Whether the rows of a page fit some table, and only tables whose rows
// are salvaged (and so counted when lost).
bool placedAmongCounted(const std::vector<StoredTable>& tables, const std::vector<RowShape>& rows)
{
    bool any = false;
    for (const StoredTable& table : tables) {
        if (fitOf(table, rows, true) == Fit::None)
            continue;
        if (!salvagedTable(table.name))
            return false;
        any = true;
    }
    return any;
}

bool validUtf8(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - at < length)
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // No longer form than the shortest, no surrogate, nothing past the
        // last code point.
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || (point >= 0xD800 && point <= 0xDFFF)
            || point > 0x10FFFF)
            return false;
        at += length;
    }
    return true;
}

// The values that an integer column of that declared type holds as the
// program's writers store them (the sync decoder of each kind, share
// links, the editor, the import, the plug-ins), each through its record's
// field: a TINYINT(1) column only ever from a bool (0 or 1), the other
// TINYINT columns (a note's state and priority) from 32-bit fields, the
// server's numbers as sent, not a byte. An INT column has no range of its
// own: a reminder's plugin_id holds its birthday's 64-bit row id.
std::optional<std::pair<std::int64_t, std::int64_t>> rangeOf(const std::string& declared)
{
    if (declared == "TINYINT(1)")
        return std::pair<std::int64_t, std::int64_t> { 0, 1 };
    if (declared.starts_with("TINYINT"))
        return std::pair<std::int64_t, std::int64_t> { std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max() };
    return std::nullopt;
}

// A sync state or a uuid as the program stores one: none, or any text. The
// sync decoder keeps the server's as sent (a share's state 'S', '' or 'o';
// a uuid in braces, in base64, a urn), a share link's uuid is only checked
// for being there, and the decoder's texts are UTF-8 (checked with every
// text): nothing narrower can be asked of a row without refusing one the
// program wrote.
bool storedText(const StoredValue& value)
{
    return value.kind == StoredValue::Kind::Null || value.kind == StoredValue::Kind::Text;
}

// Whether the values read of a row are as the store writes them into that
// table: no more of them than it has columns, NULL for the column that is
// the rowid, each of a kind its column stores, integers in their column's
// range, texts in the file's encoding (checked for UTF-8), the sync state
// and every uuid a text or none. What the writers can store passes: a row
// read whole from its own pages keeps its own values.
bool readsAsStored(const StoredTable& table, const std::vector<StoredValue>& values, int encoding)
{
    if (values.size() > table.columns.size())
        return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const StoredValue& value = values[i];
        const std::string& column = table.columns[i];
        if (static_cast<int>(i) == table.rowidColumn) {
            if (value.kind != StoredValue::Kind::Null)
                return false;
            continue;
        }
        if (!keeps(table.affinities[i], value.kind))
            return false;
        if (value.kind == StoredValue::Kind::Integer) {
            const auto range = rangeOf(table.declared[i]);
            if (range && (value.integer < range->first || value.integer > range->second))
                return false;
        }
        if (value.kind == StoredValue::Kind::Text && encoding == 1 && !validUtf8(value.bytes))
            return false;
        if ((column == "sync_state" || column == "uuid" || (column.size() > 5 && column.ends_with("_uuid")))
            && !storedText(value))
            return false;
    }
    return true;
}

// The unique index of each table on its uuid, as far as SQLite reads it
// from the damaged file: asked one uuid at a time, and only of the few
// records that chains over the same pages make.
class UuidIndex {
public:
    explicit UuidIndex(sqlite3* from)
        : m_from(from)
    {
    }

    // Whether the index gives the row's uuid to another row.
    bool namesAnother(const StoredTable& table, const StoredRow& row)
    {
        auto place = std::find(table.columns.begin(), table.columns.end(), "uuid");
        const auto at = static_cast<std::size_t>(place - table.columns.begin());
        if (!m_from || place == table.columns.end() || at >= row.values.size()
            || row.values[at].kind != StoredValue::Kind::Text)
            return false;
        Statement* lookup = lookupFor(table.name);
        if (!lookup)
            return false;
        sqlite3_bind_text(lookup->get(), 1, row.values[at].bytes.data(), static_cast<int>(row.values[at].bytes.size()),
            SQLITE_TRANSIENT);
        const bool another = lookup->step() == SQLITE_ROW && sqlite3_column_int64(lookup->get(), 0) != row.rowid;
        lookup->reset();
        return another;
    }

private:
    Statement* lookupFor(const std::string& table)
    {
        auto [found, added] = m_lookups.try_emplace(table);
        if (added && plainName(table)) {
            for (const std::string& index :
                textColumn(m_from, "SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1", table)) {
                const std::vector<std::string> columns
                    = textColumn(m_from, "SELECT name FROM pragma_index_info(?)", index);
                if (!plainName(index) || columns != std::vector<std::string> { "uuid" })
                    continue;
                found->second = std::make_unique<Statement>(
                    m_from, "SELECT rowid FROM \"" + table + "\" INDEXED BY \"" + index + "\" WHERE uuid = ?");
                if (!*found->second)
                    found->second.reset();
                break;
            }
        }
        return found->second.get();
    }

    sqlite3* m_from { nullptr };
    std::map<std::string, std::unique_ptr<Statement>> m_lookups;
};

void bindStored(sqlite3_stmt* insert, int index, const StoredValue& value, int encoding)
{
    switch (value.kind) {
    case StoredValue::Kind::Null:
        sqlite3_bind_null(insert, index);
        break;
    case StoredValue::Kind::Integer:
        sqlite3_bind_int64(insert, index, value.integer);
        break;
    case StoredValue::Kind::Real:
        sqlite3_bind_double(insert, index, value.real);
        break;
    case StoredValue::Kind::Text:
        sqlite3_bind_text64(insert, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT,
            encoding == 2       ? SQLITE_UTF16LE
                : encoding == 3 ? SQLITE_UTF16BE
                                : SQLITE_UTF8);
        break;
    case StoredValue::Kind::Blob:
        sqlite3_bind_blob64(insert, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
        break;
    }
}

// Writes rows read from the pages into one table of the fresh copy: each
// stored column that the fresh table has too, by its place in the record
// (a record written before a column was added holds fewer; the rest take
// their defaults).
//
// A row whose overflow chain broke keeps the values before the break, as
// long as every column that identifies it is among them: its sync state
// (or, in a table without one, some value), and in a table with a uuid
// that uuid and every other uuid it names (a schedule's calendar_uuid)
// when it held one. Else it is left out and counted lost: a row without
// its sync state would be taken as synced, or as new, when it may be
// neither, and one without its uuids would be another row to the sync,
// which matches the server's copy by them. A row kept without some later
// column is counted apart. Any row, whole or not, whose values do not read
// as the store writes them (readsAsStored) is made of bytes that are not
// its own: left out and counted lost.
//
// `Walk`: the walk's own rows, which replace the package's copy of a row
// as the walk does. `Pages`: rows the walk did not reach; one that the walk
// brought, or that clashes with one (the same uuid), stays as the walk
// brought it: a page that no b-tree leads to may hold an older copy.
class LostRowWriter {
public:
    enum class Mode { Walk, Pages };

    LostRowWriter(sqlite3* to, const StoredTable& stored, const std::vector<std::string>& freshColumns, Mode mode)
        : m_to(to)
        , m_table(stored.name)
        , m_stored(stored)
        , m_mode(mode)
    {
        for (std::size_t i = 0; i < stored.columns.size(); ++i) {
            const std::string& column = stored.columns[i];
            if (static_cast<int>(i) != stored.rowidColumn && plainName(column)
                && std::find(freshColumns.begin(), freshColumns.end(), column) != freshColumns.end())
                m_places.push_back(i);
            if (column == "sync_state")
                m_syncState = i;
            if (column == "uuid")
                m_uuid = i;
            if (column.size() > 5 && column.ends_with("_uuid"))
                m_namedUuids.push_back(i);
        }
        if (!m_uuid)
            m_namedUuids.clear();
        m_names = stored.columns;
    }

    void write(const StoredRow& row, int encoding, Writes& writes)
    {
        auto salvaged = writes.rowids.find(m_table);
        if (m_mode == Mode::Pages && salvaged != writes.rowids.end() && salvaged->second.count(row.rowid))
            return;
        // Kept only as the store wrote it: a row broken before a column
        // that identifies it, or whose values read otherwise than the store
        // writes them (bytes that are not its own), is left out and counted.
        if ((!row.whole && !identified(row)) || !readsAsStored(m_stored, row.values, encoding)) {
            writes.lost[m_table].insert(row.rowid);
            return;
        }
        Statement& insert = insertFor(row.values.size());
        sqlite3_bind_int64(insert.get(), 1, row.rowid);
        int index = 2;
        for (std::size_t place : m_places) {
            if (place < row.values.size())
                bindStored(insert.get(), index++, row.values[place], encoding);
        }
        const bool lacksColumns = !row.whole && (row.headerPastBreak || !row.kindsPastBreak.empty());
        const bool taken = !writes.rowids[m_table].count(row.rowid);
        finishInsert(m_to, insert.get(), m_table, row.rowid, writes);
        const bool written = writes.rowids[m_table].count(row.rowid) > 0;
        if (lacksColumns && taken && written)
            writes.partial[m_table].insert(row.rowid);
        // Refused by the table (its uuid already another's): counted, not
        // passed over.
        if (!written && !writes.failed)
            writes.lost[m_table].insert(row.rowid);
    }

private:
    // Whether the values before a break hold every column that identifies
    // the row.
    bool identified(const StoredRow& row) const
    {
        const std::size_t read = row.values.size();
        if (m_syncState ? *m_syncState >= read : read == 0)
            return false;
        if (m_uuid && *m_uuid >= read)
            return false;
        // A uuid past the break that the record's header shows to be NULL
        // was never there to lose.
        return std::all_of(m_namedUuids.begin(), m_namedUuids.end(), [&](std::size_t place) {
            if (place < read)
                return true;
            const std::size_t past = place - read;
            return !row.headerPastBreak
                && (past >= row.kindsPastBreak.size() || row.kindsPastBreak[past] == StoredValue::Kind::Null);
        });
    }

    Statement& insertFor(std::size_t values)
    {
        std::unique_ptr<Statement>& insert = m_inserts[values];
        if (!insert) {
            std::string names = "rowid";
            std::string marks = "?";
            for (std::size_t place : m_places) {
                if (place < values) {
                    names += ", \"" + m_names[place] + "\"";
                    marks += ", ?";
                }
            }
            const char* verb = m_mode == Mode::Walk ? "INSERT OR REPLACE" : "INSERT OR IGNORE";
            insert = std::make_unique<Statement>(
                m_to, std::string(verb) + " INTO \"" + m_table + "\" (" + names + ") VALUES (" + marks + ")");
        }
        return *insert;
    }

    sqlite3* m_to { nullptr };
    std::string m_table;
    StoredTable m_stored;
    Mode m_mode { Mode::Pages };
    std::vector<std::string> m_names;
    // The places in a record of the columns written, and of the sync state.
    std::vector<std::size_t> m_places;
    std::optional<std::size_t> m_syncState;
    // In a table with a uuid: the place of the uuid, and of the other
    // uuids its rows name.
    std::optional<std::size_t> m_uuid;
    std::vector<std::size_t> m_namedUuids;
    // By the number of values of the record.
    std::map<std::size_t, std::unique_ptr<Statement>> m_inserts;
};

// Which table each leaf page belongs to by the b-trees that lead to it
// (none for a page two of them lead to), each table's tree marked sound or
// not on the way.
std::map<std::uint32_t, std::optional<std::size_t>> leafOwners(DatabasePages& pages, std::vector<StoredTable>& tables)
{
    std::map<std::uint32_t, std::optional<std::size_t>> owners;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        DatabasePages::Tree tree = pages.tableTree(tables[i].root);
        tables[i].treeSound = tree.sound;
        for (std::uint32_t leaf : tree.leaves) {
            auto [owner, added] = owners.emplace(leaf, i);
            if (!added && owner->second) {
                tables[*owner->second].treeSound = tables[i].treeSound = false;
                owner->second.reset();
            }
        }
    }
    return owners;
}

std::vector<std::string> freshColumnsOf(sqlite3* to, const std::string& table)
{
    return textColumn(to, "SELECT name FROM pragma_table_info(?)", table);
}

// After the walk, the rows that it could not reach: every table-leaf page
// of the file, read from the file's bytes, gives the rows the walk did not
// bring to its table: the one whose b-tree leads to it when its rows are
// of the kinds that table stores, else the one table they fit
// (ownerOfLostPage), else the one whose b-tree leads to it when they fit
// it at all (each row then kept only as it validates). The pages that a
// table's b-tree leads to are read first, so that a row found there is the
// one kept over another copy of it on a page nothing leads to. Pages on the
// freelist are stale copies and stay out. A page of rows that only the
// counted tables could hold, but no one of them, has its rows counted lost
// (`unplaced`). A page is read twice: once for the kinds of its values,
// which choose its table, then row by row into it, so that no more than one
// row is held at a time.
void salvageLostRows(DatabasePages& pages, std::vector<StoredTable>& tables,
    const std::map<std::uint32_t, std::optional<std::size_t>>& owners, sqlite3* to,
    const std::vector<std::string>& targets, Writes& writes)
{
    std::map<std::string, LostRowWriter> writers;
    for (const StoredTable& table : tables) {
        if (std::find(targets.begin(), targets.end(), table.name) != targets.end())
            writers.try_emplace(table.name, to, table, freshColumnsOf(to, table.name), LostRowWriter::Mode::Pages);
    }
    std::map<std::string, std::size_t> before;
    for (const auto& [table, writer] : writers)
        before[table] = salvagedCount(writes, table);
    const std::set<std::uint32_t> free = pages.freePages();
    std::vector<std::uint32_t> order;
    for (const auto& [number, owner] : owners)
        order.push_back(number);
    for (std::uint32_t number = 1; number <= pages.pageCount(); ++number) {
        if (!owners.count(number))
            order.push_back(number);
    }
    for (std::uint32_t number : order) {
        if (writes.failed)
            break;
        std::vector<RowShape> shapes;
        if (number < 1 || number > pages.pageCount() || free.count(number)
            || !pages.forEachLeafRow(number, [&](StoredRow&& row) { shapes.push_back(shapeOf(row)); })
            || shapes.empty())
            continue;
        auto reached = owners.find(number);
        const std::optional<std::size_t> byTree = reached != owners.end() ? reached->second : std::nullopt;
        std::optional<std::size_t> owner;
        if (byTree && fitOf(tables[*byTree], shapes, true) != Fit::None)
            owner = byTree;
        else if (!(owner = ownerOfLostPage(tables, shapes)) && byTree
            && fitOf(tables[*byTree], shapes, false) != Fit::None)
            owner = byTree;
        auto writer = owner ? writers.find(tables[*owner].name) : writers.end();
        if (writer == writers.end()) {
            if (!owner && placedAmongCounted(tables, shapes))
                pages.forEachLeafRow(number, [&](StoredRow&& row) {
                    writes.unplaced.insert({ number, row.cellOffset });
                });
            continue;
        }
        pages.forEachLeafRow(number, [&](StoredRow&& row) {
            if (!writes.failed)
                writer->second.write(row, pages.textEncoding(), writes);
        });
    }
    for (const auto& [table, count] : before) {
        if (const std::size_t found = salvagedCount(writes, table) - count)
            NSLog("Salvage: %@ more rows of %@ from its pages", std::to_string(found), table);
    }
}

// The tables of the fresh copy that take the salvage.
std::vector<std::string> targetTables(sqlite3* to)
{
    std::vector<std::string> targets;
    for (const auto& table :
        textColumn(to, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        if (plainName(table) && salvagedTable(table))
            targets.push_back(table);
    }
    return targets;
}

// Walks one table of `from` by rowid into `to`. The rows that the file's
// pages read whole are copied as SQLite reads them; those whose overflow
// chain is broken are taken from the pages (what is sound of them); a row
// the pages do not read at all is left out: SQLite would make it of
// whatever bytes its cell points at.
void walkTable(sqlite3* from, sqlite3* to, const std::string& table, const StoredTable* stored, DatabasePages& pages,
    std::uintmax_t steps, Writes& writes)
{
    const std::vector<std::string> columns = sharedColumns(from, to, table);
    if (columns.empty())
        return;
    if (!stored) {
        TableCopy(from, to, table, columns, steps, writes, [](std::int64_t) { return true; }).run();
        return;
    }
    const DatabasePages::TreeRows rows = pages.treeRows(stored->root);
    LostRowWriter broken(to, *stored, freshColumnsOf(to, table), LostRowWriter::Mode::Walk);
    TableCopy(from, to, table, columns, steps, writes, [&](std::int64_t rowid) {
        if (auto row = rows.broken.find(rowid); row != rows.broken.end()) {
            broken.write(row->second, pages.textEncoding(), writes);
            return false;
        }
        return std::binary_search(rows.whole.begin(), rows.whole.end(), rowid);
    }).run();
}

// The rows of `table` found but left out, those that were brought after
// all (another copy of the row) not among them.
std::set<std::int64_t> lostRows(const Writes& writes, const std::string& table)
{
    std::set<std::int64_t> rows;
    auto lost = writes.lost.find(table);
    if (lost == writes.lost.end())
        return rows;
    auto salvaged = writes.rowids.find(table);
    for (std::int64_t rowid : lost->second) {
        if (salvaged == writes.rowids.end() || !salvaged->second.count(rowid))
            rows.insert(rowid);
    }
    return rows;
}

// Every table of the fresh copy but the kept ones: read from `from` (none
// when its schema cannot be read), a file of `size` bytes, by rowid, then
// from the pages.
SalvagedRows copyTables(sqlite3* from, sqlite3* to, DatabasePages& pages, std::uintmax_t size)
{
    SalvagedRows salvaged;
    const std::vector<std::string> targets = targetTables(to);
    if (!execute(to, "BEGIN IMMEDIATE"))
        return salvaged;
    Writes writes;
    // The damaged file's schema, or where page 1 cannot say, the package's.
    std::vector<StoredTable> tables = storedTables(from ? from : to);
    // Tables whose columns, as the damaged schema reads, are not the
    // package's (or the first of them, as an earlier release made the
    // table): a schema whose text the damage changed, which would give the
    // values of one column under another's name. Their rows are read from
    // the pages, by the package's columns.
    std::set<std::string> misread;
    if (from) {
        const std::vector<StoredTable> package = storedTables(to);
        for (StoredTable& table : tables) {
            auto shipped = std::find_if(
                package.begin(), package.end(), [&](const StoredTable& t) { return t.name == table.name; });
            if (shipped == package.end())
                continue;
            // Either one's columns begin as the other's: a table of an
            // earlier release lacks the later columns, one of a later
            // release has more.
            const std::size_t shared = std::min(table.columns.size(), shipped->columns.size());
            const bool agrees = std::equal(table.columns.begin(),
                table.columns.begin() + static_cast<std::ptrdiff_t>(shared), shipped->columns.begin());
            if (!agrees) {
                misread.insert(table.name);
                NSLog("Salvage: the schema of %@ does not read as the store's; its rows are read from its pages",
                    table.name);
                const std::uint32_t root = table.root;
                table = *shipped;
                table.root = root;
                continue;
            }
            // The types the store declares, whatever the damage made of
            // their text.
            std::copy_n(shipped->declared.begin(), shared, table.declared.begin());
            std::copy_n(shipped->affinities.begin(), shared, table.affinities.begin());
            if (shipped->rowidColumn < static_cast<int>(shared))
                table.rowidColumn = shipped->rowidColumn;
        }
    }
    const auto owners = leafOwners(pages, tables);
    // Whose pages chains that run into each other's are: the one whose
    // record then reads as the store writes its rows, under a uuid that the
    // table's index (where it reads) gives no other row.
    const int encoding = pages.textEncoding();
    UuidIndex index(from);
    // Any table's: the b-tree that leads to a leaf may itself be damaged,
    // or be the package's where page 1 cannot say.
    pages.setRecordCheck([&](std::uint32_t, const StoredRow& row) {
        return std::any_of(tables.begin(), tables.end(), [&](const StoredTable& table) {
            return readsAsStored(table, row.values, encoding) && !index.namesAnother(table, row);
        });
    });
    // The check reads this salvage's tables: it goes with them.
    struct CheckReset {
        DatabasePages& pages;
        ~CheckReset() { pages.setRecordCheck(nullptr); }
    } checkReset { pages };
    std::set<std::string> copied;
    for (const auto& table : from ? targets : std::vector<std::string> {}) {
        if (writes.failed)
            break;
        if (misread.count(table))
            continue;
        auto stored = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.name == table; });
        walkTable(from, to, table, stored == tables.end() ? nullptr : &*stored, pages, 2 * size + 4096, writes);
        NSLog("Salvage: %@ rows of %@", std::to_string(salvagedCount(writes, table)), table);
        copied.insert(table);
    }
    if (from)
        carrySequences(from, to, copied);
    if (!writes.failed)
        salvageLostRows(pages, tables, owners, to, targets, writes);
    bool done = !writes.failed;
    if (done && salvagedCount(writes, "schedule") > 0)
        done = execute(to, "DROP TABLE IF EXISTS schedule_expand; DROP TABLE IF EXISTS schedule_instance");
    if (done && !execute(to, "COMMIT")) {
        done = false;
        writes.failure = sqlite3_extended_errcode(to);
    }
    if (!done) {
        // The code of the statement that failed: what SQLite says now is
        // of whatever ran after it.
        const int code = writes.failure != SQLITE_OK ? writes.failure : sqlite3_extended_errcode(to);
        NSLog("Salvage: the rows cannot be written (%@, code %@)", sqlite3_errstr(code), std::to_string(code));
        execute(to, "ROLLBACK");
        return salvaged;
    }
    salvaged.written = true;
    salvaged.schedules = liveRows(to, "schedule", writes.rowids);
    salvaged.notes = liveRows(to, "note", writes.rowids);
    salvaged.calendars = liveRows(to, "calendar", writes.rowids);
    for (const char* table : kCountedTables) {
        salvaged.lostIds[table] = lostRows(writes, table);
        if (const int lost = static_cast<int>(salvaged.lostIds[table].size())) {
            salvaged.lost += lost;
            NSLog("Salvage: %@ rows of %@ left out, their data broken or not their own", std::to_string(lost), table);
        }
        salvaged.partialIds[table] = writes.partial[table];
        if (const int partial = liveRows(to, table, writes.partial)) {
            salvaged.partial += partial;
            NSLog("Salvage: %@ rows of %@ without some of their later columns", std::to_string(partial), table);
        }
    }
    // Every other table's lost rows too: a schedule's alarms, exceptions
    // and shares, whatever sync state the server gave them.
    for (const std::string& table : targets) {
        if (std::find(kCountedTables.begin(), kCountedTables.end(), table) != kCountedTables.end())
            continue;
        salvaged.otherRows += liveRows(to, table.c_str(), writes.rowids);
        std::set<std::int64_t> lost = lostRows(writes, table);
        if (lost.empty())
            continue;
        salvaged.otherLost += static_cast<int>(lost.size());
        NSLog("Salvage: %@ rows of %@ left out, their data broken or not their own", std::to_string(lost.size()),
            table);
        salvaged.lostIds[table] = std::move(lost);
    }
    if (!writes.unplaced.empty()) {
        salvaged.unplaced = static_cast<int>(writes.unplaced.size());
        salvaged.lost += salvaged.unplaced;
        NSLog("Salvage: %@ rows left out, their table not to be told", std::to_string(writes.unplaced.size()));
    }
    return salvaged;
}

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

int pageSizeOf(sqlite3* db)
{
    Statement query(db, "PRAGMA page_size");
    return query.step() == SQLITE_ROW ? sqlite3_column_int(query.get(), 0) : 0;
}

void removeScratch(const std::string& scratch)
{
    std::error_code ignored;
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        fs::remove(scratch + suffix, ignored);
}

std::mutex copyHookMutex;
std::function<bool(const std::string&)> copyHook;

// A copy of the damaged file, and of its log, at `scratch`; whether it was
// made.
bool copyForReading(const std::string& damaged, const std::string& scratch, bool withLog)
{
    std::function<bool(const std::string&)> hook;
    {
        std::lock_guard lock(copyHookMutex);
        hook = copyHook;
    }
    std::error_code error;
    if (hook && !hook(damaged))
        error = std::make_error_code(std::errc::no_space_on_device);
    if (!error)
        fs::copy_file(damaged, scratch, error);
    if (!error && withLog)
        fs::copy_file(damaged + "-wal", scratch + "-wal", error);
    if (error) {
        NSLog("Salvage: cannot copy %@ to read it (%@)", damaged, error.message());
        return false;
    }
    narrowToPrivateModes(scratch);
    if (withLog)
        narrowToPrivateModes(scratch + "-wal");
    return true;
}

}

void setSalvageCopyHook(std::function<bool(const std::string& file)> hook)
{
    std::lock_guard lock(copyHookMutex);
    copyHook = std::move(hook);
}

SalvagedRows salvageRows(const std::string& damaged, const std::string& fresh)
{
    SalvagedRows salvaged;
    Connection to;
    if (!to.open(fresh)) {
        NSLog("Salvage: cannot open %@ to write into it", fresh);
        return salvaged;
    }
    const std::string scratch = fresh + ".reading";
    removeScratch(scratch);
    std::error_code error;
    const bool withLog = fs::exists(damaged + "-wal", error);
    const bool headerSound = DatabasePages::hasSoundHeader(damaged);
    // The page size under which the file's pages read best, of the
    // header's, the log's and the package's: a damaged header may name a
    // legal size that is not the file's.
    std::optional<DatabasePages> pages;
    pages.emplace(damaged, pageSizeOf(to.handle()));
    const auto likely = static_cast<int>(pages->pageSize());
    Connection from;
    // A sound header that names that size needs no copy: the file is read
    // where it is.
    bool readable = headerSound && DatabasePages::headerPageSize(damaged) == pages->pageSize()
        && from.openReadOnly(damaged) && schemaReadable(from.handle());
    if (!readable) {
        from.close();
        if (copyForReading(damaged, scratch, withLog)) {
            readable = openReadable(from, scratch, fresh, withLog, likely);
        } else if (!headerSound) {
            // Nothing of the file can be read without the copy.
            removeScratch(scratch);
            return salvaged;
        }
    }
    if (!readable) {
        from.close();
        NSLog("Salvage: the schema of %@ cannot be read; its pages are read by the package's", damaged);
    }
    // The pages are read with the page size under which SQLite read the
    // file, so that what the walk and the pages read of a row agree.
    if (readable && pageSizeOf(from.handle()) != likely)
        pages.emplace(damaged, DatabasePages::KnownPageSize { pageSizeOf(from.handle()) });
    salvaged = copyTables(
        readable ? from.handle() : nullptr, to.handle(), *pages, sizeOf(damaged) + sizeOf(damaged + "-wal"));
    from.close();
    removeScratch(scratch);
    return salvaged;
}

}
