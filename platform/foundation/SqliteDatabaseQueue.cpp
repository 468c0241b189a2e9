/*
 * Opens the connection a serial queue will own and supplies the steps that the header's
 * inTransaction template runs around a block. A failed begin or commit is logged and answered with
 * false, which the template turns into the failure value of the block's type.
 */
#include "platform/foundation/SqliteDatabaseQueue.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace daymark {

std::shared_ptr<SqliteDatabaseQueue> SqliteDatabaseQueue::databaseQueueWithPath(
    const std::string& path, SqliteDatabase::OpenMode mode)
{
    auto database = std::make_unique<SqliteDatabase>(path);
    // Only the queue's blocks use the connection, one at a time.
    if (!database->open(mode, SqliteDatabase::Threading::OneThreadAtATime))
        return nullptr;
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    return std::shared_ptr<SqliteDatabaseQueue>(
        new SqliteDatabaseQueue(std::move(database), "database " + lastPathComponent(path)));
}

SqliteDatabaseQueue::SqliteDatabaseQueue(std::unique_ptr<SqliteDatabase> database, std::string label)
    : m_database(std::move(database))
    , m_queue(std::move(label))
{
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
    // The block or SQLite itself may already have ended the transaction, and a ROLLBACK with none
    // open is an error.
    if (db.inTransaction() && !db.rollback())
        NSLog("Database %@: cannot roll back (%@)", db.path(), db.lastErrorMessage());
}

bool SqliteDatabaseQueue::finishTransaction(SqliteDatabase& db)
{
    if (!db.inTransaction())
        return true;
    if (db.commit())
        return true;
    // Logged before the rollback, whose own outcome may replace the last error message.
    NSLog("Database %@: cannot commit (%@); the transaction is rolled back", db.path(), db.lastErrorMessage());
    db.rollback();
    return false;
}

}
