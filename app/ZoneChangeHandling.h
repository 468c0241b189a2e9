#pragma once

namespace daymark {

// How the program follows the device's zone. Observing (at launch) takes up
// every later change, and at once a change since the run that last made
// the all-day instances (or a home from a build that made them at their
// saved instant): the views show their dates anew, the instances of the
// all-day schedules are made again on their dates and every alarm is
// registered again, and so are the birthdays' reminders. A fresh home
// (no zone recorded, no all-day schedule) only records the zone.
void observeTimeZoneChanges(const void* owner);
void stopObservingTimeZoneChanges(const void* owner);

}
