/*
 * Checks the settings tree that is kept as JSON on disk, both directly through DMTree and through
 * DMTClientConfig, which spreads its access, device and source settings over tree nodes. The
 * fixture points the adapter, the tree and the log at one caches folder, so the context "ctx" is
 * stored in ctx/config.json below it. Where a test is about what reached the disk, it writes
 * through one object and loads the file with another, because the first could answer from memory.
 * The remaining tests cover held source objects, the abort flag and typed defaults.
 */
#include "platform/syncml/DMTClientConfig.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncMLLog.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace daymark {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just like an empty file, so callers that
// care must check for existence themselves. Binary mode keeps the bytes comparable one by one.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ConfigTreeTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        // The paths below are built from this value, so it has to be set first. The root folder is
        // set through a static call and outlives a test, which is why each test sets it again.
        caches = world().cachesPath();
        PlatformAdapter::init("ctx", { { "HOME_FOLDER", caches }, { "CONFIG_FOLDER", caches + "/ctx" } }, true);
        DMTree::setRootFolder(caches);
        SyncMLLog::instance().setLogPath(caches);
    }

    std::string caches;
};

TEST_F(ConfigTreeTest, PropertiesSurviveAReloadAndChildrenKeepTheirOrder)
{
    {
        // The inner scope ends this tree before the second one loads, so the checks below can only
        // be met from the file.
        DMTree tree("ctx");
        EXPECT_EQ(tree.load(), DMTree::LoadResult::Missing);
        auto node = tree.readManagementNode("ctx/spds/sources/zeta");
        EXPECT_TRUE(node.setPropertyValue("uri", "z"));
        // The slashes at both ends do not make another node: the value is read back below under
        // "ctx/spds/sources/alpha".
        tree.readManagementNode("/ctx/spds/sources/alpha/").setPropertyValue("uri", "a");
        tree.readManagementNode("ctx").setPropertyValue("sourceOrder", "zeta,alpha");
    }
    DMTree tree("ctx");
    ASSERT_EQ(tree.load(), DMTree::LoadResult::Loaded);
    EXPECT_EQ(tree.filePath(), caches + "/ctx/config.json");
    // Sorted names would put alpha first. Creation order and the sourceOrder property both say
    // zeta first here, so the test does not tell which of them decides.
    EXPECT_EQ(tree.childrenNames("ctx/spds/sources"), (std::vector<std::string> { "zeta", "alpha" }));
    EXPECT_EQ(tree.readManagementNode("ctx/spds/sources/alpha").getPropertyValue("uri"), "a");
    EXPECT_EQ(tree.readManagementNode("ctx").getPropertyValue("sourceOrder"), "zeta,alpha");
    EXPECT_EQ(tree.readManagementNode("ctx").getPropertyValue("missing"), "");
    // getPropertyValue() turns a missing property into "", while property() keeps the difference
    // between missing and empty.
    EXPECT_FALSE(tree.property("ctx", "missing").has_value());

    struct stat info { };
    ASSERT_EQ(::stat(tree.filePath().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the tree holds credentials";
}

// The start-up sets the same flags at every launch: the file is written
// (anew, under another inode) only when the tree holds something new.
TEST_F(ConfigTreeTest, SettingAHeldValueWritesNothingUnlessMemoryHoldsMore)
{
    // putFirst adds properties to memory before the value is set; rewritten tells whether the file
    // must then be a new one.
    struct Case {
        const char* name;
        std::string value;
        bool putFirst;
        bool rewritten;
    };
    const Case cases[] = {
        { "the same value", "1", false, false },
        { "another value", "0", false, true },
        { "the same value after properties kept in memory only", "1", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(caches + "/ctx");
        {
            DMTree tree("ctx");
            tree.load();
            // No save follows, yet the next tree must load this value: setProperty() itself writes
            // the file.
            ASSERT_TRUE(tree.setProperty("ctx", "msuLoggedIn", "1"));
        }
        DMTree tree("ctx");
        ASSERT_EQ(tree.load(), DMTree::LoadResult::Loaded);
        struct stat before { };
        ASSERT_EQ(::stat(tree.filePath().c_str(), &before), 0);
        // putProperties() leaves the file alone. Setting "1" over "1" must still write afterwards,
        // or logLevel would stay in memory only.
        if (c.putFirst)
            tree.putProperties("ctx/spds/syncml/Ext", { { "logLevel", "2" } });
        EXPECT_TRUE(tree.setProperty("ctx", "msuLoggedIn", c.value));
        struct stat after { };
        ASSERT_EQ(::stat(tree.filePath().c_str(), &after), 0);
        // An unchanged inode stands for "not written". This works because the tree replaces its
        // file; writing in place would keep the inode and go unnoticed.
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);

        DMTree reread("ctx");
        ASSERT_EQ(reread.load(), DMTree::LoadResult::Loaded);
        EXPECT_EQ(reread.property("ctx", "msuLoggedIn"), c.value);
        EXPECT_EQ(reread.property("ctx/spds/syncml/Ext", "logLevel").has_value(), c.putFirst);
    }
}

TEST_F(ConfigTreeTest, DamagedFileIsReportedAndKeptAside)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // The text has 65 characters, so the first case keeps 32 and ends right after "ctx" and its
    // comma, before any property.
    std::string whole = "{\n  \"nodes\": [ { \"path\": \"ctx\", \"properties\": { \"a\": \"1\" } } ]\n}\n";
    // The last two texts are valid JSON of the wrong shape. A single number where text belongs
    // makes the whole file count as damaged, not just that property.
    const Case cases[] = {
        { "cut in half", whole.substr(0, whole.size() / 2) },
        { "empty", "" },
        { "no node list", "{\"nodes\": 3}" },
        { "property not text", "{\"nodes\": [ { \"path\": \"ctx\", \"properties\": { \"a\": 1 } } ]}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncMLLog::instance().reset();
        fs::remove_all(caches + "/ctx");
        fs::create_directories(caches + "/ctx");
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the tree loads it.
        std::ofstream(caches + "/ctx/config.json", std::ios::binary) << c.text;

        DMTree tree("ctx");
        EXPECT_EQ(tree.load(), DMTree::LoadResult::Damaged);
        // Nothing read before the fault may stay behind: the halved text already names the node
        // "ctx".
        EXPECT_FALSE(tree.hasNode("ctx"));
        EXPECT_FALSE(fs::exists(tree.filePath()));
        // An empty path has to stop the test here, since readFile() would answer "" for it and so
        // match the text of the "empty" case.
        ASSERT_FALSE(tree.damagedCopyPath().empty());
        EXPECT_EQ(readFile(tree.damagedCopyPath()), c.text) << "nothing of the damaged file is lost";
        std::string log = readFile(caches + "/synclog.html");
        EXPECT_NE(log.find("[ERROR]"), std::string::npos);
        EXPECT_NE(log.find("is damaged"), std::string::npos);
    }
}

TEST_F(ConfigTreeTest, ConfigurationRoundTripsThroughTheTree)
{
    {
        DMTClientConfig config;
        EXPECT_EQ(config.getRootContext(), "ctx");
        EXPECT_FALSE(config.read()) << "nothing stored yet";
        AccessConfig access;
        access.setUsername("1001");
        access.setSyncURL("http://127.0.0.1:8080/ds");
        access.setMaxMsgSize(262144);
        access.setUserAgent("agent");
        config.setAccessConfig(access);
        DeviceConfig device;
        device.setDevID("iph-x");
        device.setLogLevel(2);
        device.setSwv("3.2");
        config.setDeviceConfig(device);
        // The names are out of alphabetical order on purpose of the index checks below: "b" at 0
        // and "c" at 2 hold only if the order of adding is kept.
        for (const char* name : { "b", "a", "c" }) {
            SyncSourceConfig source;
            source.setName(name);
            source.setURI(std::string("uri-") + name);
            config.setSyncSourceConfig(source);
        }
        ASSERT_TRUE(config.save());
    }
    DMTClientConfig config;
    ASSERT_TRUE(config.read());
    EXPECT_EQ(config.getAccessConfig().getUsername(), "1001");
    EXPECT_EQ(config.getAccessConfig().getSyncURL(), "http://127.0.0.1:8080/ds");
    EXPECT_EQ(config.getAccessConfig().getMaxMsgSize(), 262144);
    EXPECT_EQ(config.getDeviceConfig().getDevID(), "iph-x");
    EXPECT_EQ(config.getDeviceConfig().getLogLevel(), 2);
    EXPECT_FALSE(config.getAccessConfig().hasProperty("logLevel")) << "device keys stay with the device";
    ASSERT_EQ(config.getSyncSourceConfigsCount(), 3u);
    EXPECT_EQ(config.getSyncSourceConfigAt(0)->getName(), "b");
    EXPECT_EQ(config.getSyncSourceConfigAt(2)->getName(), "c");
    // Three sources have the indexes 0 to 2, so 3 is the first one past the end and gives null.
    EXPECT_EQ(config.getSyncSourceConfigAt(3), nullptr);
    EXPECT_EQ(config.getSyncSourceConfig("a")->getURI(), "uri-a");

    // Reading the raw nodes pins down where each setting is stored. The round trip alone would
    // still pass if save() and read() both moved to other paths.
    DMTree tree("ctx");
    ASSERT_EQ(tree.load(), DMTree::LoadResult::Loaded);
    EXPECT_EQ(tree.property("ctx/spds/syncml/Auth", "username"), "1001");
    EXPECT_EQ(tree.property("ctx/spds/syncml/Conn", "syncUrl"), "http://127.0.0.1:8080/ds");
    EXPECT_EQ(tree.property("ctx/spds/syncml/DevDetail", "swv"), "3.2");
    EXPECT_EQ(tree.property("ctx/spds/syncml/Ext", "logLevel"), "2");
}

TEST_F(ConfigTreeTest, SettingASourceReplacesTheSameNameAndKeepsItsAddress)
{
    DMTClientConfig config;
    SyncSourceConfig first;
    first.setName("Daymark");
    first.setLast(42);
    ASSERT_TRUE(config.setSyncSourceConfig(first));
    // Callers may hold on to this pointer, so a replacement has to change the object in place.
    SyncSourceConfig* held = config.getSyncSourceConfig("Daymark");

    SyncSourceConfig second;
    second.setName("Daymark");
    second.setEncoding("b64");
    ASSERT_TRUE(config.setSyncSourceConfig(second));
    EXPECT_EQ(config.getSyncSourceConfigsCount(), 1u);
    EXPECT_EQ(config.getSyncSourceConfig("Daymark"), held);
    EXPECT_EQ(held->getEncoding(), "b64");
    EXPECT_EQ(held->getLast(), 0) << "a replacement is a copy, not a merge";

    EXPECT_FALSE(config.setSyncSourceConfig(SyncSourceConfig())) << "a nameless source";
    EXPECT_EQ(config.getSyncSourceConfig(""), nullptr);
    EXPECT_EQ(config.getSyncSourceConfig("birth"), nullptr);
}

TEST_F(ConfigTreeTest, ReadKeepsHeldSourcesAndPropertiesWrittenOutsideSave)
{
    DMTClientConfig config;
    config.setAccessConfig(AccessConfig());
    config.getAccessConfig().setUsername("u");
    SyncSourceConfig source;
    source.setName("noteDaymark");
    config.setSyncSourceConfig(source);
    ASSERT_TRUE(config.save());
    SyncSourceConfig* held = config.getSyncSourceConfig("noteDaymark");

    // This goes straight to the tree, past the held source object, which learns of it only through
    // read().
    config.readManagementNode("ctx/spds/sources/noteDaymark").setPropertyValue("lastSyncSourceStatusCode", "701");
    ASSERT_TRUE(config.read());
    EXPECT_EQ(config.getSyncSourceConfig("noteDaymark"), held);
    EXPECT_EQ(held->getIntProperty("lastSyncSourceStatusCode"), 701);
    // A save that wrote only the settings it knows by type would lose the status code here.
    ASSERT_TRUE(config.save());
    EXPECT_EQ(
        config.readManagementNode("ctx/spds/sources/noteDaymark").getPropertyValue("lastSyncSourceStatusCode"), "701");
}

TEST_F(ConfigTreeTest, AbortFlag)
{
    DMTClientConfig config;
    EXPECT_FALSE(config.isToAbort());
    config.setToAbort();
    EXPECT_TRUE(config.isToAbort());
    config.setToAbort(false);
    EXPECT_FALSE(config.isToAbort());
}

TEST_F(ConfigTreeTest, TypedSettingsFallBackToTheKitDefaults)
{
    SyncSourceConfig source;
    EXPECT_TRUE(source.isEnabled());
    source.setProperty("enabled", "0");
    EXPECT_FALSE(source.isEnabled());
    // The whole text must be a number; reading just the leading digits would give 12.
    source.setProperty("last", "12x");
    EXPECT_EQ(source.getLast(), 0) << "a number that does not parse";
    AccessConfig access;
    EXPECT_EQ(access.getProxyPort(), 8080);
    EXPECT_TRUE(access.getCheckConn());
    EXPECT_EQ(access.getReadBufferSize(), 4096);
}

}
}
