/*
 * Converts a friend record to a dictionary and back through one table of keys and member pointers,
 * so both directions agree on the names, and orders records by pinyin.
 */
#include "social/WeiboFriend.h"

#include "platform/foundation/Text.h"

namespace daymark {

namespace {

// Records already cached are looked up by these exact keys: after a key is changed, its field
// comes back empty from them. A new text field needs just a row here.
constexpr std::pair<const char*, std::string WeiboFriend::*> kKeys[] {
    { "userid", &WeiboFriend::userId },
    { "accountId", &WeiboFriend::accountId },
    { "screenName", &WeiboFriend::screenName },
    { "screenNamePinyin", &WeiboFriend::screenNamePinyin },
    { "profileImage", &WeiboFriend::profileImageUrl },
};

}

ValueDictionary WeiboFriend::toDictionary() const
{
    ValueDictionary dictionary;
    for (const auto& [key, field] : kKeys) {
        if (!(this->*field).empty())
            dictionary.emplace(key, Value(this->*field));
    }
    return dictionary;
}

std::shared_ptr<WeiboFriend> WeiboFriend::objectFromDictionary(const ValueDictionary& dictionary)
{
    auto record = std::make_shared<WeiboFriend>();
    for (const auto& [key, field] : kKeys) {
        auto found = dictionary.find(key);
        if (found != dictionary.end() && found->second.text())
            (*record).*field = *found->second.text();
    }
    return record;
}

NSComparisonResult WeiboFriend::compare(const WeiboFriend& other) const
{
    return caseInsensitiveCompare(screenNamePinyin, other.screenNamePinyin);
}

}
