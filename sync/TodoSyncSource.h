#pragma once

#include "sync/StoreSyncSource.h"

namespace daymark {

// The notes of the main database as the source "noteDaymark": items keyed
// by the row id, carrying the note's message; incoming notes are matched by
// uuid and stored without a sync state (in step).
class TodoSyncSource : public StoreSyncSource {
public:
    TodoSyncSource(std::string name, SyncSourceConfig* config);
};

}
