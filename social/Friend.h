#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {

// A friend of the account on the maker's service, as the friend list
// gives it; also a recipient of a schedule.
class Friend {
public:
    std::int32_t channel { 0 };
    // Milliseconds of the reply made into an instant; 1970 when absent.
    NSDate created;
    std::string showName;
    // The friend's account id in every friend request; friend share rows
    // keep it in decimal.
    std::int64_t followingId { 0 };
    std::int32_t groupId { 0 };
    // Address of the avatar picture, as the reply has it.
    std::string img;
    NSDate modified;
    // Filled by the pickers from the friends pinyin cache, never by the
    // server.
    std::string showNamePinyin;
    std::int32_t userId { 0 };
    // The user's own note about the friend; none when the reply has none.
    std::optional<std::string> description;
    // Selection mark of the recipient pickers.
    bool bChecked { false };

    void setShowName(std::string name) { showName = std::move(name); }
    void setFollowingId(std::int64_t id) { followingId = id; }

    // The same account id and exactly the same display name (case counts).
    bool isSameFriend(const Friend& other) const
    {
        return followingId == other.followingId && showName == other.showName;
    }
};

}
