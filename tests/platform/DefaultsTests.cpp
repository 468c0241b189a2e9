/*
 * Checks that settings keep their value and kind, and reach the disk without being lost or half
 * written. Most tests change the shared defaults of the fixture's world, then build a second
 * NSUserDefaults on the same world, which has to get its content from the files. A change goes
 * first into a record of changes and later, after a delay run by the main loop, into a whole
 * rewrite of the defaults file; synchronize and the world's shutdown force that rewrite. The
 * remaining tests cover corrupt files, several threads, a killed process and files that cannot be
 * written.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaultsNotifications.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <thread>

namespace daymark {
namespace {

class Defaults : public test::WorldTest {
protected:
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

    // Sorted because a directory is listed in no fixed order, and callers compare the whole list.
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
    // Has to come back as a dictionary with a string in it, not be taken for a stored date. The
    // $data keys in the tests below check the same for bytes.
    second.set("$date", "a dictionary that merely looks like a tag");
    return ValueArray { first, second };
}

TEST_F(Defaults, EveryKindSurvivesAReloadFromDisk)
{
    struct Case {
        const char* key;
        Value value;
    };
    // Values that a plain text format could blur: 3.0 must not return as an integer, nor the
    // 13-digit number be cut to 32 bits, and the bytes include zero and values that are not text.
    // A null inside an array is kept, though a null set for a key removes the key.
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
        // The kind is checked on its own, so that a changed kind shows even where two values
        // compare equal.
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
    // Text read as an integer gives its leading digits. A number is likewise read as text above,
    // but never becomes an array or a dictionary below.
    EXPECT_EQ(defaults().integerForKey("text_number"), 42);
    EXPECT_FALSE(defaults().arrayForKey("sound_index").has_value());
    EXPECT_FALSE(defaults().dictionaryForKey("sound_index").has_value());
}

TEST_F(Defaults, NullOrMissingValueRemovesTheKey)
{
    defaults().setObject("1001", "userid");
    defaults().setObject("abc", "password");
    defaults().setObject(Value::null(), "userid");
    // An empty Value counts as missing and removes the key just as null does.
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
    // The pointer sits inside an array, so the check has to look into containers. It must also
    // finish before anything is stored, or the old value would already be gone when the call is
    // refused.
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
    // The binary row gives its length, 3, because the literal starts with a zero byte and would
    // otherwise end up as an empty string.
    const Case cases[] = {
        { "truncated JSON", R"({"userid": "1001", "skin)" },
        { "not an object", R"(["userid"])" },
        { "binary", std::string("\0\x01\xff", 3) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld fresh;
        std::string path = fresh.world().preferencesPath() + "/" + NSUserDefaults::fileName;
        // Written before standardUserDefaults is first asked for in this fresh world, so that
        // loading meets the bad file.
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
    // Two files mean that loading moves a bad file away and does not copy it: a copy would leave
    // the defaults file as a third. Building the object is enough for that, with no save. Each bad
    // file needs a name of its own, or the second would overwrite the first; the names are not
    // known here, so the contents are compared as a set.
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
        // Each thread has its own keys, and t * 1000 + k tells the values apart: thread 3, key 7
        // holds 3007. The saves at k = 0, 10, 20 and 30 overlap with other threads' changes, so a
        // save that put an older state over a newer one would show as a missing key.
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
    // The rows build on each other in one world: the removal takes away the skin_index that the
    // first row stored.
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
        // The first change starts the timer and the other 49 must join it; a timer for each would
        // rewrite the file 50 times.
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
    // The record of changes is not in the list either: once the defaults file is rewritten whole,
    // nothing of it is left over.
    EXPECT_EQ(preferenceFiles(), std::vector<std::string> { NSUserDefaults::fileName });
}

// A setting is on disk once its setter returns: the process killed with
// SIGKILL right after any change of a random sequence (sets of every kind,
// removals, bursts, explicit and delayed rewrites between them), the next
// start reads every change made up to the kill, as a model of the
// sequence holds them. Seeds that once failed are kept as rows.
TEST_F(Defaults, EveryChangeSurvivesAKillRightAfterIt)
{
    const std::vector<Value> values { "张三", 2, static_cast<long long>(1356055200123LL), true, 0.5,
        NSDate::dateWithTimeIntervalSince1970(1356055200.25), Bytes { 0, 1, 250 },
        ValueArray { "settings", "birthday" }, sampleRows(),
        ValueDictionary { { "$data", 1 }, { "节", "休" } } };
    // Three fixed seeds repeat on every run, and five new ones search further. The trace names the
    // seed, so a failing sequence can be added to this row.
    std::vector<std::uint32_t> seeds { 1, 2, 3 };
    for (int i = 0; i < 5; ++i)
        seeds.push_back(std::random_device {}());
    for (const std::uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::size_t steps = std::uniform_int_distribution<std::size_t>(1, 60)(random);
        const std::size_t killAfter = std::uniform_int_distribution<std::size_t>(1, steps)(random);
        // All seeds share one world, and what a killed child stored stays on disk; the prefix
        // keeps it out of the next seed's checks.
        const std::string prefix = "s" + std::to_string(seed) + "_";
        // Each step: a key, and the value set (or -1: removed, -2: the
        // file rewritten whole, -3: the delayed rewrite let run).
        std::vector<std::pair<std::string, int>> plan;
        for (std::size_t i = 0; i < steps; ++i) {
            const int what = std::uniform_int_distribution<int>(-3, static_cast<int>(values.size()) - 1)(random);
            // Just four keys, so that steps often overwrite or remove what earlier ones set.
            plan.push_back({ prefix + std::to_string(random() % 4), what });
        }
        std::map<std::string, Value> model;
        // Stops at the kill, as the child does. Rewrites, -2 and -3, change no value and so leave
        // the model alone.
        for (std::size_t i = 0; i < killAfter; ++i) {
            if (plan[i].second >= 0)
                model[plan[i].first] = values[static_cast<std::size_t>(plan[i].second)];
            else if (plan[i].second == -1)
                model.erase(plan[i].first);
        }
        ASSERT_TRUE(test::killedInChild([&] {
            for (std::size_t i = 0; i < steps; ++i) {
                const auto& [key, what] = plan[i];
                if (what >= 0)
                    defaults().setObject(values[static_cast<std::size_t>(what)], key);
                else if (what == -1)
                    defaults().removeObjectForKey(key);
                else if (what == -2)
                    defaults().synchronize();
                else
                    RunLoop::main().advanceBy(NSUserDefaults::writeDelay + 0.01);
                // With killAfter 4 this fires after the step with i = 3, the last one in the
                // model. SIGKILL cannot be caught, so no destructor, timer or shutdown gets to
                // write anything, and the setter itself must have done it. It is the child that
                // dies; the parent goes on to read the files.
                if (i + 1 == killAfter)
                    ::raise(SIGKILL);
            }
        }));
        NSUserDefaults next(world());
        // Looks at all four keys, also those never set or removed, so a removed value that comes
        // back is found.
        for (int k = 0; k < 4; ++k) {
            const std::string key = prefix + std::to_string(k);
            const auto kept = model.find(key);
            if (kept == model.end())
                EXPECT_TRUE(next.objectForKey(key).isMissing()) << key;
            else
                EXPECT_EQ(next.objectForKey(key), kept->second) << key;
        }
    }
}

// The defaults' file that cannot be replaced (a folder in its place) does
// not lose a change that its record of changes holds, and says nothing;
// a change that neither file can take is said (the failure notification),
// and is written once the file can be again.
TEST_F(Defaults, AChangeNoFileCanTakeIsSaidAndWrittenLater)
{
    const std::string file = world().preferencesPath() + "/" + NSUserDefaults::fileName;
    const std::string changes = world().preferencesPath() + "/" + NSUserDefaults::changesFileName;
    for (const bool changesBlocked : { false, true }) {
        SCOPED_TRACE(changesBlocked ? "neither file writable" : "only the record of changes writable");
        int said = 0;
        const auto observer = NSNotificationCenter::defaultCenter().addObserver(
            &said, kUserDefaultsWriteFailedNotification, [&](const NSNotification&) { ++said; });
        // Writes out what is still pending, so that only the change below can meet the blocked
        // files.
        defaults().synchronize();
        std::filesystem::remove(file);
        // The inner folder keeps the one in the file's place from being empty, so it cannot simply
        // be removed or replaced by a file.
        std::filesystem::create_directories(file + "/held");
        if (changesBlocked) {
            std::filesystem::remove(changes);
            std::filesystem::create_directories(changes + "/held");
        }
        defaults().setObject("农历", "calendar_kind");
        RunLoop::main().advanceBy(NSUserDefaults::writeDelay + 0.01);
        // Lets work queued by the failed write run before the notifications are counted.
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(said > 0, changesBlocked);
        if (!changesBlocked) {
            NSUserDefaults next(world());
            EXPECT_EQ(next.stringForKey("calendar_kind"), "农历");
        }
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(changes);
        // The blocked change must still be held in memory as unsaved for this save to write it.
        EXPECT_TRUE(defaults().synchronize());
        NSUserDefaults next(world());
        EXPECT_EQ(next.stringForKey("calendar_kind"), "农历");
        // The observer refers to said, which ends with this pass of the loop, so it has to be
        // removed before then.
        NSNotificationCenter::defaultCenter().removeObserver(observer);
        defaults().removeObjectForKey("calendar_kind");
    }
}

TEST_F(Defaults, ChangesFromAWorkerAreWrittenByTheMainLoop)
{
    std::thread worker([this] { defaults().setObject("1001", "userid"); });
    worker.join();
    // The worker has ended by now, so the delayed write cannot depend on its thread; it has to be
    // waiting in the main loop.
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
        // Nothing has called synchronize or run the loop since the change, so shutdown is what
        // puts it into the defaults file. The search below is for the raw characters, so the file
        // must hold them as UTF-8 and not as escapes.
        first.world().shutdown();
        auto text = stringWithContentsOfFile(path);
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find("晚安"), std::string::npos);
    }
}

}
}
