#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// A rollback journal beside a database file, as SQLite reads it when it
// finds it hot: a header (magic, record count, checksum seed, the file's
// size in pages before the transaction, sector and page size), then
// records of a page number, the page as it was before the transaction and
// a checksum, possibly in several such segments, each headed at a sector
// boundary. SQLite writes the pages back into the file, cut to the stated
// size, and ties the journal to no file: it replays whatever journal with
// a sound header lies beside it, and stops without a word at the first
// record that fails its checksum, leaving the pages after it as the
// unfinished transaction left them.
struct JournalRecord {
    std::uint32_t page { 0 };
    // Where the page's bytes begin in the journal.
    std::size_t offset { 0 };
    bool sound { false };
};

struct RollbackJournalReading {
    // A journal SQLite takes as hot: one of at least one byte whose first
    // byte is not zero (a zeroed header is a finished transaction's).
    bool hot { false };
    // Magic, page size and sector size as SQLite wants them in the first
    // header.
    bool headerSound { false };
    std::uint32_t pageSize { 0 };
    // The file's size in pages before the transaction (the first header's).
    std::uint32_t initialPages { 0 };
    // Every record the headers count, in order; a record cut short by the
    // journal's end is counted as one that fails.
    std::vector<JournalRecord> records;
    // Records that fail their checksum (or name no page) among those the
    // headers count: SQLite stops at the first of them.
    int recordsDamaged { 0 };

    bool damaged() const { return hot && (!headerSound || recordsDamaged > 0); }
};

// The journal at journalPath beside a file of pages of `filePageSize`
// bytes. A journal whose header fails (or whose seed no record agrees
// with) is read as the file's page size and the usual sector sizes read it,
// its seed as stated or one bit off, so that what it holds can still be
// brought back; it stays a damaged one.
RollbackJournalReading readRollbackJournal(const std::string& journalPath, std::uint32_t filePageSize);

// The pages of the journal at journalPath written back into the file at
// target, as SQLite's replay does, but every record that passes its
// checksum, not only those before the first that fails, and the file cut to
// the size the journal states (when some record passes: a header no record
// agrees with states nothing); the journal's page size taken as
// `pageSize`. Whether the file was written.
bool writeSoundJournalPages(const std::string& journalPath, std::uint32_t pageSize, const std::string& target);

// The bytes of page `page` as the journal holds it before its transaction;
// none when it holds no sound record of it.
std::optional<std::string> journalPageImage(const std::string& journalPath, std::uint32_t pageSize, std::uint32_t page);

}
