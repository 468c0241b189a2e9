/*
 * Registers a default SQLite VFS that sits on top of the previous default and forwards file calls
 * to it, stepping in when the header of a write-ahead log is written. Before such a header reaches
 * the log, its salts are saved and synced in a small mark file beside the database, together with
 * the salts of the log before. A reader can then ask whether a log's salts are among those the
 * mark names. One mutex covers the read and rewrite of the mark, another the hook that is told of
 * each step.
 */
#include "platform/foundation/LogMark.h"

#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/WriteAheadLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace daymark {

namespace {

constexpr std::uint32_t kMarkMagic = 0x444d4c4d;
constexpr std::uint32_t kMarkFormat = 1;
// Two, because the mark is written before the header: a stop between the two leaves the old header
// in the log, and the mark must still name it.
constexpr std::size_t kMaxSalts = 2;
// Magic, format, number, count, two pairs of salts, checksum.
constexpr std::size_t kMarkSize = 4 * 4 + kMaxSalts * 8 + 4;

// Most significant byte first, so 00 00 01 02 reads as 258; putWord() writes the same order. The
// casts keep the shift by 24 out of signed int.
std::uint32_t wordAt(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16
        | static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

void putWord(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// FNV-1a, enough to tell a mark written whole from one a stop cut short.
std::uint32_t checksumOf(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t sum = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

// Expects kMarkSize readable bytes. The words lie at 0 (magic), 4 (format), 8 (number) and 12
// (count), the salt pairs at 16 and 24, and the checksum at 32, over the 32 bytes before it.
std::optional<LogMark> parseMark(const unsigned char* bytes)
{
    if (wordAt(bytes) != kMarkMagic || wordAt(bytes + 4) != kMarkFormat
        || wordAt(bytes + kMarkSize - 4) != checksumOf(bytes, kMarkSize - 4))
        return std::nullopt;
    const std::uint32_t count = wordAt(bytes + 12);
    // The count drives the reads below, so a larger one would run past the room for the salts.
    if (count > kMaxSalts)
        return std::nullopt;
    LogMark mark;
    mark.number = static_cast<std::int32_t>(wordAt(bytes + 8));
    for (std::uint32_t i = 0; i < count; ++i)
        mark.salts.emplace_back(wordAt(bytes + 16 + 8 * i), wordAt(bytes + 20 + 8 * i));
    return mark;
}

// Writes the mark whole and syncs it; 0, or the errno of what failed.
int writeMark(const std::string& path, const LogMark& mark)
{
    // Zeroed, so an unused second pair has fixed bytes under the checksum. The mark may hold at
    // most kMaxSalts pairs, or they would overrun the buffer.
    unsigned char bytes[kMarkSize] {};
    putWord(bytes, kMarkMagic);
    putWord(bytes + 4, kMarkFormat);
    putWord(bytes + 8, static_cast<std::uint32_t>(mark.number));
    putWord(bytes + 12, static_cast<std::uint32_t>(mark.salts.size()));
    for (std::size_t i = 0; i < mark.salts.size(); ++i) {
        putWord(bytes + 16 + 8 * i, mark.salts[i].first);
        putWord(bytes + 20 + 8 * i, mark.salts[i].second);
    }
    putWord(bytes + kMarkSize - 4, checksumOf(bytes, kMarkSize - 4));
    const int fd = openPrivateFile(path, O_WRONLY);
    if (fd < 0)
        return errno ? errno : EIO;
    int failure = 0;
    if (::pwrite(fd, bytes, kMarkSize, 0) != static_cast<ssize_t>(kMarkSize) || ::fsync(fd) != 0)
        failure = errno ? errno : EIO;
    ::close(fd);
    return failure;
}

// The layer under SQLite: each file of a connection, with the file below
// it after it.
struct alignas(8) MarkedFile {
    // Must stay the first member: SQLite sees only a sqlite3_file pointer, and the casts in this
    // layer turn it back into a MarkedFile.
    sqlite3_file base;
    const sqlite3_io_methods* real;
    // A write-ahead log: the name SQLite opened it by (valid while it is
    // open), and the main database file of its connection.
    bool log;
    sqlite3_filename name;
    sqlite3_file* database;
};

sqlite3_vfs* s_below = nullptr;
std::mutex s_markMutex;
std::mutex s_hookMutex;
std::function<void(LogHeaderStep, const std::string&)> s_hook;

void reach(LogHeaderStep step, sqlite3_filename log)
{
    std::function<void(LogHeaderStep, const std::string&)> hook;
    {
        std::lock_guard lock(s_hookMutex);
        // Copied so that the hook runs without the lock and may itself call setLogHeaderHook().
        hook = s_hook;
    }
    if (hook)
        hook(step, log);
}

sqlite3_file* below(sqlite3_file* file)
{
    // SQLite allocates szOsFile bytes for each file in one block: this layer's struct first, the
    // file below right behind it. The struct's alignment makes its size a multiple of 8, which
    // keeps the second part aligned too.
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(MarkedFile));
}

const sqlite3_io_methods* forward(sqlite3_file* file)
{
    return reinterpret_cast<MarkedFile*>(file)->real;
}

// Before a log's header (its first 32 bytes) is written: its salts go into
// the mark, with those of the log before.
int markHeader(MarkedFile& file, const unsigned char* header)
{
    if (!isWriteAheadLogMagic(wordAt(header)))
        return SQLITE_OK;
    const std::pair<std::uint32_t, std::uint32_t> salts { wordAt(header + 16), wordAt(header + 20) };
    const std::string database = sqlite3_filename_database(file.name);
    LogMark mark;
    unsigned char stamp[4] {};
    // Reads the word from the database file itself, not through a connection. If the file is too
    // short or the read fails, the number keeps its default and the mark is still written.
    if (file.database && file.database->pMethods
        && file.database->pMethods->xRead(file.database, stamp, sizeof stamp, 60) == SQLITE_OK)
        mark.number = static_cast<std::int32_t>(wordAt(stamp));
    // Held from reading the old mark to writing the new one, so that two connections in this
    // process cannot each build on the same old mark and lose the other's salts.
    std::lock_guard lock(s_markMutex);
    const std::optional<LogMark> before = readLogMark(database);
    // Only the newest pair of the old mark is carried over: with A, B in the mark and a new log C,
    // the mark becomes B, C.
    if (before && !before->salts.empty() && before->salts.back() != salts)
        mark.salts.push_back(before->salts.back());
    mark.salts.push_back(salts);
    // An identical mark is already on disk, so the write and its sync are spared.
    if (before && before->number == mark.number && before->salts == mark.salts)
        return SQLITE_OK;
    const int failure = writeMark(logMarkPath(database), mark);
    if (failure == 0)
        return SQLITE_OK;
    // A full disk or an exhausted quota is reported as such, so the caller sees SQLite's own error
    // for it rather than a general write failure.
    return failure == ENOSPC || failure == EDQUOT ? SQLITE_FULL : SQLITE_IOERR_WRITE;
}

const sqlite3_io_methods* methodsOver(const sqlite3_io_methods* real)
{
    // SQLite calls plain function pointers, so the lambdas capture nothing; each finds the real
    // methods and the file below through the file it is given.
    static const sqlite3_io_methods methods = [real] {
        sqlite3_io_methods m = *real;
        m.xClose = [](sqlite3_file* f) { return forward(f)->xClose(below(f)); };
        m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
            return forward(f)->xRead(below(f), out, n, at);
        };
        m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
            MarkedFile& file = *reinterpret_cast<MarkedFile*>(f);
            // Only a write at offset 0 that holds the whole 32-byte header counts; page frames
            // further on go straight through.
            const bool header = file.log && at == 0 && n >= 32;
            if (header) {
                // A mark that cannot be written refuses the header as well, because a log must not
                // start with salts the mark does not name.
                if (const int refused = markHeader(file, static_cast<const unsigned char*>(in)); refused != SQLITE_OK)
                    return refused;
                reach(LogHeaderStep::MarkWritten, file.name);
            }
            const int written = forward(f)->xWrite(below(f), in, n, at);
            if (header && written == SQLITE_OK)
                reach(LogHeaderStep::HeaderWritten, file.name);
            return written;
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return forward(f)->xTruncate(below(f), size); };
        m.xSync = [](sqlite3_file* f, int flags) { return forward(f)->xSync(below(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return forward(f)->xFileSize(below(f), size); };
        m.xLock = [](sqlite3_file* f, int lock) { return forward(f)->xLock(below(f), lock); };
        m.xUnlock = [](sqlite3_file* f, int lock) { return forward(f)->xUnlock(below(f), lock); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) { return forward(f)->xCheckReservedLock(below(f), out); };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) { return forward(f)->xFileControl(below(f), op, arg); };
        m.xSectorSize = [](sqlite3_file* f) { return forward(f)->xSectorSize(below(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) { return forward(f)->xDeviceCharacteristics(below(f)); };
        m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return forward(f)->xShmMap(below(f), region, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return forward(f)->xShmLock(below(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { forward(f)->xShmBarrier(below(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int drop) { return forward(f)->xShmUnmap(below(f), drop); };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return forward(f)->xFetch(below(f), at, n, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) { return forward(f)->xUnfetch(below(f), at, p); };
        return m;
    }();
    return &methods;
}

int openMarked(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    MarkedFile* marked = reinterpret_cast<MarkedFile*>(file);
    sqlite3_file* real = below(file);
    // The VFS below gets itself as the first argument, not this layer's copy, and its own part of
    // the file block.
    const int result = s_below->xOpen(s_below, name, real, flags, outFlags);
    marked->real = real->pMethods;
    marked->log = (flags & SQLITE_OPEN_WAL) != 0 && name != nullptr;
    marked->name = name;
    // SQLite allows this call only with the name of a log or journal that it passed to xOpen,
    // hence the condition.
    marked->database = marked->log ? sqlite3_database_file_object(name) : nullptr;
    // SQLite closes a file whose pMethods is set even when opening failed, so a null from below
    // must stay null here.
    file->pMethods = real->pMethods ? methodsOver(real->pMethods) : nullptr;
    return result;
}

}

bool LogMark::names(std::uint32_t salt1, std::uint32_t salt2) const
{
    // Both salts must match as one pair, in order; halves from two different logs do not count.
    return std::find(salts.begin(), salts.end(), std::pair { salt1, salt2 }) != salts.end();
}

std::string logMarkPath(const std::string& databasePath)
{
    return databasePath + "-logmark";
}

std::optional<LogMark> readLogMark(const std::string& databasePath)
{
    const int fd = openOwnRegularFile(logMarkPath(databasePath), O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    unsigned char bytes[kMarkSize] {};
    // A file shorter than a whole mark counts as no mark, just as a missing one or a wrong
    // checksum does.
    const bool read = ::pread(fd, bytes, kMarkSize, 0) == static_cast<ssize_t>(kMarkSize);
    ::close(fd);
    if (!read)
        return std::nullopt;
    return parseMark(bytes);
}

void setLogHeaderHook(std::function<void(LogHeaderStep, const std::string&)> hook)
{
    std::lock_guard lock(s_hookMutex);
    s_hook = std::move(hook);
}

void installLogMarking()
{
    // The static runs this once. A second run would find this layer as the default, and
    // openMarked() would then call itself without end.
    static const bool installed = [] {
        s_below = sqlite3_vfs_find(nullptr);
        if (!s_below)
            return false;
        static sqlite3_vfs vfs;
        // The copy keeps the other entries of the VFS below, such as those for deleting files and
        // for time; it is static because SQLite keeps the pointer.
        vfs = *s_below;
        vfs.szOsFile = static_cast<int>(sizeof(MarkedFile)) + s_below->szOsFile;
        vfs.zName = "daymark-logmark";
        vfs.pNext = nullptr;
        vfs.xOpen = openMarked;
        // The 1 makes it the default, so connections opened later without naming a VFS go through
        // it; those already open keep theirs.
        return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }();
    (void)installed;
}

}
