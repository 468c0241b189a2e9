#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace daymark {

// The client of the subscription server. So far: the signed request, the
// day pictures and holiday flags that the calendar views draw (both kept
// in the user defaults so that the views show them offline and the server
// is asked at most every 4 hours for pictures and once a month for flags),
// and the feed screens' day cache upkeep (one folder per day, "yyyy-MM-dd",
// under Caches/FeedCache).
class FeedManager {
public:
    static constexpr const char* kFeedCacheFolder = "FeedCache";
    static constexpr double kFeedCacheLifetime = 2592000;
    // The header that carries the request's time and signature; a package
    // setting whose default is the name the server expects.
    static constexpr const char* kSignatureHeaderSetting = "SubscriptionSignatureHeader";
    static constexpr const char* kDefaultSignatureHeader = "QWP2HM7TR608vbn5";
    static constexpr double kDayIconLifetime = 14400;
    // Set only in the dictionary that a fresh picture fetch returns.
    static constexpr const char* kNeedLoadUIKey = "need_load_ui";

    static std::string feedCacheDirectory();
    // Removes the day folders that began more than 30 days ago; entries
    // whose names are not days are left alone, errors are ignored.
    static void clearFeedCacheOverdue();

    // One synchronous GET of a subscription-server URL, signed for the
    // stored login: the body, or nothing when logged out, on a transport
    // failure, a status other than 200, or a JSON object holding "state".
    static std::optional<Bytes> sendRequest(const std::string& url);

    // Day ("yyyyMMdd") to picture id. While the last successful fetch is
    // under 4 hours old (or in the future) the stored dictionary, or
    // nothing when none is stored; otherwise a new fetch: its dictionary
    // plus "need_load_ui" → "true" when it succeeded, empty when it failed.
    static std::optional<ValueDictionary> getFeedDayIconFrom(NSDate from, NSDate to);
    // Day ("yyyy-MM-dd") to flag (1 day off, 2 working day). Fetched once
    // per calendar month; empty after a failed fetch.
    static std::optional<ValueDictionary> getHolidayFlagFrom(NSDate from, NSDate to);
};

}
