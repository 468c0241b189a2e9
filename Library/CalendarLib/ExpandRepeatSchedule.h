#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class CalendarManager;

// What the owner of an expander chain hears from it. The defaults answer
// yes and do nothing.
class RepeatScheduleExpandDelegate {
public:
    virtual ~RepeatScheduleExpandDelegate() = default;
    virtual void expandResult(const std::vector<NSDate>&) { }
    // After each pass, with the dates that count towards the schedule's
    // repeat count.
    virtual bool afterProcessExpand(const Schedule&, const std::vector<NSDate>&) { return true; }
    // Before the answer of a removal (whether or not rows were deleted).
    virtual bool instanceOfScheduleWillBeRemoved(std::uint64_t) { return true; }
};

// One member of the chain that turns a schedule into stored instances: the
// base serves schedules without repeat (and the span type -1), each
// subclass one repeat type, asking the day index for the dates of its rule
// inside an expansion window. A schedule goes down the chain to the member
// of its repeat type (weekday presets count as weekly).
//
// A schedule's state (its schedule_expand row) records how far its
// instances reach: a pass covers the window from there, of expandStep
// seconds, cut at 2051-01-01 UTC and at the stop time, and marks the state
// done when the rule can give nothing more; a stop on the first
// occurrence's day keeps that occurrence. The dates of a pass on excepted
// days are dropped, each with all its days; each date kept is followed by
// copies for the further days the schedule covers (whatever their day),
// and the whole is stored in one transaction and handed to the alarm
// registrar.
//
// Members keep nothing of a schedule between calls; a chain serves one
// caller at a time (its owner's lock). With saveToDatabase off every
// operation only computes.
class ExpandRepeatSchedule {
public:
    using DateList = std::vector<NSDate>;

    enum ExpandType : std::int32_t {
        kExpandCreate = 1,
        kExpandUpdate = 2,
        kExpandRemove = 3,
        kExpandResume = 4,
        // Create, for the compute-only chains.
        kExpandCompute = 5,
    };

    // 2051-01-01 00:00 UTC: where every window and every run of copies ends.
    static constexpr double kDateOf2051 = 2556144000.0;

    explicit ExpandRepeatSchedule(std::shared_ptr<CalendarManager> calendarManager);
    virtual ~ExpandRepeatSchedule();
    ExpandRepeatSchedule(const ExpandRepeatSchedule&) = delete;
    ExpandRepeatSchedule& operator=(const ExpandRepeatSchedule&) = delete;

    // The chain of the seven members in order, each told of the delegate
    // (not owned) and whether it stores.
    static std::unique_ptr<ExpandRepeatSchedule> makeChain(std::shared_ptr<CalendarManager> calendarManager,
        RepeatScheduleExpandDelegate* delegate, bool saveToDatabase);

    ExpandRepeatSchedule* nextExpander() const { return m_nextExpander.get(); }
    void setNextExpander(std::unique_ptr<ExpandRepeatSchedule> next) { m_nextExpander = std::move(next); }
    RepeatScheduleExpandDelegate* expandDelegate() const { return m_expandDelegate; }
    void setExpandDelegate(RepeatScheduleExpandDelegate* delegate) { m_expandDelegate = delegate; }
    bool saveToDatabase() const { return m_saveToDatabase; }
    void setSaveToDatabase(bool save) { m_saveToDatabase = save; }

    // What a create keeps back while the chain collects: the final state,
    // the schedule and its stored dates, written later with the others in
    // one transaction and only then registered.
    struct PendingExpansion {
        ScheduleExpander state;
        Schedule schedule;
        std::vector<NSDate> dates;
        // An update's: the schedule's stored state and instances give way
        // to these in the same transaction.
        bool replaces { false };
    };
    // Non-null: creates (and the create half of updates) of every member
    // collect into the list instead of writing; null writes at once again.
    void setPendingExpansions(std::vector<PendingExpansion>* pending);

    // The repeat type this member serves and the length of its window.
    std::int32_t repeatType { Schedule::kRepeatNone };
    std::int64_t expandStep { 0 };
    std::shared_ptr<CalendarManager> calendarManager;
    NSDate dateOf2051 { NSDate::dateWithTimeIntervalSince1970(kDateOf2051) };

    // Runs the operation of the expansion type on the member that serves
    // the schedule: the dates of the run (for create and update those
    // stored, copies included), none when no member serves its repeat
    // type. The schedule is the caller's working copy: its fields are read,
    // its repeat type is left as it came.
    std::optional<DateList> expandSchedule(Schedule& schedule, std::int32_t expandType);
    std::optional<DateList> expandScheduleById(std::uint64_t scheduleId, std::int32_t expandType);

    DateList createScheduleExpand(Schedule& schedule);
    DateList updateScheduleExpand(Schedule& schedule);
    DateList removeScheduleExpand(Schedule& schedule);
    // Continues from the stored state: empty when it is done, none when
    // nothing is stored or saving is off.
    std::optional<DateList> resumeScheduleExpand(Schedule& schedule);

    // One pass from the expander's state; the base's serves repeat type 0.
    virtual DateList processExpanding(Schedule& schedule, ScheduleExpander& expander);

    // The instance dates between two instants (both included) that passes
    // resumed from the stored state would add: the rule's days after the
    // state's reach less the excepted ones, with their copies for further
    // days.
    // Computes only, on any thread: it reads nothing that a pass changes.
    // Empty for a state that is done and for repeat types without a rule.
    DateList datesBeyondReach(const Schedule& schedule, const ScheduleExpander& state, NSDate from, NSDate to) const;

    // Appends, after each date, a copy at the same time on every further
    // day the schedule covers in full and one at its end when that falls on
    // a later day after its midnight (the end itself is not covered). False
    // (the list unchanged) when the schedule starts after 2051.
    bool expandDuration(const Schedule& schedule, DateList& dates) const;
    // The dates that do not fall on an excepted day, in order.
    static DateList filterSchedule(const Schedule& schedule, const DateList& dates, const ScheduleExceptList& filter);
    // Stores the pass's instances and registers the alarms of those within
    // the registrar's horizon; false, and no alarm, when they were not
    // stored.
    bool saveExpandInstance(const Schedule& schedule, const ScheduleExpander& expander, const DateList& dates);
    bool afterProcessExpand(const Schedule& schedule, const DateList& dates);

    // A repeating member's window of one pass, or none when the pass ends
    // at once. `queryFrom` is where the rule's dates are looked for: the
    // window's start on the first pass, the day after it on a resumed one
    // (whose day the pass before already covered).
    struct Window {
        NSDate from;
        NSDate to;
        NSDate queryFrom;
        std::int32_t remaining { 0 };
    };

protected:
    // The rule's dates within the window, or none when the schedule's rule
    // fields ask no query (the base: no rule).
    virtual std::optional<DateList> datesInWindow(const Schedule&, const Window&) const { return std::nullopt; }

    using RuleQuery = std::function<std::optional<DateList>(const Window&)>;
    // A repeating member's pass around its query. Every date the rule
    // finds counts towards the repeat count, excepted or not.
    DateList repeatingPass(Schedule& schedule, ScheduleExpander& expander, const RuleQuery& query);

private:
    std::optional<Window> openWindow(const Schedule& schedule, ScheduleExpander& expander) const;

    std::unique_ptr<ExpandRepeatSchedule> m_nextExpander;
    RepeatScheduleExpandDelegate* m_expandDelegate { nullptr };
    bool m_saveToDatabase { true };
    std::vector<PendingExpansion>* m_pending { nullptr };
    // The dates of the collecting create's pass.
    DateList m_heldDates;
    // Set while the create half of an update runs.
    bool m_replacing { false };
};

// A member serving one repeating type: each pass asks for the dates of
// the schedule's rule inside its window, the one thing that differs from
// type to type.
template <std::int32_t Type>
class ExpandRuleRepeatSchedule final : public ExpandRepeatSchedule {
public:
    explicit ExpandRuleRepeatSchedule(std::shared_ptr<CalendarManager> calendarManager);
    DateList processExpanding(Schedule& schedule, ScheduleExpander& expander) override;

protected:
    std::optional<DateList> datesInWindow(const Schedule& schedule, const Window& window) const override
    {
        return ruleDates(schedule, window);
    }

private:
    // None when the schedule's rule fields ask no query.
    std::optional<DateList> ruleDates(const Schedule& schedule, const Window& window) const;
};

// Every day, every repeatFrequency days; 730-day windows.
using ExpandDayRepeatSchedule = ExpandRuleRepeatSchedule<Schedule::kRepeatDaily>;
// The weekdays named in repeatDay of every repeatFrequency-th week.
using ExpandWeekRepeatSchedule = ExpandRuleRepeatSchedule<Schedule::kRepeatWeekly>;
// Month days (repeatMonthDay) or week-and-weekday items (repeatDay).
using ExpandMonthRepeatSchedule = ExpandRuleRepeatSchedule<Schedule::kRepeatMonthly>;
// The month of repeatMonth with its days or week-and-weekday items.
using ExpandYearRepeatSchedule = ExpandRuleRepeatSchedule<Schedule::kRepeatYearly>;
// Lunar days of every repeatFrequency-th lunar month.
using ExpandLunarMonthRepeatSchedule = ExpandRuleRepeatSchedule<Schedule::kRepeatLunarMonthly>;
// Lunar days of one lunar month of every repeatFrequency-th lunar year.
using ExpandLunarYearRepeatSchedule = ExpandRuleRepeatSchedule<Schedule::kRepeatLunarYearly>;

}
