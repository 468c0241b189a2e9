#pragma once

#include "platform/foundation/SqliteDatabaseQueue.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace daymark {

class World;

// The serial queues of database files that are known only at run time
// (festival packs, the safe-period notes), one per path, for the whole
// process. Any thread may connect and disconnect.
class DatabaseConnectionPool {
public:
    explicit DatabaseConnectionPool(World&) { }

    // The current world's pool.
    static DatabaseConnectionPool& defaultConnectionPool();
    // The Caches folder, to which callers join their file names.
    static std::string databaseHomeDirectory();

    // The path's queue: the one already made, else a new one when a file
    // is at the path, opened in the mode given; nullptr (and nothing kept)
    // when there is none or it does not open in that mode. One path is
    // always asked for in one mode.
    std::shared_ptr<SqliteDatabaseQueue> connectToDatabase(
        const std::string& path, SqliteDatabase::OpenMode mode = SqliteDatabase::OpenMode::ReadWrite);
    // Forgets the path's queue, which closes once its last holder lets go,
    // so that the next connect opens whatever file is then at the path.
    // True in every case.
    bool disConnectToDatabase(const std::string& path);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<SqliteDatabaseQueue>> m_queues;
};

}
