#pragma once

#include <string>

namespace daymark {

// The feed service. For now its day cache's upkeep: the feed screens keep
// one folder per day ("yyyy-MM-dd") under Caches/FeedCache.
class FeedManager {
public:
    static constexpr const char* kFeedCacheFolder = "FeedCache";
    static constexpr double kFeedCacheLifetime = 2592000;

    static std::string feedCacheDirectory();
    // Removes the day folders that began more than 30 days ago; entries
    // whose names are not days are left alone, errors are ignored.
    static void clearFeedCacheOverdue();
};

}
