#pragma once

#include "social/ContactInfo.h"
#include "social/Friend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
    // Kept trimmed of spaces and tabs at both ends, so that a typed number
    // compares equal however it was padded.
    void setShowTitle(std::string_view title);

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

    // Whether other is the same recipient: the same kind and, for a friend,
    // the same friend; for a contact, the same contact with photos left
    // out of it; for a typed number, the same title. An unknown kind, or a
    // friend or contact entry without its object, is nobody.
    bool isSameRecipient(const ShareToObject& other) const;
};

using ShareToObjectList = std::vector<std::shared_ptr<ShareToObject>>;

}
