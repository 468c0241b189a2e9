#pragma once

#include "social/ContactInfo.h"
#include "social/Friend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace daymark {

// One chosen recipient of a schedule: a friend (kind 0), a phone contact
// (kind 1) or a number typed by hand (kind 2, whose number is showTitle).
class ShareToObject {
public:
    enum ObjectType : std::int32_t { kFriend = 0, kContact = 1, kTypedNumber = 2 };
    using Object = std::variant<std::monostate, std::shared_ptr<Friend>, std::shared_ptr<ContactInfo>>;

    std::int32_t objectType { kFriend };
    Object object;
    std::string showTitle;

    void setObjectType(std::int32_t type) { objectType = type; }
    void setObject(Object value) { object = std::move(value); }
    void setShowTitle(std::string title) { showTitle = std::move(title); }

    // The object when it is of that kind, else nullptr.
    std::shared_ptr<Friend> friendObject() const
    {
        auto found = std::get_if<std::shared_ptr<Friend>>(&object);
        return found ? *found : nullptr;
    }
    std::shared_ptr<ContactInfo> contactObject() const
    {
        auto found = std::get_if<std::shared_ptr<ContactInfo>>(&object);
        return found ? *found : nullptr;
    }
};

using ShareToObjectList = std::vector<std::shared_ptr<ShareToObject>>;

}
