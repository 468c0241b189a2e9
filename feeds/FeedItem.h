#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {

// One item of a feed: a subscription's content (feed type 1) that a
// schedule may be made from and link back to.
class FeedItem {
public:
    std::string title;
    // The content id at the subscription server.
    std::int32_t feedId { 0 };
    // Ids of the same content elsewhere; empty when none.
    std::string dupStr;
    std::optional<NSDate> startDate;
    std::int32_t feedType { 0 };

    void setFeedType(std::int32_t type) { feedType = type; }
};

}
