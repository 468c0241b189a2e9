#pragma once

#include <memory>
#include <string>
#include <vector>

namespace daymark {

// One friend of the user's bound Weibo account, as the Weibo friends reply
// gives it.
class WeiboFriend {
public:
    std::string accountId;
    // The calendar member key: "-200", "#" and the account id.
    std::string userId;
    std::string screenName;
    std::string profileImageUrl;

    void setAccountId(std::string id) { accountId = std::move(id); }
    void setUserId(std::string id) { userId = std::move(id); }
    void setScreenName(std::string name) { screenName = std::move(name); }
    void setProfileImageUrl(std::string url) { profileImageUrl = std::move(url); }
};

using WeiboFriendList = std::vector<std::shared_ptr<WeiboFriend>>;

}
