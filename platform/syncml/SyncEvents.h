#pragma once

#include <string>

namespace daymark {

// Event type numbers raised to the listeners; the application's progress
// notifications carry them unchanged.
enum SyncEventType {
    SYNC_BEGIN = 1,
    SYNC_END = 2,
    SYNC_ERROR = 3,
    SEND_INITIALIZATION = 4,
    SEND_MODIFICATION = 5,
    SEND_FINALIZATION = 6,
};

enum SyncSourceEventType {
    SYNC_SOURCE_BEGIN = 33,
    SYNC_SOURCE_END = 34,
    SYNC_SOURCE_SYNCMODE_REQUESTED = 35,
    SYNC_SOURCE_TOTAL_CLIENT_ITEMS = 36,
    SYNC_SOURCE_TOTAL_SERVER_ITEMS = 37,
    SYNC_SOURCE_SERVER_BEGIN = 38,
    SYNC_SOURCE_SERVER_END = 39,
};

enum SyncItemEventType {
    ITEM_ADDED_BY_SERVER = 49,
    ITEM_DELETED_BY_SERVER = 50,
    ITEM_UPDATED_BY_SERVER = 51,
    ITEM_ADDED_BY_CLIENT = 52,
    ITEM_DELETED_BY_CLIENT = 53,
    ITEM_UPDATED_BY_CLIENT = 54,
    ITEM_UPLOADED_BY_CLIENT = 55,
};

// A phase of the whole sync; `message` says what went wrong for SYNC_ERROR.
struct SyncEvent {
    int type { 0 };
    std::string message;
    int errorCode { 0 };
};

// A phase of one source, or a total: `data` is the item count of the
// total events and the sync mode of SYNC_SOURCE_SYNCMODE_REQUESTED.
struct SyncSourceEvent {
    int type { 0 };
    std::string sourceURI;
    std::string sourceName;
    int syncMode { 0 };
    int data { 0 };
};

// One item sent or received.
struct SyncItemEvent {
    int type { 0 };
    std::string sourceURI;
    std::string sourceName;
    std::string itemKey;
};

}
