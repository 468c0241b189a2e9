#pragma once

#include "social/ContactInfo.h"
#include "social/Friend.h"
#include "social/ShareToObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark::test {

// A friend with its following id and the name shown for it.
inline std::shared_ptr<Friend> friendNamed(std::int64_t id, const std::string& name)
{
    auto person = std::make_shared<Friend>();
    person->setFollowingId(id);
    person->setShowName(name);
    return person;
}

// The recipients that the share screens hold, titled as they list them:
// a friend, a contact of the address book, and a number typed in.
inline std::shared_ptr<ShareToObject> friendRecipient(const std::string& name, std::int64_t id)
{
    auto item = std::make_shared<ShareToObject>();
    item->setObjectType(ShareToObject::kFriend);
    item->setObject(friendNamed(id, name));
    item->setShowTitle(name);
    return item;
}

inline std::shared_ptr<ShareToObject> contactRecipient(const std::string& name, const std::string& number)
{
    auto contact = std::make_shared<ContactInfo>();
    contact->setFullname(name);
    contact->setPhoneNumber(number);
    auto item = std::make_shared<ShareToObject>();
    item->setObjectType(ShareToObject::kContact);
    item->setObject(contact);
    item->setShowTitle(name);
    return item;
}

inline std::shared_ptr<ShareToObject> typedRecipient(const std::string& number)
{
    auto item = std::make_shared<ShareToObject>();
    item->setObjectType(ShareToObject::kTypedNumber);
    item->setShowTitle(number);
    return item;
}

}
