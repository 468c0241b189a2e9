#pragma once

#include "platform/foundation/NSOperationQueue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class SyncEngineEx;
class SyncTask;
class World;

class SyncTaskDelegate {
public:
    virtual ~SyncTaskDelegate() = default;
    virtual void syncTaskWillStart(SyncTask&) { }
    virtual void syncTaskDidFinished(SyncTask&) { }
};

// One sync request on the service's queue: runs the sync of its sources
// when an account ("userid" and "password" in the user defaults) is stored.
// Every request ends with exactly one
// "FunambolSync_SyncProcessEndedNotification": the engine's when it ran,
// else one that says it did not run.
class SyncTask : public NSOperation, public std::enable_shared_from_this<SyncTask> {
public:
    // Takes the next id of the world's counter: 1 for the first task.
    SyncTask();

    std::vector<std::string> syncSourceNameArray;
    SyncTaskDelegate* delegate { nullptr };
    // True asks every source for a slow sync.
    bool isSlow { false };

    std::int32_t taskId() const { return m_taskId; }
    // The engine of the run; none before the task has run, and none when
    // no account was stored.
    std::shared_ptr<SyncEngineEx> engine() const;

    // A request that cannot run (no source named, no account stored) ends
    // at once with "FunambolSync_SyncProcessEndedNotification", so that
    // the sync indicator never waits for an end that would not come.
    void main() override;
    // Cancelled while queued: ends the same way.
    void droppedUnrun() override;

private:
    std::int32_t m_taskId { 0 };
    mutable std::mutex m_engineMutex;
    std::shared_ptr<SyncEngineEx> m_engine;
};

// The front door of the sync: prepares the kit at start-up, turns every
// request into one SyncTask on a queue that runs one task at a time, maps
// the application's names of data kinds onto source names, and cancels,
// counts and resets.
class SyncServiceManager : public SyncTaskDelegate {
public:
    static constexpr std::uint32_t kCacheDelaySeconds = 300;

    explicit SyncServiceManager(World& world);
    ~SyncServiceManager() override;

    // Called once before the application loop: points the kit at the
    // application context of the package, with its home and tree root in
    // Caches, its configuration folder "Caches/<context>", its log
    // "Caches/synclog.html" and the mapping store of every source; then
    // reads the configuration (writing the default one on the first run).
    static void initEnviroment();
    static SyncServiceManager& defaultManager();

    // Posts "ClentSync_SyncWillStart" on the calling thread and queues one
    // task for the mapped names; returns at once.
    void syncSources(const std::vector<std::string>& names, bool isSlow);
    void syncSource(const std::string& name);
    // "calendarDaymark", "Daymark", "noteDaymark", "birth".
    void syncAll();
    void syncAllSlow();
    // "calendar", "schedule", "note", "birthday" become their source names;
    // any other name passes unchanged.
    static std::vector<std::string> formatSourceArray(const std::vector<std::string>& names);

    // Cancels the queued tasks and returns when the running one has ended.
    // On the main thread the main run loop keeps turning meanwhile, so an
    // observer of the run that waits for the main thread gets it.
    virtual void cancelAllTask();
    // Tasks queued or running.
    std::int32_t numberOfTasks() const;

    // The two resets first call cancelAllTask, so that no run is in
    // progress while the configuration is rewritten.
    // Rebuilds the configuration of the client and of the five sources
    // from their initial state, so that every source syncs afresh.
    void resetLocalSyncSourceConfig();
    // Stores the user id and password digest as the sync account.
    void resetAccount(const std::string& userId, const std::string& password);
    // Both resets under one hold of the configuration, so that no run
    // starts between them with the old account on a fresh configuration.
    void resetForAccount(const std::string& userId, const std::string& password);

    // A delay of 0 is a plain request. Otherwise the names gather for
    // kCacheDelaySeconds from the first such call, then go as one request.
    void syncSources(const std::vector<std::string>& names, std::uint32_t delay);
    // Queues the gathered names, each once, as one request.
    void syncSourceInCache();

    std::shared_ptr<SyncTask> currentSyncTask() const;
    std::vector<std::string> cacheTask() const;

    void syncTaskWillStart(SyncTask& task) override;
    void syncTaskDidFinished(SyncTask& task) override;

private:
    mutable std::mutex m_currentTaskMutex;
    std::shared_ptr<SyncTask> m_currentSyncTask;
    mutable std::mutex m_cacheMutex;
    std::vector<std::string> _cacheTask;
    // Last, so that it goes first: a run that began after the world's
    // shutdown hook (a request that failed at once as the world ended
    // asked for one) is waited for while what it reports to still lives.
    NSOperationQueue taskQueue;
};

}
