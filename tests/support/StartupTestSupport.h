#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/World.h"
#include "plugins/framework/PluginManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "sync/RemoteNotifyService.h"
#include "sync/SyncServiceManager.h"
#include "tests/support/QueryColumn.h"
#include "tests/support/TestWorld.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// A world of its own (temporary home, the built package, virtual clock)
// with the sync kit set up as main() sets it up.
class StartupWorld {
public:
    StartupWorld()
    {
        SyncServiceManager::initEnviroment();
        // An activation polls for changes when the next poll is due, and the
        // poll may start a sync; the cases that want one make it due.
        NSUserDefaults::standardUserDefaults().setObject(
            Value(NSDate::date().dateByAddingTimeInterval(3600)), RemoteNotifyService::kNextQueryDateKey);
    }

    World& world() { return m_world.world(); }
    VirtualClock& clock() { return m_world.clock(); }
    std::string documentsFile(const std::string& name) { return world().documentsPath() + "/" + name; }
    std::string cachesFile(const std::string& name) { return world().cachesPath() + "/" + name; }
    std::string bundleFile(const std::string& name) { return world().bundlePath() + "/" + name; }

    // Copies the package's main database into Documents and runs the
    // statements on it.
    void shapeMainDatabase(const std::vector<std::string>& statements)
    {
        DatabaseManager copy;
        ASSERT_TRUE(copy.connectToDBCalDaymark());
        SqliteDatabase db(documentsFile(DatabaseManager::kCalDaymarkFile));
        ASSERT_TRUE(db.open());
        for (const auto& sql : statements)
            ASSERT_TRUE(db.executeUpdate(sql)) << sql;
    }

    // The first column of every row of a query on the main database (see
    // firstColumnOf).
    std::vector<std::string> mainColumn(const std::string& sql)
    {
        return firstColumnOf(documentsFile(DatabaseManager::kCalDaymarkFile), sql);
    }

    std::vector<std::string> enabledPlugins() { return PluginManager::defaultManager().getEnabledPluginIds(); }

private:
    TestWorld m_world;
};

}
