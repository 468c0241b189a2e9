#pragma once

#include "platform/foundation/NSTimeZone.h"

#include <optional>
#include <string>

namespace daymark {

// Posted on the world's notification centre, on the thread that made the
// change, when the device's zone changes.
inline const std::string NSSystemTimeZoneDidChangeNotification = "NSSystemTimeZoneDidChangeNotification";

// The system's zone as it is now, read as the C library reads it.
std::string environmentTimeZone();

// The name of the zone the C library takes from a TZ value and, when TZ is
// not set, from the zone file at localtimePath: a zone file's name (TZ's
// leading ':' dropped, a "posix/" or "right/" folder left out), or a
// POSIX rule, an offset from GMT ("GMT+0800") when it has no summer time.
// A zone file at a path outside the system's zone folder, or a copy of one
// of its files, is the zone with the same contents there, else a rule set
// of its own named by the rule the file goes on with. What the C library
// reads as UTC (an empty TZ, one it cannot read, no zone file) is "UTC".
std::string deviceTimeZone(const std::optional<std::string>& tz, const std::string& localtimePath);

// Makes the zone the device's; posts the change notification when it
// differs from the one before.
void setDeviceTimeZone(const NSTimeZone& zone);

// Reads the system's zone again and makes it the device's; answers whether
// it changed. A name ICU does not know leaves the zone as it is.
bool resetSystemTimeZone();

}
