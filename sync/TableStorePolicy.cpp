#include "sync/TableStorePolicy.h"

#include "platform/foundation/SqliteDatabase.h"

namespace daymark {

std::vector<SyncStorePolicy::Row> TableStorePolicy::listRows()
{
    std::vector<Row> rows;
    withDatabase([&](SqliteDatabase& db) {
        auto result = db.executeQuery("SELECT id, sync_state FROM " + m_table + " ORDER BY id");
        while (result.next()) {
            Row row { result.longLongIntForColumn("id"), std::nullopt };
            if (!result.columnIsNull("sync_state"))
                row.syncState = result.stringForColumn("sync_state");
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

std::optional<std::int64_t> TableStorePolicy::modifiedTime(std::int64_t id)
{
    std::optional<std::int64_t> modified;
    withDatabase([&](SqliteDatabase& db) {
        auto result = db.executeQuery("SELECT IFNULL(modified, 0) AS modified FROM " + m_table + " WHERE id=?",
            { Value(id) });
        if (result.next())
            modified = result.longLongIntForColumn("modified");
    });
    return modified;
}

std::optional<SyncStorePolicy::Content> TableStorePolicy::content(std::int64_t id, std::string& problem)
{
    std::optional<std::int64_t> modified = modifiedTime(id);
    if (!modified) {
        problem = "no row with this id";
        return std::nullopt;
    }
    std::optional<std::string> data = message(id, problem);
    if (!data)
        return std::nullopt;
    return Content { std::move(*data), *modified };
}

void TableStorePolicy::acceptSent(const std::map<std::int64_t, std::int64_t>& sent)
{
    withDatabase([&](SqliteDatabase& db) {
        if (!db.beginTransaction())
            return;
        // A row already in step is left as it is rather than written again.
        const std::string sql = "UPDATE " + m_table
            + " SET sync_state='O' WHERE id=? AND IFNULL(modified, 0)=? AND sync_state IS NOT 'O'";
        bool done = true;
        for (const auto& [id, modified] : sent)
            done = db.executeUpdate(sql, { Value(id), Value(modified) }) && done;
        if (!done || !db.commit())
            db.rollback();
    });
}

}
