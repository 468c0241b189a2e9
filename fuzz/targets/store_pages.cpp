// A damaged store read from its bytes, as the salvage reads the pages that
// its walk cannot reach: the input is the file, and after a "\n----\n"
// mark, its write-ahead log.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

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

}

DAYMARK_FUZZ_TARGET(store_pages)
{
    using namespace daymark;
    const std::vector<std::string_view> parts = fuzz::partsOf(fuzz::textOf(data, size), 2);
    const std::string path = World::current().documentsPath() + "/pages.sqlite";
    std::filesystem::create_directories(World::current().documentsPath());
    writeToFile(std::string(parts.empty() ? std::string_view() : parts[0]), path, false);
    if (parts.size() > 1)
        writeToFile(std::string(parts[1]), path + "-wal", false);
    else
        std::filesystem::remove(path + "-wal");
    std::size_t bytesOnDisk = 0;
    for (std::string_view part : parts)
        bytesOnDisk += part.size();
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
    if (parts.size() == 1 && pages.pageCount() <= 256 && chained.size() >= 2) {
        std::set<std::uint32_t> unreached;
        for (std::uint32_t number = 2; number <= pages.pageCount(); ++number) {
            if (!free.count(number) && !leaves.count(number) && !overflowPages.count(number))
                unreached.insert(number);
        }
        pointOneChainIntoAnother(std::string(parts[0]), pages, chained, unreached);
    }
}
