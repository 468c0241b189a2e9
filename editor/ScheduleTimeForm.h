#pragma once

#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSDate.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class CommonDatePickerDelegate;
class CommonDatePickerView;
class RepeatSettingViewController;
class UIView;
class Schedule;

// How a schedule editor moves the start, the all-day flag and the repeat
// rule between the schedule's fields, the date panel, the repeat screen and
// its two date labels. Both the own schedule editor
// and the friend schedule editor run their rule through these functions;
// they differ only in the screens around them.
namespace time_form {

// On/off flags of the seven weekdays (Monday first) or the seven alarm
// choices, as the editors keep them.
using Flags = std::array<std::uint8_t, 7>;

// "MON" ... "SUN", the weekday names of repeatDay, Monday first.
extern const std::array<std::string_view, 7> kDayNames;

// The weekly family: 7 and the three presets 12345, 135, 24.
bool isWeekCode(std::int32_t code);

// The preset a weekly rule shows as: with frequency 1 the exact day lists
// "MON:TUE:WED:THU:FRI", "MON:WED:FRI", "TUE:THU" give 12345, 135, 24;
// anything else is 7.
std::int32_t specialWeekRepeatType(const Schedule& schedule);

// The day list a weekday preset stands for ("MON:TUE:WED:THU:FRI",
// "MON:WED:FRI", "TUE:THU"); none for any other type.
std::optional<std::string_view> presetDays(std::int32_t code);

// The type a rule is stored with: a weekday preset as weekly, a stage
// schedule as one without repeat (its duration says the rest), any other
// type as it is.
std::int32_t storedRepeatType(std::int32_t code);

// The hour at which an all-day schedule is stored to start.
inline constexpr std::int64_t kAllDayStartSecond = 9 * 3600;

// Where a schedule is stored to start: an all-day schedule at 09:00:00 of
// the date `start` has here, as a wall time of the schedule's zone (see
// AllDayTimes.h), any other at `start`.
NSDate storedStart(NSDate start, bool allDay, const std::optional<std::string>& zone);

// The repeat stop as the editor shows it: an all-day schedule's as its
// date here, any other as it is.
std::optional<NSDate> shownStop(const Schedule& schedule);

// The weekday flags of a repeatDay text; a name not in kDayNames is ignored.
Flags weekdayFlags(std::string_view repeatDay);

// Opening a stored weekly schedule: its repeatType becomes the preset and
// the flags are set from repeatDay. Other types are left as they are.
void loadWeekly(Schedule& schedule, Flags& weekdays);

// The lunar date of a day, from the application's lunar calendar.
std::optional<LunarDate> lunarDateOf(NSDate date);

// The date panel added over `host` and slid in, showing the start, the
// all-day switch and the alarm flags.
std::shared_ptr<CommonDatePickerView> openDatePanel(
    UIView& host, CommonDatePickerDelegate* delegate, NSDate start, bool allDay, const Flags& alarms);

// The confirmed date panel into the schedule (solar, its all-day flag) and
// the alarm flags; answers the new start.
NSDate takeDatePanel(const CommonDatePickerView& panel, Schedule& schedule, Flags& alarms);

// Removes the panel from its screen and forgets it.
void closeDatePanel(std::shared_ptr<CommonDatePickerView>& panel);

// A new repeat screen, from the screen registry.
std::shared_ptr<RepeatSettingViewController> makeRepeatScreen();

// The repeat screen on no repeat, at that start and all-day flag.
void fillNewRepeatScreen(RepeatSettingViewController& screen, const Flags& alarms, NSDate start, bool allDay);

// The repeat screen filled from the schedule's rule, up to initForEdit. A
// weekly schedule's repeatType turns into its preset here.
void fillRepeatScreen(RepeatSettingViewController& screen, Schedule& schedule, NSDate sTime, const Flags& alarms,
    const Flags& weekdays);

// The length of a span from its screen's start and end: for an all-day
// span both are first cut to the midnights of their days (through the
// calendar, so a clock change inside the span is measured as it is).
std::int32_t spanDuration(NSDate from, NSDate to, bool allDay);

// Takes the confirmed repeat screen over into the schedule, the alarm and
// weekday flags; answers the new start. `noStopTime` is what repeatStopTime
// holds when the repeat does not end on a date.
NSDate takeRepeatSettings(const RepeatSettingViewController& screen, Schedule& schedule, Flags& alarms, Flags& weekdays,
    std::optional<NSDate> noStopTime);

// The two date labels of an editor whose start is `date`. `date` is
// empty when the label keeps the text it had (a rule without words).
struct DateLabels {
    std::optional<std::string> date;
    std::string weekLunar;
};
DateLabels dateLabels(const Schedule& schedule, NSDate date, const Flags& weekdays);

// Whether the edited rule differs from the stored one in any of its fields
// (start, day lists, count, duration, frequency, stop time, type).
bool repeatInfoDiffers(const Schedule& edited, const Schedule& stored);

}

}
