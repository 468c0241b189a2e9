#pragma once

namespace daymark {

// Start-up tasks that keep the stored instances of schedules in step.
class StartupManager {
public:
    // Makes the instance tables when the main database lacks them, then
    // expands (create) every schedule not marked deleted. Whether the
    // tables were made.
    static bool createInstanceTable();
    // Continues the expansion of every schedule whose stored instances end
    // within the coming 62 days, so that their alarms and the views find
    // them.
    static void resumeScheduleExpand();
};

}
