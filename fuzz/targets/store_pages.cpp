// A damaged store read from its bytes, as the salvage reads the pages that
// its walk cannot reach: the input is the file, after a "\n----\n" mark its
// write-ahead log (empty for none), and after another, a damage done to the
// file: edits of 4 bytes of page number, 2 of offset in the page, 1 of
// length and that many bytes.
//
// Where the file (without a log) is a sound store of the package's tables,
// the salvage of the damaged copy is held to its rule against it: every
// schedule, note and calendar whose cell lies on a leaf that the damage
// left as it was, and the freelist does not name, is kept (whole or in
// part) or counted lost; and a kept row whose chain's pages still hold its
// bytes (their next-page numbers aside) has every value it kept as the
// sound file holds it.
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DatabaseSalvage.h"
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sqlite3.h>

namespace {

using namespace daymark;

// A row read whole over overflow pages: where its cell is, and what it read.
struct ChainedRow {
    std::uint32_t leaf { 0 };
    std::size_t cellOffset { 0 };
    std::vector<std::uint32_t> pages;
    std::vector<StoredValue> values;
};

bool sameValues(const std::vector<StoredValue>& a, const std::vector<StoredValue>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StoredValue& x, const StoredValue& y) {
        return x.kind == y.kind && x.integer == y.integer && std::memcmp(&x.real, &y.real, sizeof x.real) == 0
            && x.bytes == y.bytes;
    });
}

std::uint32_t nextNamedBy(const std::string& file, std::uint32_t pageSize, std::uint32_t page)
{
    const std::size_t at = std::size_t(page - 1) * pageSize;
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < 4; ++i)
        next = (next << 8) | (at + i < file.size() ? static_cast<unsigned char>(file[at + i]) : 0);
    return next;
}

// Whether a run of pages of `pool` ending in 0, `length` long, begins at
// one of `starts`.
bool runOfLength(const std::string& file, std::uint32_t pageSize, const std::set<std::uint32_t>& starts,
    const std::set<std::uint32_t>& pool, std::size_t length)
{
    for (std::uint32_t start : starts) {
        std::set<std::uint32_t> seen;
        for (std::uint32_t at = start; pool.count(at) && seen.insert(at).second;) {
            at = nextNamedBy(file, pageSize, at);
            if (at == 0 && seen.size() == length)
                return true;
        }
    }
    return false;
}

// Points the first overflow page of one row read whole at a page of
// another's chain, when the two need different numbers of pages from
// there and no page that nothing reaches could pass for the second row's
// tail: the second row must still read whole, with the same values, and
// the first one broken. `unreached`: the pages that no leaf, freelist or
// row read takes (more than those the reader finds unreached).
void pointOneChainIntoAnother(const std::string& file, DatabasePages& pages, const std::vector<ChainedRow>& rows,
    const std::set<std::uint32_t>& unreached)
{
    const std::uint32_t pageSize = pages.pageSize();
    for (const ChainedRow& damaged : rows) {
        if (damaged.pages.size() < 2)
            continue;
        const std::set<std::uint32_t> tail(damaged.pages.begin() + 1, damaged.pages.end());
        for (const ChainedRow& other : rows) {
            for (std::size_t met = 0; &other != &damaged && met < other.pages.size(); ++met) {
                const std::size_t otherNeeds = other.pages.size() - met;
                if (otherNeeds == damaged.pages.size() - 1)
                    continue;
                std::set<std::uint32_t> starts = unreached;
                starts.insert(damaged.pages[1]);
                std::set<std::uint32_t> pool = unreached;
                pool.insert(tail.begin(), tail.end());
                pool.insert(other.pages.begin() + static_cast<std::ptrdiff_t>(met), other.pages.end());
                if (runOfLength(file, pageSize, starts, pool, otherNeeds))
                    continue;
                // Nor may a page that nothing reaches name a page of the
                // other's chain past its first: that chain would have
                // skipped it.
                const std::set<std::uint32_t> laterPages(other.pages.begin() + 1, other.pages.end());
                if (std::any_of(pool.begin(), pool.end(), [&](std::uint32_t page) {
                        return !laterPages.count(page) && laterPages.count(nextNamedBy(file, pageSize, page));
                    }))
                    continue;
                std::string changed = file;
                const std::uint32_t next = other.pages[met];
                const std::size_t at = std::size_t(damaged.pages[0] - 1) * pageSize;
                for (std::size_t i = 0; i < 4; ++i)
                    changed[at + i] = static_cast<char>(next >> (8 * (3 - i)));
                const std::string path = World::current().documentsPath() + "/pages-met.sqlite";
                writeToFile(changed, path, false);
                DatabasePages after(path, DatabasePages::KnownPageSize { static_cast<int>(pageSize) });
                auto rowAt = [&](const ChainedRow& row) {
                    std::optional<StoredRow> found;
                    for (StoredRow& read : after.leafRows(row.leaf).value_or(std::vector<StoredRow> {})) {
                        if (read.cellOffset == row.cellOffset)
                            found = std::move(read);
                    }
                    return found;
                };
                const std::optional<StoredRow> intact = rowAt(other);
                fuzz::fuzzCheck(intact && intact->whole && sameValues(intact->values, other.values),
                    "a row whose chain another row's damaged chain runs into reads whole");
                const std::optional<StoredRow> broken = rowAt(damaged);
                fuzz::fuzzCheck(!broken || !broken->whole, "a chain run into another's reads as broken");
                return;
            }
        }
    }
}

// The file with the edits of `damage` made to it (those past its end left
// out).
std::string damaged(std::string file, std::string_view damage)
{
    const std::size_t pageSize = file.size() >= 18
        ? ((std::size_t(static_cast<unsigned char>(file[16])) << 8) | static_cast<unsigned char>(file[17]))
        : 0;
    const std::size_t size = pageSize == 1 ? 65536 : pageSize;
    for (std::size_t at = 0; size && at + 7 <= damage.size();) {
        std::uint32_t page = 0;
        for (std::size_t i = 0; i < 4; ++i)
            page = (page << 8) | static_cast<unsigned char>(damage[at + i]);
        const std::size_t offset = (std::size_t(static_cast<unsigned char>(damage[at + 4])) << 8)
            | static_cast<unsigned char>(damage[at + 5]);
        const std::size_t length = static_cast<unsigned char>(damage[at + 6]);
        at += 7;
        const std::string_view bytes = damage.substr(at, length);
        at += bytes.size();
        const std::size_t place = (std::size_t(page) - 1) * size + offset;
        if (page >= 1 && offset < size && place + bytes.size() <= file.size() && offset + bytes.size() <= size)
            file.replace(place, bytes.size(), bytes);
    }
    return file;
}

// One row of a sound store, as SQLite reads it: its values by column.
using SoundRow = std::vector<std::string>;

// A value as text that tells its kind: "n" for NULL, "i…", "r…", "t…", "b…".
std::string valueText(sqlite3_stmt* row, int column)
{
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
        return "n";
    case SQLITE_INTEGER:
        return "i" + std::to_string(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: {
        const double real = sqlite3_column_double(row, column);
        return "r" + std::string(reinterpret_cast<const char*>(&real), sizeof real);
    }
    default: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
        const std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
        return (sqlite3_column_type(row, column) == SQLITE_TEXT ? "t" : "b") + text;
    }
    }
}

// The rows of `table` (rowid -> every column of `columns`, in order).
std::map<std::int64_t, SoundRow> rowsOf(sqlite3* db, const std::string& table, const std::vector<std::string>& columns)
{
    std::string sql = "SELECT rowid";
    for (const std::string& column : columns)
        sql += ", \"" + column + "\"";
    sql += " FROM \"" + table + "\"";
    std::map<std::int64_t, SoundRow> rows;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) {
            SoundRow row;
            for (int i = 1; i <= static_cast<int>(columns.size()); ++i)
                row.push_back(valueText(query, i));
            rows[sqlite3_column_int64(query, 0)] = std::move(row);
        }
    }
    sqlite3_finalize(query);
    return rows;
}

std::vector<std::string> textsOf(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> texts;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            texts.emplace_back(text ? text : "");
        }
    }
    sqlite3_finalize(query);
    return texts;
}

// Whether the store at path reads as sound to SQLite, with every page in a
// b-tree (no free page that a damage could bring back as a stale copy).
bool soundStore(sqlite3* db)
{
    return textsOf(db, "PRAGMA integrity_check") == std::vector<std::string> { "ok" }
    && textsOf(db, "PRAGMA freelist_count") == std::vector<std::string> { "0" }
    && textsOf(db, "PRAGMA journal_mode") != std::vector<std::string> { "wal" };
}

// The salvage of `damagedFile` (the sound `soundFile` after its damage)
// held to its rule.
void checkTheSalvageRule(const std::string& soundFile, const std::string& damagedFile)
{
    const std::string directory = World::current().documentsPath();
    const std::string sound = directory + "/rule-sound.sqlite";
    const std::string broken = directory + "/rule-damaged.sqlite";
    const std::string fresh = directory + "/rule-fresh.sqlite";
    for (const std::string& path : { sound, broken, fresh }) {
        for (const char* suffix : { "", "-wal", "-shm", "-journal", ".reading" })
            std::filesystem::remove(path + suffix);
    }
    writeToFile(soundFile, sound, false);
    sqlite3* source = nullptr;
    const bool opened = sqlite3_open_v2(sound.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    const char* tables[] = { "schedule", "note", "calendar" };
    std::map<std::string, std::vector<std::string>> columns;
    std::map<std::string, std::map<std::int64_t, SoundRow>> rows;
    std::map<std::string, std::uint32_t> roots;
    bool usable = opened && soundStore(source);
    for (const char* table : tables) {
        if (!usable)
            break;
        columns[table] = textsOf(source, std::string("SELECT name FROM pragma_table_info('") + table + "')");
        const auto root
            = textsOf(source, std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + table + "'");
        usable = !columns[table].empty() && root.size() == 1;
        if (usable) {
            roots[table] = static_cast<std::uint32_t>(std::stoul(root[0]));
            rows[table] = rowsOf(source, table, columns[table]);
        }
    }
    const int pageSize = usable ? std::stoi(textsOf(source, "PRAGMA page_size").at(0)) : 0;
    sqlite3_close(source);
    const std::string package = NSBundle::mainBundle().resourcePath() + "/" + DatabaseManager::kCalDaymarkFile;
    if (!usable || !std::filesystem::exists(package))
        return;
    writeToFile(damagedFile, broken, false);
    DatabasePages before(sound, DatabasePages::KnownPageSize { pageSize });
    DatabasePages after(broken, pageSize);
    // Read under another page size, no leaf of the sound file is one.
    if (static_cast<int>(after.pageSize()) != pageSize)
        return;
    const std::set<std::uint32_t> freed = after.freePages();
    auto samePage = [&](std::uint32_t page, std::size_t from) {
        const std::size_t at = std::size_t(page - 1) * std::size_t(pageSize) + from;
        const std::size_t length = std::size_t(pageSize) - from;
        return at + length <= soundFile.size() && at + length <= damagedFile.size()
            && soundFile.compare(at, length, damagedFile, at, length) == 0;
    };
    // Rowids by how many pages of each file hold a cell of theirs: one that
    // the damage put on more pages may be kept from another of them.
    auto pagesHolding = [](DatabasePages& pages) {
        std::map<std::int64_t, int> holding;
        for (std::uint32_t number = 1; number <= pages.pageCount(); ++number) {
            std::set<std::int64_t> here;
            for (const StoredRow& row : pages.leafRows(number).value_or(std::vector<StoredRow> {}))
                here.insert(row.rowid);
            for (std::int64_t rowid : here)
                ++holding[rowid];
        }
        return holding;
    };
    const std::map<std::int64_t, int> holdingBefore = pagesHolding(before);
    std::map<std::int64_t, int> holdingAfter = pagesHolding(after);
    // The overflow pages of every row of the sound file (of any table), by
    // the row that has them, and where each row's chain now leads: the
    // pages its cell and the damaged pages name, in order, as far as it
    // needs and no further than the file.
    auto nextIn = [&](const std::string& file, std::uint32_t page) {
        std::uint32_t next = 0;
        const std::size_t at = std::size_t(page - 1) * std::size_t(pageSize);
        for (std::size_t i = 0; i < 4; ++i)
            next = (next << 8) | (at + i < file.size() ? static_cast<unsigned char>(file[at + i]) : 0);
        return next;
    };
    std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> ownerOf;
    std::map<std::pair<std::uint32_t, std::size_t>, std::set<std::uint32_t>> leadsTo;
    for (std::uint32_t number = 1; number <= before.pageCount(); ++number) {
        for (const StoredRow& row : before.leafRows(number).value_or(std::vector<StoredRow> {})) {
            if (row.overflowPages.empty())
                continue;
            const std::pair<std::uint32_t, std::size_t> cell { number, row.cellOffset };
            for (std::uint32_t page : row.overflowPages)
                ownerOf[page] = cell;
            std::set<std::uint32_t>& path = leadsTo[cell];
            // A cell the damage changed leads nowhere known.
            if (!samePage(number, 0))
                continue;
            const std::size_t pointer
                = std::size_t(number - 1) * std::size_t(pageSize) + row.cellOffset + row.cellLength - 4;
            std::uint32_t next = 0;
            for (std::size_t i = 0; i < 4; ++i)
                next = (next << 8) | static_cast<unsigned char>(damagedFile[pointer + i]);
            for (std::size_t taken = 0; next >= 1 && next <= before.pageCount() && taken < row.overflowPages.size() + 1
                 && path.insert(next).second;
                 ++taken)
                next = nextIn(damagedFile, next);
        }
    }
    // Whether the chain of the row whose cell is there now leads into a
    // page of another row's that no longer leads there itself: two damages
    // that leave a run of pages nothing else reaches, which no reading of
    // the file tells from the row's own.
    auto intoAnOrphanedPage = [&](const std::pair<std::uint32_t, std::size_t>& cell) {
        const std::set<std::uint32_t>& path = leadsTo[cell];
        return std::any_of(path.begin(), path.end(), [&](std::uint32_t page) {
            auto owner = ownerOf.find(page);
            return owner != ownerOf.end() && owner->second != cell && !leadsTo[owner->second].count(page);
        });
    };
    std::filesystem::copy_file(package, fresh);
    const SalvagedRows salvaged = salvageRows(broken, fresh);
    if (!salvaged.written)
        return;
    sqlite3* kept = nullptr;
    sqlite3_open_v2(fresh.c_str(), &kept, SQLITE_OPEN_READONLY, nullptr);
    int unaccounted = 0;
    for (const char* table : tables) {
        const std::vector<std::string> keptColumns
            = textsOf(kept, std::string("SELECT name FROM pragma_table_info('") + table + "')");
        std::vector<std::string> shared;
        for (const std::string& column : columns[table]) {
            if (std::find(keptColumns.begin(), keptColumns.end(), column) != keptColumns.end())
                shared.push_back(column);
        }
        const auto keptRows = rowsOf(kept, table, shared);
        std::map<std::string, std::string> defaults;
        for (const std::string& column : shared) {
            const auto declared = textsOf(kept,
                std::string("SELECT ifnull(dflt_value, 'NULL') FROM pragma_table_info('") + table + "') WHERE name = '"
                    + column + "'");
            sqlite3_stmt* value = nullptr;
            if (!declared.empty()
                && sqlite3_prepare_v2(kept, ("SELECT " + declared[0]).c_str(), -1, &value, nullptr) == SQLITE_OK
                && sqlite3_step(value) == SQLITE_ROW)
                defaults[column] = valueText(value, 0);
            sqlite3_finalize(value);
        }
        const std::set<std::int64_t>& lost
            = salvaged.lostIds.count(table) ? salvaged.lostIds.at(table) : std::set<std::int64_t> {};
        const std::set<std::int64_t>& partial
            = salvaged.partialIds.count(table) ? salvaged.partialIds.at(table) : std::set<std::int64_t> {};
        for (std::uint32_t leaf : before.tableTree(roots[table]).leaves) {
            if (!samePage(leaf, 0) || freed.count(leaf))
                continue;
            for (const StoredRow& row : before.leafRows(leaf).value_or(std::vector<StoredRow> {})) {
                const auto source = rows[table].find(row.rowid);
                if (source == rows[table].end())
                    continue;
                const auto found = keptRows.find(row.rowid);
                fuzz::fuzzCheck(found == keptRows.end() || !lost.count(row.rowid), "a row both kept and counted lost");
                if (found == keptRows.end()) {
                    unaccounted += lost.count(row.rowid) ? 0 : 1;
                    continue;
                }
                // Its own bytes, as the sound file holds them, wherever its
                // chain now leads.
                const bool ownBytes = holdingAfter[row.rowid] <= holdingBefore.at(row.rowid)
                    && !intoAnOrphanedPage({ leaf, row.cellOffset })
                    && std::all_of(row.overflowPages.begin(), row.overflowPages.end(),
                        [&](std::uint32_t page) { return samePage(page, 4); });
                for (std::size_t i = 0; ownBytes && i < shared.size(); ++i) {
                    const auto place = std::find(columns[table].begin(), columns[table].end(), shared[i]);
                    const std::string& was = source->second[static_cast<std::size_t>(place - columns[table].begin())];
                    const std::string& is = found->second[i];
                    fuzz::fuzzCheck(is == was || (partial.count(row.rowid) && is == defaults[shared[i]]),
                        "a kept value is not the row's own");
                }
            }
        }
    }
    sqlite3_close(kept);
    fuzz::fuzzCheck(unaccounted <= salvaged.unplaced, "a row on a whole leaf is neither kept nor counted lost");
}

}

DAYMARK_FUZZ_TARGET(store_pages)
{
    using namespace daymark;
    const std::vector<std::string_view> parts = fuzz::partsOf(fuzz::textOf(data, size), 3);
    const std::string path = World::current().documentsPath() + "/pages.sqlite";
    std::filesystem::create_directories(World::current().documentsPath());
    const std::string sound(parts.empty() ? std::string_view() : parts[0]);
    const std::string file = parts.size() > 2 ? damaged(sound, parts[2]) : sound;
    writeToFile(file, path, false);
    const bool withLog = parts.size() > 1 && !parts[1].empty();
    if (withLog)
        writeToFile(std::string(parts[1]), path + "-wal", false);
    else
        std::filesystem::remove(path + "-wal");
    std::size_t bytesOnDisk = file.size() + (withLog ? parts[1].size() : 0);
    DatabasePages pages(path, 512);
    const DatabasePages::Tree schema = pages.tableTree(1);
    const std::set<std::uint32_t> free = pages.freePages();
    for (std::uint32_t leaf : schema.leaves)
        fuzz::fuzzCheck(pages.leafRows(leaf).has_value(), "a leaf the schema's b-tree reaches reads as a leaf");
    // Every page, up to a bound that keeps one input quick; the free ones
    // are stale, and the salvage leaves them out.
    std::set<std::uint32_t> leaves;
    std::set<std::uint32_t> overflowPages;
    std::vector<ChainedRow> chained;
    for (std::uint32_t number = 1; number <= std::min<std::uint32_t>(pages.pageCount(), 256); ++number) {
        std::optional<std::vector<StoredRow>> rows;
        if (free.count(number) || !(rows = pages.leafRows(number)))
            continue;
        leaves.insert(number);
        std::vector<std::pair<std::size_t, std::size_t>> cells;
        std::size_t held = 0;
        for (const StoredRow& row : *rows) {
            fuzz::fuzzCheck(!row.whole || !row.values.empty(), "a record holds a value");
            cells.emplace_back(row.cellOffset, row.cellOffset + row.cellLength);
            for (const StoredValue& value : row.values)
                held += value.bytes.size();
            for (std::uint32_t page : row.overflowPages)
                fuzz::fuzzCheck(overflowPages.insert(page).second, "two rows read the same overflow page");
            if (row.whole && !row.overflowPages.empty() && chained.size() < 8)
                chained.push_back({ number, row.cellOffset, row.overflowPages, row.values });
        }
        fuzz::fuzzCheck(held <= bytesOnDisk, "a page's rows hold more than the file");
        std::sort(cells.begin(), cells.end());
        for (std::size_t i = 1; i < cells.size(); ++i)
            fuzz::fuzzCheck(cells[i].first >= cells[i - 1].second, "two rows of a page share a cell");
    }
    for (std::uint32_t page : overflowPages) {
        fuzz::fuzzCheck(!leaves.count(page) && !free.count(page), "a row read from a b-tree's page or a free one");
        fuzz::fuzzCheck(std::find(schema.leaves.begin(), schema.leaves.end(), page) == schema.leaves.end(),
            "a row read from the schema's page");
    }
    // Every page was weighed above, and none comes from a log.
    if (!withLog && pages.pageCount() <= 256 && chained.size() >= 2) {
        std::set<std::uint32_t> unreached;
        for (std::uint32_t number = 2; number <= pages.pageCount(); ++number) {
            if (!free.count(number) && !leaves.count(number) && !overflowPages.count(number))
                unreached.insert(number);
        }
        pointOneChainIntoAnother(file, pages, chained, unreached);
    }
    if (!withLog)
        checkTheSalvageRule(sound, file);
}
