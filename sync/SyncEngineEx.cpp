#include "sync/SyncEngineEx.h"

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/syncml/ConfigSyncSource.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/BirthdaySyncSource.h"
#include "sync/CalendarSyncSource.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/SyncListeners.h"
#include "sync/SyncServiceManager.h"
#include "sync/TodoSyncSource.h"
#include "sync/iPhoneClientConfig.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

namespace daymark {

namespace {

constexpr const char* kSyncSourceOperation = "-[SyncEngineEx syncSource]";
constexpr const char* kThreadOperation = "syncSourceThread";
constexpr const char* kStatusCodeKey = "lastSyncSourceStatusCode";

using SourceFactory = std::unique_ptr<CacheSyncSource> (SyncEngineEx::*)();

// The server's items whose status the device answered meets `counted`.
int serverItems(const SyncSourceReport& report, bool (*counted)(int status))
{
    int count = 0;
    for (const char* command :
        { SyncSourceReport::COMMAND_ADD, SyncSourceReport::COMMAND_REPLACE, SyncSourceReport::COMMAND_DELETE }) {
        for (const ItemReport& item : report.getItemReports(SyncSourceReport::CLIENT, command))
            count += counted(item.status) ? 1 : 0;
    }
    return count;
}

// The server's items that the store refused: the sources answer those with
// "command failed" (500 and up).
int itemsNotStored(const SyncSourceReport& report)
{
    return serverItems(report, [](int status) { return status >= 500; });
}

// The server's items the device could not read: data that is not what its
// encoding says (400), or a record that no store can hold (415). Neither
// is stored, so neither may pass for synchronised.
int itemsUnreadable(const SyncSourceReport& report)
{
    return serverItems(report, [](int status) { return status == 400 || status == 415; });
}

// Every source a request may name, with the factory that builds it. A name
// that is not here is a failed source of the run.
struct SourceEntry {
    const char* name;
    SourceFactory make;
};
constexpr std::array kSourceFactories {
    SourceEntry { "calendarDaymark", &SyncEngineEx::getCalendarSyncSource },
    SourceEntry { "Daymark", &SyncEngineEx::getScheduleSyncSource },
    SourceEntry { "noteDaymark", &SyncEngineEx::getTodoSyncSource },
    SourceEntry { "birth", &SyncEngineEx::getBirthdaySyncSource },
    SourceEntry { "config", &SyncEngineEx::getConfigSyncSource },
};

constexpr std::array kFatalCodes { 400, 401, 402, 403, 407, 503, 701, 2001, 2052, 2060, 2061 };

// The three progress listeners of one source, registered for the length
// of its sync and removed item, source, sync listener in that order.
class SourceListeners {
public:
    explicit SourceListeners(const std::string& name)
        : m_name(name)
    {
        setSyncItemListener(std::make_unique<MacSyncItemListener>(m_name.c_str()));
        setSyncSourceListener(std::make_unique<MacSyncSourceListener>(m_name.c_str()));
        setSyncListener(std::make_unique<MacSyncListener>(m_name.c_str()));
    }
    ~SourceListeners() { unset(); }
    SourceListeners(const SourceListeners&) = delete;
    SourceListeners& operator=(const SourceListeners&) = delete;

    void unset()
    {
        if (m_unset)
            return;
        m_unset = true;
        unsetSyncItemListener(m_name);
        unsetSyncSourceListener(m_name);
        unsetSyncListener(m_name);
    }

private:
    std::string m_name;
    bool m_unset { false };
};

std::string utcNowText()
{
    auto now = static_cast<std::time_t>(std::floor(World::current().clock().now()));
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32] = {};
    asctime_r(&parts, text);
    std::string result(text);
    while (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}

void postEnded(NSNotificationCenter& center, ValueDictionary info, int syncStatus)
{
    info[kSyncNotificationSyncStatus] = Value(syncStatus);
    center.postNotificationName(kFunambolSyncEndedNotification, nullptr, Value(std::move(info)));
}

// The source's configuration; a missing one is replaced by its stored
// default. None when the name has no default either.
SyncSourceConfig* lookUpSourceConfig(iPhoneClientConfig& config, const std::string& name)
{
    if (SyncSourceConfig* found = config.getSyncSourceConfig(name))
        return found;
    if (!iPhoneClientConfig::createDefaultSourceConfig(name)) {
        SyncMLLog::instance().error("%s: error getting configuration for source '%s'", kThreadOperation, name.c_str());
        return nullptr;
    }
    config.resetSourceConfig(name);
    return config.getSyncSourceConfig(name);
}

int successfullySyncedItems(const SyncSourceReport& report)
{
    int count = 0;
    for (const char* target : { SyncSourceReport::CLIENT, SyncSourceReport::SERVER })
        for (const char* command :
            { SyncSourceReport::COMMAND_ADD, SyncSourceReport::COMMAND_REPLACE, SyncSourceReport::COMMAND_DELETE })
            count += report.getItemReportSuccessfulCount(target, command);
    return count;
}

// The status kept with the source after the kit's sync returned `result`;
// a non-zero result is also kept as the source's last error.
int storedStatus(SyncClient& client, SyncSourceConfig& sourceConfig, int result)
{
    if (result == 0)
        return 0;
    sourceConfig.setLastError(result);
    if (result == 420 || result == ERR_SYNC_ABORTED)
        return result;
    auto& log = SyncMLLog::instance();
    const SyncSourceReport* report = client.getSyncReport()->getSyncSourceReport(sourceConfig.getName());
    if (!report) {
        log.info("sync source report is not properly retrieved. source status remains failed");
        return SyncEngineEx::kStatusFailed;
    }
    int count = successfullySyncedItems(*report);
    // "succesfully" is the log line as it has always read.
    log.debug("Source %s: items succesfully synced = %i", report->getSourceName().c_str(), count);
    return count > 0 ? SyncEngineEx::kStatusPartlyFailed : SyncEngineEx::kStatusFailed;
}

// The kinds of data (as the application names them) that the store asks
// the next sync to take afresh from the server, after it replaced a
// damaged main database with the package's copy.
ValueArray kindsToRefreshFromServer()
{
    return NSUserDefaults::standardUserDefaults()
        .arrayForKey(DatabaseManager::kRefreshFromServerKey)
        .value_or(ValueArray {});
}

bool isRefreshKindOf(const Value& kind, const std::string& sourceName)
{
    return kind.isText() && SyncServiceManager::formatSourceArray({ kind.stringValue() }).front() == sourceName;
}

bool refreshFromServerPending(const std::string& sourceName)
{
    const ValueArray kinds = kindsToRefreshFromServer();
    return std::any_of(
        kinds.begin(), kinds.end(), [&](const Value& kind) { return isRefreshKindOf(kind, sourceName); });
}

void refreshFromServerDone(const std::string& sourceName)
{
    ValueArray kinds = kindsToRefreshFromServer();
    if (std::erase_if(kinds, [&](const Value& kind) { return isRefreshKindOf(kind, sourceName); }) == 0)
        return;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (kinds.empty())
        defaults.removeObjectForKey(DatabaseManager::kRefreshFromServerKey);
    else
        defaults.setObject(Value(std::move(kinds)), DatabaseManager::kRefreshFromServerKey);
    defaults.synchronize();
}

// The body of one source's thread; its exit value.
int syncSourceThread(SyncEngineEx& engine)
{
    SyncClient client;
    auto& log = SyncMLLog::instance();
    auto& center = NSNotificationCenter::defaultCenter();
    int exitValue = 0;
    try {
        iPhoneClientConfig& config = engine.config();
        const std::string name = engine.currentSyncSourceName();
        SyncSourceConfig* sourceConfig = lookUpSourceConfig(config, name);
        if (!sourceConfig)
            return SyncEngineEx::kExitNoConfiguration;
        if (!sourceConfig->isEnabled()) {
            log.info("%s: skipping synchronization for source '%s' which is disabled", kThreadOperation, name.c_str());
            return SyncEngineEx::kExitSkipped;
        }
        engine.checkLogFile();
        ValueDictionary info { { kSyncNotificationSourceName, Value(name) } };
        center.postNotificationName(kFunambolSyncStartNotification, nullptr, Value(info));
        SourceListeners listeners(name);
        if (config.getAccessConfig().getSyncURL().empty()) {
            log.error("%s: cannot proceed without configuration: aborting sync", kThreadOperation);
            postEnded(center, info, SyncEngineEx::kExitNoSyncURL);
            return SyncEngineEx::kExitNoSyncURL;
        }
        log.debug("[SyncThread] client: Funambol iPhone Plugin");
        log.info("[SyncThread] current UTC date and time: %s", utcNowText().c_str());
        log.info("[SyncThread] SyncML server account: %s", config.getAccessConfig().getUsername().c_str());
        log.info("SyncSource to sync: %s", name.c_str());
        std::unique_ptr<CacheSyncSource> source = engine.sourceNamed(name);
        if (!source) {
            log.error("error getting sync source for source name %s", name.c_str());
            postEnded(center, info, SyncEngineEx::kExitNoSource);
            return SyncEngineEx::kExitNoSource;
        }
        sourceConfig = config.getSyncSourceConfig(name);
        const bool refreshing = source->getPreferredSyncMode() == SYNC_REFRESH_FROM_SERVER;
        log.debug("About to start sync");
        config.handOverCredential();
        const int result = client.sync(config, std::vector<CacheSyncSource*> { source.get() });
        if (result == 0 && refreshing)
            refreshFromServerDone(name);
        exitValue = result;
        log.debug("Sync done");
        sourceConfig->setIntProperty(kStatusCodeKey, storedStatus(client, *sourceConfig, result));
        // The anchor and the open-session mark are on disk already, stored
        // by the session as it went; a process that dies before this save
        // loses only the status.
        config.save();
        log.info("\n%s", client.getSyncReport()->toString().c_str());
        if (const SyncSourceReport* report = client.getSyncReport()->getSyncSourceReport(name)) {
            info[kSyncNotificationConflicts] = Value(report->getConflictCount());
            engine.addConflicts(report->getConflictCount());
            const int notStored = itemsNotStored(*report);
            info[kSyncNotificationNotStored] = Value(notStored);
            engine.addNotStored(notStored);
            const int unreadable = itemsUnreadable(*report);
            info[kSyncNotificationUnreadable] = Value(unreadable);
            engine.addUnreadable(unreadable);
        }
        postEnded(center, info, result);
        listeners.unset();
        source.reset();
        engine.refreshSourcesVisible();
        return result;
    } catch (const std::exception& error) {
        log.error("%s: %s", kThreadOperation, error.what());
    }
    return exitValue;
}

}

SyncEngineEx::SyncEngineEx()
    : nCenter(NSNotificationCenter::defaultCenter())
    , m_config(iPhoneClientConfig::getInstance())
{
    m_config.setToAbort(false);
}

SyncEngineEx::~SyncEngineEx() = default;

void SyncEngineEx::setPreferredSyncMode(const char* mode)
{
    if (mode)
        preferredSyncMode = mode;
    else
        preferredSyncMode.reset();
}

const char* SyncEngineEx::getPrederredSyncMode() const
{
    return preferredSyncMode ? preferredSyncMode->c_str() : nullptr;
}

void SyncEngineEx::syncSource()
{
    auto& log = SyncMLLog::instance();
    if (m_syncSourceNameArray.empty()) {
        log.error("%s: no sync source to synchronize", kSyncSourceOperation);
        return;
    }
    // A desktop process is never suspended while it works, so the run needs
    // no background time from the application; the whole list runs as is.
    {
        std::lock_guard lock(m_mutex);
        m_syncThreadId.reset();
    }
    m_conflicts = 0;
    m_notStored = 0;
    m_unreadable = 0;
    for (const std::string& name : m_syncSourceNameArray) {
        {
            std::lock_guard lock(m_mutex);
            m_currentSyncSourceName = name;
        }
        log.debug("starting sync thread for source '%s'", name.c_str());
        std::optional<int> exitValue = runSourceThread();
        if (!exitValue)
            continue;
        log.debug("sync thread for source '%s' ended with status %d", name.c_str(), *exitValue);
        if (checkSyncStatusCode(*exitValue)) {
            log.debug("stopping sync process [on fatal error or user cancel request]");
            break;
        }
    }
    nCenter.postNotificationName(kFunambolSyncProcessEndedNotification, nullptr,
        Value(ValueDictionary { { kSyncNotificationConflicts, Value(m_conflicts.load()) },
            { kSyncNotificationNotStored, Value(m_notStored.load()) },
            { kSyncNotificationUnreadable, Value(m_unreadable.load()) } }));
}

std::optional<int> SyncEngineEx::runSourceThread()
{
    auto& log = SyncMLLog::instance();
    int exitValue = 0;
    std::thread thread;
    try {
        thread = std::thread([this, &exitValue] {
            {
                std::lock_guard lock(m_mutex);
                m_syncThreadId = std::this_thread::get_id();
            }
            runThreadBody("sync source", [&] { exitValue = syncSourceThread(*this); });
        });
    } catch (const std::system_error& error) {
        // The source is left out of this run; its rows stay marked for the next.
        log.error("%s: error creating thread: %s", kSyncSourceOperation, error.code().message().c_str());
        return std::nullopt;
    }
    std::optional<int> result;
    try {
        thread.join();
        result = exitValue;
    } catch (const std::system_error& error) {
        log.error("%s: error joining sync thread: %s", kSyncSourceOperation, error.code().message().c_str());
        result.reset();
    }
    std::lock_guard lock(m_mutex);
    m_syncThreadId.reset();
    return result;
}

bool SyncEngineEx::checkSyncStatusCode(int code)
{
    for (int fatal : kFatalCodes)
        if (code == fatal)
            return true;
    return false;
}

void SyncEngineEx::checkLogFile()
{
    const std::string path = cachesDirectory() + "/" + SyncMLLog::defaultFileName;
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        size = 0;
    if (size <= kMaxLogFileSize)
        return;
    std::filesystem::remove(path, error);
    SyncMLLog::instance().reset();
}

void SyncEngineEx::applyPreferredSyncMode(CacheSyncSource& source, const std::string& name)
{
    // A store started afresh from the package's copy holds none of the
    // user's rows, while the kit's item cache still lists them: a two-way
    // sync would send their loss to the server as deletions. The data
    // comes from the server first, whatever the request asked.
    std::optional<std::string> mode = preferredSyncMode;
    if (refreshFromServerPending(name))
        mode = "refresh-from-server";
    if (!mode)
        return;
    source.setPreferredSyncMode(CacheSyncSource::syncModeCode(*mode));
    if (*mode == "refresh-from-server" || *mode == "refresh-from-client") {
        m_config.setSourceProperty(name, "last", "0");
        sc->setLast(0);
    }
}

template <class Source> std::unique_ptr<CacheSyncSource> SyncEngineEx::dataSource(const char* name, const char* factory)
{
    auto& log = SyncMLLog::instance();
    log.debug("%s: making the source '%s'", factory, name);
    sc = nullptr;
    sc = m_config.getSyncSourceConfig(name);
    if (!sc) {
        log.error("%s: no configuration for the source '%s'", factory, name);
        return nullptr;
    }
    auto source = std::make_unique<Source>(sc->getName(), sc);
    applyPreferredSyncMode(*source, name);
    return source;
}

std::unique_ptr<CacheSyncSource> SyncEngineEx::getCalendarSyncSource()
{
    return dataSource<CalendarSyncSource>("calendarDaymark", "getCalendarSyncSource");
}

std::unique_ptr<CacheSyncSource> SyncEngineEx::getScheduleSyncSource()
{
    return dataSource<ScheduleSyncSource>("Daymark", "getScheduleSyncSource");
}

std::unique_ptr<CacheSyncSource> SyncEngineEx::getTodoSyncSource()
{
    return dataSource<TodoSyncSource>("noteDaymark", "getTodoSyncSource");
}

std::unique_ptr<CacheSyncSource> SyncEngineEx::getBirthdaySyncSource()
{
    return dataSource<BirthdaySyncSource>("birth", "getBirthdaySyncSource");
}

std::unique_ptr<CacheSyncSource> SyncEngineEx::getConfigSyncSource()
{
    SyncSourceConfig* configuration = m_config.getSyncSourceConfig("config");
    if (!configuration)
        return nullptr;
    return std::make_unique<ConfigSyncSource>("config", PlatformAdapter::getAppContext(), configuration);
}

std::unique_ptr<CacheSyncSource> SyncEngineEx::sourceNamed(const std::string& name)
{
    for (const SourceEntry& entry : kSourceFactories)
        if (name == entry.name)
            return (this->*entry.make)();
    return nullptr;
}

std::string SyncEngineEx::currentSyncSourceName() const
{
    std::lock_guard lock(m_mutex);
    return m_currentSyncSourceName;
}

std::optional<std::thread::id> SyncEngineEx::syncThreadId() const
{
    std::lock_guard lock(m_mutex);
    return m_syncThreadId;
}

void SyncEngineEx::cancelSync()
{
    if (!syncThreadId())
        return;
    SyncMLLog::instance().debug("setting sync abort flag");
    m_config.setToAbort(true);
    std::this_thread::yield();
}

}
