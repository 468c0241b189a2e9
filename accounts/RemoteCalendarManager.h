#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

class NSURLConnection;
class NSURLConnectionDelegate;

// The client of the web server's shared calendars: each operation builds
// one request with the User-Agent and the stored login's Basic
// "Authorization", starts it asynchronously with the caller as the
// connection's delegate and returns the connection at once; the caller
// collects the reply and reads its JSON. Every value goes out
// percent-encoded, so a name holding "&" or "=" or Chinese text reaches
// the server as typed.
//
// Without a stored login ("userid" empty or absent, "password" absent)
// nothing is sent; the delegate hears connection:didFailWithError: on the
// next turn of the main loop, so that no caller's progress alert stays up.
//
// The delegate is not kept: its owner cancels the returned connection
// before it goes.
class RemoteCalendarManager {
public:
    static constexpr const char* kWeiboFriendsPath = "/weibo/friends.do";
    static constexpr const char* kCreatePath = "/main/calendarManager-m/create.do";
    static constexpr const char* kSavePath = "/main/calendarManager-m/save.do";
    static constexpr const char* kDeletePath = "/main/calendarManager-m/delete.do";
    static constexpr const char* kRevokePath = "/main/calendarManager-m/revoke.do";
    static constexpr const char* kGetPath = "/main/calendarManager-m/get.do";
    static constexpr const char* kSearchPath = "/account/search.do";

    // The error domain and code of a call refused for want of a login.
    static constexpr const char* kErrorDomain = "DaymarkRemoteCalendar";
    static constexpr int kNotLoggedIn = 1;

    // GET: the user's Weibo friends.
    static std::shared_ptr<NSURLConnection> getWeiboFriendList(NSURLConnectionDelegate* delegate);
    // POST "name", "color" (six hex digits, no "#") and "share" (a JSON
    // array of members).
    static std::shared_ptr<NSURLConnection> createCalendar(const std::string& name, const std::string& color,
        const std::string& share, NSURLConnectionDelegate* delegate);
    // POST "calendarId", "name", "color" and the three JSON member lists.
    static std::shared_ptr<NSURLConnection> updateCalendar(std::int32_t calendarId, const std::string& name,
        const std::string& color, const std::string& updatePower, const std::string& addShare,
        const std::string& deleShare, NSURLConnectionDelegate* delegate);
    // GET with the query "calendarId".
    static std::shared_ptr<NSURLConnection> removeCalendar(std::int32_t calendarId, NSURLConnectionDelegate* delegate);
    static std::shared_ptr<NSURLConnection> revokeCalendar(std::int32_t calendarId, NSURLConnectionDelegate* delegate);
    // GET with the query "uuid": one calendar with its members.
    static std::shared_ptr<NSURLConnection> getCalendar(const std::string& uuid, NSURLConnectionDelegate* delegate);
    // GET with the query "key": an account by name or e-mail address.
    static std::shared_ptr<NSURLConnection> checkUser(const std::string& key, NSURLConnectionDelegate* delegate);
};

}
