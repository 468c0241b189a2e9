#include "sync/TableStorePolicy.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/SqliteDatabase.h"

namespace daymark {

bool TableStorePolicy::readable(std::string& problem)
{
    bool ran = false;
    withDatabase([&](SqliteDatabase& db) {
        ran = true;
        // The table's b-tree, its overflow pages and its indexes.
        auto result = db.executeQuery("PRAGMA quick_check(" + m_table + ")");
        if (!result.next() || db.hadError())
            problem = "the table " + m_table + " cannot be read: " + db.lastErrorMessage();
        else if (auto verdict = result.textForColumnIndex(0); verdict != "ok")
            problem = "the table " + m_table + " is damaged: " + verdict.value_or("");
    });
    if (!ran)
        problem = "the store of " + m_table + " is not open";
    return ran && problem.empty();
}

std::vector<SyncStorePolicy::Row> TableStorePolicy::listRows()
{
    std::vector<Row> rows;
    withDatabase([&](SqliteDatabase& db) {
        auto result = db.executeQuery("SELECT id, sync_state FROM " + m_table + " ORDER BY id");
        // Read by position, as stored: the sync lists every row this way.
        while (result.next()) {
            auto id = result.integerForColumnIndex(0);
            Row row { id ? *id : result.longLongIntForColumn("id"), std::nullopt };
            if (!result.columnIsNull(1)) {
                auto state = result.textForColumnIndex(1);
                row.syncState = state ? std::move(*state) : result.stringForColumn("sync_state");
            }
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

std::optional<SyncStorePolicy::Row> TableStorePolicy::findById(std::int64_t id)
{
    std::optional<Row> row;
    withDatabase([&](SqliteDatabase& db) {
        auto result = db.executeQuery("SELECT sync_state FROM " + m_table + " WHERE id=?", { Value(id) });
        if (result.next()) {
            row = Row { id, std::nullopt };
            if (!result.columnIsNull(0))
                row->syncState = result.stringForColumn("sync_state");
        }
    });
    return row;
}

std::optional<std::int64_t> TableStorePolicy::modifiedTime(std::int64_t id)
{
    std::optional<std::int64_t> modified;
    withDatabase([&](SqliteDatabase& db) {
        auto result
            = db.executeQuery("SELECT IFNULL(modified, 0) AS modified FROM " + m_table + " WHERE id=?", { Value(id) });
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

namespace {

// How many rows the accept pass takes per statement.
constexpr std::size_t kAcceptChunk = 100;

std::string placeholders(std::size_t count)
{
    std::string list = "(?";
    for (std::size_t i = 1; i < count; ++i)
        list += ",?";
    return list + ")";
}

// Runs `statements` on the ids of [first, last) a chunk at a time, in order,
// until one fails; whether none did.
template <class Iterator, class IdOf>
bool inChunks(Iterator first, Iterator last, IdOf idOf, const std::function<bool(const SqlArguments&)>& statements)
{
    while (first != last) {
        SqlArguments ids;
        for (; first != last && ids.size() < kAcceptChunk; ++first)
            ids.push_back(Value(idOf(*first)));
        if (!statements(ids))
            return false;
    }
    return true;
}

}

void TableStorePolicy::acceptSent(const std::map<std::int64_t, std::int64_t>& sent)
{
    withDatabase([&](SqliteDatabase& db) {
        if (!db.beginTransaction())
            return;
        // A chunk of rows at a time: those not yet in step are read with
        // their time, and the ones still as they were sent are marked in one
        // statement. The transaction holds the write lock from its start, so
        // nothing changes a row between its reading and its marking; a row
        // already in step is not written again.
        auto idOf = [](const auto& entry) { return entry.first; };
        bool done = inChunks(sent.begin(), sent.end(), idOf, [&](const SqlArguments& ids) {
            SqlArguments unchanged;
            SqlArguments editedNew;
            auto rows = db.executeQuery("SELECT id, IFNULL(modified, 0) AS modified, sync_state FROM " + m_table
                    + " WHERE sync_state IS NOT 'O' AND id IN " + placeholders(ids.size()),
                ids);
            while (rows.next()) {
                auto row = sent.find(rows.longLongIntForColumn("id"));
                if (row == sent.end())
                    continue;
                if (row->second == rows.longLongIntForColumn("modified"))
                    unchanged.push_back(Value(row->first));
                else if (!rows.columnIsNull("sync_state") && rows.stringForColumn("sync_state") == "N")
                    editedNew.push_back(Value(row->first));
            }
            bool ok = !db.hadError();
            rows.close();
            if (ok && !unchanged.empty())
                ok = db.executeUpdate(
                    "UPDATE " + m_table + " SET sync_state='O' WHERE id IN " + placeholders(unchanged.size()),
                    unchanged);
            // A new row edited after it went out is on the server now: the
            // edit goes as a change, and a deletion must reach the server.
            if (ok && !editedNew.empty())
                ok = db.executeUpdate(
                    "UPDATE " + m_table + " SET sync_state='U' WHERE id IN " + placeholders(editedNew.size()),
                    editedNew);
            return ok;
        });
        if (!done || !db.commit())
            db.rollback();
    });
}

bool TableStorePolicy::setUuid(std::int64_t id, const std::string& uuid)
{
    bool done = false;
    withDatabase([&](SqliteDatabase& db) {
        done = db.executeUpdate("UPDATE " + m_table + " SET uuid=? WHERE id=?", { Value(uuid), Value(id) });
    });
    return done;
}

void TableStorePolicy::markRows(const std::set<std::int64_t>& ids, const char* state)
{
    withDatabase([&](SqliteDatabase& db) {
        if (!db.beginTransaction())
            return;
        auto idOf = [](std::int64_t id) { return id; };
        bool done = inChunks(ids.begin(), ids.end(), idOf, [&](const SqlArguments& chunk) {
            SqlArguments arguments { Value(state) };
            arguments.insert(arguments.end(), chunk.begin(), chunk.end());
            return db.executeUpdate("UPDATE " + m_table + " SET sync_state=? WHERE sync_state IS NOT 'D' AND id IN "
                    + placeholders(chunk.size()),
                arguments);
        });
        if (!done || !db.commit())
            db.rollback();
    });
}

void TableStorePolicy::sendAgain(const std::set<std::int64_t>& ids)
{
    markRows(ids, "U");
}

void TableStorePolicy::sendAsNew(const std::set<std::int64_t>& ids)
{
    markRows(ids, "N");
}

}
