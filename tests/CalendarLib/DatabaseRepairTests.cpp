#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DatabaseSalvage.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/RunLoop.h"
#include "notes/NoteManager.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/DataConverter.h"
#include "tests/CalendarLib/StoreFiles.h"
#include "tests/support/DiskCounts.h"
#include "tests/support/KilledChild.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daymark {
namespace {

namespace fs = std::filesystem;

constexpr int kStoredSchedules = 400;
constexpr int kStoredNotes = 5;
constexpr int kStoredCalendars = 3;
// Every sync state a row can be in; row i takes kStates[i % 5] ("" for NULL).
const char* const kStates[] = { "O", "N", "U", "D", "" };

std::string stateOf(int i)
{
    return kStates[i % 5];
}

bool live(const std::string& state)
{
    return state != "D";
}

int liveAmong(int rows)
{
    int count = 0;
    for (int i = 0; i < rows; ++i)
        count += live(stateOf(i)) ? 1 : 0;
    return count;
}

Value stateValue(int i)
{
    return stateOf(i).empty() ? Value::null() : Value(stateOf(i));
}

// The user's main database as an earlier run left it at path: the
// package's copy with calendars and notes, then a few hundred schedules
// over many pages, in every sync state.
void makeUserDatabase(const std::string& package, const std::string& path)
{
    fs::copy_file(package + "/" + DatabaseManager::kCalDaymarkFile, path);
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
    for (int i = 0; i < kStoredCalendars; ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO calendar (title, uuid, sync_state) VALUES (?, ?, ?)",
            { Value("日历 " + std::to_string(i)), Value("calendar-" + std::to_string(i)), stateValue(i) }));
    for (int i = 0; i < kStoredNotes; ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO note (title, owner_id, uuid, sync_state) VALUES (?, 0, ?, ?)",
            { Value("待办 " + std::to_string(i)), Value("note-" + std::to_string(i)), stateValue(i) }));
    for (int i = 0; i < kStoredSchedules; ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (uuid, title, calendar_id, sync_state) VALUES (?, ?, 1, ?)",
            { Value("uuid-" + std::to_string(i)), Value(std::string(200, char('a' + i % 26))), stateValue(i) }));
}

void overwrite(const std::string& path, std::uintmax_t offset, std::size_t length, char with = '\x5a')
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    const std::string garbage(length, with);
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

std::string contents(const std::string& path)
{
    return stringWithContentsOfFile(path).value_or("<none>");
}

// The bytes of a file as the damage below writes them, one field at a
// time.
std::string bytesAt(const std::string& path, std::uintmax_t offset, std::size_t length)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
}

void writeAt(const std::string& path, std::uintmax_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bigEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

std::uint64_t bigEndianAt(const std::string& bytes, std::size_t at, int length)
{
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// SQLite's variable-length integer (values below 2^56 here).
std::string varint(std::uint64_t value)
{
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>((value & 0x7f) | (out.empty() ? 0 : 0x80)));
        value >>= 7;
    } while (value);
    return out;
}

std::uint64_t varintAt(const std::string& bytes, std::size_t& at)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// The rowids of the cells of a table-leaf page, in the page's order.
std::vector<std::int64_t> rowidsOnLeaf(const std::string& path, std::int64_t page, std::uintmax_t pageSize)
{
    const std::string bytes = bytesAt(path, (page - 1) * pageSize, pageSize);
    std::vector<std::int64_t> rowids;
    for (std::size_t i = 0; i < bigEndianAt(bytes, 3, 2); ++i) {
        std::size_t at = bigEndianAt(bytes, 8 + 2 * i, 2);
        varintAt(bytes, at);
        rowids.push_back(static_cast<std::int64_t>(varintAt(bytes, at)));
    }
    return rowids;
}

// One b-tree page of the file as SQLite's page statistics list it.
struct Page {
    std::int64_t number { 0 };
    int cells { 0 };
};

std::vector<Page> leafPages(const std::string& path, const std::string& tree)
{
    SqliteDatabase db(path);
    std::vector<Page> pages;
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return pages;
    auto rows = db.executeQuery(
        "SELECT pageno, ncell FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno", { Value(tree) });
    while (rows.next())
        pages.push_back({ rows.longLongIntForColumn("pageno"), rows.intForColumn("ncell") });
    return pages;
}

std::uintmax_t pageSizeOf(const std::string& path)
{
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return 0;
    auto rows = db.executeQuery("PRAGMA page_size");
    return rows.next() ? static_cast<std::uintmax_t>(rows.longLongIntForColumn("page_size")) : 0;
}

// The rows of a table in the store of the current world: uuid -> state.
std::map<std::string, std::string> statesIn(const std::string& path, const char* table)
{
    SqliteDatabase db(path);
    std::map<std::string, std::string> states;
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return states;
    auto rows = db.executeQuery(std::string("SELECT uuid, ifnull(sync_state, '') AS state FROM ") + table);
    while (rows.next())
        states[rows.stringForColumn("uuid")] = rows.stringForColumn("state");
    return states;
}

// Schedules with long descriptions (every tenth longer than a page, so
// that it goes on over overflow pages), in every sync state, added to the
// store at path: enough leaf pages that the schedule table's b-tree has
// interior pages below its root.
constexpr int kLongSchedules = 1200;

void addLongSchedules(const std::string& path)
{
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(db.beginTransaction());
    for (int i = 0; i < kLongSchedules; ++i) {
        // Every hundredth over more than three overflow pages.
        const std::size_t length = i % 100 == 0 ? 14000 : i % 10 ? 1500 : 9000;
        ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (uuid, title, description, calendar_id, sync_state) "
                                     "VALUES (?, ?, ?, 1, ?)",
            { Value("long-" + std::to_string(i)), Value("日程 " + std::to_string(i)),
                Value(std::string(length, char('a' + i % 26)) + std::to_string(i)), stateValue(i) }));
    }
    ASSERT_TRUE(db.commit());
}

std::int64_t numberIn(const std::string& path, const std::string& sql)
{
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return 0;
    auto rows = db.executeQuery(sql);
    return rows.next() ? rows.longLongIntForColumn(rows.columnName(0)) : 0;
}

std::string textIn(const std::string& path, const std::string& sql, const SqlArguments& arguments = {})
{
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return "";
    auto rows = db.executeQuery(sql, arguments);
    return rows.next() ? rows.textForColumnIndex(0).value_or("") : "";
}

std::string uuidOfSchedule(const std::string& path, std::int64_t rowid)
{
    return textIn(path, "SELECT uuid FROM schedule WHERE rowid = ?", { Value(rowid) });
}

// What a damage costs: the rows (by uuid, of any table) that cannot come
// back (their page overwritten, or their data broken before a column that
// identifies them), how many of them the salvage finds and counts as lost,
// and how many rows come back without some later column.
struct Broken {
    std::set<std::string> gone;
    int lost { 0 };
    int partial { 0 };
    // Of the rows that come back in part: by uuid, the columns past the
    // break, which take their defaults.
    std::map<std::string, std::set<std::string>> pastTheBreak {};
};

// The overflow pages of the row of `table` whose uuid is `uuid`, in the
// order of its chain.
std::vector<std::int64_t> chainOf(const std::string& path, const std::string& table, const std::string& uuid)
{
    const std::uintmax_t pageSize = pageSizeOf(path);
    const std::int64_t rowid
        = std::stoll(textIn(path, "SELECT CAST(rowid AS TEXT) FROM " + table + " WHERE uuid = ?", { Value(uuid) }));
    std::vector<std::int64_t> chain;
    for (const Page& leaf : leafPages(path, table)) {
        const std::vector<std::int64_t> rowids = rowidsOnLeaf(path, leaf.number, pageSize);
        const auto at = std::find(rowids.begin(), rowids.end(), rowid);
        if (at == rowids.end())
            continue;
        char cell[8];
        std::snprintf(cell, sizeof cell, "%03x", static_cast<unsigned>(at - rowids.begin()));
        const std::string leafPath = textIn(
            path, "SELECT path FROM dbstat WHERE name = ? AND pageno = ?", { Value(table), Value(leaf.number) });
        SqliteDatabase db(path);
        EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
        auto pages = db.executeQuery("SELECT pageno FROM dbstat WHERE name = ? AND path LIKE ? ORDER BY path",
            { Value(table), Value(leafPath + cell + "+%") });
        while (pages.next())
            chain.push_back(pages.longLongIntForColumn("pageno"));
    }
    return chain;
}

// Makes the overflow page at `page` name `next` as the one after it.
void nameNext(const std::string& path, std::uintmax_t pageSize, std::int64_t page, std::int64_t next)
{
    writeAt(path, static_cast<std::uintmax_t>(page - 1) * pageSize, bigEndian(static_cast<std::uint64_t>(next), 4));
}

// Rows whose chains the damages below break after the sync state: a
// schedule whose uuid and calendar_uuid fill its last overflow page
// exactly, so that the page before ends with its sync state; a schedule
// and a calendar whose last column (calendar_uuid, color) goes on over
// several pages.
constexpr const char* kStateEndsAPage = "state-ends-a-page";
constexpr const char* kLongCalendarUuid = "long-calendar-uuid";
constexpr const char* kLongColour = "long-colour";

void addRowsWithLongLastColumns(const std::string& path)
{
    const std::uintmax_t pageSize = pageSizeOf(path);
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
    const std::string fillsAPage(pageSize - 4 - std::strlen(kStateEndsAPage), 'c');
    ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (uuid, title, description, calendar_id, sync_state, "
                                 "calendar_uuid) VALUES (?, '状态在页尾', ?, 1, 'N', ?), (?, '长日历', '', 1, 'N', ?)",
        { Value(kStateEndsAPage), Value(std::string(9000, 'e')), Value(fillsAPage), Value(kLongCalendarUuid),
            Value(std::string(20000, 'u')) }));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO calendar (title, description, uuid, sync_state, color) "
                                 "VALUES ('长颜色', '说明', ?, 'U', ?)",
        { Value(kLongColour), Value(std::string(20000, 'f')) }));
}

// Makes the first overflow page of a schedule over more pages name the
// second page of another schedule's shorter chain: the first row has left
// its own tail behind, and only it is broken.
Broken runAChainIntoAnother(const std::string& path, std::uintmax_t pageSize)
{
    const std::vector<std::int64_t> damaged = chainOf(path, "schedule", "long-0");
    const std::vector<std::int64_t> other = chainOf(path, "schedule", "long-10");
    EXPECT_GT(damaged.size(), other.size());
    EXPECT_GE(other.size(), 2u);
    nameNext(path, pageSize, damaged.at(0), other.at(1));
    return { { "long-0" }, 1 };
}

// Cuts the chain of a schedule at its page that ends with its sync state.
Broken cutAfterTheSyncState(const std::string& path, std::uintmax_t pageSize)
{
    const std::vector<std::int64_t> chain = chainOf(path, "schedule", kStateEndsAPage);
    EXPECT_GE(chain.size(), 2u);
    EXPECT_EQ(bytesAt(path, static_cast<std::uintmax_t>(chain.back() - 1) * pageSize + 4, std::strlen(kStateEndsAPage)),
        kStateEndsAPage)
        << "the last page begins with the uuid";
    nameNext(path, pageSize, chain.at(chain.size() - 2), 0);
    return { { kStateEndsAPage }, 1 };
}

// Breaks the chains of a schedule and a calendar inside their last
// column: the schedule's calendar_uuid names its calendar, the calendar's
// colour does not identify it.
Broken breakAfterTheUuid(const std::string& path, std::uintmax_t pageSize)
{
    for (const auto& [table, uuid] :
        { std::pair { "schedule", kLongCalendarUuid }, std::pair { "calendar", kLongColour } }) {
        const std::vector<std::int64_t> chain = chainOf(path, table, uuid);
        EXPECT_GE(chain.size(), 4u) << table;
        nameNext(path, pageSize, chain.at(chain.size() - 2), chain.at(1));
    }
    return { { kLongCalendarUuid }, 1, 1, { { kLongColour, { "color" } } } };
}

// Makes an overflow page of a schedule whose chain takes three pages or
// more name the first page of that chain as its next: a chain that loops,
// read as SQLite reads it, gives the row's later columns out of the bytes
// of its earlier pages.
Broken loopAChain(const std::string& path, std::uintmax_t pageSize)
{
    const std::string third = textIn(
        path, "SELECT path FROM dbstat WHERE name = 'schedule' AND path LIKE '%+000002' ORDER BY pageno LIMIT 1");
    EXPECT_FALSE(third.empty()) << "a schedule over three overflow pages";
    // "/000/003+000002": the third overflow page of cell 3 of page "/000/".
    const std::string cell = third.substr(0, third.size() - 7);
    auto pageAt = [&](const std::string& where) {
        return numberIn(path, "SELECT pageno FROM dbstat WHERE name = 'schedule' AND path = '" + where + "'");
    };
    const std::int64_t first = pageAt(cell + "+000000");
    const std::int64_t second = pageAt(cell + "+000001");
    const std::int64_t leaf = pageAt(cell.substr(0, cell.size() - 3));
    const auto index = static_cast<std::size_t>(std::stoul(cell.substr(cell.size() - 3), nullptr, 16));
    const std::string uuid = uuidOfSchedule(path, rowidsOnLeaf(path, leaf, pageSize).at(index));
    writeAt(path, (second - 1) * pageSize, bigEndian(static_cast<std::uint64_t>(first), 4));
    return { { uuid }, 1 };
}

// Overwrites a leaf page of the schedules with one whose 400 cell offsets
// all name one cell, which claims a payload of the file's size (of a
// title, then a sync state and a uuid) and goes on over a page added at
// the file's end that names itself as its next.
Broken repeatOneCellOverASelfLoop(const std::string& path, std::uintmax_t pageSize)
{
    const auto leaves = leafPages(path, "schedule");
    EXPECT_GT(leaves.size(), 3u);
    const std::int64_t leaf = leaves[2].number;
    Broken broken;
    const std::vector<std::int64_t> rowids = rowidsOnLeaf(path, leaf, pageSize);
    for (std::int64_t rowid : rowids)
        broken.gone.insert(uuidOfSchedule(path, rowid));
    broken.lost = 1;
    std::vector<std::string> columns;
    {
        SqliteDatabase db(path);
        EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
        auto rows = db.executeQuery("SELECT name FROM pragma_table_info('schedule')");
        while (rows.next())
            columns.push_back(rows.textForColumnIndex(0).value_or(""));
    }
    const std::uint64_t self = fs::file_size(path) / pageSize + 1;
    writeAt(path, (self - 1) * pageSize, bigEndian(self, 4) + std::string(pageSize - 4, 'q'));
    const std::uint64_t fileSize = fs::file_size(path);
    // A payload whose part on the leaf is the least a spilling one has.
    const std::uint64_t least = (pageSize - 12) * 32 / 255 - 23;
    const std::uint64_t payload = least + (fileSize - least) / (pageSize - 4) * (pageSize - 4);
    std::uint64_t titleLength = payload;
    std::string record;
    for (int settled = 0; settled < 3; ++settled) {
        std::string types;
        for (const std::string& column : columns)
            types += column == "title"   ? varint(13 + 2 * titleLength)
                : column == "sync_state" ? varint(13 + 2 * 1)
                : column == "uuid"       ? varint(13 + 2 * 8)
                                         : varint(0);
        record = varint(types.size() + 1) + types;
        titleLength = payload - record.size() - 1 - 8;
    }
    record += std::string(static_cast<std::size_t>(least - record.size()), 'x');
    const std::string cell
        = varint(payload) + varint(static_cast<std::uint64_t>(rowids.front())) + record + bigEndian(self, 4);
    const std::size_t at = pageSize - cell.size();
    std::string page = std::string(1, '\x0d') + bigEndian(0, 2) + bigEndian(400, 2) + bigEndian(at, 2) + '\0';
    for (int i = 0; i < 400; ++i)
        page += bigEndian(at, 2);
    page += std::string(at - page.size(), '\0') + cell;
    writeAt(path, (leaf - 1) * pageSize, page);

    // The reader takes the cell once, and no more bytes than the file has.
    DatabasePages pages(path, static_cast<int>(pageSize));
    const auto rows = pages.leafRows(static_cast<std::uint32_t>(leaf));
    EXPECT_TRUE(rows && rows->size() == 1u);
    std::size_t held = 0;
    for (const StoredRow& row : rows.value_or(std::vector<StoredRow> {})) {
        EXPECT_FALSE(row.whole);
        for (const StoredValue& value : row.values)
            held += value.bytes.size();
    }
    EXPECT_LE(held, fileSize);
    return broken;
}

// Rows whose long texts spill over overflow pages from an early column: a
// schedule from its timezone, a note from its title, a calendar from its
// description, whose long colour (a text of other marks) puts its sync
// state and uuid on the second of its three overflow pages.
constexpr const char* kLongTimezone = "long-timezone";
constexpr const char* kLongNoteTitle = "long-note-title";
constexpr const char* kLongDescription = "long-calendar-description";

void addRowsSpillingEarly(const std::string& path)
{
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (uuid, title, timezone, calendar_id, sync_state) "
                                 "VALUES (?, '时区很长', ?, 1, 'U')",
        { Value(kLongTimezone), Value(std::string(6000, 't')) }));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO note (title, owner_id, uuid, sync_state) VALUES (?, 0, ?, 'N')",
        { Value(std::string(6000, 'n')), Value(kLongNoteTitle) }));
    std::string colour;
    while (colour.size() < 6000)
        colour += "368,c005:";
    ASSERT_TRUE(db.executeUpdate("INSERT INTO calendar (title, description, uuid, sync_state, color) "
                                 "VALUES ('长说明', ?, ?, 'O', ?)",
        { Value(std::string(9000, 'd')), Value(kLongDescription), Value(colour) }));
}

// Every column of every row of a table of the store at path, by uuid: each
// column's value as text, "<null>" for NULL.
using Columns = std::map<std::string, std::string>;

std::map<std::string, Columns> everyColumnIn(const std::string& path, const std::string& table)
{
    SqliteDatabase db(path);
    std::map<std::string, Columns> rows;
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return rows;
    auto found = db.executeQuery("SELECT * FROM " + table);
    while (found.next()) {
        Columns columns;
        for (int i = 0; i < found.columnCount(); ++i)
            columns[found.columnName(i)] = found.columnIsNull(i) ? "<null>" : found.textForColumnIndex(i).value_or("");
        rows[columns["uuid"]] = std::move(columns);
    }
    return rows;
}

// The value that a column of the store at path takes when a row is written
// without it, as everyColumnIn gives it.
std::string defaultIn(const std::string& path, const std::string& table, const std::string& column)
{
    const std::string declared
        = textIn(path, "SELECT dflt_value FROM pragma_table_info(?) WHERE name = ?", { Value(table), Value(column) });
    return textIn(
        path, "SELECT ifnull(CAST((" + (declared.empty() ? std::string("NULL") : declared) + ") AS TEXT), '<null>')");
}

// The rows that a table of the salvaged store at path holds otherwise than
// `stored` (the same table before the damage), every column compared: a
// row of `partial` (uuid -> the columns past its break) may hold the
// default in those columns, and in them only.
std::string differingRows(const std::string& path, const std::string& table,
    const std::map<std::string, Columns>& stored, const std::map<std::string, std::set<std::string>>& partial)
{
    std::string differing;
    const auto salvaged = everyColumnIn(path, table);
    for (const auto& [uuid, columns] : salvaged) {
        auto before = stored.find(uuid);
        if (before == stored.end()) {
            differing += " " + uuid + " (never stored)";
            continue;
        }
        auto past = partial.find(uuid);
        for (const auto& [column, value] : columns) {
            const bool pastTheBreak = past != partial.end() && past->second.count(column);
            const std::string expected = pastTheBreak ? defaultIn(path, table, column) : before->second.at(column);
            if (value != expected)
                differing += " " + uuid + "." + column + " (" + value.substr(0, 40) + ")";
        }
    }
    for (const auto& [uuid, columns] : stored)
        differing += salvaged.count(uuid) ? "" : " " + uuid + " (missing)";
    return differing;
}

// The row of `table` whose uuid is `uuid`: its rowid.
std::int64_t rowidOf(const std::string& path, const std::string& table, const std::string& uuid)
{
    return std::stoll(textIn(path, "SELECT CAST(rowid AS TEXT) FROM " + table + " WHERE uuid = ?", { Value(uuid) }));
}

// Where the cell of a row names its first overflow page, in the file.
std::uintmax_t firstOverflowNumberAt(
    const std::string& path, std::uintmax_t pageSize, const std::string& table, const std::string& uuid)
{
    const std::int64_t rowid = rowidOf(path, table, uuid);
    const std::vector<std::int64_t> chain = chainOf(path, table, uuid);
    EXPECT_FALSE(chain.empty()) << uuid;
    DatabasePages pages(path, DatabasePages::KnownPageSize { static_cast<int>(pageSize) });
    for (const Page& leaf : leafPages(path, table)) {
        for (const StoredRow& row :
            pages.leafRows(static_cast<std::uint32_t>(leaf.number)).value_or(std::vector<StoredRow> {})) {
            if (row.rowid != rowid)
                continue;
            const std::uintmax_t at
                = static_cast<std::uintmax_t>(leaf.number - 1) * pageSize + row.cellOffset + row.cellLength - 4;
            EXPECT_EQ(bigEndianAt(bytesAt(path, at, 4), 0, 4), static_cast<std::uint64_t>(chain.at(0))) << uuid;
            return at;
        }
    }
    ADD_FAILURE() << uuid << ": no cell";
    return 0;
}

// A schedule, a note and two calendars whose cells name no first overflow
// page: each broken at the end of its cell, three before their sync state
// or uuid (in the timezone, the title, the description), one in its colour
// (after its uuid).
Broken nameNoFirstOverflowPages(const std::string& path, std::uintmax_t pageSize)
{
    std::vector<std::uintmax_t> places;
    for (const auto& [table, uuid] : { std::pair { "schedule", kLongTimezone }, std::pair { "note", kLongNoteTitle },
             std::pair { "calendar", kLongDescription }, std::pair { "calendar", kLongColour } })
        places.push_back(firstOverflowNumberAt(path, pageSize, table, uuid));
    for (std::uintmax_t at : places)
        writeAt(path, at, bigEndian(0, 4));
    return { { kLongTimezone, kLongNoteTitle, kLongDescription }, 3, 1, { { kLongColour, { "color" } } } };
}

// Makes the first overflow page of `from` name the second page of `into`'s
// chain.
void runInto(const std::string& path, std::uintmax_t pageSize, const std::string& from, const std::string& into)
{
    const std::vector<std::int64_t> damaged = chainOf(path, "schedule", from);
    const std::vector<std::int64_t> other = chainOf(path, "schedule", into);
    ASSERT_GE(damaged.size(), 1u) << from;
    ASSERT_GE(other.size(), 2u) << into;
    nameNext(path, pageSize, damaged.at(0), other.at(1));
}

// Two schedules laid out alike (as long, over as many pages): the first
// one's chain runs into the second page of the other's, and from there the
// two need as many pages. Read through the other's pages, the first one
// makes a record of the other's own identifying columns.
Broken runIntoAChainOfEqualNeeds(const std::string& path, std::uintmax_t pageSize)
{
    EXPECT_EQ(chainOf(path, "schedule", "long-30").size(), chainOf(path, "schedule", "long-40").size());
    runInto(path, pageSize, "long-30", "long-40");
    return { { "long-30" }, 1 };
}

// Two chains run into a third one's pages.
Broken runTwoChainsIntoAThird(const std::string& path, std::uintmax_t pageSize)
{
    runInto(path, pageSize, "long-30", "long-40");
    runInto(path, pageSize, "long-50", "long-40");
    return { { "long-30", "long-50" }, 2 };
}

// Two damages apart in one file: one chain into another's of other needs,
// one into another's of equal needs.
Broken runTwoChainsIntoTwoOthers(const std::string& path, std::uintmax_t pageSize)
{
    runInto(path, pageSize, "long-0", "long-10");
    runInto(path, pageSize, "long-30", "long-40");
    return { { "long-0", "long-30" }, 2 };
}

// The first overflow page of a calendar's chain names the third one: the
// second, with the calendar's sync state and uuid, is skipped, and read in
// its place are the bytes of the colour on the third.
Broken skipAPageOfTheChain(const std::string& path, std::uintmax_t pageSize)
{
    const std::vector<std::int64_t> chain = chainOf(path, "calendar", kLongDescription);
    EXPECT_EQ(chain.size(), 3u);
    nameNext(path, pageSize, chain.at(0), chain.at(2));
    return { { kLongDescription }, 1 };
}

// A copy of a leaf of schedules (ids of two bytes, no cell spilling) put in
// a page added at the file's end, which nothing reaches, each of its rows
// under another id: rows whose uuids the table already gives to the rows
// found on the leaf itself, which the salvage counts rather than passes
// over.
Broken copyALeafUnderOtherIds(const std::string& path, std::uintmax_t pageSize)
{
    std::int64_t leaf = 0;
    for (const Page& page : leafPages(path, "schedule")) {
        const std::vector<std::int64_t> rowids = rowidsOnLeaf(path, page.number, pageSize);
        if (!rowids.empty() && rowids.front() >= 128 && rowids.back() < 400) {
            leaf = page.number;
            break;
        }
    }
    EXPECT_GT(leaf, 0);
    std::string bytes = bytesAt(path, static_cast<std::uintmax_t>(leaf - 1) * pageSize, pageSize);
    const auto cells = static_cast<std::size_t>(bigEndianAt(bytes, 3, 2));
    for (std::size_t i = 0; i < cells; ++i) {
        std::size_t at = bigEndianAt(bytes, 8 + 2 * i, 2);
        varintAt(bytes, at);
        const std::size_t rowidAt = at;
        const std::uint64_t rowid = varintAt(bytes, at);
        const std::string moved = varint(rowid + 10000);
        EXPECT_EQ(moved.size(), at - rowidAt);
        bytes.replace(rowidAt, moved.size(), moved);
    }
    writeAt(path, fs::file_size(path), bytes);
    return { {}, static_cast<int>(cells) };
}

// A start of the program on a home that outlives it: the folder of an
// earlier start, with the test's package.
class Launch {
public:
    Launch(const std::string& home, const std::string& package, double now = 1356055200.0)
    {
        World::Settings settings;
        settings.home = home;
        settings.bundle = package;
        settings.timeZone = "Asia/Shanghai";
        settings.clock = std::make_shared<VirtualClock>(now);
        m_world = std::make_unique<ScopedWorld>(std::move(settings));
        RunLoop::main().becomeMainThread();
    }
    World& world() { return m_world->world(); }
    std::string mainFile() { return world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile; }
    std::string defaultsFile() { return world().preferencesPath() + "/" + NSUserDefaults::fileName; }

private:
    std::unique_ptr<ScopedWorld> m_world;
};

class DatabaseRepairTest : public test::StoreFilesTest {
public:
    using StoreFilesTest::package;

    DatabaseRepairTest() { fs::create_directories(m_home + "/Documents"); }
    ~DatabaseRepairTest() override
    {
        DatabaseManager::setRepairStepHook(nullptr);
        setSalvageCopyHook(nullptr);
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

    // The home of the launches of one test, with a damaged main database
    // (its header broken) that an earlier run left.
    std::string damagedHome()
    {
        fs::remove_all(m_home);
        fs::create_directories(m_home + "/Documents");
        makeUserDatabase(package(), mainFile());
        overwrite(mainFile(), 0, 100);
        return m_home;
    }
    std::string mainFile() const { return m_home + "/Documents/" + DatabaseManager::kCalDaymarkFile; }
    std::vector<std::string> keptFiles() const
    {
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(m_home + "/Documents")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(std::string(DatabaseManager::kCalDaymarkFile) + ".corrupt-") && !name.ends_with("-wal")
                && !name.ends_with("-shm") && !name.ends_with("-journal"))
                kept.push_back(entry.path().string());
        }
        return kept;
    }

private:
    std::string m_home = [] {
        std::string pattern = (fs::temp_directory_path() / "daymark-repair-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a home");
        return pattern;
    }();
};

TEST_F(DatabaseRepairTest, EveryReadableRowOfADamagedMainDatabaseIsCarriedOverWithItsSyncState)
{
    struct Damage {
        // Rows of the schedule table that stay readable.
        int readableSchedules { kStoredSchedules };
        bool calendarsAndNotesReadable { true };
    };
    struct Case {
        const char* name;
        // Damages the file at path; what of it stays readable.
        std::function<Damage(const std::string&)> damage;
        bool damaged;
    };
    const Case cases[] = {
        { "sound", [](const std::string&) { return Damage {}; }, false },
        { "a broken index page",
            [](const std::string& path) {
                const auto pages = leafPages(path, "unique_schedule_uuid_index");
                EXPECT_FALSE(pages.empty());
                overwrite(path, (pages.back().number - 1) * pageSizeOf(path), pageSizeOf(path));
                return Damage {};
            },
            true },
        { "a broken data page late in the file",
            [](const std::string& path) {
                const auto pages = leafPages(path, "schedule");
                EXPECT_GT(pages.size(), 10u);
                const Page late = pages[pages.size() - 3];
                overwrite(path, (late.number - 1) * pageSizeOf(path) + 10, 1024);
                // The offset of its first cell comes before the bytes
                // overwritten, and the cell itself, at the page's end, after
                // them: the page's bytes still give that one row.
                return Damage { kStoredSchedules - late.cells + 1 };
            },
            true },
        { "a broken header",
            [](const std::string& path) {
                overwrite(path, 0, 100);
                return Damage {};
            },
            true },
        { "cut in half",
            [](const std::string& path) {
                const std::uintmax_t pageSize = pageSizeOf(path);
                const std::uintmax_t kept = fs::file_size(path) / pageSize / 2;
                int readable = 0;
                for (const Page& page : leafPages(path, "schedule"))
                    readable += static_cast<std::uintmax_t>(page.number) <= kept ? page.cells : 0;
                fs::resize_file(path, kept * pageSize);
                return Damage { readable };
            },
            true },
        { "no bytes at all",
            [](const std::string& path) {
                fs::resize_file(path, 0);
                return Damage { 0, false };
            },
            true },
        // A legal page size that is not the file's: read with it, no page
        // but the first would read as one.
        { "cut short, its page size field 65536",
            [](const std::string& path) {
                const std::uintmax_t pageSize = pageSizeOf(path);
                const std::uintmax_t kept = fs::file_size(path) / pageSize / 3;
                int readable = 0;
                for (const Page& page : leafPages(path, "schedule"))
                    readable += static_cast<std::uintmax_t>(page.number) <= kept ? page.cells : 0;
                EXPECT_GE(static_cast<std::uintmax_t>(leafPages(path, "note").back().number), 2u);
                EXPECT_LE(static_cast<std::uintmax_t>(leafPages(path, "note").back().number), kept);
                fs::resize_file(path, kept * pageSize);
                writeAt(path, 16, std::string("\x00\x01", 2));
                return Damage { readable };
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a launch of its own.
        test::TestWorld launch(test::TestWorldOptions { .bundle = package() });
        const std::string path = launch.world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
        makeUserDatabase(package(), path);
        const auto stored = statesIn(path, "schedule");
        const Damage damage = c.damage(path);
        const std::string damagedBytes = contents(path);
        const std::string keptAs = path + ".corrupt-" + std::to_string(static_cast<long long>(launch.clock().now()));

        CalendarManager manager;
        auto repairs = DatabaseManager::takeRepairs();
        auto& defaults = NSUserDefaults::standardUserDefaults();
        const auto refresh = defaults.arrayForKey(DatabaseManager::kRefreshFromServerKey);
        const auto schedules = statesIn(path, "schedule");
        EXPECT_EQ(schedules.size(), std::size_t(damage.readableSchedules));
        int liveSchedules = 0;
        for (const auto& [uuid, state] : schedules) {
            auto before = stored.find(uuid);
            ASSERT_NE(before, stored.end()) << uuid << ": only rows that were stored";
            EXPECT_EQ(state, before->second) << uuid << ": unsent rows stay unsent";
            liveSchedules += live(state) ? 1 : 0;
        }
        if (c.damaged) {
            ASSERT_EQ(repairs.size(), 1u);
            EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::Replaced);
            EXPECT_TRUE(repairs[0].salvaged) << "read, even when nothing was found";
            EXPECT_EQ(repairs[0].keptAs, keptAs);
            EXPECT_EQ(contents(keptAs), damagedBytes) << "the damaged file is kept as it was";
            EXPECT_EQ(repairs[0].schedules, liveSchedules);
            EXPECT_EQ(repairs[0].notes, damage.calendarsAndNotesReadable ? liveAmong(kStoredNotes) : 0);
            EXPECT_EQ(repairs[0].calendars, damage.calendarsAndNotesReadable ? liveAmong(kStoredCalendars) : 0);
            ASSERT_TRUE(refresh);
            EXPECT_EQ(*refresh, (ValueArray { Value("calendar"), Value("schedule"), Value("note") }));
            EXPECT_NE(contents(defaults.path()).find(DatabaseManager::kRefreshFromServerKey), std::string::npos)
                << "on disk";
        } else {
            EXPECT_TRUE(repairs.empty());
            EXPECT_FALSE(fs::exists(keptAs));
            EXPECT_FALSE(refresh);
        }
        EXPECT_EQ(statesIn(path, "note").size(), std::size_t(damage.calendarsAndNotesReadable ? kStoredNotes : 0));
        // The start-up builds the expansions of the carried schedules again.
        std::vector<std::uint64_t> expanded;
        EXPECT_EQ(DatabaseSchema::createInstanceTable([&](std::uint64_t id) { expanded.push_back(id); }),
            c.damaged && liveSchedules > 0);
        EXPECT_EQ(expanded.size(), c.damaged ? std::size_t(liveSchedules) : 0u);
        // Usable either way: a schedule is stored and read back, under an id
        // no earlier row had.
        manager.initCalendar();
        auto calendars = manager.listAllCalendarIds();
        ASSERT_FALSE(calendars.empty());
        Schedule schedule;
        schedule.title = "after";
        schedule.calendarId = calendars.front();
        ASSERT_TRUE(manager.createSchedule(schedule));
        EXPECT_TRUE(manager.findSchedule(schedule.ID));
        EXPECT_GT(schedule.ID, std::uint64_t(damage.readableSchedules ? kStoredSchedules : 0));
        CalendarManager later;
        EXPECT_TRUE(DatabaseManager::takeRepairs().empty()) << "checked once per launch";
    }
}

// Each way of breaking the way to the sound pages is a case of its own (the
// row of the table below that its parameter names): each reads a whole
// damaged file through the salvage, and as cases the shards share them.
constexpr std::size_t kWaysToSoundPagesBroken = 16;

class RowsOnSoundPagesTest : public DatabaseRepairTest, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(RowsOnSoundPagesTest, ComeBackWhenTheWayToThemIsBroken)
{
    const std::string prepared = documentsFile("prepared.sqlite");
    makeUserDatabase(package(), prepared);
    addLongSchedules(prepared);
    addRowsWithLongLastColumns(prepared);
    addRowsSpillingEarly(prepared);
    // Every column of every row as it was before the damage.
    std::map<std::string, std::map<std::string, Columns>> stored;
    for (const char* table : { "schedule", "note", "calendar" })
        stored[table] = everyColumnIn(prepared, table);
    const std::uintmax_t pageSize = pageSizeOf(prepared);
    const std::int64_t root = numberIn(prepared, "SELECT rootpage FROM sqlite_master WHERE name = 'schedule'");
    const std::int64_t interior = numberIn(prepared,
        "SELECT min(pageno) FROM dbstat WHERE name = 'schedule' AND pagetype = 'internal' "
        "AND path != '/'");
    ASSERT_GT(interior, 0) << "the b-tree has interior pages below its root";
    auto zeroPage = [pageSize](std::int64_t page) {
        return [=](const std::string& path) {
            overwrite(path, (page - 1) * pageSize, pageSize, '\0');
            return Broken {};
        };
    };
    // A legal page size that is not the file's.
    auto misSizedAndZeroed = [&](const std::string& path) {
        writeAt(path, 16, std::string("\x00\x01", 2));
        return zeroPage(interior)(path);
    };
    struct Case {
        const char* name;
        std::function<Broken(const std::string&)> damage;
        // Whether a copy of the file can be made to read it through.
        bool roomForACopy { false };
    };
    const Case cases[] = {
        { "an interior page below the root zeroed", zeroPage(interior) },
        { "the root page zeroed", zeroPage(root) },
        { "page 1 zeroed after its header",
            [pageSize](const std::string& path) {
                overwrite(path, 100, pageSize - 100, '\0');
                return Broken {};
            } },
        { "an overflow page naming an earlier page of its chain",
            [pageSize](const std::string& path) { return loopAChain(path, pageSize); } },
        { "a leaf repeating one cell whose chain loops on itself",
            [pageSize](const std::string& path) { return repeatOneCellOverASelfLoop(path, pageSize); } },
        { "an overflow page names a page of another row's chain",
            [pageSize](const std::string& path) { return runAChainIntoAnother(path, pageSize); } },
        { "a chain cut right after the sync state",
            [pageSize](const std::string& path) { return cutAfterTheSyncState(path, pageSize); } },
        { "a chain broken inside a column after the uuid",
            [pageSize](const std::string& path) { return breakAfterTheUuid(path, pageSize); } },
        { "a chain runs into another's of equal needs",
            [pageSize](const std::string& path) { return runIntoAChainOfEqualNeeds(path, pageSize); } },
        { "two chains run into a third one's pages",
            [pageSize](const std::string& path) { return runTwoChainsIntoAThird(path, pageSize); } },
        { "two chains run into two others",
            [pageSize](const std::string& path) { return runTwoChainsIntoTwoOthers(path, pageSize); } },
        { "cells that name no first overflow page",
            [pageSize](const std::string& path) { return nameNoFirstOverflowPages(path, pageSize); } },
        { "a chain that skips a page of its own",
            [pageSize](const std::string& path) { return skipAPageOfTheChain(path, pageSize); } },
        { "a leaf copied where nothing reaches it, its rows under other ids, and an interior page zeroed",
            [&, pageSize](const std::string& path) {
                const Broken broken = copyALeafUnderOtherIds(path, pageSize);
                zeroPage(interior)(path);
                return broken;
            } },
        { "the page size field 65536 and an interior page zeroed", misSizedAndZeroed, true },
        { "the page size field 65536 and an interior page zeroed, without room for a copy", misSizedAndZeroed },
    };
    ASSERT_EQ(std::size(cases), kWaysToSoundPagesBroken) << "every row is a case";
    const Case& c = cases[GetParam()];
    SCOPED_TRACE(c.name);
    test::TestWorld launch(test::TestWorldOptions { .bundle = package() });
    const std::string path = launch.world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
    fs::copy_file(prepared, path);
    const Broken broken = c.damage(path);
    const std::string damagedBytes = contents(path);
    // Without room for a copy of the file, a sound header has it read
    // where it is.
    if (!c.roomForACopy)
        setSalvageCopyHook([](const std::string&) { return false; });
    CalendarManager manager;
    setSalvageCopyHook(nullptr);
    auto repairs = DatabaseManager::takeRepairs();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::Replaced);
    EXPECT_EQ(contents(repairs[0].keptAs), damagedBytes) << "the damaged file is kept as it was";
    // Every row that was not broken comes back, every column as it was
    // stored (a row back in part: those past its break at their
    // defaults); none comes back that was not stored.
    std::map<std::string, int> live;
    for (const char* table : { "schedule", "note", "calendar" }) {
        std::map<std::string, Columns> expected = stored[table];
        for (const std::string& uuid : broken.gone)
            expected.erase(uuid);
        for (const auto& [uuid, columns] : expected)
            live[table] += columns.at("sync_state") == "D" ? 0 : 1;
        EXPECT_EQ(differingRows(path, table, expected, broken.pastTheBreak), "") << table;
    }
    // The alert's counts: what came from the damaged file, and what was
    // found broken.
    EXPECT_TRUE(repairs[0].salvaged);
    EXPECT_EQ(repairs[0].schedules, live["schedule"]);
    EXPECT_EQ(repairs[0].notes, live["note"]);
    EXPECT_EQ(repairs[0].calendars, live["calendar"]);
    EXPECT_EQ(repairs[0].lost, broken.lost);
    EXPECT_EQ(repairs[0].partial, broken.partial);
    // A new schedule takes an id that no salvaged one has.
    manager.initCalendar();
    Schedule schedule;
    schedule.title = "after";
    schedule.calendarId = manager.listAllCalendarIds().front();
    ASSERT_TRUE(manager.createSchedule(schedule));
    EXPECT_GT(schedule.ID, std::uint64_t(numberIn(prepared, "SELECT max(id) FROM schedule")));
}

INSTANTIATE_TEST_SUITE_P(EachWay, RowsOnSoundPagesTest, ::testing::Range<std::size_t>(0, kWaysToSoundPagesBroken));

// Every row of a table of the store at path, by rowid: each column as
// SQLite quotes it, so that a value's kind counts as much as its value.
std::map<std::int64_t, std::string> quotedRowsIn(const std::string& path, const std::string& table)
{
    SqliteDatabase db(path);
    std::map<std::int64_t, std::string> rows;
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return rows;
    std::string columns = "''";
    auto names = db.executeQuery("SELECT name FROM pragma_table_info(?)", { Value(table) });
    while (names.next())
        columns += " || '|' || quote(\"" + names.textForColumnIndex(0).value_or("") + "\")";
    names.close();
    auto found = db.executeQuery("SELECT rowid, " + columns + " FROM \"" + table + "\"");
    while (found.next())
        rows[found.integerForColumnIndex(0).value_or(-1)] = found.textForColumnIndex(1).value_or("");
    return rows;
}

// A message made of the record and read back as the sync's decoder reads
// what the server sends.
template <class Message, class Record>
std::shared_ptr<Record> overTheWire(const ProtoResult<Message>& built,
    std::shared_ptr<Record> (*decode)(const Message&))
{
    EXPECT_TRUE(built) << (built ? "" : built.error().detail);
    if (!built)
        return nullptr;
    auto parsed = Message::parseFromData(built.value().data());
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().detail);
    return parsed ? decode(parsed.value()) : nullptr;
}

// What the writers of the program accept, at its edges: uuids and sync
// states as the server or another client sends them (the decoder stores
// them as sent, a share link checks its uuid only for being there), the
// 32-bit numbers of the messages, texts of any UTF-8 and any length.
struct WriterValues {
    std::mt19937 random;

    template <class T> const T& pick(const std::vector<T>& values)
    {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    }
    std::string uuid(int n)
    {
        static const std::vector<std::string> shapes { "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "T2xkIFV1aWQ+/w==",
            "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff", "with a space", "日程·ünï", "a:b/c+d=e@f",
            std::string(300, 'u'), "plain-uuid" };
        return pick(shapes) + "#" + std::to_string(n);
    }
    std::optional<std::string> state()
    {
        static const std::vector<std::optional<std::string>> states { "S", "", "o", "O", "N", "U", "D", "已发",
            "a longer state", std::nullopt };
        return pick(states);
    }
    std::int32_t number()
    {
        static const std::vector<std::int32_t> numbers { std::numeric_limits<std::int32_t>::min(), -129, -1, 0, 1, 2,
            127, 128, 255, 256, 65536, std::numeric_limits<std::int32_t>::max() };
        return pick(numbers);
    }
    std::string text()
    {
        static const std::vector<std::string> pieces { "", "日程", "🎉", "x", "\t\n", "ü", "0", "'\"" };
        const std::size_t length = pick(std::vector<std::size_t> { 0, 1, 40, 900, 5000 });
        std::string made;
        while (made.size() < length)
            made += pick(pieces) + "a";
        return made;
    }
    bool flag() { return random() % 2; }
    NSDate date() { return dateFromMilliSecond(1356055200000LL + static_cast<std::int64_t>(random() % 1000000) * 60000); }
};

// A schedule as the server, a share link or the editor gives it, with
// children of every kind.
std::shared_ptr<Schedule> scheduleOf(WriterValues& values, int n, std::uint64_t calendarId)
{
    auto schedule = std::make_shared<Schedule>();
    schedule->uuid = values.uuid(n);
    schedule->calendarId = calendarId;
    schedule->calendarUuid = values.uuid(1000 + n);
    schedule->title = values.text();
    schedule->location = values.text();
    schedule->description = values.text();
    schedule->timezone = "Asia/Shanghai";
    schedule->created = values.date();
    schedule->modified = values.date();
    schedule->startTime = values.date();
    schedule->duration = values.number();
    schedule->accessType = values.number();
    schedule->repeatCount = values.number();
    schedule->repeatFrequency = values.number();
    schedule->allDayEvent = values.flag();
    schedule->statusBusy = values.flag();
    schedule->checkCompleted = values.flag();
    for (std::uint32_t i = values.random() % 3; i > 0; --i) {
        auto alarm = std::make_shared<Alarm>();
        alarm->beforeMinutes = values.number();
        alarm->syncState = values.state();
        schedule->scheduleAlarm.push_back(alarm);
    }
    for (std::uint32_t i = values.random() % 3; i > 0; --i) {
        auto share = std::make_shared<ScheduleShare>();
        share->fullname = values.text();
        share->mobile = values.text();
        share->syncState = values.state();
        share->sendState = values.state();
        schedule->scheduleShare.push_back(share);
    }
    for (std::uint32_t i = values.random() % 2; i > 0; --i)
        schedule->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(values.date()));
    return schedule;
}

// The damages under which every row is read from its own pages: the
// schema gone, or every table's way to its leaves.
using Damage = std::function<void(const std::string& path)>;

Damage pageOneZeroed()
{
    return [](const std::string& path) { overwrite(path, 100, pageSizeOf(path) - 100, '\0'); };
}

Damage everyInteriorRootZeroed()
{
    return [](const std::string& path) {
        std::vector<std::int64_t> roots;
        {
            SqliteDatabase db(path);
            ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
            auto rows = db.executeQuery("SELECT pageno FROM dbstat WHERE path = '/' AND pagetype = 'internal' "
                                        "AND name IN (SELECT name FROM sqlite_master WHERE type = 'table')");
            while (rows.next())
                roots.push_back(rows.longLongIntForColumn("pageno"));
        }
        EXPECT_FALSE(roots.empty());
        for (std::int64_t root : roots)
            overwrite(path, static_cast<std::uintmax_t>(root - 1) * pageSizeOf(path), pageSizeOf(path), '\0');
    };
}

// Rows made through every writer of the program, with the extreme values
// each accepts, survive a salvage that reads them from the pages: every
// column of every table as it was, none counted lost. Seeds that failed
// once stay as rows.
TEST_F(DatabaseRepairTest, RowsOfEveryWriterWithItsExtremeValuesSurviveASalvageFromThePages)
{
    const unsigned seeds[] = { 1, 2, 3, 168 };
    const std::vector<std::string> mainTables { "calendar", "schedule", "schedule_alarm", "schedule_share",
        "schedule_exception", "note" };
    const std::vector<std::string> pluginTables { "birthday", "plugin_alarm" };
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string preparedMain = documentsFile("prepared-main-" + std::to_string(seed) + ".sqlite");
        const std::string preparedPlugins = documentsFile("prepared-plugins-" + std::to_string(seed) + ".sqlite");
        {
            test::TestWorld build(test::TestWorldOptions { .bundle = package() });
            WriterValues values { std::mt19937(seed) };
            CalendarManager manager;
            manager.initCalendar();
            NoteManager notes;
            PluginDataManager plugins;
            int n = 0;
            // The sync: calendars, schedules and notes as decoded.
            std::vector<std::uint64_t> calendars;
            for (int i = 0; i < 4; ++i) {
                Calendar calendar;
                calendar.uuid = values.uuid(++n);
                calendar.title = values.text();
                calendar.description = values.text();
                calendar.calendarType = values.number();
                calendar.accessType = values.number();
                calendar.setPrimary(values.flag());
                calendar.setPublic(values.flag());
                auto decoded = overTheWire(DataConverter::ProtoCalendarFromCalendar(calendar),
                    &DataConverter::CalendarFromPBCalendar);
                ASSERT_TRUE(decoded);
                decoded->syncState = "O";
                ASSERT_TRUE(manager.syncCalendar(*decoded));
                calendars.push_back(decoded->ID);
            }
            for (int i = 0; i < 30; ++i) {
                auto made = scheduleOf(values, ++n, values.pick(calendars));
                auto decoded = overTheWire(DataConverter::ProtoScheduleFromSchedule(*made),
                    &DataConverter::ScheduleFromPBSchedule);
                ASSERT_TRUE(decoded);
                decoded->calendarId = made->calendarId;
                switch (i % 3) {
                case 0:
                    ASSERT_TRUE(manager.syncSchedule(*decoded));
                    break;
                case 1:
                    // A share link: another client's uuid, new to the server.
                    ASSERT_TRUE(manager.syncSchedule(*decoded, "N"));
                    break;
                default:
                    // The editor: the uuid is its own.
                    ASSERT_TRUE(manager.createSchedule(*made));
                    break;
                }
            }
            for (int i = 0; i < 8; ++i) {
                Note note;
                note.uuid = values.uuid(++n);
                note.title = values.text();
                note.tags = values.text();
                note.state = values.number();
                note.priority = values.number();
                note.seq = values.number();
                note.created = values.date();
                note.modified = values.date();
                note.syncState = values.state();
                auto decoded = overTheWire(DataConverter::ProtoNoteFromNote(note), &DataConverter::NoteFromPBNote);
                ASSERT_TRUE(decoded);
                if (i % 2) {
                    decoded->syncState.reset();
                    ASSERT_TRUE(notes.syncNote(*decoded));
                } else {
                    ASSERT_TRUE(notes.createNote(note));
                }
            }
            // The plug-ins: birthdays from the server and from the editor.
            for (int i = 0; i < 12; ++i) {
                Birthday birthday;
                birthday.uuid = values.uuid(++n);
                birthday.name = values.text();
                birthday.note = values.text();
                birthday.mobile = values.text();
                birthday.constellation = values.number();
                birthday.ignoreYear = values.flag();
                birthday.birthdayDateTime = values.date();
                birthday.alarms.clear();
                for (std::uint32_t a = values.random() % 3; a > 0; --a)
                    birthday.alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(values.number()));
                if (i % 2) {
                    auto decoded = overTheWire(DataConverter::ProtoBirthdayFromBirthday(birthday),
                        &DataConverter::BirthdayFromPBBirthday);
                    ASSERT_TRUE(decoded);
                    decoded->syncState = "O";
                    ASSERT_TRUE(plugins.syncBirthday(*decoded, false));
                } else {
                    ASSERT_TRUE(plugins.createBirthday(birthday));
                }
                // Row ids past 32 bits, which the reminders' plugin_id
                // (an int column) holds too.
                if (i == 0 && seed % 2)
                    plugins.dbManager().inDatabase([&](SqliteDatabase& db) {
                        ASSERT_TRUE(db.executeUpdate(
                            "UPDATE sqlite_sequence SET seq = ? WHERE name = 'birthday'", { Value(static_cast<std::int64_t>(3000000000LL + seed)) }));
                    });
            }
            // Whole files, as committed.
            for (const auto& [from, to] : { std::pair { build.world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile, preparedMain },
                     std::pair { build.world().documentsPath() + "/" + DatabaseManager::kPluginsFile, preparedPlugins } }) {
                SqliteDatabase db(from);
                ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
                ASSERT_TRUE(db.executeUpdate("VACUUM INTO ?", { Value(to) })) << db.lastErrorMessage();
            }
        }
        struct Store {
            const char* file;
            const std::string& prepared;
            const std::vector<std::string>& tables;
        };
        const Store stores[] = { { DatabaseManager::kCalDaymarkFile, preparedMain, mainTables },
            { DatabaseManager::kPluginsFile, preparedPlugins, pluginTables } };
        const std::pair<const char*, Damage> damages[]
            = { { "page 1 zeroed after its header", pageOneZeroed() },
                  { "every interior root zeroed", everyInteriorRootZeroed() } };
        for (const Store& store : stores) {
            for (const auto& [name, damage] : damages) {
                SCOPED_TRACE(std::string(store.file) + ", " + name);
                test::TestWorld launch(test::TestWorldOptions { .bundle = package() });
                const std::string path = launch.world().documentsPath() + "/" + store.file;
                fs::copy_file(store.prepared, path);
                damage(path);
                CalendarManager manager;
                PluginDataManager plugins;
                auto repairs = DatabaseManager::takeRepairs();
                ASSERT_EQ(repairs.size(), 1u);
                EXPECT_EQ(repairs[0].fileName, store.file);
                EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::Replaced);
                EXPECT_EQ(repairs[0].lost, 0);
                EXPECT_EQ(repairs[0].otherLost, 0);
                EXPECT_EQ(repairs[0].partial, 0);
                for (const std::string& table : store.tables)
                    EXPECT_EQ(quotedRowsIn(path, table), quotedRowsIn(store.prepared, table)) << table;
            }
        }
    }
}

TEST_F(DatabaseRepairTest, ADamagedFileLeavesItsLogAndSharedMemoryBesideIt)
{
    const std::string path = documentsFile(DatabaseManager::kCalDaymarkFile);
    makeUserDatabase(package(), path);
    overwrite(path, 0, 100);
    std::ofstream(path + "-wal") << "log";
    std::ofstream(path + "-shm") << "shared";
    CalendarManager manager;
    auto repairs = DatabaseManager::takeRepairs();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(contents(repairs[0].keptAs + "-wal"), "log");
    EXPECT_TRUE(fs::exists(repairs[0].keptAs + "-shm"));
    EXPECT_NE(contents(path + "-wal"), "log") << "an old log is never replayed onto the fresh copy";
}

TEST_F(DatabaseRepairTest, TheCommitsStillInTheLogAreSalvagedToo)
{
    struct Case {
        const char* name;
        // Damages the file at path, whose schedules' b-tree has its root at
        // page `root` of `pageSize` bytes.
        std::function<void(const std::string& path, std::int64_t root, std::uintmax_t pageSize)> damage;
    };
    const Case cases[] = {
        { "a broken header", [](const std::string& path, std::int64_t, std::uintmax_t) { overwrite(path, 0, 100); } },
        // The log holds the leaf page with the late row, not the root: the
        // walk reads nothing of the schedules, and the pages read from the
        // file are those of the log where it has them.
        { "the schedules' root page zeroed",
            [](const std::string& path, std::int64_t root, std::uintmax_t pageSize) {
                overwrite(path, (root - 1) * pageSize, pageSize, '\0');
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld launch(test::TestWorldOptions { .bundle = package() });
        const std::string path = launch.world().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile;
        makeUserDatabase(package(), path);
        const std::int64_t root = numberIn(path, "SELECT rootpage FROM sqlite_master WHERE name = 'schedule'");
        const std::uintmax_t pageSize = pageSizeOf(path);
        {
            // A run that stopped with its last commits in the log, not yet
            // copied into the file.
            SqliteDatabase db(path);
            ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
            ASSERT_TRUE(db.executeStatements("PRAGMA wal_autocheckpoint=0"));
            ASSERT_TRUE(
                db.executeUpdate("INSERT INTO schedule (uuid, title, sync_state) VALUES ('late', '最后一个', 'N')"));
            fs::copy_file(path, path + ".copy");
            fs::copy_file(path + "-wal", path + ".copy-wal");
        }
        fs::rename(path + ".copy", path);
        fs::rename(path + ".copy-wal", path + "-wal");
        fs::remove(path + "-shm");
        c.damage(path, root, pageSize);
        CalendarManager manager;
        ASSERT_EQ(DatabaseManager::takeRepairs().size(), 1u);
        const auto schedules = statesIn(path, "schedule");
        EXPECT_EQ(schedules.size(), std::size_t(kStoredSchedules + 1));
        EXPECT_EQ(schedules.count("late") ? schedules.at("late") : "<none>", "N");
    }
}

// Runs fn in a forked child that the repair's hook kills after `step`;
// whether it died that way.
bool killedAfter(DatabaseManager::RepairStep step, const std::function<void()>& fn)
{
    return test::killedInChild([&] {
        DatabaseManager::setRepairStepHook([step](DatabaseManager::RepairStep now) {
            if (now == step)
                ::raise(SIGKILL);
        });
        fn();
    });
}

// A start that cannot repair the file: it stays where it was, nothing is
// set aside and no refresh from the server is asked for it.
static void expectLeftInPlace(DatabaseRepairTest& test, const std::string& home)
{
    Launch launch(home, test.package());
    DatabaseManager().connectToDBCalDaymark();
    auto repairs = DatabaseManager::takeRepairs();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::LeftInPlace);
    EXPECT_TRUE(repairs[0].keptAs.empty());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey(DatabaseManager::kRefreshFromServerKey).isNil())
        << "no request stands for a file that did not move";
}

TEST_F(DatabaseRepairTest, ARepairCutShortStillLeavesTheRefreshAskedAtTheNextStart)
{
    using Step = DatabaseManager::RepairStep;
    const int allSchedules = kStoredSchedules;
    struct Case {
        const char* name;
        // The first start, cut short or hindered.
        std::function<void(DatabaseRepairTest&, const std::string& home)> firstStart;
        // What the next start finds.
        bool repairedThen;
        int schedulesThen;
        std::size_t keptFiles;
        // The damaged file's log is left beside the path (a stop between
        // the file's move and its log's): it must go with the file.
        bool logLeftBeside { false };
    };
    auto killedAt = [](Step step) {
        return [step](DatabaseRepairTest& test, const std::string& home) {
            ASSERT_TRUE(killedAfter(step, [&] {
                Launch launch(home, test.package());
                DatabaseManager().connectToDBCalDaymark();
            }));
        };
    };
    const Case cases[] = {
        { "the defaults cannot be written",
            [](DatabaseRepairTest& test, const std::string& home) {
                const std::string preferences = home + "/Library/Preferences";
                fs::create_directories(home + "/Library");
                std::ofstream(preferences) << "a file where the folder should be";
                const std::string before = contents(test.mainFile());
                expectLeftInPlace(test, home);
                EXPECT_EQ(contents(test.mainFile()), before) << "the file is left as it was";
                EXPECT_TRUE(test.keptFiles().empty());
                fs::remove(preferences);
            },
            true, allSchedules, 1 },
        { "no room for the salvage's copy of the file",
            [](DatabaseRepairTest& test, const std::string& home) {
                const std::string before = contents(test.mainFile());
                int copiesAsked = 0;
                setSalvageCopyHook([&](const std::string&) {
                    ++copiesAsked;
                    return false;
                });
                expectLeftInPlace(test, home);
                setSalvageCopyHook(nullptr);
                EXPECT_EQ(copiesAsked, 1);
                EXPECT_EQ(contents(test.mainFile()), before) << "not replaced by the package's empty copy";
                EXPECT_TRUE(test.keptFiles().empty());
            },
            true, allSchedules, 1 },
        { "killed once the refresh is asked", killedAt(Step::RefreshRequested), true, allSchedules, 1 },
        { "killed once the rows are salvaged", killedAt(Step::Salvaged), true, allSchedules, 1 },
        // The next start puts the salvaged copy in place and tells what the
        // repair found, as the repair itself would have.
        { "killed once the file is set aside", killedAt(Step::SetAside), true, allSchedules, 1 },
        { "killed between the file's move and its log's",
            [killedAt](DatabaseRepairTest& test, const std::string& home) {
                killedAt(Step::SetAside)(test, home);
                std::ofstream(test.mainFile() + "-wal") << "log";
            },
            true, allSchedules, 1, true },
        { "killed once the new file is in place", killedAt(Step::InPlace), false, allSchedules, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = damagedHome();
        c.firstStart(*this, home);
        Launch next(home, package(), 1356055200.0 + 60);
        DatabaseManager manager;
        manager.connectToDBCalDaymark();
        const auto repairs = DatabaseManager::takeRepairs();
        ASSERT_EQ(repairs.size(), c.repairedThen ? 1u : 0u);
        if (c.repairedThen) {
            EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::Replaced);
            EXPECT_TRUE(repairs[0].salvaged);
            EXPECT_EQ(keptFiles(), std::vector<std::string> { repairs[0].keptAs });
            EXPECT_EQ(repairs[0].schedules, liveAmong(kStoredSchedules));
            EXPECT_EQ(repairs[0].notes, liveAmong(kStoredNotes));
            EXPECT_EQ(repairs[0].calendars, liveAmong(kStoredCalendars));
            EXPECT_FALSE(repairs[0].problem.empty());
            if (c.logLeftBeside) {
                EXPECT_EQ(contents(repairs[0].keptAs + "-wal"), "log");
                EXPECT_NE(contents(mainFile() + "-wal"), "log") << "a damaged file's log replayed onto the salvage";
            }
        }
        EXPECT_FALSE(fs::exists(mainFile() + ".salvage.found"));
        const auto refresh = NSUserDefaults::standardUserDefaults().arrayForKey(DatabaseManager::kRefreshFromServerKey);
        ASSERT_TRUE(refresh) << "the next sync still refreshes from the server";
        EXPECT_EQ(refresh->size(), 3u);
        EXPECT_EQ(statesIn(next.mainFile(), "schedule").size(), std::size_t(c.schedulesThen));
        EXPECT_EQ(keptFiles().size(), c.keptFiles);
        for (const char* leftover : { ".salvage", ".salvage.reading" })
            EXPECT_FALSE(fs::exists(mainFile() + leftover)) << leftover;
    }
}

// Runs fn in a forked child none of whose files can grow past `room` bytes,
// as on a disk with no more room than that; whether fn answered true.
bool answersInChildWithRoomFor(std::uintmax_t room, const std::function<bool()>& fn)
{
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { room, room };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DatabaseRepairTest, WithoutRoomForTheSalvagedRowsTheFileStaysForAStartWithRoom)
{
    // A store with a sound header (read where it is) whose schedules are
    // cut off their b-tree's broken root: they are all salvaged from the
    // pages, into a file as large as theirs.
    const std::string home = damagedHome();
    fs::remove(mainFile());
    makeUserDatabase(package(), mainFile());
    addLongSchedules(mainFile());
    const std::int64_t root = numberIn(mainFile(), "SELECT rootpage FROM sqlite_master WHERE name = 'schedule'");
    const std::uintmax_t pageSize = pageSizeOf(mainFile());
    overwrite(mainFile(), (root - 1) * pageSize, pageSize, '\0');
    const std::string before = contents(mainFile());
    const std::uintmax_t room = fs::file_size(packageFile(DatabaseManager::kCalDaymarkFile)) + 64 * 1024;
    ASSERT_LT(room * 4, before.size());

    EXPECT_TRUE(answersInChildWithRoomFor(room, [&] {
        LogCapture log;
        Launch launch(home, package());
        DatabaseManager().connectToDBCalDaymark();
        auto repairs = DatabaseManager::takeRepairs();
        // The log says what the failing write met, not what SQLite says
        // after the statements that ran since.
        bool namesTheFailure = false;
        for (const std::string& line : log.lines())
            namesTheFailure = namesTheFailure
                || (line.starts_with("Salvage: the rows cannot be written (")
                    && line.find("not an error") == std::string::npos && line.find(", code 0)") == std::string::npos);
        return repairs.size() == 1 && repairs[0].outcome == DatabaseRepair::Outcome::LeftInPlace
            && repairs[0].keptAs.empty() && namesTheFailure;
    }));
    EXPECT_EQ(contents(mainFile()), before) << "not replaced by the package's empty copy";
    EXPECT_TRUE(keptFiles().empty());
    for (const char* leftover : { ".salvage", ".salvage.reading" })
        EXPECT_FALSE(fs::exists(mainFile() + leftover)) << leftover;

    Launch next(home, package());
    DatabaseManager manager;
    manager.connectToDBCalDaymark();
    auto repairs = DatabaseManager::takeRepairs();
    ASSERT_EQ(repairs.size(), 1u);
    EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::Replaced);
    EXPECT_EQ(statesIn(mainFile(), "schedule").size(), std::size_t(kStoredSchedules + kLongSchedules));
    EXPECT_EQ(repairs[0].schedules, liveAmong(kStoredSchedules) + liveAmong(kLongSchedules));
}

TEST_F(DatabaseRepairTest, WithoutThePackagesCopyTheRepairSaysSoAndTheNextStartCopiesIt)
{
    const std::string home = damagedHome();
    const std::string shipped = contents(packageFile(DatabaseManager::kCalDaymarkFile));
    removePackageFile(DatabaseManager::kCalDaymarkFile);
    {
        Launch launch(home, package());
        EXPECT_FALSE(DatabaseManager().connectToDBCalDaymark());
        auto repairs = DatabaseManager::takeRepairs();
        ASSERT_EQ(repairs.size(), 1u);
        EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::NoPackageCopy);
        EXPECT_EQ(keptFiles(), std::vector<std::string> { repairs[0].keptAs });
        EXPECT_TRUE(NSUserDefaults::standardUserDefaults().arrayForKey(DatabaseManager::kRefreshFromServerKey));
    }
    writeToFile(shipped, packageFile(DatabaseManager::kCalDaymarkFile), true);
    Launch next(home, package());
    EXPECT_TRUE(DatabaseManager().connectToDBCalDaymark());
    EXPECT_TRUE(DatabaseManager::takeRepairs().empty());
}

TEST_F(DatabaseRepairTest, OnlyAStartAfterAnUncleanEndReadsTheWholeFile)
{
    const std::string home = damagedHome();
    fs::remove(mainFile());
    makeUserDatabase(package(), mainFile());
    {
        SqliteDatabase db(mainFile());
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.beginTransaction());
        for (int i = 0; i < 8000; ++i)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule (uuid, title) VALUES (?, ?)",
                { Value("more-" + std::to_string(i)), Value(std::string(200, 'm')) }));
        ASSERT_TRUE(db.commit());
    }
    const std::uintmax_t pages = fs::file_size(mainFile()) / pageSizeOf(mainFile());
    ASSERT_GT(pages, 100u);
    // What the check of one start reads of the main database.
    auto pagesReadByTheCheck = [&] {
        const test::DiskCounts before = test::CountingVfs::now();
        Launch launch(home, package());
        EXPECT_TRUE(DatabaseManager().connectToDBCalDaymark());
        EXPECT_TRUE(DatabaseManager::takeRepairs().empty());
        return (test::CountingVfs::now() - before).databaseReads;
    };
    struct Case {
        const char* name;
        std::function<void()> earlierRun;
        bool wholeFile;
    };
    const Case cases[] = {
        { "a first start on the home", [] {}, true },
        { "after a clean exit", [] {}, false },
        { "after a run that was killed",
            [&] {
                ASSERT_TRUE(test::killedInChild([&] {
                    Launch launch(home, package());
                    CalendarManager manager;
                    manager.listAllScheduleIds();
                    ::raise(SIGKILL);
                }));
            },
            true },
        { "after a clean exit again", [] {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.earlierRun();
        const std::int64_t read = pagesReadByTheCheck();
        if (c.wholeFile)
            EXPECT_GE(read, static_cast<std::int64_t>(pages * 9 / 10));
        else
            EXPECT_LT(read, static_cast<std::int64_t>(pages / 10));
    }
}

// Breaks a page of the schedules' uuid index: a start after a clean exit,
// which reads only the first rows of each table, does not see it; a check
// of the whole file does.
void breakAnIndexPage(const std::string& path)
{
    const auto pages = leafPages(path, "unique_schedule_uuid_index");
    ASSERT_FALSE(pages.empty());
    overwrite(path, (pages.back().number - 1) * pageSizeOf(path), pageSizeOf(path));
}

// One run of the program on the home: it opens the main database and, when
// asked, reads the rest of it in the background to the end. The repairs
// its start made.
std::vector<DatabaseRepair> runOnce(DatabaseRepairTest& test, const std::string& home, bool checkCompletes)
{
    Launch launch(home, test.package());
    DatabaseManager manager;
    EXPECT_TRUE(manager.connectToDBCalDaymark());
    if (checkCompletes) {
        DatabaseManager::checkWholeFileInBackground();
        DatabaseManager::waitForWholeFileCheck();
    }
    return DatabaseManager::takeRepairs();
}

TEST_F(DatabaseRepairTest, DamageMadeAfterACleanExitIsRepairedBySecondStartAtTheLatest)
{
    struct Case {
        const char* name;
        // Whether the first start after the damage reads the whole file in
        // the background before it ends.
        bool checkCompletes;
    };
    const Case cases[] = { { "the first start finds it in the background", true },
        { "the first start ends before its check", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = damagedHome();
        fs::remove(mainFile());
        makeUserDatabase(package(), mainFile());
        const auto stored = statesIn(mainFile(), "schedule");
        EXPECT_TRUE(runOnce(*this, home, false).empty());
        ASSERT_TRUE(fs::exists(mainFile() + DatabaseManager::kCleanExitSuffix)) << "a clean exit";

        breakAnIndexPage(mainFile());
        EXPECT_TRUE(runOnce(*this, home, c.checkCompletes).empty()) << "the start path reads only the first pages";
        EXPECT_FALSE(fs::exists(mainFile() + DatabaseManager::kCleanExitSuffix));
        auto repairs = runOnce(*this, home, false);
        ASSERT_EQ(repairs.size(), 1u);
        EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::Replaced);
        EXPECT_EQ(statesIn(mainFile(), "schedule"), stored) << "every row, with its sync state";
        EXPECT_EQ(SqliteDatabase::damageOf(mainFile()), std::nullopt);
    }
}

// The main database at path as a run killed with its last commit still in
// the log leaves it: the log beside it, and no shared memory.
void leaveALog(const std::string& path)
{
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeStatements("PRAGMA wal_autocheckpoint=0"));
        ASSERT_TRUE(db.executeUpdate("INSERT INTO note (title, owner_id, uuid) VALUES ('在日志里', 0, 'logged')"));
        fs::copy_file(path, path + ".copy");
        fs::copy_file(path + "-wal", path + ".copy-wal");
    }
    fs::rename(path + ".copy", path);
    fs::rename(path + ".copy-wal", path + "-wal");
    fs::remove(path + "-shm");
}

// The mark spares a start the whole-file check only when the run that
// wrote it read the whole file itself and no other run opened the file
// after it did; whether a start trusted it shows in damage that only the
// whole-file check sees.
TEST_F(DatabaseRepairTest, OnlyARunThatReadTheWholeFileLeavesTheMarkAndOnlyForItself)
{
    const std::string mark = mainFile() + DatabaseManager::kCleanExitSuffix;
    const std::string openedBy = mainFile() + DatabaseManager::kOpenedBySuffix;
    struct Case {
        const char* name;
        // What happens on the home after a run that left the mark.
        std::function<void(DatabaseRepairTest&, const std::string& home)> then;
        bool marked;
    };
    const Case cases[] = {
        { "nothing", [](DatabaseRepairTest&, const std::string&) {}, true },
        { "a run whose check in the background completed",
            [](DatabaseRepairTest& test, const std::string& home) { runOnce(test, home, true); }, true },
        { "a run that ended before its check",
            [](DatabaseRepairTest& test, const std::string& home) { runOnce(test, home, false); }, false },
        { "a run during which another program opened the file",
            [&](DatabaseRepairTest& test, const std::string& home) {
                Launch launch(home, test.package());
                ASSERT_TRUE(DatabaseManager().connectToDBCalDaymark());
                DatabaseManager::checkWholeFileInBackground();
                DatabaseManager::waitForWholeFileCheck();
                ASSERT_TRUE(writeFileAtomically(openedBy, "pid 1 run another"));
            },
            false },
        { "another program's mark",
            [&](DatabaseRepairTest&, const std::string&) { writeFileAtomically(mark, "pid 1 run another"); }, false },
        { "a mark that names no run", [&](DatabaseRepairTest&, const std::string&) { writeFileAtomically(mark, ""); },
            false },
        // A start after a run that was killed with its log beside the file,
        // whose read-only check finds no room for the log's shared memory:
        // it reads nothing, and neither does the check after the start.
        { "the check cannot open its file",
            [&](DatabaseRepairTest& test, const std::string& home) {
                leaveALog(test.mainFile());
                fs::remove(mark);
                EXPECT_TRUE(answersInChildWithRoomFor(16 * 1024, [&] {
                    Launch launch(home, test.package());
                    DatabaseManager().connectToDBCalDaymark();
                    bool told = false;
                    DatabaseManager::checkWholeFileInBackground([&] { told = true; });
                    DatabaseManager::waitForWholeFileCheck();
                    const auto repairs = DatabaseManager::takeRepairs();
                    return told && repairs.size() == 1 && repairs[0].outcome == DatabaseRepair::Outcome::Unchecked;
                })) << "told to make room";
            },
            false },
        // A run beside the one that holds the home (a screenshot), after
        // which the holder is killed.
        { "the home is locked by another process",
            [&](DatabaseRepairTest& test, const std::string& home) {
                // The holder's start: it takes the mark and names itself.
                fs::remove(mark);
                ASSERT_TRUE(writeFileAtomically(openedBy, "pid 1 run holder"));
                {
                    Launch launch(home, test.package());
                    DatabaseManager::setHoldsHome(false);
                    ASSERT_TRUE(DatabaseManager().connectToDBCalDaymark());
                    DatabaseManager::checkWholeFileInBackground();
                    DatabaseManager::waitForWholeFileCheck();
                }
                EXPECT_EQ(contents(openedBy), "pid 1 run holder") << "the run names itself nowhere";
            },
            false },
        // A file put in the store's place while the run had its own open
        // (a copy restored by hand, another program's repair).
        { "the file at the path is not the one this run opened",
            [&](DatabaseRepairTest& test, const std::string& home) {
                Launch launch(home, test.package());
                ASSERT_TRUE(DatabaseManager().connectToDBCalDaymark());
                DatabaseManager::checkWholeFileInBackground();
                DatabaseManager::waitForWholeFileCheck();
                fs::copy_file(test.mainFile(), test.mainFile() + ".other");
                fs::rename(test.mainFile() + ".other", test.mainFile());
            },
            false },
        { "a start that left a damaged file in place",
            [&](DatabaseRepairTest& test, const std::string& home) {
                breakAnIndexPage(test.mainFile());
                fs::remove(mark);
                const std::string preferences = home + "/Library/Preferences";
                fs::create_directories(preferences);
                fs::rename(preferences, preferences + ".away");
                std::ofstream(preferences) << "a file where the folder should be";
                auto repairs = runOnce(test, home, false);
                ASSERT_EQ(repairs.size(), 1u);
                EXPECT_EQ(repairs[0].outcome, DatabaseRepair::Outcome::LeftInPlace);
                fs::remove(preferences);
                fs::rename(preferences + ".away", preferences);
            },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = damagedHome();
        fs::remove(mainFile());
        makeUserDatabase(package(), mainFile());
        runOnce(*this, home, false);
        ASSERT_TRUE(fs::exists(mark));
        EXPECT_EQ(contents(mark), contents(openedBy)) << "the mark names the run that wrote it";
        EXPECT_TRUE(contents(mark).starts_with("pid "));

        c.then(*this, home);
        EXPECT_EQ(fs::exists(mark) && contents(mark) == contents(openedBy), c.marked);
        breakAnIndexPage(mainFile());
        EXPECT_EQ(runOnce(*this, home, false).size(), c.marked ? 0u : 1u)
            << (c.marked ? "the mark spares the start the whole file" : "the start reads the whole file");
    }
}
}
}
