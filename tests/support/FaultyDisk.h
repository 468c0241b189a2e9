#pragma once

// A disk that stops taking writes, under SQLite: a VFS of its own, made
// the default before any connection opens, counts the writes to database
// files, their logs and journals. Armed with a fault and a number N, the
// N-th write from then on and every write after it fail as the system's
// VFS reports that fault (a full disk, or a file that can no longer be
// written), until the fault is cleared. What was committed before stays on
// the disk, as after a quit at that write: a later connection reads
// exactly that.

#include "tests/support/PassThroughVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace daymark::test {

class FaultyDisk {
public:
    enum class Fault {
        // ENOSPC: SQLite's SQLITE_FULL.
        Full,
        // EROFS, EACCES, EIO: the file can no longer be written.
        Unwritable,
    };

    // Installs the VFS (once per process); it passes everything through
    // until armed.
    static void install() { PassThroughVfs<Writes>::install("daymark-test-faulty-disk"); }

    // The writes counted since the last arm or count().
    static std::int64_t writes() { return s_writes.load(); }
    // Counts from zero, without a fault.
    static void count()
    {
        s_failFrom.store(-1);
        s_writes.store(0);
    }
    // The `n`-th write from now (1 for the next) and all after it fail.
    static void arm(Fault fault, std::int64_t n)
    {
        s_fault.store(fault);
        s_writes.store(0);
        s_failFrom.store(n);
    }
    static void clear() { s_failFrom.store(-1); }
    // Whether an armed fault has been met since it was armed.
    static bool met() { return s_failFrom.load() >= 0 && s_writes.load() >= s_failFrom.load(); }

private:
    struct Writes {
        static void read(const VfsFile&, int) { }
        // Counts a write; the code it fails with, or SQLITE_OK.
        static int write(const VfsFile&, int)
        {
            const std::int64_t n = ++s_writes;
            const std::int64_t from = s_failFrom.load();
            if (from < 0 || n < from)
                return SQLITE_OK;
            return s_fault.load() == Fault::Full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        }
        static void sync(const VfsFile&) { }
    };

    static inline std::atomic<std::int64_t> s_writes { 0 };
    static inline std::atomic<std::int64_t> s_failFrom { -1 };
    static inline std::atomic<Fault> s_fault { Fault::Full };
};

}
