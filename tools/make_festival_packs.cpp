// Builds the festival packs that ship with the package, at build time:
//
//   make_festival_packs FOLDER festival.sql festival_pack.sql common.sql festivals.sql
//
// writes into FOLDER the registry "festival.sqlite" with one row per pack
// and the three pack files: "solar.sqlite" (the Gregorian festivals of
// festivals.sql), "lunar.sqlite" (its lunar festivals, through the lunar
// calendar) and "term.sqlite" (the 24 solar terms). Each pack holds the
// days of the Gregorian years 1901-2049 at 00:00 China time (UTC+8), each
// day's cat_id the pack's registry ID, and a short description per
// festival. The same sources give the same bytes.

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "tools/ShippedDatabase.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* kTool = "make_festival_packs";
// These bounds drive the loops of solarDays and termDays and, through inYears, decide which lunar
// days are kept.
constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2049;
// created and modified of the shipped registry rows: 2013-01-01 00:00
// UTC+8, a fixed moment so that every build writes the same bytes.
constexpr std::int64_t kShippedMilliseconds = 1356969600000;

// The id is written in two places, as the ID of the registry row and as cat_id of each holiday row
// in the pack's own file, so both must come from the same Pack.
struct Pack {
    int id;
    const char* name;
    const char* file;
    const char* label;
};
constexpr Pack kSolarPack { 1, "公历节日", "solar.sqlite", "公历" };
constexpr Pack kLunarPack { 2, "农历节日", "lunar.sqlite", "农历" };
constexpr Pack kTermPack { 3, "二十四节气", "term.sqlite", "节气" };

// The descriptions, by festival name. A festival of festivals.sql without
// one stops the build, so a new row comes with its text.
const std::map<std::string_view, std::string_view>& descriptions()
{
    // Keys and texts are views of string literals, which live as long as the program. fillPack
    // relies on this when it binds a text without a copy.
    static const std::map<std::string_view, std::string_view> texts {
        { "元旦", "公历新年的第一天，辞旧迎新。" },
        { "情人节", "二月十四日，恋人互赠花束与卡片的日子。" },
        { "妇女节", "国际劳动妇女节，纪念妇女争取平等权利的历程。" },
        { "植树节", "三月十二日，倡导植树造林、绿化家园。" },
        { "消费者权益日", "国际消费者权益日，提醒维护消费者的正当权益。" },
        { "愚人节", "四月一日，朋友之间开些无伤大雅的玩笑。" },
        { "劳动节", "国际劳动节，向每一位劳动者致敬。" },
        { "青年节", "五四青年节，纪念五四运动，弘扬青年精神。" },
        { "护士节", "国际护士节，感谢守护健康的白衣天使。" },
        { "儿童节", "国际儿童节，属于孩子们的节日。" },
        { "建党节", "七月一日，中国共产党成立纪念日。" },
        { "建军节", "八月一日，中国人民解放军建军纪念日。" },
        { "教师节", "九月十日，感谢老师的辛勤教诲。" },
        { "国庆节", "十月一日，中华人民共和国成立纪念日。" },
        { "平安夜", "圣诞节前夜，祝愿家人朋友平安。" },
        { "圣诞节", "十二月二十五日，西方的传统节日。" },
        { "母亲节", "五月的第二个星期日，感恩母亲的养育之情。" },
        { "父亲节", "六月的第三个星期日，感恩父亲的付出。" },
        { "感恩节", "十一月的第四个星期四，感谢身边的人与事。" },
        { "春节", "农历正月初一，一年之始，阖家团圆、拜年迎新。" },
        { "元宵节", "正月十五，赏花灯、猜灯谜、吃元宵。" },
        { "龙抬头", "二月初二，春耕将始，民间有理发的习俗。" },
        { "端午节", "五月初五，赛龙舟、吃粽子，纪念屈原。" },
        { "七夕", "七月初七，牛郎织女鹊桥相会的日子。" },
        { "中元节", "七月十五，祭祀先人、寄托哀思。" },
        { "中秋节", "八月十五，赏月、吃月饼，团圆之节。" },
        { "重阳节", "九月初九，登高望远、敬老爱老。" },
        { "腊八节", "腊月初八，喝腊八粥，年味渐浓。" },
        { "小年", "腊月廿三，祭灶扫尘，准备过年。" },
        { "除夕", "一年的最后一夜，守岁、吃年夜饭、辞旧迎新。" },
        { "小寒", "天气渐冷，尚未冷到极点。" },
        { "大寒", "一年中最冷的时节，岁末将至。" },
        { "立春", "春季的开始，万物复苏。" },
        { "雨水", "降雨开始，雨量渐增。" },
        { "惊蛰", "春雷始鸣，惊醒蛰伏的虫类。" },
        { "春分", "昼夜平分，春季过半。" },
        { "清明", "天清地明，踏青扫墓的时节。" },
        { "谷雨", "雨生百谷，春季最后一个节气。" },
        { "立夏", "夏季的开始，气温升高。" },
        { "小满", "夏熟作物的籽粒开始饱满。" },
        { "芒种", "有芒的麦子成熟，忙于收种。" },
        { "夏至", "一年中白昼最长的一天。" },
        { "小暑", "天气开始炎热，尚未到最热。" },
        { "大暑", "一年中最热的时节。" },
        { "立秋", "秋季的开始，暑去凉来。" },
        { "处暑", "炎热的暑天即将结束。" },
        { "白露", "天气转凉，夜来草木上见露水。" },
        { "秋分", "昼夜再次平分，秋季过半。" },
        { "寒露", "露水更凉，将要凝结。" },
        { "霜降", "天气渐冷，开始见霜。" },
        { "立冬", "冬季的开始，万物收藏。" },
        { "小雪", "开始降雪，雪量尚小。" },
        { "大雪", "降雪增多，地面可见积雪。" },
        { "冬至", "一年中白昼最短的一天，民间有吃饺子的习俗。" },
    };
    return texts;
}

// A festival on a day; `order` keeps the source's order among the
// festivals of one day.
struct FestivalDay {
    // Days since 1970-01-01, negative before it; weekdayOf and the time computed in fillPack both
    // depend on this origin.
    std::int64_t day;
    // Stored as the holiday's name and also the key into descriptions(), so it must match an entry
    // there byte for byte.
    std::string name;
    // The index in the festival list for solar and lunar days, the term number for solar terms.
    int order;
};

// The type decides how the four digits of date are read: 1 is a fixed Gregorian day, 2 a weekday
// of a Gregorian month, 3 a lunar day. Rows of another type end up in no pack.
struct Festival {
    int type;
    std::string date;
    std::string name;
};

// The remainder is taken twice because C++ gives a negative one for days well before 1970. Day -5,
// 1969-12-27, gives (-5 + 4) % 7 = -1, then (-1 + 7) % 7 = 6, a Saturday.
int weekdayOf(std::int64_t dayNumber)
{
    // 1970-01-01 was a Thursday; 0 is Sunday.
    return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7);
}

// Subtracts the first day of the month from the first of the next. For December that next date is
// written as month 13, so dayNumber() has to carry it into January of the following year.
int daysInMonth(int year, int month)
{
    return static_cast<int>(daymark::GregorianDay { year, month + 1, 1 }.dayNumber()
        - daymark::GregorianDay { year, month, 1 }.dayNumber());
}

// Gives -1 for text with a non-digit, which the callers' range checks then reject along with other
// bad values. There is no overflow check; the callers pass one or two digits.
int number(std::string_view digits)
{
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The day of a Gregorian festival in a year, or none: type 1 "MMDD"; type 2
// "MMnW", the n-th (5: the last) weekday W (0 Sunday) of the month.
std::optional<std::int64_t> gregorianDay(const Festival& festival, int year)
{
    // The fixed length keeps the substr positions below inside the string.
    if (festival.date.size() != 4)
        return std::nullopt;
    const int month = number(std::string_view(festival.date).substr(0, 2));
    if (month < 1 || month > 12)
        return std::nullopt;
    const int length = daysInMonth(year, month);
    if (festival.type == 1) {
        const int day = number(std::string_view(festival.date).substr(2, 2));
        // The length is that of this year's month, so a festival on "0229" yields a day in leap
        // years and none in the others.
        if (day < 1 || day > length)
            return std::nullopt;
        return daymark::GregorianDay { year, month, day }.dayNumber();
    }
    const int n = number(std::string_view(festival.date).substr(2, 1));
    const int weekday = number(std::string_view(festival.date).substr(3, 1));
    if (n < 1 || n > 5 || weekday < 0 || weekday > 6)
        return std::nullopt;
    if (n == 5) {
        const std::int64_t last = daymark::GregorianDay { year, month, length }.dayNumber();
        // Steps back from the month's last day to the wanted weekday, 0 to 6 days. For "0551" in
        // 2024, 31 May is a Friday (5), so (5 - 1 + 7) % 7 = 4 days back gives Monday 27 May.
        return last - (weekdayOf(last) - weekday + 7) % 7;
    }
    const std::int64_t first = daymark::GregorianDay { year, month, 1 }.dayNumber();
    // Steps forward to the first wanted weekday, then by whole weeks. For "0520" in 2024, 1 May is
    // a Wednesday (3): (0 - 3 + 7) % 7 = 4 leads to 5 May, and one more week to 12 May. With n at
    // most 4 the result is no later than the 28th, so it stays in the month.
    return first + (weekday - weekdayOf(first) + 7) % 7 + 7 * (n - 1);
}

// The day of a lunar festival "MMDD" in a lunar year (its ordinary month),
// or none. "1230" is New Year's Eve: the day before the next year's first
// day, whether the last month has 29 or 30 days.
std::optional<std::int64_t> lunarDay(const Festival& festival, int lunarYear)
{
    using daymark::LunarCalendar;
    if (festival.date.size() != 4)
        return std::nullopt;
    const int month = number(std::string_view(festival.date).substr(0, 2));
    const int day = number(std::string_view(festival.date).substr(2, 2));
    // This comes before the range check, which would refuse day 30 in a year whose twelfth month
    // has 29 days.
    if (festival.date == "1230") {
        // The eve is found from the following New Year, so the calendar's last lunar year gets
        // none.
        if (lunarYear + 1 > LunarCalendar::kLastYear)
            return std::nullopt;
        const auto newYear = LunarCalendar::solarDayOfLunarDate(daymark::LunarDate { lunarYear + 1, 1, 1, false });
        if (!newYear)
            return std::nullopt;
        return newYear->dayNumber() - 1;
    }
    // The month is tested first, so daysInLunarMonth is asked only about months 1 to 12. A day 30
    // yields no festival in the years when its month has 29 days.
    if (month < 1 || month > 12 || day < 1 || day > LunarCalendar::daysInLunarMonth(lunarYear, month))
        return std::nullopt;
    const auto solar = LunarCalendar::solarDayOfLunarDate(daymark::LunarDate { lunarYear, month, day, false });
    if (!solar)
        return std::nullopt;
    return solar->dayNumber();
}

// A lunar year ends in January or February of the next Gregorian year, so its last festivals must
// be judged by the Gregorian year they fall in, not by the lunar year they were computed from.
bool inYears(std::int64_t day)
{
    const int year = daymark::GregorianDay::fromDayNumber(day).year;
    return year >= kFirstYear && year <= kLastYear;
}

// Runs the SQL scripts in a throwaway memory database and reads the festivals back with a query,
// so no SQL has to be parsed here. Rows are appended in id order, and their position later becomes
// FestivalDay::order.
bool readFestivals(const std::string& commonSql, const std::string& festivalsSql, std::vector<Festival>& festivals)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        std::cerr << kTool << ": no memory database\n";
        sqlite3_close(db);
        return false;
    }
    bool ok = daymark::tools::runScript(kTool, db, commonSql) && daymark::tools::runScript(kTool, db, festivalsSql);
    sqlite3_stmt* rows = nullptr;
    if (ok
        && sqlite3_prepare_v2(db, "SELECT type, date, name FROM festival ORDER BY id", -1, &rows, nullptr)
            != SQLITE_OK) {
        std::cerr << kTool << ": " << sqlite3_errmsg(db) << "\n";
        ok = false;
    }
    while (ok && sqlite3_step(rows) == SQLITE_ROW) {
        // The text is copied into strings at once because SQLite's pointers hold only until the
        // next step.
        festivals.push_back({ sqlite3_column_int(rows, 0), reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)),
            reinterpret_cast<const char*>(sqlite3_column_text(rows, 2)) });
    }
    // The statement must go before the connection, since sqlite3_close refuses to close while one
    // is open. After a failure rows is null, which finalize accepts.
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return ok;
}

// The days come out year by year in list order, not by date; fillPack sorts them. The index counts
// festivals of all types, so order may have gaps, which does not matter for comparing.
std::vector<FestivalDay> solarDays(const std::vector<Festival>& festivals)
{
    std::vector<FestivalDay> days;
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        for (std::size_t i = 0; i < festivals.size(); ++i) {
            if (festivals[i].type != 1 && festivals[i].type != 2)
                continue;
            if (auto day = gregorianDay(festivals[i], year))
                days.push_back({ *day, festivals[i].name, static_cast<int>(i) });
        }
    }
    return days;
}

std::vector<FestivalDay> lunarDays(const std::vector<Festival>& festivals)
{
    std::vector<FestivalDay> days;
    // The loop covers the lunar calendar's own range, not the pack's, because lunar and Gregorian
    // years do not line up; inYears then trims the result.
    for (int year = daymark::LunarCalendar::kFirstYear; year <= daymark::LunarCalendar::kLastYear; ++year) {
        for (std::size_t i = 0; i < festivals.size(); ++i) {
            if (festivals[i].type != 3)
                continue;
            if (auto day = lunarDay(festivals[i], year); day && inYears(*day))
                days.push_back({ *day, festivals[i].name, static_cast<int>(i) });
        }
    }
    return days;
}

std::vector<FestivalDay> termDays()
{
    std::vector<FestivalDay> days;
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        for (int term = 0; term < daymark::SolarTerm::kTermCount; ++term) {
            // The computed day: the downloaded corrections are applied when
            // the app reads SolarTerm, not baked into the package.
            const int day = daymark::SolarTerm::originalDayForYear(year, term);
            // Each month has two terms, counted from January: terms 0 and 1 give month 1, term 3
            // gives 3 / 2 + 1 = 2, and term 23 gives 12.
            days.push_back({ daymark::GregorianDay { year, term / 2 + 1, day }.dayNumber(),
                daymark::SolarTerm::termName(term), term });
        }
    }
    return days;
}

// Runs a prepared statement that returns no rows and resets it, so the caller can bind new values
// and run it again. After a failure it is not reset, and the callers do not step it again.
bool step(sqlite3* db, sqlite3_stmt* statement, const std::string& what)
{
    if (sqlite3_step(statement) == SQLITE_DONE) {
        sqlite3_reset(statement);
        return true;
    }
    std::cerr << kTool << ": " << what << ": " << sqlite3_errmsg(db) << "\n";
    return false;
}

// Fills one pack file: the descriptions, one per name in order of first
// appearance, then the days in order of day and source order.
bool fillPack(sqlite3* db, const Pack& pack, std::vector<FestivalDay> days)
{
    // Both kinds of id are handed out in this order, so the sort fixes the content of the file.
    // The vector is taken by value, which leaves the caller's list untouched.
    std::stable_sort(days.begin(), days.end(),
        [](const FestivalDay& a, const FestivalDay& b) { return a.day != b.day ? a.day < b.day : a.order < b.order; });
    std::map<std::string, int> descriptionIds;
    sqlite3_stmt* description = nullptr;
    sqlite3_stmt* holiday = nullptr;
    bool ok = sqlite3_prepare_v2(
                  db, "INSERT INTO description (id, desc, url) VALUES (?, ?, NULL)", -1, &description, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO holiday (id, name, time, cat_id, desc_id) VALUES (?, ?, ?, ?, ?)", -1,
               &holiday, nullptr)
            == SQLITE_OK;
    if (!ok)
        std::cerr << kTool << ": " << sqlite3_errmsg(db) << "\n";
    int nextId = 1;
    for (const auto& day : days) {
        if (!ok)
            break;
        // The size is read before the insertion, so new names get 1, 2, 3 and so on. A name seen
        // before keeps its entry, and added is false, so its description is written once and its
        // later days share the id.
        auto [found, added] = descriptionIds.emplace(day.name, static_cast<int>(descriptionIds.size()) + 1);
        if (added) {
            const auto text = descriptions().find(day.name);
            if (text == descriptions().end()) {
                std::cerr << kTool << ": no description of " << day.name << "\n";
                ok = false;
                break;
            }
            sqlite3_bind_int(description, 1, found->second);
            // The length is passed in bytes, as a string_view does not promise a terminating zero.
            sqlite3_bind_text(
                description, 2, text->second.data(), static_cast<int>(text->second.size()), SQLITE_STATIC);
            ok = step(db, description, day.name);
        }
        sqlite3_bind_int(holiday, 1, nextId++);
        sqlite3_bind_text(holiday, 2, day.name.c_str(), -1, SQLITE_TRANSIENT);
        // Day number times 86400 is midnight UTC in seconds, and midnight in China comes 8 hours
        // earlier. For 2013-01-01, day 15706, this is (1356998400 - 28800) * 1000 = 1356969600000,
        // the same moment as kShippedMilliseconds.
        sqlite3_bind_int64(holiday, 3, (day.day * 86400 - 8 * 3600) * 1000);
        sqlite3_bind_int(holiday, 4, pack.id);
        sqlite3_bind_int(holiday, 5, found->second);
        // Testing ok first keeps a holiday from being written when its description failed just
        // above.
        ok = ok && step(db, holiday, day.name);
    }
    // Reached on failures too, since the loop leaves by break: an open statement would make the
    // close in build fail. A statement that was never prepared is null, which is accepted.
    sqlite3_finalize(description);
    sqlite3_finalize(holiday);
    return ok;
}

// Needs the festival table to exist, so main runs the registry script first in the same
// transaction. One statement serves all the packs, with its values bound anew for each.
bool fillRegistry(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
            "INSERT INTO festival (ID, created, modified, name, databaseName, url, version, label) "
            "VALUES (?, ?, ?, ?, ?, NULL, '1', ?)",
            -1, &insert, nullptr)
        != SQLITE_OK) {
        std::cerr << kTool << ": " << sqlite3_errmsg(db) << "\n";
        return false;
    }
    bool ok = true;
    for (const Pack& pack : { kSolarPack, kLunarPack, kTermPack }) {
        sqlite3_bind_int(insert, 1, pack.id);
        sqlite3_bind_int64(insert, 2, kShippedMilliseconds);
        sqlite3_bind_int64(insert, 3, kShippedMilliseconds);
        // The names are string literals, so SQLite can use them without a copy.
        sqlite3_bind_text(insert, 4, pack.name, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, pack.file, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, pack.label, -1, SQLITE_STATIC);
        ok = ok && step(db, insert, pack.name);
    }
    sqlite3_finalize(insert);
    return ok;
}

}

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: make_festival_packs FOLDER festival.sql festival_pack.sql common.sql festivals.sql\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string registrySql = argv[2];
    const std::string packSql = argv[3];
    std::vector<Festival> festivals;
    // The sources are read before anything is written, so an unreadable script leaves the folder
    // as it was.
    if (!readFestivals(argv[4], argv[5], festivals))
        return 1;

    int result = daymark::tools::writeDatabase(kTool, folder + "/festival.sqlite",
        [&](sqlite3* db) { return daymark::tools::runScript(kTool, db, registrySql) && fillRegistry(db); });
    const std::pair<Pack, std::vector<FestivalDay>> packs[] = {
        { kSolarPack, solarDays(festivals) },
        { kLunarPack, lunarDays(festivals) },
        { kTermPack, termDays() },
    };
    // Each pack is its own database with its own transaction and rename. The first failure ends
    // the loop and becomes the exit code, while files finished earlier stay in place.
    for (const auto& entry : packs) {
        if (result != 0)
            break;
        const Pack& pack = entry.first;
        const std::vector<FestivalDay>& days = entry.second;
        // The pack script has to create the description and holiday tables before fillPack
        // prepares its inserts, as preparing against a missing table fails.
        result = daymark::tools::writeDatabase(kTool, folder + "/" + pack.file,
            [&](sqlite3* db) { return daymark::tools::runScript(kTool, db, packSql) && fillPack(db, pack, days); });
    }
    return result;
}
