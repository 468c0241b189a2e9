#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/foundation/DatabasePages.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SqliteDatabaseQueue.h"
#include "plugins/festival/FestivalDownloadManager.h"
#include "tests/fakes/RawPeer.h"
#include "tests/plugins/FestivalDownloadSupport.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using namespace test;

// Packs made to harm, served through the download path like any other.
class FestivalHostilePackTest : public FestivalDownloadTest {
protected:
    static std::uintmax_t packsFolderBytes()
    {
        std::uintmax_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(FestivalDataManager::festivalPacksDirectory()))
            bytes += entry.file_size();
        return bytes;
    }
    static std::vector<std::string> packsFolder()
    {
        return NSFileManager::defaultManager()
            .contentsOfDirectoryAtPath(FestivalDataManager::festivalPacksDirectory())
            .value_or(std::vector<std::string> {});
    }
};

// Reading and writing the file format of SQLite.
std::uint32_t read32(const std::string& file, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(file[at + i]);
    return value;
}

void write32(std::string& file, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        file[at + i] = static_cast<char>(value >> (24 - 8 * i) & 0xff);
}

std::size_t read16(const std::string& file, std::size_t at)
{
    return static_cast<std::size_t>(static_cast<unsigned char>(file[at])) << 8
        | static_cast<unsigned char>(file[at + 1]);
}

// A varint of the format at that place: its value and its length.
std::pair<std::uint64_t, std::size_t> readVarint(const std::string& file, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(file[at + i]);
        if (i == 8)
            return { value << 8 | byte, 9 };
        value = value << 7 | (byte & 0x7f);
        if (!(byte & 0x80))
            return { value, i + 1 };
    }
    return { value, 9 };
}

// A new value in place of a three-byte varint, in three bytes again.
void writeVarint3(std::string& file, std::size_t at, std::uint64_t value)
{
    file[at] = static_cast<char>(0x80 | (value >> 14 & 0x7f));
    file[at + 1] = static_cast<char>(0x80 | (value >> 7 & 0x7f));
    file[at + 2] = static_cast<char>(value & 0x7f);
}

// The page size, from the file's header.
std::size_t pageSize(const std::string& file)
{
    const std::size_t size = read16(file, 16);
    return size == 1 ? 65536 : size;
}

std::size_t pageOffset(const std::string& file, std::uint32_t page)
{
    return (page - 1) * pageSize(file);
}

// The leaf pages of the table whose b-tree has its root on that page.
std::vector<std::uint32_t> leafPages(const std::string& file, std::uint32_t page)
{
    const std::size_t at = pageOffset(file, page);
    if (file[at] == 0x0d)
        return { page };
    std::vector<std::uint32_t> leaves;
    const std::size_t cells = read16(file, at + 3);
    for (std::size_t i = 0; i < cells; ++i) {
        const auto child = leafPages(file, read32(file, at + read16(file, at + 12 + 2 * i)));
        leaves.insert(leaves.end(), child.begin(), child.end());
    }
    const auto right = leafPages(file, read32(file, at + 8));
    leaves.insert(leaves.end(), right.begin(), right.end());
    return leaves;
}

// Every description row, whose text of 17,000 bytes overflows its page,
// made to state as many bytes more as `pages` overflow pages hold, with
// its first overflow page pointing to itself: reading the row reads that
// page again and again. The part of the row on its own page, and the
// overflow pointer at its end, stay where they are, since the stated
// length grows by whole overflow pages.
std::string loopingOverflows(std::string file, std::uint32_t root, std::uint64_t pages)
{
    const std::uint64_t usable = pageSize(file), minLocal = (usable - 12) * 32 / 255 - 23, maxLocal = usable - 35;
    const std::uint64_t extra = pages * (usable - 4);
    for (std::uint32_t leaf : leafPages(file, root)) {
        const std::size_t at = pageOffset(file, leaf);
        for (std::size_t i = 0, cells = read16(file, at + 3); i < cells; ++i) {
            const std::size_t cell = at + read16(file, at + 8 + 2 * i);
            const auto [payload, payloadLength] = readVarint(file, cell);
            const std::size_t record = cell + payloadLength + readVarint(file, cell + payloadLength).second;
            const std::uint64_t spill = minLocal + (payload - minLocal) % (usable - 4);
            const std::uint64_t local = spill <= maxLocal ? spill : minLocal;
            const std::uint32_t overflow = read32(file, record + local);
            // The record's header: its length, the id's type (one byte),
            // then the text's type in three bytes.
            const auto [textType, typeLength] = readVarint(file, record + 2);
            EXPECT_EQ(payloadLength, 3u);
            EXPECT_EQ(typeLength, 3u);
            writeVarint3(file, cell, payload + extra);
            writeVarint3(file, record + 2, textType + 2 * extra);
            write32(file, pageOffset(file, overflow), overflow);
        }
    }
    return file;
}

std::string rowsOf(const std::string& count, const std::string& insert)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + count + ") " + insert;
}

std::string everyDay(const std::string& count)
{
    return rowsOf(count, "INSERT INTO holiday SELECT i, '节' || i, 1356969600000 + i * 86400000, 0, i % 24 FROM n");
}

// A pack whose schema holds that many more indexes on the days' time,
// written straight into the schema table as a crafted file may hold them
// (made by SQLite, each would bring a page of its own, and the making
// would take as long as SQLite's reading of them does).
std::string indexedTimes(const std::string& count)
{
    return packBytes([&](SqliteDatabase& db) {
        EXPECT_TRUE(db.executeStatements("INSERT INTO holiday VALUES (1, 'a', 1356969600000, 0, 1); "
                                         "PRAGMA writable_schema=ON; "
            + rowsOf(count,
                "INSERT INTO sqlite_master SELECT 'index', 't' || i, 'holiday', 2, "
                "'CREATE INDEX t' || i || ' ON holiday (time)' FROM n")
            + "; PRAGMA writable_schema=OFF"));
    });
}

// A pack whose rows hold no more than that column (and the key): the
// other columns of each table are added after the rows, which then read
// as the added columns' defaults, from records of a byte or two. A pack
// of many rows, or of large defaults, in few bytes.
std::string rowsBeforeColumns(const std::string& table, const std::string& kept, const std::string& rows,
    const std::string& added, const std::string& between = "")
{
    return packBytes([&](SqliteDatabase& db) {
        EXPECT_TRUE(db.executeStatements("DROP TABLE " + table + "; CREATE TABLE " + table + " (" + kept + ");"
            + between + "BEGIN; " + rows + "; COMMIT; " + added));
    });
}

// Each pack is refused before it fills the packs' folder or takes more
// statements than the limits allow (the copy runs one per row), or is
// installed within them; nothing of a refused pack stays behind. Its
// schema is counted from its first pages before SQLite reads it, so that
// a schema of thousands of entries is refused after a few pages. Every
// pack here is within a download's bytes: each reaches the limit it is
// named for.
TEST_F(FestivalHostilePackTest, CraftedPacksAreRefusedOrInstalledWithinTheirBounds)
{
    struct Case {
        const char* name;
        std::function<std::string()> file;
        bool installed;
        std::uint64_t statements; // the most the download and install may start
        // Pages the install reads of the file itself before SQLite opens
        // it: the header's, then the schema's until past a pack's count
        // (none of a download refused for its length).
        std::uint64_t pages;
        // The statements the copy runs before it reaches its limit, for a
        // pack refused there.
        std::uint64_t copiedAtLeast { 0 };
    };
    const Case cases[] = {
        { "every day of ten years with its descriptions",
            [] {
                return packBytes([](SqliteDatabase& db) {
                    EXPECT_TRUE(db.executeStatements(everyDay("3650")
                        + "; " + rowsOf("24", "INSERT INTO description SELECT i, '描述' || i, NULL FROM n")));
                });
            },
            true, 3650 + 24 + 60, 2 },
        { "descriptions whose overflow pages point to themselves",
            [] {
                std::uint32_t root = 0;
                const std::string file = packBytes([&](SqliteDatabase& db) {
                    EXPECT_TRUE(db.executeStatements(
                        "INSERT INTO holiday VALUES (1, 'a', 1356969600000, 0, 1); "
                        + rowsOf("40", "INSERT INTO description SELECT i, hex(zeroblob(8500)), NULL FROM n")));
                    auto rows = db.executeQuery("SELECT rootpage FROM sqlite_master WHERE name = 'description'");
                    EXPECT_TRUE(rows.next());
                    root = static_cast<std::uint32_t>(rows.longLongIntForColumn("rootpage"));
                });
                // Each row then states 62,012 bytes (on pages of 4 KiB),
                // within what a value may be: 2.5 MB from a file of 700 KB.
                return loopingOverflows(file, root, 11);
            },
            false, 60, 2 },
        { "1,500 more indexes on the days' time, made by SQLite on pages of 512 bytes",
            [] {
                return packBytes([](SqliteDatabase& db) {
                    std::string indexes = "PRAGMA page_size=512; VACUUM; BEGIN; "
                                          "INSERT INTO holiday VALUES (1, 'a', 1356969600000, 0, 1);";
                    for (int i = 0; i < 1500; ++i)
                        indexes += "CREATE INDEX t" + std::to_string(i) + " ON holiday (time);";
                    EXPECT_TRUE(db.executeStatements(indexes + "COMMIT"));
                });
            },
            false, 60, 5 },
        { "10,000 more indexes on the days' time, within a download's bytes", [] { return indexedTimes("10000"); },
            false, 60, 3 },
        { "25,000 more indexes on the days' time", [] { return indexedTimes("25000"); }, false, 60, 0 },
        { "a description longer than a value may be",
            [] {
                return packBytes([](SqliteDatabase& db) {
                    EXPECT_TRUE(db.executeStatements("INSERT INTO holiday VALUES (1, 'a', 1356969600000, 0, 1); "
                                                     "INSERT INTO description VALUES (1, zeroblob(65537), NULL)"));
                });
            },
            false, 60, 2 },
        // Counted before a row is copied.
        { "more rows than a pack may have",
            [] {
                return rowsBeforeColumns("description", "id integer",
                    rowsOf("100001", "INSERT INTO description SELECT NULL FROM n"),
                    "ALTER TABLE description ADD COLUMN desc text; ALTER TABLE description ADD COLUMN url text");
            },
            false, 60, 2 },
        // The count reads the smaller b-tree: a time index that holds one
        // day of 100,001 (which a quick check does not compare) makes the
        // count say one; the copy counts again as it goes.
        { "more rows than a pack may copy, under an index that counts one",
            [] {
                return rowsBeforeColumns("holiday", "time integer",
                    rowsOf("100000", "INSERT INTO holiday SELECT NULL FROM n"),
                    "PRAGMA writable_schema=ON; INSERT INTO sqlite_master SELECT * FROM hidden; "
                    "PRAGMA writable_schema=RESET; DROP TABLE hidden; ALTER TABLE holiday ADD COLUMN id integer; "
                    "ALTER TABLE holiday ADD COLUMN name text; ALTER TABLE holiday ADD COLUMN cat_id integer; "
                    "ALTER TABLE holiday ADD COLUMN desc_id integer",
                    "CREATE INDEX holiday_time_index ON holiday (time); INSERT INTO holiday VALUES (NULL); "
                    "PRAGMA writable_schema=ON; CREATE TABLE hidden AS SELECT * FROM sqlite_master "
                    "WHERE name = 'holiday_time_index'; DELETE FROM sqlite_master WHERE name = 'holiday_time_index'; "
                    "PRAGMA writable_schema=RESET;");
            },
            false, 100'001 + 60, 2, 100'000 },
        // 150 descriptions that read as a default text of 60,000 bytes each:
        // 9 MB of values in a file of some 130 KB.
        { "more bytes than a pack may have",
            [] {
                return rowsBeforeColumns("description", "id integer",
                    rowsOf("150", "INSERT INTO description SELECT i FROM n"),
                    "ALTER TABLE description ADD COLUMN desc text DEFAULT '" + std::string(60'000, 'x')
                        + "'; ALTER TABLE description ADD COLUMN url text");
            },
            false, 150 + 60, 2, 139 },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = c.file();
        EXPECT_EQ(body.size() > std::size_t(FestivalDownloader::kMaximumPackSize), c.pages == 0)
            << "refused for its length only when longer than a download may be: " << body.size() << " bytes";
        const std::string path = "/packs/crafted-" + std::to_string(++number) + ".sqlite";
        peer.route(path, FakeReply::text(body, "application/octet-stream"));
        const auto folder = packsFolder();
        const std::uintmax_t folderBytes = packsFolderBytes();
        const std::string name = "造" + std::to_string(number);
        RecordingDownloadDelegate recorder;
        const auto before = SqliteDatabase::statementsStarted();
        const auto pagesBefore = DatabasePages::pagesRead();
        auto download = manager().downloadFestival(offeredPack(name, "crafted.sqlite", "1", peer.url(path)), &recorder);
        ASSERT_TRUE(download);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_LE(SqliteDatabase::statementsStarted() - before, c.statements);
        EXPECT_GE(SqliteDatabase::statementsStarted() - before, c.copiedAtLeast);
        EXPECT_EQ(DatabasePages::pagesRead() - pagesBefore, c.pages);
        const auto pack = FestivalDataManager::festivalWithFestivalName(name);
        EXPECT_EQ(pack != nullptr, c.installed);
        if (!c.installed) {
            EXPECT_EQ(recorder.failed, std::vector<std::string> { "unknow error" });
            EXPECT_EQ(packsFolder(), folder) << "nothing of the pack stays behind";
            continue;
        }
        ASSERT_EQ(recorder.finished.size(), 1u);
        ASSERT_TRUE(pack);
        // The copy is the download's rows with the time index: well within
        // twice the download.
        EXPECT_LE(packsFolderBytes() - folderBytes, 2 * body.size());
        EXPECT_EQ(FestivalDataManager::festivalDatabaseManagerWithFestival(*pack)->listAllFestivalItems().size(), 3650u);
    }
}

// A reply announcing more than a pack file may be is refused before a
// byte of it is written.
TEST_F(FestivalHostilePackTest, AReplyLongerThanAPackIsNeverWritten)
{
    RawPeer raw;
    raw.setReply("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + std::to_string(FestivalDownloader::kMaximumPackSize + 1) + "\r\nConnection: close\r\n\r\n"
        + packBytes({ { 1, "节", kNewYear2013 } }));
    raw.start();
    ScopedServerHost rawHost(ServerHosts::content, raw.url(""));
    RecordingDownloadDelegate recorder;
    manager().downloadFestival(offeredPack("大", "large.sqlite", "1", raw.url("/packs/large.sqlite")), &recorder);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(recorder.failed, std::vector<std::string> { "unknow error" });
    EXPECT_TRUE(recorder.started.empty()) << "no file was opened";
    EXPECT_EQ(packsFolder(), std::vector<std::string> {});
}

// The install reads and copies a file from outside: it runs off the main
// loop, which turns on while the install waits, and its result comes back
// to the main thread.
TEST_F(FestivalHostilePackTest, TheMainLoopTurnsWhileAPackIsInstalled)
{
    peer.route("/packs/held.sqlite", FakeReply::text(packBytes({ { 1, "节", kNewYear2013 } }), "application/octet-stream"));
    // Another thread holds the registry, which the install needs: the
    // install cannot end until the test lets it go.
    auto registry = DatabaseConnectionPool::defaultConnectionPool().connectToDatabase(
        FestivalDataManager::festivalCategoryDatabasePath());
    ASSERT_TRUE(registry);
    Gate held;
    std::thread holder([&] { registry->inDatabase([&](SqliteDatabase&) { held.pass(); }); });
    held.waitEntered();

    RecordingDownloadDelegate recorder;
    auto download
        = manager().downloadFestival(offeredPack("持", "held.sqlite", "1", peer.url("/packs/held.sqlite")), &recorder);
    ASSERT_TRUE(download);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return download->isInstalling(); }, test::kHangGuard));
    bool turned = false;
    RunLoop::main().post([&] { turned = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return turned; }, test::kHangGuard));
    EXPECT_TRUE(download->isInstalling());
    EXPECT_TRUE(recorder.finished.empty());
    EXPECT_EQ(manager().allDownloads().size(), 1u) << "still running, so it is not fetched twice";

    held.open();
    holder.join();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_FALSE(download->isInstalling());
    ASSERT_EQ(recorder.finished.size(), 1u);
    EXPECT_EQ(recorder.finished.front(), installedFile(download->festival()->ID));
    EXPECT_TRUE(FestivalDataManager::festivalWithFestivalName("持"));
}

}
}
