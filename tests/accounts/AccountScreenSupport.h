#pragma once

#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/LaunchedApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace daymark::test {

// The digest of the password an account screen case stores.
inline constexpr const char* kStoredDigest = "0123456789abcdef0123456789abcdef";

// The launched application with the API, web, 360, Google binding and
// sync servers at one fake peer and a sync front door that records what it
// is asked; the account screens' cases build on it.
class AccountScreenTest : public LaunchedScreenTest {
protected:
    AccountScreenTest() { w().world().setService<SyncServiceManager>(m_sync); }
    ~AccountScreenTest() override
    {
        settle();
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
        m_peer.stop();
    }

    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    std::string stored(const char* key) { return defaults().stringForKey(key).value_or("(none)"); }
    // The anonymous account that the device registered by itself, or a
    // named one.
    void storeAccount(bool anonymous, const char* name = "anon0001")
    {
        defaults().setObject(Value(name), "username");
        defaults().setObject(Value("5"), "userid");
        defaults().setObject(Value(kStoredDigest), "password");
        defaults().setBool(anonymous, "account_init");
    }
    void online(bool reachable)
    {
        Reachability::setSimulatedStatus(reachable ? ReachableViaWiFi : NotReachable);
        settle();
    }

    // The screen of that class from the registry, pushed in the given skin.
    template<class Screen>
    std::shared_ptr<Screen> open(int skin)
    {
        app().setSkinIndex(skin);
        auto screen = std::dynamic_pointer_cast<Screen>(
            ViewControllerRegistry::shared().controllerWithClassName(Screen::kClassName));
        EXPECT_TRUE(screen);
        return screen ? push(screen) : screen;
    }
    // Waits as LaunchedScreenTest does, then lets the screens settle.
    bool waitFor(const std::function<bool()>& done)
    {
        const bool met = LaunchedScreenTest::waitFor(done);
        settle();
        return met;
    }
    void typeInto(const std::shared_ptr<UITextField>& field, const std::string& text)
    {
        ASSERT_TRUE(field);
        field->setText("");
        host().tap(*field);
        host().type(text);
    }

    std::shared_ptr<RecordingSyncService> m_sync { std::make_shared<RecordingSyncService>(w().world()) };
    FakePeer m_peer;
    ScopedServerHost m_api { ServerHosts::api, startedHost(m_peer) };
    ScopedServerHost m_web { ServerHosts::web, m_peer.host() };
    ScopedServerHost m_qh360 { ServerHosts::qh360Auth, m_peer.host() };
    ScopedServerHost m_googleBind { ServerHosts::googleBind, m_peer.host() };
    ScopedServerHost m_syncHost { ServerHosts::sync, m_peer.host() };

private:
    static std::string startedHost(FakePeer& peer)
    {
        peer.start();
        return peer.host();
    }
};

}
