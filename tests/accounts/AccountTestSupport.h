#pragma once

#include "Library/CalendarLib/CalendarManager.h"
#include "accounts/AccountManager.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/SyncServiceManager.h"
#include "tests/CalendarLib/StoreFiles.h"
#include "tests/fakes/FakePeer.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace daymark::test {

// Remembers on which threads it was told that the account changed.
class RecordingAccountDelegate : public AccountManagerDelegate {
public:
    // A notice thread that has told this object is done with it once the
    // lock is free again.
    ~RecordingAccountDelegate() override { std::lock_guard lock(m_mutex); }

    void userChanged() override
    {
        std::lock_guard lock(m_mutex);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }
    // Until count notices came; the bound only ends a broken test.
    bool waitForCalls(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_threads.size() >= count; });
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread::id> m_threads;
};

// A temporary home with the built main and plug-ins databases, the API
// host on a fake peer, and an account manager with both stores and a
// recording delegate.
class AccountTest : public StoreFilesTest {
protected:
    AccountTest()
    {
        const char* built = std::getenv("DAYMARK_BUNDLE");
        std::filesystem::copy_file(std::string(built ? built : "") + "/config.json", packageFile("config.json"));
        SyncServiceManager::initEnviroment();
        peer.start();
        m_host = std::make_unique<ScopedServerHost>(ServerHosts::api, peer.host());
        calendars->initCalendar();
        PluginDataManager::defaultManager();
        account->setCalendarManager(calendars);
        account->setNoteManager(notes);
        account->setUserAgent("iOSDaymark/test version1");
        account->setAccountManagerDelegate(&delegate);
    }
    ~AccountTest() override { account->setAccountManagerDelegate(nullptr); }

    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    std::string stored(const char* key) { return defaults().stringForKey(key).value_or("(none)"); }
    void store(const std::vector<std::pair<const char*, Value>>& values)
    {
        for (const auto& [key, value] : values)
            defaults().setObject(value, key);
    }
    // A named account "daymark" with user id 5.
    void signIn()
    {
        store({ { "username", Value("daymark") }, { "userid", Value("5") },
            { "password", Value("0123456789abcdef0123456789abcdef") } });
    }

    void run(const std::vector<std::string>& statements)
    {
        calendars->dbManager.inDatabase([&](SqliteDatabase& db) {
            for (const auto& sql : statements)
                ASSERT_TRUE(db.executeUpdate(sql)) << sql;
        });
    }
    std::vector<std::string> query(const std::string& sql) { return column(documentsFile("calDaymark.sqlite"), sql); }
    void runPlugins(const std::vector<std::string>& statements)
    {
        SqliteDatabase db(documentsFile("plugins.sqlite"));
        ASSERT_TRUE(db.open());
        for (const auto& sql : statements)
            ASSERT_TRUE(db.executeUpdate(sql)) << sql;
    }
    std::vector<std::string> queryPlugins(const std::string& sql)
    {
        return column(documentsFile("plugins.sqlite"), sql);
    }

    RecordingAccountDelegate delegate;
    FakePeer peer;
    std::shared_ptr<CalendarManager> calendars { std::make_shared<CalendarManager>() };
    std::shared_ptr<NoteManager> notes { std::make_shared<NoteManager>() };
    std::shared_ptr<AccountManager> account { std::make_shared<AccountManager>() };

private:
    std::unique_ptr<ScopedServerHost> m_host;
};

}
