/*
 * Checks how a bundle finds resource files and reads its info dictionary from config.json. The
 * fixture writes a small package under a test world's home and makes it current with a
 * ScopedWorld, after which NSBundle::mainBundle() answers from that package. The other two tests
 * use the default package of a test world, and a bundle built directly on a world whose
 * configuration cannot be parsed.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace daymark {
namespace {

// A package of the test's own, so that the cases do not depend on what the
// build ships.
class Bundle : public ::testing::Test {
protected:
    Bundle()
    {
        // This also creates the package folder itself, which the writes below need.
        std::filesystem::create_directories(m_package + "/zh-Hans.lproj");
        std::filesystem::create_directories(m_package + "/skin1");
        writeToFile(std::string_view(R"({"CFBundleVersion": "2.3.1", "CFBundleDisplayName": "日历"})"),
            m_package + "/config.json", false);
        writeToFile(std::string_view("[]"), m_package + "/plugins.json", false);
        writeToFile(std::string_view("x"), m_package + "/zh-Hans.lproj/Localizable.strings", false);
        writeToFile(std::string_view("png"), m_package + "/skin1/bg.png", false);
        World::Settings settings;
        // The inner world gets a home below the outer one, so the folders of the two worlds stay
        // apart.
        settings.home = m_home.home() + "/other-home";
        settings.bundle = m_package;
        m_world = std::make_unique<ScopedWorld>(settings);
    }

    // The order of these members matters. m_package is built from m_home, so m_home must come
    // first; and since members are destroyed in reverse, the scoped world ends before the outer
    // world it was set up inside.
    test::TestWorld m_home;
    std::string m_package { m_home.home() + "/Daymark.app" };
    std::unique_ptr<ScopedWorld> m_world;
};

TEST_F(Bundle, FindsResourcesAtTheTopInFoldersAndInTheLocalisedFolder)
{
    struct Case {
        const char* name;
        const char* type;
        const char* directory;
        std::optional<std::string> expected;
    };
    const std::string top = m_package;
    // The extension may come with or without its dot, or as part of the name. With no directory
    // given, the top and zh-Hans.lproj are searched but not other folders, so bg.png is found only
    // when skin1 is named. "../config" from zh-Hans.lproj would lead to a config.json that does
    // exist, yet it must give nothing.
    const Case cases[] = {
        { "plugins", "json", "", top + "/plugins.json" },
        { "plugins.json", "", "", top + "/plugins.json" },
        { "plugins", ".json", "", top + "/plugins.json" },
        { "Localizable", "strings", "", top + "/zh-Hans.lproj/Localizable.strings" },
        { "bg", "png", "skin1", top + "/skin1/bg.png" },
        { "calDaymark", "sqlite", "", std::nullopt },
        { "bg", "png", "", std::nullopt },
        { "../config", "json", "zh-Hans.lproj", std::nullopt },
        { "", "json", "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.type);
        EXPECT_EQ(NSBundle::mainBundle().pathForResource(c.name, c.type, c.directory), c.expected);
    }
    EXPECT_EQ(NSBundle::mainBundle().resourcePath(), top);
}

TEST_F(Bundle, InfoDictionaryComesFromTheConfiguration)
{
    NSBundle& bundle = NSBundle::mainBundle();
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), Value("2.3.1"));
    EXPECT_EQ(bundle.infoDictionary().at("CFBundleDisplayName"), Value("日历"));
    // A key the configuration lacks gives a missing Value, which callers can test for, rather than
    // an error.
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("FunambolSWVersion").isMissing());
}

TEST(ShippedBundle, ConfigurationNamesVersionAndDisplayName)
{
    // No package is named here, so the lookups below go to the one a test world uses by default.
    test::TestWorld world;
    NSBundle& bundle = NSBundle::mainBundle();
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("CFBundleVersion").isText());
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("CFBundleDisplayName").isText());
    EXPECT_TRUE(bundle.pathForResource("Localizable", "strings").has_value());
}

TEST(BrokenBundle, MissingOrMalformedConfigurationGivesAnEmptyDictionary)
{
    test::TestWorld home;
    std::string package = home.home() + "/Broken.app";
    std::filesystem::create_directories(package);
    // The file exists but does not parse. The bundle is expected to carry on with an empty
    // dictionary instead of failing when it is built or read.
    writeToFile(std::string_view("{ not json"), package + "/config.json", false);
    World::Settings settings;
    settings.home = home.home();
    settings.bundle = package;
    World world(settings);
    // Built on the world passed in, not reached through mainBundle(), so the test does not depend
    // on which world is current.
    NSBundle bundle(world);
    EXPECT_TRUE(bundle.infoDictionary().empty());
}

}
}
