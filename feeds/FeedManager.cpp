#include "feeds/FeedManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/World.h"

namespace daymark {

std::string FeedManager::feedCacheDirectory()
{
    return stringByAppendingPathComponent(World::current().cachesPath(), kFeedCacheFolder);
}

void FeedManager::clearFeedCacheOverdue()
{
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string folder = feedCacheDirectory();
    const NSDate now = NSDate::date();
    for (const std::string& name : files.contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string> {})) {
        std::optional<NSDate> day = dateFromFullStyleDateStr(name);
        if (day && now.timeIntervalSinceDate(*day) > kFeedCacheLifetime)
            files.removeItemAtPath(stringByAppendingPathComponent(folder, name));
    }
}

}
