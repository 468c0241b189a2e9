#pragma once

namespace daymark {

// Posted on the world's main loop after a write of the user defaults'
// file failed (whether `synchronize` asked for it or the delayed write):
// the changes are kept in memory and go out with the next write that
// succeeds, but a quit before then loses them.
inline constexpr const char* kUserDefaultsWriteFailedNotification = "UserDefaultsWriteFailed";

}
