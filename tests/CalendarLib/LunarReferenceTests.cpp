// The lunar calendar and the solar terms checked over their whole range
// against computations that share nothing with the year table or the term
// table: ICU's Chinese calendar, and an astronomical computation of new
// moons and of the Sun's apparent longitude with libnova (VSOP87 for the
// Sun, ELP 2000-82B for the Moon).

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "platform/foundation/SqliteDatabase.h"
#include "tools/DeltaT.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <libnova/libnova.h>
#include <memory>
#include <string>
#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <vector>

namespace daymark {
namespace {

constexpr double kJulianDayOf1970 = 2440587.5;
constexpr double kBeijingOffsetDays = 8.0 / 24.0;

// ---- The astronomical side (libnova) ----

double terrestrialTime(double julianDayUT)
{
    const double year = 2000.0 + (julianDayUT - 2451544.5) / 365.2425;
    return julianDayUT + tools::deltaTSeconds(year) / 86400.0;
}

// libnova gives the Sun and the Moon in ecliptic longitudes of the J2000
// equinox with nutation, and the Sun without aberration: carried to the
// equinox of date by the general precession in longitude (IAU 2006), and
// the Sun aberrated (20.49552" at 1 AU).
double precession(double jde)
{
    const double t = (jde - 2451545.0) / 36525.0;
    return (5028.796195 * t + 1.1054348 * t * t) / 3600.0;
}

double sunLongitude(double jde)
{
    ln_lnlat_posn position {};
    ln_get_solar_ecl_coords(jde, &position);
    ln_helio_posn geometric {};
    ln_get_solar_geom_coords(jde, &geometric);
    return position.lng + precession(jde) - 20.49552 / 3600.0 / geometric.R;
}

double moonLongitude(double jde)
{
    ln_lnlat_posn position {};
    ln_get_lunar_ecl_coords(jde, &position, 0);
    return position.lng + precession(jde);
}

double signedDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    if (degrees > 180.0)
        degrees -= 360.0;
    if (degrees <= -180.0)
        degrees += 360.0;
    return degrees;
}

// The moment (UT Julian day) at which the Sun's apparent longitude reaches
// a value, from a guess within a few days.
double momentOfSolarLongitude(double guess, double longitude)
{
    double jd = guess;
    for (int i = 0; i < 30; ++i) {
        const double step = signedDegrees(longitude - sunLongitude(terrestrialTime(jd))) / 0.98565;
        jd += step;
        if (std::fabs(step) < 1e-8)
            break;
    }
    return jd;
}

// The new moon nearest a guess within a week.
double newMoonNear(double guess)
{
    double jd = guess;
    for (int i = 0; i < 30; ++i) {
        const double tt = terrestrialTime(jd);
        const double step = -signedDegrees(moonLongitude(tt) - sunLongitude(tt)) / 12.19;
        jd += step;
        if (std::fabs(step) < 1e-8)
            break;
    }
    return jd;
}

double julianDayOf(const GregorianDay& day)
{
    return kJulianDayOf1970 + static_cast<double>(day.dayNumber());
}

GregorianDay beijingDayOf(double julianDay)
{
    return GregorianDay::fromDayNumber(
        static_cast<std::int64_t>(std::floor(julianDay + kBeijingOffsetDays - kJulianDayOf1970)));
}

// ---- ICU's side ----

// ICU's Chinese calendar in UTC+8, read at noon of each day.
class IcuChineseCalendar {
public:
    IcuChineseCalendar()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar.reset(icu::Calendar::createInstance(
            icu::TimeZone::createTimeZone("Etc/GMT-8"), icu::Locale("zh_CN@calendar=chinese"), status));
        if (U_FAILURE(status))
            m_calendar.reset();
    }

    bool valid() const { return m_calendar != nullptr; }

    LunarDate lunarDateOf(const GregorianDay& day)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime((static_cast<double>(day.dayNumber()) * 86400.0 + 4 * 3600.0) * 1000.0, status);
        // ICU counts extended years from 2637 BCE.
        LunarDate lunar { m_calendar->get(UCAL_EXTENDED_YEAR, status) - 2637, m_calendar->get(UCAL_MONTH, status) + 1,
            m_calendar->get(UCAL_DATE, status), m_calendar->get(UCAL_IS_LEAP_MONTH, status) != 0 };
        EXPECT_TRUE(U_SUCCESS(status));
        return lunar;
    }

private:
    std::unique_ptr<icu::Calendar> m_calendar;
};

// Where ICU's coarser astronomy puts a new moon or a principal term on the
// other side of Beijing midnight, its months differ from the national
// standard (GB/T 33661-2017). Each such span is listed with the lunar month
// it concerns, and the astronomical computation decides it.
struct IcuDeviation {
    const char* name;
    GregorianDay from;
    GregorianDay to;
    // The first day of the month as this calendar has it: a new moon falls
    // on it (Beijing time).
    GregorianDay monthStart;
    // For a leap month that ICU puts one month later: the longitude of the
    // principal term that falls just after the month ends (so the month has
    // none); 0 for a month start.
    double principalTerm;
};

const std::vector<IcuDeviation>& icuDeviations()
{
    static const std::vector<IcuDeviation> deviations {
        { "1917 leap 2nd month: 谷雨 at 00:17 on the next month's first day", { 1917, 3, 23 }, { 1917, 5, 20 },
            { 1917, 3, 23 }, 30 },
        { "1922 leap 5th month: 大暑 at 00:19 on the next month's first day", { 1922, 6, 25 }, { 1922, 8, 22 },
            { 1922, 6, 25 }, 120 },
        { "1954 new year: new moon at 23:55", { 1954, 2, 3 }, { 1954, 3, 4 }, { 1954, 2, 3 }, 0 },
        { "1955 2nd month: new moon at 23:54", { 1955, 2, 22 }, { 1955, 3, 23 }, { 1955, 2, 22 }, 0 },
        { "1987 leap 6th month: 处暑 at 00:09 on the next month's first day", { 1987, 7, 26 }, { 1987, 9, 22 },
            { 1987, 7, 26 }, 150 },
        { "1998 12th month: new moon at 23:45", { 1999, 1, 17 }, { 1999, 2, 15 }, { 1999, 1, 17 }, 0 },
        { "2012 7th month: new moon at 23:54", { 2012, 8, 17 }, { 2012, 9, 15 }, { 2012, 8, 17 }, 0 },
        { "2018 10th month: new moon at 00:01", { 2018, 11, 7 }, { 2018, 12, 6 }, { 2018, 11, 8 }, 0 },
        { "2027 new year: new moon at 23:56", { 2027, 2, 6 }, { 2027, 3, 7 }, { 2027, 2, 6 }, 0 },
        { "2030 new year: new moon at 00:07", { 2030, 2, 2 }, { 2030, 3, 3 }, { 2030, 2, 3 }, 0 },
    };
    return deviations;
}

const IcuDeviation* deviationOf(const GregorianDay& day)
{
    for (const auto& deviation : icuDeviations()) {
        if (day.dayNumber() >= deviation.from.dayNumber() && day.dayNumber() <= deviation.to.dayNumber())
            return &deviation;
    }
    return nullptr;
}

std::string text(const GregorianDay& day)
{
    return std::to_string(day.year) + "-" + std::to_string(day.month) + "-" + std::to_string(day.day);
}

std::string text(const LunarDate& lunar)
{
    return std::to_string(lunar.year) + " " + lunar.getLunarMonthDayString();
}

constexpr GregorianDay kFirstDay { 1900, 1, 31 };
constexpr GregorianDay kLastDay { 2050, 1, 22 };

// Compares a calendar (one lunar date per day of the range, in order)
// with ICU in one pass: every day agrees, or lies in a listed deviation.
template <class LunarOfDay> void expectAgreementWithIcu(LunarOfDay&& lunarOfDay)
{
    IcuChineseCalendar icu;
    ASSERT_TRUE(icu.valid());
    std::vector<const IcuDeviation*> seen;
    int disagreements = 0;
    for (std::int64_t n = kFirstDay.dayNumber(); n <= kLastDay.dayNumber(); ++n) {
        const GregorianDay day = GregorianDay::fromDayNumber(n);
        const std::optional<LunarDate> ours = lunarOfDay(day);
        ASSERT_TRUE(ours) << text(day);
        const LunarDate reference = icu.lunarDateOf(day);
        if (*ours == reference)
            continue;
        const IcuDeviation* deviation = deviationOf(day);
        if (!deviation) {
            ++disagreements;
            ADD_FAILURE() << text(day) << ": " << text(*ours) << ", ICU " << text(reference);
            if (disagreements > 20)
                return;
            continue;
        }
        if (seen.empty() || seen.back() != deviation)
            seen.push_back(deviation);
    }
    // Every listed span still differs: none is a stale excuse.
    EXPECT_EQ(seen.size(), icuDeviations().size());
}

class LunarReference : public ::testing::Test { };

TEST_F(LunarReference, EveryDayAgreesWithIcuOutsideItsListedDeviations)
{
    expectAgreementWithIcu([](const GregorianDay& day) { return LunarCalendar::lunarDateOfDay(day); });
}

// The listed deviations decided by the astronomical computation: each
// month starts on the Beijing day of its new moon, and each leap month
// holds no principal term.
TEST_F(LunarReference, IcuDeviationsAreDecidedByTheNewMoonsAndPrincipalTerms)
{
    for (const auto& deviation : icuDeviations()) {
        SCOPED_TRACE(deviation.name);
        const auto first = LunarCalendar::lunarDateOfDay(deviation.monthStart);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->day, 1);
        EXPECT_EQ(beijingDayOf(newMoonNear(julianDayOf(deviation.monthStart))), deviation.monthStart);
        if (deviation.principalTerm == 0)
            continue;
        EXPECT_TRUE(first->leap);
        const int length = LunarCalendar::daysInLeapMonth(first->year);
        const GregorianDay next = GregorianDay::fromDayNumber(deviation.monthStart.dayNumber() + length);
        EXPECT_EQ(beijingDayOf(newMoonNear(julianDayOf(next))), next);
        // The term before falls before the leap month, the next one on or
        // after the following month's first day.
        const double term = momentOfSolarLongitude(julianDayOf(next), deviation.principalTerm);
        EXPECT_GE(beijingDayOf(term).dayNumber(), next.dayNumber());
        const double before = momentOfSolarLongitude(term - 30.4, deviation.principalTerm - 30.0);
        EXPECT_LT(beijingDayOf(before).dayNumber(), deviation.monthStart.dayNumber());
    }
}

// The two years that the common copies of the table get wrong.
TEST_F(LunarReference, YearsThatOlderTablesGetWrong)
{
    struct Case {
        const char* name;
        GregorianDay solar;
        LunarDate lunar;
    };
    const Case cases[] = {
        { "1933: the leap fifth month has 30 days", { 1933, 7, 22 }, { 1933, 5, 30, true } },
        { "1933: the sixth month begins on the new moon of 00:03", { 1933, 7, 23 }, { 1933, 6, 1, false } },
        { "2033: no leap seventh month", { 2033, 8, 25 }, { 2033, 8, 1, false } },
        { "2033: Mid-Autumn", { 2033, 9, 8 }, { 2033, 8, 15, false } },
        { "2033: the leap month follows the eleventh", { 2033, 12, 22 }, { 2033, 11, 1, true } },
        { "2034: last day of the leap eleventh month", { 2034, 1, 19 }, { 2033, 11, 29, true } },
        { "2034: the twelfth month", { 2034, 1, 20 }, { 2033, 12, 1, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LunarCalendar::lunarDateOfDay(c.solar), c.lunar);
        EXPECT_EQ(LunarCalendar::solarDayOfLunarDate(c.lunar), c.solar);
    }
}

// The package's day index holds the same days.
TEST_F(LunarReference, ShippedDayIndexAgreesWithIcuOutsideItsListedDeviations)
{
    const char* package = std::getenv("DAYMARK_BUNDLE");
    SqliteDatabase db(std::string(package ? package : "") + "/lunar_solar.sqlite");
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
    std::vector<LunarDate> rows;
    rows.reserve(54779);
    auto query = db.executeQuery(
        "SELECT solar_year, solar_month, solar_day, lunar_year, lunar_month, lunar_day, lunar_leap FROM lunar_solar "
        "ORDER BY id");
    std::int64_t expected = kFirstDay.dayNumber();
    while (query.next()) {
        const GregorianDay day { query.intForColumn("solar_year"), query.intForColumn("solar_month"),
            query.intForColumn("solar_day") };
        ASSERT_EQ(day.dayNumber(), expected++);
        rows.push_back(LunarDate { query.intForColumn("lunar_year"), query.intForColumn("lunar_month"),
            query.intForColumn("lunar_day"), query.intForColumn("lunar_leap") != 0 });
    }
    ASSERT_EQ(rows.size(), 54779u);
    expectAgreementWithIcu([&](const GregorianDay& day) -> std::optional<LunarDate> {
        return rows[static_cast<std::size_t>(day.dayNumber() - kFirstDay.dayNumber())];
    });
}

// Every term of 1901-2050 against the astronomical computation: the same
// Beijing day, and the moment within a minute (the table keeps whole
// minutes).
TEST_F(LunarReference, EverySolarTermFallsOnTheDayOfItsMoment)
{
    int checked = 0;
    int daysOff = 0;
    for (int year = 1901; year <= 2050; ++year) {
        for (int term = 0; term < SolarTerm::kTermCount; ++term) {
            const double longitude = std::fmod(285.0 + 15.0 * term, 360.0);
            const double guess = julianDayOf(GregorianDay { year, 1, 6 }) + term * 15.218;
            const double moment = momentOfSolarLongitude(guess, longitude);
            const GregorianDay day = beijingDayOf(moment);
            ++checked;
            if (day.month != term / 2 + 1 || SolarTerm::originalDayForYear(year, term) != day.day
                || SolarTerm::getDayForTerm(year, term) != day.day) {
                ++daysOff;
                ADD_FAILURE() << year << " " << SolarTerm::termName(term) << ": " << text(day) << ", table "
                              << SolarTerm::getDayForTerm(year, term);
                continue;
            }
            const auto tableMoment = SolarTerm::termMoment(year, term);
            ASSERT_TRUE(tableMoment);
            const double seconds = (moment - kJulianDayOf1970) * 86400.0;
            EXPECT_NEAR(tableMoment->timeIntervalSince1970() + 30.0, seconds, 45.0)
                << year << " " << SolarTerm::termName(term);
        }
    }
    EXPECT_EQ(checked, 150 * 24);
    EXPECT_EQ(daysOff, 0);
}

// Terms that the old approximation put a day off, and 立春 of the years
// whose built-in corrections moved it off its day.
TEST_F(LunarReference, TermsTheApproximationGotWrong)
{
    struct Case {
        const char* name;
        int year;
        int term;
        int day;
    };
    const Case cases[] = {
        { "大寒 1909", 1909, 1, 21 },
        { "立春 1910", 1910, 2, 5 },
        { "清明 1910", 1910, 6, 6 },
        { "立夏 1911", 1911, 8, 7 },
        { "立春 2000", 2000, 2, 4 },
        { "立春 2003", 2003, 2, 4 },
        { "立春 2004", 2004, 2, 4 },
        { "立春 2007", 2007, 2, 4 },
        { "立春 2008", 2008, 2, 4 },
        { "立春 2015", 2015, 2, 4 },
        { "立春 2017", 2017, 2, 3 },
        { "立春 2019, 11:14", 2019, 2, 4 },
        { "立春 2020", 2020, 2, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SolarTerm::getDayForTerm(c.year, c.term), c.day);
    }
    // 2019-02-04 11:14 in Beijing is 03:14 UTC.
    EXPECT_EQ(SolarTerm::termMoment(2019, 2)->timeIntervalSince1970(), 1549250040.0);
}

// A lunar date that does not exist converts to nothing, unless the caller
// asks to keep it on its month's last day.
TEST_F(LunarReference, LunarDatesThatDoNotExistHaveNoSolarDay)
{
    struct Case {
        const char* name;
        LunarDate lunar;
        GregorianDay lastDayOfMonth;
    };
    const Case cases[] = {
        { "2012 闰四月三十 (29 days)", { 2012, 4, 30, true }, { 2012, 6, 18 } },
        { "2013 闰四月初一 (no leap month 4)", { 2013, 4, 1, true }, { 2013, 5, 10 } },
        { "2012 十二月三十 (29 days)", { 2012, 12, 30, false }, { 2013, 2, 9 } },
    };
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LunarCalendar::solarDayOfLunarDate(c.lunar));
        EXPECT_FALSE(calendar.calcSolarDate(c.lunar));
        EXPECT_EQ(
            LunarCalendar::solarDayOfLunarDate(c.lunar, LunarCalendar::Fallback::LastDayOfMonth), c.lastDayOfMonth);
    }
}

}
}
