/*
 * Trims the title of a chosen recipient and decides whether two entries stand for the same one,
 * with the kind settling which part of the entry is compared.
 */
#include "social/ShareToObject.h"

namespace daymark {

void ShareToObject::setShowTitle(std::string_view title)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // A title of blanks only is used up by this first loop and ends empty; blanks inside a title
    // stay.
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
        return mine && theirs && mine->isSameFriend(*theirs);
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
