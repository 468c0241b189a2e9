/*
 * Builds the tables a sweep of the application's screens runs on: named fixtures that put data
 * into a SweepWorld, and one entry per controller class saying which fixtures it needs and how it
 * is opened, or why it is not. The names in an entry go to seedFixtures, which looks them up in
 * sweepFixtures and marks them in the world. The entry's opener must run after that, because
 * openers read the schedule, note, friend and other objects the seeds leave in the world.
 * Separately, the controller classes are worked out from the source text, and a live controller
 * can be asked for its class name, so that both can be held against the table's names.
 */
#include "tests/support/ScreenSweep.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "accounts/AccountManagerViewController.h"
#include "accounts/CalendarManagerViewController.h"
#include "accounts/ColorPaletteViewController.h"
#include "accounts/EditAccountViewController.h"
#include "accounts/ImportEKEventDescViewController.h"
#include "accounts/ImportEKEventViewController.h"
#include "accounts/InvitationViewController.h"
#include "accounts/MultiCalViewController.h"
#include "accounts/SwitchDaymarkAccountViewController.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/ChoiceViewControllers.h"
#include "editor/CityListViewController.h"
#include "editor/LocationSetViewController.h"
#include "editor/MapViewController.h"
#include "editor/RepeatSettingViewController.h"
#include "editor/ScheduleNoteViewController.h"
#include "editor/TimePickerViewController.h"
#include "editor/WeekdayPickerViewController.h"
#include "feeds/CategoryFeedViewController.h"
#include "feeds/CityPickerView.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedViewController.h"
#include "feeds/FollowUsSpecialViewController.h"
#include "feeds/RetweetViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "feeds/TagViewController.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteListViewController.h"
#include "notes/NoteManager.h"
#include "notes/NoteSettingViewController.h"
#include "notes/SearchViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/EventKitUI.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"
#include "plugins/almanac/AlmanacHomeViewController.h"
#include "plugins/almanac/AlmanacHosts.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/birthday/BirthdayImportListViewController.h"
#include "plugins/birthday/BirthdayImportSettingViewController.h"
#include "plugins/birthday/BirthdayImportSucceedViewController.h"
#include "plugins/birthday/BirthdayImportViewController.h"
#include "plugins/birthday/BirthdayMenuViewController.h"
#include "plugins/birthday/BirthdayViewController.h"
#include "plugins/birthday/BirthdayViewController2.h"
#include "plugins/constellation/ConstellationLuckToldViewController.h"
#include "plugins/constellation/ConstellationSettingViewController.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/date_tools/DateCalcViewController.h"
#include "plugins/date_tools/DateToolHosts.h"
#include "plugins/date_tools/ToolHostViewController.h"
#include "plugins/driving_restriction/AddCarViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitSearchViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"
#include "plugins/festival/FestivalDetailViewController.h"
#include "plugins/festival/FestivalSettingViewController.h"
#include "plugins/festival/FestivalsViewController.h"
#include "plugins/framework/RecommendViewController.h"
#include "plugins/framework/ToolsMgrViewController.h"
#include "plugins/safe_period/SafePeriodChartViewController.h"
#include "plugins/safe_period/SafePeriodHelpViewController.h"
#include "plugins/safe_period/SafePeriodNoteViewController.h"
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodPluginSettingViewController.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodSettingsTableScreen.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "shell/AboutViewController.h"
#include "shell/AlarmSettingViewController.h"
#include "shell/FeedbackViewController.h"
#include "shell/MonthPickerViewController.h"
#include "shell/PasswordSettingViewController.h"
#include "shell/PasswordViewController.h"
#include "shell/RightSideViewController.h"
#include "shell/ExportToCSVFile.h"
#include "shell/SettingsViewController.h"
#include "shell/ThemeViewController.h"
#include "shell/UINavViewController.h"
#include "shell/UISyncClientViewController.h"
#include "social/AddCommentViewController.h"
#include "social/ContactsPickerViewController.h"
#include "social/Friend.h"
#include "social/FriendAddViewController.h"
#include "social/FriendCalendarViewController.h"
#include "social/FriendDetailNote.h"
#include "social/FriendDetailViewController.h"
#include "social/FriendFindViewController.h"
#include "social/FriendListViewController.h"
#include "social/ShareToOthersViewController.h"
#include "social/WeiboFriendListViewControllerV2.h"
#include "tests/support/Dates.h"
#include "tests/support/TextCuts.h"
#include "views/CalendarScreen.h"
#include "views/CountDownViewController.h"
#include "views/CustomEKEventViewController.h"
#include "views/DayViewController.h"
#include "views/ListViewController.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"
#include "views/WeekViewController.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <typeinfo>

namespace daymark::test {

namespace {

using Opener = std::function<std::shared_ptr<UIViewController>(SweepWorld&)>;

// For screens that can be opened with nothing set: each call makes a new default-constructed one
// and leaves the world alone. Screen must have a default constructor and derive from
// UIViewController, or the lambda does not convert to Opener.
template <class Screen> Opener make()
{
    return [](SweepWorld&) { return std::make_shared<Screen>(); };
}

// As the application makes it from data: by its registered name.
Opener byName(const char* name)
{
    // The lambda keeps the pointer, not the text, and the table holding it lives as long as the
    // process, so the name must be a string literal or something that lives as long.
    return [name](SweepWorld&) { return ViewControllerRegistry::shared().controllerWithClassName(name); };
}

// For screens that must be given their data before they are shown. The callable is copied into the
// opener, so it must not hold references to locals of the place that builds the table.
template <class Screen, class Prepare> Opener prepared(Prepare prepare)
{
    return [prepare](SweepWorld& world) {
        auto screen = std::make_shared<Screen>();
        // This runs at opening, not when the table is built, so it sees what the fixtures have put
        // into the world by then. It also comes before the screen is handed over, so a setter such
        // as setSchedule or setBirthday has been called when the caller first asks for the view.
        prepare(*screen, world);
        return screen;
    };
}

// Looks at the bottom of the navigation stack, not its top, so screens pushed above the first one
// do not hide it. Gives nullptr when the stack is empty or something else lies at the bottom. The
// pointer owns nothing: the stack keeps the screen alive.
MasterViewController* masterOf(SweepWorld& world)
{
    const auto& stack = world.app.navigationController()->viewControllers();
    return stack.empty() ? nullptr : dynamic_cast<MasterViewController*>(stack.front().get());
}

// One of the first screen's pages, chosen as its switcher chooses it.
Opener page(int index)
{
    // The page handed back is the one the first screen itself holds, not a new one, which is why
    // the entries using it are shown InPlace. The result is nullptr when there is no first screen
    // or when the index lies past its last page.
    return [index](SweepWorld& world) -> std::shared_ptr<UIViewController> {
        auto* master = masterOf(world);
        if (!master)
            return nullptr;
        master->setSelectedIndex(index);
        const auto& pages = master->viewControllers();
        return index < int(pages.size()) ? pages[std::size_t(index)] : nullptr;
    };
}

// The week page moved on by `weeks`, as its next button moves it: two
// weeks from the fixtures' today hold New Year, with days off flagged 休
// and weekend workdays 班.
Opener weekPage(int weeks)
{
    // Builds the opener for page 3 and calls it at once, then works on the page it chose. Anything
    // there that is not a WeekViewController, a missing page included, gives nullptr.
    return [weeks](SweepWorld& world) -> std::shared_ptr<UIViewController> {
        auto screen = page(3)(world);
        auto* week = dynamic_cast<WeekViewController*>(screen.get());
        if (!week)
            return nullptr;
        // Lets what the choice of the page started come to rest before the first move. The loop
        // does the same after each move, so one move is over before the next begins and the page
        // is still when it is handed back.
        world.host.advanceClock(1);
        world.host.runUntilIdle();
        for (int i = 0; i < weeks; ++i) {
            // With weeks = 2 the page goes from the week of 21 December 2012 to that of 4 January
            // 2013, 14 days on, which holds the 1 to 3 January days of the "holiday flags"
            // fixture. Another count or another clock date would miss them.
            week->weekVw()->moveNextWeek();
            world.host.advanceClock(1);
            world.host.runUntilIdle();
        }
        return screen;
    };
}

// The date tools' home with the tab at `index` chosen, as its bar chooses it.
Opener dateTool(int index)
{
    // Opens the home and not the tab's own controller, so an entry such as CalcDateViewController
    // names the class under test while the controller handed back is a DateCalcViewController. The
    // entries use 1 to 3; the tab at 0 is swept with the home itself.
    return [index](SweepWorld&) -> std::shared_ptr<UIViewController> {
        auto home = DateCalcViewController::create();
        // Asking for the view first is what gives the tag search something to look in. The cast is
        // empty both when no view has the tag and when the view that has it is no control, and
        // either way the opener gives nullptr.
        auto tab = std::dynamic_pointer_cast<UIControl>(
            home->view()->viewWithTag(DateCalcViewController::kFirstButtonTag + index));
        if (!tab)
            return nullptr;
        home->selectBottomBtn(tab.get());
        return home;
    };
}

// A title longer than any row: the rows must end it with an ellipsis.
constexpr const char* kLongTitle = "与设计组一起评审新版日历的全部界面、交互细节和下一季度的发布计划";

// A local time in December 2012, the month of the sweep's today: at(21, 14) is 14:00 on the 21st.
// Month and year are fixed, so a day past 31 is not meant to be passed.
NSDate at(int day, int hour)
{
    return localTime(2012, 12, day, hour);
}

// Stores a schedule and then expands it, the two steps taking the same object. It returns nothing
// because ASSERT_TRUE needs a void function. A failed assertion leaves this function alone, so the
// seed that called it goes on with its next schedule.
void storeSchedule(SweepWorld& world, const char* title, NSDate start, const char* location)
{
    // The schedule goes into the first calendar that can be edited; with none, its calendar id is
    // 0.
    auto calendars = CalendarManager::defaultManager().listEditableCalendars();
    Schedule s;
    s.title = title;
    s.location = location;
    s.description = "带上上次的会议纪要";
    s.calendarId = calendars.empty() ? 0 : calendars.front()->ID;
    s.startTime = start;
    s.duration = 3600;
    s.repeatFrequency = 1;
    // Storing comes first: the expansion works on s as it stands after createSchedule, and the
    // lookup further down searches by s.ID, which has to be the stored one by then.
    ASSERT_TRUE(CalendarManager::defaultManager().createSchedule(s)) << title;
    ASSERT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(s, ExpandRepeatSchedule::kExpandCreate));
    // The first schedule stored stays the world's. In the "schedules" fixture that is 项目评审 on the
    // 21st at 14:00, and the three after it leave the pointer alone, so putting another call ahead
    // of it changes what the editors open with. The record is read back from the manager instead
    // of being copied from s.
    if (!world.schedule)
        world.schedule = CalendarManager::defaultManager().findSchedule(s.ID);
}

}

// The fixtures, built at the first call and kept for the process. The name is the key that the
// screens' entries use, letter for letter, so a renamed fixture must be renamed there too. A seed
// returns nothing, which lets it use ASSERT_TRUE; a failed one shows as a failure of the running
// test, not as a result.
const std::vector<SweepFixture>& sweepFixtures()
{
    static const std::vector<SweepFixture> fixtures {
        { "schedules",
            [](SweepWorld& world) {
                // Around the clock's today (2012-12-21): the month, week,
                // day, list and count-down screens all show some.
                storeSchedule(world, "项目评审", at(21, 14), "三楼会议室");
                // Today, so that the list, day and week rows show it too.
                storeSchedule(world, kLongTitle, at(21, 9), "");
                storeSchedule(world, "冬至聚餐", at(21, 18), "老地方");
                storeSchedule(world, "复诊", at(24, 9), "");
                // As the editors tell the first screen after a save.
                NSNotificationCenter::defaultCenter().postNotificationName("refreshMonthView");
            } },
        { "holiday flags",
            [](SweepWorld& world) {
                // New Year 2013 as the flags download gives it: three days
                // off (1, 休) and the weekend after worked (2, 班).
                world.app.setHolidayFlagDict(ValueDictionary { { "2013-01-01", Value(1) },
                    { "2013-01-02", Value(1) }, { "2013-01-03", Value(1) }, { "2013-01-05", Value(2) },
                    { "2013-01-06", Value(2) } });
            } },
        { "note",
            [](SweepWorld& world) {
                Note note;
                note.title = "周五前交季度报告";
                note.priority = 1;
                // Midnight at the start of 28 December 2012, a Friday, which agrees with the
                // title's "before Friday" and lies a week after the sweep's today.
                note.deadline = at(28, 0);
                ASSERT_TRUE(world.app.noteManager()->createNote(note));
                // Read back by the uuid the note carries after it was stored, so the note editor
                // is opened with the manager's record and not with the local one, which ends with
                // this lambda.
                world.note = world.app.noteManager()->findNoteByUUID(note.uuid.value_or(""));
            } },
        { "birthday",
            [](SweepWorld& world) {
                // The object that is stored is also the one kept, in contrast to the schedule and
                // the note, which are read back. Whatever createBirthday writes into it is
                // therefore seen by the screens too.
                auto birthday = std::make_shared<Birthday>();
                birthday->name = "王小明";
                // The day and month fall four days after the sweep's today, 21 December.
                birthday->birthdayDateTime = localTime(1985, 12, 25);
                birthday->calendarType = "S";
                // If this fails the lambda returns here and the world's birthday stays unset,
                // though seedFixtures still counts the fixture as seeded.
                ASSERT_TRUE(PluginDataManager::defaultManager().createBirthday(*birthday));
                world.birthday = birthday;
            } },
        { "safe period",
            [](SweepWorld&) {
                // Nothing of this is put into the world: the screens that name this fixture are
                // opened by name or default-constructed and are handed no settings by their
                // openers.
                SafePeriod settings;
                settings.daysOfMenstrualCycle = 28;
                settings.daysOfMenstrualPeriod = 5;
                // 28 days from 3 December is 31 December, so the sweep's today, the 21st, is day
                // 19 of a cycle that is still running.
                settings.lastMenstrualDate = at(3, 0);
                settings.showInCalendar = true;
                ASSERT_TRUE(PluginDataManager::defaultManager().createSafePeriod(settings));
                // The safe days marked with the umbrella, chosen as the
                // legend's chooser stores it: its ink reaches its box's
                // edges, where the stock life buoy leaves a margin.
                NSUserDefaults::standardUserDefaults().setObject(
                    Value("sp_safe_icon_parachute.png"), "sp_safe_period");
            } },
        { "constellation",
            [](SweepWorld& world) {
                // Shared because the world keeps the person after the seed ends; the setting
                // screen's opener passes it to setCon.
                auto person = std::make_shared<Constellation>();
                person->name = "小红";
                person->xingzuo = "射手座";
                person->show = true;
                ASSERT_TRUE(PluginDataManager::defaultManager().createConstellation(*person));
                world.constellation = person;
            } },
        { "friend",
            [](SweepWorld& world) {
                // No data manager is called here: the friend is held by the world, so a screen
                // that is to show it must be handed it by its opener, as setFrd and initParams do.
                world.person = std::make_shared<Friend>();
                world.person->setShowName("小李");
                world.person->setFollowingId(2001);
                world.person->description = "大学同学";
            } },
        { "car",
            [](SweepWorld& world) {
                // As with the birthday, the stored object itself is kept for the world, and
                // AddCarViewController is opened to edit it. The other screen that names this
                // fixture is opened by its name alone.
                auto car = std::make_shared<CarInformation>();
                car->licensePlates = "京A12345";
                car->description = "家里的车";
                car->iconId = 1;
                ASSERT_TRUE(PluginDataManager::defaultManager().createCar(*car));
                world.car = car;
            } },
    };
    return fixtures;
}

// Runs the named seeds in the order given. An unknown name ends the work with false, and the names
// before it stay seeded. True means that the names were known, not that the seeds' assertions
// held.
bool seedFixtures(SweepWorld& world, const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        // Several screens can share a world: once "schedules" is seeded, a later screen asking for
        // { "schedules", "note" } adds just the note. Running a seed again would store its records
        // a second time.
        if (world.seeded.contains(name))
            continue;
        const auto& fixtures = sweepFixtures();
        auto found = std::find_if(fixtures.begin(), fixtures.end(), [&](const auto& f) { return f.name == name; });
        if (found == fixtures.end())
            return false;
        found->seed(world);
        // Marked whether or not an assertion in the seed failed, so a failed seed is not tried
        // again in the same world.
        world.seeded.insert(name);
    }
    return true;
}

// The table of screens, built once. The plain entries go by position: class name, fixtures,
// opener, how it is shown, and last the reason for not opening it. Entries with a raise step name
// their fields instead, which lets them leave out those in between, but C++ still wants them in
// the order of their declaration. An opener's captures live as long as the table.
const std::vector<SweptScreen>& sweptScreens()
{
    using enum SweepShown;
    // Entries with a reason have an empty opener, and calling an empty std::function throws, so
    // the reason or the opener has to be checked before the call. Their Pushed is there because
    // the reason comes after it by position, not because they are shown that way.
    static const char* const kBase = "a base class: its screens are swept one by one";
    static const std::vector<SweptScreen> screens {
        // The first screen, its pages and the side menu, as launched.
        { "MasterViewController", { "schedules" },
            [](SweepWorld& world) -> std::shared_ptr<UIViewController> {
                // Called for its effect: an earlier entry may have left another page chosen, and
                // this goes back to the first. Its nullptr also covers a missing first screen, so
                // the front of the stack can be taken below without a check.
                if (!page(0)(world))
                    return nullptr;
                return world.app.navigationController()->viewControllers().front();
            },
            InPlace },
        { "ListViewController", { "schedules" }, page(1), InPlace },
        { "DayViewController", { "schedules" }, page(2), InPlace },
        { "WeekViewController", { "schedules", "holiday flags" }, weekPage(2), InPlace },
        { "RightSideViewController", {},
            [](SweepWorld& world) -> std::shared_ptr<UIViewController> {
                // The side menu belongs to the first screen, so without that screen there is
                // nothing to open.
                auto* master = masterOf(world);
                if (!master)
                    return nullptr;
                // The menu is revealed before its controller is asked for, and since it is then
                // already in the window the entry is InPlace.
                master->revealRightSidebar();
                return master->rightSidebarViewController();
            },
            InPlace },
        { "CountDownViewController", { "schedules" }, byName("CountDownViewController") },
        { "AddViewController", { "schedules" },
            prepared<AddViewController>([](AddViewController& s, SweepWorld& w) { s.setSchedule(w.schedule); }),
            Presented },
        { "AddNoteViewController", { "note" },
            prepared<AddNoteViewController>([](AddNoteViewController& s, SweepWorld& w) { s.setNote(w.note); }),
            Presented },
        { "NoteListViewController", { "note" }, byName("NoteListViewController") },
        { "NoteSettingViewController", {}, byName("NoteSettingViewController") },
        { "SearchViewController", { "schedules", "note" }, byName("SearchViewController") },
        { "ScheduleNoteViewController", {}, make<ScheduleNoteViewController>() },
        { "RepeatSettingViewController", {}, make<RepeatSettingViewController>() },
        { "RepeatTypeListViewController", {}, make<RepeatTypeListViewController>() },
        { "AlarmSelectViewController", {}, make<AlarmSelectViewController>() },
        { "CalendarSelectViewController", {}, make<CalendarSelectViewController>() },
        { "LocationSetViewController", {}, make<LocationSetViewController>() },
        { "MapViewController", {}, make<MapViewController>() },
        { "CityListViewController", {}, make<CityListViewController>() },
        { "TimePickerViewController", {}, make<TimePickerViewController>() },
        { "WeekdayPickerViewController", {}, make<WeekdayPickerViewController>() },
        { "MonthPickerViewController", {}, make<MonthPickerViewController>() },
        { .className = "SettingsViewController",
            .open = byName("SettingsViewController"),
            .raise =
                [](SweepWorld&, UIViewController& screen) -> std::shared_ptr<UIView> {
                    // The sheet an export ends with, naming where the file is.
                    static_cast<SettingsViewController&>(screen).mailOrOpenExportedCSVFile(
                        ExportToCSVFile::exportFilePath(NSDate::date()));
                    // There is no view of its own to hand back here, in contrast to the
                    // constellation chooser below. The step passes a path made for the current
                    // date and does not ask for an export first.
                    return nullptr;
                } },
        { "ThemeViewController", {}, make<ThemeViewController>() },
        { "AboutViewController", {}, byName("AboutViewController") },
        { "FeedbackViewController", {}, byName("FeedbackViewController") },
        { "PasswordSettingViewController", {}, byName("PasswordSettingViewController") },
        { "PasswordViewController", {}, make<PasswordViewController>(), Presented },
        { "AlarmSettingViewController", {}, make<AlarmSettingViewController>() },
        { "UISyncClientViewController", {}, make<UISyncClientViewController>() },
        { "AccountManagerViewController", {}, byName("AccountManagerViewController") },
        { "EditAccountViewController", {}, byName("EditAccountViewController") },
        { "SwitchDaymarkAccountViewController", {}, byName("SwitchDaymarkAccountViewController") },
        { "MultiCalViewController", {}, byName("MultiCalViewController") },
        { "CalendarManagerViewController", {}, make<CalendarManagerViewController>() },
        { "ColorPaletteViewController", {}, make<ColorPaletteViewController>() },
        { "ImportEKEventViewController", {}, make<ImportEKEventViewController>() },
        { "ImportEKEventDescViewController", {}, make<ImportEKEventDescViewController>() },
        { "InvitationViewController", {}, make<InvitationViewController>() },
        { "ToolsMgrViewController", {}, make<ToolsMgrViewController>() },
        { "RecommendViewController", {}, make<RecommendViewController>() },
        { "BirthdayViewController", { "birthday" }, byName("BirthdayViewController") },
        { "BirthdayViewController2", { "birthday" }, byName("BirthdayViewController2") },
        { "BirthdayMenuViewController", {}, make<BirthdayMenuViewController>() },
        { "BirthdayDetailViewController", { "birthday" },
            prepared<BirthdayDetailViewController>(
                [](BirthdayDetailViewController& s, SweepWorld& w) { s.setBirthday(w.birthday); }) },
        { "BirthdayImportViewController", {}, byName("BirthdayImportViewController") },
        { "BirthdayImportListViewController", {}, byName("BirthdayImportListViewController") },
        { "BirthdayImportSettingViewController", {}, byName("BirthdayImportSettingViewController") },
        { "BirthdayImportSucceedViewController", {}, byName("BirthdayImportSucceedViewController") },
        { "FestivalsViewController", {}, byName("FestivalsViewController") },
        { "FestivalDetailViewController", {}, make<FestivalDetailViewController>() },
        { "FestivalSettingViewController", {}, make<FestivalSettingViewController>() },
        { "AlmanacHomeViewController", {}, byName("AlmanacHomeViewController") },
        { "LuckyDayViewController", {},
            [](SweepWorld&) -> std::shared_ptr<UIViewController> {
                auto home = AlmanacHomeViewController::create();
                // The result is dropped: the call is there to have the home's view loaded before
                // the handler below works on it, which touching a real button would imply.
                home->view();
                // The handler is called directly, with no button as its sender. It turns the home
                // to the lucky day tab, and the home is what is handed back, though the entry
                // bears the tab's class name.
                home->luckBtnTouchDown(nullptr);
                return home;
            } },
        { "DateCalcViewController", {}, byName("DateCalcViewController") },
        { "CalcDateViewController", {}, dateTool(1) },
        { "CalcWeekdayViewController", {}, dateTool(2) },
        { "CalcSLViewController", {}, dateTool(3) },
        { "TrailNumberLimitViewController", { "car" }, byName("TrailNumberLimitViewController") },
        { "TrailNumberLimitSearchViewController", {}, make<TrailNumberLimitSearchViewController>() },
        { "AddCarViewController", { "car" },
            prepared<AddCarViewController>([](AddCarViewController& s, SweepWorld& w) { s.setCar(w.car); }) },
        { "SafePeriodViewController", { "safe period" }, byName("SafePeriodViewController") },
        { "SafePeriodChartViewController", { "safe period" }, make<SafePeriodChartViewController>() },
        { "SafePeriodNoteViewController", { "safe period" }, byName("SafePeriodNoteViewController") },
        { "SafePeriodHelpViewController", {}, byName("SafePeriodHelpViewController") },
        { "SafePeriodSettingViewController", { "safe period" }, byName("SafePeriodSettingViewController") },
        { "SafePeriodPeriodSettingViewController", { "safe period" }, byName("SafePeriodPeriodSettingViewController") },
        { "SafePeriodPluginSettingViewController", { "safe period" }, byName("SafePeriodPluginSettingViewController") },
        { "SafePeriodAlarmSettingViewController", { "safe period" }, make<SafePeriodAlarmSettingViewController>() },
        { "SafePeriodPrivacySettingViewController", { "safe period" }, make<SafePeriodPrivacySettingViewController>() },
        { "ConstellationViewController", { "constellation" }, byName("ConstellationViewController") },
        { "ConstellationLuckToldViewController", { "constellation" }, make<ConstellationLuckToldViewController>() },
        { .className = "ConstellationSettingViewController",
            .fixtures = { "constellation" },
            .open = prepared<ConstellationSettingViewController>(
                [](ConstellationSettingViewController& s, SweepWorld& w) { s.setCon(w.constellation); }),
            .raise =
                [](SweepWorld&, UIViewController& screen) -> std::shared_ptr<UIView> {
                    // The twelve signs' chooser, as the sign button opens it.
                    auto& setting = static_cast<ConstellationSettingViewController&>(screen);
                    // The cast is not checked at run time. It holds because the screen passed in
                    // is the one this same entry's opener made; changing the opener's class means
                    // changing this too.
                    setting.constellationBtnTapped();
                    // Asked for after the tap, since it is the tap that opens the chooser. The
                    // view is handed back so that the caller can get at it beside the screen.
                    return setting.shownChooser();
                } },
        { "FeedViewController", {}, byName("FeedViewController") },
        { "FeedDetailedViewController", {}, byName("FeedDetailedViewController") },
        { "CategoryFeedViewController", {}, byName("CategoryFeedViewController") },
        { "TagViewController", {}, byName("TagViewController") },
        { "FollowUsSpecialViewController", {}, make<FollowUsSpecialViewController>() },
        { "SimpleWebViewController", {}, make<SimpleWebViewController>() },
        { "RetweetViewController", {},
            [](SweepWorld&) {
                // The text is written out to match the 冬至聚餐 schedule of the 21st at 18:00, so the
                // screen has something to show without needing the "schedules" fixture.
                return RetweetViewController::initWithAccountName("新浪微博", "冬至聚餐 12月21日 18:00");
            } },
        { "CityPickerView", {}, make<CityPickerView>() },
        { "CityViewController", {}, make<CityViewController>() },
        { "FriendListViewController", {}, byName("FriendListViewController") },
        { "FriendAddViewController", { "schedules", "friend" },
            [](SweepWorld& world) -> std::shared_ptr<UIViewController> {
                // The registry hands back a plain UIViewController, and initParams needs the
                // editor's own type. The cast also passes a nullptr through, so one check covers
                // both a missing screen and one of another class.
                auto editor = std::dynamic_pointer_cast<FriendAddViewController>(
                    ViewControllerRegistry::shared().controllerWithClassName("FriendAddViewController"));
                if (!editor)
                    return nullptr;
                // The schedule is dereferenced here without a check, so "schedules" must have been
                // seeded and have stored at least one. The parameters are set before the editor
                // goes into its container.
                editor->initParams(world.schedule->calendarId, world.person, world.schedule, at(24, 0));
                // What is handed back is the container, not the editor: code that looks for a
                // FriendAddViewController has to look inside it.
                return std::make_shared<UINavigationController>(editor);
            },
            Presented },
        { "FriendFindViewController", {}, byName("FriendFindViewController") },
        { "FriendDetailViewController", { "friend" },
            prepared<FriendDetailViewController>(
                [](FriendDetailViewController& s, SweepWorld& w) { s.setFrd(w.person); }) },
        { "FriendDetailNote", {}, make<FriendDetailNote>() },
        { "FriendCalendarViewController", {}, make<FriendCalendarViewController>() },
        { "AddCommentViewController", {}, make<AddCommentViewController>() },
        { "ShareToOthersViewController", {}, make<ShareToOthersViewController>() },
        { "ContactsPickerViewController", {}, make<ContactsPickerViewController>() },
        { "WeiboFriendListViewControllerV2", {}, make<WeiboFriendListViewControllerV2>() },
        { "EKEventViewController", {}, make<EKEventViewController>() },
        { "CustomEKEventViewController", {}, make<CustomEKEventViewController>() },
        { "EventEditScreen", {}, make<EKEventEditViewController>(), Presented },
        { "CustomEKEventEditViewController", {}, make<CustomEKEventEditViewController>(), Presented },
        { "MFMailComposeViewController", {}, make<MFMailComposeViewController>(), Presented },
        { "MFMessageComposeViewController", {}, make<MFMessageComposeViewController>(), Presented },
        // Not opened on their own.
        { "UIViewController", {}, {}, Pushed, "the base of every screen" },
        { "MonthViewController", {}, {}, Pushed, "the first screen's first page: swept with MasterViewController" },
        { "AlmanacViewController", {}, {}, Pushed, "the almanac's first tab: swept with AlmanacHomeViewController" },
        { "DayCountViewController", {}, {}, Pushed, "the date tools' first tab: swept with DateCalcViewController" },
        { "UINavigationController", {}, {}, Pushed, "a container: the screens it holds are swept" },
        { "UINavViewController", {}, {}, Pushed, kBase },
        { "RevealSideViewController", {}, {}, Pushed,
            "the window's container of the first screen and the side menu, both swept" },
        { "CalendarScreen", {}, {}, Pushed, kBase },
        { "CalendarHeaderScreen", {}, {}, Pushed, kBase },
        { "ToolHostViewController", {}, {}, Pushed, kBase },
        { "SafePeriodSettingsTableScreen", {}, {}, Pushed, kBase },
        { "EKEventEditViewController", {}, {}, Pushed, "a navigation container: its form is swept as EventEditScreen" },
        { "ComposeScreen", {}, {}, Pushed, "the form of the mail and message composers, swept with them" },
    };
    return screens;
}

// Collects the names of the classes that derive, directly or through others, from
// UIViewController. It first notes the direct bases of the class declarations it finds in the
// text, then follows them until nothing is added. Names are kept without their namespace, so two
// classes of the same name count as one. Nothing is compiled: a class declared with struct or made
// by a macro is not seen. A root that cannot be opened makes the directory iterator throw.
std::set<std::string> controllerClassesInSources(const std::filesystem::path& sourceRoot)
{
    // "class Name [final] : public Base, private Other {", over lines too.
    static const std::regex declaration(R"(^class\s+(\w+)\s*(?:final\s*)?:([^{;]*)\{)");
    // Takes one base at a time, up to a comma or the end of the list, and keeps the last part of
    // its name. From " public Base, private ns::Other<int> " it gives Base and then Other: access
    // words, namespaces and template arguments fall away.
    static const std::regex base(R"((?:public|protected|private)?\s*(?:\w+::)*(\w+)\s*(?:<[^>]*>)?\s*(?:,|$))");
    std::map<std::string, std::set<std::string>> bases;
    // Matched by bare name at any depth. Controllers declared by the tests, or copied into build
    // and package folders, would otherwise be counted as screens of the application.
    const std::set<std::string> skipped { "tests", "build", "build-test", "node_modules", ".git" };
    // The iterator is written out instead of using a range-based loop because leaving out a
    // directory needs the iterator itself.
    for (auto it = std::filesystem::recursive_directory_iterator(sourceRoot); it != decltype(it) {}; ++it) {
        const auto name = it->path().filename().string();
        if (it->is_directory()) {
            // This has to be asked for before the loop's increment, which is what would step into
            // the directory. The root's own name is not tested, so a checkout that itself lies in
            // a folder named build is still read.
            if (skipped.contains(name) || name.starts_with("build") || name.starts_with("."))
                it.disable_recursion_pending();
            continue;
        }
        // Source files are read as well as headers, since a screen can be declared next to the
        // code that uses it.
        const auto extension = it->path().extension();
        if (extension != ".h" && extension != ".cpp")
            continue;
        // The whole file is taken at once because a declaration may run over several lines. A file
        // that cannot be opened yields an empty text and so adds nothing.
        std::ifstream file(it->path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        // The regular expression only sees each declaration's own text.
        for (auto at = source.find("class "); at != std::string::npos; at = source.find("class ", at + 6)) {
            // The nearest brace or semicolon tells a class body from a forward declaration. When
            // neither follows, no later declaration in this file can be complete, and the file is
            // done.
            const auto end = source.find_first_of("{;", at);
            if (end == std::string::npos)
                break;
            // The + 1 keeps the closing character: the expression insists on a brace, so "class
            // A;" drops out while "class A : public B {" passes.
            const std::string head = source.substr(at, end - at + 1);
            std::smatch match;
            // The search for a colon is cheap and spares most class words, such as template
            // parameters and forward declarations, the regular expression. An enum class with an
            // underlying type does get through and is noted with a base like int32_t; that does no
            // harm, as no controller is reached from it.
            if (head.find(':') == std::string::npos || !std::regex_search(head, match, declaration))
                continue;
            // Copied into a string of its own because the regex iterator keeps positions in the
            // text it walks; a temporary would be gone after the first step.
            const std::string list = match[2].str();
            for (std::sregex_iterator b(list.begin(), list.end(), base), none; b != none; ++b)
                bases[match[1].str()].insert((*b)[1].str());
        }
    }
    // The root of the search is itself part of the result, even when no class is found, and so it
    // has its own entry in the table.
    std::set<std::string> controllers { "UIViewController" };
    // Repeats until a pass adds nothing, since the map goes by name and not by descent. With A
    // derived from B and B from UIViewController, the first pass reaches A too early and adds only
    // B, the second adds A, and the third ends it. Names are added and not removed, so it comes to
    // an end even if bases form a circle.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [name, of] : bases) {
            // Names already in are passed over, so an insertion here is a new one and sets the
            // flag. The insertion stands left of the || so that it runs even when the flag is
            // already set; the other way round it would be skipped.
            if (!controllers.contains(name)
                && std::any_of(of.begin(), of.end(), [&](const auto& b) { return controllers.contains(b); }))
                grew = controllers.insert(name).second || grew;
        }
    }
    return controllers;
}

// Goes by the object and not by the reference's type: typeid of a polymorphic object gives its
// real class, so an AddViewController passed as a UIViewController is named as the former. For the
// friend editor's opener that is the navigation container it comes in.
std::string classNameOf(const UIViewController& controller)
{
    return bareClassName(typeid(controller));
}

}
