/*
 * Finds, opens and forgets queues in one map under one mutex, held across the opening too, so that
 * two threads asking at once for a new path share one queue.
 */
#include "Library/CalendarLib/DatabaseConnectionPool.h"

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/World.h"

namespace daymark {

DatabaseConnectionPool& DatabaseConnectionPool::defaultConnectionPool()
{
    return World::current().service<DatabaseConnectionPool>();
}

std::string DatabaseConnectionPool::databaseHomeDirectory()
{
    return DatabaseManager::cachesDirectory();
}

std::shared_ptr<SqliteDatabaseQueue> DatabaseConnectionPool::connectToDatabase(
    const std::string& path, SqliteDatabase::OpenMode mode)
{
    // Taken before the pool's lock: asking the world takes the world's lock.
    NSFileManager& files = NSFileManager::defaultManager();
    std::lock_guard lock(m_mutex);
    // A hit looks at neither the mode nor the disk: a queue stays in use after its file is deleted
    // or replaced, until the path is disconnected.
    if (auto found = m_queues.find(path); found != m_queues.end())
        return found->second;
    if (!files.fileExistsAtPath(path))
        return nullptr;
    auto queue = SqliteDatabaseQueue::databaseQueueWithPath(path, mode);
    if (queue)
        m_queues.emplace(path, queue);
    return queue;
}

bool DatabaseConnectionPool::disConnectToDatabase(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    // While a caller still holds the old queue, the next connect makes a second one for the path,
    // and the two do not serialise with each other.
    m_queues.erase(path);
    return true;
}

}
