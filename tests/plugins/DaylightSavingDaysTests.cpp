#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/ui/UILabel.h"
#include "plugins/birthday/BirthdayViewController.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "tests/plugins/SafePeriodScreenSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;

// Days that the user sees are calendar days: in a zone with daylight
// saving the day of the change is 23 or 25 hours long and still one day.
struct ZoneCase {
    const char* name;
    const char* zone;
    int year;
    int month;
    int changeDay;
};
const ZoneCase kChanges[] = {
    { "New York, spring", "America/New_York", 2015, 3, 8 },
    { "New York, autumn", "America/New_York", 2014, 11, 2 },
    { "Berlin, spring", "Europe/Berlin", 2015, 3, 29 },
    { "Berlin, autumn", "Europe/Berlin", 2014, 10, 26 },
};

// 12:00 UTC on the 15th of the case's month: a wall-clock noon somewhere
// in that month in either zone.
double midMonth(const ZoneCase& c)
{
    NSDateComponents parts;
    parts.year = c.year;
    parts.month = c.month;
    parts.day = 15;
    parts.hour = 12;
    return NSCalendar(NSGregorianCalendar, NSTimeZone::timeZoneForSecondsFromGMT(0))
        .dateFromComponents(parts)
        .timeIntervalSince1970();
}

// The month grid shows each day of the month once, in order, from the
// weekday of the 1st on.
TEST(DaylightSavingDays, TheSafePeriodGridShowsEveryDayOnce)
{
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        test::SafePeriodScreens s(SkinManager::White, c.zone, midMonth(c));
        test::SafePeriodScreens::storeSettings(28, 5, localTime(c.year, c.month, 1));
        auto screen = s.push(std::make_shared<SafePeriodViewController>());
        ASSERT_EQ(screen->currentYear(), c.year);
        ASSERT_EQ(screen->currentMonth(), c.month);
        const int days = daysInMonth(localTime(c.year, c.month, 1));
        std::vector<std::string> shown;
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 7; ++column) {
                auto cell = screen->gridViewViewForRowColumnInSection(*screen->gridView(), row, column, 0);
                for (const auto& view : cell ? cell->subviews() : std::vector<std::shared_ptr<UIView>> {}) {
                    if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && !label->text().empty())
                        shown.push_back(label->text());
                }
            }
        }
        std::vector<std::string> expected;
        for (int day = 1; day <= days; ++day)
            expected.push_back(std::to_string(day));
        EXPECT_EQ(shown, expected);
    }
}

// The birthday count-down counts calendar days from today's date to the
// birthday's: the day after the change is 1, never "today".
TEST(DaylightSavingDays, TheBirthdayCountDownCountsCalendarDays)
{
    for (const auto& c : kChanges) {
        test::TestWorld world({ .timeZone = c.zone, .start = midMonth(c) });
        struct Step {
            int fromDay;
            int toDay;
            int days;
        };
        const Step steps[] = {
            { c.changeDay, c.changeDay, 0 },
            { c.changeDay, c.changeDay + 1, 1 },
            { c.changeDay - 1, c.changeDay + 1, 2 },
            { c.changeDay - 1, c.changeDay, 1 },
            { 1, 28, 27 },
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(c.name) + ", from the " + std::to_string(step.fromDay) + "th to the "
                + std::to_string(step.toDay) + "th");
            Birthday birthday;
            birthday.nextBirthdayDateTime = localTime(c.year, c.month, step.toDay);
            for (int hour : { 0, 9, 23 }) {
                EXPECT_EQ(
                    BirthdayListRows::daysUntilNextBirthday(birthday, localTime(c.year, c.month, step.fromDay, hour)),
                    step.days)
                    << "at " << hour << ":00";
            }
        }
    }
}

}
}
