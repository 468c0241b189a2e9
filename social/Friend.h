#pragma once

#include <cstdint>
#include <string>

namespace daymark {

// A friend of the account as a recipient of a schedule.
class Friend {
public:
    std::string showName;
    // The friend's account id; friend share rows keep it in decimal.
    std::int64_t followingId { 0 };

    void setShowName(std::string name) { showName = std::move(name); }
    void setFollowingId(std::int64_t id) { followingId = id; }
};

}
