/*
 * Drives the schedule editor through a headless host and checks what it shows, what it keeps and
 * what it asks of the server. A typical test writes calendars, schedules, alarms or shares, opens
 * the editor on them, acts by taps, typed keys or direct calls, lets the app settle, and then
 * reads labels, flags and frames. Tests that loop over a table of cases leave the editor or its
 * sub-screen before the next case, because rows and user defaults written for one case are still
 * there for the next. The server tests point the host settings at a local fake peer and judge the
 * requests it recorded.
 */
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/SqliteDatabase.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedItem.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "editor/LocationSetViewController.h"
#include "editor/RepeatSettingViewController.h"
#include "platform/host/HeadlessHost.h"
#include "social/ShareToOthersViewController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIWindow.h"
#include "platform/graphics/UIImage.h"
#include "shell/TextViewWithPlaceholder.h"
#include "social/ScheduleCommentManager.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Dictation.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextCuts.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"

#include <atomic>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using test::L;
using test::localTime;

// Adds nothing to the shared editor fixture. It names this suite and is the base of the comment
// tests below, which therefore get the same app, host, store and open helpers.
class AddViewControllerTest : public test::EditorTest { };

// Goes the whole way from a tap in the month view to the presented editor; the other tests open
// the editor through the fixture's helpers instead.
TEST_F(AddViewControllerTest, TheMonthAddRowOpensANewAllDaySchedule)
{
    // The month view is expected as the first of the master's child controllers, so an empty list
    // has to stop the test before front() is called on it.
    auto* master = app().masterVCtrl();
    ASSERT_TRUE(master && !master->viewControllers().empty());
    auto* month = dynamic_cast<MonthViewController*>(master->viewControllers().front().get());
    ASSERT_TRUE(month);
    // The launch's month loader, the plug-ins bar builds and the start-up
    // tasks reload the rows from the main loop. The tap goes to the add row once it is on screen, on
    // its text rather than its button: a reload between the touch's start
    // and end replaces the button, while the table keeps the row (and it
    // comes before the first-launch hint, a second after the month).
    std::optional<CGPoint> row;
    // Does two jobs: it tells whether the row can be tapped and, on success, records the tap
    // point. The point is taken in the same pass that found the table at rest, so no reload can
    // come between the check and the measurement.
    auto addRowShown = [&] {
        if (month->isRefreshingData() || master->isBuildingPluginsBar())
            return false;
        // Cells come into being at layout, so a pending layout is carried out before the table is
        // asked for its first cell.
        month->schedulesTableVw()->layoutIfNeeded();
        auto cell = month->schedulesTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        if (!cell || !cell->window())
            return false;
        // Converting to a null view gives window coordinates, which is what the host taps in. The
        // point (100, 22) lies inside the cell.
        row = cell->convertPointToView(CGPointMake(100, 22), nullptr);
        return true;
    };
    // On a timeout the assertion ends the test here, before the still empty optional is
    // dereferenced by the tap.
    ASSERT_TRUE(RunLoop::main().runUntil(addRowShown, test::kHangGuard));
    host().tap(*row);
    settle();

    AddViewController* editor = presentedEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->titleLbl()->text(), "新建");
    EXPECT_FALSE(editor->isEdit());
    // No time is chosen on this route, so the new schedule is all-day and its date label carries
    // the words for that instead of a clock time.
    EXPECT_TRUE(editor->schedule()->allDayEvent);
    EXPECT_EQ(editor->schedule()->calendarId, defaultCalendar()->ID);
    EXPECT_EQ(editor->dateLbl()->text(), "2012-12-21 " + L("All day"));
    EXPECT_EQ(editor->weekLunarLbl()->text(), ChineseWeekdayStr(localTime(2012, 12, 21)) + " 十一月初九");
    EXPECT_TRUE(editor->shareBtn()->isHidden());
    EXPECT_TRUE(editor->mainTextVw()->isFirstResponder());
}

// Checks the fields of a fresh schedule and the choice of its calendar. The choice depends on two
// things set up per case: the rows of the calendar table and whether a Google account is present
// in the user defaults.
TEST_F(AddViewControllerTest, ANewScheduleTakesItsDefaultsAndItsCalendar)
{
    // One setup and its expected outcome. An empty calendarTitle means that no calendar is chosen,
    // in which case the calendar line is expected to be empty too.
    struct Case {
        std::string name;
        // Statements on the main database before the editor opens.
        std::vector<std::string> calendars;
        bool google;
        std::string calendarTitle;
        bool viewOnly;
    };
    // Read once before the loop, since the last case alters the access of the calendars that the
    // lookup would go through.
    const std::string first = defaultCalendar()->title.value_or("");
    // The order matters because the statements add up. The Google calendar inserted for the second
    // case is still in the table for the third, which is what makes ignoring it there a real
    // check. The last case then lowers the access of all calendars at once, that one included, so
    // none is left to write to.
    const std::vector<Case> cases {
        { "first editable calendar", {}, false, first, false },
        { "primary Google calendar when bound",
            { "INSERT INTO calendar (title, uuid, data_domain, is_primary, access_type) VALUES ('谷歌', 'g1', 'google', 1, 3)" },
            true, "谷歌", false },
        { "Google calendars ignored when not bound", {}, false, first, false },
        { "no calendar to write to", { "UPDATE calendar SET access_type = 1" }, false, "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends this connection's lifetime before the editor opens and reads
            // the same database file.
            SqliteDatabase db(w().documentsFile(DatabaseManager::kCalDaymarkFile));
            ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
            for (const auto& sql : c.calendars)
                ASSERT_TRUE(db.executeUpdate(sql)) << sql;
        }
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // 4200000001 lies above 2147483647 and below 4294967296, so the owner id below comes out
        // right only if it is not squeezed into a signed 32-bit number on the way.
        defaults.setObject(Value("4200000001"), "userid");
        // The mere presence of this key marks the account as bound. It has to be removed
        // explicitly in the other cases, as the value set for the second case would otherwise stay
        // for the third.
        if (c.google)
            defaults.setObject(Value("someone@gmail.com"), "google");
        else
            defaults.removeObjectForKey("google");
        auto editor = openNew(localTime(2012, 12, 24, 8, 15));
        ASSERT_TRUE(editor);
        const Schedule& s = *editor->schedule();
        EXPECT_EQ(s.ownerId, 4200000001u);
        // The start keeps its clock time of 08:15 although the schedule is all-day, so switching
        // the all-day flag off later has a time to fall back on.
        EXPECT_EQ(s.startTime, std::optional<NSDate>(localTime(2012, 12, 24, 8, 15)));
        EXPECT_TRUE(s.allDayEvent);
        EXPECT_EQ(s.accessType, 2);
        EXPECT_TRUE(s.statusBusy);
        EXPECT_EQ(s.repeatType, Schedule::kRepeatNone);
        EXPECT_EQ(s.repeatFrequency, 1);
        EXPECT_EQ(s.calendarType, std::optional<std::string>("S"));
        // One slot per alarm choice, 1 meaning chosen. Slot 0 is the alarm at the start itself:
        // the stored-alarm test below gets it from an alarm of 0 minutes.
        EXPECT_EQ(editor->tmpAlarmIdxs(), (std::array<std::uint8_t, 7> { 1, 0, 0, 0, 0, 0, 0 }));
        EXPECT_EQ(editor->isViewOnly(), c.viewOnly);
        EXPECT_EQ(editor->titleLbl()->text(), c.viewOnly ? "查看" : "新建");
        EXPECT_EQ(editor->mainTextVw()->isEditable(), !c.viewOnly);
        // Without a calendar the whole line is dropped, label included, rather than shown with an
        // empty name.
        EXPECT_EQ(editor->getCalendarStr(), c.calendarTitle.empty() ? "" : "日　历:  " + c.calendarTitle);
        editor->back();
        settle();
    }
}

// A stored duration outranks the stored repeat rule: the schedule is written as weekly on Tuesday
// and Thursday, yet it must open as a span with a begin and an end.
TEST_F(AddViewControllerTest, AStoredDurationOpensAsAStageSchedule)
{
    struct Case {
        std::string name;
        bool allDay;
        std::string from, to;
    };
    // The end is the start plus the duration: 10:30 plus 3600 seconds is 11:30. For the all-day
    // case the clock part is left out, so begin and end show the same day.
    const std::vector<Case> cases {
        { "timed", false, "2012-12-21 10:30", "2012-12-21 11:30" },
        { "all day", true, "2012-12-21", "2012-12-21" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The weekly rule is stored on purpose. If the duration were looked at only for schedules
        // that do not repeat, the type expected below would come out as weekly.
        auto editor = openSchedule(storeSchedule([&](Schedule& s) {
            s.duration = 3600;
            s.repeatType = Schedule::kRepeatWeekly;
            s.repeatDay = "TUE:THU";
            s.allDayEvent = c.allDay;
        }));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->schedule()->repeatType, Schedule::kRepeatSpan);
        EXPECT_EQ(editor->titleLbl()->text(), "编辑");
        EXPECT_EQ(editor->dateLbl()->text(), L("Stage schedule"));
        EXPECT_EQ(editor->weekLunarLbl()->text(),
            formatString(L("From %@ begin"), c.from) + formatString(L("To %@ end"), c.to));
        editor->back();
        settle();
    }
}

// The same stored rule, weekly on TUE:THU, becomes the Tuesday-Thursday preset when it recurs
// every week and stays a plain weekly rule at any other frequency tried here.
TEST_F(AddViewControllerTest, AWeekdayPresetIsRecognisedOnlyAtFrequencyOne)
{
    struct Case {
        std::string name;
        std::int32_t frequency;
        std::int32_t type;
        std::string date;
    };
    // The second label is built from the inside out: the frequency 2 goes into "Every %d", and
    // that text together with the two day names goes into "Every %@ week %@".
    const std::vector<Case> cases {
        { "every week", 1, Schedule::kRepeatTueThu, L("Every Tuesday Thursday") + " 10:30" },
        { "every other week", 2, Schedule::kRepeatWeekly,
            formatString(L("Every %@ week %@"), formatString(L("Every %d"), 2), L("Tuesday") + " " + L("Thursday"))
                + " 10:30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule([&](Schedule& s) {
            s.repeatType = Schedule::kRepeatWeekly;
            s.repeatDay = "TUE:THU";
            s.repeatFrequency = c.frequency;
        }));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->schedule()->repeatType, c.type);
        // The slots start at Monday, so Tuesday is slot 1 and Thursday slot 3. They are filled in
        // both cases, whether or not the preset was recognised.
        EXPECT_EQ(editor->weekdayIdxs(), (std::array<std::uint8_t, 7> { 0, 1, 0, 1, 0, 0, 0 }));
        EXPECT_EQ(editor->dateLbl()->text(), c.date);
        editor->back();
        settle();
    }
}

// Taps through the whole sheet of the more button for two schedules. The entries depend on the
// number of calendars, and what the repeat entry opens depends on whether the schedule already
// repeats.
TEST_F(AddViewControllerTest, EveryEntryOfTheMoreSheetOpensItsScreen)
{
    // What a tap on an entry leaves on top of the editor.
    enum class Opens { RuleOfTheSchedule, NewRuleWithItsKinds, Location, Recipients, Description, CalendarChoice, Nothing };
    // The two lists run in parallel: opens[i] is what a tap on entries[i] must lead to. A change
    // to the sheet's order or length needs both lists changed together.
    struct Case {
        std::string name;
        bool repeating;
        bool secondCalendar;
        std::vector<std::string> entries;
        std::vector<Opens> opens;
    };
    // With a second calendar the sheet gains the calendar entry between the contacts and the
    // description, which moves the description from index 3 to index 4. The case with one calendar
    // has to run first, because an added calendar stays.
    const std::vector<Case> cases {
        { "one calendar, no repeat", false, false,
            { L("Repeat settings"), L("Set location"), L("Invite contacts"), L("Schedule description"), L("Cancel") },
            { Opens::NewRuleWithItsKinds, Opens::Location, Opens::Recipients, Opens::Description, Opens::Nothing } },
        { "two calendars, every day", true, true,
            { L("Repeat settings"), L("Set location"), L("Invite contacts"), L("Belong calendar"),
                L("Schedule description"), L("Cancel") },
            { Opens::RuleOfTheSchedule, Opens::Location, Opens::Recipients, Opens::CalendarChoice, Opens::Description,
                Opens::Nothing } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the editor opens and kept for the whole case, since its record is read
        // after the taps to see which values the editor handed to the sub-screens.
        test::SubScreenStandIns standIns;
        if (c.secondCalendar)
            addCalendar("工作", Calendar::kAccessOwner);
        auto editor = openSchedule(storeSchedule([&](Schedule& s) {
            s.description = "带上材料";
            s.location = "三楼";
            s.repeatType = c.repeating ? Schedule::kRepeatDaily : Schedule::kRepeatNone;
        }));
        ASSERT_TRUE(editor);
        // A tap on an entry closes the sheet, so it is opened again for each index. The trace adds
        // the index, which tells a failure's entry apart within one case.
        for (std::size_t entry = 0; entry < c.opens.size(); ++entry) {
            SCOPED_TRACE(entry);
            host().tap(*editor->moreBtn());
            settle();
            // Fetched anew on each round, after the tap has settled, because the sheet of the
            // round before is no longer the one on screen.
            auto sheet = editor->moreSheet();
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->tag(), AddViewController::kMoreSheetTag);
            std::vector<std::string> entries;
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                entries.push_back(sheet->buttonTitleAtIndex(i));
            // Comparing the whole list checks the wording, the order and the absence of further
            // entries in one go.
            EXPECT_EQ(entries, c.entries);
            host().tap(*sheet->buttons().at(entry));
            settle();

            auto* navigation = editor->navigationController();
            auto top = navigation->topViewController();
            // The screen opened is the one in sight, not only the top of
            // the stack.
            EXPECT_TRUE(HeadlessHost::isVisible(*top->view()));
            // From here the expectations follow the entry's kind. The cases that read further into
            // a screen assert the cast first, so a wrong screen ends the test instead of
            // dereferencing null.
            switch (c.opens[entry]) {
            // A schedule that already repeats goes straight to its rule, with the stored kind,
            // daily, named on the button.
            case Opens::RuleOfTheSchedule: {
                auto repeat = std::dynamic_pointer_cast<RepeatSettingViewController>(top);
                ASSERT_TRUE(repeat);
                EXPECT_EQ(repeat->repeatType(), Schedule::kRepeatDaily);
                EXPECT_EQ(repeat->typeBtn()->titleForState(UIControlStateNormal), L("Every one or more day repeat"));
                break;
            }
            // For a schedule without a repeat one tap puts two screens on the stack: the settings
            // screen and, above it, the list of kinds to choose from.
            case Opens::NewRuleWithItsKinds: {
                EXPECT_TRUE(std::dynamic_pointer_cast<RepeatTypeListViewController>(top));
                auto stack = navigation->viewControllers();
                // The three are the editor, the settings screen and the list of kinds. The
                // assertion also guards the access to stack[1] that follows.
                ASSERT_EQ(stack.size(), 3u);
                auto repeat = std::dynamic_pointer_cast<RepeatSettingViewController>(stack[1]);
                ASSERT_TRUE(repeat);
                EXPECT_EQ(repeat->repeatType(), Schedule::kRepeatNone);
                EXPECT_EQ(repeat->typeBtn()->titleForState(UIControlStateNormal), "不重复");
                // The settings screen is on the stack but its view is in no window, as the list of
                // kinds covers it.
                EXPECT_FALSE(repeat->view()->window());
                break;
            }
            case Opens::Location:
                ASSERT_TRUE(dynamic_cast<LocationSetViewController*>(top.get()));
                // A cast to a reference throws when the type does not fit, which the pointer cast
                // asserted on the line before rules out.
                EXPECT_EQ(dynamic_cast<LocationSetViewController&>(*top).locationStr(), "三楼");
                break;
            case Opens::Recipients:
                EXPECT_TRUE(dynamic_cast<ShareToOthersViewController*>(top.get()));
                break;
            case Opens::Description:
                EXPECT_TRUE(dynamic_cast<test::DescriptionStandIn*>(top.get()));
                EXPECT_EQ(standIns.record->description, std::optional<std::string>("带上材料"));
                break;
            case Opens::CalendarChoice:
                EXPECT_TRUE(dynamic_cast<test::CalendarChoiceStandIn*>(top.get()));
                // The calendar screen must be handed the calendar the editor currently holds, not
                // merely the default one.
                EXPECT_EQ(standIns.record->calendarId, std::optional<std::int64_t>(editor->calId()));
                break;
            // The cancel entry closes the sheet and pushes nothing, so the editor itself is still
            // on top.
            case Opens::Nothing:
                EXPECT_EQ(top.get(), editor.get());
                break;
            }
            // Goes back to the editor however many screens were pushed: two for a new repeat rule,
            // one for the other screens, none for cancel. No animation is asked for, so the next
            // round starts from the editor.
            navigation->popToRootViewControllerAnimated(false);
            settle();
        }
        editor->back();
        settle();
    }
}

// The location button appears only for a schedule with a location, and the stored text is passed
// on unchanged as the search term of the map.
TEST_F(AddViewControllerTest, ThePinOpensTheMapOnTheLocation)
{
    test::SubScreenStandIns standIns;
    auto editor = openSchedule(storeSchedule([](Schedule& s) { s.location = "三楼会议室"; }));
    ASSERT_TRUE(editor);
    // A hidden button could not take the tap below, so the test stops here if the stored location
    // did not bring the button up.
    ASSERT_FALSE(editor->locationBtn()->isHidden());
    EXPECT_EQ(editor->locationBtn()->frame(), CGRectMake(42, 17, 30, 30));
    host().tap(*editor->locationBtn());
    settle();
    EXPECT_TRUE(dynamic_cast<test::MapStandIn*>(editor->navigationController()->topViewController().get()));
    EXPECT_EQ(standIns.record->mapSearch, std::optional<std::string>("三楼会议室"));
}

// Whether a schedule can be edited follows from its calendar. A calendar that allows viewing only
// and a calendar that does not exist must both lead to the same locked editor.
TEST_F(AddViewControllerTest, ASchedulesWithoutWriteAccessOpensViewOnly)
{
    struct Case {
        std::string name;
        // A function rather than an id, so that a calendar is added only when its case is reached.
        // The first case thus runs with the store as the fixture left it.
        std::function<std::uint64_t()> calendar;
        bool viewOnly;
    };
    // The id 9999 belongs to no calendar row, which shows that a failed lookup locks the editor
    // instead of leaving it open to edits.
    const std::vector<Case> cases {
        { "own calendar", [&] { return defaultCalendar()->ID; }, false },
        { "read-only calendar", [&] { return addCalendar("只读", Calendar::kAccessViewOnly); }, true },
        { "missing calendar", [] { return std::uint64_t { 9999 }; }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resolved before the schedule is stored, since this call may itself write the calendar
        // whose id the schedule is about to carry.
        std::uint64_t calendarId = c.calendar();
        auto editor = openSchedule(storeSchedule([&](Schedule& s) { s.calendarId = calendarId; }));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->isViewOnly(), c.viewOnly);
        EXPECT_EQ(editor->titleLbl()->text(), c.viewOnly ? "查看" : "编辑");
        EXPECT_EQ(editor->mainTextVw()->isEditable(), !c.viewOnly);
        EXPECT_EQ(editor->timeSetterBtn()->isEnabled(), !c.viewOnly);
        EXPECT_EQ(editor->moreBtn()->isEnabled(), !c.viewOnly);
        // Deleting is taken away altogether, while the time and more buttons stay in sight but
        // disabled.
        EXPECT_EQ(editor->delBtn()->isHidden(), c.viewOnly);
        editor->back();
        settle();
    }
}

// The upper label tells the rule and the time of day, the lower one the range in which the rule
// holds. For a schedule that does not repeat the lower label gives the weekday and the date in the
// other calendar.
TEST_F(AddViewControllerTest, TheDateLabelsDescribeTheRepeatAndItsRange)
{
    const std::string from = formatString(L("From %@ begin"), "2012-12-21");
    // At frequency 1 the first placeholder is filled with nothing, so the label reads as every
    // week without a number.
    const std::string weekly = formatString(L("Every %@ week %@"), "", L("Monday") + " " + L("Friday"));
    struct Case {
        std::string name;
        std::function<void(Schedule&)> shape;
        std::string date, range;
    };
    // A stop time of zero seconds since 1970 counts as no end, so only the begin is shown. A count
    // of 5 or a real stop day appends its own end text; 2013-01-31 23:59:59 is shown as the day
    // alone. An all-day rule loses the trailing 10:30. The last two cases swap the labels' roles:
    // type L puts the lunar date on top and the solar one below, type S the reverse.
    const std::vector<Case> cases {
        { "no end", [](Schedule& s) { s.repeatType = 1; s.repeatStopTime = NSDate::dateWithTimeIntervalSince1970(0); }, formatString(L("Every %@ day"), "") + " 10:30", from },
        { "five times", [](Schedule& s) { s.repeatType = 1; s.repeatCount = 5; },
            formatString(L("Every %@ day"), "") + " 10:30", from + formatString(L("Occur %d times to end"), 5) },
        { "until a day", [](Schedule& s) { s.repeatType = 1; s.repeatStopTime = localTime(2013, 1, 31, 23, 59, 59); },
            formatString(L("Every %@ day"), "") + " 10:30", from + formatString(L("To %@ end"), "2013-01-31") },
        { "weekly every week", [](Schedule& s) { s.repeatType = 7; s.repeatDay = "MON:FRI"; }, weekly + " 10:30", from },
        { "weekly every third week", [](Schedule& s) { s.repeatType = 7; s.repeatDay = "MON:FRI"; s.repeatFrequency = 3; },
            formatString(L("Every %@ week %@"), formatString(L("Every %d"), 3), L("Monday") + " " + L("Friday")) + " 10:30",
            from },
        { "all-day repeat has no time", [](Schedule& s) { s.repeatType = 1; s.allDayEvent = true; },
            formatString(L("Every %@ day"), ""), from },
        { "lunar calendar type", [](Schedule& s) { s.calendarType = "L"; },
            L("Lunar") + " 2012" + L("Year") + " 十一月初九 10:30", ChineseWeekdayStr(localTime(2012, 12, 21)) + " 2012-12-21" },
        { "solar calendar type", [](Schedule& s) { s.calendarType = "S"; }, "2012-12-21 10:30",
            ChineseWeekdayStr(localTime(2012, 12, 21)) + " 十一月初九" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule(c.shape));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->dateLbl()->text(), c.date);
        EXPECT_EQ(editor->weekLunarLbl()->text(), c.range);
        editor->back();
        settle();
    }
}

// Reads the information text for a bare schedule and for one with a location, contacts and a
// description, to fix the order of the lines and what is left out when unset.
TEST_F(AddViewControllerTest, TheInformationTextListsWhatIsSetAndAlwaysTheCalendarLine)
{
    const std::string calendarLine = "日　历:  " + defaultCalendar()->title.value_or("");
    auto plain = openSchedule(storeSchedule());
    ASSERT_TRUE(plain);
    // The text opens with a line break even when the calendar line is its only content.
    EXPECT_EQ(plain->getScheduleInfoStr(), "\n" + calendarLine);
    EXPECT_TRUE(plain->locationBtn()->isHidden());
    // No calendar has this id, so the line vanishes and just the leading line break remains.
    plain->setCalId(987654321012LL);
    EXPECT_EQ(plain->getScheduleInfoStr(), "\n");
    plain->back();
    settle();

    auto full = openSchedule(storeSchedule([](Schedule& s) {
        s.location = "会议室";
        s.description = "带上材料";
    }));
    ASSERT_TRUE(full);
    // The two entries get their names from different places: a contact from the full name of its
    // attached object, a typed number from its own show title, as it has no object.
    auto contact = std::make_shared<ShareToObject>();
    auto info = std::make_shared<ContactInfo>();
    info->setFullname("张三");
    contact->setObject(info);
    contact->setObjectType(ShareToObject::kContact);
    auto typed = std::make_shared<ShareToObject>();
    typed->setObjectType(ShareToObject::kTypedNumber);
    typed->setShowTitle("13800000000");
    full->setScheduleShareArray({ contact, typed });
    // Called after the array is set, since it is the step that makes the editor take the new
    // contacts into its display.
    full->didChangeContacts();
    // The order is location, participants, calendar, description, one line each. Participants are
    // joined with a full-width comma on a single line.
    EXPECT_EQ(full->getScheduleInfoStr(),
        "\n地　点:  　　会议室\n参与人:  张三，13800000000\n" + calendarLine + "\n备　注:  带上材料");
    EXPECT_FALSE(full->locationBtn()->isHidden());
    // A change of contacts counts as an edit, so the editing buttons come up although no text was
    // typed.
    EXPECT_FALSE(full->editingButtonsVw()->isHidden());
    EXPECT_EQ(full->alarmAndContactLbl()->plainText().substr(0, 1), "\n");
}

TEST_F(AddViewControllerTest, ACalendarIdBeyondThirtyTwoBitsKeepsItsCalendar)
{
    // 2^32 + 1: carried in 32 bits it would name the default calendar (1).
    const std::uint64_t wide = 4294967297ULL;
    {
        SqliteDatabase db(w().documentsFile(DatabaseManager::kCalDaymarkFile));
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        // The values are bound as parameters, and the id goes in as a signed 64-bit number.
        // 4294967297 fits that range, so the row keeps the exact id.
        ASSERT_TRUE(db.executeUpdate("INSERT INTO calendar (id, title, uuid, access_type) VALUES (?, ?, ?, ?)",
            { Value(static_cast<std::int64_t>(wide)), Value("大号日历"), Value("cal-wide"), Value(3) }));
    }
    // The check rests on this: only if the default calendar has id 1 would an id cut to 32 bits
    // land on an existing calendar and go wrong unnoticed.
    ASSERT_EQ(defaultCalendar()->ID, 1u);
    auto editor = openSchedule(storeSchedule([&](Schedule& s) { s.calendarId = wide; }));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->calId(), static_cast<std::int64_t>(wide));
    EXPECT_FALSE(editor->isViewOnly());
    EXPECT_EQ(editor->getCalendarStr(), "日　历:  大号日历");
    // Setting the id by hand moves the line to the other calendar's title, so the line follows the
    // current id rather than the one the editor opened with.
    editor->setCalId(1);
    EXPECT_EQ(editor->getCalendarStr(), "日　历:  " + defaultCalendar()->title.value_or(""));
}

// Alarms and shares are kept in rows of their own that refer to the schedule by id. This test
// writes such rows and checks that the editor gathers them when it opens.
TEST_F(AddViewControllerTest, StoredAlarmsAndFriendSharesFillTheEditor)
{
    auto schedule = storeSchedule();
    // 0 minutes stands for an alarm at the start, 60 for one an hour before. They come back below
    // as slots 0 and 4 of the alarm choices.
    for (int minutes : { 0, 60 }) {
        Alarm alarm;
        alarm.scheduleId = schedule->ID;
        alarm.beforeMinutes = minutes;
        ASSERT_TRUE(store().createAlarm(alarm));
    }
    struct Row {
        std::string name, mobile, state;
    };
    // The state decides how the mobile field is read. With B it holds a friend's user id and gives
    // a friend object; with S it is a phone number and gives a contact object.
    for (const Row& row : { Row { "李四", "4200000001", "B" }, Row { "王五", "13900000000", "S" } }) {
        ScheduleShare share;
        share.scheduleId = schedule->ID;
        share.fullname = row.name;
        share.mobile = row.mobile;
        share.sendState = row.state;
        ASSERT_TRUE(store().createScheduleShare(share));
    }
    // Opened only after the rows are stored, because nothing tells the editor about them
    // afterwards in this test.
    auto editor = openSchedule(schedule);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isAlarmOn());
    EXPECT_EQ(editor->tmpAlarmIdxs(), (std::array<std::uint8_t, 7> { 1, 0, 0, 0, 1, 0, 0 }));
    // Asserted rather than expected, as the lines below index the first two entries.
    ASSERT_EQ(editor->scheduleShareArray().size(), 2u);
    auto first = editor->scheduleShareArray()[0];
    ASSERT_TRUE(first->friendObject());
    EXPECT_EQ(first->objectType, ShareToObject::kFriend);
    // A friend's id above 2^31 keeps all its digits.
    EXPECT_EQ(first->friendObject()->followingId, 4200000001LL);
    EXPECT_EQ(editor->scheduleShareArray()[1]->contactObject()->phoneNumber, "13900000000");
    // The alarms are joined with a full-width comma, and 60 minutes are written as 1 hour.
    EXPECT_EQ(editor->getAlarmStr(), "提　醒:  " + L("On time") + "，1" + L("Hour"));
}

// Delivers speech results from a worker thread, so each case also exercises the way from that
// thread to a text view that belongs to the main one.
TEST_F(AddViewControllerTest, VoiceResultsFromAWorkerThreadAppendToTheText)
{
    for (const auto& c : test::dictationCases()) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule());
        ASSERT_TRUE(editor);
        EXPECT_TRUE(test::dictateFromWorker(*editor, *editor->voiceRecognizeControl(), c.results));
        // The dictated words are added behind the stored title and do not replace it.
        EXPECT_EQ(editor->mainTextVw()->text(), "开会" + c.appended);
        EXPECT_FALSE(editor->voiceInputBtn()->isHidden());
        editor->back();
        settle();
    }
}

// Checks the layout before and after the keyboard comes up. The fixed numbers are measured from
// 460, the bottom edge of the text view when no keys are shown.
TEST_F(AddViewControllerTest, TheKeyboardShrinksTheTextAndShowsTheVoiceButton)
{
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_TRUE(editor->voiceInputBtn()->isHidden());
    host().tap(*editor->mainTextVw());
    settle();
    EXPECT_TRUE(editor->isEditing());
    // The keyboard's height comes off the lower edge, so the last line of the text is not hidden
    // by the keys.
    EXPECT_EQ(editor->mainTextVw()->frame().size.height, 460 - UIKeyboard::kHeight - 108);
    EXPECT_EQ(editor->voiceInputBtn()->frame().origin, CGPointMake(275, 460 - UIKeyboard::kHeight - 45));
    EXPECT_FALSE(editor->voiceInputBtn()->isHidden());

    // Typing moves the information block down with the text and shows the
    // editing buttons in place of back and delete.
    const CGFloat before = editor->alarmAndContactVw()->frame().origin.y;
    host().type("\n第二行\n第三行");
    // Two more lines of text have to push the block down by more than 30 points. A bound is used
    // instead of an exact value, which leaves room for the font's line height.
    EXPECT_GT(editor->alarmAndContactVw()->frame().origin.y, before + 30);
    EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
    EXPECT_TRUE(editor->backBtn()->isHidden());
    EXPECT_TRUE(editor->delBtn()->isHidden());
}

// With the keyboard up, the buttons of the date row (the clock and the
// more button) take their taps whatever the length of the title typed,
// in every skin: a control drawn on the screen is the one a tap there
// reaches.
TEST_F(AddViewControllerTest, TheDateRowsButtonsTakeTapsWhileALongTitleIsTyped)
{
    // The typed text is added to the title already stored. An empty string therefore tests the
    // stored title alone.
    struct Case {
        const char* name;
        std::string typed;
    };
    // The second and third titles grow to three lines in different ways, one by line breaks and
    // one by wrapping at the view's width, since each could be measured differently.
    const Case cases[] = {
        { "a short title", "" },
        { "a title of three lines", "\n第二行\n第三行" },
        { "a title that wraps to three lines", "，下午三点在三楼的大会议室和市场部一起讨论明年第一季度的推广计划和预算安排" },
    };
    // The skin is set before the editor is built, so the editor is opened afresh for each pair of
    // skin and title.
    for (const auto& skin : test::kAllSkins) {
        app().setSkinIndex(skin.skin);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(skin.name) + ": " + c.name);
            // An existing schedule, whose information block shows below the text.
            auto editor = openSchedule(storeSchedule([](Schedule& s) { s.location = "三楼会议室"; }));
            ASSERT_TRUE(editor);
            host().tap(*editor->mainTextVw());
            settle();
            host().type(c.typed);
            settle();
            // The keys must still be up at this point, otherwise the buttons would be tested in
            // the roomier layout without a keyboard.
            ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
            UIWindow& window = *editor->view()->window();
            // Both buttons are checked by position first: the window is asked which view a touch
            // at the button's centre reaches. This finds a view lying over the button even if the
            // button itself counts as visible.
            for (const auto& button : { editor->timeSetterBtn(), editor->moreBtn() }) {
                ASSERT_TRUE(HeadlessHost::isVisible(*button));
                const CGRect frame = button->convertRectToView(button->bounds(), nullptr);
                EXPECT_GE(frame.origin.y, 20) << "in view";
                UIView* hit = window.hitTest(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)), nullptr);
                // A view inside the button, such as its label, is accepted too, since its touch
                // still belongs to the button. On failure the message names the view that was hit.
                EXPECT_TRUE(hit && (hit == button.get() || hit->isDescendantOfView(button.get())))
                    << (hit ? test::bareClassName(typeid(*hit)) : "nothing") << " took the tap";
            }
            host().tap(*editor->moreBtn());
            settle();
            ASSERT_TRUE(editor->moreSheet());
            EXPECT_TRUE(editor->moreSheet()->isVisible());
            // Closed through its cancel index, so that the sheet's other entries do not push a
            // screen, and without animation.
            editor->moreSheet()->dismissWithClickedButtonIndex(editor->moreSheet()->cancelButtonIndex(), false);
            settle();
            // The keyboard is given up before the editor closes, so the next case starts with the
            // keys down.
            editor->mainTextVw()->resignFirstResponder();
            settle();
            editor->back();
            settle();
        }
    }
}

// Follows the voice dialog through its life: opened over the keyboard, modal while it shows, and
// handing the keyboard back to the text when it is closed.
TEST_F(AddViewControllerTest, TheVoiceDialogKeepsItsButtonsAboveTheKeyboard)
{
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);
    host().tap(*editor->mainTextVw());
    settle();
    host().tap(*editor->voiceInputBtn());
    settle();
    // Asked for after the tap has settled, and asserted, as the rest of the test works on this
    // control and on its window.
    auto control = editor->voiceRecognizeControl();
    ASSERT_TRUE(control);
    ASSERT_FALSE(control->isHidden());
    UIWindow& window = *control->window();
    // Without a recogniser the input ends at once, and the dialog says so.
    // It is modal: the text, which asks for the keys again, gets them only
    // when the dialog is closed; meanwhile keys typed, a tap on the text
    // and the editor's own buttons reach nothing.
    settle();
    ASSERT_FALSE(control->isHidden());
    // Compared after the blocked input and used again at the end, where the one character typed
    // then must be the only difference.
    const std::string before = editor->mainTextVw()->text();
    host().type("不该写入");
    host().tap(*editor->mainTextVw());
    host().tap(*editor->cancelBtn());
    host().tap(*editor->moreBtn());
    host().tap(*editor->backBtn());
    settle();
    EXPECT_EQ(editor->mainTextVw()->text(), before);
    EXPECT_FALSE(editor->mainTextVw()->isFirstResponder());
    EXPECT_FALSE(window.keyboard() && window.keyboard()->isShown());
    // The cancel button normally brings up a question when there is text, as the cancel test
    // shows. An alert in sight here would mean that the tap got through the dialog.
    for (const auto& alert : host().findAll<UIAlertView>())
        EXPECT_FALSE(alert->isVisible()) << "no second alert over the dialog: " << alert->title();
    EXPECT_FALSE(editor->moreSheet() && editor->moreSheet()->isVisible());
    EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
    // The upper edge of the keys in window coordinates, although the keyboard is down at this
    // moment: the buttons must stay clear of it in case it comes up.
    const CGFloat keysTop = window.bounds().size.height - UIKeyboard::kHeight;
    int buttons = 0;
    for (const auto& view : control->subviews()) {
        auto button = std::dynamic_pointer_cast<UIButton>(view);
        if (!button || button->isHidden())
            continue;
        ++buttons;
        EXPECT_LE(CGRectGetMaxY(button->convertRectToView(button->bounds(), nullptr)), keysTop)
            << button->currentTitle();
    }
    // Keeps the loop above from passing on an empty dialog, in which there would have been no
    // button to measure.
    EXPECT_GE(buttons, 1);
    // The keyboard stays down while the dialog shows: the whole dialog is in the window.
    EXPECT_LE(CGRectGetMaxY(control->convertRectToView(control->bounds(), nullptr)), window.bounds().size.height);
    EXPECT_GE(control->frame().origin.y, 0);
    // The microphone that opened the dialog is not drawn over it, and comes
    // back once the dialog is closed.
    EXPECT_FALSE(HeadlessHost::isVisible(*editor->voiceInputBtn()));
    test::writeScreenshot(host(), "voice_dialog_over_keyboard.png");
    // With several visible buttons the loop ends on the last one in the order of the subviews, and
    // that one is taken to close the dialog.
    std::shared_ptr<UIButton> close;
    for (const auto& view : control->subviews()) {
        if (auto button = std::dynamic_pointer_cast<UIButton>(view); button && !button->isHidden())
            close = button;
    }
    ASSERT_TRUE(close);
    host().tap(*close);
    settle();
    EXPECT_TRUE(control->isHidden());
    // The keyboard does not have to be back as soon as the dialog is hidden, so the test waits for
    // it on the host's clock before it looks at the text and types.
    ASSERT_TRUE(test::runUntilOnClock(host(), [&] { return window.keyboard() && window.keyboard()->isShown(); }));
    settle();
    EXPECT_TRUE(editor->mainTextVw()->isFirstResponder()) << "the text takes the keys again";
    EXPECT_TRUE(HeadlessHost::isVisible(*editor->voiceInputBtn()));
    host().type("好");
    EXPECT_EQ(editor->mainTextVw()->text(), before + "好");
}

// Starts from a text longer than the screen, lets a sub-screen take the keyboard and put it away,
// and then checks the full height, the scrolling and the ruled lines.
TEST_F(AddViewControllerTest, AfterTheKeyboardTheTextTakesTheScreenBackAndScrollsByWheelAndDrag)
{
    // A new schedule, typed into at once.
    auto editor = openNew(localTime(2012, 12, 21, 10, 30));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
    std::string lines = "开会";
    // Fourteen lines are added to the first one, which makes fifteen, enough to need scrolling
    // even at the full height.
    for (int i = 0; i < 14; ++i)
        lines += "\n第" + std::to_string(i) + "行";
    host().type(lines);
    ASSERT_EQ(editor->mainTextVw()->frame().size.height, 460 - UIKeyboard::kHeight - 108);

    // The location screen takes the keyboard and gives it up as it goes.
    host().tap(*editor->moreBtn());
    settle();
    // Index 1 is the location entry, as in the list of the more sheet's entries checked above.
    host().tap(*editor->moreSheet()->buttons().at(1));
    settle();
    auto* location = dynamic_cast<LocationSetViewController*>(editor->navigationController()->topViewController().get());
    ASSERT_TRUE(location);
    host().tap(*location->locationFld());
    host().type("三楼会议室");
    // Confirms by a direct call, which leads back to the editor; the assertions that follow make
    // sure of that and of the keyboard being down.
    location->confirmLocation();
    settle();
    ASSERT_EQ(editor->navigationController()->topViewController().get(), editor.get());
    ASSERT_FALSE(app().window()->keyboard() && app().window()->keyboard()->isShown());
    auto& text = *editor->mainTextVw();
    // With the keys away the text view reaches from textTop down to 460 again.
    EXPECT_EQ(text.frame().size.height, 460 - AddViewController::textTop);
    EXPECT_TRUE(editor->voiceInputBtn()->isHidden());

    // The wheel and a drag both reach the block under the text.
    const CGPoint middle = text.convertPointToView(CGPointMake(160, text.bounds().origin.y + 150), nullptr);
    // The steps add up to 1200 points, far more than one screen, so that the view ends up at the
    // bottom of its content.
    for (int i = 0; i < 20; ++i)
        host().scroll(middle, 0, -60);
    const CGRect block = editor->alarmAndContactVw()->frame();
    EXPECT_GT(text.contentOffset().y, 0);
    // The block's frame is in the coordinates of the scrolled content. Its lower edge is therefore
    // compared with the offset plus the visible height, with one point allowed for rounding.
    EXPECT_LE(CGRectGetMaxY(block), text.contentOffset().y + text.bounds().size.height + 1);
    const CGFloat scrolled = text.contentOffset().y;
    // Pulling down by 120 points moves back towards the beginning. Only more than half of that is
    // demanded, as part of a drag may go into recognising the gesture.
    host().drag(middle, CGPointMake(middle.x, middle.y + 120));
    EXPECT_LT(text.contentOffset().y, scrolled - 60);

    // Ruled lines stand under the lines of text and stop where the block
    // begins; the paper itself is plain.
    const auto rules = text.ruleLines(0, 2000);
    // One rule per typed line at least. The assertion also covers the reads of rules[0] and
    // rules[1] below.
    ASSERT_GE(rules.size(), 14u);
    EXPECT_LT(rules.back(), block.origin.y);
    // The distance between two neighbouring rules is taken as the line height, so the next check
    // needs no font size: the first rule has to lie one such height below the text's padding.
    const CGFloat lineHeight = rules[1] - rules[0];
    EXPECT_NEAR(rules[0], UITextView::kTextPadding + lineHeight, 0.01);
    auto paper = SkinManager::textViewBgImage();
    ASSERT_TRUE(paper);
    const auto corner = paper->colorAtPixel(0, 0);
    // Samples every third row and every seventh column and compares with the corner pixel. Lines
    // baked into the picture would show up as a second colour.
    for (int y = 0; y < paper->pixelHeight(); y += 3) {
        for (int x = 0; x < paper->pixelWidth(); x += 7)
            ASSERT_EQ(paper->colorAtPixel(x, y), corner) << x << "," << y;
    }
}

// Adds a fake server and a signed-in user to the editor tests. The api host setting is redirected
// for the lifetime of each test, so requests to it end up in the peer's record.
class CommentsTest : public AddViewControllerTest {
protected:
    // The route is set and the peer started before its host is read for the redirection. The user
    // id and password put in the defaults are what the request's Authorization header is later
    // compared with.
    CommentsTest()
    {
        peer.route(ScheduleCommentManager::kGetCommentsPath, test::FakeReply::json(R"({"state":"ok","comments":[{"text":"好"}]})"));
        peer.start();
        api.emplace(ServerHosts::api, peer.host());
        NSUserDefaults::standardUserDefaults().setObject(Value("42"), "userid");
        NSUserDefaults::standardUserDefaults().setObject(Value("d41d8cd9"), "password");
    }
    // The simulated network state is global rather than part of the fixture, so it is cleared
    // here, even if an assertion ended the test early.
    ~CommentsTest() override { Reachability::setSimulatedStatus(std::nullopt); }

    // Declared before the redirection: members are destroyed in reverse order, so the setting is
    // restored while the peer still exists.
    test::FakePeer peer;
    // Optional because it can be built only once the peer has started and its host is known, which
    // happens in the constructor's body.
    std::optional<test::ScopedServerHost> api;
};

// Asks twice through the same editor, first offline and then online, to show that the offline
// attempt ends in an alert and leaves nothing queued that would turn up later.
TEST_F(CommentsTest, CommentsAreAskedForOnlyWhenTheNetworkIsReachable)
{
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);

    Reachability::setSimulatedStatus(NotReachable);
    editor->loadComments();
    settle();
    ASSERT_TRUE(editor->shownAlert());
    EXPECT_EQ(editor->shownAlert()->message(), L("No available network connection"));
    EXPECT_EQ(editor->shownAlert()->title(), L("Warning"));
    // Checked while still offline. Nothing at all may have reached the peer, whatever the path.
    EXPECT_TRUE(peer.requests().empty());
    // Put away before the second attempt, so that the alert does not stay over the editor.
    editor->shownAlert()->dismissWithClickedButtonIndex(0, false);

    // A reachable network also lets the app check the account on the same
    // server: only the comment requests count here.
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    editor->loadComments();
    // The answer arrives through the main loop. The wait ends when a comment is there, or fails at
    // the guard time if none comes.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return editor->comments().count() > 0; }, test::kHangGuard));
    std::vector<test::FakeRequest> asked;
    for (const auto& request : peer.requests())
        if (request.path == ScheduleCommentManager::kGetCommentsPath)
            asked.push_back(request);
    // Exactly one: the attempt made offline must not be repeated once the network is back.
    ASSERT_EQ(asked.size(), 1u);
    const auto request = asked.front();
    EXPECT_EQ(request.method, "POST");
    // The form is compared as a whole, so any field beside the schedule's uuid would fail the test
    // as well.
    EXPECT_EQ(request.form(), (std::map<std::string, std::string> { { "uuid", editor->schedule()->uuid.value_or("") } }));
    EXPECT_EQ(request.header("Authorization"), ServerRequest::basicAuthorization("42", "d41d8cd9"));
    EXPECT_EQ(request.header("User-Agent"), ServerRequest::standardUserAgent());
    EXPECT_EQ(editor->comments()["comments"][0]["text"].stringValue(), "好");
}

// The address kept with the schedule must be free of the login, which is added only at the moment
// the page is opened. The test goes through both halves: storing from a feed item, then opening
// from the stored address.
TEST_F(CommentsTest, AFeedScheduleStoresItsAddressWithoutTheLoginAndOpensItWithIt)
{
    test::ScopedServerHost subscription { ServerHosts::subscription, peer.host() };
    peer.route(AddViewController::kFeedDetailPath, test::FakeReply::text("<html><body>详细</body></html>", "text/html"));
    auto item = std::make_shared<FeedItem>();
    item->title = "新年音乐会";
    item->feedId = 7;
    // Holds a comma, an ampersand and an equals sign on purpose. Put into an address unescaped, it
    // would fall apart into duplicate_ids=8,9 and a separate x=1.
    item->dupStr = "8,9&x=1";
    // The setters run on the editor before it is shown, so the feed item is there when the editor
    // fills its title and address.
    auto editor = open([&](AddViewController& e) {
        e.setSTime(localTime(2012, 12, 31, 20));
        e.setFeedItem(item);
    });
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->mainTextVw()->text(), "新年音乐会");
    std::string stored = editor->schedule()->url.value_or("");
    // Searching backwards from position 0 can match only at the very beginning, so a result of 0
    // means that the address starts with this prefix.
    EXPECT_EQ(stored.rfind("http://" + peer.host() + "/subscribe/get_content_detail.do?cntid=7&duplicate_ids=", 0), 0u)
        << stored;
    EXPECT_EQ(stored.find("c="), std::string::npos) << stored;
    editor->back();
    settle();

    // A new schedule with the stored address and no feed item attached, so the address alone has
    // to be enough to open the page.
    auto linked = openSchedule(storeSchedule([&](Schedule& s) { s.url = stored; }));
    ASSERT_TRUE(linked && linked->feedBtn());
    host().tap(*linked->feedBtn());
    settle();
    auto page = std::dynamic_pointer_cast<FeedDetailedViewController>(linked->navigationController()->topViewController());
    ASSERT_TRUE(page);
    // The login, the platform and the version are appended behind the stored address, which itself
    // stays unchanged at the front.
    EXPECT_EQ(page->feedUrl(), stored + "&c=42,d41d8cd9&p=iOS&v=" + ServerRequest::bundleVersion());
    EXPECT_EQ(page->feedItem()->feedType, 1);
    // The same server also hears the app's day-picture and holiday fetches.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return !peer.requestsTo(AddViewController::kFeedDetailPath).empty(); }, test::kHangGuard));
    EXPECT_EQ(peer.requestsTo(AddViewController::kFeedDetailPath).at(0).queryValue("c"), "42,d41d8cd9");
    // The server's duplicate ids arrive as one field, whatever they hold.
    EXPECT_EQ(peer.requestsTo(AddViewController::kFeedDetailPath).at(0).queryValue("duplicate_ids"), "8,9&x=1");
    // No parameter x may exist: its presence would mean that the ampersand inside the ids was read
    // as a separator.
    EXPECT_FALSE(peer.requestsTo(AddViewController::kFeedDetailPath).at(0).queryValue("x"));
}

// An address from a share link, a sync or a friend's calendar opens from
// 详细信息 too: only the subscription server's own detail page, as the
// settings name it, hears the login.
TEST_F(CommentsTest, TheLoginGoesOnlyToTheSubscriptionServersDetailPage)
{
    // A second server beside the fixture's peer. It records whatever is sent to the wrong place,
    // so the check is made on real requests and not only on the address shown.
    test::FakePeer catcher;
    const std::string page = "<html><body>详细</body></html>";
    catcher.route(AddViewController::kFeedDetailPath, test::FakeReply::text(page, "text/html"));
    catcher.route("/elsewhere", test::FakeReply::text(page, "text/html"));
    catcher.start();
    // The catcher stands for a host on the Internet that no setting names.
    HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", catcher.port());
    // The same path and parameters as the true detail page, so in the cases that use it the host
    // or the scheme is all that sets the address apart.
    const std::string detail = std::string(AddViewController::kFeedDetailPath) + "?cntid=7&duplicate_ids=";
    struct Case {
        std::string name;
        std::string server; // the subscription server's setting
        std::string address;
    };
    // Between them the cases vary each part that must match: the host alone, host and path
    // together, and the scheme alone. In the last one host and port are equal, so a comparison
    // that leaves out the scheme would send the login.
    const std::vector<Case> cases {
        { "another host's detail page", "http://" + peer.host(), catcher.url(detail) },
        { "another path on another host", "http://" + peer.host(), catcher.url("/elsewhere?cntid=7") },
        // The setting names https: plain http to the same host and port
        // is another server.
        { "plain http beside an https server", "https://" + catcher.host(), catcher.url(detail) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedServerHost subscription { ServerHosts::subscription, c.server };
        // The catcher keeps its record through all cases, so the count taken here marks where this
        // case's requests begin.
        const std::size_t before = catcher.requests().size();
        auto linked = openSchedule(storeSchedule([&](Schedule& s) { s.url = c.address; }));
        ASSERT_TRUE(linked && linked->feedBtn());
        host().tap(*linked->feedBtn());
        settle();
        auto shown = std::dynamic_pointer_cast<FeedDetailedViewController>(linked->navigationController()->topViewController());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->feedUrl(), c.address);
        // Waits until the page has really been asked for; without a request the loop below would
        // have nothing to look at and would pass.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return catcher.requests().size() > before; }, test::kHangGuard));
        const auto heard = catcher.requests();
        for (std::size_t i = before; i < heard.size(); ++i) {
            const auto& request = heard[i];
            EXPECT_EQ(request.queryValue("c"), std::nullopt);
            // Looks through the raw query as well, which would find the password under any other
            // parameter name.
            EXPECT_EQ(request.query.find("d41d8cd9"), std::string::npos) << request.query;
            EXPECT_EQ(request.header("Authorization"), std::nullopt);
        }
        linked->navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

// Text handed over from another screen fills the editor once. Coming back from a sub-screen shows
// the editor again, and that must not put the handed-over text in place of what was typed since.
TEST_F(AddViewControllerTest, CarriedTextIsNotReplacedWhenASubScreenCloses)
{
    auto editor = open([](AddViewController& e) {
        e.setSTime(localTime(2012, 12, 21, 15));
        e.setIsFromAddNoteView(true);
        e.setScheduleContent("买菜");
    });
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->mainTextVw()->text(), "买菜");
    // Carried text counts as an edit, so the editing buttons are there from the start.
    EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
    ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
    host().type("和水果");
    auto* navigation = editor->navigationController();
    // A bare controller will do, as it is only the leaving and returning of the editor that
    // matters here.
    navigation->pushViewController(std::make_shared<UIViewController>(), true);
    settle();
    navigation->popViewControllerAnimated(true);
    settle();
    EXPECT_EQ(editor->mainTextVw()->text(), "买菜和水果");
}

// The stored schedule brings its title along, so there is text to lose without anything being
// typed.
TEST_F(AddViewControllerTest, CancellingAskesFirstWhenThereIsText)
{
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);
    editor->cancel();
    settle();
    ASSERT_TRUE(editor->shownAlert());
    EXPECT_EQ(editor->shownAlert()->tag(), AddViewController::kCancelAlertTag);
    EXPECT_EQ(editor->shownAlert()->message(), L("Confirm to cancel edit?"));
    // The editor stays presented while the question is open; it goes only after the button below
    // has confirmed.
    EXPECT_TRUE(presentedEditor());
    host().tap(*editor->shownAlert()->buttons().at(0));
    settle();
    EXPECT_FALSE(presentedEditor());
}

// Opens three states of the editor in each skin, writes a picture of each and measures whether the
// text stands out from its background.
TEST_F(AddViewControllerTest, WritesPicturesOfTheEditorReadableInEverySkin)
{
    for (const auto& skin : test::kAllSkins) {
        app().setSkinIndex(skin.skin);
        struct Case {
            std::string file;
            // A function, so that rows are stored and the editor is built when the case's turn
            // comes, under the skin set just before.
            std::function<std::shared_ptr<AddViewController>()> open;
        };
        const std::vector<Case> cases {
            { "editor_new", [&] { return openNew(localTime(2012, 12, 21, 10, 30)); } },
            { "editor_edit", [&] {
                 auto schedule = storeSchedule([](Schedule& s) {
                     s.title = "项目评审会，带上季度报告";
                     s.location = "三楼会议室";
                     s.description = "提前十分钟到";
                 });
                 // Ten minutes and one day before the start, so that the information block has
                 // more than one alarm to show.
                 for (int minutes : { 10, 1440 }) {
                     Alarm alarm;
                     alarm.scheduleId = schedule->ID;
                     alarm.beforeMinutes = minutes;
                     store().createAlarm(alarm);
                 }
                 ScheduleShare share;
                 share.scheduleId = schedule->ID;
                 share.fullname = "张三";
                 share.mobile = "13800000000";
                 share.sendState = "S";
                 store().createScheduleShare(share);
                 return openSchedule(schedule);
             } },
            { "editor_viewonly", [&] {
                 std::uint64_t shared = addCalendar("同事的日历", Calendar::kAccessViewOnly);
                 return openSchedule(storeSchedule([&](Schedule& s) {
                     s.calendarId = shared;
                     s.title = "部门例会";
                 }));
             } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + "_" + skin.name);
            auto editor = c.open();
            ASSERT_TRUE(editor);
            auto path = test::writeScreenshot(host(), c.file + "_" + skin.name + ".png");
            EXPECT_FALSE(path.empty());
            // The header and the date lines above the text.
            EXPECT_GE(test::expectAllTextReadable(host(), *editor->navVw()), 1);
            test::expectReadable(host(), editor->dateLbl()->text());
            test::expectReadable(host(), editor->weekLunarLbl()->text());
            // The information block under the title, each line of it.
            const auto& block = editor->alarmAndContactVw();
            // Only the stored schedule with its location, alarms and contact is required to show
            // the block. For the other two it is measured if it happens to be shown.
            if (c.file == "editor_edit")
                EXPECT_TRUE(block && !block->isHidden()) << "the stored schedule has a block to show";
            if (block && !block->isHidden())
                EXPECT_GE(test::expectAllMarkedUpTextReadable(host(), *block), 1);
            editor->back();
            settle();
        }
    }
}

}
}
