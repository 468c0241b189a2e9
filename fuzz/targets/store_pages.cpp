// A damaged store read from its bytes, as the salvage reads the pages that
// its walk cannot reach: the input is the file, and after a "\n----\n"
// mark, its write-ahead log.
#include "Library/CalendarLib/DatabasePages.h"
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <filesystem>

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
    DatabasePages pages(path, 512);
    const DatabasePages::Tree schema = pages.tableTree(1);
    pages.freePages();
    for (std::uint32_t leaf : schema.leaves)
        fuzz::fuzzCheck(pages.leafRows(leaf).has_value(), "a leaf the schema's b-tree reaches reads as a leaf");
    // Every page, up to a bound that keeps one input quick.
    for (std::uint32_t number = 1; number <= std::min<std::uint32_t>(pages.pageCount(), 256); ++number) {
        if (auto rows = pages.leafRows(number)) {
            for (const StoredRow& row : *rows)
                fuzz::fuzzCheck(!row.values.empty(), "a record holds a value");
        }
    }
}
