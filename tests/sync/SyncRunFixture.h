#pragma once

#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "sync/SyncListeners.h"
#include "sync/SyncServiceManager.h"
#include "sync/iPhoneClientConfig.h"
#include "tests/CalendarLib/StoreTest.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace daymark::test {

// The run's notifications as short lines: "willStart", "start <source>",
// "end <source> <status>", "processEnded" (with " notRun" when the request
// did not run, " conflicts <n>" when the run met conflicts), with the thread
// each came on.
// `onLine` runs on the posting thread after a line is recorded.
class NotificationRecorder {
public:
    NotificationRecorder()
    {
        auto& center = NSNotificationCenter::defaultCenter();
        for (const char* name : { kClentSyncSyncWillStart, kFunambolSyncStartNotification,
                 kFunambolSyncEndedNotification, kFunambolSyncProcessEndedNotification })
            center.addObserver(this, name, [this](const NSNotification& n) { record(n); });
    }
    ~NotificationRecorder() { NSNotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_threads.clear();
    }

    std::function<void(const std::string&)> onLine;

private:
    void record(const NSNotification& n)
    {
        std::string line;
        Value info = n.userInfo.value_or(Value());
        if (n.name == kClentSyncSyncWillStart)
            line = "willStart";
        else if (n.name == kFunambolSyncProcessEndedNotification) {
            line = info[kSyncNotificationNotRun].boolValue() ? "processEnded notRun" : "processEnded";
            if (int conflicts = info[kSyncNotificationConflicts].intValue(); conflicts > 0)
                line += " conflicts " + std::to_string(conflicts);
        } else if (n.name == kFunambolSyncStartNotification)
            line = "start " + info[kSyncNotificationSourceName].stringValue();
        else
            line = "end " + info[kSyncNotificationSourceName].stringValue() + " "
                + std::to_string(info[kSyncNotificationSyncStatus].intValue());
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
            m_threads.push_back(std::this_thread::get_id());
        }
        if (onLine)
            onLine(line);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::thread::id> m_threads;
};

// The main database of a package with the shipped configuration, an
// account "1001" stored as the account code stores it, the fake SyncML
// server as the sync host, and the kit set up as main() sets it up.
class SyncRunTest : public StoreTest {
protected:
    static constexpr const char* kUser = "1001";

    SyncRunTest()
        : StoreTest({ "config.json" })
    {
    }

    void SetUp() override
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(kUser), "userid");
        defaults.setObject(Value(md5Hex("secret")), "password");
        defaults.setObject(
            Value("http://127.0.0.1:" + std::to_string(server.port())), ServerHosts::defaultsKey(ServerHosts::sync));
        server.addAccount(kUser, md5Hex("secret"));
        for (const char* source : { "calendarDaymark", "Daymark", "noteDaymark", "birth" })
            server.control(ValueDictionary { { "op", "binary_source" }, { "source", source } });
        SyncServiceManager::initEnviroment();
    }

    void TearDown() override { recorder.onLine = nullptr; }

    iPhoneClientConfig& config() { return getClientConfig(); }
    SyncServiceManager& sync() { return SyncServiceManager::defaultManager(); }

    // The stored status of a source; -1 when none was stored.
    int storedStatus(const std::string& source)
    {
        SyncSourceConfig* sc = config().getSyncSourceConfig(source);
        return sc ? static_cast<int>(sc->getIntProperty("lastSyncSourceStatusCode", -1)) : -1;
    }

    std::uint64_t seedSchedule(const char* title)
    {
        auto s = schedule(title);
        EXPECT_TRUE(manager.createSchedule(*s));
        return s->ID;
    }
    std::string scheduleState(std::uint64_t id)
    {
        return first("SELECT ifnull(sync_state, 'NULL') FROM schedule WHERE id=" + std::to_string(id));
    }

    // Keeps the main run loop turning until the queue is empty.
    bool waitForTasks()
    {
        return RunLoop::main().runUntil([this] { return sync().numberOfTasks() == 0; }, test::kHangGuard);
    }

    // The items the server received for a source: "<command> <key>".
    std::vector<std::string> received(const std::string& source)
    {
        std::vector<std::string> result;
        Value state = server.state();
        for (const auto& r : *state["received"].array())
            if (r["source"].stringValue() == source)
                result.push_back(r["cmd"].stringValue() + " " + r["key"].stringValue());
        return result;
    }

    FakeSyncMLServer server;
    NotificationRecorder recorder;
};

}
