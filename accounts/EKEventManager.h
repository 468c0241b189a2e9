#pragma once

#include <memory>
#include <vector>

namespace daymark {

class Calendar;
class CalendarManager;
class EKEvent;
class Schedule;

// Copies device events into the store as ordinary schedules of the first
// calendar: each becomes a schedule (sync state "N"), one alarm at its
// start and its instances, stored in one commit as the editor stores a
// save, then its queued alarm registration. Runs on the
// import's own thread; the store serialises the writes.
//
// A series keeps what a schedule can hold of its rule: frequency and
// interval, its weekdays (as the device's own days of the occurrences), the
// occurrences it has left (COUNT) or its end (the start of its last
// occurrence up to UNTIL), and the days it leaves out (EXDATE, and the days
// of occurrences moved elsewhere, each on the day the schedule gives that
// occurrence). A lunar monthly or yearly rule (RSCALE=CHINESE) is the
// store's lunar repeat. An all-day event keeps its days: a schedule at
// 09:00 of its first day whose duration reaches the last. An occurrence the
// file moved, or adds by date or by a further RRULE, becomes a single
// schedule at its own time; a change of the following occurrences ends the
// series there and begins another. What a schedule cannot hold (positions
// in the month, repeats within a day, other BY parts, months and years of
// other calendars, rules that could not be read) is dropped, and the event
// counts as simplified. Each series, simplified or not, is held against its
// occurrences in the import, so that no difference is silent and no
// occurrence is lost.
class EKEventManager {
public:
    // The calendar every imported schedule goes into: the first that the
    // store lists; nullptr when it lists none.
    static std::shared_ptr<Calendar> targetCalendar();
    // Fills a new schedule from a device event in that calendar; false when
    // the event's repeat rule held more than the schedule could take.
    static bool scheduleFromEKEvent(const EKEvent& event, const Calendar& calendar, Schedule& schedule);
    // True when the event became a stored schedule with its alarm and
    // instances. An event the store refuses gets neither and is false.
    // `simplified` (when given) is set when its rule was simplified.
    static bool importEKEvent(const EKEvent& event, bool* simplified = nullptr);
    // How many schedules were made. A repeating event arrives once per
    // occurrence with one identifier: only its first occurrence in the list
    // is converted, within this call only; its moved and added occurrences
    // are each converted, and so is each occurrence in the list that the
    // stored series does not give. `simplified` (when given) counts the stored
    // schedules whose rule was simplified; `read` (when given) the events
    // the list held, each counted once, so that one the store refused is
    // not lost without a word; `refused` (when given) the schedules the
    // store refused (a full disk, a file that cannot be written), each
    // of which left nothing behind.
    static int importEKEvents(const std::vector<std::shared_ptr<EKEvent>>& events, int* simplified = nullptr,
        int* read = nullptr, int* refused = nullptr);

private:
    // importEKEvent, with the occurrences of the event's series that the
    // import holds: the stored schedule's dates are compared with theirs.
    // An occurrence the schedule does not give becomes a schedule of its
    // own (counted in `added`); a date it gives that the file does not
    // have there makes the series simplified.
    static bool importSeries(
        const EKEvent& event, const std::vector<const EKEvent*>& occurrences, bool* simplified, int& added);
};

}
