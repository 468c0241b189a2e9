// A damaged store read from its bytes, as the salvage reads the pages that
// its walk cannot reach: the input is the file, and after a "\n----\n"
// mark, its write-ahead log.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <filesystem>
#include <set>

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
}
