#pragma once

#include "platform/foundation/LazyLibrary.h"

namespace daymark {

// libcurl, linked at the first HTTP exchange (see LazyLibrary).
LazyLibrary& curlLibrary();
// The libcurl functions the program calls.
const std::vector<const char*>& curlFunctions();

}
