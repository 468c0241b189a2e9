#pragma once

#include "platform/syncml/SyncListener.h"

#include <cstdint>
#include <string>

namespace daymark {

class NSNotificationCenter;

// Names and user-information keys of the sync's progress notifications.
// "ClentSync" is misspelt on purpose: observers know the name as it stands.
inline constexpr const char* kClentSyncSyncWillStart = "ClentSync_SyncWillStart";
inline constexpr const char* kFunambolSyncStartNotification = "FunambolSync_SyncStartNotification";
inline constexpr const char* kFunambolSyncEndedNotification = "FunambolSync_SyncEndedNotification";
inline constexpr const char* kFunambolSyncProcessEndedNotification = "FunambolSync_SyncProcessEndedNotification";
inline constexpr const char* kFunambolSyncStatusNotification = "FunambolSync_StatusNotification";
inline constexpr const char* kFunambolSyncSourceNotification = "FunambolSync_SourceNotification";
inline constexpr const char* kFunambolSyncItemNotification = "FunambolSync_ItemNotification";
inline constexpr const char* kSyncNotificationSourceName = "SourceName";
inline constexpr const char* kSyncNotificationSyncStatus = "SyncStatus";
inline constexpr const char* kSyncNotificationType = "NotificationType";
inline constexpr const char* kSyncNotificationItemCount = "ItemCount";
// True in the user information of "FunambolSync_SyncProcessEndedNotification"
// when the request ended without running (nobody signed in, no source
// named, or cancelled while queued): nothing was synchronised, so there is
// no sync time to store and nothing to reload.
inline constexpr const char* kSyncNotificationNotRun = "NotRun";
// How many conflicts the sync met (a record changed on both sides), in the
// user information of "FunambolSync_SyncEndedNotification" (that source's)
// and of "FunambolSync_SyncProcessEndedNotification" (the whole run's).
inline constexpr const char* kSyncNotificationConflicts = "Conflicts";
// How many of the server's items the store could not take (a full disk, a
// file that cannot be written): they were answered as failed, so the
// server keeps them for a later sync. In the same user information.
inline constexpr const char* kSyncNotificationNotStored = "NotStored";
// How many of the server's items the device could not read (data that is
// not what its encoding says, or a record no store can hold): answered as
// failed too, and no more stored than those above. In the same user
// information.
inline constexpr const char* kSyncNotificationUnreadable = "Unreadable";

// Turns each item sent or received during one source's sync into
// "FunambolSync_ItemNotification", counting the items of each side.
class MacSyncItemListener : public SyncItemListener {
public:
    explicit MacSyncItemListener(const char* name);

    void itemAddedByServer(SyncItemEvent& event) override;
    void itemDeletedByServer(SyncItemEvent& event) override;
    void itemUpdatedByServer(SyncItemEvent& event) override;
    void itemAddedByClient(SyncItemEvent& event) override;
    void itemDeletedByClient(SyncItemEvent& event) override;
    void itemUpdatedByClient(SyncItemEvent& event) override;

private:
    // Counts the item on its side and posts that side's count.
    void countItem(const SyncItemEvent& event, int type, const char* line, std::int32_t& count);

    NSNotificationCenter& m_center;
    std::int32_t m_serverItemCount { 0 };
    std::int32_t m_clientItemCount { 0 };
};

// The phases of the whole sync as "FunambolSync_StatusNotification".
class MacSyncListener : public SyncListener {
public:
    explicit MacSyncListener(const char* name);

    void syncBegin(SyncEvent& event) override;
    void syncEnd(SyncEvent& event) override;
    void sendInitialization(SyncEvent& event) override;
    // Only logged.
    void sendModifications(SyncEvent& event) override;
    void sendFinalization(SyncEvent& event) override;
    void syncError(SyncEvent& event) override;

private:
    void post(int type);

    NSNotificationCenter& m_center;
};

// The phases and item totals of one source as
// "FunambolSync_SourceNotification"; phases carry the last client total.
class MacSyncSourceListener : public SyncSourceListener {
public:
    explicit MacSyncSourceListener(const char* name);

    void syncSourceBegin(SyncSourceEvent& event) override;
    void syncSourceEnd(SyncSourceEvent& event) override;
    void syncSourceServerBegin(SyncSourceEvent& event) override;
    void syncSourceServerEnd(SyncSourceEvent& event) override;
    // Only logged.
    void syncSourceSyncModeRequested(SyncSourceEvent& event) override;
    void syncSourceTotalClientItems(SyncSourceEvent& event) override;
    void syncSourceTotalServerItems(SyncSourceEvent& event) override;

private:
    void phase(const SyncSourceEvent& event, int type, const char* line);
    // Keeps a side's total ("client" items to "send", "server" items to
    // "receive") and posts it.
    void keepTotal(const SyncSourceEvent& event, int type, std::int32_t& kept, const char* side, const char* direction);

    NSNotificationCenter& m_center;
    std::int32_t m_clientTotal { 0 };
    std::int32_t m_serverTotal { 0 };
    bool m_serverPhase { false };
};

}
