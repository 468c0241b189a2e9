#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/syncml/KeyValueStore.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace daymark {

// A key-value store in one table of an SQLite file; the table is created
// when missing. Several stores may share a file through different tables.
// Changes are made in a transaction that save() commits; a store closed
// without saving leaves the file as it was. From its first change until
// save() a store holds the file's write lock, so stores sharing a file
// take turns (a sync uses one source's stores at a time).
//
// Changes are written in the background, in order, so that a sync does
// not wait for one row per item; every read and save() first writes what
// is still waiting, so the store always reads its own changes. A change
// that cannot be written is logged, and the next save() rolls the whole
// transaction back and returns the error: a cache that lost a write must
// not look complete, or the items whose writes were lost would never be
// sent again.
class SQLiteKeyValueStore : public KeyValueStore {
public:
    // A cache (`Holds::Cache`: what it holds is made again, by a slow sync)
    // never writes into a file at path that is not one of these stores
    // (another program's database, or one whose pages fail their checks):
    // that file is kept aside under the damaged-file name and the cache is
    // made again in a new one (madeAfresh()). A store of the user's data
    // is left to the start's admission.
    enum class Holds { Data, Cache };
    SQLiteKeyValueStore(
        std::string table, std::string keyColumn, std::string valueColumn, std::string path, Holds holds = Holds::Data);
    ~SQLiteKeyValueStore() override;
    SQLiteKeyValueStore(const SQLiteKeyValueStore&) = delete;
    SQLiteKeyValueStore& operator=(const SQLiteKeyValueStore&) = delete;

    // False when the file could not be opened or the table not created.
    bool isOpen() const { return m_db != nullptr; }
    const std::string& getTable() const { return m_table; }
    const std::string& getPath() const { return m_path; }
    // The store's table was made by this opening: whatever it recorded
    // before (a file set aside, or removed) is gone.
    bool madeAfresh() const override { return m_madeAfresh; }

    std::optional<std::string> readPropertyValue(const std::string& key) override;
    int setPropertyValue(const std::string& key, const std::string& value) override;
    int removeProperty(const std::string& key) override;
    int removeAllProperties() override;
    std::vector<KeyValuePair> getProperties() override;
    int save() override;

private:
    struct Change {
        enum class Kind { Set, Remove, RemoveAll } kind;
        std::string key;
        std::string value;
    };
    void stage(Change change);
    // Writes the staged changes; called with m_mutex held.
    void writeStaged();
    bool open();
    bool tableExists();
    int execute(const std::string& sql);
    bool inTransaction() const;
    int beginChanges();
    int run(const std::string& sql, std::initializer_list<std::string_view> values);
    int reportError(const char* what, int code);
    void close();

    std::string m_table;
    std::string m_keyColumn;
    std::string m_valueColumn;
    std::string m_path;
    // The statements of the changes, written once.
    std::string m_setSql;
    std::string m_removeSql;
    std::string m_removeAllSql;
    // Held around every use of the connection.
    std::mutex m_mutex;
    sqlite3* m_db { nullptr };
    bool m_madeAfresh { false };
    Holds m_holds { Holds::Data };
    // The first error of a staged change since the last save().
    int m_writeError { 0 };
    std::map<std::string, sqlite3_stmt*> m_statements;
    // Changes not yet written, in order.
    std::mutex m_stagedMutex;
    std::vector<Change> m_staged;
    // Writes the staged changes in the background: the process's queue of
    // every such store, so that a store made for one sync starts no thread.
    std::shared_ptr<SerialQueue> m_writer;
};

}
