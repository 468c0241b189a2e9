#pragma once

#include "platform/foundation/LazyLibrary.h"

namespace daymark {

// SDL, linked at the first window or sound (see LazyLibrary).
LazyLibrary& sdlLibrary();
// The SDL functions the program calls.
const std::vector<const char*>& sdlFunctions();

}
