#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <string>

namespace daymark {
namespace {

class ServerHostsTest : public test::WorldTest { };

const char* const kAllHosts[] = { ServerHosts::api, ServerHosts::web, ServerHosts::sync, ServerHosts::changePoll,
    ServerHosts::subscription, ServerHosts::pluginData, ServerHosts::content, ServerHosts::download,
    ServerHosts::weather, ServerHosts::googleBind, ServerHosts::qh360Auth, ServerHosts::appStore,
    ServerHosts::speech };

TEST_F(ServerHostsTest, ThePackageNamesOnlyReservedPlaceholderHosts)
{
    const Value shipped = NSBundle::mainBundle().objectForInfoDictionaryKey("hosts");
    ASSERT_TRUE(shipped.isDictionary());
    for (const char* name : kAllHosts) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shipped.contains(name)) << "every host has its entry in the package";
        std::string host = ServerHosts::shared().host(name);
        EXPECT_EQ(host, shipped[name].stringValue());
        EXPECT_TRUE(host.ends_with(".invalid"));
        EXPECT_EQ(ServerHosts::shared().baseURL(name), "http://" + host);
    }
    for (const auto& [name, value] : *shipped.dictionary()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(value.stringValue().ends_with(".invalid"));
    }
    // A name that nobody configured still reaches no real host.
    EXPECT_EQ(ServerHosts::shared().host("unheard_of"), "unheard_of.daymark.invalid");
}

TEST_F(ServerHostsTest, TheEnvironmentThenTheUserDefaultsOverrideThePackage)
{
    struct Case {
        const char* name;
        const char* environment; // nullptr: not set
        const char* defaults;    // nullptr: not set
        std::string host;
        std::string url;
    };
    const Case cases[] = {
        { "package", nullptr, nullptr, "sync.daymark.invalid", "http://sync.daymark.invalid/ds" },
        { "user defaults", nullptr, "127.0.0.1:8089", "127.0.0.1:8089", "http://127.0.0.1:8089/ds" },
        { "environment over user defaults", "127.0.0.1:9001", "127.0.0.1:8089", "127.0.0.1:9001",
            "http://127.0.0.1:9001/ds" },
        { "empty environment is not set", "", "127.0.0.1:8089", "127.0.0.1:8089", "http://127.0.0.1:8089/ds" },
        { "base URL with a scheme", nullptr, "https://sync.example.invalid:8443/", "sync.example.invalid:8443",
            "https://sync.example.invalid:8443/ds" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(ServerHosts::defaultsKey(ServerHosts::sync));
        if (c.defaults)
            defaults.setObject(Value(c.defaults), ServerHosts::defaultsKey(ServerHosts::sync));
        std::optional<test::ScopedServerHost> environment;
        if (c.environment)
            environment.emplace(ServerHosts::sync, c.environment);

        EXPECT_EQ(ServerHosts::shared().host(ServerHosts::sync), c.host);
        EXPECT_EQ(ServerHosts::shared().url(ServerHosts::sync, "/ds"), c.url);
        // Other hosts keep their own settings.
        EXPECT_EQ(ServerHosts::shared().host(ServerHosts::api), "api.daymark.invalid");
    }
    EXPECT_EQ(ServerHosts::environmentVariable(ServerHosts::pluginData), "DAYMARK_HOST_PLUGIN_DATA");
    EXPECT_EQ(ServerHosts::defaultsKey(ServerHosts::pluginData), "server_host_plugin_data");
}

}
}
