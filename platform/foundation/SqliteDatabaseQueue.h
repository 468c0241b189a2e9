#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SqliteDatabase.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace daymark {

// A serial queue together with one connection of its own to one file.
// Every block handed in runs on the queue, one at a time and in order, with
// that connection; the caller waits for its block. A block must never hand
// further work to its own queue (it would wait for itself).
class SqliteDatabaseQueue {
public:
    // A queue on the file at path, or nullptr when its connection does not
    // open. The default mode creates no file: a queue is only ever made on
    // a file that is already there.
    static std::shared_ptr<SqliteDatabaseQueue> databaseQueueWithPath(
        const std::string& path, SqliteDatabase::OpenMode mode = SqliteDatabase::OpenMode::ReadWrite);

    SqliteDatabaseQueue(const SqliteDatabaseQueue&) = delete;
    SqliteDatabaseQueue& operator=(const SqliteDatabaseQueue&) = delete;

    const std::string& path() const { return m_database->path(); }
    // The connection's published change count, read without waiting for
    // the queue.
    std::int64_t publishedChanges() const { return m_database->publishedChanges(); }

    // Runs fn(connection) on the queue and waits; returns what fn returns.
    template<class F>
    auto inDatabase(F&& fn)
    {
        return m_queue.sync([this, &fn] { return fn(*m_database); });
    }

    // The same inside one exclusive transaction that commits when fn
    // returns. A block that answers false (or an empty std::optional) is
    // rolled back: it failed part way, and what it wrote so far must not
    // stay. A transaction that cannot begin (another connection holds the
    // write lock past the busy time-out) runs nothing: fn would otherwise
    // write in autocommit and its caller, told of a failure, would try
    // again over rows already stored. When BEGIN or COMMIT fails the result
    // is the failure of fn's type: false, nullopt, an empty value (a
    // value-initialised R), or false for a block without a result. Should
    // the commit fail, the transaction is rolled back so that the
    // connection is not left inside it for the next block.
    template<class F>
    auto inTransaction(F&& fn)
    {
        return m_queue.sync([this, &fn] {
            SqliteDatabase& db = *m_database;
            if constexpr (std::is_void_v<std::invoke_result_t<F&, SqliteDatabase&>>) {
                if (!begin(db))
                    return false;
                fn(db);
                return finishTransaction(db);
            } else {
                using Result = std::invoke_result_t<F&, SqliteDatabase&>;
                if (!begin(db))
                    return Result {};
                auto result = fn(db);
                if (answeredFalse(result)) {
                    rollBackWhatIsOpen(db);
                    return result;
                }
                if (!finishTransaction(db))
                    return Result {};
                return result;
            }
        });
    }

private:
    SqliteDatabaseQueue(std::unique_ptr<SqliteDatabase> database, std::string label);
    static bool begin(SqliteDatabase& db);
    template<class R>
    static bool answeredFalse(const R& result)
    {
        if constexpr (std::is_same_v<R, bool>)
            return !result;
        else if constexpr (IsOptional<R>::value)
            return !result.has_value();
        else
            return false;
    }
    template<class T>
    struct IsOptional : std::false_type { };
    template<class T>
    struct IsOptional<std::optional<T>> : std::true_type { };
    static void rollBackWhatIsOpen(SqliteDatabase& db);
    // Commits what fn left open. True when nothing was left open (fn
    // committed or rolled back itself) or the commit went through.
    static bool finishTransaction(SqliteDatabase& db);

    // Declared first so that it is closed last, after the queue has run
    // everything handed to it and stopped.
    std::unique_ptr<SqliteDatabase> m_database;
    SerialQueue m_queue;
};

}
