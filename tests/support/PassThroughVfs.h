#pragma once

// A VFS of a test's own under SQLite, made the default before any
// connection opens: it passes every call to the system's VFS, and first
// lets `Hooks` see the reads, writes and syncs of each file (what kind of
// file it is: a database, its write-ahead log, a journal). Hooks has
//   static void read(const VfsFile&, int bytes);
//   static int write(const VfsFile&, int bytes);  // SQLITE_OK to go on
//   static void sync(const VfsFile&);
// A write the hook answers with an error code fails with that code and
// reaches no file.

#include <sqlite3.h>

#include <cstring>

namespace daymark::test {

struct VfsFile {
    sqlite3_file base;
    const sqlite3_io_methods* real;
    bool wal;
    bool database;
    // The system VFS's file follows.
};

template <class Hooks> class PassThroughVfs {
public:
    // Installs the VFS under `name` (once per process for these hooks).
    static void install(const char* name)
    {
        static const bool installed = [name] {
            s_system = sqlite3_vfs_find(nullptr);
            static sqlite3_vfs vfs;
            std::memcpy(&vfs, s_system, sizeof vfs);
            vfs.szOsFile = static_cast<int>(sizeof(VfsFile)) + s_system->szOsFile;
            vfs.zName = name;
            vfs.pNext = nullptr;
            vfs.xOpen = open;
            return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

private:
    static sqlite3_file* realOf(sqlite3_file* file)
    {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(VfsFile));
    }
    static const sqlite3_io_methods* forward(sqlite3_file* f) { return reinterpret_cast<VfsFile*>(f)->real; }
    static const VfsFile& seen(sqlite3_file* f) { return *reinterpret_cast<const VfsFile*>(f); }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        VfsFile* wrapped = reinterpret_cast<VfsFile*>(file);
        sqlite3_file* real = realOf(file);
        const int result = s_system->xOpen(s_system, name, real, flags, outFlags);
        wrapped->real = real->pMethods;
        wrapped->wal = (flags & SQLITE_OPEN_WAL) != 0;
        wrapped->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        file->pMethods = real->pMethods ? methodsOf(real->pMethods) : nullptr;
        return result;
    }

    static const sqlite3_io_methods* methodsOf(const sqlite3_io_methods* real)
    {
        static sqlite3_io_methods methods = [real] {
            sqlite3_io_methods m = *real;
            m.xClose = [](sqlite3_file* f) { return forward(f)->xClose(realOf(f)); };
            m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
                Hooks::read(seen(f), n);
                return forward(f)->xRead(realOf(f), out, n, at);
            };
            m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
                if (const int refused = Hooks::write(seen(f), n); refused != SQLITE_OK)
                    return refused;
                return forward(f)->xWrite(realOf(f), in, n, at);
            };
            m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return forward(f)->xTruncate(realOf(f), size); };
            m.xSync = [](sqlite3_file* f, int flags) {
                Hooks::sync(seen(f));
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
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return forward(f)->xShmLock(realOf(f), offset, n, flags);
            };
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

    static inline sqlite3_vfs* s_system { nullptr };
};

}
