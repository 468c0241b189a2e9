#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace daymark {
namespace {

class Defaults : public test::WorldTest {
protected:
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

    std::vector<std::string> preferenceFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(world().preferencesPath()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

Value sampleRows()
{
    Value first;
    first.set("id", 1);
    first.set("name", "生日");
    first.set("when", NSDate::dateWithTimeIntervalSince1970(1356055200.5));
    Value second;
    second.set("id", 2);
    second.set("flags", ValueArray { true, 2.25, "三" });
    second.set("$date", "a dictionary that merely looks like a tag");
    return ValueArray { first, second };
}

TEST_F(Defaults, EveryKindSurvivesAReloadFromDisk)
{
    struct Case {
        const char* key;
        Value value;
    };
    const Case cases[] = {
        { "username", "张三" },
        { "skin_index", 2 },
        { "big", static_cast<long long>(1356055200123LL) },
        { "auto_sync_disabled", true },
        { "ratio", 0.5 },
        { "whole_double", 3.0 },
        { "last_sync_date", NSDate::dateWithTimeIntervalSince1970(1356055200.25) },
        { "token", Bytes { 0, 1, 2, 250, 255 } },
        { "enable_plugins_id", ValueArray { "settings", "birthday", "festival" } },
        { "rows", sampleRows() },
        { "holiday_flag_dict", ValueDictionary { { "2013-01-01", "休" }, { "nested", ValueDictionary { { "$data", 1 } } } } },
        { "with_null", ValueArray { 1, Value::null() } },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(defaults().setObject(c.value, c.key)) << c.key;
    ASSERT_TRUE(defaults().synchronize());

    NSUserDefaults reloaded(world());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Value read = reloaded.objectForKey(c.key);
        EXPECT_EQ(read.kind(), c.value.kind());
        EXPECT_EQ(read, c.value);
    }
}

TEST_F(Defaults, TypedReadsOfAbsentAndPresentKeys)
{
    defaults().setInteger(7, "sound_index");
    defaults().setBool(true, "has_show_new_guide");
    defaults().setDouble(1.5, "zoom");
    defaults().setObject("42abc", "text_number");

    EXPECT_EQ(defaults().integerForKey("absent"), 0);
    EXPECT_FALSE(defaults().boolForKey("absent"));
    EXPECT_EQ(defaults().doubleForKey("absent"), 0);
    EXPECT_FALSE(defaults().stringForKey("absent").has_value());
    EXPECT_FALSE(defaults().arrayForKey("absent").has_value());
    EXPECT_TRUE(defaults().objectForKey("absent").isMissing());

    EXPECT_EQ(defaults().integerForKey("sound_index"), 7);
    EXPECT_EQ(defaults().stringForKey("sound_index"), "7");
    EXPECT_TRUE(defaults().boolForKey("has_show_new_guide"));
    EXPECT_EQ(defaults().doubleForKey("zoom"), 1.5);
    EXPECT_EQ(defaults().integerForKey("text_number"), 42);
    EXPECT_FALSE(defaults().arrayForKey("sound_index").has_value());
    EXPECT_FALSE(defaults().dictionaryForKey("sound_index").has_value());
}

TEST_F(Defaults, NullOrMissingValueRemovesTheKey)
{
    defaults().setObject("1001", "userid");
    defaults().setObject("abc", "password");
    defaults().setObject(Value::null(), "userid");
    defaults().setObject(Value(), "password");
    EXPECT_TRUE(defaults().objectForKey("userid").isMissing());
    EXPECT_TRUE(defaults().objectForKey("password").isMissing());

    defaults().setObject("x", "color");
    defaults().removeObjectForKey("color");
    defaults().synchronize();
    NSUserDefaults reloaded(world());
    EXPECT_TRUE(reloaded.objectForKey("color").isMissing());
}

TEST_F(Defaults, ObjectPointersAreRefusedAndTheOldValueKept)
{
    defaults().setObject("kept", "calendarName");
    Value withPointer = ValueArray { Value::object(std::make_shared<int>(3)) };
    EXPECT_FALSE(defaults().setObject(withPointer, "calendarName"));
    EXPECT_EQ(defaults().objectForKey("calendarName"), Value("kept"));
}

TEST_F(Defaults, CorruptFileGivesEmptyDefaultsAndIsKeptAside)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        { "truncated JSON", R"({"userid": "1001", "skin)" },
        { "not an object", R"(["userid"])" },
        { "binary", std::string("\0\x01\xff", 3) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld fresh;
        std::string path = fresh.world().preferencesPath() + "/" + NSUserDefaults::fileName;
        ASSERT_TRUE(writeToFile(c.contents, path, true));

        NSUserDefaults& loaded = NSUserDefaults::standardUserDefaults();
        EXPECT_TRUE(loaded.objectForKey("userid").isMissing());

        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(fresh.world().preferencesPath()))
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
                aside.push_back(entry.path().string());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(stringWithContentsOfFile(aside[0]), c.contents);

        // The defaults go on working, and a save does not touch the bad copy.
        loaded.setObject("1002", "userid");
        EXPECT_TRUE(loaded.synchronize());
        NSUserDefaults reloaded(fresh.world());
        EXPECT_EQ(reloaded.stringForKey("userid"), "1002");
        EXPECT_EQ(stringWithContentsOfFile(aside[0]), c.contents);
    }
}

TEST_F(Defaults, SecondCorruptFileDoesNotReplaceTheFirst)
{
    std::string path = world().preferencesPath() + "/" + NSUserDefaults::fileName;
    ASSERT_TRUE(writeToFile(std::string_view("first bad"), path, true));
    { NSUserDefaults one(world()); }
    ASSERT_TRUE(writeToFile(std::string_view("second bad"), path, true));
    { NSUserDefaults two(world()); }
    auto files = preferenceFiles();
    ASSERT_EQ(files.size(), 2u);
    std::set<std::string> contents;
    for (const auto& name : files)
        contents.insert(stringWithContentsOfFile(world().preferencesPath() + "/" + name).value_or(""));
    EXPECT_EQ(contents, (std::set<std::string> { "first bad", "second bad" }));
}

TEST_F(Defaults, ConcurrentWritersLoseNothing)
{
    constexpr int threads = 6;
    constexpr int keysPerThread = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            for (int k = 0; k < keysPerThread; ++k) {
                std::string key = "worker" + std::to_string(t) + "_" + std::to_string(k);
                defaults().setInteger(t * 1000 + k, key);
                EXPECT_EQ(defaults().integerForKey(key), t * 1000 + k);
                if (k % 10 == 0)
                    defaults().synchronize();
            }
            defaults().synchronize();
        });
    }
    for (auto& worker : workers)
        worker.join();

    NSUserDefaults reloaded(world());
    for (int t = 0; t < threads; ++t)
        for (int k = 0; k < keysPerThread; ++k)
            ASSERT_EQ(reloaded.integerForKey("worker" + std::to_string(t) + "_" + std::to_string(k)), t * 1000 + k);
    // Only the defaults file itself is left; no temporary file remains.
    EXPECT_EQ(preferenceFiles(), std::vector<std::string> { NSUserDefaults::fileName });
}

// A killed app, or one whose display went away, never reaches the write at
// shutdown: changes reach the disk shortly after they are made, a burst of
// them in one write.
TEST_F(Defaults, ChangesReachTheDiskShortlyAfterwardsWithoutAQuit)
{
    struct Case {
        const char* name;
        void (*change)(NSUserDefaults&);
        const char* key;
        std::optional<std::int64_t> stored; // nullopt: removed
    };
    const Case cases[] = {
        { "a setting", [](NSUserDefaults& d) { d.setInteger(2, "skin_index"); }, "skin_index", 2 },
        { "a burst of settings",
            [](NSUserDefaults& d) {
                for (int i = 0; i < 50; ++i)
                    d.setInteger(i, "last_selected_idx");
            },
            "last_selected_idx", 49 },
        { "a removal", [](NSUserDefaults& d) { d.removeObjectForKey("skin_index"); }, "skin_index", std::nullopt },
    };
    RunLoop& loop = RunLoop::main();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(defaults());
        EXPECT_EQ(loop.timerCount(), 1u) << "one write for the burst";
        loop.advanceBy(NSUserDefaults::writeDelay + 0.01);
        EXPECT_EQ(loop.timerCount(), 0u);
        NSUserDefaults onDisk(world());
        if (c.stored) {
            EXPECT_EQ(onDisk.integerForKey(c.key), *c.stored);
        } else {
            EXPECT_TRUE(onDisk.objectForKey(c.key).isMissing());
        }
        loop.advanceBy(NSUserDefaults::writeDelay + 0.01);
    }
    EXPECT_EQ(preferenceFiles(), std::vector<std::string> { NSUserDefaults::fileName });
}

TEST_F(Defaults, ChangesFromAWorkerAreWrittenByTheMainLoop)
{
    std::thread worker([this] { defaults().setObject("1001", "userid"); });
    worker.join();
    RunLoop::main().advanceBy(NSUserDefaults::writeDelay + 0.01);
    NSUserDefaults onDisk(world());
    EXPECT_EQ(onDisk.stringForKey("userid"), "1001");
}

TEST(DefaultsShutdown, UnsavedChangesAreWrittenWhenTheWorldShutsDown)
{
    std::string path;
    {
        test::TestWorld first;
        path = first.world().preferencesPath() + "/" + NSUserDefaults::fileName;
        NSUserDefaults::standardUserDefaults().setObject("晚安", "greeting");
        first.world().shutdown();
        auto text = stringWithContentsOfFile(path);
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find("晚安"), std::string::npos);
    }
}

}
}
