#pragma once

#include "Library/CalendarLib/CalendarManager.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace daymark::test {

// A store on the package's main database with a manager of its own, and
// direct looks at the file beside the main queue.
class StoreTest : public StoreFilesTest {
protected:
    StoreTest() = default;
    // A store whose package also holds these files that the build made
    // (the day index, say), in place before the manager connects.
    explicit StoreTest(std::initializer_list<const char*> builtFiles)
        : m_builtFilesCopied(copyBuiltFiles(builtFiles))
    {
    }

    std::vector<std::string> query(const std::string& sql) { return column(documentsFile("calDaymark.sqlite"), sql); }
    std::string first(const std::string& sql)
    {
        auto values = query(sql);
        return values.empty() ? "(none)" : values.front();
    }
    int count(const std::string& sql) { return std::stoi(first("SELECT count(*) FROM " + sql)); }
    // Runs statements on the main queue (fixtures, triggers that refuse rows).
    void run(const std::vector<std::string>& statements)
    {
        manager.dbManager.inDatabase([&](SqliteDatabase& db) {
            for (const auto& sql : statements)
                ASSERT_TRUE(db.executeUpdate(sql)) << sql;
        });
    }
    // Makes every insert into table fail.
    void refuseInserts(const std::string& table)
    {
        run({ "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table
            + " BEGIN SELECT RAISE(ABORT, 'refused'); END" });
    }

    static std::shared_ptr<Schedule> schedule(const char* title, std::uint64_t calendarId = 1)
    {
        auto s = std::make_shared<Schedule>();
        s->title = title;
        s->calendarId = calendarId;
        s->startTime = NSDate::dateWithTimeIntervalSince1970(1356055200);
        return s;
    }

private:
    bool copyBuiltFiles(std::initializer_list<const char*> names)
    {
        const char* built = std::getenv("DAYMARK_BUNDLE");
        for (const char* name : names)
            std::filesystem::copy_file(std::string(built ? built : "") + "/" + name, packageFile(name));
        return true;
    }

    bool m_builtFilesCopied { false };

protected:
    CalendarManager manager;
};

}
