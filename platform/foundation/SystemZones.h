#pragma once

// Private to the date classes: the zone rules the C library reads (the
// system's zone files, or a POSIX TZ rule), turned into ICU zones so that
// ICU's calendars and formatters use them rather than the older rules ICU
// carries itself. Never include this from a public header.

#include <unicode/timezone.h>

#include <memory>
#include <string>

namespace daymark::systemzones {

// The zone of a name, made once per process and shared: a zone file's
// name under the system's zone folder ("Asia/Shanghai", "posix/Asia/Tokyo"),
// an offset from GMT ("GMT+0800"), a name ICU takes for one of the system's
// zones, or a POSIX TZ rule ("EST5EDT,M3.2.0,M11.1.0"). Nothing when the
// name is none of these. Callers clone it for a thread's own use.
std::shared_ptr<const icu::TimeZone> zone(const std::string& name);

}
