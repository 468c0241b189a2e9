#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/kits/Reachability.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginMessage.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// A fake peer listening from its construction on.
struct StartedPeer : FakePeer {
    StartedPeer() { start(); }
};

// A world whose plug-in data and content servers are one loopback fake
// that records every request, with the network reachable and nobody signed
// in.
class PluginServerTest : public WorldTest {
protected:
    static constexpr const char* kUserId = "1001";
    static constexpr const char* kPasswordDigest = "0cc175b9c0f1b6a831c399e269772661";

    PluginServerTest()
    {
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        PluginManager::defaultManager();
    }

    PluginManager& manager() { return PluginManager::defaultManager(); }
    PluginDataManager& data() { return PluginDataManager::defaultManager(); }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

    // A stored login; with accountInit the anonymous account that start-up
    // makes, which is no real sign-in.
    void signIn(bool accountInit = false)
    {
        defaults().setObject(Value(kUserId), "userid");
        defaults().setObject(Value(kPasswordDigest), "password");
        defaults().setBool(accountInit, "account_init");
    }
    static std::string expectedAuthorization() { return ServerRequest::basicAuthorization(kUserId, kPasswordDigest); }

    // Posts the message and waits until it and whatever it posted are handled.
    void handle(const std::shared_ptr<PluginMessage>& message)
    {
        PluginNotificationCenter::defaltCenter().postMessage(message);
        manager().waitUntilMessagesHandled();
    }
    void handle(std::int32_t eventType, const char* pluginName = nullptr, bool withLogin = false)
    {
        auto message = PluginMessage::initWithEventType(eventType);
        if (pluginName)
            message->pluginName = pluginName;
        if (withLogin) {
            message->token = manager().getToken(pluginName ? pluginName : "", "");
            message->isLogin = manager().isLogin();
        }
        handle(message);
    }

    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& request : peer.requests())
            paths.push_back(request.method + " " + request.path);
        return paths;
    }

    std::int32_t rows(const char* table) { return data().dataRowsOfPlugin(table); }

    StartedPeer peer;
    ScopedServerHost pluginDataHost { ServerHosts::pluginData, peer.host() };
    ScopedServerHost contentHost { ServerHosts::content, peer.host() };
};

// A stored car with that plate and description.
inline std::shared_ptr<CarInformation> storedCar(const char* plate, const char* description = "我的车")
{
    auto car = std::make_shared<CarInformation>();
    car->licensePlates = plate;
    car->description = description;
    EXPECT_TRUE(car->save());
    return car;
}

}
