#pragma once

#include "platform/foundation/SqliteDatabase.h"
#include "tests/support/PackageFolder.h"
#include "tests/support/QueryColumn.h"
#include "tests/support/TestWorld.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// A world whose package is a folder of the test's own: it starts with the
// main and plug-ins databases that the build made, and a test adds, removes
// or makes the other files.
class StoreFilesTest : public ::testing::Test {
protected:
    StoreFilesTest()
        : m_package(packageWithDatabases())
        , m_world(std::make_unique<TestWorld>(TestWorldOptions { .bundle = m_package }))
    {
    }

    ~StoreFilesTest() override
    {
        m_world.reset();
        std::error_code error;
        std::filesystem::remove_all(m_package, error);
    }

    World& world() { return m_world->world(); }
    VirtualClock& clock() { return m_world->clock(); }
    const std::string& package() const { return m_package; }
    std::string packageFile(const std::string& name) const { return m_package + "/" + name; }
    std::string documentsFile(const std::string& name) { return world().documentsPath() + "/" + name; }
    std::string cachesFile(const std::string& name) { return world().cachesPath() + "/" + name; }

    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    void removePackageFile(const std::string& name) { std::filesystem::remove(packageFile(name)); }

    // A small database made from statements at path.
    static void makeDatabase(const std::string& path, const std::vector<std::string>& statements)
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open());
        for (const auto& sql : statements)
            ASSERT_TRUE(db.executeUpdate(sql)) << sql;
    }

    // The first column of every row of a query on the file at path (see
    // firstColumnOf).
    static std::vector<std::string> column(const std::string& path, const std::string& sql)
    {
        return firstColumnOf(path, sql);
    }

private:
    std::string m_package;
    std::unique_ptr<TestWorld> m_world;
};

}
