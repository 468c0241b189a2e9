// Builds one of the package's SQLite databases at build time:
//
//   make_database OUTPUT SCRIPT.sql [MORE.sql ...]
//
// runs the scripts, in order and inside one transaction (see
// ShippedDatabase.h for how the file is written).

#include "tools/ShippedDatabase.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: make_database OUTPUT SCRIPT.sql [MORE.sql ...]\n";
        return 2;
    }
    return daymark::tools::writeDatabase("make_database", argv[1], [&](sqlite3* db) {
        for (int i = 2; i < argc; ++i) {
            if (!daymark::tools::runScript("make_database", db, argv[i]))
                return false;
        }
        return true;
    });
}
