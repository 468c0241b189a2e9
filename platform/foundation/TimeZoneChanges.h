#pragma once

#include "platform/foundation/NSTimeZone.h"

#include <string>

namespace daymark {

// Posted on the world's notification centre, on the thread that made the
// change, when the device's zone changes.
inline const std::string NSSystemTimeZoneDidChangeNotification = "NSSystemTimeZoneDidChangeNotification";

// The system's zone as it is now: TZ, else the zone /etc/localtime names,
// else Beijing's.
std::string environmentTimeZone();

// Makes the zone the device's; posts the change notification when it
// differs from the one before.
void setDeviceTimeZone(const NSTimeZone& zone);

// Reads the system's zone again and makes it the device's; answers whether
// it changed. A name ICU does not know leaves the zone as it is.
bool resetSystemTimeZone();

}
