#include "platform/foundation/SqliteDatabaseQueue.h"

#include "platform/foundation/Paths.h"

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
}

void SqliteDatabaseQueue::finishTransaction(SqliteDatabase& db)
{
    if (db.inTransaction() && !db.commit())
        db.rollback();
}

}
