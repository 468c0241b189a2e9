#pragma once

#include "platform/ui/UIAlertView.h"

#include <cstdint>
#include <string>

namespace daymark {

class SqliteDatabase;

// The tasks of each launch that bring the stored data up to the current
// schema and state, run by the application delegate on the main thread
// before the window exists. Every migration is idempotent through its
// probe; none reports a failure, and a failed statement is probed again
// on the next launch.
class StartupManager : public UIAlertViewDelegate {
public:
    static constexpr const char* kLaunchCountKey = "appLaunchCount";
    static constexpr const char* kRateDisabledKey = "hasDiabledRateUs";
    static constexpr std::int32_t kCurrentVersion = 5;
    static constexpr int kRatePromptEvery = 5;
    static constexpr double kRatePromptDelay = 10;

    // The whole task list, in order.
    static void startup();
    // The instance that answers the rate-us alert; lives with the world.
    static StartupManager& shareManager();

    static void extendTabels();
    static void extentSchedule();
    static void extentPlugins();
    static void extentSafePeriod();
    static void copyDbFileToDocument();
    static std::string cacheDirectory();
    // The versioned migration of the main database, up to version 5.
    static void updateDBVersion();
    static void updatePasswordToMD5IfNeeded();
    static void removeEuroCupPluginAndBringSettingsPluginToFirst();
    static void removeOlympicPlugin();
    static void createUUIDUniqueIndex();
    // Makes the instance tables when the main database lacks them and
    // expands every schedule not marked deleted; whether it made them.
    static bool createInstanceTable();
    static void resumeScheduleExpand();
    static void createIndex();
    static bool updateDBContacts();

    // Counts the launch; every fifth one shows the prompt 10 s later on the
    // main run loop, until the user says they have rated.
    void rateUs();
    // The prompt, once no other alert or sheet is shown.
    void showRateUsAlert();
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    // The store's review page of this application.
    static std::string reviewURL();

};

}
