#pragma once

#include <string>

namespace daymark {

// The screen that opened the comment composer: told to reload its comments
// after one was sent.
class CommentOpener {
public:
    virtual ~CommentOpener() = default;
    virtual void loadComments() = 0;
};

// What an opener sets on the composer it makes by the name
// "AddCommentViewController": itself (not retained) and the schedule.
class CommentComposerScreen {
public:
    static constexpr const char* kClassName = "AddCommentViewController";
    virtual ~CommentComposerScreen() = default;
    virtual void setCommentOpener(CommentOpener* opener) = 0;
    virtual void setScheduleUuid(std::string uuid) = 0;
};

}
