#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace daymark::test {

// The user a test becomes to play another local user (nobody).
inline constexpr uid_t kOtherUser = 65534;

// Whether this process may become that user or make files of its: only
// root may.
inline bool canPlayAnotherUser()
{
    return geteuid() == 0;
}

}
