#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

// One friend of the user's bound Weibo account, as the Weibo friends reply
// gives it. An empty text stands for a field the record does not have.
class WeiboFriend {
public:
    std::string accountId;
    // The calendar member key: "-200", "#" and the account id.
    std::string userId;
    std::string screenName;
    std::string screenNamePinyin;
    std::string profileImageUrl;

    void setAccountId(std::string id) { accountId = std::move(id); }
    void setUserId(std::string id) { userId = std::move(id); }
    void setScreenName(std::string name) { screenName = std::move(name); }
    void setScreenNamePinyin(std::string pinyin) { screenNamePinyin = std::move(pinyin); }
    void setProfileImageUrl(std::string url) { profileImageUrl = std::move(url); }

    // The cached form: "userid", "accountId", "screenName",
    // "screenNamePinyin", "profileImage"; fields without a value are left
    // out.
    ValueDictionary toDictionary() const;
    // A missing key, or a value that is not a text, leaves its field empty.
    static std::shared_ptr<WeiboFriend> objectFromDictionary(const ValueDictionary& dictionary);
    // By screenNamePinyin, letter case ignored.
    NSComparisonResult compare(const WeiboFriend& other) const;
};

using WeiboFriendList = std::vector<std::shared_ptr<WeiboFriend>>;

}
