/*
 * Drives the import screen over device calendars given as iCalendar text and compares the
 * schedules, instances, alarms and result message it leaves with what the text says. Most tests
 * fill the source, open the screen and call runImport, which taps, waits for the result alert,
 * keeps its message and dismisses it; the helpers that read counts then work from that kept
 * message. Files have to be in the source before the screen is opened, because opening it lists
 * the calendars. Schedules pile up in one store through a test, so the loops note the highest id
 * or the count beforehand and look only at what was added. The later tests cover the refusals, the
 * date pickers, the way in from the plugin and the look of the screens in each skin.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "accounts/EKEventManager.h"
#include "accounts/ImportEKEventDescViewController.h"
#include "accounts/ImportEKEventViewController.h"
#include "accounts/LocalCalendarManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/CalendarWalker.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/SkinManager.h"
#include "shell/TimePickerView.h"
#include "shell/UISyncAlertView.h"
#include "tests/support/ClockMover.h"
#include "tests/support/DateZones.h"
#include "tests/support/Dates.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/GeneratedCalendars.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/SystemZones.h"
#include "tests/support/TextContrast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

// Beijing wall-clock times as iCalendar text.
std::string at(const char* stamp)
{
    // The caller puts the property name and a semicolon in front and the line break behind:
    // "DTSTART;" + at("20121222T090000") gives DTSTART;TZID=Asia/Shanghai:20121222T090000.
    return std::string("TZID=Asia/Shanghai:") + stamp;
}

// One VEVENT for calendarText(). Most tests give only the first two fields and let the uid serve
// as the title, so that a stored schedule can be traced to its event by title.
struct Event {
    std::string uid;
    // The last line needs its own line break, because END:VEVENT is appended directly after this
    // text.
    std::string times; // DTSTART, DTEND and RRULE lines
    std::string summary { "" };
    // False leaves out SUMMARY and DESCRIPTION together, which is how the case without a title
    // gets neither title nor notes.
    bool titled { true };
};

// An event "soon" without a summary becomes SUMMARY:soon and DESCRIPTION:soon notes. An empty
// `events` still gives a well-formed calendar, which the picture test uses to have rows without
// anything to import.
std::string calendarText(const std::string& title, const std::vector<Event>& events, const char* type = "caldav")
{
    std::string text
        = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + title + "\r\nX-DAYMARK-CALENDAR-TYPE:" + type + "\r\n";
    for (const auto& e : events) {
        text += "BEGIN:VEVENT\r\nUID:" + e.uid + "\r\n";
        if (e.titled)
            text += "SUMMARY:" + (e.summary.empty() ? e.uid : e.summary) + "\r\nDESCRIPTION:" + e.uid + " notes\r\n";
        text += e.times + "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// The launched application (today 2012-12-21, so the screen's range is
// 2012-06-24 00:00 to 2013-06-19 00:00) over device calendars held in
// memory.
class ImportTest : public test::LaunchedScreenTest {
protected:
    // The member initializer of `source` has already run when this body does, so the world holds
    // the same object that the tests fill later through source->set().
    ImportTest() { w().world().setService<CalendarSource>(source); }

    CalendarManager& store() { return *app().calendarManager(); }

    // The screen is new on each call, so its range and its choice of calendars start from their
    // defaults; a test that needs other values sets them on the returned screen before
    // runImport().
    std::shared_ptr<ImportEKEventViewController> openImport()
    {
        return push(std::make_shared<ImportEKEventViewController>());
    }

    // Taps "Import" (the row, or the Pink skin's button) and waits for the
    // result; the number of items it reports, or -1 without a result.
    int runImport(ImportEKEventViewController& screen)
    {
        // The import row can lie below the visible part of the table, and a table view has cells
        // only for rows on show, so the row is scrolled into view and settled before its cell is
        // asked for.
        auto table = screen.navTableVw();
        auto path = NSIndexPath::indexPathForRow(0, ImportEKEventViewController::kImportSection);
        table->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Bottom, false);
        settle();
        if (screen.importBtn())
            host().tap(*screen.importBtn());
        else if (auto cell = table->cellForRowAtIndexPath(path))
            host().tap(*cell);
        else
            return -1;
        // Both conditions are needed: the alert has to be up and the progress view gone before the
        // import counts as finished.
        if (!waitFor([&] { return screen.shownAlert() && !screen.progressView(); }))
            return -1;
        auto alert = screen.shownAlert();
        EXPECT_EQ(alert->title(), L("Import calendar result"));
        // The count is found by building the localized sentence for 0 to 999 and comparing, so the
        // helper works in whatever language the strings are. The sentence must be the whole
        // message or be followed by a line break. A result of 1000 or more would come back as -1,
        // with its alert still up.
        for (int n = 0; n < 1000; ++n) {
            const std::string success = formatString(L("Success import %d items"), n);
            if (alert->message() == success || hasPrefix(alert->message(), success + "\n")) {
                // Kept before the alert is dismissed, for simplifiedInResult() and readInResult().
                // A run that returns -1 does not touch it, so it then still holds the message of
                // an earlier run.
                resultMessage = alert->message();
                if (!resultScreenshot.empty()) {
                    settle();
                    EXPECT_FALSE(test::writeScreenshot(host(), resultScreenshot).empty());
                }
                // Dismissing the alert matters for tests that import twice from one screen: an
                // alert left up would satisfy the wait of the next run at once.
                host().tap(*alert->buttons().at(0));
                settle();
                return n;
            }
        }
        return -1;
    }

    // The simplified count the last result named (0 when it named none).
    int simplifiedInResult() const
    {
        // Matches only when the sentence is the message's last line. The search starts at 1
        // because 0 stands for a message without such a line.
        for (int n = 1; n < 1000; ++n) {
            if (hasSuffix(resultMessage, "\n" + formatString(L("Simplified import %d items"), n)))
                return n;
        }
        return 0;
    }

    // The events the last result said were read (-1 when it said none).
    int readInResult() const
    {
        // Looked for anywhere after a line break, since further lines may follow it. 0 is a real
        // answer here, so the absence of the line needs -1 instead.
        for (int n = 0; n < 1000; ++n) {
            if (resultMessage.find("\n" + formatString(L("Read %d items"), n)) != std::string::npos)
                return n;
        }
        return -1;
    }

    // In order of id, so the schedule stored last is at the back and those of one import follow
    // one another in the order they were written.
    std::vector<std::shared_ptr<Schedule>> schedules()
    {
        std::vector<std::shared_ptr<Schedule>> found;
        for (const auto& id : w().mainColumn("SELECT id FROM schedule ORDER BY id"))
            found.push_back(store().findSchedule(std::stoull(id)));
        return found;
    }

    // The statement must give one row with one number; an empty result makes at(0) throw and fails
    // the test.
    std::size_t count(const std::string& sql) { return std::stoul(w().mainColumn(sql).at(0)); }

    // The instances of the schedules after the id `before` are the wanted
    // times (milliseconds, in order), each within `seconds` of its own.
    void expectStoredWithin(const std::string& before, const std::vector<std::int64_t>& wanted, int seconds)
    {
        // Both lists are compared position by position, so `wanted` must be sorted as the query
        // sorts. The sizes are asserted first, as the loop indexes both. With `seconds` 0 the
        // times must be equal; with 3600 each may be up to 3,600,000 ms away. `before` itself is
        // excluded.
        std::vector<std::int64_t> stored;
        for (const auto& stamp : w().mainColumn(
                 "SELECT time_stamp FROM schedule_instance WHERE schedule_id > " + before + " ORDER BY time_stamp"))
            stored.push_back(std::stoll(stamp));
        ASSERT_EQ(stored.size(), wanted.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            EXPECT_LE(std::llabs(stored[i] - wanted[i]), seconds * 1000LL) << i;
    }

    // Picks the range's dates as a user does: the end first, so that
    // neither is held back by the other.
    void pickRange(ImportEKEventViewController& screen, NSDate from, NSDate to)
    {
        // The screen holds an end before the start back to the start, and a start after the end
        // back to the end. For 1 to 10 January 2012 against the default start of 24 June 2012, the
        // first pick of the end stops at 24 June, the start then moves to 1 January, and the
        // second pick of the end reaches 10 January. For a range later than the default the first
        // pick already makes room and the last changes nothing.
        for (auto [row, date] : { std::pair { 1, to }, std::pair { 0, from }, std::pair { 1, to } }) {
            host().tap(*screen.navTableVw()->cellForRowAtIndexPath(
                NSIndexPath::indexPathForRow(row, ImportEKEventViewController::kRangeSection)));
            // The picker view exists only once the tap has been handled, and the next tap needs it
            // gone again, hence a settle before and after each confirmation.
            settle();
            auto picker = screen.timePickerVw();
            ASSERT_TRUE(picker);
            picker->datePicker()->setDate(date);
            picker->confirmBBItm()->trigger();
            settle();
        }
    }

    // Shared with the world, so setting a file here changes what the next opened screen finds.
    // Setting the same name again replaces the text, which lets the loops reuse "a.ics".
    std::shared_ptr<MemoryCalendarSource> source = std::make_shared<MemoryCalendarSource>();
    // The message of the last result that runImport() recognized, complete with its line breaks.
    std::string resultMessage;
    // Where runImport keeps a picture of the result, when named.
    std::string resultScreenshot;
};

// Each row is imported on its own in each of the zones, and the one schedule it adds is checked
// field by field. The expected values are written for Beijing and are carried to the other zones
// inside the loop.
TEST_F(ImportTest, EachEventBecomesOneScheduleShapedFromIt)
{
    // `start` is the first occurrence inside the screen's range, not DTSTART. The numbers of
    // repeatType in the table are 1 for daily, 7 weekly, 31 monthly, 365 yearly, and 29 and 354
    // for the lunar month and year; 0 is no repeat.
    struct Case {
        const char* name;
        std::string times;
        bool titled;
        NSDate start;
        bool allDay;
        std::int32_t duration;
        std::int32_t repeatType;
        std::int32_t frequency;
        // Only whether these are set is used below: the values are worked out afresh from the
        // start's day in each zone. Those in the table are what Beijing gives, with months counted
        // from 0, so "1" is February.
        std::optional<std::string> repeatDay, repeatMonth, repeatMonthDay;
        // Set only for the rule with an UNTIL. The daily rule with COUNT=30 has none, as a count
        // is not turned into a stop date.
        std::optional<NSDate> stop;
    };
    // The range begins on 24 June 2012. Every second Wednesday from 13 June gives 27 June as the
    // first inside it; 14 February 2012 lies before it, so the yearly event starts in 2013. The
    // lunar New Year of 23 January 2012 moves to 10 February 2013. 5 June 2012 is the 16th of a
    // leap month, and the next 16th is 4 July. An all-day DTEND is exclusive: 10 to 13 May covers
    // three days and is stored as two days' duration, from 09:00 on the 10th to 09:00 on the 12th,
    // while a single day gives 0.
    const Case cases[] = {
        { "weekly on Wednesdays, every second week, from the first occurrence in the range",
            "DTSTART;" + at("20120613T080000") + "\r\nDTEND;" + at("20120613T090000")
                + "\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\n",
            true, localTime(2012, 6, 27, 8), false, 3600, 7, 2, "WED", std::nullopt, std::nullopt, std::nullopt },
        { "yearly on 14 February",
            "DTSTART;" + at("20120214T190000") + "\r\nDTEND;" + at("20120214T210000") + "\r\nRRULE:FREQ=YEARLY\r\n",
            true, localTime(2013, 2, 14, 19), false, 7200, 365, 1, std::nullopt, "1", "14", std::nullopt },
        { "Chinese New Year, a lunar yearly rule",
            "DTSTART;" + at("20120123T100000") + "\r\nDTEND;" + at("20120123T120000")
                + "\r\nRRULE:RSCALE=CHINESE;FREQ=YEARLY\r\n",
            true, localTime(2013, 2, 10, 10), false, 7200, 354, 1, std::nullopt, "0", "1", std::nullopt },
        { "the 16th of three lunar months, the first a leap month",
            "DTSTART;" + at("20120605T200000") + "\r\nDTEND;" + at("20120605T210000")
                + "\r\nRRULE:RSCALE=CHINESE;FREQ=MONTHLY;COUNT=3\r\n",
            true, localTime(2012, 7, 4, 20), false, 3600, 29, 1, std::nullopt, std::nullopt, "16", std::nullopt },
        { "monthly on the 9th until a date",
            "DTSTART;" + at("20121009T100000") + "\r\nDTEND;" + at("20121009T100000")
                + "\r\nRRULE:FREQ=MONTHLY;UNTIL=20130309T020000Z\r\n",
            true, localTime(2012, 10, 9, 10), false, 0, 31, 1, std::nullopt, std::nullopt, "9",
            localTime(2013, 3, 9, 10) },
        { "daily, 30 times",
            "DTSTART;" + at("20121201T070000") + "\r\nDTEND;" + at("20121201T073000")
                + "\r\nRRULE:FREQ=DAILY;COUNT=30\r\n",
            true, localTime(2012, 12, 1, 7), false, 1800, 1, 1, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt },
        { "all day on 3 May", "DTSTART;VALUE=DATE:20130503\r\nDTEND;VALUE=DATE:20130504\r\n", true,
            localTime(2013, 5, 3, 9), true, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "all day over three days", "DTSTART;VALUE=DATE:20130510\r\nDTEND;VALUE=DATE:20130513\r\n", true,
            localTime(2013, 5, 10, 9), true, 2 * 86400, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "10:00 to 11:30", "DTSTART;" + at("20121224T100000") + "\r\nDTEND;" + at("20121224T113000") + "\r\n", true,
            localTime(2012, 12, 24, 10), false, 5400, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "no title", "DTSTART;" + at("20121225T100000") + "\r\nDTEND;" + at("20121225T100000") + "\r\n", false,
            localTime(2012, 12, 25, 10), false, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    // Looked up once, before any import: each schedule must go into this calendar, checked by both
    // its ID and its uuid.
    auto firstCalendar = EKEventManager::targetCalendar();
    ASSERT_TRUE(firstCalendar);
    // The table's wall times and rule fields are Beijing's. In every zone a
    // timed event keeps its instant and an all-day event its date (09:00 of
    // it in the zone it is saved in); the repeat's fields name the days of
    // the start in the device's zone, and the stop is the last occurrence as
    // the schedule places it there: the day the file's last occurrence
    // falls on moved as the start's day moved, at the start's wall time.
    // The oracle is the C library's reading of each zone.
    constexpr const char* kDayCodes[] = { "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT" };
    // Rounded, so that a fraction in the floating-point interval cannot make two equal whole
    // seconds differ.
    const auto secondsOf = [](NSDate date) { return static_cast<std::int64_t>(std::llround(date.timeIntervalSince1970())); };
    const test::SystemZone beijing("Asia/Shanghai");
    // Read before the loop changes the device's zone. 09:00 of 3 May in Beijing is 01:00 UTC,
    // which is still 2 May in New York, so a date taken inside the loop could be a day off.
    std::vector<CFGregorianDate> dates;
    for (const auto& c : cases)
        dates.push_back(getGregorianDate(c.start));
    for (const char* zone : test::kDateZones)
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const CFGregorianDate& date = dates[i];
        SCOPED_TRACE(std::string(c.name) + ", imported in " + zone);
        // Changed before the file is set and the screen opened, so the listing, the reading and
        // the storing all happen in the zone under test.
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(zone));
        source->set("a.ics", calendarText("Work", { { "e", c.times, "", c.titled } }));
        // Nothing is deleted between rounds. The count taken here proves that one schedule was
        // added, and all.back() is then the new one, as its id is the highest.
        const auto before = schedules().size();
        auto screen = openImport();
        ASSERT_EQ(runImport(*screen), 1);
        auto all = schedules();
        ASSERT_EQ(all.size(), before + 1);
        const Schedule& s = *all.back();
        EXPECT_EQ(s.title, c.titled ? "e" : "Default Title");
        EXPECT_EQ(s.description, c.titled ? std::optional<std::string>("e notes") : std::nullopt);
        // The two kinds behave in opposite ways: an all-day event keeps its date, so 09:00 is
        // taken anew in the current zone, while a timed event keeps its instant whatever the zone.
        EXPECT_EQ(s.startTime, c.allDay ? localTime(date.year, date.month, date.day, 9) : c.start);
        EXPECT_EQ(s.allDayEvent, c.allDay);
        EXPECT_EQ(s.duration, c.duration);
        EXPECT_EQ(s.repeatType, c.repeatType);
        EXPECT_EQ(s.repeatFrequency, c.frequency);
        // The start's day here, by the C library.
        const test::SystemZone here(zone);
        // The weekly row starts at 08:00 on Wednesday 27 June in Beijing, which is 00:00 UTC. In a
        // zone behind UTC that is still Tuesday the 26th, and the repeat day wanted there is TUE.
        const auto start = here.wallOf(secondsOf(c.start));
        const GregorianDay startDay { start.year, start.month, start.day };
        const bool lunarRule = c.repeatType == Schedule::kRepeatLunarYearly || c.repeatType == Schedule::kRepeatLunarMonthly;
        // Worked out for the solar rows as well, where it goes unused; only the lunar rules take
        // their month and day from it.
        const auto lunar = LunarCalendar::lunarDateOfDay(startDay);
        ASSERT_TRUE(lunar);
        // Adding 4 puts day number 0 on THU, the weekday of 1 January 1970. The extra 7 keeps days
        // before that in 0 to 6, since % gives a negative remainder for them: -5 leads to -1 and
        // then 6, SAT.
        const int weekday = static_cast<int>(((startDay.dayNumber() + 4) % 7 + 7) % 7);
        const auto field = [](bool present, int value) {
            return present ? std::optional<std::string>(std::to_string(value)) : std::nullopt;
        };
        EXPECT_EQ(s.repeatDay, c.repeatDay ? std::optional<std::string>(kDayCodes[weekday]) : std::nullopt);
        // The column counts months from 0, for the solar and the lunar calendar alike, hence the
        // subtraction; the day of the month below is stored as it is.
        EXPECT_EQ(s.repeatMonth, field(c.repeatMonth.has_value(), (lunarRule ? lunar->month : start.month) - 1));
        EXPECT_EQ(s.repeatMonthDay, field(c.repeatMonthDay.has_value(), lunarRule ? lunar->day : start.day));
        if (c.stop) {
            // The distance in days between start and stop is measured in Beijing and added to the
            // start's day here. For the monthly row it is 151 days, 9 October to 9 March; where
            // the start falls on 8 October, the stop must fall on 8 March.
            const auto startThere = beijing.wallOf(secondsOf(c.start));
            const auto lastThere = beijing.wallOf(secondsOf(*c.stop));
            const GregorianDay lastDay = GregorianDay::fromDayNumber(startDay.dayNumber()
                + GregorianDay { lastThere.year, lastThere.month, lastThere.day }.dayNumber()
                - GregorianDay { startThere.year, startThere.month, startThere.day }.dayNumber());
            // The stop takes the start's wall time here rather than a fixed number of seconds
            // after the start, because the zone's offset in March can differ from that in October.
            ASSERT_TRUE(s.repeatStopTime);
            EXPECT_EQ(secondsOf(*s.repeatStopTime),
                here.instantOf(lastDay.year, lastDay.month, lastDay.day, start.hour, start.minute))
                << "the stop at " << start.hour << ":" << start.minute << " of " << lastDay.year << "-"
                << lastDay.month << "-" << lastDay.day;
        }
        EXPECT_EQ(s.calendarId, firstCalendar->ID);
        EXPECT_EQ(s.calendarUuid, firstCalendar->uuid);
        EXPECT_EQ(s.syncState, "N");
        // One alarm at the start, of the editor's kind.
        auto alarms = store().findAlarmsOfSchedule(s.ID);
        ASSERT_EQ(alarms.size(), 1u);
        EXPECT_EQ(alarms.front()->beforeMinutes, 0);
        EXPECT_EQ(alarms.front()->alarmId, 2u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_expand WHERE schedule_id = " + std::to_string(s.ID)), 1u);
        // The screen is popped so that the next round opens a new one in its own zone.
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

// Covers the edges of the range, the collapse of a repeating event into one schedule, and a second
// run from the same screen.
TEST_F(ImportTest, TheRangeStartAndRunsDecideWhatIsImported)
{
    // An event that ends exactly at the range's start is left out, but one without length at that
    // same instant is in. The events of 1 June 2012 and July 2013 lie wholly outside, so three of
    // the six remain.
    source->set("a.ics",
        calendarText("Home",
            {
                { "ends at the start",
                    "DTSTART;" + at("20120623T220000") + "\r\nDTEND;" + at("20120624T000000") + "\r\n" },
                { "starts and ends at the start",
                    "DTSTART;" + at("20120624T000000") + "\r\nDTEND;" + at("20120624T000000") + "\r\n" },
                { "before the range",
                    "DTSTART;" + at("20120601T100000") + "\r\nDTEND;" + at("20120601T110000") + "\r\n" },
                { "after the range",
                    "DTSTART;" + at("20130701T100000") + "\r\nDTEND;" + at("20130701T110000") + "\r\n" },
                { "daily",
                    "DTSTART;" + at("20121201T070000") + "\r\nDTEND;" + at("20121201T073000")
                        + "\r\nRRULE:FREQ=DAILY;COUNT=30\r\n" },
                { "soon", "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" },
            }));
    // Sorted, so the comparisons do not depend on the order in which the import stores the events.
    const auto titles = [&] {
        std::vector<std::string> found;
        for (const auto& s : schedules())
            found.push_back(s->title.value_or(""));
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> once { "daily", "soon", "starts and ends at the start" };
    auto screen = openImport();
    // The default range reaches 180 days to each side of today: 21 December 2012 less 180 days is
    // 24 June 2012, and plus 180 days is 19 June 2013.
    EXPECT_EQ(screen->startDate(), localTime(2012, 6, 24));
    EXPECT_EQ(screen->endDate(), localTime(2013, 6, 19));
    // The daily event's 30 occurrences count once.
    EXPECT_EQ(runImport(*screen), 3);
    EXPECT_EQ(titles(), once);
    // Nothing is remembered between runs.
    EXPECT_EQ(runImport(*screen), 3);
    EXPECT_EQ(titles(),
        (std::vector<std::string> {
            "daily", "daily", "soon", "soon", "starts and ends at the start", "starts and ends at the start" }));
    // Every schedule has its instances and one alarm; the alarms are
    // queued for the alarm thread.
    for (const auto& s : schedules()) {
        SCOPED_TRACE(s->title.value_or(""));
        EXPECT_EQ(store().findAlarmsOfSchedule(s->ID).size(), 1u);
        EXPECT_GE(count("SELECT COUNT(*) FROM schedule_instance WHERE schedule_id = " + std::to_string(s->ID)), 1u);
    }
    // The daily event stops where the file says: its count is carried over.
    const auto daily = w().mainColumn("SELECT id FROM schedule WHERE title = 'daily'");
    // One per run. Only the first is counted below: 30 daily instances, 1 to 30 December, all
    // inside the range.
    ASSERT_EQ(daily.size(), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_instance WHERE schedule_id = " + daily.front()), 30u);
}

// What the device calendar shows of a file is what the imported schedules
// show: counts, weekdays in the device's zone, exclusions, moved and added
// occurrences; what a schedule cannot hold is said in the result.
TEST_F(ImportTest, ImportedSchedulesKeepWhatTheFileSays)
{
    // The files share one store and one name in the source. Each round therefore marks where its
    // own schedules begin and ends by popping its screen.
    for (const auto& file : test::deviceCalendarFiles()) {
        SCOPED_TRACE(file.name);
        source->set("a.ics", file.text);
        // IFNULL turns the NULL that MAX gives for an empty table into 0, so the later "id >
        // before" works on the first round too.
        const std::string before = w().mainColumn("SELECT IFNULL(MAX(id), 0) FROM schedule").at(0);
        auto screen = openImport();
        // A file that does not read whole says so on its row and in the
        // result; its whole events are imported.
        auto row = screen->navTableVw()->cellForRowAtIndexPath(
            NSIndexPath::indexPathForRow(0, ImportEKEventViewController::kCalendarSection));
        ASSERT_TRUE(row);
        auto note = std::dynamic_pointer_cast<UILabel>(row->viewWithTag(ImportEKEventViewController::kDamageNoteTag));
        // Checked both ways: a damaged file must have the note, and a whole one must not.
        ASSERT_EQ(note != nullptr, file.damage != EKCalendarDamage::None);
        if (note) {
            EXPECT_EQ(note->text(), LocalCalendarManager::damageText(*screen->calendars().at(0)));
        }
        // The longest word, of lost zones, is read whole on its row.
        if (file.name == "zone definitions lost to a NUL byte") {
            EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 4);
            EXPECT_FALSE(test::writeScreenshot(host(), "import_lost_zones.png").empty());
        }
        // Assigned on every round, so a picture asked for by one file is not overwritten by the
        // results of the files after it.
        resultScreenshot = hasPrefix(file.name, "events without a UID") ? "import_result_without_uid.png" : "";
        // Asserted, because the comparisons below assume that the import stored as many schedules
        // as the file's record lists.
        ASSERT_EQ(runImport(*screen), static_cast<int>(file.stored.size()));
        // `added` counts the schedules made beyond one per event that was read: one event stored
        // as a series and two single occurrences gives 3 stored, 2 added and 1 read.
        EXPECT_EQ(readInResult(), static_cast<int>(file.stored.size()) - file.added);
        EXPECT_EQ(simplifiedInResult(), file.simplified);
        // The sentence has to be there when something was left unread and absent when nothing was;
        // the check on repeats that were cut short works the same way.
        EXPECT_EQ(
            resultMessage.find(formatString(L("Damaged files left %d items unread"), static_cast<int>(file.unread)))
                != std::string::npos,
            file.unread > 0);
        EXPECT_EQ(resultMessage.find(formatString(L("Repeats of %d items worked out only to %d steps"),
                      static_cast<int>(file.cutShort), EKPredicate::kMaximumSteps))
                != std::string::npos,
            file.cutShort > 0);
        std::vector<std::shared_ptr<Schedule>> made;
        // Ordered by id and then compared by position, so file.stored has to list its entries in
        // the order the import writes them.
        for (const auto& id : w().mainColumn("SELECT id FROM schedule WHERE id > " + before + " ORDER BY id"))
            made.push_back(store().findSchedule(std::stoull(id)));
        ASSERT_EQ(made.size(), file.stored.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& want = file.stored[i];
            EXPECT_EQ(made[i]->title, want.title);
            EXPECT_EQ(made[i]->startTime, want.start);
            EXPECT_EQ(made[i]->repeatType, want.repeatType);
            EXPECT_EQ(made[i]->repeatDay.value_or(""), want.repeatDay);
            EXPECT_EQ(made[i]->repeatCount, want.repeatCount);
            // A negative duration in the file's record means that it is not compared.
            if (want.duration >= 0) {
                EXPECT_EQ(made[i]->duration, want.duration);
            }
            std::vector<NSDate> exceptDays;
            for (const auto& except : store().findExceptsOfSchedule(made[i]->ID))
                exceptDays.push_back(except->exceptDate.value_or(NSDate()));
            std::sort(exceptDays.begin(), exceptDays.end());
            EXPECT_EQ(exceptDays, want.exceptDays);
        }
        // A simplified series has other dates than the file by design, so it cannot be held
        // against the device calendar here. Files that list their occurrences are checked by the
        // next test, over more than one range.
        if (file.simplified == 0 && file.occurrences.empty()) {
            // Every occurrence the device calendar has in the range, and no
            // other, is an instance of an imported schedule.
            EKEventStore kit(w().world());
            // The query starts one second before the screen's range so that it also reaches an
            // event that merely touches the first instant. An all-day event is spread over its
            // days: one from the 10th to the 13th, end excluded, gives three stamps at 09:00.
            std::vector<std::int64_t> shown;
            for (const auto& event : kit.eventsMatchingPredicate(kit.predicateForEventsWithStartDate(
                     screen->startDate().dateByAddingTimeInterval(-1), screen->endDate(), {}))) {
                if (!event->allDay) {
                    shown.push_back(toMilliSecond(event->startDate));
                    continue;
                }
                // The store keeps an all-day event at 09:00 of each of its days.
                for (NSDate day = event->startDate; day < event->endDate; day = day.dateByAddingTimeInterval(86400))
                    shown.push_back(toMilliSecond(day.dateByAddingTimeInterval(9 * 3600)));
            }
            std::sort(shown.begin(), shown.end());
            expectStoredWithin(before, shown, file.seasonalShift);
        }
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

// Over the whole file and over a range that holds only its later
// occurrences (its last alone unless the row names another first), the
// device calendar shows the file's occurrences and the imported schedules
// store them, each on every day it is on; a simplified rule's own dates
// beside them are the row's.
TEST_F(ImportTest, EveryOccurrenceOfAFileIsImportedWhateverTheRange)
{
    // Files without listed occurrences have nothing to compare here and are skipped; the test
    // above covers those.
    for (const auto& file : test::deviceCalendarFiles()) {
        if (file.occurrences.empty())
            continue;
        const auto& last = file.occurrences.back();
        auto imports = file.imports;
        // Without rows of its own a file gets two imports: one from its first occurrence, with the
        // counts of the whole file, and one from its last, which must give a single schedule read
        // from a single event with nothing simplified.
        if (imports.empty()) {
            const int stored = static_cast<int>(file.stored.size());
            imports = { { 0, stored, stored - file.added, file.simplified }, { file.occurrences.size() - 1, 1, 1, 0 } };
        }
        for (const auto& range : imports) {
            // Whole days on both sides: from midnight of the chosen occurrence's day to the
            // midnight after the day the last one starts on. For a first occurrence at 10:00 on
            // the 5th and a last at 10:00 on the 19th that is the 5th to the 20th, 00:00.
            const NSDate from = getDatePart(file.occurrences.at(range.from).start);
            const NSDate to = getDatePart(last.start).dateByAddingTimeInterval(86400);
            SCOPED_TRACE(file.name + ", from occurrence " + std::to_string(range.from));
            source->set("a.ics", file.text);
            const std::string before = w().mainColumn("SELECT IFNULL(MAX(id), 0) FROM schedule").at(0);
            auto screen = openImport();
            pickRange(*screen, from, to);
            // Asserted before anything is compared, as the screen may hold a picked date back and
            // the expected lists would then be for another range.
            ASSERT_EQ(screen->startDate(), from);
            ASSERT_EQ(screen->endDate(), to);

            // Two expectations from one list: what the device calendar shows has one start for
            // each occurrence, while what is stored may have several days for one of them. An
            // occurrence with no `stored` days of its own counts as stored at its start.
            std::vector<NSDate> wantShown;
            std::vector<std::int64_t> wantStored;
            for (std::size_t i = range.from; i < file.occurrences.size(); ++i) {
                const auto& o = file.occurrences[i];
                wantShown.push_back(o.start);
                for (NSDate day : o.stored.empty() ? std::vector<NSDate> { o.start } : o.stored)
                    wantStored.push_back(toMilliSecond(day));
            }
            for (NSDate day : range.beside)
                wantStored.push_back(toMilliSecond(day));
            // The days of long occurrences and the dates in `beside` are appended out of order,
            // and expectStoredWithin() compares by position.
            std::sort(wantStored.begin(), wantStored.end());
            EKEventStore kit(w().world());
            std::vector<NSDate> shown;
            for (const auto& event : kit.eventsMatchingPredicate(
                     kit.predicateForEventsWithStartDate(from.dateByAddingTimeInterval(-1), to, {}))) {
                // Starting one second early also brings in events that end exactly at `from`. They
                // are dropped unless they start there too, which matches what the import takes at
                // the edge of its range.
                if (!(event->endDate == from && event->startDate != from))
                    shown.push_back(event->startDate);
            }
            EXPECT_EQ(shown, wantShown);

            ASSERT_EQ(runImport(*screen), range.schedules);
            EXPECT_EQ(readInResult(), range.read);
            EXPECT_EQ(simplifiedInResult(), range.simplified);
            expectStoredWithin(before, wantStored, file.seasonalShift);
            app().navigationController()->popViewControllerAnimated(false);
            settle();
        }
    }
}

// A New York Saturday and Sunday of every second week are a Sunday and a
// Monday here, in two weeks of this device: the stored rule gives other
// days than the file. The import holds what it stored against the file's
// occurrences: each one the schedule misses becomes a schedule of its own,
// and the dates the schedule gives beside them make the series count as
// simplified; no difference is silent.
TEST_F(ImportTest, TheImportHoldsEachStoredSeriesAgainstTheFilesOccurrences)
{
    // 20:00 in New York in January is 09:00 the next day in Beijing, so the Saturdays 12 and 26
    // January become Sundays 13 and 27, and the Sundays become Mondays 14 and 28. With weeks that
    // begin on Monday, the 13th and the 14th are in different weeks, so a rule for every second
    // week that starts on the 13th gives the 27th but neither Monday.
    source->set("a.ics",
        test::icsCalendar(test::icsEvent("ny", "周末课",
            "DTSTART;TZID=America/New_York:20130112T200000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;"
            "BYDAY=SA,SU;COUNT=4\r\n")));
    auto screen = openImport();
    EXPECT_EQ(runImport(*screen), 3) << "the series and the two occurrences it does not give";
    EXPECT_EQ(readInResult(), 1);
    EXPECT_EQ(simplifiedInResult(), 1);
    const std::vector<NSDate> occurrences { localTime(2013, 1, 13, 9), localTime(2013, 1, 14, 9),
        localTime(2013, 1, 27, 9), localTime(2013, 1, 28, 9) };
    std::vector<NSDate> stored;
    for (const auto& stamp : w().mainColumn("SELECT time_stamp FROM schedule_instance ORDER BY time_stamp"))
        stored.push_back(dateFromMilliSecond(std::stoll(stamp)));
    // Each real occurrence must be stored exactly once, by the series or by a single schedule.
    // Dates that the series gives beyond these four are not looked at here; they are what the
    // simplified count reports.
    for (NSDate occurrence : occurrences)
        EXPECT_EQ(std::count(stored.begin(), stored.end(), occurrence), 1) << fullStyleDateTime(occurrence);
    const auto made = schedules();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->repeatType, Schedule::kRepeatWeekly);
    // The series has the lowest id and the single schedules follow in order of date, each with the
    // event's own title and its hour of duration.
    for (std::size_t i : { 1u, 2u }) {
        EXPECT_EQ(made[i]->title, "周末课");
        EXPECT_EQ(made[i]->repeatType, Schedule::kRepeatNone);
        EXPECT_EQ(made[i]->duration, 3600);
    }
    EXPECT_EQ(made[1]->startTime, localTime(2013, 1, 14, 9));
    EXPECT_EQ(made[2]->startTime, localTime(2013, 1, 28, 9));
}

// A range that holds more occurrences than a view reads (19 daily series
// over three years, 20,805): every event is read and imported, and nothing
// is said to be left out.
TEST_F(ImportTest, AWideRangeIsReadWholeBeyondAViewsShare)
{
    // 1095 days from 1 January 2013 end on 31 December 2015, as none of the three years is a leap
    // year. The range picked below therefore holds every occurrence: 19 times 1095 is 20,805.
    std::vector<Event> events;
    for (int i = 0; i < 19; ++i) {
        events.push_back({ "daily-" + std::to_string(i),
            "DTSTART;" + at("20130101T080000") + "\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=1095\r\n" });
    }
    source->set("a.ics", calendarText("Home", events));
    auto screen = openImport();
    pickRange(*screen, localTime(2013, 1, 1), localTime(2016, 1, 1));
    EKEventStore kit(w().world());
    // The limit is raised on this query alone, to prove that the range really holds all the
    // occurrences. The import gets no such help from the test and has to read them all by itself.
    auto predicate = kit.predicateForEventsWithStartDate(screen->startDate(), screen->endDate(), {});
    predicate.occurrenceLimit = EKPredicate::kMaximumOccurrences;
    ASSERT_EQ(kit.eventsMatchingPredicate(predicate).size(), 19u * 1095u);
    EXPECT_EQ(runImport(*screen), 19);
    // The whole message is compared, so any further line, about simplified or unread events, would
    // fail the test.
    EXPECT_EQ(
        resultMessage, formatString(L("Success import %d items"), 19) + "\n" + formatString(L("Read %d items"), 19))
        << "nothing simplified, nothing left out";
    EXPECT_EQ(
        w().mainColumn("SELECT COUNT(*) FROM schedule WHERE title LIKE 'daily-%' AND repeat_count = 1095").at(0), "19");
}

// The files that froze the window and held the import's thread for good
// (a daily rule less an exclusion by the second on a day that never comes,
// daily series begun centuries ago or by the hundred, events whose daily
// rule never matches) are imported, each query of the import's reading
// within its budget of CPU time: the import ends with its result, and
// opening the import again lists the calendar at once.
TEST_F(ImportTest, FilesWhoseRulesFrozeTheImportAreImportedWithinTheirBudget)
{
    struct Case {
        std::string name;
        std::string text;
        int schedules; // what the result says it stored
    };
    // Has no X-WR-CALNAME line, unlike calendarText(); the test counts the listed calendars and
    // does not look at their titles.
    auto caldav = [](const std::string& events) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n" + events
            + "END:VCALENDAR\r\n";
    };
    // Spreads the starts over months, days and hours so that the series differ: number 13 begins
    // on 14 February at 11:00. Days stop at 28, so each month has them.
    auto daily = [](int count, int year, const std::string& rule) {
        std::string events;
        for (int i = 0; i < count; ++i) {
            events += test::icsEvent("d" + std::to_string(i), "值班" + std::to_string(i),
                test::beijing("DTSTART", year, 1 + i % 12, 1 + i % 28, 8 + i % 10) + "DURATION:PT1H\r\nRRULE:" + rule
                    + "\r\n");
        }
        return events;
    };
    // There is no 30 February. As an exclusion it removes nothing, so the first event is stored;
    // as the rule itself it gives no occurrence, so the hundred events of the last case leave
    // nothing to store and the result is 0.
    const Case cases[] = {
        { "a daily rule less a never-matching exclusion by the second",
            caldav(test::icsEvent("e", "晨会",
                test::beijing("DTSTART", 2012, 12, 1, 9) + test::beijing("DTEND", 2012, 12, 1, 10)
                    + "RRULE:FREQ=DAILY\r\nEXRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n")),
            1 },
        // Fewer series than froze the views: what each costs here is its
        // storing, not its walk.
        { "5 plain daily series begun in 1500", caldav(daily(5, 1500, "FREQ=DAILY")), 5 },
        { "5 daily series begun in 2000", caldav(daily(5, 2000, "FREQ=DAILY")), 5 },
        { "100 events whose daily rule never matches", caldav(daily(100, 2012, "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30")),
            0 },
    };
    // A checked build's steps are several times dearer; the walker looks
    // at its budget every few steps, and the kernel counts in ticks.
    const double most = EKPredicate::kImportWalkBudget * (readerSanitizedBuild() ? 4 : 1) * 1.5 + 0.3;
    // The upper bound allows half as much again as the budget, four times that in a sanitized
    // build, plus 0.3 s for the grain of the kernel's count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->set("a.ics", c.text);
        auto screen = openImport();
        ASSERT_EQ(screen->calendars().size(), 1u);
        // Reset after the screen has listed its calendars, so that the highest value read below
        // belongs to the import's own queries.
        CalendarWalker::resetQueryCpu();
        EXPECT_EQ(runImport(*screen), c.schedules) << "the import ends with its result";
        EXPECT_LE(CalendarWalker::mostQueryCpuSeconds(), most);
        app().navigationController()->popViewControllerAnimated(false);
        settle();
        // Taken after the first screen is gone. The file has not changed since, so opening the
        // screen again must list it without raising the count.
        const std::size_t started = readersStarted();
        auto again = openImport();
        EXPECT_EQ(again->calendars().size(), 1u);
        EXPECT_EQ(readersStarted(), started) << "the unchanged file is listed without a reader";
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

// The four refresh notifications must arrive on the main thread, once each and in this order, with
// the reload flags already set when the first of them arrives.
TEST_F(ImportTest, TheResultRefreshesTheViewsOnTheMainThread)
{
    source->set("a.ics",
        calendarText("Home",
            { { "soon", "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" } }));
    std::vector<std::string> heard;
    bool flagsSet = false;
    const std::vector<std::string> names { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView" };
    for (const auto& name : names) {
        // `name` is captured by value because the loop variable ends with its round; the rest is
        // captured by reference and must outlive the observers. All four are registered under
        // `this`, so one removeObserver() call ends them.
        NSNotificationCenter::defaultCenter().addObserver(this, name, [&, name](const NSNotification&) {
            EXPECT_TRUE(isMainThread());
            // The flags are read at the first notification only. A view may clear them while it
            // reloads, so a look after the import would prove nothing.
            if (heard.empty())
                flagsSet = app().shouldReloadListView() && app().shouldReloadMonthView();
            heard.push_back(name);
        });
    }
    // Cleared first, so that finding them set can only come from what happens after this point.
    app().setShouldReloadListView(false);
    app().setShouldReloadMonthView(false);
    auto screen = openImport();
    EXPECT_EQ(runImport(*screen), 1);
    // Has to happen before the test returns, since the observers hold references to its local
    // variables.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(heard, names);
    // Set before the views hear of it (they clear them as they reload).
    EXPECT_TRUE(flagsSet);
}

// Goes from all calendars chosen to a few switched off and then to none, on one screen, and checks
// which events reach the store.
TEST_F(ImportTest, TheChoiceOfCalendarsDecidesWhatIsRead)
{
    // Forty calendars of every type, each with one event.
    const char* types[] = { "local", "caldav", "exchange", "subscription", "birthday" };
    // The number is padded to two digits so that the names sort in numeric order, "c02" before
    // "c10". Row 33 is then calendar 33, whose event is "event33".
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "c%02d.ics", i);
        source->set(name,
            calendarText("日历" + std::to_string(i),
                { { "event" + std::to_string(i),
                    "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" } },
                types[i % 5]));
    }
    auto screen = openImport();
    auto& table = *screen->navTableVw();
    ASSERT_EQ(table.numberOfRowsInSection(ImportEKEventViewController::kCalendarSection), 40);
    // Calls the table's delegate method directly, as most of the forty rows are not on show and
    // cannot be tapped. Each call flips the choice, so calling it twice for one row restores it.
    auto choose = [&](int row) {
        screen->tableViewDidSelectRowAtIndexPath(
            table, NSIndexPath::indexPathForRow(row, ImportEKEventViewController::kCalendarSection));
    };
    // A tap on a shown row hides its check mark.
    auto first
        = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, ImportEKEventViewController::kCalendarSection));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->viewWithTag(ImportEKEventViewController::kCheckMarkTag)->isHidden());
    host().tap(*first);
    settle();
    EXPECT_FALSE(screen->isCalendarChosen(0));
    EXPECT_TRUE(first->viewWithTag(ImportEKEventViewController::kCheckMarkTag)->isHidden());

    // Off: beyond the 32nd as well.
    for (int row : { 1, 33, 39 })
        choose(row);
    // 40 less row 0, switched off by the tap, and rows 1, 33 and 39 leaves 36 calendars with one
    // event each.
    EXPECT_EQ(runImport(*screen), 36);
    std::vector<std::string> titles;
    for (const auto& s : schedules())
        titles.push_back(s->title.value_or(""));
    for (const char* left : { "event0", "event1", "event33", "event39" })
        EXPECT_EQ(std::count(titles.begin(), titles.end(), left), 0) << left;
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "event38"), 1);

    // Nothing chosen: a warning, nothing read or written.
    for (int row = 0; row < 40; ++row) {
        // Only rows that are still on are flipped; flipping the four that are already off would
        // choose them again.
        if (screen->isCalendarChosen(static_cast<std::size_t>(row)))
            choose(row);
    }
    screen->import();
    settle();
    ASSERT_TRUE(screen->shownAlert());
    EXPECT_EQ(screen->shownAlert()->title(), L("Warning"));
    EXPECT_EQ(screen->shownAlert()->message(), L("Please select one calendar at least"));
    EXPECT_FALSE(screen->progressView());
    // Still the 36 of the first import: the refused one has added nothing.
    EXPECT_EQ(schedules().size(), 36u);
}

// A chosen calendar whose file the reader could not read gave nothing:
// the result names it beside what was imported, as its row does.
TEST_F(ImportTest, TheResultNamesTheChosenCalendarsThatCouldNotBeRead)
{
    // `read` says whether a reader manages to read the calendar's file, `chosen` whether its row
    // stays switched on. The result should name those that are chosen but not read.
    struct Calendar {
        std::string title;
        bool read;
        bool chosen;
    };
    struct Case {
        const char* name;
        std::vector<Calendar> calendars;
        std::string said; // the result's last line; empty: no such line
    };
    // A calendar that could not be read is named only if it was chosen: in the third row two of
    // the three unread ones are, and they appear in the order of their rows. In the last row the
    // unread one is switched off, so the message has no such line.
    const Case cases[] = {
        { "every calendar read", { { "工作", true, true } }, "" },
        { "one not read", { { "家庭", true, true }, { "大日历", false, true } },
            "所选日历中1个未能读出（大日历），其事件未导入" },
        { "two not read, a third not chosen",
            { { "节日", false, true }, { "旧日历", false, false }, { "同事", false, true }, { "本周", true, true } },
            "所选日历中2个未能读出（节日、同事），其事件未导入" },
        { "the only one not read not chosen", { { "备份", false, false }, { "课程", true, true } }, "" },
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new source for each case, so that the screen lists only this case's calendars. `row`
        // in the file names keeps a mark left by an earlier case from applying to a file of this
        // one.
        auto files = std::make_shared<MemoryCalendarSource>();
        w().world().setService<CalendarSource>(files);
        auto nameOf = [&](std::size_t i) { return "r" + std::to_string(row) + "c" + std::to_string(i) + ".ics"; };
        // The calendars that cannot be read meet a reader that never
        // answers: it is ended at its deadline and the file is marked, so
        // that the import's own listing does not read it again.
        setHeldReaders("ics");
        std::vector<std::string> marks;
        for (std::size_t i = 0; i < c.calendars.size(); ++i) {
            if (c.calendars[i].read)
                continue;
            files->set(nameOf(i),
                calendarText(c.calendars[i].title,
                    { { "lost" + std::to_string(i), "DTSTART;" + at("20121222T090000") + "\r\n" } }));
            // The user default that appears once a file has been given up. The wait below is over
            // when each unread file of the case has its mark.
            marks.push_back("unreadable_calendar_file:" + nameOf(i));
        }
        if (!marks.empty()) {
            EKEventStore kit(w().world());
            // The listing waits for readers that do not answer, so the world's clock is moved on
            // meanwhile to bring their deadlines about.
            test::whileMovingToAwaitedMoments(w().clock(), [&] { return kit.calendars(); });
            ASSERT_TRUE(RunLoop::main().runUntil(
                [&] {
                    // The marks may be written after the listing has returned; the clock goes on
                    // by a second at each look until all of them are there.
                    w().clock().advance(1);
                    return std::all_of(marks.begin(), marks.end(), [](const std::string& key) {
                        return NSUserDefaults::standardUserDefaults().stringForKey(key).has_value();
                    });
                },
                test::kHangGuard));
        }
        setHeldReaders("");
        // Counts each readable calendar. In these cases each of those is also chosen and holds one
        // event, so this is both the number read and the number stored.
        int imported = 0;
        for (std::size_t i = 0; i < c.calendars.size(); ++i) {
            if (!c.calendars[i].read)
                continue;
            // Written only now, after the readers are no longer held, so that the good calendars
            // cannot be marked unreadable along with the others.
            files->set(nameOf(i),
                calendarText(c.calendars[i].title,
                    { { "event" + std::to_string(i),
                        "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" } }));
            ++imported;
        }
        auto screen = openImport();
        // Rows start out chosen, so one selection switches a row off. Row i is taken to be
        // calendar i, whose file name ends in c and that number.
        for (std::size_t i = 0; i < c.calendars.size(); ++i) {
            if (!c.calendars[i].chosen)
                screen->tableViewDidSelectRowAtIndexPath(*screen->navTableVw(),
                    NSIndexPath::indexPathForRow(static_cast<int>(i), ImportEKEventViewController::kCalendarSection));
        }
        EXPECT_EQ(runImport(*screen), imported);
        EXPECT_EQ(resultMessage,
            formatString(L("Success import %d items"), imported) + "\n" + formatString(L("Read %d items"), imported)
                + (c.said.empty() ? "" : "\n" + c.said));
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
        ++row;
    }
}

// Opening the import again lists the calendars at once from what their
// readers found before, while their files stay as they were: no reader
// starts, and each row says what it said. A file that changed is read
// again, alone.
TEST_F(ImportTest, OpeningTheImportAgainReadsOnlyTheFilesThatChanged)
{
    // One calendar per test file, damaged ones among them, so that the notes on the rows give
    // something to compare between visits.
    std::vector<std::string> names;
    for (const auto& file : test::deviceCalendarFiles()) {
        names.push_back("f" + std::to_string(names.size()) + ".ics");
        source->set(names.back(), file.text);
    }
    // Scrolls to each row before asking for its cell, as rows out of sight have none. A row
    // without a note gives an empty string, which keeps the list's positions equal to the rows.
    auto notes = [](ImportEKEventViewController& screen) {
        std::vector<std::string> said;
        for (std::size_t i = 0; i < screen.calendars().size(); ++i) {
            auto path = NSIndexPath::indexPathForRow(static_cast<int>(i), ImportEKEventViewController::kCalendarSection);
            screen.navTableVw()->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
            auto row = screen.navTableVw()->cellForRowAtIndexPath(path);
            auto note = row ? std::dynamic_pointer_cast<UILabel>(row->viewWithTag(ImportEKEventViewController::kDamageNoteTag))
                            : nullptr;
            said.push_back(note ? note->text() : "");
        }
        return said;
    };
    auto first = openImport();
    const auto said = notes(*first);
    ASSERT_EQ(said.size(), names.size());
    // At least three rows must carry a note; if none did, the comparisons below would pass on
    // empty strings alone.
    EXPECT_GT(std::count_if(said.begin(), said.end(), [](const std::string& text) { return !text.empty(); }), 2);
    app().navigationController()->popToRootViewControllerAnimated(false);
    settle();
    // Lets go of the first screen, so that the later visits cannot draw on anything it still
    // holds.
    first.reset();

    for (const char* visit : { "again", "once more" }) {
        SCOPED_TRACE(visit);
        const std::size_t started = readersStarted();
        auto screen = openImport();
        EXPECT_EQ(readersStarted(), started) << "no reader for a file read before";
        EXPECT_EQ(notes(*screen), said);
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }

    // The added line break changes the file's text but none of its events, so it is the change
    // itself that has to start the one reader.
    source->set(names[0], test::deviceCalendarFiles()[0].text + "\r\n");
    const std::size_t started = readersStarted();
    auto screen = openImport();
    EXPECT_EQ(readersStarted(), started + 1) << "the changed file alone";
    const auto after = notes(*screen);
    ASSERT_EQ(after.size(), said.size());
    // The changed file is the first row, and its note may differ after the new reading, so it is
    // left out; the other rows must say what they said before.
    EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), said.begin() + 1));
}

// A calendar's file larger than a reader may read (three gigabytes, sparse
// so that it costs the disk nothing) is refused by its size, unread: its
// row says so, the other calendar imports, and the result names it.
TEST_F(ImportTest, AFileTooLargeToReadIsNamedInTheResult)
{
    // Uses the source that reads a real folder in place of the one in memory, since the size in
    // question is that of a file on disk.
    auto files = std::make_shared<CalendarSource>(w().world());
    w().world().setService<CalendarSource>(files);
    ASSERT_TRUE(NSFileManager().createDirectoryAtPath(files->folder(), true));
    ASSERT_TRUE(writeToFile(std::string_view(calendarText("工作",
                                { { "event", "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" } })),
        files->folder() + "/a.ics", true));
    const std::string large = calendarText("大文件", { { "lost", "DTSTART;" + at("20121222T090000") + "\r\n" } });
    const std::string path = files->folder() + "/b.ics";
    ASSERT_TRUE(writeToFile(std::string_view(large), path, true));
    // Extends the file to 3,221,225,472 bytes without writing them. The cast comes before the
    // shift because 3 << 30 does not fit in a 32-bit int.
    ASSERT_EQ(::truncate(path.c_str(), off_t(3) << 30), 0);
    auto screen = openImport();
    ASSERT_EQ(screen->calendars().size(), 2u);
    // The row shows the calendar's own name although the file counts as too large, and the result
    // can then name it the same way.
    EXPECT_EQ(screen->calendars()[1]->title, "大文件");
    EXPECT_EQ(screen->calendars()[1]->damage, EKCalendarDamage::TooLarge);
    auto row = screen->navTableVw()->cellForRowAtIndexPath(
        NSIndexPath::indexPathForRow(1, ImportEKEventViewController::kCalendarSection));
    ASSERT_TRUE(row);
    auto note = std::dynamic_pointer_cast<UILabel>(row->viewWithTag(ImportEKEventViewController::kDamageNoteTag));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "文件有超长内容，只读");
    EXPECT_EQ(runImport(*screen), 1);
    EXPECT_EQ(resultMessage,
        formatString(L("Success import %d items"), 1) + "\n" + formatString(L("Read %d items"), 1) + "\n"
            + "所选日历中1个未能读出（大文件），其事件未导入");
    ::unlink(path.c_str());
}

// An event that was read but could not be stored must show up as the gap between two counts, 1
// read and 0 imported, and must leave no alarm or instance behind.
TEST_F(ImportTest, AStoreThatRefusesWritesCountsNothingAndGetsNoAlarm)
{
    source->set("a.ics",
        calendarText("Home",
            { { "soon", "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" } }));
    // The trigger aborts each insert into the schedule table, so the failure comes from the
    // database itself while the reading before it goes on as usual.
    w().shapeMainDatabase(
        { "CREATE TRIGGER refuse_schedules BEFORE INSERT ON schedule BEGIN SELECT RAISE(ABORT, 'refused'); END" });
    auto screen = openImport();
    resultScreenshot = "import_result_refused.png";
    // 0 and not -1: the import still ends with a result that says nothing was stored.
    EXPECT_EQ(runImport(*screen), 0);
    EXPECT_EQ(readInResult(), 1) << "the event that was read is not lost without a word";
    EXPECT_TRUE(schedules().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_alarm"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_instance"), 0u);
}

// Checks the refusal before an import starts: with no calendar to hold the schedules there is a
// message, no progress view and nothing stored.
TEST_F(ImportTest, WithoutACalendarInTheStoreNothingIsWritten)
{
    source->set("a.ics",
        calendarText("Home",
            { { "soon", "DTSTART;" + at("20121222T090000") + "\r\nDTEND;" + at("20121222T100000") + "\r\n" } }));
    // The list is fetched once and walked while its calendars are removed from the store. The
    // assertion after the loop makes sure that no target is left.
    for (const auto& calendar : store().listAllCalendars())
        ASSERT_TRUE(store().removeCalendar(calendar->ID));
    ASSERT_FALSE(EKEventManager::targetCalendar());
    auto screen = openImport();
    screen->import();
    settle();
    ASSERT_TRUE(screen->shownAlert());
    EXPECT_EQ(screen->shownAlert()->message(), L("No calendar to import into"));
    EXPECT_FALSE(screen->progressView());
    EXPECT_TRUE(schedules().empty());
}

// The source stays empty here. The section then has a single row that explains where device
// calendars come from, and the import button answers with the same text in a warning.
TEST_F(ImportTest, WithoutDeviceCalendarsTheScreenSaysWhereTheyComeFrom)
{
    // Pango measures the text here, so the checks on line heights below rest on real font metrics.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    const std::string said = ImportEKEventViewController::noCalendarsText();
    EXPECT_NE(said.find("DAYMARK_HOME/Calendars"), std::string::npos) << said;
    EXPECT_NE(said.find(".ics"), std::string::npos) << said;
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        app().setSkinIndex(skin.skin);
        auto screen = openImport();
        auto& table = *screen->navTableVw();
        ASSERT_EQ(table.numberOfRowsInSection(ImportEKEventViewController::kCalendarSection), 1);
        auto row = table.cellForRowAtIndexPath(
            NSIndexPath::indexPathForRow(0, ImportEKEventViewController::kCalendarSection));
        ASSERT_TRUE(row);
        std::shared_ptr<UILabel> shown;
        // The label is found by its text, and it must also sit inside the row, so the same words
        // elsewhere on the screen would not count.
        for (const auto& label : host().findAll<UILabel>()) {
            if (label->text() == said && label->isDescendantOfView(row.get()))
                shown = label;
        }
        ASSERT_TRUE(shown) << "the row says there are none and where they come from";
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 4);
        // Every line of the explanation is inside its row.
        EXPECT_LE(shown->sizeThatFits(CGSizeMake(shown->frame().size.width, 10000)).height, shown->frame().size.height);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("import_none_") + skin.name + ".png").empty());

        // Tapping the row chooses nothing; "Import" says the same, and
        // nothing is written.
        host().tap(*row);
        settle();
        EXPECT_FALSE(screen->shownAlert());
        auto importRow = NSIndexPath::indexPathForRow(0, ImportEKEventViewController::kImportSection);
        table.scrollToRowAtIndexPath(importRow, UITableViewScrollPosition::Bottom, false);
        settle();
        // A skin with an import button of its own is tapped there, any other on the row, just as
        // runImport() does; that helper is not used because it waits for a result, and this alert
        // is a warning.
        if (screen->importBtn())
            host().tap(*screen->importBtn());
        else
            host().tap(*table.cellForRowAtIndexPath(importRow));
        settle();
        ASSERT_TRUE(screen->shownAlert());
        EXPECT_EQ(screen->shownAlert()->title(), L("Warning"));
        EXPECT_EQ(screen->shownAlert()->message(), said);
        EXPECT_FALSE(screen->progressView());
        EXPECT_TRUE(schedules().empty());
        // The warning is dismissed before the screen is popped, so that the next skin starts
        // without it.
        host().tap(*screen->shownAlert()->buttons().at(0));
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    app().setSkinIndex(SkinManager::White);
}

// Each case opens a new screen and so starts from the default range of 24 June 2012 to 19 June
// 2013, and picks one date.
TEST_F(ImportTest, PickedDatesKeepTheStartBeforeTheEnd)
{
    struct Case {
        const char* name;
        // 0 picks the start and 1 the end. The same number is the row in the range section and the
        // type the picker reports.
        int row;
        NSDate picked;
        NSDate start, end;
    };
    // A date on the wrong side is not refused but moved to the other bound, and that bound stays
    // put: a start of 1 August 2013 becomes 19 June 2013, which leaves a range of no length.
    const Case cases[] = {
        { "a later start", 0, localTime(2012, 9, 1), localTime(2012, 9, 1), localTime(2013, 6, 19) },
        { "a start after the end becomes the end", 0, localTime(2013, 8, 1), localTime(2013, 6, 19),
            localTime(2013, 6, 19) },
        { "an earlier end", 1, localTime(2013, 1, 1), localTime(2012, 6, 24), localTime(2013, 1, 1) },
        { "an end before the start becomes the start", 1, localTime(2012, 1, 1), localTime(2012, 6, 24),
            localTime(2012, 6, 24) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openImport();
        auto path = NSIndexPath::indexPathForRow(c.row, ImportEKEventViewController::kRangeSection);
        host().tap(*screen->navTableVw()->cellForRowAtIndexPath(path));
        settle();
        auto picker = screen->timePickerVw();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->type(), c.row);
        // The picker must open on the date it is about to change, before any new date is set on
        // it.
        EXPECT_EQ(picker->datePicker()->date(), c.row == 0 ? screen->startDate() : screen->endDate());
        picker->datePicker()->setDate(c.picked);
        picker->confirmBBItm()->trigger();
        settle();
        EXPECT_EQ(screen->startDate(), c.start);
        EXPECT_EQ(screen->endDate(), c.end);
        // After the confirmation the screen has let go of the picker and the view has left its
        // parent; `picker` still holds the object, so it can be asked.
        EXPECT_FALSE(screen->timePickerVw());
        EXPECT_FALSE(picker->superview());
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

// Follows the way a user takes: the plugin pushes the introduction, and the introduction's first
// row pushes the import screen. The casts check the kind of screen on top after each step.
TEST_F(ImportTest, ThePluginEntryOpensTheIntroductionAndItsRowTheImport)
{
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "importcalendar" });
    ASSERT_EQ(plugins.size(), 1u);
    auto navigation = app().navigationController();
    // Compared with the depth after the plugin has opened, to show that exactly one screen was
    // pushed.
    const auto depth = navigation->viewControllers().size();
    plugins.front()->openPluginWithParams({}, navigation.get());
    settle();
    ASSERT_EQ(navigation->viewControllers().size(), depth + 1);
    auto intro = std::dynamic_pointer_cast<ImportEKEventDescViewController>(navigation->topViewController());
    ASSERT_TRUE(intro);
    auto row = intro->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(row);
    host().tap(*row);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ImportEKEventViewController>(navigation->topViewController()));
}

// Walks from the introduction to the import screen in each skin, checks that the text can be read
// and writes a picture of both. The calendars have no events, as nothing is imported here.
TEST_F(ImportTest, WritesPicturesOfBothScreensReadableInEverySkin)
{
    for (int i = 0; i < 3; ++i)
        source->set("c" + std::to_string(i) + ".ics", calendarText(i == 0 ? "工作" : i == 1 ? "家庭" : "节假日", {}));
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        app().setSkinIndex(skin.skin);
        auto navigation = app().navigationController();
        auto intro = std::make_shared<ImportEKEventDescViewController>();
        navigation->pushViewController(intro, false);
        settle();
        // Only the Pink skin has buttons for beginning and importing; the other skins use table
        // rows, so the way forward below depends on which of the two exists.
        EXPECT_EQ(intro->beginBtn() != nullptr, skin.skin == SkinManager::Pink);
        EXPECT_GE(test::expectAllTextReadable(host(), *intro->view()), 2);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("import_intro_") + skin.name + ".png").empty());
        if (intro->beginBtn())
            host().tap(*intro->beginBtn());
        else
            host().tap(*intro->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
        settle();
        auto screen = std::dynamic_pointer_cast<ImportEKEventViewController>(navigation->topViewController());
        ASSERT_TRUE(screen);
        // Switches the second calendar off, so that the picture shows rows with and without a
        // check mark.
        screen->tableViewDidSelectRowAtIndexPath(
            *screen->navTableVw(), NSIndexPath::indexPathForRow(1, ImportEKEventViewController::kCalendarSection));
        settle();
        EXPECT_EQ(screen->importBtn() != nullptr, skin.skin == SkinManager::Pink);
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 5);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("import_") + skin.name + ".png").empty());
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
    // Puts the White skin back once the last of the skins has been shown.
    app().setSkinIndex(SkinManager::White);
}

}
}
