#pragma once

// What the store asks of the disk, counted under SQLite: a VFS of its own,
// made the default before any connection opens, passes every call to the
// system's VFS and counts the pages written to the write-ahead log (the
// commits' pages), those written to the database file (the checkpoints'
// copies) and the syncs, and the pages read from database files. Commits
// are counted on a connection by its hook.

#include "tests/support/PassThroughVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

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
        PassThroughVfs<Counter>::install("daymark-bench-counting");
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
    struct Counter {
        static void read(const VfsFile& file, int bytes)
        {
            // A page, not the header that an open reads first.
            if (file.database && bytes >= 512)
                ++s_databaseReads;
        }
        static int write(const VfsFile& file, int bytes)
        {
            // A log frame is its header and its page; a page alone goes to
            // the database file.
            if (file.wal && bytes > 32)
                ++s_walPages;
            else if (file.database && bytes >= 512)
                ++s_databasePages;
            return SQLITE_OK;
        }
        static void sync(const VfsFile&) { ++s_syncs; }
    };

    static inline std::atomic<std::int64_t> s_walPages { 0 };
    static inline std::atomic<std::int64_t> s_databasePages { 0 };
    static inline std::atomic<std::int64_t> s_syncs { 0 };
    static inline std::atomic<std::int64_t> s_databaseReads { 0 };
};

}
