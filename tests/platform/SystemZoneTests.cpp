#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

// The oracle: the C library's own reading of a zone, under TZ.
class CLibraryZone {
public:
    explicit CLibraryZone(const std::string& tz) : m_tz("TZ", tz) { ::tzset(); }
    ~CLibraryZone() { ::tzset(); }

    static std::tm local(int64_t at)
    {
        std::tm fields {};
        const std::time_t t = static_cast<std::time_t>(at);
        ::localtime_r(&t, &fields);
        return fields;
    }
    static long offset(int64_t at) { return local(at).tm_gmtoff; }

    // A wall time as mktime takes it with tm_isdst = -1. mktime starts from
    // the offset of its last answer, so a doubled hour comes out as its
    // first occurrence once it has been asked for the same clock time a day
    // before (the offset before the change); a skipped one moves on by the
    // length of the gap either way, unless only the side before it is
    // summer time. mktime has no answer (-1) for a time skipped where
    // neither side or both are summer time: nothing then.
    static std::optional<int64_t> instant(const std::tm& wall)
    {
        std::tm dayBefore = wall;
        dayBefore.tm_mday -= 1;
        dayBefore.tm_isdst = -1;
        ::mktime(&dayBefore);
        std::tm asked = wall;
        asked.tm_isdst = -1;
        const auto answer = static_cast<int64_t>(::mktime(&asked));
        if (answer == -1 && local(-1).tm_hour != wall.tm_hour)
            return std::nullopt;
        return answer;
    }

    // The instants at which the offset changes between two instants, found
    // day by day and then to the second.
    static std::vector<int64_t> changes(int64_t from, int64_t to)
    {
        std::vector<int64_t> found;
        long before = offset(from);
        for (int64_t day = from + 86400; day <= to; day += 86400) {
            const long after = offset(day);
            if (after == before)
                continue;
            int64_t low = day - 86400;
            int64_t high = day;
            while (high - low > 1) {
                const int64_t middle = low + (high - low) / 2;
                (offset(middle) == before ? low : high) = middle;
            }
            found.push_back(high);
            before = after;
        }
        return found;
    }

private:
    test::ScopedEnvironmentVariable m_tz;
};

std::vector<std::string> zonesOfTheSystemTable()
{
    std::ifstream table("/usr/share/zoneinfo/zone1970.tab");
    std::vector<std::string> zones;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string code, place, name;
        if (fields >> code >> place >> name)
            zones.push_back(name);
    }
    return zones;
}

CFGregorianDate gregorian(const std::tm& fields)
{
    CFGregorianDate date;
    date.year = fields.tm_year + 1900;
    date.month = static_cast<int8_t>(fields.tm_mon + 1);
    date.day = static_cast<int8_t>(fields.tm_mday);
    date.hour = static_cast<int8_t>(fields.tm_hour);
    date.minute = static_cast<int8_t>(fields.tm_min);
    date.second = fields.tm_sec;
    return date;
}

std::string describe(const std::tm& f)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
        f.tm_min, f.tm_sec);
    return text;
}

std::tm utcFields(int64_t at)
{
    std::tm fields {};
    const std::time_t t = static_cast<std::time_t>(at);
    ::gmtime_r(&t, &fields);
    return fields;
}

// Every zone of the system's table, from 1970 to 2037: the program's offset
// and local fields of an instant, and the instant of a local wall time, are
// the C library's. Half the instants are drawn at and around the zone's
// changes, so that the wall times drawn there fall into skipped and doubled
// hours; those are resolved as mktime resolves them.
TEST(SystemZones, EveryZoneOfTheSystemTableReadsAsTheCLibraryReadsIt)
{
    test::TestWorld world;
    const auto zones = zonesOfTheSystemTable();
    ASSERT_GT(zones.size(), 300u);
    constexpr int64_t kFrom = 0;             // 1970-01-01
    constexpr int64_t kTo = 2145916800;      // 2038-01-01
    constexpr int kUniformDraws = 60;
    constexpr int kChangesDrawn = 30;
    const unsigned seeds[] = { 20261217 };
    for (unsigned seed : seeds) {
        std::mt19937_64 random(seed);
        for (const auto& name : zones) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", zone " + name);
            const auto zone = NSTimeZone::timeZoneWithName(name);
            ASSERT_TRUE(zone);
            CLibraryZone oracle(name);
            const auto changes = CLibraryZone::changes(kFrom, kTo);

            std::vector<int64_t> instants;
            std::uniform_int_distribution<int64_t> anywhere(kFrom, kTo - 1);
            for (int i = 0; i < kUniformDraws; ++i)
                instants.push_back(anywhere(random));
            std::vector<int64_t> nearChanges;
            if (!changes.empty()) {
                std::uniform_int_distribution<size_t> pick(0, changes.size() - 1);
                std::uniform_int_distribution<int64_t> withinADay(-86400, 86400);
                for (int i = 0; i < kChangesDrawn; ++i) {
                    const int64_t change = changes[pick(random)];
                    for (int64_t at : { change - 1, change, change + 1, change + withinADay(random) })
                        nearChanges.push_back(at);
                }
            }
            instants.insert(instants.end(), nearChanges.begin(), nearChanges.end());

            int failures = 0;
            for (int64_t at : instants) {
                const std::tm expected = CLibraryZone::local(at);
                const NSDate date = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(at));
                const CFGregorianDate got = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), *zone);
                const int offset = zone->secondsFromGMTForDate(date);
                const bool same = offset == expected.tm_gmtoff && got.year == expected.tm_year + 1900
                    && got.month == expected.tm_mon + 1 && got.day == expected.tm_mday && got.hour == expected.tm_hour
                    && got.minute == expected.tm_min && static_cast<int>(std::floor(got.second)) == expected.tm_sec;
                if (!same && failures++ < 3)
                    ADD_FAILURE() << "at " << at << ": the C library reads " << describe(expected) << " (" << expected.tm_gmtoff
                                  << "), the program " << got.year << "-" << int(got.month) << "-" << int(got.day) << " "
                                  << int(got.hour) << ":" << int(got.minute) << ":" << got.second << " (" << offset << ")";
            }
            // Wall times: each drawn instant's own, and near a change the
            // clock time of the instant by the offset before the change and
            // by the one after it, one of which is skipped or doubled.
            std::vector<std::tm> walls;
            for (int64_t at : instants)
                walls.push_back(CLibraryZone::local(at));
            for (int64_t at : nearChanges) {
                for (int64_t shift : { CLibraryZone::offset(at - 86400), CLibraryZone::offset(at + 86400) })
                    walls.push_back(utcFields(at + shift));
            }
            for (const std::tm& wall : walls) {
                const auto expected = CLibraryZone::instant(wall);
                if (!expected)
                    continue;
                const double got
                    = CFGregorianDateGetAbsoluteTime(gregorian(wall), *zone) + kCFAbsoluteTimeIntervalSince1970;
                if (static_cast<int64_t>(got) != *expected && failures++ < 6)
                    ADD_FAILURE() << "wall time " << describe(wall) << ": mktime gives " << *expected << ", the program "
                                  << static_cast<int64_t>(got);
            }
        }
    }
}

int64_t utc(int year, int month, int day, int hour, int minute)
{
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return static_cast<int64_t>(::timegm(&fields));
}

// Zones whose rules changed after the ones ICU carries: the system's 2026
// offsets, and a timed item at 00:30 there shows on its own day.
TEST(SystemZones, ZonesWhoseRulesChangedLatelyKeepTheSystemsRules)
{
    test::TestWorld world;
    struct Case {
        const char* zone;
        int64_t at;
        int offset;
    };
    const Case cases[] = {
        { "America/Asuncion", utc(2026, 7, 15, 12, 0), -3 * 3600 },
        { "America/Asuncion", utc(2026, 1, 15, 12, 0), -3 * 3600 },
        { "Africa/Cairo", utc(2026, 7, 15, 12, 0), 3 * 3600 },
        { "Africa/Cairo", utc(2026, 1, 15, 12, 0), 2 * 3600 },
        { "Asia/Almaty", utc(2026, 7, 15, 12, 0), 5 * 3600 },
        { "America/Mexico_City", utc(2026, 7, 15, 12, 0), -6 * 3600 },
        { "America/Nuuk", utc(2026, 7, 15, 12, 0), -1 * 3600 },
        { "America/Nuuk", utc(2026, 1, 15, 12, 0), -2 * 3600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
        const auto zone = NSTimeZone::timeZoneWithName(c.zone);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(static_cast<double>(c.at))), c.offset);
        CLibraryZone oracle(c.zone);
        EXPECT_EQ(CLibraryZone::offset(c.at), c.offset);
    }

    struct Item {
        const char* zone;
        int64_t at;  // 00:30 on 2026-07-15 there
    };
    const Item items[] = {
        { "America/Asuncion", utc(2026, 7, 15, 3, 30) },
        { "Africa/Cairo", utc(2026, 7, 14, 21, 30) },
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.zone);
        const auto zone = NSTimeZone::timeZoneWithName(item.zone);
        ASSERT_TRUE(zone);
        const NSDate date = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(item.at));
        const CFGregorianDate day = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), *zone);
        EXPECT_EQ(day.day, 15);
        EXPECT_EQ(day.hour, 0);
        EXPECT_EQ(day.minute, 30);
        NSDateFormatter formatter;
        formatter.setTimeZone(*zone);
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
        EXPECT_EQ(formatter.stringFromDate(date), "2026-07-15 00:30");
        const CFGregorianDate wall { 2026, 7, 15, 0, 30, 0 };
        EXPECT_EQ(CFGregorianDateGetAbsoluteTime(wall, *zone) + kCFAbsoluteTimeIntervalSince1970, static_cast<double>(item.at));
    }
}

// Each way TZ may name a zone reads as the C library reads it: the name the
// program keeps is a zone it knows, with the C library's offsets through
// 2026 (and its changes), whatever the zone file at the path says.
TEST(DeviceZone, EachSpellingOfTZReadsAsTheCLibraryReadsIt)
{
    test::TestWorld world;
    struct Case {
        const char* tz;
        const char* name;  // nullptr: the spelling itself
    };
    const Case cases[] = {
        { "CST-8", "GMT+0800" },
        { "<+08>-8", "GMT+0800" },
        { "JST-9", "GMT+0900" },
        { "<-0330>3:30", "GMT-0330" },
        { "EST5EDT,M3.2.0,M11.1.0", nullptr },
        { "NZST-12NZDT,M9.5.0,M4.1.0/3", nullptr },
        { "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", nullptr },
        { "EET-2EEST,M4.5.5/0,M10.5.4/24", nullptr },
        { "IST-1GMT0,M10.5.0,M3.5.0/1", nullptr },
        { "posix/Asia/Shanghai", "Asia/Shanghai" },
        { "right/Asia/Tokyo", "Asia/Tokyo" },
        { ":Europe/Berlin", "Europe/Berlin" },
        { "America/Asuncion", "America/Asuncion" },
        { "EST5EDT", "EST5EDT" },
        { "", "UTC" },
        { ":", "UTC" },
        { "Not a zone!", "UTC" },
    };
    // Instants through 2026, the days around its changes in the zones above
    // among them.
    std::vector<int64_t> instants;
    for (int64_t at = utc(2026, 1, 1, 0, 0); at < utc(2027, 1, 1, 0, 0); at += 86400 / 4)
        instants.push_back(at);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("TZ=") + c.tz);
        const std::string name = deviceTimeZone(std::string(c.tz), "/nonexistent/localtime");
        EXPECT_EQ(name, c.name ? c.name : c.tz);
        const auto zone = NSTimeZone::timeZoneWithName(name);
        ASSERT_TRUE(zone);
        CLibraryZone oracle(c.tz);
        int failures = 0;
        for (int64_t at : instants) {
            const int offset = zone->secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(static_cast<double>(at)));
            if (offset != CLibraryZone::offset(at) && failures++ < 3)
                ADD_FAILURE() << "at " << at << ": " << offset << ", the C library " << CLibraryZone::offset(at);
        }
    }
}

// Without TZ the zone file at the device's path is read as the C library
// reads it: through a link, or as a copy, matched to the system's zone of
// the same contents; a file like none of them is a rule set of its own,
// history and all; no file is UTC.
TEST(DeviceZone, TheDevicesZoneFileIsReadWhetherLinkedOrCopied)
{
    test::TestWorld world;
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(world.world().temporaryPath()) / "zonefiles";
    fs::create_directories(folder);

    const fs::path linked = folder / "linked";
    fs::create_symlink("/usr/share/zoneinfo/America/New_York", linked);
    EXPECT_EQ(deviceTimeZone(std::nullopt, linked.string()), "America/New_York");
    const fs::path linkedPosix = folder / "linked-posix";
    fs::create_symlink("/usr/share/zoneinfo/posix/Europe/Berlin", linkedPosix);
    EXPECT_EQ(deviceTimeZone(std::nullopt, linkedPosix.string()), "Europe/Berlin");

    for (const char* zone : { "Asia/Tokyo", "America/Asuncion", "Australia/Lord_Howe" }) {
        SCOPED_TRACE(zone);
        const fs::path copy = folder / (std::string("copy-") + std::to_string(std::hash<std::string>()(zone)));
        fs::copy_file(fs::canonical(fs::path("/usr/share/zoneinfo") / zone), copy);
        EXPECT_EQ(deviceTimeZone(std::nullopt, copy.string()), zone);
        EXPECT_EQ(deviceTimeZone(copy.string(), "/nonexistent/localtime"), zone);
    }

    // Tokyo's file with its names changed: the same rules, no file alike.
    std::ifstream in(fs::canonical("/usr/share/zoneinfo/Asia/Tokyo"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = bytes.find("JDT"); at != std::string::npos; at = bytes.find("JDT", at))
        bytes.replace(at, 3, "XDT");
    const fs::path own = folder / "own";
    std::ofstream(own, std::ios::binary) << bytes;
    const std::string name = deviceTimeZone(std::nullopt, own.string());
    EXPECT_EQ(name, "JST-9");
    const auto zone = NSTimeZone::timeZoneWithName(name);
    ASSERT_TRUE(zone);
    CLibraryZone oracle(own.string());
    // Japan's summer time of 1948-1951 comes from the file, not the rule.
    for (int64_t at : { utc(1949, 7, 1, 0, 0), utc(1951, 1, 1, 0, 0), utc(2026, 7, 1, 0, 0) })
        EXPECT_EQ(zone->secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(static_cast<double>(at))),
            CLibraryZone::offset(at))
            << at;
    EXPECT_EQ(zone->secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(static_cast<double>(utc(1949, 7, 1, 0, 0)))), 36000);

    EXPECT_EQ(deviceTimeZone(std::nullopt, (folder / "missing").string()), "UTC");
}

// The device's zone as the program starts with it and as it reads it again.
TEST(DeviceZone, TheSystemsZoneComesFromTZAsTheCLibraryTakesIt)
{
    test::TestWorld world;
    {
        test::ScopedEnvironmentVariable tz("TZ", std::string("CST-8"));
        EXPECT_EQ(environmentTimeZone(), "GMT+0800");
    }
    test::ScopedEnvironmentVariable tz("TZ", std::string("EST5EDT,M3.2.0,M11.1.0"));
    EXPECT_TRUE(resetSystemTimeZone());
    EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(NSTimeZone::defaultTimeZone().secondsFromGMTForDate(
                  NSDate::dateWithTimeIntervalSince1970(static_cast<double>(utc(2026, 7, 1, 0, 0)))),
        -4 * 3600);
}

}
}
