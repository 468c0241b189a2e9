#pragma once

#include "platform/foundation/SqliteDatabase.h"

#include <string>
#include <vector>

namespace daymark::test {

// The first column of every row of a query on a database file, as SQLite
// gives it as text, "NULL" for a NULL; read by a connection of its own, as
// the next start reads the file. Nothing when the file cannot be opened or
// the query fails.
inline std::vector<std::string> firstColumnOf(const std::string& file, const std::string& sql)
{
    SqliteDatabase db(file);
    std::vector<std::string> values;
    if (!db.open(SqliteDatabase::OpenMode::ReadWrite))
        return values;
    auto rows = db.executeQuery(sql);
    while (rows.next())
        values.push_back(rows.columnIsNull(0) ? "NULL" : rows.stringForColumn(rows.columnName(0)));
    return values;
}

}
