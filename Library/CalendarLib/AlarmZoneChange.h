#pragma once

#include <functional>

namespace daymark {

class AlarmManager;
class CalendarManager;

// The device's zone changed: queues on the registrar's worker a pass that
// makes the instances of every all-day schedule again on the dates they
// were written for (so that an all-day alarm rings at its hour of the zone
// the user is in now), then registers every schedule's alarms again (so
// that a timed alarm's text says the local time); `done` runs on the
// worker after both.
void takeUpTimeZoneChange(AlarmManager& alarms, CalendarManager& store, std::function<void()> done = {});

}
