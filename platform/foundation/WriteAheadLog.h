#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// The first word of a write-ahead log's header, its lowest bit set when the
// log's checksums take its words big-endian.
constexpr std::uint32_t kWriteAheadLogMagic = 0x377f0682;

// Whether `word` is that magic, in either byte order of the checksums.
constexpr bool isWriteAheadLogMagic(std::uint32_t word)
{
    return (word & ~1u) == kWriteAheadLogMagic;
}

// The format version that a log's header states after the magic.
constexpr std::uint32_t kWriteAheadLogFormat = 3007000;

// The write-ahead log beside a SQLite database ("<file>-wal"), read from its
// bytes as SQLite's recovery reads it, and judged for what SQLite would
// silently drop.
//
// SQLite replays the frames of a log from its start up to the first frame
// that fails its checks (the frame's salts are not the header's, or its
// checksum, chained from the header through every frame before it, is
// wrong), and of those only up to the last commit. A log whose header fails
// is ignored whole. Either way the dropped frames are gone at the next
// checkpoint, and with them every transaction they held, without a word.
// Frames after a broken one still carry their own checksums, seeded by the
// checksum stored in the frame before them: a frame that passes that check
// and ends a transaction is committed work that SQLite would drop.
struct WriteAheadLogReading {
    // A log of at least one byte is beside the file.
    bool present { false };
    // Magic, format version, page size and header checksum as SQLite wants
    // them.
    bool headerSound { false };
    // The header's page size and salts (0 when the header fails).
    std::uint32_t pageSize { 0 };
    std::uint32_t salt1 { 0 };
    std::uint32_t salt2 { 0 };
    // Frames that SQLite would replay (up to its last commit).
    int framesReplayed { 0 };
    // Frames that pass their own check (salts of the log, checksum seeded by
    // the frame before), and of those, the commits that SQLite would not
    // reach.
    int framesSound { 0 };
    int commitsDropped { 0 };
    // Of the frames SQLite would replay: the database's size in pages that
    // the last commit states, and the highest page number any of them holds
    // (0 when none is replayed). A log of the database's own states the size
    // that its first page, read with the log, states too, and holds no page
    // past it.
    std::uint32_t committedPages { 0 };
    std::uint32_t highestPage { 0 };

    // Committed work is in the log that SQLite would not replay.
    bool dropsCommittedWork() const { return present && commitsDropped > 0; }
};

WriteAheadLogReading readWriteAheadLog(const std::string& logPath);

// SQLite's running checksum of a log: its 32-bit words taken in pairs
// (big-endian when the magic's lowest bit is set, little-endian otherwise),
// over `bytes` (a multiple of 8 long), carried on from `seed`. The header's
// is over its first 24 bytes from zero; a frame's over its first 8 bytes
// and then its page, from the checksum stored before it.
struct LogChecksum {
    std::uint32_t first { 0 };
    std::uint32_t second { 0 };
    bool operator==(const LogChecksum&) const = default;
};
LogChecksum logChecksum(std::string_view bytes, LogChecksum seed, bool bigEndianWords);

// The page size that a database file's header states (its bytes 16-17, 1
// standing for 65536); none when the file is too short or states none.
std::optional<std::uint32_t> databasePageSize(const std::string& databasePath);

// Which frames of a damaged log writeSoundFramesOfLog carries over.
enum class SoundFrames {
    // Those before the first frame that fails its own check: the
    // transactions that come before the damage, each whole.
    BeforeDamage,
    // Every frame that passes its own check. The page of a frame that fails
    // it is written as zeros in its place: the copy that the frame replaced
    // is no longer that page's, and the frame's own bytes are not to be
    // trusted, so the page reads as no page at all unless a later frame
    // that passes holds it again. Page 1, with the file's header and the
    // schema, stays as the frames before left it: without it nothing of
    // the file reads.
    Every,
};

// Writes at `target` a log that SQLite replays whole: a new header for pages
// of `pageSize`, then the frames of the log at logPath that `which` names,
// in their order, checksums chained anew, up to the last commit among those
// that pass their own check. False when no such commit is among them or the
// target cannot be written.
bool writeSoundFramesOfLog(
    const std::string& logPath, std::uint32_t pageSize, const std::string& target, SoundFrames which);

}
