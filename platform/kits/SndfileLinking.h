#pragma once

#include "platform/foundation/LazyLibrary.h"

namespace daymark {

// libsndfile, linked at the first sound read (see LazyLibrary).
LazyLibrary& sndfileLibrary();
// The libsndfile functions the program calls.
const std::vector<const char*>& sndfileFunctions();

}
