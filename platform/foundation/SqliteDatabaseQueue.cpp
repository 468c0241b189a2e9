#include "platform/foundation/SqliteDatabaseQueue.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <sqlite3.h>

#include <string>

namespace daymark {

std::shared_ptr<SqliteDatabaseQueue> SqliteDatabaseQueue::databaseQueueWithPath(
    const std::string& path, SqliteDatabase::OpenMode mode)
{
    auto database = std::make_unique<SqliteDatabase>(path);
    // Only the queue's blocks use the connection, one at a time.
    if (!database->open(mode, SqliteDatabase::Threading::OneThreadAtATime))
        return nullptr;
    return std::shared_ptr<SqliteDatabaseQueue>(
        new SqliteDatabaseQueue(std::move(database), "database " + lastPathComponent(path)));
}

SqliteDatabaseQueue::SqliteDatabaseQueue(std::unique_ptr<SqliteDatabase> database, std::string label)
    : m_database(std::move(database))
    , m_queue(std::move(label))
{
    sqlite3* handle = m_database->handle();
    // Files opened read-only or without the log keep SQLite's ways.
    if (sqlite3_db_readonly(handle, "main") == 0) {
        auto mode = m_database->executeQuery("PRAGMA journal_mode");
        const bool logged = mode.next() && mode.stringForColumn("journal_mode") == "wal";
        mode.close();
        if (logged) {
            m_database->executeStatements("PRAGMA journal_size_limit=" + std::to_string(kLogFileLimit));
            // In place of SQLite's checkpoint after every thousandth frame.
            sqlite3_wal_hook(handle, &SqliteDatabaseQueue::logCommitted, this);
        }
    }
}

int SqliteDatabaseQueue::logCommitted(void* context, sqlite3* handle, const char* schema, int frames)
{
    auto* queue = static_cast<SqliteDatabaseQueue*>(context);
    // The log started over after a checkpoint: what it held is in the file.
    if (frames < queue->m_syncedFrames)
        queue->m_syncedFrames = 0;
    if (frames - queue->m_syncedFrames >= kLogSyncFrames) {
        sqlite3_file* log = nullptr;
        if (sqlite3_file_control(handle, schema, SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log
            && log->pMethods && log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK)
            queue->m_syncedFrames = frames;
        else
            NSLog("Database %@: the write-ahead log could not be synced", queue->path());
    }
    if (frames >= kCheckpointFrames && !queue->m_checkpointQueued) {
        queue->m_checkpointQueued = true;
        // A queue let go meanwhile (by one of its own blocks) copies nothing:
        // closing its connection copies the log.
        queue->m_queue.async([weak = queue->weak_from_this()] {
            if (auto alive = weak.lock())
                alive->checkpointLog();
        });
    }
    return SQLITE_OK;
}

void SqliteDatabaseQueue::checkpointLog()
{
    m_checkpointQueued = false;
    int logged = 0;
    int copied = 0;
    // Passive: readers and writers of other connections are never made to
    // wait; what they keep from it is copied by a later checkpoint.
    const int result = sqlite3_wal_checkpoint_v2(
        m_database->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    if (result != SQLITE_OK && result != SQLITE_BUSY)
        NSLog("Database %@: checkpoint failed (%@)", path(), std::string(sqlite3_errstr(result)));
}

bool SqliteDatabaseQueue::begin(SqliteDatabase& db)
{
    if (db.beginTransaction())
        return true;
    NSLog("Database %@: cannot begin a transaction (%@); nothing was written", db.path(), db.lastErrorMessage());
    return false;
}

void SqliteDatabaseQueue::rollBackWhatIsOpen(SqliteDatabase& db)
{
    if (db.inTransaction() && !db.rollback())
        NSLog("Database %@: cannot roll back (%@)", db.path(), db.lastErrorMessage());
}

bool SqliteDatabaseQueue::finishTransaction(SqliteDatabase& db)
{
    if (!db.inTransaction())
        return true;
    if (db.commit())
        return true;
    NSLog("Database %@: cannot commit (%@); the transaction is rolled back", db.path(), db.lastErrorMessage());
    db.rollback();
    return false;
}

}
