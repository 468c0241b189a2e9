/*
 * Checks how iPhoneClientConfig fills, stores, upgrades and resets the sync configuration, and how
 * the log and the id mapping stores find their places on disk. Each test first builds a
 * SyncTestWorld, which supplies the package versions, the account and the folders the
 * configuration works from. Changes are made through one config object and then read through a
 * second one in the same world, so the second can know only what reached storage. A few tests also
 * reach process-wide state, namely the sync log, the platform adapter and the shared client
 * instance, which is why they compare against paths taken from their own world.
 */
#include "SyncTestWorld.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/MacMappingStoreBuilder.h"
#include "sync/iPhoneClientConfig.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace daymark {
namespace {

namespace fs = std::filesystem;

// Counts whole-tree saves, which is what a start-up costs.
class CountingConfig : public iPhoneClientConfig {
public:
    bool save() override
    {
        // Counted before the base class runs, so a save that fails is counted too, as is one a
        // test calls directly.
        ++saves;
        return iPhoneClientConfig::save();
    }
    int saves { 0 };
};

// Keeps the index order of the configuration, so comparing the result checks the order of the
// sources as well as which ones exist.
std::vector<std::string> sourceNames(AbstractSyncConfig& config)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < config.getSyncSourceConfigsCount(); ++i)
        names.push_back(config.getSyncSourceConfigAt(i)->getName());
    return names;
}

// Order matters here: "config" is expected third, although the stored sourceOrder property does
// not name it.
const std::vector<std::string> fiveSources { "calendarDaymark", "Daymark", "config", "noteDaymark", "birth" };

TEST(ClientConfigTest, FirstRunWritesTheDefaultsAndALaterStartSavesNothing)
{
    struct Case {
        const char* name;
        // An empty kit version selects the other user agent form, built from the device, the
        // package version and the user name instead of the kit's name and version.
        std::string kitVersion;
        std::string userAgent;
        std::string storedKitVersion;
    };
    const Case cases[] = {
        { "package names a kit version", "3.2", "Funambol iPhone Sync Client 3.2", "3.2" },
        { "package names none", "", "iphone 9.0.1(Daymark)-1.2.3-1001", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case starts with nothing stored, which is why both cases expect the
        // two saves of a first run.
        test::SyncTestWorld world({ "1.2.3", c.kitVersion });
        {
            // The inner scope destroys this object before the next start, so nothing held in
            // memory can carry over.
            CountingConfig first;
            first.initConfig();
            EXPECT_EQ(first.saves, 2) << "once after the defaults, once after the version steps";
            EXPECT_EQ(sourceNames(first), fiveSources);
            EXPECT_EQ(first.getAccessConfig().getUserAgent(), c.userAgent);
            EXPECT_EQ(first.getDeviceConfig().getSwv(), "1.2.3");
            EXPECT_EQ(first.kitVersion(), c.storedKitVersion);
        }
        CountingConfig again;
        again.initConfig();
        // Zero saves means that neither the defaults nor the version steps found anything to
        // change, even when the kit version is empty.
        EXPECT_EQ(again.saves, 0);
        EXPECT_EQ(sourceNames(again), fiveSources);
        EXPECT_EQ(again.getAccessConfig().getUserAgent(), c.userAgent);
        EXPECT_EQ(again.getDeviceConfig().getSwv(), "1.2.3");
        // Read from the root of the tree itself, to show that kitVersion() above came from a
        // stored value. With no kit version in the package the property reads as empty.
        EXPECT_EQ(again.readRootProperty("ctx_swv"), c.storedKitVersion);
        // Four names, without "config", while the list of sources just checked has five. Code that
        // walks this property alone would miss that source.
        EXPECT_EQ(again.readRootProperty("sourceOrder"), "calendarDaymark,Daymark,noteDaymark,birth");
        EXPECT_EQ(again.readRootProperty("neverSignedUp"), "0");
        EXPECT_EQ(again.readRootProperty("msuLoggedIn"), "0");
        EXPECT_EQ(again.readRootProperty("install-tstamp"), "1356055200");
    }
}

TEST(ClientConfigTest, ANewerPackageVersionIsSavedOnce)
{
    test::SyncTestWorld world({ "1.2.3", "" });
    {
        CountingConfig first;
        first.initConfig();
    }
    // The package is read once per world, so an older stored version stands
    // in for a newer package.
    {
        CountingConfig older;
        // Uses read() and not initConfig(), because the version steps of initConfig() would bring
        // the stored version up to date before it could be made older.
        ASSERT_TRUE(older.read());
        older.getDeviceConfig().setSwv("1.2.2");
        ASSERT_TRUE(older.save());
    }
    CountingConfig upgraded;
    upgraded.initConfig();
    // One save and not two: the stored defaults are kept, and only the version steps have
    // something to write.
    EXPECT_EQ(upgraded.saves, 1);
    EXPECT_EQ(upgraded.getDeviceConfig().getSwv(), "1.2.3");
}

TEST(ClientConfigTest, DefaultAccessAndDeviceSettings)
{
    test::SyncTestWorld world({});
    NSUserDefaults::standardUserDefaults().setObject(Value("127.0.0.1:8089"), ServerHosts::defaultsKey(ServerHosts::sync));
    AccessConfig access = iPhoneClientConfig::createDefaultAccessConfig();
    EXPECT_EQ(access.getUsername(), "1001");
    EXPECT_EQ(access.getPassword(), "") << "the sync is handed the credential when it runs";
    EXPECT_EQ(access.getServerID(), "ctx");
    EXPECT_EQ(access.getServerPWD(), "server-secret");
    EXPECT_EQ(access.getClientAuthType(), "syncml:auth-basic");
    EXPECT_EQ(access.getServerAuthType(), "syncml:auth-basic");
    EXPECT_EQ(access.getSyncURL(), "https://127.0.0.1:8089/ds");
    // The last part is the user name, so this string must change with the account; after a reset
    // to "2002" it ends in "-2002".
    EXPECT_EQ(access.getUserAgent(), "iphone 9.0.1(Daymark)-1.2.3-1001");
    EXPECT_EQ(access.getMaxMsgSize(), 262144);
    EXPECT_EQ(access.getResponseTimeout(), 0);
    EXPECT_EQ(access.getReadBufferSize(), 4096);
    EXPECT_FALSE(access.getUseProxy());
    // The key has to be absent altogether; a stored false value would fail this check.
    EXPECT_FALSE(access.hasProperty("enableCompression"));

    DeviceConfig device = iPhoneClientConfig::createDefaultDeviceConfig();
    auto& phone = UIDevice::currentDevice();
    // Only shows that the device's own model and identifier are passed on. The form of the id is
    // checked in DeviceIdOfAModel.
    EXPECT_EQ(device.getDevID(), iPhoneClientConfig::deviceId(phone.model(), phone.uniqueIdentifier()));
    EXPECT_EQ(device.getMan(), "Funambol Inc.");
    EXPECT_EQ(device.getMod(), "Mac");
    EXPECT_EQ(device.getDevType(), "Mac");
    EXPECT_EQ(device.getOem(), "Open Source");
    EXPECT_TRUE(device.getUtc());
    EXPECT_FALSE(device.getLoSupport());
    EXPECT_TRUE(device.getNocSupport());
    EXPECT_EQ(device.getMaxObjSize(), 262144);
    EXPECT_EQ(device.getLogLevel(), 0);
    EXPECT_NE(world.logText().find("Current device id: " + device.getDevID()), std::string::npos);
    EXPECT_EQ(world.logText().find(md5Hex("secret")), std::string::npos) << "no password in the log";
}

TEST(ClientConfigTest, DefaultSourceSettings)
{
    test::SyncTestWorld world({});
    struct Case {
        std::string name;
        std::string uri, type, encoding;
    };
    const Case cases[] = {
        { "config", "configuration", "text/plain", "bin" },
        { "Daymark", "Daymark", "text/protobuf", "b64" },
        { "birth", "birth", "text/protobuf", "b64" },
        // A name that is no source of ours gets only the sync settings.
        { "calendar", "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name outside the known sources still gives a value, with empty URI, type and encoding.
        // Only the empty name is expected to give none.
        auto source = iPhoneClientConfig::createDefaultSourceConfig(c.name);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->getName(), c.name);
        EXPECT_EQ(source->getURI(), c.uri);
        EXPECT_EQ(source->getType(), c.type);
        EXPECT_EQ(source->getSupportedTypes(), c.type);
        EXPECT_EQ(source->getEncoding(), c.encoding);
        EXPECT_EQ(source->getSync(), "two-way");
        EXPECT_EQ(source->getSyncModes(),
            "slow,two-way,one-way-from-server,one-way-from-client,refresh-from-client,refresh-from-server");
        EXPECT_EQ(source->getLast(), 0);
        EXPECT_TRUE(source->isEnabled());
    }
    EXPECT_FALSE(iPhoneClientConfig::createDefaultSourceConfig("").has_value());
}

TEST(ClientConfigTest, VersionNumbers)
{
    struct Case {
        std::string text;
        std::int64_t number;
    };
    // The parts weigh 10000, 100 and 1, so "1.2.3" is 10000 + 200 + 3 = 10203 and a missing third
    // part counts as 0. Reading stops at the first part that is no number: "1.x.3" gives 10000,
    // not 10003. A first part too large for a 32-bit integer gives 0, although the weighted result
    // would fit in 64 bits.
    const Case cases[] = {
        { "3.2", 30200 },
        { "1.2.3", 10203 },
        { "version", 0 },
        { "", 0 },
        { "1.x.3", 10000 },
        { "10.0.1", 100001 },
        { "99999999999.1", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(iPhoneClientConfig::versionNumber(c.text), c.number);
    }
}

TEST(ClientConfigTest, DeviceIdOfAModel)
{
    struct Case {
        std::string model, prefix;
    };
    // "iPod" and "iPod touch" get different prefixes, so a test for names beginning with "iPod"
    // would be wrong. An empty model falls back to the phone's prefix.
    const Case cases[] = {
        { "iPhone", "iph-" },
        { "iPod touch", "iph-" },
        { "iPod", "ipt-" },
        { "iPad", "ipad-" },
        { "", "iph-" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::string id = iPhoneClientConfig::deviceId(c.model, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
        // Asserted and not merely expected, because the digest is cut out by the prefix's length,
        // and substr throws when the id is shorter than that.
        ASSERT_EQ(id.compare(0, c.prefix.size(), c.prefix), 0) << id;
        std::string digest = id.substr(c.prefix.size());
        // Sixteen bytes are five groups of three and one byte over. Base64 writes four characters
        // for each of the six groups, 24 in all, and pads the last one with "==".
        EXPECT_EQ(digest.size(), 24u);
        EXPECT_EQ(digest.substr(22), "==");
        auto bytes = base64Decode(digest);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->size(), 16u);
    }
    // The model is the same on both sides, so the difference can come only from the identifier.
    EXPECT_NE(iPhoneClientConfig::deviceId("iPhone", "a"), iPhoneClientConfig::deviceId("iPhone", "b"));
}

TEST(ClientConfigTest, ResetAccountWithoutSaveLeavesStorageUnchanged)
{
    test::SyncTestWorld world({});
    {
        CountingConfig config;
        config.initConfig();
        // Changes the user name, the credential and the user agent in memory. Nothing is written
        // until save() is called, which the second half of the test does.
        config.resetAccount("2002", "other-digest");
        EXPECT_EQ(config.getAccessConfig().getUsername(), "2002");
        EXPECT_EQ(config.getAccessConfig().getPassword(), "other-digest");
        EXPECT_EQ(config.getAccessConfig().getUserAgent(), "iphone 9.0.1(Daymark)-1.2.3-2002");
        EXPECT_EQ(config.getAccessConfig().getSyncURL(), "https://sync.daymark.invalid/ds");
    }
    CountingConfig restarted;
    // Plain read() shows the stored values as they are, without the steps of initConfig() that
    // might save again.
    ASSERT_TRUE(restarted.read());
    EXPECT_EQ(restarted.getAccessConfig().getUsername(), "1001");
    EXPECT_EQ(restarted.getAccessConfig().getPassword(), "") << "never stored";

    restarted.resetAccount("2002", "other-digest");
    ASSERT_TRUE(restarted.save());
    CountingConfig afterSave;
    ASSERT_TRUE(afterSave.read());
    EXPECT_EQ(afterSave.getAccessConfig().getUsername(), "2002");
    // Checked again after a real save, since the first check could not tell a credential left out
    // of storage from one that was just not saved yet.
    EXPECT_EQ(afterSave.getAccessConfig().getPassword(), "") << "the credential stays in memory";
}

TEST(ClientConfigTest, ResetConfigTwiceLeavesFiveSources)
{
    test::SyncTestWorld world({});
    CountingConfig config;
    config.initConfig();
    // A value other than 0, so that the 0 expected after the reset shows the source was set back
    // and not left alone.
    config.getSyncSourceConfig("Daymark")->setLast(1356055200);
    config.resetConfig();
    // The second reset finds the five sources already there. It has to replace them; adding them
    // again would show as repeated names in the list.
    config.resetConfig();
    EXPECT_EQ(sourceNames(config), fiveSources);
    EXPECT_EQ(config.getSyncSourceConfig("Daymark")->getLast(), 0);
    CountingConfig reread;
    ASSERT_TRUE(reread.read());
    EXPECT_EQ(sourceNames(reread), fiveSources);
}

TEST(ClientConfigTest, ResetSourceConfigStoresTheDefaultsOfThatSource)
{
    test::SyncTestWorld world({});
    CountingConfig config;
    config.initConfig();
    config.getSyncSourceConfig("noteDaymark")->setLast(99);
    config.resetSourceConfig("noteDaymark");
    // This name is not among the five, so resetting it adds a source. No save() follows, yet the
    // reread finds it, so resetSourceConfig() must store its result itself, and the count becomes
    // 5 + 1 = 6.
    config.resetSourceConfig("calendar");
    CountingConfig reread;
    ASSERT_TRUE(reread.read());
    EXPECT_EQ(reread.getSyncSourceConfig("noteDaymark")->getLast(), 0);
    ASSERT_NE(reread.getSyncSourceConfig("calendar"), nullptr);
    EXPECT_TRUE(reread.getSyncSourceConfig("calendar")->isEnabled());
    EXPECT_EQ(reread.getSyncSourceConfigsCount(), 6u);
    // Looking up an empty or unknown name gives null and does not create a source, so callers must
    // check before using the pointer.
    EXPECT_EQ(reread.getSyncSourceConfig(""), nullptr);
    EXPECT_EQ(reread.getSyncSourceConfig("nothing"), nullptr);
}

TEST(ClientConfigTest, AConfigurationFileCutInHalfIsReplacedByDefaults)
{
    test::SyncTestWorld world({});
    {
        CountingConfig config;
        config.initConfig();
        // Stores an account other than the default one, so that finding "1001" later proves the
        // defaults were used and not what was left of the file.
        config.resetAccount("2002", "other-digest");
        ASSERT_TRUE(config.save());
    }
    std::string whole;
    {
        // Binary mode keeps the bytes unchanged for the comparison at the end, and the scope
        // closes the file before it is overwritten.
        std::ifstream file(world.treeFile(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        whole = text.str();
    }
    std::string half = whole.substr(0, whole.size() / 2);
    // The temporary stream is flushed and closed at the end of this statement, so the next start
    // sees exactly the first half.
    std::ofstream(world.treeFile(), std::ios::binary | std::ios::trunc) << half;

    CountingConfig config;
    config.initConfig();
    EXPECT_EQ(config.saves, 2) << "the defaults are written as on a first run";
    EXPECT_EQ(sourceNames(config), fiveSources);
    EXPECT_EQ(config.getAccessConfig().getUsername(), "1001");
    std::string log = world.logText();
    EXPECT_NE(log.find("[ERROR]"), std::string::npos);
    EXPECT_NE(log.find("is damaged"), std::string::npos);

    // The damaged file is kept aside and not thrown away. The copy must match the half file byte
    // for byte, without any repair.
    const std::string& aside = config.getDMTree().damagedCopyPath();
    ASSERT_FALSE(aside.empty());
    std::ifstream file(aside, std::ios::binary);
    std::stringstream kept;
    kept << file.rdbuf();
    EXPECT_EQ(kept.str(), half);
}

TEST(ClientConfigTest, TheInstanceIsMadeOnceAndPointsTheLogAtTheHomeFolder)
{
    test::SyncTestWorld world({});
    iPhoneClientConfig& first = getClientConfig();
    EXPECT_EQ(&first, &iPhoneClientConfig::getInstance());
    // The test calls neither initConfig() nor initLog(), so the five sources and the log path
    // below show that getting the instance does both.
    EXPECT_EQ(first.getSyncSourceConfigsCount(), 5u);
    EXPECT_EQ(SyncMLLog::instance().logFilePath(), world.caches() + "/synclog.html");
    EXPECT_NE(world.logText().find("iphone 9.0.1(Daymark)-1.2.3-1001 - LOG file"), std::string::npos);
    // The default device settings carry log level 0, which arrives here as LogLevel::Error.
    EXPECT_EQ(SyncMLLog::instance().level(), LogLevel::Error) << "the device settings' level";
    EXPECT_EQ(cachesDirectory(), world.caches());
}

TEST(ClientConfigTest, AnUnusableLogFolderIsReportedAndTheLogStaysWhereItWas)
{
    test::SyncTestWorld world({});
    std::ofstream(world.caches() + "/plain-file") << "x";
    struct Case {
        const char* name;
        std::string home;
        std::string message;
    };
    // The first path fails when the folder is made, because missing parents are not created along
    // with it. The second has a plain file where a folder is needed, so looking at the path
    // already fails, and a different message is expected.
    const Case cases[] = {
        { "parent missing", world.caches() + "/missing/logs", "error creating sync client logs folder" },
        { "not a folder", world.caches() + "/plain-file/logs", "error accessing sync client logs folder" },
    };
    CountingConfig config;
    config.initConfig();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves only the home folder, where the log goes; the configuration folder stays that of
        // the world. It must come before initLog(), which takes its folder from here.
        PlatformAdapter::init("ctx", { { "HOME_FOLDER", c.home }, { "CONFIG_FOLDER", world.caches() + "/ctx" } }, true);
        // The failure is expected on standard error, not in the log. The capture has to be ended
        // before the next case starts another, as GoogleTest allows one at a time.
        testing::internal::CaptureStderr();
        int error = config.initLog();
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(error, 0);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // A failed initLog() must not change the path, so the second case starts from the same
        // state as the first.
        EXPECT_EQ(SyncMLLog::instance().logFilePath(), world.caches() + "/synclog.html");
    }
}

TEST(ClientConfigTest, MappingStoresShareOneFile)
{
    test::SyncTestWorld world({});
    MacMappingStoreBuilder builder;
    auto schedules = builder.createNewInstance("Daymark");
    auto notes = builder.createNewInstance("noteDaymark");
    ASSERT_EQ(schedules->setPropertyValue("luid-1", "guid-1"), 0);
    ASSERT_EQ(schedules->save(), 0);
    // The same key as in the other store, with another value: if the two sources shared a table,
    // one would overwrite the other.
    ASSERT_EQ(notes->setPropertyValue("luid-1", "guid-9"), 0);
    ASSERT_EQ(notes->save(), 0);
    // The builder returns a general store type, so the cast is needed to reach the path and the
    // table name. The file is shared, and the table named after the source keeps the mappings
    // apart.
    auto* store = dynamic_cast<SQLiteKeyValueStore*>(schedules.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->getPath(), world.caches() + "/ctx/mappings.sql");
    EXPECT_EQ(store->getTable(), "Daymark");
    EXPECT_EQ(dynamic_cast<SQLiteKeyValueStore*>(notes.get())->getPath(), store->getPath());
    // New stores are made for reading, so the values have to come from the file and not from the
    // memory of the two stores that wrote them.
    EXPECT_EQ(builder.createNewInstance("Daymark")->getPropertyValue("luid-1"), "guid-1");
    EXPECT_EQ(builder.createNewInstance("noteDaymark")->getPropertyValue("luid-1"), "guid-9");
    EXPECT_NE(
        world.logText().find("MacMappingStoreBuilder::createNewInstance path: " + store->getPath()), std::string::npos);
}

}
}
