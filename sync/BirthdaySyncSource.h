#pragma once

#include "sync/StoreSyncSource.h"

namespace daymark {

// The birthdays of the plug-ins database as the source "birth": items keyed
// by the row id, carrying the birthday's message with its reminders;
// incoming birthdays are matched by uuid and stored in step with their
// reminders. The source leaves the reminders' notifications to the plug-in
// reminders, which read them from the stored rows.
class BirthdaySyncSource : public StoreSyncSource {
public:
    BirthdaySyncSource(std::string name, SyncSourceConfig* config);
};

}
