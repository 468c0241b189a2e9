#pragma once

#include <memory>
#include <string>

namespace daymark {

class NSURLConnection;
class NSURLConnectionDelegate;

// The comments of a shared schedule and two further shared-schedule
// requests at the maker's API server.
class ScheduleCommentManager {
public:
    static constexpr const char* kGetCommentsPath = "/schedule/getComments.do";
    static constexpr const char* kAddCommentsPath = "/schedule/addComments.do";
    static constexpr const char* kShareSchedulePath = "/schedule/get_share_schedule_with_conatct.do";
    static constexpr const char* kClearNotifyPath = "/schedule/clearNotify.do";
    // "<uuid>|<key>" texts of shares not yet linked.
    static constexpr const char* kUnlinkedKey = "unlinked_uuid_and_group_array";
    static constexpr const char* kErrorDomain = "ScheduleCommentErrorDomain";
    static constexpr int kNotSignedIn = 1;

    // Each posts asynchronously with the User-Agent and the stored login's
    // Basic "Authorization"; the target (not kept: its owner cancels the
    // connection before it goes) hears the callbacks on the main thread.
    // Without a stored login nothing is sent and the target hears a
    // connection failure (kNotSignedIn) on the next turn of the main loop.
    // "uuid=<uuid>".
    static std::shared_ptr<NSURLConnection> getComments(const std::string& uuid, NSURLConnectionDelegate* target);
    // "comment=<text>&uuid=<uuid>&groupID=", form-encoded in UTF-8.
    static std::shared_ptr<NSURLConnection> addComment(
        const std::string& uuid, const std::string& comment, NSURLConnectionDelegate* target);
    // "key=<key>&uuid=<uuid>".
    static std::shared_ptr<NSURLConnection> getShareScheduleWithConatct(
        const std::string& uuid, const std::string& key, NSURLConnectionDelegate* target);
    // No body.
    static std::shared_ptr<NSURLConnection> clearNotify(NSURLConnectionDelegate* target);

    // Blocks the caller: asks for each stored unlinked share and drops the
    // entries whose reply is a schedule; the others stay for a later call.
    // The key goes when none is left.
    void linkCachedShareSchedule();
};

}
