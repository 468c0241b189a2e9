#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace daymark {

class CacheSyncSource;
class NSNotificationCenter;
class SyncSourceConfig;
class iPhoneClientConfig;

// Runs one sync request: the named sources one after the other, each on a
// thread of its own that is joined before the next starts. Each source's
// thread looks up the source's configuration, builds the source, registers
// the progress listeners, runs the kit's sync, stores a status for the
// source and posts the start and end notifications; the process-ended
// notification follows the whole list.
//
// An engine lives for one request and is used from one thread at a time,
// except cancelSync, which may come from any thread.
class SyncEngineEx {
public:
    // Exit values of a source's thread besides the kit's result codes.
    static constexpr int kExitSkipped = 0;
    static constexpr int kExitNoSyncURL = 2;
    static constexpr int kExitNoSource = 3;
    static constexpr int kExitNoConfiguration = 4;

    // Stored statuses ("lastSyncSourceStatusCode") besides 0, 420 and 701.
    static constexpr int kStatusFailed = 10;
    static constexpr int kStatusPartlyFailed = 11;

    static constexpr std::uintmax_t kMaxLogFileSize = 2000000;

    // Clears the configuration's abort flag, so that an abort asked of an
    // earlier request never reaches this one.
    SyncEngineEx();
    ~SyncEngineEx();
    SyncEngineEx(const SyncEngineEx&) = delete;
    SyncEngineEx& operator=(const SyncEngineEx&) = delete;

    const std::vector<std::string>& syncSourceNameArray() const { return m_syncSourceNameArray; }
    void setSyncSourceNameArray(std::vector<std::string> names) { m_syncSourceNameArray = std::move(names); }

    // The name of a sync mode ("slow", "refresh-from-client" ...) that every
    // data source asks the server for.
    void setPreferredSyncMode(const char* mode);
    // None when no mode was set. The name keeps the kit's spelling.
    const char* getPrederredSyncMode() const;

    // Runs every named source; returns when the last one's thread has been
    // joined and the process-ended notification has been posted.
    void syncSource();

    // The codes after which no further source of the list runs.
    static bool checkSyncStatusCode(int code);

    // Removes the kit's log when it has grown above kMaxLogFileSize bytes
    // and starts it afresh.
    void checkLogFile();

    // A new source for its name with the preferred mode applied, or none
    // when the name has no configuration.
    std::unique_ptr<CacheSyncSource> getCalendarSyncSource();
    std::unique_ptr<CacheSyncSource> getScheduleSyncSource();
    std::unique_ptr<CacheSyncSource> getTodoSyncSource();
    std::unique_ptr<CacheSyncSource> getBirthdaySyncSource();
    // The kit's configuration source "config".
    std::unique_ptr<CacheSyncSource> getConfigSyncSource();
    // The source of a source name through the table of sources; none for a
    // name that is no source or whose factory gives none.
    std::unique_ptr<CacheSyncSource> sourceNamed(const std::string& name);

    // Nothing on this platform shows the sources; always false.
    bool refreshSourcesVisible() { return false; }

    std::string currentSyncSourceName() const;
    // The running source's thread, none between sources.
    std::optional<std::thread::id> syncThreadId() const;

    iPhoneClientConfig& config() { return m_config; }
    // The source configuration last looked up by a factory.
    SyncSourceConfig* sourceConfig() const { return sc; }

    // Asks the running source to stop: sets the configuration's abort flag,
    // which the kit reads between steps and then ends the source with 701.
    // The source's thread always ends by itself; nothing cancels it.
    void cancelSync();

    // Adds the conflicts one source's sync met to the run's count.
    void addConflicts(int count) { m_conflicts += count; }
    // Adds the server's items one source's store could not take.
    void addNotStored(int count) { m_notStored += count; }
    // Adds the server's items one source could not read.
    void addUnreadable(int count) { m_unreadable += count; }

private:
    template <class Source> std::unique_ptr<CacheSyncSource> dataSource(const char* name, const char* factory);
    void applyPreferredSyncMode(CacheSyncSource& source, const std::string& name);
    // The thread's exit value, or none when the thread could not be made.
    std::optional<int> runSourceThread();

    NSNotificationCenter& nCenter;
    std::vector<std::string> m_syncSourceNameArray;
    std::optional<std::string> preferredSyncMode;
    iPhoneClientConfig& m_config;
    SyncSourceConfig* sc { nullptr };

    mutable std::mutex m_mutex;
    std::string m_currentSyncSourceName;
    std::optional<std::thread::id> m_syncThreadId;
    // The conflicts met by the sources of the running list.
    std::atomic<int> m_conflicts { 0 };
    // The server's items that the stores of the running list refused.
    std::atomic<int> m_notStored { 0 };
    // The server's items that the sources of the running list could not read.
    std::atomic<int> m_unreadable { 0 };
};

}
