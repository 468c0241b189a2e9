/*
 * Hands out two constant strings, the version fixed when compiling.
 */
#include "app/AppInfo.h"

namespace daymark {

const char* AppInfo::name() { return "Daymark"; }
const char* AppInfo::version() { return DAYMARK_VERSION; }

}
