#pragma once

#include "platform/syncml/SyncReport.h"

#include <memory>
#include <vector>

namespace daymark {

class AbstractSyncConfig;
class CacheSyncSource;

// Result codes of a sync besides the SyncML statuses and TransportError.
enum SyncResult {
    SYNC_RESULT_OK = 0,
    ERR_SYNC_ABORTED = 701, // the configuration's abort flag was set
    ERR_SESSION_NOT_STORED = 702, // a source's open session could not be recorded: nothing of it was sent
    ERR_STORE_UNREADABLE = 703, // a source's local store cannot be read whole: nothing of it was sent or written
};

// Runs SyncML sessions: one session synchronises the given sources with
// the server of the configuration's access settings. The report of the
// last sync stays until the next.
class SyncClient {
public:
    SyncClient();
    ~SyncClient();

    // `sources` ends with a nullptr. 0 on success, else the first error: a
    // SyncML status (401 bad credentials, 407 credentials missing, 4xx/5xx
    // of a source), 701 when aborted, 702 when a source's session could not
    // be recorded as open, or a TransportError. A source that succeeded
    // keeps its new anchor in its configuration, stored at once with
    // storeSessionState; the caller saves the rest of the configuration.
    int sync(AbstractSyncConfig& config, CacheSyncSource** sources);
    int sync(AbstractSyncConfig& config, const std::vector<CacheSyncSource*>& sources);

    SyncReport* getSyncReport() { return &m_report; }

private:
    SyncReport m_report;
};

}
