/*
 * Each sync runs one SyncSession over a list of sources and returns that session's result code.
 */
#include "platform/syncml/SyncClient.h"

#include "platform/syncml/SyncSession.h"

namespace daymark {

SyncClient::SyncClient() = default;
SyncClient::~SyncClient() = default;

int SyncClient::sync(AbstractSyncConfig& config, CacheSyncSource** sources)
{
    std::vector<CacheSyncSource*> list;
    // A null array gives an empty list, just as an array that starts with a nullptr does.
    for (CacheSyncSource** source = sources; source && *source; ++source)
        list.push_back(*source);
    return sync(config, list);
}

int SyncClient::sync(AbstractSyncConfig& config, const std::vector<CacheSyncSource*>& sources)
{
    m_report = SyncReport();
    SyncSession session(config, sources, m_report);
    return session.run();
}

}
