#pragma once

#include "Library/CalendarLib/DateHelpers.h"
#include "notes/NoteManager.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daymark::test {

// One note row as a test writes it straight into the file. Times are
// seconds since 1970; none writes NULL.
struct NoteRow {
    std::string title;
    std::optional<std::string> syncState {};
    int state { 0 };
    int priority { 0 };
    std::optional<double> deadline { 0 };
    std::optional<double> finishTime { 0 };
    double modified { 1356000000 };
};

// Sees every statement that starts on one connection and notes when
// another statement of that connection is still in the middle of its rows
// at that moment: two statements overlapping on the connection.
class StatementWatch {
public:
    explicit StatementWatch(SqliteDatabase& connection) : m_handle(connection.handle())
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementWatch::started, this);
    }
    ~StatementWatch() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    int statements() const { return m_statements.load(); }
    int overlaps() const { return m_overlaps.load(); }

private:
    static int started(unsigned, void* context, void* statement, void*)
    {
        auto* watch = static_cast<StatementWatch*>(context);
        watch->m_statements.fetch_add(1);
        for (sqlite3_stmt* other = sqlite3_next_stmt(watch->m_handle, nullptr); other;
             other = sqlite3_next_stmt(watch->m_handle, other)) {
            if (other != statement && sqlite3_stmt_busy(other))
                watch->m_overlaps.fetch_add(1);
        }
        return 0;
    }

    sqlite3* m_handle;
    std::atomic<int> m_statements { 0 };
    std::atomic<int> m_overlaps { 0 };
};

// A note store on the package's main database in a temporary home, with
// the virtual clock at 2012-12-21 10:00 Beijing time, and direct access to
// the file beside the store's own connection.
class NoteStoreTest : public StoreFilesTest {
protected:
    // 2012-12-21 00:00 Beijing time, "today" of the virtual clock.
    static constexpr double kToday = 1356019200.0;
    static constexpr double kDay = 86400.0;

    std::string mainFile() { return documentsFile("calDaymark.sqlite"); }
    std::vector<std::string> query(const std::string& sql) { return column(mainFile(), sql); }
    std::string first(const std::string& sql)
    {
        auto values = query(sql);
        return values.empty() ? "(none)" : values.front();
    }
    void exec(const std::string& sql, const SqlArguments& arguments = {})
    {
        SqliteDatabase db(mainFile());
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeUpdate(sql, arguments)) << sql;
    }

    static Value ms(const std::optional<double>& seconds)
    {
        return seconds ? Value(static_cast<std::int64_t>(*seconds * 1000)) : Value::null();
    }

    // Writes the row and answers its id.
    std::uint64_t add(const NoteRow& row)
    {
        SqliteDatabase db(mainFile());
        EXPECT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        EXPECT_TRUE(db.executeUpdate("INSERT INTO note (owner_id, created, modified, sync_state, title, state, "
                                     "priority, finish_time, deadline, tags, seq, uuid) VALUES "
                                     "(7, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 0, ?)",
            { ms(row.modified), ms(row.modified), row.syncState ? Value(*row.syncState) : Value::null(),
                Value(row.title), Value(row.state), Value(row.priority), ms(row.finishTime), ms(row.deadline),
                Value(NoteManager::createUUID()) }));
        return static_cast<std::uint64_t>(db.lastInsertRowId());
    }

    static std::vector<std::string> titles(const NoteList& notes)
    {
        std::vector<std::string> result;
        for (const auto& note : notes)
            result.push_back(note->title.value_or("(none)"));
        return result;
    }

    // The store's ids in ascending order: SQLite may answer "SELECT id"
    // through the uuid index, in uuid order.
    std::vector<std::uint64_t> allIds()
    {
        auto ids = store.listAllNoteID();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static std::int64_t nowMs(VirtualClock& clock) { return static_cast<std::int64_t>(clock.now() * 1000); }

    NoteManager store;
};

}
