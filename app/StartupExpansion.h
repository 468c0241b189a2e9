#pragma once

#include <cstdint>

namespace daymark {

// Expands one stored schedule afresh (expansion type create) when start-up
// has just made the instance tables: its instances from its start for the
// next window (up to its stop time, else 730 days), its expansion state,
// and its alarms queued for registration. Exceptions are left out.
void expandScheduleAtStartup(std::uint64_t scheduleId);

}
