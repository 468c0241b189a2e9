#pragma once

#include "platform/foundation/SqliteDatabaseQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// One opened database file of the store: the manager's own direct
// connection, which runs statements on the caller's thread, and, for the
// main, plug-ins and lunar files, the file's one serial queue, shared by
// every manager of that file in the process and kept until the world ends.
//
// Each connect first makes sure the file is in its folder, copying the
// package's file of the same name when it is missing. A file that is still
// missing afterwards (the copy failed) is never created empty: its queue and
// connection stay unopened and the next connect copies again.
//
// The main database holds the user's calendars, schedules and notes, so it
// is checked before this process first opens it. After a clean exit (the
// mark that the end of an orderly run leaves beside the file) the check
// reads what every start reads anyway: the header, the schema and the first
// row of each table; the rest is read after the first screen, at low
// priority (checkWholeFileInBackground). After any other end it reads the
// whole file (PRAGMA quick_check) at once.
//
// A run leaves the mark only when its own whole-file check found the file
// sound (or repaired it), no statement reported damage since, and no other
// run opened the file after it: the mark names its writer, and each start
// names itself beside the file (".opened-by"), so that two programs on one
// home never vouch for each other. A check that could not read the file
// (no room for SQLite's shared memory) vouches for nothing: the check in
// the background tries again. The mark is left only while the file at
// the path is the one this run opened (its device and inode): a file put in
// its place meanwhile is vouched for by no one. A run that does not hold
// the home's lock (a screenshot beside the running program) takes no part:
// it names itself nowhere, leaves no mark, and never checks, repairs, moves
// or renames the file (nor finishes a repair that the holder left
// unfinished); it reads what it can of the file as it is, and copies the
// package's file into place only when no repair has left its copy beside
// the path. A run that ends before its check
// completes, or that left a damaged file in place, leaves none, so damage
// that arose while the program was closed is found by the next start's
// check in the background and repaired by the start after it at the
// latest.
//
// A damaged file (empty, not taken for a database, or failing the check)
// is repaired in an order that a kill or a full disk at any step cannot
// turn into silent loss: the next sync is asked to refresh that data from
// the server (kRefreshFromServerKey); only once that is stored is every row
// that can still be read carried into a copy of the package's file, the
// damaged file moved aside with its -wal and -shm (kept for the user), and
// the copy put in its place (by the next start, when a kill came between
// the two: what the repair found is kept beside the copy until then, so
// that this start records the repair as the repair itself would have). Rows keep their sync states, so that what was
// never sent is still sent, and the refresh merges the server's items with them. When the request cannot be stored, or
// the salvage finds no room to run (its scratch copy, or the rows in the package's copy), the file stays where it is,
// untouched, and the request is taken back. Each repair is recorded for the application to tell the user.
struct DatabaseRepair {
    enum class Outcome {
        // Set aside; the package's copy, with what could be salvaged, is
        // in its place.
        Replaced,
        // Set aside, but the package's copy could not be made: no database
        // is in its place for now.
        NoPackageCopy,
        // Left where it is, with all it holds (the refresh could not be
        // requested, there was no room to salvage it, or the file could
        // not be moved): a start with room repairs it.
        LeftInPlace,
        // Not known to be damaged: neither the start nor the check in the
        // background after it could read the whole file (a read-only
        // connection finds no room for its shared memory on a full disk).
        // It stays as it is and unvouched for: a start with room checks it.
        Unchecked,
        // The file is sound, but the write-ahead log beside it was not
        // wholly its own (another database's, or damaged): the file and the
        // log are kept aside together; when it was the store's, the
        // transactions before its damage are in the store, and the rows of
        // those after it as far as they read.
        LogSetAside,
    };
    std::string fileName;
    // Where the damaged file now is; empty when it was left in place.
    std::string keptAs;
    std::string problem;
    Outcome outcome { Outcome::Replaced };
    // LogSetAside: the log was another database's, or held no transaction
    // that could be read; nothing of it came into the store.
    bool foreignLog { false };
    // Whether the new file took the salvage of the damaged one; the counts
    // below are then what was read from the damaged file (those marked
    // deleted not counted), nothing of the package's copy.
    bool salvaged { false };
    int schedules { 0 };
    int notes { 0 };
    int calendars { 0 };
    // Schedules, notes and calendars found in the damaged file but left
    // out, their data broken before a column that identifies them (sync
    // state, uuids).
    int lost { 0 };
    // Of the counted schedules, notes and calendars, those that came back
    // without some later column.
    int partial { 0 };
    // Rows of the other tables (a schedule's alarms, exceptions and shares;
    // the plug-in store's birthdays, cars and their reminders) found but
    // left out.
    int otherLost { 0 };
    // The rows read into the other tables: what a plug-in store's repair
    // found.
    int otherRows { 0 };
};

// Why a store of the user's is not opened: the start then ends before any
// window, saying so (see openUserStores).
struct StoreRefusal {
    enum class Kind {
        // No write can begin on it: the file or its disk is read-only, or its
        // log cannot be made or written beside it.
        NotWritable,
        // Another program's file (or a database without the program's
        // tables) at the store's path: nothing is written into it.
        NotOwn,
        // Not a regular file of this user's, missing with no package copy,
        // or no room to keep a bad log aside.
        CannotOpen,
    };
    Kind kind { Kind::CannotOpen };
    std::string fileName;
    std::string problem;
};

class DatabaseManager {
public:
    static constexpr const char* kCalDaymarkFile = "calDaymark.sqlite";
    static constexpr const char* kPluginsFile = "plugins.sqlite";
    static constexpr const char* kCalDaymarkOldFile = "calDaymark.old.sqlite";
    static constexpr const char* kLunarSolarFile = "lunar_solar.sqlite";
    static constexpr const char* kCommonFile = "common.sqlite";
    static constexpr const char* kPinyinFile = "pinyin.sqlite";
    static constexpr const char* kContactsFile = "contacts.sqlite";
    // In the user defaults: the kinds of data ("calendar", "schedule",
    // "note") that the next sync takes afresh from the server, each removed
    // once its refresh has gone through.
    static constexpr const char* kRefreshFromServerKey = "sync_refresh_from_server";

    // Opens nothing.
    DatabaseManager();
    // Closes the direct connection (unless someone else still holds it)
    // and lets go of the shared queue, which stays in its slot.
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // Each answers whether the file was there or has just been copied from
    // the package; pinyin and contacts also answer NO when their direct
    // connection does not open.
    bool connectToDBCalDaymark();
    bool connectToDBPlugin();
    bool connectToCalDaymarkOldDB();
    bool connectToDBLunarSolarTable();
    bool connectToDBCommon();
    bool connectToDBPinyin();
    bool connectToContactDB();

    const std::shared_ptr<SqliteDatabase>& connection() const { return m_connection; }
    void setConnection(std::shared_ptr<SqliteDatabase> connection)
    {
        std::lock_guard lock(m_connectionMutex);
        m_connection = std::move(connection);
    }

    // Runs fn(connection) on the direct connection while no other thread
    // uses it through this manager: the store's look-ups share one manager's
    // connection between the main thread and loading threads, and their
    // statements and result sets must not interleave. Without an open
    // connection nothing runs and `empty` comes back.
    template <class R, class F> R inConnection(R empty, F&& fn) const
    {
        std::unique_lock lock(m_connectionMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            connectionBusy();
            lock.lock();
        }
        if (!m_connection || !m_connection->isOpen())
            return empty;
        return std::forward<F>(fn)(*m_connection);
    }
    // A seam for tests: runs when inConnection finds the connection in use
    // by another thread and is about to wait for it.
    void setConnectionWaitingHook(std::function<void()> hook);
    const std::shared_ptr<SqliteDatabaseQueue>& queue() const { return m_queue; }
    void setQueue(std::shared_ptr<SqliteDatabaseQueue> queue) { m_queue = std::move(queue); }
    // The name the plug-in data layer knows the queue by.
    const std::shared_ptr<SqliteDatabaseQueue>& fmdbQueue() const { return m_queue; }

    // Runs fn(connection) as one block on the file's queue and waits for
    // it; without a queue nothing runs and `empty` comes back.
    template <class R, class F> R inDatabase(R empty, F&& fn) const
    {
        if (!m_queue)
            return empty;
        return m_queue->inDatabase(std::forward<F>(fn));
    }
    // The same inside one exclusive transaction.
    template <class R, class F> R inTransaction(R empty, F&& fn) const
    {
        if (!m_queue)
            return empty;
        return m_queue->inTransaction(std::forward<F>(fn));
    }
    // The two for blocks without a result.
    template <class F> void inDatabase(F&& fn) const
    {
        if (m_queue)
            m_queue->inDatabase(std::forward<F>(fn));
    }
    // Whether the transaction began and committed; when it cannot begin,
    // fn does not run.
    template <class F> bool inTransaction(F&& fn) const
    {
        return m_queue && m_queue->inTransaction(std::forward<F>(fn));
    }

    // The folders of the files: Documents and Caches of the current world.
    static std::string documentsDirectory();
    static std::string cachesDirectory();

    // For the other files of the package (the plug-ins' own): copies the
    // package's file `name` to path when nothing is there, logging copyLine
    // with source and target, under the same lock as the connects. Whether
    // the file is there afterwards.
    static bool copyPackageFileIfMissing(const char* name, const char* copyLine, const std::string& path);

    // The repairs made in this world since the last call, oldest first.
    static std::vector<DatabaseRepair> takeRepairs();
    // Connects the user's own stores (the main and plug-ins databases),
    // checking and repairing each as its first connect does; why one of
    // them cannot be opened, none when both opened. A store is opened only
    // as a regular file of this user's: at its path in Documents, or
    // through a link of theirs there to such a file elsewhere (another
    // disk); a link to nothing or to another user's file, a folder, a pipe
    // or a device is never opened, nor replaced by the package's copy.
    //
    // A store is taken as opened only when its tables are the program's own
    // (as SQLite reads them with their log: see StoreAdmission.h) and a write
    // can begin on it; otherwise it stays unopened and untouched, in this
    // whole world: every later connect of it fails too.
    static std::optional<StoreRefusal> openUserStores();

    // Beside the main database: left by the end of an orderly run that
    // checked the whole file and met no damage (see above), removed when
    // the next run opens the file.
    static constexpr const char* kCleanExitSuffix = ".closed-cleanly";
    // Reads the whole main database on a thread of its own at idle
    // priority, when this run's start read only its first pages (or could
    // not read the whole file); given up when the world ends first. Damage
    // found is logged and left for the next start to repair (no mark is
    // left). A check that cannot read the file either is recorded as an
    // Unchecked repair, and `whenUnchecked` then runs on the check's
    // thread, to tell the user. Nothing when the main database is not open yet or was
    // read whole already.
    static void checkWholeFileInBackground(std::function<void()> whenUnchecked = nullptr);
    // Waits until that check has ended, however it ended.
    static void waitForWholeFileCheck();
    // Beside the main database: the name of the last run that opened it.
    static constexpr const char* kOpenedBySuffix = ".opened-by";
    // Whether this run holds the home's lock (the default); set before the
    // main database is first opened. A run that does not writes no
    // ".opened-by", leaves no mark and takes away the mark it finds, and
    // neither checks nor repairs the file.
    static void setHoldsHome(bool holds);
    // A seam for tests that stop the process (a forked child killed) after
    // each step of a repair.
    enum class RepairStep { RefreshRequested, Salvaged, SetAside, InPlace };
    static void setRepairStepHook(std::function<void(RepairStep)> hook);

private:
    struct FileSpec;
    bool connect(const FileSpec& file);
    // The first connect of a store of the user's in this world: its log
    // judged (and set aside, its work brought in), its tables judged; why it
    // is refused, none when it is taken.
    static std::optional<StoreRefusal> admitUserStore(const FileSpec& file, const std::string& path);
    void connectionBusy() const;

    std::shared_ptr<SqliteDatabase> m_connection;
    std::shared_ptr<SqliteDatabaseQueue> m_queue;
    mutable std::mutex m_connectionMutex;
    mutable std::mutex m_hookMutex;
    std::function<void()> m_connectionWaiting;
};

}
