#include "platform/foundation/RollbackJournal.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/PrivateFiles.h"

#include <array>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace daymark {

namespace {

constexpr std::array<unsigned char, 8> kMagic { 0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7 };
// What SQLite reads of a journal header: the magic, the record count, the
// checksum seed, the size before the transaction, sector and page size.
constexpr std::size_t kHeaderFields = 28;

std::uint32_t bigEndian(std::string_view bytes, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

bool powerOfTwoIn(std::uint32_t value, std::uint32_t low, std::uint32_t high)
{
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

bool magicAt(std::string_view bytes, std::size_t at)
{
    if (at + kMagic.size() > bytes.size())
        return false;
    for (std::size_t i = 0; i < kMagic.size(); ++i) {
        if (static_cast<unsigned char>(bytes[at + i]) != kMagic[i])
            return false;
    }
    return true;
}

// SQLite's checksum of a journal record: the seed plus every 200th byte of
// the page, counted back from 200 before its end.
std::uint32_t recordChecksum(std::string_view page, std::uint32_t seed)
{
    std::uint32_t sum = seed;
    for (std::int64_t i = static_cast<std::int64_t>(page.size()) - 200; i > 0; i -= 200)
        sum += static_cast<unsigned char>(page[static_cast<std::size_t>(i)]);
    return sum;
}

// The records of the journal read with the given page and sector size and
// the first header's seed (`seedMask` flipped into it); the count of those
// that pass, through `sound`.
std::vector<JournalRecord> recordsOf(std::string_view bytes, std::uint32_t pageSize, std::uint32_t sector,
    std::uint32_t seedMask, int& sound, int& damaged, int& uncounted)
{
    std::vector<JournalRecord> records;
    sound = 0;
    damaged = 0;
    uncounted = 0;
    const std::uint32_t pendingBytePage = 0x40000000u / pageSize + 1;
    const std::size_t recordSize = std::size_t { pageSize } + 8;
    std::size_t at = 0;
    bool first = true;
    while (at + sector <= bytes.size() && at + kHeaderFields <= bytes.size()) {
        if (!first && !magicAt(bytes, at))
            break;
        std::uint64_t count = bigEndian(bytes, at + 8);
        const std::uint32_t seed = bigEndian(bytes, at + 12) ^ (first ? seedMask : 0);
        first = false;
        at += sector;
        if (count == 0xffffffffu)
            count = (bytes.size() - at) / recordSize;
        for (std::uint64_t n = 0; n < count; ++n) {
            if (at + recordSize > bytes.size()) {
                // Counted, and cut short: what the record held is gone.
                ++damaged;
                return records;
            }
            JournalRecord record;
            record.page = bigEndian(bytes, at);
            record.offset = at + 4;
            const std::string_view page = bytes.substr(record.offset, pageSize);
            record.sound = record.page != 0 && record.page != pendingBytePage
                && recordChecksum(page, seed) == bigEndian(bytes, at + 4 + pageSize);
            (record.sound ? sound : damaged)++;
            records.push_back(record);
            at += recordSize;
        }
        // SQLite starts a new segment after every sync of the journal, so
        // records that pass right after the counted ones mean a count that
        // was damaged: they are read too, and the header taken as damaged.
        // (A segment that counts none is one not yet synced: its records
        // are of pages not yet written into the file.)
        while (count > 0 && at + recordSize <= bytes.size()) {
            JournalRecord record;
            record.page = bigEndian(bytes, at);
            record.offset = at + 4;
            record.sound = record.page != 0 && record.page != pendingBytePage
                && recordChecksum(bytes.substr(record.offset, pageSize), seed) == bigEndian(bytes, at + 4 + pageSize);
            if (!record.sound)
                break;
            ++uncounted;
            ++sound;
            records.push_back(record);
            at += recordSize;
        }
        at = (at + sector - 1) / sector * sector;
    }
    return records;
}

// The journal read as SQLite reads it, or, when its header fails, as the
// file's page size and the usual sector sizes read it, with the seed as
// stated or one bit off: the reading under which most records pass.
RollbackJournalReading parse(std::string_view bytes, std::uint32_t filePageSize)
{
    RollbackJournalReading reading;
    reading.hot = !bytes.empty() && bytes[0] != 0;
    if (!reading.hot || bytes.size() < kHeaderFields)
        return reading;
    const std::uint32_t statedPage = bigEndian(bytes, 24);
    const std::uint32_t statedSector = bigEndian(bytes, 20);
    const bool fieldsSound = powerOfTwoIn(statedPage, 512, 65536) && powerOfTwoIn(statedSector, 32, 65536);
    reading.headerSound = magicAt(bytes, 0) && fieldsSound;
    reading.pageSize = fieldsSound ? statedPage : 0;
    reading.initialPages = bigEndian(bytes, 16);
    if (reading.headerSound) {
        int sound = 0;
        int uncounted = 0;
        reading.records = recordsOf(bytes, statedPage, statedSector, 0, sound, reading.recordsDamaged, uncounted);
        reading.headerSound = uncounted == 0;
        if (sound > 0 || reading.records.empty() || statedPage != filePageSize)
            return reading;
    }
    // A header that fails (or whose seed no record agrees with): the
    // reading of it under which most records pass.
    if (!powerOfTwoIn(filePageSize, 512, 65536))
        return reading;
    int best = -1;
    for (const std::uint32_t sector : { statedSector, 512u, 4096u }) {
        if (!powerOfTwoIn(sector, 32, 65536))
            continue;
        for (int bit = -1; bit < 32; ++bit) {
            int sound = 0;
            int damaged = 0;
            int uncounted = 0;
            auto records = recordsOf(bytes, filePageSize, sector, bit < 0 ? 0 : 1u << bit, sound, damaged, uncounted);
            if (sound > best) {
                best = sound;
                reading.records = std::move(records);
                reading.recordsDamaged = damaged;
            }
        }
    }
    if (best > 0) {
        // Read only by guessing at its header: the header is damaged.
        reading.headerSound = false;
        reading.pageSize = filePageSize;
    }
    return reading;
}

}

RollbackJournalReading readRollbackJournal(const std::string& journalPath, std::uint32_t filePageSize)
{
    const std::optional<std::string> bytes = stringWithContentsOfOwnFile(journalPath);
    if (!bytes)
        return {};
    RollbackJournalReading reading = parse(*bytes, filePageSize);
    // The first page as it was holds the size before the transaction too: a
    // header that states another has a damaged count.
    if (reading.headerSound) {
        for (const JournalRecord& record : reading.records) {
            if (record.page == 1 && record.sound && reading.pageSize >= 100
                && bigEndian(*bytes, record.offset + 28) != reading.initialPages
                && bigEndian(*bytes, record.offset + 24) == bigEndian(*bytes, record.offset + 92)) {
                reading.headerSound = false;
                reading.initialPages = bigEndian(*bytes, record.offset + 28);
            }
        }
    }
    return reading;
}

bool writeSoundJournalPages(const std::string& journalPath, std::uint32_t pageSize, const std::string& target)
{
    const std::optional<std::string> bytes = stringWithContentsOfOwnFile(journalPath);
    if (!bytes)
        return false;
    const RollbackJournalReading reading = readRollbackJournal(journalPath, pageSize);
    if (!reading.hot)
        return false;
    const int fd = openOwnRegularFile(target, O_RDWR);
    if (fd < 0)
        return false;
    bool written = true;
    bool anySound = false;
    std::vector<bool> done(reading.initialPages + 1u, false);
    for (const JournalRecord& record : reading.records) {
        // The first image of a page is the one from before the transaction.
        if (!record.sound || record.page > reading.initialPages || done[record.page])
            continue;
        done[record.page] = true;
        anySound = true;
        const off_t at = static_cast<off_t>(record.page - 1) * pageSize;
        written = written
            && ::pwrite(fd, bytes->data() + record.offset, pageSize, at) == static_cast<ssize_t>(pageSize);
    }
    // The size is the header's word: taken only from a header that some
    // record agrees with.
    if (reading.initialPages > 0 && anySound)
        written = written && ::ftruncate(fd, static_cast<off_t>(reading.initialPages) * pageSize) == 0;
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

std::optional<std::string> journalPageImage(const std::string& journalPath, std::uint32_t pageSize, std::uint32_t page)
{
    const std::optional<std::string> bytes = stringWithContentsOfOwnFile(journalPath);
    if (!bytes)
        return std::nullopt;
    for (const JournalRecord& record : readRollbackJournal(journalPath, pageSize).records) {
        if (record.page == page && record.sound)
            return bytes->substr(record.offset, pageSize);
    }
    return std::nullopt;
}

}
