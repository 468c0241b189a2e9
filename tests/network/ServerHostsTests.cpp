#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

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
        EXPECT_TRUE(host.ends_with(".invalid"));
        // Every host is reached over https, the unset ones too.
        EXPECT_EQ(ServerHosts::shared().baseURL(name), "https://" + host);
    }
    for (const auto& [name, value] : *shipped.dictionary()) {
        SCOPED_TRACE(name);
        // The weather site is optional: the package leaves it unset.
        if (name == ServerHosts::weather)
            EXPECT_EQ(value.stringValue(), "");
        else
            EXPECT_TRUE(value.stringValue().ends_with(".invalid"));
        EXPECT_EQ(ServerHosts::shared().isConfigured(name), name != ServerHosts::weather);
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
        { "package", nullptr, nullptr, "sync.daymark.invalid", "https://sync.daymark.invalid/ds" },
        { "user defaults without a scheme: https", nullptr, "127.0.0.1:8089", "127.0.0.1:8089",
            "https://127.0.0.1:8089/ds" },
        { "plain http only when named", nullptr, "http://127.0.0.1:8089", "127.0.0.1:8089", "http://127.0.0.1:8089/ds" },
        { "environment over user defaults", "https://127.0.0.1:9001", "127.0.0.1:8089", "127.0.0.1:9001",
            "https://127.0.0.1:9001/ds" },
        { "empty environment is not set", "", "127.0.0.1:8089", "127.0.0.1:8089", "https://127.0.0.1:8089/ds" },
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

// The project's own code and package sources reach servers only through
// the host settings: any address written into them names a reserved
// placeholder or this machine. Every folder of the source tree is read
// (its text files, whatever their kind) but the tests' own, hidden ones
// and build trees. Document type identifiers (".dtd") are names that are
// never fetched.
TEST(ServerHostsSources, NoSourceNamesARealHost)
{
    const char* testData = std::getenv("DAYMARK_TEST_DATA");
    ASSERT_NE(testData, nullptr);
    const std::filesystem::path root = std::filesystem::path(testData).parent_path().parent_path();
    ASSERT_TRUE(std::filesystem::exists(root / "platform" / "foundation" / "ServerHosts.h"));

    const std::regex address(R"(([A-Za-z][A-Za-z0-9+.-]*)://([A-Za-z0-9.-]+)[^\s"'<>\\]*)");
    std::vector<std::string> found;
    std::set<std::string> folders;
    std::size_t files = 0;
    for (const auto& top : std::filesystem::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name == "tests"
            || std::filesystem::exists(top.path() / "CMakeCache.txt"))
            continue;
        folders.insert(name);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top.path())) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (content.find('\0') != std::string::npos)
                continue; // an image or a database
            ++files;
            for (std::sregex_iterator it(content.begin(), content.end(), address), end; it != end; ++it) {
                const std::string host = (*it)[2];
                const std::string whole = (*it)[0];
                // A name without a dot is a placeholder in a comment.
                if (host.find('.') == std::string::npos || host.ends_with(".invalid") || host == "127.0.0.1"
                    || whole.ends_with(".dtd"))
                    continue;
                found.push_back(entry.path().lexically_relative(root).string() + ": " + whole);
            }
        }
    }
    // Every folder that the application is built from was among them.
    for (const char* folder : { "Library", "accounts", "app", "feeds", "notes", "platform", "plugins", "resources",
             "shell", "sync", "tools", "views" }) {
        EXPECT_TRUE(folders.contains(folder)) << folder;
    }
    EXPECT_GT(files, 500u);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}
}
