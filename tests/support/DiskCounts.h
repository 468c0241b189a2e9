#pragma once

// What the store asks of the disk, counted under SQLite: a VFS of its own,
// made the default before any connection opens, passes every call to the
// system's VFS and counts the pages written to the write-ahead log (the
// commits' pages), those written to the database file (the checkpoints'
// copies) and the syncs, and the pages read from database files. Commits
// are counted on a connection by its hook.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace daymark::test {

struct DiskCounts {
    std::int64_t walPages { 0 };
    std::int64_t databasePages { 0 };
    std::int64_t syncs { 0 };
    std::int64_t databaseReads { 0 };

    DiskCounts operator-(const DiskCounts& earlier) const
    {
        return { walPages - earlier.walPages, databasePages - earlier.databasePages, syncs - earlier.syncs,
            databaseReads - earlier.databaseReads };
    }
    DiskCounts operator+(const DiskCounts& more) const
    {
        return { walPages + more.walPages, databasePages + more.databasePages, syncs + more.syncs,
            databaseReads + more.databaseReads };
    }
};

class CountingVfs {
public:
    // The counts so far of every connection of the process.
    static DiskCounts now()
    {
        install();
        return { s_walPages.load(), s_databasePages.load(), s_syncs.load(), s_databaseReads.load() };
    }

    // Counts the commits of one connection from here on (replacing any
    // hook of its own; the store sets none).
    static void countCommits(sqlite3* db, std::atomic<std::int64_t>& commits)
    {
        sqlite3_commit_hook(
            db,
            [](void* counter) {
                ++*static_cast<std::atomic<std::int64_t>*>(counter);
                return 0;
            },
            &commits);
    }

private:
    struct File {
        sqlite3_file base;
        const sqlite3_io_methods* real;
        bool wal;
        bool database;
        // The system VFS's file follows.
    };

    static sqlite3_file* realOf(sqlite3_file* file)
    {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
    }

    static void install()
    {
        static const bool installed = [] {
            s_system = sqlite3_vfs_find(nullptr);
            static sqlite3_vfs vfs;
            std::memcpy(&vfs, s_system, sizeof vfs);
            vfs.szOsFile = static_cast<int>(sizeof(File)) + s_system->szOsFile;
            vfs.zName = "daymark-bench-counting";
            vfs.pNext = nullptr;
            vfs.xOpen = open;
            return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        File* counted = reinterpret_cast<File*>(file);
        sqlite3_file* real = realOf(file);
        const int result = s_system->xOpen(s_system, name, real, flags, outFlags);
        counted->real = real->pMethods;
        counted->wal = (flags & SQLITE_OPEN_WAL) != 0;
        counted->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        file->pMethods = real->pMethods ? methodsOf(real->pMethods) : nullptr;
        return result;
    }

    static const sqlite3_io_methods* methodsOf(const sqlite3_io_methods* real)
    {
        static sqlite3_io_methods methods = [real] {
            sqlite3_io_methods m = *real;
            m.xClose = [](sqlite3_file* f) { return forward(f)->xClose(realOf(f)); };
            m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
                // A page, not the header that an open reads first.
                if (reinterpret_cast<const File*>(f)->database && n >= 512)
                    ++s_databaseReads;
                return forward(f)->xRead(realOf(f), out, n, at);
            };
            m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
                const File* counted = reinterpret_cast<const File*>(f);
                // A log frame is its header and its page; a page alone
                // goes to the database file.
                if (counted->wal && n > 32)
                    ++s_walPages;
                else if (counted->database && n >= 512)
                    ++s_databasePages;
                return forward(f)->xWrite(realOf(f), in, n, at);
            };
            m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return forward(f)->xTruncate(realOf(f), size); };
            m.xSync = [](sqlite3_file* f, int flags) {
                ++s_syncs;
                return forward(f)->xSync(realOf(f), flags);
            };
            m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return forward(f)->xFileSize(realOf(f), size); };
            m.xLock = [](sqlite3_file* f, int lock) { return forward(f)->xLock(realOf(f), lock); };
            m.xUnlock = [](sqlite3_file* f, int lock) { return forward(f)->xUnlock(realOf(f), lock); };
            m.xCheckReservedLock
                = [](sqlite3_file* f, int* out) { return forward(f)->xCheckReservedLock(realOf(f), out); };
            m.xFileControl
                = [](sqlite3_file* f, int op, void* arg) { return forward(f)->xFileControl(realOf(f), op, arg); };
            m.xSectorSize = [](sqlite3_file* f) { return forward(f)->xSectorSize(realOf(f)); };
            m.xDeviceCharacteristics = [](sqlite3_file* f) { return forward(f)->xDeviceCharacteristics(realOf(f)); };
            m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
                return forward(f)->xShmMap(realOf(f), region, size, extend, out);
            };
            m.xShmLock
                = [](sqlite3_file* f, int offset, int n, int flags) { return forward(f)->xShmLock(realOf(f), offset, n, flags); };
            m.xShmBarrier = [](sqlite3_file* f) { forward(f)->xShmBarrier(realOf(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int drop) { return forward(f)->xShmUnmap(realOf(f), drop); };
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
                return forward(f)->xFetch(realOf(f), at, n, out);
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) { return forward(f)->xUnfetch(realOf(f), at, p); };
            return m;
        }();
        return &methods;
    }

    static const sqlite3_io_methods* forward(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static inline sqlite3_vfs* s_system { nullptr };
    static inline std::atomic<std::int64_t> s_walPages { 0 };
    static inline std::atomic<std::int64_t> s_databasePages { 0 };
    static inline std::atomic<std::int64_t> s_syncs { 0 };
    static inline std::atomic<std::int64_t> s_databaseReads { 0 };
};

}
