#include "social/ShareToObject.h"

#include <concepts>

namespace daymark {

namespace {

// Friend::isSameFriend when the friend record offers it; until then the
// same rule over the fields it has: the same account id and the same show
// name, compared exactly.
template<class F>
bool sameFriend(const F& a, const F& b)
{
    if constexpr (requires { { a.isSameFriend(b) } -> std::convertible_to<bool>; })
        return a.isSameFriend(b);
    else
        return a.followingId == b.followingId && a.showName == b.showName;
}

}

void ShareToObject::setShowTitle(std::string_view title)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!title.empty() && blank(title.front()))
        title.remove_prefix(1);
    while (!title.empty() && blank(title.back()))
        title.remove_suffix(1);
    showTitle = std::string(title);
}

bool ShareToObject::isSameRecipient(const ShareToObject& other) const
{
    if (objectType != other.objectType)
        return false;
    switch (objectType) {
    case kFriend: {
        auto mine = friendObject(), theirs = other.friendObject();
        return mine && theirs && sameFriend(*mine, *theirs);
    }
    case kContact: {
        auto mine = contactObject(), theirs = other.contactObject();
        return mine && theirs && mine->isSameContact(*theirs, false);
    }
    case kTypedNumber:
        return showTitle == other.showTitle;
    default:
        return false;
    }
}

}
