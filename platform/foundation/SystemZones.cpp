#include "platform/foundation/SystemZones.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/TimeZoneChanges.h"

#include <unicode/rbtz.h>
#include <unicode/tztrans.h>
#include <unicode/tzrule.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace daymark {

namespace systemzones {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

std::string zoneFolder()
{
    return Environment::setting("TZDIR").value_or("/usr/share/zoneinfo");
}

// A name that may stand for a file under the zone folder: no way out of it
// and nothing but the characters zone names are made of.
bool isZoneFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name.front() == '/')
        return false;
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '+' || c == '/' || c == '.';
        if (!allowed)
            return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// "posix/X" is X; "right/X" is X with leap seconds counted in the clock,
// which the program's clock (POSIX seconds) never does: X's rules again.
std::string withoutRulesFolder(std::string name)
{
    for (const char* prefix : { "posix/", "right/" }) {
        const std::string_view p(prefix);
        if (name.compare(0, p.size(), p) == 0)
            return name.substr(p.size());
    }
    return name;
}

std::optional<std::string> readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes;
    constexpr size_t kLargest = 1 << 20;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > kLargest)
            return std::nullopt;
    }
    return bytes;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int64_t civilYear(int64_t seconds)
{
    int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0);
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    return yearOfEra + era * 400 + (monthIndex >= 10);
}

bool isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int64_t year, int month)
{
    static constexpr std::array<int, 12> lengths { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : lengths[static_cast<size_t>(month - 1)];
}

// One day of a POSIX rule: Jn (1-365, never counting 29 February), n
// (0-365, counting it) or Mm.w.d (day d of week w of month m, week 5 the
// last), and the local time of day of the change.
struct RuleDay {
    enum class Kind { Julian, ZeroBasedDay, MonthWeekDay } kind { Kind::MonthWeekDay };
    int day { 0 };
    int month { 0 };
    int week { 0 };
    int seconds { 2 * 3600 };

    // Local seconds since 1970 of the change in a year.
    int64_t localIn(int64_t year) const
    {
        int64_t days = 0;
        switch (kind) {
        case Kind::Julian:
            days = daysFromCivil(year, 1, 1) + day - 1 + (isLeapYear(year) && day >= 60 ? 1 : 0);
            break;
        case Kind::ZeroBasedDay:
            days = daysFromCivil(year, 1, 1) + day;
            break;
        case Kind::MonthWeekDay: {
            const int64_t first = daysFromCivil(year, month, 1);
            const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
            int dayOfMonth = 1 + (this->day - firstWeekday + 7) % 7 + (week - 1) * 7;
            while (dayOfMonth > monthLength(year, month))
                dayOfMonth -= 7;
            days = first + dayOfMonth - 1;
            break;
        }
        }
        return days * kSecondsPerDay + seconds;
    }
};

// A POSIX TZ rule. Offsets are seconds east of Greenwich, as ICU counts.
struct PosixRule {
    std::string standardName;
    std::string daylightName;
    int standardOffset { 0 };
    int daylightOffset { 0 };
    bool hasDaylight { false };
    RuleDay start;
    RuleDay end;

    struct Change {
        int64_t at;  // seconds since 1970
        bool toDaylight;
    };
    // The year's two changes, in the order they happen.
    std::array<Change, 2> changesIn(int64_t year) const
    {
        Change on { start.localIn(year) - standardOffset, true };
        Change off { end.localIn(year) - daylightOffset, false };
        if (off.at < on.at)
            return { off, on };
        return { on, off };
    }
    int offset(bool daylight) const { return daylight ? daylightOffset : standardOffset; }
};

class PosixParser {
public:
    explicit PosixParser(std::string_view text) : m_text(text) { }

    std::optional<PosixRule> parse()
    {
        PosixRule rule;
        int west = 0;
        if (!name(rule.standardName) || !offset(west, 24))
            return std::nullopt;
        rule.standardOffset = -west;
        if (atEnd())
            return rule;
        rule.hasDaylight = true;
        if (!name(rule.daylightName))
            return std::nullopt;
        rule.daylightOffset = rule.standardOffset + 3600;
        if (!atEnd() && peek() != ',') {
            if (!offset(west, 24))
                return std::nullopt;
            rule.daylightOffset = -west;
        }
        if (atEnd()) {
            // No days given: the United States' rules, as the C library
            // takes them when it has no rules file to copy them from.
            rule.start = { RuleDay::Kind::MonthWeekDay, 0, 3, 2, 7200 };
            rule.end = { RuleDay::Kind::MonthWeekDay, 0, 11, 1, 7200 };
            return rule;
        }
        if (!take(',') || !ruleDay(rule.start) || !take(',') || !ruleDay(rule.end) || !atEnd())
            return std::nullopt;
        return rule;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_at]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool name(std::string& out)
    {
        const size_t from = m_at;
        if (take('<')) {
            while (!atEnd() && (isAlpha(peek()) || isDigit(peek()) || peek() == '+' || peek() == '-'))
                ++m_at;
            out = std::string(m_text.substr(from + 1, m_at - from - 1));
            return take('>') && out.size() >= 3;
        }
        while (!atEnd() && isAlpha(peek()))
            ++m_at;
        out = std::string(m_text.substr(from, m_at - from));
        return out.size() >= 3;
    }

    bool number(int& out, int largest)
    {
        if (!isDigit(peek()))
            return false;
        out = 0;
        while (isDigit(peek())) {
            out = out * 10 + (peek() - '0');
            if (out > largest)
                return false;
            ++m_at;
        }
        return true;
    }

    // [+-]hh[:mm[:ss]] in seconds, signed as written.
    bool offset(int& seconds, int largestHours)
    {
        int sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        int hours = 0;
        int minutes = 0;
        int secs = 0;
        if (!number(hours, largestHours))
            return false;
        if (take(':')) {
            if (!number(minutes, 59))
                return false;
            if (take(':') && !number(secs, 59))
                return false;
        }
        seconds = sign * (hours * 3600 + minutes * 60 + secs);
        return true;
    }

    bool ruleDay(RuleDay& day)
    {
        if (take('J')) {
            day.kind = RuleDay::Kind::Julian;
            if (!number(day.day, 365) || day.day < 1)
                return false;
        } else if (take('M')) {
            day.kind = RuleDay::Kind::MonthWeekDay;
            if (!number(day.month, 12) || day.month < 1 || !take('.') || !number(day.week, 5) || day.week < 1 || !take('.')
                || !number(day.day, 6))
                return false;
        } else {
            day.kind = RuleDay::Kind::ZeroBasedDay;
            if (!number(day.day, 365))
                return false;
        }
        day.seconds = 7200;
        if (take('/'))
            return offset(day.seconds, 167);
        return true;
    }

    std::string_view m_text;
    size_t m_at { 0 };
};

std::optional<PosixRule> parsePosixRule(std::string_view text)
{
    return PosixParser(text).parse();
}

// What a zone file holds that the offsets depend on: its changes, the
// local time types they lead to, and the rule that goes on after them.
struct ZoneFile {
    struct Type {
        int offset { 0 };
        bool daylight { false };
    };
    std::vector<int64_t> times;
    std::vector<uint8_t> types;
    std::vector<Type> localTypes;
    std::string footer;
};

class BigEndian {
public:
    explicit BigEndian(std::string_view bytes) : m_bytes(bytes) { }
    bool has(size_t count) const { return m_at + count <= m_bytes.size(); }
    int64_t read(size_t width)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = value << 8 | static_cast<uint8_t>(m_bytes[m_at + i]);
        m_at += width;
        if (width == 4)
            return static_cast<int32_t>(static_cast<uint32_t>(value));
        return static_cast<int64_t>(value);
    }
    void skip(size_t count) { m_at += count; }
    size_t at() const { return m_at; }
    std::string_view rest() const { return m_bytes.substr(m_at); }

private:
    std::string_view m_bytes;
    size_t m_at { 0 };
};

// A zone file in the format the C library reads (version 1 to 4). The
// 64-bit block of a later version is read when there is one.
std::optional<ZoneFile> parseZoneFile(std::string_view bytes)
{
    BigEndian in(bytes);
    struct Counts {
        int64_t isUt, isStd, leaps, times, types, chars;
    };
    auto header = [&](Counts& counts, char& version) {
        if (!in.has(44) || in.rest().substr(0, 4) != "TZif")
            return false;
        version = in.rest()[4];
        in.skip(20);
        counts = { in.read(4), in.read(4), in.read(4), in.read(4), in.read(4), in.read(4) };
        return counts.isUt >= 0 && counts.isStd >= 0 && counts.leaps >= 0 && counts.times >= 0 && counts.types >= 1
            && counts.types <= 256 && counts.chars >= 0;
    };
    Counts counts {};
    char version = 0;
    if (!header(counts, version))
        return std::nullopt;
    size_t width = 4;
    if (version >= '2') {
        const size_t v1Data = static_cast<size_t>(counts.times * 5 + counts.types * 6 + counts.chars + counts.leaps * 8
            + counts.isStd + counts.isUt);
        if (!in.has(v1Data))
            return std::nullopt;
        in.skip(v1Data);
        if (!header(counts, version))
            return std::nullopt;
        width = 8;
    }
    const size_t data = static_cast<size_t>(counts.times) * (width + 1) + static_cast<size_t>(counts.types) * 6
        + static_cast<size_t>(counts.chars) + static_cast<size_t>(counts.leaps) * (width + 4)
        + static_cast<size_t>(counts.isStd + counts.isUt);
    if (!in.has(data))
        return std::nullopt;
    ZoneFile file;
    file.times.reserve(static_cast<size_t>(counts.times));
    for (int64_t i = 0; i < counts.times; ++i) {
        file.times.push_back(in.read(width));
        if (i > 0 && file.times[i] <= file.times[i - 1])
            return std::nullopt;
    }
    for (int64_t i = 0; i < counts.times; ++i) {
        const auto type = static_cast<uint8_t>(in.read(1));
        if (type >= counts.types)
            return std::nullopt;
        file.types.push_back(type);
    }
    for (int64_t i = 0; i < counts.types; ++i) {
        ZoneFile::Type type;
        type.offset = static_cast<int>(in.read(4));
        type.daylight = in.read(1) != 0;
        in.skip(1);
        if (type.offset < -89999 || type.offset > 93599)
            return std::nullopt;
        file.localTypes.push_back(type);
    }
    in.skip(static_cast<size_t>(counts.chars) + static_cast<size_t>(counts.leaps) * (width + 4)
        + static_cast<size_t>(counts.isStd + counts.isUt));
    if (width == 8) {
        const std::string_view rest = in.rest();
        if (rest.size() >= 2 && rest.front() == '\n') {
            const size_t end = rest.find('\n', 1);
            if (end != std::string_view::npos)
                file.footer = std::string(rest.substr(1, end - 1));
        }
    }
    return file;
}

// ICU splits an offset into the standard one and its daylight part.
struct Split {
    int raw { 0 };
    int daylight { 0 };
    bool operator==(const Split&) const = default;
    bool operator<(const Split& other) const
    {
        return raw != other.raw ? raw < other.raw : daylight < other.daylight;
    }
};

// A change of the zone: the offset it leads to as ICU splits it, and
// whether the C library counts the time after it as summer time.
struct Change {
    int64_t at;
    Split to;
    bool daylight;
};

icu::UnicodeString ruleName(const Split& split)
{
    char name[32];
    std::snprintf(name, sizeof name, "%d/%d", split.raw, split.daylight);
    return icu::UnicodeString(name, -1, US_INV);
}

// Changes before this are the files' "since the beginning" markers.
constexpr int64_t kEarliest = -(int64_t(1) << 40);
// Where a rule ICU cannot keep as a yearly one is written out to.
constexpr int64_t kLastWrittenYear = 2200;

// A daylight type's standard part is the standard offset in force around
// it; a daylight part that is not ahead of it (Ireland's winter time) is
// kept as standard, as ICU's own data keeps it.
std::vector<Split> splitStates(const std::vector<ZoneFile::Type>& states)
{
    std::vector<Split> splits(states.size());
    auto standardNear = [&](size_t i, int step) -> std::optional<int> {
        for (auto j = static_cast<std::ptrdiff_t>(i); j >= 0 && j < static_cast<std::ptrdiff_t>(states.size()); j += step) {
            if (!states[static_cast<size_t>(j)].daylight)
                return states[static_cast<size_t>(j)].offset;
        }
        return std::nullopt;
    };
    for (size_t i = 0; i < states.size(); ++i) {
        const int offset = states[i].offset;
        splits[i] = { offset, 0 };
        if (!states[i].daylight)
            continue;
        for (int step : { -1, 1 }) {
            const auto raw = standardNear(i, step);
            if (raw && offset - *raw > 0) {
                splits[i] = { *raw, offset - *raw };
                break;
            }
        }
    }
    return splits;
}

Split splitOfRule(const PosixRule& rule, bool daylight)
{
    if (!daylight)
        return { rule.standardOffset, 0 };
    if (rule.daylightOffset > rule.standardOffset)
        return { rule.standardOffset, rule.daylightOffset - rule.standardOffset };
    return { rule.daylightOffset, 0 };
}

// Whether ICU's yearly rules can say what this rule says: a day counted
// from 0 that may fall after 29 February moves with leap years, and a
// rule whose changes overlap from one year to the next (summer time all
// year written as two changes) has no yearly shape.
bool fitsYearlyRules(const PosixRule& rule)
{
    for (const RuleDay* day : { &rule.start, &rule.end }) {
        if (day->kind == RuleDay::Kind::ZeroBasedDay && day->day >= 59)
            return false;
    }
    for (int64_t year : { 2023, 2024 }) {
        const auto changes = rule.changesIn(year);
        const auto next = rule.changesIn(year + 1);
        if (changes[0].toDaylight == changes[1].toDaylight || changes[1].at >= next[0].at)
            return false;
    }
    return true;
}

icu::DateTimeRule icuDay(const RuleDay& day)
{
    const int millis = day.seconds * 1000;
    if (day.kind == RuleDay::Kind::MonthWeekDay)
        return icu::DateTimeRule(day.month - 1, day.week == 5 ? -1 : day.week, day.day + 1, millis, icu::DateTimeRule::WALL_TIME);
    // Jn, or a zero-based day before March: the same date every year.
    const int ordinal = day.kind == RuleDay::Kind::Julian ? day.day : day.day + 1;
    int month = 1;
    int remaining = ordinal;
    while (remaining > monthLength(2023, month)) {
        remaining -= monthLength(2023, month);
        ++month;
    }
    return icu::DateTimeRule(month - 1, remaining, millis, icu::DateTimeRule::WALL_TIME);
}

// Whether the rule itself makes this change (as zic writes the years
// that the rule at the file's end covers).
bool ruleMakes(const PosixRule& rule, int64_t at, int offset)
{
    const int64_t year = civilYear(at);
    for (int64_t y = year - 1; y <= year + 1; ++y) {
        for (const auto& change : rule.changesIn(y)) {
            if (change.at == at)
                return rule.offset(change.toDaylight) == offset;
        }
    }
    return false;
}

// The rule's last change before an instant.
int64_t ruleChangeBefore(const PosixRule& rule, int64_t at)
{
    int64_t found = std::numeric_limits<int64_t>::min();
    const int64_t year = civilYear(at);
    for (int64_t y = year - 1; y <= year + 1; ++y) {
        for (const auto& change : rule.changesIn(y)) {
            if (change.at < at)
                found = std::max(found, change.at);
        }
    }
    return found;
}

void appendRuleChanges(std::vector<Change>& changes, const PosixRule& rule, int64_t after, int64_t throughYear);

// 2100-01-01: the end of a zone's table.
constexpr int64_t kTableEnd = 4102444800;

// ICU finds a zone's offset by walking its changes from the last one back,
// and one under a yearly rule by working out the rule's days: for the
// lookups every date conversion makes, this zone keeps its changes through
// 2099 in a table it searches by halves. Being ICU's own rule-based kind,
// calendars resolve wall times with it through getOffsetFromLocal: a
// doubled one as the options ask, a skipped one (unless asked otherwise)
// as the C library's mktime does when not told whether it is summer time:
// on by the length of the gap, except where only the side before the gap
// is summer time, which keeps it.
class TabledZone : public icu::RuleBasedTimeZone {
public:
    TabledZone(const icu::RuleBasedTimeZone& rules, Split initial, bool initialDaylight, const std::vector<Change>& changes)
        : icu::RuleBasedTimeZone(rules)
        , m_initial { initial.raw * 1000, initial.daylight * 1000 }
        , m_initialDaylight(initialDaylight)
    {
        for (const auto& change : changes) {
            if (change.at >= kTableEnd)
                break;
            m_times.push_back(static_cast<UDate>(change.at) * 1000.0);
            m_offsets.push_back({ change.to.raw * 1000, change.to.daylight * 1000 });
            m_daylight.push_back(change.daylight);
        }
    }

    TabledZone* clone() const override { return new TabledZone(*this); }

    void getOffset(UDate date, UBool local, int32_t& rawOffset, int32_t& dstOffset, UErrorCode& status) const override
    {
        if (U_FAILURE(status))
            return;
        if (!lookUp(date, local, kFormer, kLatter, rawOffset, dstOffset))
            icu::RuleBasedTimeZone::getOffset(date, local, rawOffset, dstOffset, status);
    }

    void getOffsetFromLocal(UDate date, UTimeZoneLocalOption nonExistingTimeOpt, UTimeZoneLocalOption duplicatedTimeOpt,
        int32_t& rawOffset, int32_t& dstOffset, UErrorCode& status) const override
    {
        if (U_FAILURE(status))
            return;
        if (!lookUp(date, true, nonExistingTimeOpt, duplicatedTimeOpt, rawOffset, dstOffset))
            icu::RuleBasedTimeZone::getOffsetFromLocal(date, nonExistingTimeOpt, duplicatedTimeOpt, rawOffset, dstOffset, status);
    }

private:
    struct Offsets {
        int32_t raw;
        int32_t dst;
        int32_t total() const { return raw + dst; }
    };
    static constexpr double kDayMillis = 86400000.0;

    // Where change i falls on the wall clock: its instant plus the offset
    // before it or the one after it, as a skipped or doubled wall time is
    // to be read with the offset after or before it.
    int32_t wallDelta(size_t i, int32_t nonExisting, int32_t duplicated) const
    {
        const Offsets& from = i == 0 ? m_initial : m_offsets[i - 1];
        const Offsets& to = m_offsets[i];
        const bool skipping = to.total() - from.total() >= 0;
        const int32_t option = skipping ? nonExisting : duplicated;
        if (skipping && option == kFormer) {
            const bool fromDaylight = i == 0 ? m_initialDaylight : m_daylight[i - 1];
            return fromDaylight && !m_daylight[i] ? from.total() : to.total();
        }
        // As ICU's own zones read the options.
        const bool dstToStd = from.dst != 0 && to.dst == 0;
        const bool stdToDst = from.dst == 0 && to.dst != 0;
        const bool wantsStandard = (option & kStdDstMask) == kStandard;
        const bool wantsDaylight = (option & kStdDstMask) == kDaylight;
        const bool asBefore = (wantsStandard && dstToStd) || (wantsDaylight && stdToDst);
        const bool asAfter = (wantsStandard && stdToDst) || (wantsDaylight && dstToStd);
        if (skipping) {
            if (asBefore || (!asAfter && (option & kFormerLatterMask) == kLatter))
                return from.total();
            return to.total();
        }
        if (asBefore)
            return to.total();
        if (asAfter || (option & kFormerLatterMask) == kFormer)
            return from.total();
        return to.total();
    }

    bool lookUp(UDate date, UBool local, int32_t nonExisting, int32_t duplicated, int32_t& rawOffset, int32_t& dstOffset) const
    {
        if (std::isnan(date) || !(date < static_cast<double>(kTableEnd) * 1000.0 - kDayMillis))
            return false;
        const Offsets* found = &m_initial;
        if (!local) {
            const auto after = std::upper_bound(m_times.begin(), m_times.end(), date);
            if (after != m_times.begin())
                found = &m_offsets[static_cast<size_t>(after - m_times.begin()) - 1];
        } else {
            // No change more than a day and a few hours after the date in
            // instants falls on the wall clock at or before it.
            auto i = static_cast<size_t>(std::upper_bound(m_times.begin(), m_times.end(), date + 1.2 * kDayMillis) - m_times.begin());
            while (i > 0) {
                --i;
                if (date >= m_times[i] + wallDelta(i, nonExisting, duplicated)) {
                    found = &m_offsets[i];
                    break;
                }
            }
        }
        rawOffset = found->raw;
        dstOffset = found->dst;
        return true;
    }

    Offsets m_initial;
    bool m_initialDaylight;
    std::vector<UDate> m_times;
    std::vector<Offsets> m_offsets;
    std::vector<bool> m_daylight;
};

std::unique_ptr<icu::TimeZone> makeZone(const std::string& id, Split initial, bool initialDaylight, std::vector<Change> changes,
    const std::optional<PosixRule>& finalRule, int64_t finalFromYear)
{
    UErrorCode status = U_ZERO_ERROR;
    auto zone = std::make_unique<icu::RuleBasedTimeZone>(icu::UnicodeString::fromUTF8(id),
        new icu::InitialTimeZoneRule(ruleName(initial), initial.raw * 1000, initial.daylight * 1000));
    // One rule per offset, holding every instant the zone changes to it.
    std::map<Split, std::vector<UDate>> instants;
    Split current = initial;
    for (const auto& change : changes) {
        if (change.to == current)
            continue;
        instants[change.to].push_back(static_cast<UDate>(change.at) * 1000.0);
        current = change.to;
    }
    for (const auto& [split, times] : instants) {
        zone->addTransitionRule(new icu::TimeArrayTimeZoneRule(ruleName(split), split.raw * 1000, split.daylight * 1000,
                                    times.data(), static_cast<int32_t>(times.size()), icu::DateTimeRule::UTC_TIME),
            status);
    }
    if (finalRule) {
        const Split daylight = splitOfRule(*finalRule, true);
        const Split standard = splitOfRule(*finalRule, false);
        auto yearly = [&](const char* name, const Split& split, const RuleDay& day) {
            return new icu::AnnualTimeZoneRule(icu::UnicodeString(name, -1, US_INV), split.raw * 1000, split.daylight * 1000,
                icuDay(day), static_cast<int32_t>(finalFromYear), icu::AnnualTimeZoneRule::MAX_YEAR);
        };
        zone->addTransitionRule(yearly("daylight", daylight, finalRule->start), status);
        zone->addTransitionRule(yearly("standard", standard, finalRule->end), status);
    }
    zone->complete(status);
    if (U_FAILURE(status))
        return nullptr;
    if (finalRule)
        appendRuleChanges(changes, *finalRule, finalRule->changesIn(finalFromYear)[0].at - 1, civilYear(kTableEnd) - 1);
    return std::make_unique<TabledZone>(*zone, initial, initialDaylight, changes);
}

// The changes a rule makes after an instant, through the end of a year.
void appendRuleChanges(std::vector<Change>& changes, const PosixRule& rule, int64_t after, int64_t throughYear)
{
    for (int64_t year = civilYear(after) - 1; year <= throughYear; ++year) {
        for (const auto& change : rule.changesIn(year)) {
            if (change.at > after)
                changes.push_back({ change.at, splitOfRule(rule, change.toDaylight), change.toDaylight });
        }
    }
}

std::unique_ptr<icu::TimeZone> zoneOfFile(const std::string& id, const ZoneFile& file)
{
    std::vector<ZoneFile::Type> states { file.localTypes[0] };
    std::vector<int64_t> times;
    for (size_t i = 0; i < file.times.size(); ++i) {
        const auto& type = file.localTypes[file.types[i]];
        if (file.times[i] < kEarliest) {
            states[0] = type;
            continue;
        }
        times.push_back(file.times[i]);
        states.push_back(type);
    }
    const auto splits = splitStates(states);
    std::vector<Change> changes;
    for (size_t i = 0; i < times.size(); ++i)
        changes.push_back({ times[i], splits[i + 1], states[i + 1].daylight });

    std::optional<PosixRule> footer;
    if (!file.footer.empty())
        footer = parsePosixRule(file.footer);
    if (!footer || !footer->hasDaylight)
        return makeZone(id, splits[0], states[0].daylight, std::move(changes), std::nullopt, 0);

    if (!fitsYearlyRules(*footer)) {
        appendRuleChanges(changes, *footer, times.empty() ? kEarliest : times.back(), kLastWrittenYear);
        return makeZone(id, splits[0], states[0].daylight, std::move(changes), std::nullopt, 0);
    }
    // The file's last changes are often the rule's own, written out to
    // 2037: they are left to the yearly rules from the first whole year
    // the rule covers, so that ICU looks a date there up by the rule.
    size_t firstRuled = times.size();
    while (firstRuled > 0 && ruleMakes(*footer, times[firstRuled - 1], states[firstRuled].offset)
        && (firstRuled == times.size() || ruleChangeBefore(*footer, times[firstRuled]) == times[firstRuled - 1]))
        --firstRuled;
    const int64_t lastOwn = firstRuled > 0 ? times[firstRuled - 1] : (times.empty() ? 0 : times.front() - 1);
    int64_t fromYear = firstRuled < times.size() ? civilYear(times[firstRuled]) - 1 : civilYear(lastOwn);
    while (footer->changesIn(fromYear)[0].at <= lastOwn
        || (firstRuled < times.size() && footer->changesIn(fromYear)[0].at < times[firstRuled]))
        ++fromYear;
    const int64_t ruleFrom = footer->changesIn(fromYear)[0].at;
    changes.erase(std::remove_if(changes.begin(), changes.end(), [&](const Change& c) { return c.at >= ruleFrom; }), changes.end());
    // A file that leaves the rule's changes out (zic's slim files) goes on
    // by the rule right after its last change.
    if (firstRuled == times.size())
        appendRuleChanges(changes, *footer, changes.empty() ? lastOwn : changes.back().at, fromYear - 1);
    return makeZone(id, splits[0], states[0].daylight, std::move(changes), footer, fromYear);
}

std::unique_ptr<icu::TimeZone> zoneOfRule(const std::string& id, const PosixRule& rule)
{
    const Split standard = splitOfRule(rule, false);
    if (!rule.hasDaylight)
        return makeZone(id, standard, false, {}, std::nullopt, 0);
    if (!fitsYearlyRules(rule)) {
        std::vector<Change> changes;
        appendRuleChanges(changes, rule, daysFromCivil(1900, 1, 1) * kSecondsPerDay, kLastWrittenYear);
        return makeZone(id, standard, false, std::move(changes), std::nullopt, 0);
    }
    return makeZone(id, standard, false, {}, rule, 1900);
}

std::unique_ptr<icu::TimeZone> zoneOfFileNamed(const std::string& id, const std::string& fileName)
{
    if (!isZoneFileName(fileName))
        return nullptr;
    const auto bytes = readSmallFile(zoneFolder() + "/" + fileName);
    if (!bytes)
        return nullptr;
    const auto file = parseZoneFile(*bytes);
    return file ? zoneOfFile(id, *file) : nullptr;
}

bool isZoneFile(const std::string& fileName)
{
    if (!isZoneFileName(fileName))
        return false;
    const auto bytes = readSmallFile(zoneFolder() + "/" + fileName);
    return bytes && parseZoneFile(*bytes);
}

std::unique_ptr<icu::TimeZone> makeNamedZone(const std::string& name)
{
    if (auto made = zoneOfFileNamed(name, withoutRulesFolder(name)))
        return made;
    // A name ICU takes: one of its names for a zone the system keeps under
    // another, or an offset from GMT, which has no rules to be old.
    const auto id = icu::UnicodeString::fromUTF8(name);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    icu::TimeZone::getCanonicalID(id, canonical, isSystemID, status);
    if (U_SUCCESS(status) && !canonical.isEmpty()) {
        if (isSystemID) {
            std::string canonicalName;
            canonical.toUTF8String(canonicalName);
            if (auto made = zoneOfFileNamed(name, canonicalName))
                return made;
        } else {
            return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id));
        }
    }
    if (const auto rule = parsePosixRule(name))
        return zoneOfRule(name, *rule);
    return nullptr;
}

struct Zones {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const icu::TimeZone>> made;
    // Rule sets of their own, from a device zone file that matches none
    // of the system's zones.
    std::unordered_map<std::string, std::shared_ptr<const icu::TimeZone>> registered;
};

Zones& zones()
{
    static auto* all = new Zones;
    return *all;
}

// The zone folder's names of a file's contents, the zones of the current
// table first.
std::optional<std::string> zoneNamedByContents(const std::string& bytes)
{
    const std::string folder = zoneFolder();
    std::set<std::string> listed;
    for (const char* table : { "zone1970.tab", "zone.tab" }) {
        std::istringstream lines(readSmallFile(folder + "/" + table).value_or(""));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string code, place, name;
            if (fields >> code >> place >> name)
                listed.insert(name);
        }
    }
    std::vector<std::string> matches;
    std::error_code error;
    const std::filesystem::path root(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = it->path().lexically_relative(root).string();
        if (it->is_directory(error)) {
            if (relative == "posix" || relative == "right")
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(error) || !it->is_regular_file(error) || it->file_size(error) != bytes.size())
            continue;
        if (readSmallFile(it->path().string()) == bytes)
            matches.push_back(relative);
    }
    if (matches.empty())
        return std::nullopt;
    std::sort(matches.begin(), matches.end(), [&](const std::string& a, const std::string& b) {
        const bool aListed = listed.count(a) != 0;
        const bool bListed = listed.count(b) != 0;
        if (aListed != bListed)
            return aListed;
        const bool aPlaced = a.find('/') != std::string::npos;
        const bool bPlaced = b.find('/') != std::string::npos;
        if (aPlaced != bPlaced)
            return aPlaced;
        return a < b;
    });
    return matches.front();
}

// The zone a zone file at a path stands for: the system's zone it links
// to or copies, else a rule set of its own.
std::string zoneOfDeviceFile(const std::string& path)
{
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    if (error)
        return "UTC";
    const auto folder = std::filesystem::canonical(zoneFolder(), error);
    if (!error) {
        const auto relative = target.lexically_relative(folder).string();
        if (!relative.empty() && relative.compare(0, 2, "..") != 0 && isZoneFile(withoutRulesFolder(relative)))
            return withoutRulesFolder(relative);
    }
    const auto bytes = readSmallFile(target.string());
    const auto file = bytes ? parseZoneFile(*bytes) : std::nullopt;
    if (!file)
        return "UTC";
    if (auto named = zoneNamedByContents(*bytes))
        return withoutRulesFolder(*named);
    // Named by the rule it goes on with, so that another reader of the
    // name has the zone's rules from now on; here it has the whole file.
    const std::string name = file->footer.empty() ? "localtime" : file->footer;
    auto made = zoneOfFile(name, *file);
    if (!made)
        return "UTC";
    std::lock_guard lock(zones().mutex);
    zones().registered[name] = std::shared_ptr<const icu::TimeZone>(std::move(made));
    return name;
}

}

std::shared_ptr<const icu::TimeZone> zone(const std::string& name)
{
    if (name.empty() || name.size() > 255)
        return nullptr;
    Zones& all = zones();
    {
        std::lock_guard lock(all.mutex);
        if (auto it = all.registered.find(name); it != all.registered.end())
            return it->second;
        if (auto it = all.made.find(name); it != all.made.end())
            return it->second;
    }
    std::shared_ptr<const icu::TimeZone> made(makeNamedZone(name));
    std::lock_guard lock(all.mutex);
    // Names come from stored schedules and peers too: bounded.
    constexpr size_t kRemembered = 512;
    if (all.made.size() >= kRemembered)
        all.made.clear();
    all.made.emplace(name, made);
    return made;
}

}

std::string deviceTimeZone(const std::optional<std::string>& tz, const std::string& localtimePath)
{
    if (!tz)
        return systemzones::zoneOfDeviceFile(localtimePath);
    std::string value = *tz;
    if (!value.empty() && value.front() == ':')
        value.erase(0, 1);
    if (value.empty())
        return "UTC";
    if (value.front() == '/')
        return systemzones::zoneOfDeviceFile(value);
    const std::string name = systemzones::withoutRulesFolder(value);
    if (systemzones::isZoneFile(name))
        return name;
    if (const auto rule = systemzones::parsePosixRule(value))
        return rule->hasDaylight ? value : NSTimeZone::timeZoneForSecondsFromGMT(rule->standardOffset).name();
    return "UTC";
}

}
