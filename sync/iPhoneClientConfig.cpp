/*
 * Builds, loads and updates the application's sync configuration, and passes the sources' session
 * marks on to the stores. getInstance makes one object per World and runs initConfig, which reads
 * the saved settings or writes defaults, compares version texts as numbers, saves when something
 * changed and then sets up the log. The createDefault methods for access, device and source return
 * fresh values, which the reset methods and createDefaultConfig install. The password belongs in
 * memory: handOverCredential fills it in for a sync, and storedAccessConfig blanks it in the copy
 * meant for disk. The methods here do not lock mutex() themselves, so a caller that rewrites the
 * configuration holds it first.
 */
#include "sync/iPhoneClientConfig.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/World.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/SyncServiceManager.h"
#include "sync/SyncSettings.h"
#include "sync/SyncUserInfo.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace daymark {

namespace {

// Configuration order; "config" is a source but not shown in "sourceOrder".
constexpr std::array defaultSources { "calendarDaymark", "Daymark", "config", "noteDaymark", "birth" };
// Has to be kept in step with the array above by hand; a new data source also needs its name in
// the `data` test of createDefaultSourceConfig, or it gets no URI, type or encoding.
constexpr const char* defaultSourceOrder = "calendarDaymark,Daymark,noteDaymark,birth";
constexpr const char* allSyncModes
    = "slow,two-way,one-way-from-server,one-way-from-client,refresh-from-client,refresh-from-server";

std::string infoText(const char* key)
{
    return NSBundle::mainBundle().objectForInfoDictionaryKey(key).stringValue();
}

// Reads one "%d" the way sscanf would: blanks, a sign, digits.
bool readNumber(const std::string& text, size_t& at, std::int64_t& number)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    std::int64_t value = 0;
    // from_chars skips no blanks and takes no plus sign, hence the steps above. Without a digit it
    // reports an error, and `number` keeps the value the caller gave it.
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // Beyond an int the text is no version a build would carry.
    if (error != std::errc() || value > std::numeric_limits<int>::max())
        return false;
    // Leaves `at` on the first character after the digits, where versionNumber looks for the next
    // dot.
    at = static_cast<size_t>(end - text.data());
    number = negative ? -value : value;
    return true;
}

// Turns each pair of hex digits into one byte: "4f1a" gives the two bytes 0x4f and 0x1a. An odd
// last digit is dropped. The input has to be hex, as std::stoi throws when it finds no number.
std::string bytesFromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}

iPhoneClientConfig::iPhoneClientConfig()
    : ClientConfig(PlatformAdapter::getAppContext())
{
}

iPhoneClientConfig::~iPhoneClientConfig() = default;

iPhoneClientConfig& iPhoneClientConfig::getInstance()
{
    struct Instance {
        std::once_flag once;
        std::unique_ptr<iPhoneClientConfig> config;
    };
    auto& instance = World::current().service<Instance>();
    // Threads that arrive together wait here until initConfig has finished, so none sees a
    // half-read configuration. If it throws, the flag stays unset and the next call starts again
    // with a new object. initConfig must not come back to getInstance, since it would wait on the
    // flag it is running under.
    std::call_once(instance.once, [&] {
        instance.config = std::make_unique<iPhoneClientConfig>();
        instance.config->initConfig();
    });
    return *instance.config;
}

bool iPhoneClientConfig::read()
{
    const bool done = ClientConfig::read();
    // The sessions that a killed process left open.
    for (const char* name : defaultSources) {
        if (auto kind = kindOfSource(name)) {
            const SyncSourceConfig* source = DMTClientConfig::getSyncSourceConfig(name);
            // A source without a configuration counts as closed. The loop also runs after a failed
            // read, so marks left from before do not linger.
            SyncSessionMark::shared().setSessionOpen(*kind, source && source->getSessionOpen());
        }
    }
    return done;
}

bool iPhoneClientConfig::storeSessionState(const std::string& sourceName)
{
    const bool stored = ClientConfig::storeSessionState(sourceName);
    // The store learns of a source's session once its mark is on disk,
    // before anything of it goes out, and again as it completes. A mark
    // that could not be stored opens nothing: the session sends nothing.
    if (auto kind = kindOfSource(sourceName)) {
        const SyncSourceConfig* source = DMTClientConfig::getSyncSourceConfig(sourceName);
        const bool open = source && source->getSessionOpen();
        // Only opening depends on the store having succeeded. With a failed store, an open session
        // is not announced, while a closed one still is, so a kind is not left marked open by a
        // disk error.
        if (stored || !open)
            SyncSessionMark::shared().setSessionOpen(*kind, open);
    }
    return stored;
}

std::optional<SyncedKind> iPhoneClientConfig::kindOfSource(const std::string& sourceName)
{
    static const std::pair<const char*, SyncedKind> kinds[] = { { "calendar", SyncedKind::Calendars },
        { "schedule", SyncedKind::Schedules }, { "note", SyncedKind::Notes }, { "birthday", SyncedKind::Birthdays } };
    for (const auto& [given, kind] : kinds) {
        // Source names are built by SyncServiceManager from the short names, so the comparison
        // follows whatever naming it uses; one name goes in and the first result is compared.
        if (SyncServiceManager::formatSourceArray({ given }).front() == sourceName)
            return kind;
    }
    return std::nullopt;
}

bool iPhoneClientConfig::save()
{
    return ClientConfig::save();
}

SyncSourceConfig* iPhoneClientConfig::getSyncSourceConfig(const std::string& name)
{
    return DMTClientConfig::getSyncSourceConfig(name);
}

void iPhoneClientConfig::setSourceOrder(const std::string& order)
{
    ClientConfig::setSourceOrder(order);
}

void iPhoneClientConfig::initConfig()
{
    std::string kitSoftwareVersion = infoText("FunambolSWVersion");
    std::string appVersion = infoText("CFBundleVersion");
    // createDefaultConfig saves, so the second read loads what was just written and reports the
    // session marks from it.
    if (!read()) {
        createDefaultConfig();
        read();
    }
    // A file written by an earlier build holds the credential: saved again,
    // the field goes empty.
    const bool credentialOnDisk = !getAccessConfig().getPassword().empty();
    std::int64_t oldVersion = versionNumber(m_kitVersion);
    std::int64_t newVersion = versionNumber(kitSoftwareVersion);
    std::int64_t deviceVersion = versionNumber(getDeviceConfig().getSwv());
    // With no kit version stored, the application version stands in, so an installation already in
    // use still counts as an upgrade: an empty kit version beside "2.1.0" gives 20100.
    if (oldVersion == 0 && deviceVersion != 0)
        oldVersion = deviceVersion;
    bool changed = false;
    if (oldVersion < newVersion) {
        m_kitVersion = kitSoftwareVersion;
        getDeviceConfig().setLastSyncURL("");
        getAccessConfig().setUserAgent(SyncSettings::current().kitClientName + " " + kitSoftwareVersion);
        changed = true;
        // Zero here means that neither version was found, as in a fresh configuration, so there is
        // nothing to migrate.
        if (oldVersion != 0)
            upgradeFromKitVersion(oldVersion);
    }
    // This branch saves whatever the kit step changed as well. When the application version is not
    // newer, the branch below saves only for a kit change or a credential found on disk.
    if (deviceVersion < versionNumber(appVersion)) {
        getDeviceConfig().setSwv(appVersion);
        if (oldVersion != 0)
            upgradeFromAppVersion(deviceVersion);
        save();
    } else if (changed || credentialOnDisk) {
        save();
    }
    // Comes last because the log takes its heading and level from the user agent and device
    // settings settled above.
    initLog();
}

void iPhoneClientConfig::createDefaultConfig()
{
    setAccessConfig(createDefaultAccessConfig());
    setDeviceConfig(createDefaultDeviceConfig());
    // The dereference relies on the names being non-empty, the one case for which
    // createDefaultSourceConfig returns none.
    for (const char* name : defaultSources)
        setSyncSourceConfig(*createDefaultSourceConfig(name));
    setDefaultSourceOrder();
    setNeverSignedUp(0);
    setMsuLoggedIn(0);
    setInstallTimestamp(static_cast<long>(std::floor(World::current().clock().now())));
    save();
}

int iPhoneClientConfig::initLog()
{
    // On failure the heading and level are left alone and the error code goes back to the caller.
    // initConfig ignores it, so the configuration stays usable without a log.
    if (int error = pointLogAt(PlatformAdapter::getHomeFolder()))
        return error;
    auto& log = SyncMLLog::instance();
    log.info("\n%s", (getAccessConfig().getUserAgent() + " - LOG file").c_str());
    log.setLevel(getDeviceConfig().getLogLevel());
    return 0;
}

void iPhoneClientConfig::resetAccount(const std::string& user, const std::string& password)
{
    AccessConfig access = createDefaultAccessConfig();
    access.setUsername(user);
    access.setPassword(password);
    // The defaults carry a user agent for the user in SyncUserInfo, so it is built again for the
    // user given here.
    access.setUserAgent(defaultUserAgent(user));
    setAccessConfig(access);
}

void iPhoneClientConfig::handOverCredential()
{
    // Without a stored credential this sets an empty password, which also clears one left from an
    // earlier sync.
    getAccessConfig().setPassword(SyncUserInfo::defaultUserInfo().syncPassword().value_or(""));
}

AccessConfig iPhoneClientConfig::storedAccessConfig() const
{
    // Blanks a copy, so that saving in the middle of a sync does not take the password away from
    // it.
    AccessConfig stored = getAccessConfig();
    stored.setPassword("");
    return stored;
}

void iPhoneClientConfig::resetSourceConfig(const std::string& name)
{
    // Replaces the whole source configuration, including its sync mode and its `last` value, which
    // goes back to 0. An empty name changes and saves nothing.
    auto config = createDefaultSourceConfig(name);
    if (!config)
        return;
    setSyncSourceConfig(*config);
    save();
}

void iPhoneClientConfig::resetConfig()
{
    // Also stamps the install time anew and clears both sign-up flags, since createDefaultConfig
    // writes them.
    createDefaultConfig();
}

void iPhoneClientConfig::setDefaultSourceOrder()
{
    setSourceOrder(defaultSourceOrder);
}

void iPhoneClientConfig::setNeverSignedUp(int value)
{
    saveRootProperty("neverSignedUp", std::to_string(value));
}

void iPhoneClientConfig::setMsuLoggedIn(int value)
{
    saveRootProperty("msuLoggedIn", std::to_string(value));
}

void iPhoneClientConfig::setInstallTimestamp(long seconds)
{
    saveRootProperty("install-tstamp", std::to_string(seconds));
}

std::string iPhoneClientConfig::defaultUserAgent(const std::string& user)
{
    return SyncSettings::current().clientName + "-" + SyncUserInfo::defaultUserInfo().getVersion() + "-" + user;
}

AccessConfig iPhoneClientConfig::createDefaultAccessConfig()
{
    auto& userInfo = SyncUserInfo::defaultUserInfo();
    SyncSettings settings = SyncSettings::current();
    std::string user = userInfo.getUserName().value_or("");
    AccessConfig access;
    access.setUsername(user);
    access.setPassword("");
    access.setServerID(PlatformAdapter::getAppContext());
    access.setServerPWD(settings.serverPassword);
    access.setServerNonce("");
    access.setClientNonce("");
    access.setClientAuthType("syncml:auth-basic");
    access.setServerAuthType("syncml:auth-basic");
    access.setServerAuthRequired(false);
    access.setSyncURL(settings.syncURL);
    access.setUseProxy(false);
    access.setProxyHost("");
    access.setProxyPort(8080);
    access.setProxyUsername("");
    access.setProxyPassword("");
    access.setCheckConn(true);
    access.setResponseTimeout(0);
    access.setReadBufferSize(4096);
    access.setUserAgent(defaultUserAgent(user));
    access.setFirstTimeSyncMode(0);
    access.setMaxMsgSize(262144);
    access.setBegin(0);
    access.setEnd(0);
    return access;
}

DeviceConfig iPhoneClientConfig::createDefaultDeviceConfig()
{
    auto& device = UIDevice::currentDevice();
    std::string model = device.model();
    std::string id = deviceId(model, device.uniqueIdentifier());
    auto& log = SyncMLLog::instance();
    log.info("Current device model %s", model.c_str());
    log.info("Current device id: %s", id.c_str());
    DeviceConfig config;
    config.setDevID(id);
    config.setMan("Funambol Inc.");
    config.setMod("Mac");
    config.setDevType("Mac");
    config.setOem("Open Source");
    for (const char* key : { "fwv", "swv", "hwv", "dsV", "devInfHash" })
        config.setProperty(key, "");
    config.setUtc(true);
    config.setLoSupport(false);
    config.setNocSupport(true);
    config.setLogLevel(0);
    config.setMaxObjSize(262144);
    return config;
}

std::optional<SyncSourceConfig> iPhoneClientConfig::createDefaultSourceConfig(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    SyncSourceConfig config;
    config.setName(name);
    config.setSync("two-way");
    config.setSyncModes(allSyncModes);
    config.setLast(0);
    config.setEncryption("");
    bool data = name == "calendarDaymark" || name == "Daymark" || name == "noteDaymark" || name == "birth";
    // The data sources use their own name as URI and carry Base64 protobuf; "config" maps to
    // "configuration" and carries plain text. Another name gets just the common settings above.
    if (data || name == "config") {
        config.setURI(data ? name : "configuration");
        config.setEncoding(data ? "b64" : "bin");
        config.setType(data ? "text/protobuf" : "text/plain");
        config.setSupportedTypes(data ? "text/protobuf" : "text/plain");
        config.setVersion("1.0");
        config.setEnabled(true);
    }
    return config;
}

// Reads up to three numbers and stops at the first gap: "2.5.13" gives 20000 + 500 + 13 = 20513,
// and "3.1" gives 30100. The results order like the versions as long as minor and patch stay below
// 100.
std::int64_t iPhoneClientConfig::versionNumber(const std::string& text)
{
    std::array<std::int64_t, 3> parts { 0, 0, 0 };
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // Only a dot right after the last number continues the version, so "2.5b7" counts as
            // 2.5.0, or 20500.
            if (at >= text.size() || text[at] != '.')
                break;
            ++at;
        }
        if (!readNumber(text, at, parts[i]))
            break;
    }
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

std::string iPhoneClientConfig::deviceId(const std::string& model, const std::string& uniqueIdentifier)
{
    std::string prefix = model == "iPod" ? "ipt-" : model == "iPad" ? "ipad-" : "iph-";
    // The hex text is turned back into the 16 digest bytes first, so the Base64 part is 24
    // characters with padding rather than the 44 that the 32 hex digits would take.
    return prefix + base64Encode(bytesFromHex(md5Hex(uniqueIdentifier)));
}

// Runs before initConfig saves, so settings changed in an override are stored by that save.
// m_kitVersion already holds the new version by then; the old one arrives only as the argument, in
// versionNumber's form.
void iPhoneClientConfig::upgradeFromKitVersion(std::int64_t)
{
}

void iPhoneClientConfig::upgradeFromAppVersion(std::int64_t)
{
}

iPhoneClientConfig& getClientConfig()
{
    return iPhoneClientConfig::getInstance();
}

std::string cachesDirectory()
{
    // The last argument asks for the tilde to be expanded to a full path; front() relies on at
    // least one folder being returned.
    return NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front();
}

std::string cachesDirectoryCString()
{
    // Returns an owned string, so a c_str() taken from the result must not outlive it.
    return cachesDirectory();
}

}
