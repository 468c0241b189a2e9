#pragma once

#include "platform/syncml/KeyValueStore.h"

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace daymark {

// A key-value store in one table of an SQLite file; the table is created
// when missing. Several stores may share a file through different tables.
// Changes are made in a transaction that save() commits; a store closed
// without saving leaves the file as it was. From its first change until
// save() a store holds the file's write lock, so stores sharing a file
// take turns (a sync uses one source's stores at a time).
class SQLiteKeyValueStore : public KeyValueStore {
public:
    SQLiteKeyValueStore(std::string table, std::string keyColumn, std::string valueColumn, std::string path);
    ~SQLiteKeyValueStore() override;
    SQLiteKeyValueStore(const SQLiteKeyValueStore&) = delete;
    SQLiteKeyValueStore& operator=(const SQLiteKeyValueStore&) = delete;

    // False when the file could not be opened or the table not created.
    bool isOpen() const { return m_db != nullptr; }
    const std::string& getTable() const { return m_table; }
    const std::string& getPath() const { return m_path; }

    std::optional<std::string> readPropertyValue(const std::string& key) override;
    int setPropertyValue(const std::string& key, const std::string& value) override;
    int removeProperty(const std::string& key) override;
    int removeAllProperties() override;
    std::vector<KeyValuePair> getProperties() override;
    int save() override;

private:
    bool open();
    bool tableExists();
    int execute(const std::string& sql);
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
    std::mutex m_mutex;
    sqlite3* m_db { nullptr };
    bool m_inTransaction { false };
    std::map<std::string, sqlite3_stmt*> m_statements;
};

}
