/*
 * Drives the schedule editor's date picker and time picker through a simulated window, and checks
 * the rows, alarm flags and frames they show and the calls they make back. The fixture opens an
 * editor, gives up its keyboard, fills a picker, reloads it and lets it slide in over the editor.
 * A recording owner then collects the callbacks in order. Tests that loop over cases share one
 * window, so a turn ends by closing what it opened. The last two tests leave the recorder out and
 * check what the editor itself does with a confirmed or cancelled choice.
 */
#include "Library/CalendarLib/LunarCalendar.h"
#include "editor/CommonDatePickerView.h"
#include "editor/TimePickerViewController.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISwitch.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Screenshots.h"

#include <cmath>
#include <vector>

namespace daymark {
namespace {

using test::L;
using test::localTime;

// Every call a picker makes to its owner, in order.
class RecordingOwner : public CommonDatePickerDelegate, public TimePickerDelegate {
public:
    void confirmPickerDate() override { calls.push_back("confirm"); }
    // Both pickers report the end of their slide-out under the same word, here and in
    // hideTimePicker(), so expected lists read alike for either.
    void hidePickerVw() override { calls.push_back("hide"); }
    // The only callback that carries data. Its arguments are kept beside the call list, so a test
    // can check both the order and the values.
    void setRepeatWithDate(NSDate date, bool allDay) override
    {
        calls.push_back("repeat");
        repeatDate = date;
        repeatAllDay = allDay;
    }
    void confirmStartTimePicker() override { calls.push_back("start"); }
    void confirmEndTimePicker() override { calls.push_back("end"); }
    void confirmStageEndTimePicker() override { calls.push_back("stage end"); }
    void hideTimePicker() override { calls.push_back("hide"); }

    std::vector<std::string> calls;
    // Empty until the repeat call arrives, which lets a test tell "not called" from any real date.
    // repeatAllDay means something only once this is set.
    std::optional<NSDate> repeatDate;
    bool repeatAllDay { false };
};

using Flags = std::vector<bool>;

// Owns what the pickers point at. They get the plain address of owner, so it sits in the fixture
// and outlives the pickers a test holds. The helpers open a fresh editor into m_editor on each
// call, and the test has to leave the previous one with back() first.
class PickerTest : public test::EditorTest {
protected:
    // The date picker over a new editor, shown the way the editor shows it.
    std::shared_ptr<CommonDatePickerView> showDatePicker(NSDate date, bool allDay, const Flags& flags)
    {
        m_editor = openNew(date);
        hideKeyboard();
        auto picker = std::make_shared<CommonDatePickerView>();
        // The switch, the date and the seven flags all go in before reload(), so the panel is
        // already in its final state when it slides in.
        picker->setDelegate(&owner);
        picker->customInit();
        picker->allDaySwitch()->setOn(allDay);
        picker->datePicker()->setDate(date);
        // at() throws when a test hands over fewer than seven flags, where plain indexing would
        // read past the end.
        for (int i = 0; i < 7; ++i)
            picker->setAlarmIdx(flags.at(static_cast<std::size_t>(i)), i);
        picker->reload();
        m_editor->view()->addSubview(picker);
        // The slide-in must be over before a test reads frames or taps, because taps are aimed at
        // where a control lies at that moment.
        picker->animationShowPicker();
        settle();
        return picker;
    }

    // prepare runs on the bare picker before reload(), so the mode fields, the lunar date and the
    // switch are in place when the wheels are filled. Setting them after this helper returns would
    // test a picker that was reloaded without them.
    std::shared_ptr<TimePickerViewController> showTimePicker(const std::function<void(TimePickerViewController&)>& prepare)
    {
        // This date is only a backdrop. Nothing passes from the editor to the picker here; the
        // picker's date comes from prepare.
        m_editor = openNew(localTime(2012, 12, 21, 10, 30));
        hideKeyboard();
        auto picker = std::make_shared<TimePickerViewController>();
        picker->delegate = &owner;
        prepare(*picker);
        picker->reload();
        m_editor->view()->addSubview(picker->view());
        picker->animationShowPicker();
        settle();
        return picker;
    }

    // The editor gives the keyboard up before it shows a picker.
    void hideKeyboard()
    {
        m_editor->mainTextVw()->resignFirstResponder();
        settle();
    }

    // Reads the flags from the picker and not from its pictures. Index 0 is the on-time alarm and
    // index 6 the three-day one.
    static Flags flagsOf(const CommonDatePickerView& picker)
    {
        Flags flags;
        for (int i = 0; i < 7; ++i)
            flags.push_back(picker.getAlarmIdx(i));
        return flags;
    }
    // Kept apart from flagsOf() so that a test can tell a cleared flag from a box that is merely
    // out of sight.
    static Flags hiddenBoxes(const CommonDatePickerView& picker)
    {
        Flags hidden;
        for (int i = 0; i < 7; ++i)
            hidden.push_back(picker.alarmBox(i)->isHidden());
        return hidden;
    }

    // Tests reset this by assigning a fresh RecordingOwner. The object keeps its address, so the
    // pointer a picker holds stays valid.
    RecordingOwner owner;
    std::shared_ptr<AddViewController> m_editor;
};

// Alarms 1 to 4 are the short ones. With all seven flagged, the first tap on the switch leaves
// 1,0,0,0,0,1,1 and hides boxes 1 to 4. The second tap shows the boxes again but does not bring
// the flags back, so turning all-day on and off loses the short alarms for good.
TEST_F(PickerTest, AllDayHidesAndClearsTheShortAlarmsAndKeepsTheOthers)
{
    struct Case {
        std::string name;
        Flags handed;
        Flags allDay;
        // Equal to allDay in each row below, which is the point: going back to a timed schedule
        // restores boxes, not flags.
        Flags timedAgain;
    };
    // Flags(7, true) needs its parentheses, which mean seven trues. Braces list the elements
    // themselves, as the 0 and 1 rows do.
    const std::vector<Case> cases {
        { "every alarm", Flags(7, true), { 1, 0, 0, 0, 0, 1, 1 }, { 1, 0, 0, 0, 0, 1, 1 } },
        { "only short ones", { 0, 1, 1, 1, 1, 0, 0 }, Flags(7, false), Flags(7, false) },
        { "on time and three days", { 1, 0, 0, 0, 0, 0, 1 }, { 1, 0, 0, 0, 0, 0, 1 }, { 1, 0, 0, 0, 0, 0, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = showDatePicker(localTime(2013, 3, 3, 10, 0), false, c.handed);
        EXPECT_EQ(flagsOf(*picker), c.handed);
        EXPECT_EQ(hiddenBoxes(*picker), Flags(7, false));

        // A real tap, so that the switch's change handler runs. Setting the switch in code would
        // need the handler called by hand.
        host().tap(*picker->allDaySwitch());
        settle();
        ASSERT_TRUE(picker->allDaySwitch()->isOn());
        EXPECT_EQ(flagsOf(*picker), c.allDay);
        // The same four boxes hide whatever was flagged, so this expectation does not depend on
        // the case.
        EXPECT_EQ(hiddenBoxes(*picker), (Flags { 0, 1, 1, 1, 1, 0, 0 }));
        EXPECT_EQ(picker->datePicker()->datePickerMode(), UIDatePickerMode::Date);
        EXPECT_FALSE(picker->allDayHintLbl()->isHidden());
        // The three remaining boxes close up into one row at y 300. Each is 64 wide, so the first
        // ends at 108 and the next begins at 125, and that one ends at 189 with the last beginning
        // at 207.
        for (auto [index, x] : { std::pair { 0, 44.0 }, std::pair { 5, 125.0 }, std::pair { 6, 207.0 } })
            EXPECT_EQ(picker->alarmBox(index)->frame(), CGRectMake(x, 300, 64, 30)) << index;

        host().tap(*picker->allDaySwitch());
        settle();
        EXPECT_EQ(flagsOf(*picker), c.timedAgain);
        EXPECT_EQ(hiddenBoxes(*picker), Flags(7, false));
        EXPECT_TRUE(picker->allDayHintLbl()->isHidden());
        EXPECT_EQ(picker->datePicker()->datePickerMode(), UIDatePickerMode::DateAndTime);
        // Back to the timed layout: the on-time box in the upper row at y 277, the day and
        // three-day boxes in the lower row at y 322.
        EXPECT_EQ(picker->alarmBox(0)->frame(), CGRectMake(44, 277, 64, 30));
        EXPECT_EQ(picker->alarmBox(5)->frame(), CGRectMake(179, 322, 64, 30));
        EXPECT_EQ(picker->alarmBox(6)->frame(), CGRectMake(245, 322, 64, 30));
        // The picture must follow the flag after both switches. A short alarm that was flagged at
        // the start has to come back with the unchecked picture.
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(picker->alarmBox(i)->backgroundImageForState(UIControlStateNormal),
                UIImage::imageNamed(c.timedAgain[static_cast<std::size_t>(i)] ? "alarm_checkbox_on.png" : "alarm_checkbox_off.png"))
                << i;
        }
        // A box toggles under the finger.
        host().tap(*picker->alarmBox(2));
        settle();
        // Flag 2 is off in each case by now, so a single tap must leave it on.
        EXPECT_TRUE(picker->getAlarmIdx(2));
        // Ends the turn: the picker leaves the view, the editor closes and running animations
        // finish. Without this the next case would open its editor over the old one.
        picker->removeFromSuperview();
        m_editor->back();
        settle();
    }
}

// Checks that captions and day rows are laid out whole and not cut. The flags handed over are 0
// and 5, both of which survive all-day, so after the switch is tapped off those two boxes are on
// and the other five off.
TEST_F(PickerTest, EachAlarmBoxNamesItsAlarmAndTheDayWheelShowsTheWholeWeekday)
{
    struct Case {
        int box;
        std::string caption;
        // Decides the expected caption colour: white when flagged, dark grey when not.
        bool on;
    };
    const std::vector<Case> cases { { 0, "准时", true }, { 1, "5分钟", false }, { 2, "10分钟", false },
        { 3, "30分钟", false }, { 4, "1小时", false }, { 5, "1天", true }, { 6, "3天", false } };
    // A Saturday two days before the day shown: the longest kind of row.
    // The panel opens all day, as a new schedule's does, and the time is
    // then turned on: the day's wheel grows from the date-only one.
    auto picker = showDatePicker(localTime(2026, 12, 14, 5, 17), true, { 1, 0, 0, 0, 0, 1, 0 });
    // Lays out the date-only wheel first, so the tap has an existing wheel to widen instead of
    // building the timed one from nothing.
    host().window().layoutIfNeeded();
    host().tap(*picker->allDaySwitch());
    settle();
    ASSERT_FALSE(picker->allDaySwitch()->isOn());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto box = picker->alarmBox(c.box);
        // The title's frame is read next, and it is up to date only after the box has been laid
        // out.
        box->layoutIfNeeded();
        EXPECT_EQ(box->titleForState(UIControlStateNormal), c.caption);
        // The caption is laid out whole inside its box, beside no picture.
        const CGRect title = box->titleLabel()->frame();
        // Text widths can be fractions, so the measured width is rounded up to the whole point the
        // label needs to show its last character.
        EXPECT_GE(title.size.width, std::ceil(sizeWithFont(c.caption, *box->titleLabel()->font()).width));
        EXPECT_GE(title.origin.x, 0);
        EXPECT_LE(CGRectGetMaxX(title), box->bounds().size.width);
        EXPECT_FALSE(box->imageForState(UIControlStateNormal));
        // Compares the colour components, so the test does not depend on both sides handing out
        // the same colour object.
        EXPECT_EQ(box->titleColorForState(UIControlStateNormal)->components(),
            (c.on ? UIColor::whiteColor() : UIColor::darkGrayColor())->components());
    }
    auto& wheel = picker->datePicker()->pickerView();
    const std::string saturday = "12月12日 周六";
    host().window().layoutIfNeeded();
    // The day wheel has one row per day. The selected row is Monday 14 December 2026, so two rows
    // less is Saturday the 12th. A row that is missing or is not a label makes the cast null, and
    // the next line stops the test before it is used.
    auto row = std::dynamic_pointer_cast<UILabel>(wheel.viewForRow(wheel.selectedRowInComponent(0) - 2, 0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(), saturday);
    // Clear of the wheel's rounded face on both sides.
    EXPECT_GE(row->frame().size.width, std::ceil(sizeWithFont(saturday, *row->font()).width) + 16);
    picker->removeFromSuperview();
    m_editor->back();
    settle();
}

// The stored time is set or removed before the panel is built, and the panel opens all day, where
// the hint is in sight. With no stored value the hint falls back to 09:00.
TEST_F(PickerTest, TheAllDayHintNamesTheStoredAlarmTime)
{
    struct Case {
        std::string name;
        // Empty means the key is removed, not that an empty string is stored.
        std::optional<std::string> stored;
        std::string hint;
    };
    const std::vector<Case> cases {
        { "nothing stored", std::nullopt, "全天日程提醒时间为: 09:00" },
        { "08:30 stored", "08:30", "全天日程提醒时间为: 08:30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // The key is removed outright for the first case, so a value left by an earlier run cannot
        // decide the result.
        if (c.stored)
            defaults.setObject(Value(*c.stored), "all-day-event-alarm-time");
        else
            defaults.removeObjectForKey("all-day-event-alarm-time");
        auto picker = showDatePicker(localTime(2013, 3, 3), true, Flags(7, false));
        EXPECT_EQ(picker->allDayHintLbl()->text(), c.hint);
        EXPECT_EQ(picker->allDayBBItm()->title(), L("All day"));
        picker->removeFromSuperview();
        m_editor->back();
        settle();
    }
}

// The day comes from the picker and the time from the clock. The picker shows 3 March 10:00 and
// the clock says 20 March 14:35:27, so turning all-day off gives 3 March 14:35:00, with the
// seconds dropped.
TEST_F(PickerTest, TurningAllDayOffTakesTheTimeOfNowOnTheShownDay)
{
    auto picker = showDatePicker(localTime(2013, 3, 3, 10, 0), false, Flags(7, false));
    picker->allDaySwitch()->setOn(true);
    // Setting the switch in code does not run its handler, so the handler is called by hand after
    // each setOn().
    picker->allDaySwitchValueChanged();
    // Turning all-day on keeps the time of day in the date; it changes only when the switch goes
    // off again.
    EXPECT_EQ(picker->datePicker()->date(), localTime(2013, 3, 3, 10, 0));
    // A different day and odd seconds are used so that a result taken wholly from the clock, or
    // one with its seconds kept, would show.
    w().clock().set(localTime(2013, 3, 20, 14, 35, 27).timeIntervalSince1970());
    picker->allDaySwitch()->setOn(false);
    picker->allDaySwitchValueChanged();
    EXPECT_EQ(picker->datePicker()->date(), localTime(2013, 3, 3, 14, 35, 0));
    // The separate hour and min fields must follow the new date, not stay at the old 10:00.
    EXPECT_EQ(picker->hour, 14);
    EXPECT_EQ(picker->min, 35);
}

// confirm() only tells the owner and leaves the closing to it, while cancel and repeat slide the
// panel out and report "hide" at the end. Repeat calls the owner at once with the date and the
// switch, so "repeat" comes before "hide".
TEST_F(PickerTest, TheDatePickerAnswersItsOwner)
{
    struct Case {
        std::string name;
        std::function<void(CommonDatePickerView&)> act;
        std::vector<std::string> calls;
        bool repeats;
    };
    // The tap at (160, 20) lands on the mask above the panel, which counts as cancel. That lambda
    // captures the fixture for host() and does not need the picker it is handed.
    const std::vector<Case> cases {
        { "confirm", [](CommonDatePickerView& p) { p.confirm(); }, { "confirm" }, false },
        { "cancel from the mask", [&](CommonDatePickerView& p) { host().tap(CGPointMake(160, 20)); (void)p; }, { "hide" },
            false },
        { "repeat", [](CommonDatePickerView& p) { p.repeat(); }, { "repeat", "hide" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = RecordingOwner {};
        auto picker = showDatePicker(localTime(2013, 3, 3, 10, 0), true, Flags { 1, 0, 0, 0, 0, 1, 0 });
        c.act(*picker);
        // Stops just short of the end of the slide-out. At 0.39 s "hide" must still be missing,
        // and the further 0.02 s brings the total to 0.41 s, when it must have arrived.
        host().advanceClock(0.39);
        // The owner hears of the slide-out only once it is over.
        EXPECT_EQ(owner.calls, std::vector<std::string>(c.calls.begin(), c.calls.end() - (c.calls.back() == "hide" ? 1 : 0)));
        host().advanceClock(0.02);
        EXPECT_EQ(owner.calls, c.calls);
        EXPECT_EQ(owner.repeatDate.has_value(), c.repeats);
        if (c.repeats) {
            // The date goes over with its 10:00 intact although the panel is all-day; the all-day
            // state travels in the second argument.
            EXPECT_EQ(owner.repeatDate, std::optional<NSDate>(localTime(2013, 3, 3, 10, 0)));
            EXPECT_TRUE(owner.repeatAllDay);
        }
        picker->removeFromSuperview();
        m_editor->back();
        settle();
    }
}

// A month of 2012 with 29 days that no leap month follows.
int shortMonthOf2012()
{
    LunarCalendar converter;
    // Stops at 11 because the caller uses month + 1, which has to stay within the same year.
    for (int month = 1; month < 12; ++month) {
        // A month of 29 days has no day 30, so the conversion comes back empty. The number of the
        // leap month is skipped because the leap month itself follows it, and day 30 would then
        // not run into month + 1.
        if (month != LunarCalendar::leapMonthOfYear(2012) && !converter.calcSolarDate(LunarDate { 2012, month, 30, false }))
            return month;
    }
    // Zero is no month; the caller asserts against it.
    return 0;
}

// Rows are offsets from the first value of a wheel: year 2012 is row 2012 - 1900 = 112, a month is
// row month - 1 and day 30 is row 29, while hours and minutes are their own rows. Confirming
// writes the picked lunar date into the shared LunarDate and the converted day into the solar
// picker. Day 30 of a 29-day month stays day 30 in the lunar date but converts to the first of the
// next month.
TEST_F(PickerTest, LunarWheelsGiveTheConvertedDayAtMidnightOrAtTheChosenTime)
{
    const int month = shortMonthOf2012();
    ASSERT_NE(month, 0);
    LunarCalendar converter;
    const NSDate nextMonthFirst = *converter.calcSolarDate(LunarDate { 2012, month + 1, 1, false });
    const int leapMonth = LunarCalendar::leapMonthOfYear(2012);
    ASSERT_NE(leapMonth, 0);
    struct Case {
        std::string name;
        // The lunar date given to the picker; the last value says whether it lies in the leap
        // month.
        LunarDate handed;
        bool allDay;
        // Rows picked on the wheels: year, month, day, hour, minute.
        std::vector<int> rows;
        // What the shared lunar date must hold after confirm(), which may be a day its month does
        // not have.
        LunarDate picked;
        NSDate result;
    };
    // The third and fourth cases cover the leap flag. A month row is only a month number, so the
    // flag is kept while year and month stay as handed and dropped once another month is picked.
    // The timed case expects 9 * 3600 + 45 * 60 = 35100 seconds after midnight.
    const std::vector<Case> cases {
        { "day 30 of a 29-day month, all day", { 2012, month, 5, false }, true, { 112, month - 1, 29 },
            { 2012, month, 30, false }, nextMonthFirst },
        { "same day, timed", { 2012, month, 5, false }, false, { 112, month - 1, 29, 9, 45 }, { 2012, month, 30, false },
            nextMonthFirst.dateByAddingTimeInterval(9 * 3600 + 45 * 60) },
        { "leap month kept when year and month stay", { 2012, leapMonth, 3, true }, true, { 112, leapMonth - 1, 9 },
            { 2012, leapMonth, 10, true }, *converter.calcSolarDate(LunarDate { 2012, leapMonth, 10, true }) },
        { "another month is a regular one", { 2012, leapMonth, 3, true }, true, { 112, leapMonth, 9 },
            { 2012, leapMonth + 1, 10, false }, *converter.calcSolarDate(LunarDate { 2012, leapMonth + 1, 10, false }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = RecordingOwner {};
        // The test and the picker share this one object, so the test sees the change that
        // confirm() makes to it.
        auto lunar = std::make_shared<LunarDate>(c.handed);
        auto picker = showTimePicker([&](TimePickerViewController& p) {
            p.isSolar = false;
            p.allDaySwitch()->setOn(c.allDay);
            p.lDate = lunar;
            // Starting values for the hour and minute wheels. They show only in the timed case,
            // where rows 8 and 15 are checked.
            p.hour = 8;
            p.min = 15;
        });
        ASSERT_EQ(picker->lunarPicker()->numberOfComponents(), c.allDay ? 3 : 5);
        EXPECT_EQ(picker->slLbl()->text(), L("Lunar"));
        EXPECT_TRUE(picker->solarPicker()->isHidden());
        EXPECT_EQ(picker->lunarPicker()->selectedRowInComponent(0), c.handed.year - 1900);
        EXPECT_EQ(picker->lunarPicker()->selectedRowInComponent(2), c.handed.day - 1);
        if (!c.allDay) {
            EXPECT_EQ(picker->lunarPicker()->selectedRowInComponent(3), 8);
            EXPECT_EQ(picker->lunarPicker()->selectedRowInComponent(4), 15);
        }
        // Three rows go with an all-day case and five with a timed one, matching the number of
        // wheels. They are set without animation, so the wheels already rest on them when
        // confirm() runs.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            picker->lunarPicker()->selectRow(c.rows[i], static_cast<int>(i), false);
        picker->confirm();
        EXPECT_EQ(owner.calls, std::vector<std::string> { "start" });
        EXPECT_EQ(*lunar, c.picked);
        EXPECT_EQ(picker->solarPicker()->date(), c.result);
        // confirm() left the picker open, so "hide" can only come from this cancel(), after its
        // slide-out has had half a second to finish.
        picker->cancel();
        host().advanceClock(0.5);
        EXPECT_EQ(owner.calls, (std::vector<std::string> { "start", "hide" }));
        picker->view()->removeFromSuperview();
        m_editor->back();
        settle();
    }
}

// Two flags choose the mode. isStageEndTime wins over isStarTime: with both set the owner hears
// "stage end", not "start". With both off the picker asks for a stop date, so it hides the all-day
// switch and shows dates without a time.
TEST_F(PickerTest, TheTimePickerModesAndWheels)
{
    struct Case {
        std::string name;
        bool isStarTime;
        bool isStageEndTime;
        bool allDay;
        std::string call;
        std::string label;
        bool switchShown;
        UIDatePickerMode mode;
    };
    const std::vector<Case> cases {
        { "start of a repeat", true, false, false, "start", L("Solar"), true, UIDatePickerMode::DateAndTime },
        { "start of an all-day repeat", true, false, true, "start", L("Solar"), true, UIDatePickerMode::Date },
        { "end of a span", true, true, false, "stage end", L("Solar"), true, UIDatePickerMode::DateAndTime },
        { "stop date", false, false, false, "end", L("Please pick date") + "：", false, UIDatePickerMode::Date },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = RecordingOwner {};
        const NSDate date = localTime(2013, 3, 3, 10, 0);
        auto picker = showTimePicker([&](TimePickerViewController& p) {
            p.isStarTime = c.isStarTime;
            p.isStageEndTime = c.isStageEndTime;
            p.allDaySwitch()->setOn(c.allDay);
            p.solarPicker()->setDate(date);
        });
        EXPECT_EQ(picker->slLbl()->text(), c.label);
        EXPECT_EQ(!picker->allDaySwitch()->isHidden(), c.switchShown);
        EXPECT_EQ(picker->solarPicker()->datePickerMode(), c.mode);
        EXPECT_TRUE(picker->lunarPicker()->isHidden());
        picker->confirm();
        EXPECT_EQ(owner.calls, std::vector<std::string> { c.call });
        // Confirming must not trim the date. Even in the date-only modes it keeps the 10:00 it was
        // given.
        EXPECT_EQ(picker->solarPicker()->date(), date);
        picker->view()->removeFromSuperview();
        m_editor->back();
        settle();
    }

    // The lunar wheels: names, widths and a year wheel that ends where the
    // lunar table ends.
    auto picker = std::make_shared<TimePickerViewController>();
    // This picker is never shown. Its row, title and width methods are called directly, which
    // works because they need only the wheels and the switch.
    UIPickerView& wheels = *picker->lunarPicker();
    // Row 0 is 1900, so 150 rows end at row 149, the year 2049.
    EXPECT_EQ(picker->pickerViewNumberOfRowsInComponent(wheels, 0), 150);
    EXPECT_EQ(picker->pickerViewTitleForRowForComponent(wheels, 149, 0), "2049" + L("Year"));
    EXPECT_EQ(picker->pickerViewTitleForRowForComponent(wheels, 0, 1), "正月");
    EXPECT_EQ(picker->pickerViewTitleForRowForComponent(wheels, 11, 1), L("Twelfth lunar month"));
    EXPECT_EQ(picker->pickerViewTitleForRowForComponent(wheels, 29, 2), "三十");
    EXPECT_EQ(picker->pickerViewTitleForRowForComponent(wheels, 7, 3), "07");
    // The number of wheels and their widths depend on the switch at the moment of the call, so no
    // reload is needed between the two halves.
    picker->allDaySwitch()->setOn(true);
    EXPECT_EQ(picker->numberOfComponentsInPickerView(wheels), 3);
    EXPECT_EQ(picker->pickerViewWidthForComponent(wheels, 0), std::optional<CGFloat>(80));
    EXPECT_EQ(picker->pickerViewWidthForComponent(wheels, 2), std::optional<CGFloat>(60));
    picker->allDaySwitch()->setOn(false);
    EXPECT_EQ(picker->numberOfComponentsInPickerView(wheels), 5);
    EXPECT_EQ(picker->pickerViewWidthForComponent(wheels, 1), std::optional<CGFloat>(74));
    EXPECT_EQ(picker->pickerViewWidthForComponent(wheels, 4), std::optional<CGFloat>(40));
}

// Seven notches on hour 10 must give 17, and on lunar day 3 must give day 10. A notch lost to the
// running snap of the one before would leave a smaller number.
TEST_F(PickerTest, FastWheelNotchesEachTurnTheWheelOneRow)
{
    // Seven notches 30 ms apart, each arriving while the snap of the one
    // before is still running: the wheel moves seven rows, and the picker
    // hears the row it ended on.
    struct Case {
        std::string name;
        std::function<UIPickerView&()> show;
        int component;
        std::function<int()> value;
        int expected;
    };
    // Declared outside the table because the show lambdas fill these in and the value lambdas read
    // them later, both by reference.
    std::shared_ptr<CommonDatePickerView> datePicker;
    std::shared_ptr<TimePickerViewController> timePicker;
    auto hourOf = [](NSDate date) {
        return static_cast<int>(NSCalendar::currentCalendar().components(NSHourCalendarUnit, date).hour);
    };
    const std::vector<Case> cases {
        { "the editor's date picker, hours",
            [&]() -> UIPickerView& {
                datePicker = showDatePicker(localTime(2013, 3, 3, 10, 0), false, Flags(7, false));
                return datePicker->datePicker()->pickerView();
            },
            1, [&] { return hourOf(datePicker->datePicker()->date()); }, 17 },
        { "the repeat's time picker, hours",
            [&]() -> UIPickerView& {
                timePicker = showTimePicker([](TimePickerViewController& p) {
                    p.allDaySwitch()->setOn(false);
                    p.solarPicker()->setDate(localTime(2013, 3, 3, 10, 0));
                });
                return timePicker->solarPicker()->pickerView();
            },
            1, [&] { return hourOf(timePicker->solarPicker()->date()); }, 17 },
        { "the repeat's lunar wheels, days",
            [&]() -> UIPickerView& {
                timePicker = showTimePicker([](TimePickerViewController& p) {
                    p.isSolar = false;
                    p.allDaySwitch()->setOn(true);
                    p.lDate = std::make_shared<LunarDate>(LunarDate { 2013, 1, 3, false });
                });
                return *timePicker->lunarPicker();
            },
            2, [&] { return timePicker->lunarPicker()->selectedRowInComponent(2) + 1; }, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIPickerView& wheels = c.show();
        host().window().layoutIfNeeded();
        // A row's superview is taken as the wheel to scroll, so the row has to exist and be in
        // place; hence the layout just before.
        auto row = wheels.viewForRow(wheels.selectedRowInComponent(c.component), c.component);
        ASSERT_TRUE(row && row->superview());
        UIView& wheel = *row->superview();
        // The middle of the visible part, in window coordinates. The wheel's bounds move as it
        // scrolls, so bounds.origin.y is added; without it the point would lie among rows scrolled
        // out of sight.
        const CGPoint at = wheel.convertPointToView(
            CGPointMake(wheel.bounds().size.width / 2, wheel.bounds().origin.y + wheel.bounds().size.height / 2),
            &host().window());
        for (int notch = 0; notch < 7; ++notch) {
            host().window().scrollWheelAt(at, 0, UIView::kWheelNotch);
            host().advanceClock(0.03);
        }
        settle();
        EXPECT_EQ(c.value(), c.expected);
        // A case sets just one of the two pickers. Both are cleared below, so the next case does
        // not remove one that is already gone.
        if (datePicker)
            datePicker->removeFromSuperview();
        if (timePicker)
            timePicker->view()->removeFromSuperview();
        datePicker = nullptr;
        timePicker = nullptr;
        m_editor->back();
        settle();
    }
}

// Writes one picture per skin of the all-day panel, the timed panel and the lunar wheels. The only
// check is that a file was written; the look itself is left to whoever opens the pictures.
TEST_F(PickerTest, WritesPicturesOfThePickersInTwoSkins)
{
    for (const auto& skin : test::kWhiteAndPink) {
        app().setSkinIndex(skin.skin);
        for (bool allDay : { true, false }) {
            auto picker = showDatePicker(localTime(2012, 12, 21, 10, 30), allDay, Flags { 1, 0, 1, 0, 0, 1, 0 });
            const std::string file = std::string(allDay ? "datepicker_allday_" : "datepicker_timed_") + skin.name + ".png";
            EXPECT_FALSE(test::writeScreenshot(host(), file).empty()) << file;
            picker->removeFromSuperview();
            m_editor->back();
            settle();
        }
        // The ninth of the eleventh lunar month of 2012 is 21 December 2012, the day the date
        // picker pictures show, and the hour and minute match them too.
        auto lunar = std::make_shared<LunarDate>(LunarDate { 2012, 11, 9, false });
        auto picker = showTimePicker([&](TimePickerViewController& p) {
            p.isSolar = false;
            p.lDate = lunar;
            p.hour = 10;
            p.min = 30;
        });
        const std::string file = std::string("timepicker_lunar_") + skin.name + ".png";
        EXPECT_FALSE(test::writeScreenshot(host(), file).empty()) << file;
        picker->view()->removeFromSuperview();
        m_editor->back();
        settle();
    }
}


// Opens the picker twice on one editor. The first time an alarm is changed and the picker
// cancelled, which must leave the editor as it was. The second time the same change is confirmed
// and must arrive together with the date and the switch.
TEST_F(PickerTest, TheEditorOpensItsPickerAndTakesOnlyAConfirmedChoice)
{
    struct Case {
        std::string name;
        bool stored;
        bool allDay;
        // The switch at the first and the second opening.
        bool firstSwitch;
        bool secondSwitch;
    };
    const std::vector<Case> cases {
        { "new all-day schedule", false, true, true, true },
        { "stored all-day schedule", true, true, true, true },
        { "stored timed schedule", true, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stored schedule is saved first and opened from there, while a new one starts all-day
        // by itself, so both ways into the editor are covered.
        auto editor = c.stored ? openSchedule(storeSchedule([&](Schedule& s) { s.allDayEvent = c.allDay; }))
                               : openNew(localTime(2012, 12, 21, 10, 30));
        ASSERT_TRUE(editor);
        // Copies and not references, so they still hold the values from before the picker once the
        // editor changes its own.
        const auto alarms = editor->tmpAlarmIdxs();
        const NSDate start = editor->sTime();

        host().tap(*editor->timeSetterBtn());
        settle();
        ASSERT_TRUE(editor->commonDatePickerVw());
        // Keeps the picker alive after the editor lets go of it, so the check on its superview
        // below still has an object to ask.
        auto first = editor->commonDatePickerVw();
        EXPECT_EQ(first->allDaySwitch()->isOn(), c.firstSwitch);
        EXPECT_EQ(first->datePicker()->date(), start);
        EXPECT_FALSE(editor->mainTextVw()->isFirstResponder());
        host().tap(*first->alarmBox(6));
        // Cancel slides the panel out, and the editor drops it only afterwards, so the clock has
        // to move before the next check.
        first->cancel();
        host().advanceClock(0.5);
        EXPECT_FALSE(editor->commonDatePickerVw());
        EXPECT_FALSE(first->superview());
        EXPECT_EQ(editor->tmpAlarmIdxs(), alarms);
        EXPECT_EQ(editor->schedule()->allDayEvent, c.allDay);

        editor->setTime();
        settle();
        auto second = editor->commonDatePickerVw();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->allDaySwitch()->isOn(), c.secondSwitch);
        host().tap(*second->alarmBox(6));
        settle();
        second->datePicker()->setDate(localTime(2012, 12, 25, 9, 5));
        // Unlike after cancel, the picker must be gone at once: the clock is not advanced before
        // the checks.
        second->confirm();
        EXPECT_FALSE(editor->commonDatePickerVw());
        EXPECT_FALSE(second->superview());
        // One tap flips the alarm, so the expected value is the opposite of the one saved before
        // the first opening.
        EXPECT_EQ(editor->tmpAlarmIdxs()[6], alarms[6] ? 0 : 1);
        EXPECT_EQ(editor->schedule()->allDayEvent, c.secondSwitch);
        // The 09:05 is kept in the all-day cases too; being all-day does not cut the start time
        // back to midnight.
        EXPECT_EQ(editor->sTime(), localTime(2012, 12, 25, 9, 5));
        EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
        editor->back();
        settle();
    }
}

// Confirming without touching anything must change nothing. The header text is taken before the
// picker opens and compared whole afterwards, so a time appearing in place of the all-day mark
// would show.
TEST_F(PickerTest, ANewAllDayScheduleConfirmedAsOpenedStaysAllDay)
{
    auto editor = openNew(localTime(2012, 12, 21, 10, 30));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->schedule()->allDayEvent);
    const std::string header = editor->dateLbl()->text();
    ASSERT_NE(header.find("全天"), std::string::npos) << header;

    host().tap(*editor->timeSetterBtn());
    settle();
    auto picker = editor->commonDatePickerVw();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->allDaySwitch()->isOn());
    picker->confirm();
    settle();
    EXPECT_TRUE(editor->schedule()->allDayEvent);
    EXPECT_EQ(editor->dateLbl()->text(), header);
    editor->back();
    settle();
}

}
}
