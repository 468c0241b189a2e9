/*
 * Turns requests to sync named sources into tasks on an operation queue, each of which runs one
 * engine while holding the configuration's mutex. A request is queued at once or gathered with
 * others in _cacheTask until a timer on the main run loop fires. The manager is the delegate of
 * its tasks and so knows the current one, through which the shutdown hook reaches the engine to
 * cancel it. The resets of the configuration empty the queue first and then take the same mutex.
 */
#include "sync/SyncServiceManager.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/MacMappingStoreBuilder.h"
#include "sync/SyncEngineEx.h"
#include "sync/SyncListeners.h"
#include "sync/SyncSettings.h"
#include "sync/iPhoneClientConfig.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace daymark {

namespace {

// Task ids count from 1 in each world, as they did in each process.
struct SyncTaskCounter {
    std::atomic<std::int32_t> last { 0 };
};

struct NameMapping {
    const char* given;
    const char* source;
};
constexpr NameMapping kSourceNames[] = {
    { "calendar", "calendarDaymark" },
    { "schedule", "Daymark" },
    { "note", "noteDaymark" },
    { "birthday", "birth" },
};

const std::vector<std::string>& allDataSources()
{
    static const std::vector<std::string> names { "calendarDaymark", "Daymark", "noteDaymark", "birth" };
    return names;
}

}

SyncTask::SyncTask()
    : m_taskId(++World::current().service<SyncTaskCounter>().last)
{
}

// None until main() has made the engine. The shared pointer keeps the engine alive for a caller on
// another thread.
std::shared_ptr<SyncEngineEx> SyncTask::engine() const
{
    std::lock_guard lock(m_engineMutex);
    return m_engine;
}

namespace {

// Gives observers an end for a request that never reached an engine: an empty list, a missing user
// id or password, or a task dropped before it ran.
void postSyncRequestNotRun()
{
    NSNotificationCenter::defaultCenter().postNotificationName(
        kFunambolSyncProcessEndedNotification, nullptr, Value(ValueDictionary { { kSyncNotificationNotRun, Value(true) } }));
}

}

void SyncTask::droppedUnrun() { postSyncRequestNotRun(); }

void SyncTask::main()
{
    // Returns before the delegate hears of a start, so the finish call is not owed. The missing
    // sign-in below does go on to the finish call, which clears the current task.
    if (syncSourceNameArray.empty()) {
        postSyncRequestNotRun();
        return;
    }
    if (delegate)
        delegate->syncTaskWillStart(*this);
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.objectForKey("userid").isNil() || defaults.objectForKey("password").isNil()) {
        postSyncRequestNotRun();
    } else {
        // Held until syncSource() returns, so that no reset rewrites the configuration during a
        // run. The engine is made under the lock because its constructor clears the shared abort
        // flag, which could otherwise wipe out a cancel meant for a run still going.
        std::lock_guard configLock(getClientConfig().mutex());
        auto made = std::make_shared<SyncEngineEx>();
        if (isSlow)
            made->setPreferredSyncMode("slow");
        made->setSyncSourceNameArray(syncSourceNameArray);
        {
            // The engine is published before the run starts so that cancelSync can reach it. The
            // inner block frees the mutex again; held through the run, it would block engine()
            // until the sync was over.
            std::lock_guard lock(m_engineMutex);
            m_engine = made;
        }
        made->syncSource();
    }
    if (delegate)
        delegate->syncTaskDidFinished(*this);
}

SyncServiceManager::SyncServiceManager(World& world)
{
    // A run still going when the world ends is asked to stop and waited
    // for, before the services it uses go away.
    // (A delayed request still pending goes with the main run loop's own
    // shutdown.)
    world.addShutdownHook([this] {
        taskQueue.cancelAllOperations();
        if (taskQueue.operationCount() == 0)
            return;
        // Both checks are needed: a task becomes current before its engine exists, and it may end
        // at any moment.
        if (auto task = currentSyncTask())
            if (auto engine = task->engine())
                engine->cancelSync();
        taskQueue.waitUntilAllOperationsAreFinished();
    });
}

SyncServiceManager::~SyncServiceManager() = default;

void SyncServiceManager::initEnviroment()
{
    const std::string caches = cachesDirectoryCString();
    const std::string context = SyncSettings::current().applicationContext;
    SyncMLLog::instance().setLogPath(caches);
    // The configuration folder lies below the caches directory: caches "/c" and context "app" give
    // "/c/app".
    PlatformAdapter::init(context,
        { { PlatformAdapter::homeFolderKey, caches }, { PlatformAdapter::configFolderKey, caches + "/" + context } },
        true);
    DMTree::setRootFolder(caches);
    MappingStoreBuilder::install(std::make_unique<MacMappingStoreBuilder>());
    iPhoneClientConfig& config = getClientConfig();
    std::lock_guard lock(config.mutex());
    config.read();
    config.setMsuLoggedIn(1);
    config.setNeverSignedUp(1);
}

SyncServiceManager& SyncServiceManager::defaultManager() { return World::current().service<SyncServiceManager>(); }

void SyncServiceManager::syncSources(const std::vector<std::string>& names, bool isSlow)
{
    NSNotificationCenter::defaultCenter().postNotificationName(kClentSyncSyncWillStart);
    auto task = std::make_shared<SyncTask>();
    task->syncSourceNameArray = formatSourceArray(names);
    task->isSlow = isSlow;
    task->delegate = this;
    // Comes last because the task may start on another thread as soon as it is queued.
    taskQueue.addOperation(std::move(task));
}

void SyncServiceManager::syncSource(const std::string& name) { syncSources(std::vector<std::string> { name }, false); }

void SyncServiceManager::syncAll() { syncSources(allDataSources(), false); }

void SyncServiceManager::syncAllSlow() { syncSources(allDataSources(), true); }

// Matches whole names exactly and keeps order, duplicates and unlisted names: "note", "birth"
// becomes "noteDaymark", "birth".
std::vector<std::string> SyncServiceManager::formatSourceArray(const std::vector<std::string>& names)
{
    std::vector<std::string> mapped;
    mapped.reserve(names.size());
    for (const std::string& name : names) {
        auto found = std::find_if(
            std::begin(kSourceNames), std::end(kSourceNames), [&](const NameMapping& m) { return name == m.given; });
        mapped.push_back(found == std::end(kSourceNames) ? name : found->source);
    }
    return mapped;
}

// Must not be called with the configuration's mutex held: a running task needs that mutex to
// finish, and the wait would never end.
void SyncServiceManager::cancelAllTask()
{
    {
        // Passes a task that is just being made current.
        std::lock_guard lock(m_currentTaskMutex);
    }
    taskQueue.cancelAllOperations();
    // On the main thread this keeps the main run loop turning until the
    // running task has ended.
    taskQueue.waitUntilAllOperationsAreFinished();
}

std::int32_t SyncServiceManager::numberOfTasks() const { return static_cast<std::int32_t>(taskQueue.operationCount()); }

// The cancel comes before the configuration's lock: a task still running
// holds that lock until it ends. A task started after the cancel waits for
// the lock and then runs with the rewritten configuration.
void SyncServiceManager::resetLocalSyncSourceConfig()
{
    cancelAllTask();
    iPhoneClientConfig& config = getClientConfig();
    std::lock_guard lock(config.mutex());
    config.resetConfig();
}

void SyncServiceManager::resetAccount(const std::string& userId, const std::string& password)
{
    cancelAllTask();
    iPhoneClientConfig& config = getClientConfig();
    std::lock_guard lock(config.mutex());
    config.resetAccount(userId, password);
    config.save();
}

// One lock covers both resets and the save, so no queued sync can run between them with only half
// of the change. The account is set after resetConfig(), so its values are the last written before
// the save.
void SyncServiceManager::resetForAccount(const std::string& userId, const std::string& password)
{
    cancelAllTask();
    iPhoneClientConfig& config = getClientConfig();
    std::lock_guard lock(config.mutex());
    config.resetConfig();
    config.resetAccount(userId, password);
    config.save();
}

// A delay other than 0 only selects gathering; the wait itself is kCacheDelaySeconds. The request
// that finds the cache empty starts the timer, and later ones join it without extending it:
// "note", then "note" and "calendar", give one timer and three cached names.
void SyncServiceManager::syncSources(const std::vector<std::string>& names, std::uint32_t delay)
{
    if (delay == 0) {
        syncSources(names, false);
        return;
    }
    std::lock_guard lock(m_cacheMutex);
    bool first = _cacheTask.empty();
    _cacheTask.insert(_cacheTask.end(), names.begin(), names.end());
    if (first)
        RunLoop::main().performAfterDelay(this, [this] { syncSourceInCache(); }, kCacheDelaySeconds);
}

void SyncServiceManager::syncSourceInCache()
{
    std::lock_guard lock(m_cacheMutex);
    // A delayed request without names starts the timer but leaves the cache empty.
    if (_cacheTask.empty())
        return;
    // The set drops repeated names and sorts the rest, so the order of the requests is lost.
    // Clearing the cache lets the next delayed request start a new timer.
    std::set<std::string> unique(_cacheTask.begin(), _cacheTask.end());
    _cacheTask.clear();
    syncSources(std::vector<std::string>(unique.begin(), unique.end()), false);
}

std::shared_ptr<SyncTask> SyncServiceManager::currentSyncTask() const
{
    std::lock_guard lock(m_currentTaskMutex);
    return m_currentSyncTask;
}

std::vector<std::string> SyncServiceManager::cacheTask() const
{
    std::lock_guard lock(m_cacheMutex);
    return _cacheTask;
}

void SyncServiceManager::syncTaskWillStart(SyncTask& task)
{
    std::lock_guard lock(m_currentTaskMutex);
    // Needs a task owned by a shared pointer, as syncSources() makes it.
    m_currentSyncTask = task.shared_from_this();
}

void SyncServiceManager::syncTaskDidFinished(SyncTask&)
{
    std::lock_guard lock(m_currentTaskMutex);
    m_currentSyncTask.reset();
}

}
