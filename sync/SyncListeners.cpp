/*
 * Passes the sync kit's callbacks on as notifications on the default center, with a line in the
 * debug log; two callbacks are only logged. Item callbacks go through countItem() and source
 * callbacks through phase() or keepTotal(), which share postCounted(), while the phases of the
 * whole sync go through post(). The counts live in the listener objects, start at zero and are not
 * reset here, so an item listener kept for a second source would go on from the first one's
 * numbers.
 */
#include "sync/SyncListeners.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/syncml/SyncMLLog.h"

namespace daymark {

namespace {

// Item and source notifications carry the type, the source's name and a count.
void postCounted(NSNotificationCenter& center, const char* name, int type, const std::string& sourceName,
    std::int32_t count)
{
    // No object is passed as the sender, so an observer tells sources apart by the name in the
    // user information.
    center.postNotificationName(name, nullptr,
        Value(ValueDictionary { { kSyncNotificationType, Value(type) }, { kSyncNotificationSourceName, Value(sourceName) },
            { kSyncNotificationItemCount, Value(count) } }));
}

}

MacSyncItemListener::MacSyncItemListener(const char* name)
    : SyncItemListener(name)
    , m_center(NSNotificationCenter::defaultCenter())
{
}

// The caller passes the counter of its side by reference. Counting comes before posting, so the
// posted number includes the item itself: two additions and a deletion by the server post 1, 2 and
// 3, and a first item from the client then posts 1.
void MacSyncItemListener::countItem(const SyncItemEvent& event, int type, const char* line, std::int32_t& count)
{
    ++count;
    postCounted(m_center, kFunambolSyncItemNotification, type, event.sourceName, count);
    SyncMLLog::instance().debug("%s", line);
}

void MacSyncItemListener::itemAddedByServer(SyncItemEvent& event)
{
    countItem(event, ITEM_ADDED_BY_SERVER, "item added by server", m_serverItemCount);
}

void MacSyncItemListener::itemDeletedByServer(SyncItemEvent& event)
{
    countItem(event, ITEM_DELETED_BY_SERVER, "itemDeletedByServer", m_serverItemCount);
}

void MacSyncItemListener::itemUpdatedByServer(SyncItemEvent& event)
{
    countItem(event, ITEM_UPDATED_BY_SERVER, "itemUpdatedByServer", m_serverItemCount);
}

void MacSyncItemListener::itemAddedByClient(SyncItemEvent& event)
{
    countItem(event, ITEM_ADDED_BY_CLIENT, "itemAddedByClient", m_clientItemCount);
}

void MacSyncItemListener::itemDeletedByClient(SyncItemEvent& event)
{
    countItem(event, ITEM_DELETED_BY_CLIENT, "itemDeletedByClient", m_clientItemCount);
}

void MacSyncItemListener::itemUpdatedByClient(SyncItemEvent& event)
{
    countItem(event, ITEM_UPDATED_BY_CLIENT, "itemUpdatedByClient", m_clientItemCount);
}

MacSyncListener::MacSyncListener(const char* name)
    : SyncListener(name)
    , m_center(NSNotificationCenter::defaultCenter())
{
}

// Carries the type alone, since these phases belong to no single source.
void MacSyncListener::post(int type)
{
    m_center.postNotificationName(kFunambolSyncStatusNotification, nullptr,
        Value(ValueDictionary { { kSyncNotificationType, Value(type) } }));
}

void MacSyncListener::syncBegin(SyncEvent&)
{
    post(SYNC_BEGIN);
    SyncMLLog::instance().debug("Beginning synchronization");
}

void MacSyncListener::syncEnd(SyncEvent&)
{
    post(SYNC_END);
    SyncMLLog::instance().debug("Synchronization ended");
}

void MacSyncListener::sendInitialization(SyncEvent&)
{
    post(SEND_INITIALIZATION);
    SyncMLLog::instance().debug("sending initialization");
}

void MacSyncListener::sendModifications(SyncEvent&)
{
    SyncMLLog::instance().debug("sending modifications");
}

void MacSyncListener::sendFinalization(SyncEvent&)
{
    post(SEND_FINALIZATION);
    SyncMLLog::instance().debug("sending finalization");
}

// Observers learn only that an error happened; the message text goes to the log alone.
void MacSyncListener::syncError(SyncEvent& event)
{
    post(SYNC_ERROR);
    SyncMLLog::instance().debug("sync error: %s", event.message.c_str());
}

MacSyncSourceListener::MacSyncSourceListener(const char* name)
    : SyncSourceListener(name)
    , m_center(NSNotificationCenter::defaultCenter())
{
}

// The count is m_clientTotal as it stands at the call: 0 until a client total has been reported,
// and the client's figure in the server phases too.
void MacSyncSourceListener::phase(const SyncSourceEvent& event, int type, const char* line)
{
    postCounted(m_center, kFunambolSyncSourceNotification, type, event.sourceName, m_clientTotal);
    SyncMLLog::instance().debug("%s", line);
}

void MacSyncSourceListener::syncSourceBegin(SyncSourceEvent& event)
{
    phase(event, SYNC_SOURCE_BEGIN, "syncSourceBegin");
}

void MacSyncSourceListener::syncSourceEnd(SyncSourceEvent& event)
{
    phase(event, SYNC_SOURCE_END, "syncSourceEnd");
}

void MacSyncSourceListener::syncSourceServerBegin(SyncSourceEvent& event)
{
    phase(event, SYNC_SOURCE_SERVER_BEGIN, "syncSourceServerBegin");
    m_serverPhase = true;
}

void MacSyncSourceListener::syncSourceServerEnd(SyncSourceEvent& event)
{
    phase(event, SYNC_SOURCE_SERVER_END, "syncSourceServerEnd");
}

void MacSyncSourceListener::syncSourceSyncModeRequested(SyncSourceEvent&)
{
    SyncMLLog::instance().debug("syncSourceSyncModeRequested");
}

// The new figure replaces the kept one rather than adding to it, and it is stored first so that
// later phase() calls post the client's latest. With event.data 7 for the source "birth", the
// client line reads "[birth] Total client items to send = 7".
void MacSyncSourceListener::keepTotal(
    const SyncSourceEvent& event, int type, std::int32_t& kept, const char* side, const char* direction)
{
    kept = event.data;
    postCounted(m_center, kFunambolSyncSourceNotification, type, event.sourceName, kept);
    SyncMLLog::instance().debug("[%s] Total %s items to %s = %d", event.sourceName.c_str(), side, direction, kept);
}

void MacSyncSourceListener::syncSourceTotalClientItems(SyncSourceEvent& event)
{
    keepTotal(event, SYNC_SOURCE_TOTAL_CLIENT_ITEMS, m_clientTotal, "client", "send");
}

void MacSyncSourceListener::syncSourceTotalServerItems(SyncSourceEvent& event)
{
    keepTotal(event, SYNC_SOURCE_TOTAL_SERVER_ITEMS, m_serverTotal, "server", "receive");
}

}
