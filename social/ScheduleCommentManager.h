#pragma once

#include <memory>
#include <string>

namespace daymark {

class NSURLConnection;
class NSURLConnectionDelegate;

// The comments of a shared schedule at the maker's API server.
class ScheduleCommentManager {
public:
    static constexpr const char* kGetCommentsPath = "/schedule/getComments.do";

    // Posts "uuid=<uuid>" asynchronously with the User-Agent and the stored
    // login's Basic "Authorization"; the target (not kept: its owner
    // cancels the connection before it goes) hears the callbacks on the
    // main thread.
    static std::shared_ptr<NSURLConnection> getComments(const std::string& uuid, NSURLConnectionDelegate* target);
};

}
