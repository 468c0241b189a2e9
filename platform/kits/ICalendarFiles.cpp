#include "platform/kits/ICalendarFiles.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <strings.h>
#include <vector>

namespace daymark::icalfiles {

namespace {

// The rest of a text still to hand to the parser.
struct Lines {
    const char* next;
    const char* end;
};

// One line of the text for libical's parser, as its own string reader
// gives it (a line with its newline, cut to the parser's buffer), found
// within the line's own length.
char* nextLine(char* out, std::size_t size, void* data)
{
    Lines& lines = *static_cast<Lines*>(data);
    if (lines.next == lines.end || size == 0)
        return nullptr;
    const std::size_t most = std::min<std::size_t>(std::size_t(lines.end - lines.next), size - 1);
    const void* newline = std::memchr(lines.next, '\n', most);
    const std::size_t length = newline ? std::size_t(static_cast<const char*>(newline) - lines.next) + 1 : most;
    std::memcpy(out, lines.next, length);
    out[length] = '\0';
    lines.next += length;
    return out;
}

}

Component parseText(std::string_view text)
{
    // libical reads a text only up to a NUL.
    const void* nul = std::memchr(text.data(), '\0', text.size());
    Lines lines { text.data(), nul ? static_cast<const char*>(nul) : text.data() + text.size() };
    icalparser* parser = icalparser_new();
    if (!parser)
        return nullptr;
    icalparser_set_gen_data(parser, &lines);
    const icalerrorstate was = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
    Component parsed(icalparser_parse(parser, nextLine));
    icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, was);
    icalparser_free(parser);
    return parsed;
}

namespace {

// Old Mozilla calendars put an empty line between a property's name and its
// folded value; an empty line carries nothing in iCalendar, so dropping it
// lets libical read the fold.
// None when the text has no empty line to leave out (it is then read as
// it stands, not copied).
std::optional<std::string> withoutEmptyLines(std::string_view text)
{
    if (text.find("\n\n") == std::string::npos && text.find("\n\r\n") == std::string::npos)
        return std::nullopt;
    std::string kept;
    kept.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, next - start);
        if (line != "\n" && line != "\r\n")
            kept.append(line);
        start = next;
    }
    return kept;
}

std::string readFloatingTimesInCalendarZone(icalcomponent* root, const std::string& fileZone);

// `fileZone`: the zone the file's first calendar names for its floating
// times, which holds in a later calendar of the file that names none;
// `ownZone` (when given) takes the zone this calendar names.
Component parseOne(
    const std::string& text, FloatingTimes floating, const std::string& fileZone = {}, std::string* ownZone = nullptr)
{
    Component root(parseText(text));
    if (root && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        // A bare VEVENT file: wrap it so that it reads as a calendar.
        Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        icalcomponent_add_component(calendar.get(), root.release());
        return calendar;
    }
    if (root && floating == FloatingTimes::InCalendarZone) {
        std::string own = readFloatingTimesInCalendarZone(root.get(), fileZone);
        if (ownZone)
            *ownZone = std::move(own);
    }
    return root;
}

// A zone name that a merge of calendars made unique ends with this mark
// and a number; what comes before it is the name the file gave.
constexpr char kOwnZoneMark = '\x1f';

std::string_view givenZoneName(std::string_view tzid)
{
    return tzid.substr(0, tzid.find(kOwnZoneMark));
}

// Gives every TZID of a component and its children the names of `renamed`.
void renameZones(icalcomponent* component, const std::map<std::string, std::string>& renamed)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char* name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
        auto it = name ? renamed.find(name) : renamed.end();
        if (it != renamed.end())
            icalparameter_set_tzid(tzid, it->second.c_str());
    }
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
            icalproperty* id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
            auto it = id ? renamed.find(textOr(icalproperty_get_tzid(id))) : renamed.end();
            if (it != renamed.end())
                icalproperty_set_tzid(id, it->second.c_str());
        } else {
            renameZones(c, renamed);
        }
    }
}

// Moves the components of a later calendar of a file into the first. Each
// calendar keeps its own zone definitions: one whose TZID the first
// already defines (the same name may mean another zone in another export)
// takes a name of its own, with its times. Done before the move, as
// libical reads a VTIMEZONE's name when it joins a calendar.
void mergeCalendar(icalcomponent* merged, icalcomponent* one, int number)
{
    std::map<std::string, std::string> renamed;
    for (icalcomponent* zone = icalcomponent_get_first_component(one, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(one, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        const char* name = id ? icalproperty_get_tzid(id) : nullptr;
        if (name && *name && icalcomponent_get_timezone(merged, name))
            renamed[name] = std::string(name) + kOwnZoneMark + std::to_string(number);
    }
    if (!renamed.empty())
        renameZones(one, renamed);
    while (icalcomponent* child = icalcomponent_get_first_component(one, ICAL_ANY_COMPONENT)) {
        icalcomponent_remove_component(one, child);
        icalcomponent_add_component(merged, child);
    }
}

// An event without a UID goes by its place among the file's events ("#3"
// for the third), so that each is one event of its own; the name is
// written into the file with the next change of the calendar.
void nameEventsWithoutUid(icalcomponent* root)
{
    int place = 0;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        ++place;
        const char* uid = icalcomponent_get_uid(c);
        if (!uid || !*uid)
            icalcomponent_set_uid(c, ("#" + std::to_string(place)).c_str());
    }
}

}

namespace {

bool isZoneParameterName(std::string_view name)
{
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    // libical compares parameter names as ASCII, without regard to case.
    constexpr std::string_view kName = "TZID";
    return name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
        return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
    });
}

// Whether a parameter's name (its text up to "=", folds and all) is TZID,
// as libical reads it: folds joined, blanks around it dropped.
bool namesZoneParameter(std::string_view text)
{
    if (text.find_first_of("\r\n") == std::string_view::npos)
        return text.size() <= 64 ? isZoneParameterName(text) : isZoneParameterName(stringByTrimmingWhitespace(text));
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'))
                ++i;
            continue;
        }
        joined += text[i];
    }
    return isZoneParameterName(joined);
}

std::string longLineRefusal()
{
    return "a property line is longer than " + std::to_string(kMaximumPropertyLineBytes) + " bytes";
}

std::string parametersRefusal()
{
    return "a property has more than " + std::to_string(kMaximumParameters) + " parameters";
}

// The bytes refusalOf acts on.
struct ScanBytes {
    bool special[256] {};
    constexpr ScanBytes()
    {
        for (char ch : std::string_view(";:\",\\=\r\n"))
            special[static_cast<unsigned char>(ch)] = true;
    }
};
constexpr ScanBytes kScanBytes;

// Where the next byte that refusalOf acts on is, from `from`. Most of a
// large file's bytes come through here: it is left out of the fuzzer's
// coverage and the address checks (it reads within `size` only), which
// would cost it more than its work.
__attribute__((no_sanitize("coverage", "address"))) std::size_t nextScanByte(
    const char* bytes, std::size_t from, std::size_t size)
{
    while (from < size && !kScanBytes.special[static_cast<unsigned char>(bytes[from])])
        ++from;
    return from;
}

}

namespace {

std::optional<std::string> boundsRefusal(std::string_view text, std::size_t& copies, std::size_t& copiedBytes)
{
    // One pass over the bytes, folds joined as they come: the head of a
    // property counts its parameters, the value its ","-separated values.
    //
    // The head ends at the first ":" outside quotes, as libical splits it,
    // except after a TZID parameter's "=": libical reads such a zone name
    // on to the next ";" when a ":" follows it, else to the line's last ":"
    // ("TZID=GMT+05:30"), and the parameters go on after that ";". So a
    // ";" after such a ":" counts as a parameter once a ":" follows it, and
    // values are counted from the first ":". A zone name read on is a copy
    // of the line up to where it ends, made once for the parameter and once
    // for each further value, as the head is.
    std::size_t lineBytes = 0;
    std::size_t headBytes = 0; // up to the head's last ":" so far
    std::size_t parameters = 0;
    std::size_t unconfirmed = 0; // ";" after a zone name that no ":" followed yet
    std::size_t values = 1;
    std::size_t zoneNameBytes = 0;
    bool inValue = false;
    bool counting = false;
    bool quoted = false;
    bool escaped = false;
    // The parameter being read: where its name begins, whether its "=" came
    // and it is a TZID, and whether it is a TZID past its first ":" (and
    // where it would end when read on: 0 while it is not).
    std::size_t nameStart = 0;
    bool inParameterValue = false;
    bool zoneParameter = false;
    bool zoneNameOpen = false;
    std::size_t zoneNameEnd = 0;
    auto endLine = [&]() -> std::optional<std::string> {
        if (values > 1)
            copies += parameters * (values - 1);
        zoneNameBytes += zoneNameEnd;
        const std::size_t head = headBytes ? headBytes : lineBytes;
        copiedBytes += zoneNameBytes + (head + zoneNameBytes) * (values - 1);
        lineBytes = headBytes = parameters = unconfirmed = zoneNameBytes = zoneNameEnd = 0;
        values = 1;
        inValue = counting = quoted = escaped = inParameterValue = zoneParameter = zoneNameOpen = false;
        if (copies > kMaximumParameterCopies)
            return "its properties of several values copy more than " + std::to_string(kMaximumParameterCopies)
                + " parameters";
        if (copiedBytes > kMaximumCopiedParameterBytes)
            return "its properties copy more than " + std::to_string(kMaximumCopiedParameterBytes)
                + " bytes of parameters";
        return std::nullopt;
    };
    const std::size_t size = text.size();
    const char* bytes = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes that change nothing are passed over in one step.
        const std::size_t next = nextScanByte(bytes, i, size);
        if (next > i) {
            lineBytes += next - i;
            if (lineBytes > kMaximumPropertyLineBytes)
                return longLineRefusal();
            // An escape takes the byte after it.
            escaped = false;
            i = next;
            if (i >= size)
                break;
        }
        const char ch = bytes[i];
        // A line ends at LF, CR LF or a CR alone (old exports).
        if (ch == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;
        if (ch == '\n' || ch == '\r') {
            if (i + 1 < size && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t')) {
                ++i;
                continue;
            }
            if (auto refusal = endLine())
                return refusal;
            nameStart = i + 1;
            continue;
        }
        if (++lineBytes > kMaximumPropertyLineBytes)
            return longLineRefusal();
        if (counting) {
            if (escaped) {
                escaped = false;
                continue;
            }
            if (ch == '\\') {
                escaped = true;
                continue;
            }
            if (ch == ',')
                ++values;
        }
        if (inValue)
            continue;
        if (ch == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (ch == ';') {
            const bool afterZoneName = zoneNameOpen || unconfirmed > 0;
            if (zoneNameOpen) {
                zoneNameBytes += lineBytes;
                zoneNameEnd = 0;
                zoneNameOpen = false;
            }
            inParameterValue = zoneParameter = false;
            nameStart = i + 1;
            if (afterZoneName)
                ++unconfirmed;
            else if (++parameters > kMaximumParameters)
                return parametersRefusal();
        } else if (ch == ':') {
            counting = true;
            parameters += unconfirmed;
            unconfirmed = 0;
            if (parameters > kMaximumParameters)
                return parametersRefusal();
            headBytes = lineBytes;
            if (zoneNameOpen)
                zoneNameEnd = lineBytes;
            else if (zoneParameter)
                zoneNameOpen = true;
            else
                inValue = true;
        } else if (ch == '=' && !inParameterValue) {
            inParameterValue = true;
            zoneParameter = namesZoneParameter(text.substr(nameStart, i - nameStart));
        }
    }
    return endLine();
}

}

std::optional<std::string> refusalOf(std::string_view text)
{
    std::size_t copies = 0;
    std::size_t copiedBytes = 0;
    return boundsRefusal(text, copies, copiedBytes);
}

std::optional<std::string> ParserBounds::check(std::string_view text)
{
    std::size_t copies = m_copies;
    std::size_t copiedBytes = m_copiedBytes;
    auto refusal = boundsRefusal(text, copies, copiedBytes);
    if (!refusal) {
        m_copies = copies;
        m_copiedBytes = copiedBytes;
    }
    return refusal;
}

namespace {

std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string upperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
    }
    return upper;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the next CR or LF is, from `from` (`size` when none): the scan's
// every byte comes through here, left out of the fuzzer's coverage and the
// address checks as nextScanByte is.
__attribute__((no_sanitize("coverage", "address"))) std::size_t nextLineBreak(
    const char* bytes, std::size_t from, std::size_t size)
{
    // Searched for by the C library, which takes many bytes at once, in
    // spans that grow: a search never reads far past the break it finds
    // (a text of CR line breaks alone has no LF to find).
    std::size_t span = 256;
    while (from < size) {
        const char* begin = bytes + from;
        const std::size_t length = std::min(span, size - from);
        const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', length));
        const std::size_t most = newline ? std::size_t(newline - begin) : length;
        if (const auto* carriage = static_cast<const char*>(std::memchr(begin, '\r', most)))
            return from + std::size_t(carriage - begin);
        if (newline)
            return from + most;
        from += length;
        span = std::min<std::size_t>(span * 2, std::size_t(1) << 16);
    }
    return size;
}

// Where the line that begins at `from` ends: past its line break (LF, CR
// LF or a CR alone, as libical takes them) and the folds that continue it.
std::size_t lineEnd(std::string_view text, std::size_t from)
{
    std::size_t at = from;
    for (;;) {
        const std::size_t lineBreak = nextLineBreak(text.data(), at, text.size());
        if (lineBreak == text.size())
            return text.size();
        std::size_t next = lineBreak + 1;
        if (text[lineBreak] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
            at = next + 1;
            continue;
        }
        return next;
    }
}

bool sameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 'a' + 'A') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// A line's text with its folds joined and its line break dropped, up to
// `most` bytes.
std::string joinedLine(std::string_view line, std::size_t most)
{
    std::string joined;
    for (std::size_t i = 0; i < line.size() && joined.size() < most; ++i) {
        const char ch = line[i];
        if (ch != '\r' && ch != '\n') {
            joined += ch;
            continue;
        }
        if (ch == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
            ++i;
        // The blank that begins a fold goes with the line break.
        ++i;
    }
    return joined;
}

// Appends a line with each of its line breaks written as CR LF, so that
// libical splits the text where the scan did.
void appendLine(std::string& out, std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t lineBreak = nextLineBreak(line.data(), at, line.size());
        if (lineBreak == line.size()) {
            out.append(line.substr(at));
            break;
        }
        out.append(line.substr(at, lineBreak - at));
        out.append("\r\n");
        at = lineBreak + 1;
        if (line[lineBreak] == '\r' && at < line.size() && line[at] == '\n')
            ++at;
    }
    if (line.empty() || (line.back() != '\n' && line.back() != '\r'))
        out.append("\r\n");
}

// The kinds of component that only a calendar holds: one that begins
// inside another component ends that one, which was cut short.
bool isCalendarChild(std::string_view kind)
{
    for (std::string_view own : { "VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY", "VTIMEZONE", "VAVAILABILITY" }) {
        if (kind == own)
            return true;
    }
    return false;
}

// Hands each KEY=value part of a rule (upper case, blanks around each
// trimmed) to `each`, in order.
template <typename Each> void forEachRulePart(std::string_view rule, Each&& each)
{
    for (const std::string& part : componentsSeparatedByString(upperAscii(rule), ";")) {
        const auto equals = part.find('=');
        if (equals != std::string::npos)
            each(trimmedBlanks(std::string_view(part).substr(0, equals)),
                trimmedBlanks(std::string_view(part).substr(equals + 1)));
    }
}

// Whether a zone's rule changes its offset more often than once a day:
// by seconds, minutes or hours, or at several times of a day.
bool changesWithinDay(std::string_view rule)
{
    bool within = false;
    forEachRulePart(rule, [&within](std::string_view key, std::string_view value) {
        if (key == "FREQ" && (value == "SECONDLY" || value == "MINUTELY" || value == "HOURLY"))
            within = true;
        if ((key == "BYHOUR" || key == "BYMINUTE" || key == "BYSECOND") && value.find(',') != std::string_view::npos)
            within = true;
    });
    return within;
}

// Where a property's value begins: after the first ":" outside quotes, as
// libical splits a line ("RRULE;X-NOTE="a:b":FREQ=SECONDLY").
std::size_t valueStart(std::string_view line)
{
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i + 1;
    }
    return std::string_view::npos;
}

// How many BYSETPOS values libical holds (it drops a rule with more).
constexpr std::size_t kLibicalSetPositions = ICAL_BY_SETPOS_SIZE - 1;
// The most members a rule's set of one year (or month, week, day) has when
// it repeats by whole days: one a day.
constexpr int kMostDaysInASet = 366;

// A rule line (RRULE, EXRULE) whose BYSETPOS holds more values than libical
// holds, as libical takes it meaning the same; none for any other line.
// Repeating by days (no BYHOUR, BYMINUTE or BYSECOND, no frequency finer
// than a day), a set has a member a day, 366 at most: a position past that
// picks nothing and a repeated one nothing more, and every position from
// the first (or the last) on to the 366th picks every member, as no
// BYSETPOS does.
std::optional<std::string> ruleWithSetPositionsLibicalHolds(std::string_view raw)
{
    const std::string line = joinedLine(raw, raw.size());
    const std::size_t valueAt = valueStart(line);
    if (valueAt == std::string::npos)
        return std::nullopt;
    const std::string_view value = std::string_view(line).substr(valueAt);
    bool byDays = true;
    std::string_view positions;
    forEachRulePart(value, [&](std::string_view key, std::string_view part) {
        if (key == "FREQ" && (part == "SECONDLY" || part == "MINUTELY" || part == "HOURLY"))
            byDays = false;
        if (key == "BYHOUR" || key == "BYMINUTE" || key == "BYSECOND")
            byDays = false;
    });
    // The rule's own text, its parts in order, BYSETPOS's found by key.
    std::vector<std::string> parts = componentsSeparatedByString(std::string(value), ";");
    std::size_t setAt = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t equals = parts[i].find('=');
        if (equals != std::string::npos && upperAscii(trimmedBlanks(std::string_view(parts[i]).substr(0, equals))) == "BYSETPOS")
            setAt = i;
    }
    if (setAt == parts.size() || !byDays)
        return std::nullopt;
    positions = std::string_view(parts[setAt]).substr(parts[setAt].find('=') + 1);
    if (std::size_t(std::count(positions.begin(), positions.end(), ',')) + 1 <= kLibicalSetPositions)
        return std::nullopt;
    std::set<int> kept;
    for (const std::string& item : componentsSeparatedByString(std::string(positions), ",")) {
        const std::string_view digits = trimmedBlanks(item);
        int position = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
        // A value libical would not read leaves the rule to it as it is.
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        if (position != 0 && std::abs(position) <= kMostDaysInASet)
            kept.insert(position);
    }
    auto coversFrom = [&kept](int sign) {
        for (int position = 1; position <= kMostDaysInASet; ++position) {
            if (!kept.count(sign * position))
                return false;
        }
        return true;
    };
    if (coversFrom(1) || coversFrom(-1)) {
        parts.erase(parts.begin() + std::ptrdiff_t(setAt));
    } else if (!kept.empty() && kept.size() <= kLibicalSetPositions) {
        std::string list;
        for (int position : kept)
            list += (list.empty() ? "" : ",") + std::to_string(position);
        parts[setAt] = "BYSETPOS=" + list;
    } else {
        return std::nullopt;
    }
    std::string rule = line.substr(0, valueAt);
    for (std::size_t i = 0; i < parts.size(); ++i)
        rule += (i ? ";" : "") + parts[i];
    return rule;
}

// The first year of a zone's part that names none.
constexpr long kFirstZoneYear = 1601;

// How many changes of offset a zone's rule makes in a year at most: by its
// frequency, times the values of each of its BY parts.
std::size_t changesInAYear(std::string_view rule)
{
    std::size_t changes = 1;
    forEachRulePart(rule, [&changes](std::string_view key, std::string_view value) {
        if (key == "FREQ") {
            changes *= value == "DAILY" ? 366 : value == "WEEKLY" ? 53 : value == "MONTHLY" ? 12 : 1;
        } else if (key.starts_with("BY") && key != "BYSETPOS") {
            changes *= std::size_t(std::count(value.begin(), value.end(), ',') + 1);
        }
        changes = std::min<std::size_t>(changes, kMaximumZoneChanges + 1);
    });
    return changes;
}

// The calendar's own lines that the list of calendars reads.
bool isHeaderProperty(std::string_view name)
{
    for (std::string_view wanted :
        { "X-WR-CALNAME", "X-DAYMARK-CALENDAR-TYPE", "X-DAYMARK-CALENDAR-COLOR", "X-APPLE-CALENDAR-COLOR" }) {
        if (sameAscii(name, wanted))
            return true;
    }
    return false;
}

// The name a TZID line gives, for the word of a zone left out: its value
// without NULs and blanks around it, at most 64 bytes of it.
std::string zoneNameOf(std::string_view raw)
{
    std::string line = joinedLine(raw, 256);
    line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return {};
    std::string name(trimmedBlanks(std::string_view(line).substr(colon + 1)));
    if (name.size() > 64) {
        name.resize(64);
        // Not inside a character.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80))
            name.pop_back();
    }
    return name;
}

// Whether an event's first DTSTART line, in the plain form nearly every
// file writes ("DTSTART:20130105T090000Z", "DTSTART;TZID=Asia/Shanghai:
// 20130105T090000", "DTSTART;VALUE=DATE:20130105"), is a start libical
// reads, its date and time in range. False for anything else (folds,
// quotes, other parameters, another form of value, a date that is not in
// its month): libical's parse then decides, so that this never answers for
// it.
bool startPlainlyReads(std::string_view starts)
{
    const std::size_t end = starts.find("\r\n");
    if (end == std::string_view::npos)
        return false;
    std::string_view line = starts.substr(0, end);
    if (!hasPrefix(line, "DTSTART"))
        return false;
    line.remove_prefix(7);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.find(':', colon + 1) != std::string_view::npos)
        return false;
    std::string_view parameters = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    bool date = false;
    bool zoned = false;
    while (!parameters.empty()) {
        if (parameters[0] != ';')
            return false;
        parameters.remove_prefix(1);
        const std::size_t next = std::min(parameters.find(';'), parameters.size());
        const std::string_view parameter = parameters.substr(0, next);
        parameters.remove_prefix(next);
        if (parameter == "VALUE=DATE" && !date) {
            date = true;
        } else if (hasPrefix(parameter, "TZID=") && !zoned && parameter.size() > 5) {
            zoned = true;
            for (const char ch : parameter.substr(5)) {
                const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
                    || ch == '/' || ch == '_' || ch == '-' || ch == '+';
                if (!plain)
                    return false;
            }
        } else {
            return false;
        }
    }
    const std::size_t length = date ? 8 : value.size() == 16 && value.back() == 'Z' ? 16 : 15;
    if (value.size() != length || (length == 16 && zoned))
        return false;
    // The number the digits at `at` write; -1 when one is not a digit.
    auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (value[i] < '0' || value[i] > '9')
                return -1;
            n = n * 10 + (value[i] - '0');
        }
        return n;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    if (year < 1 || year > 3000 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int monthDays[] = { 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (day > monthDays[month - 1])
        return false;
    if (date)
        return true;
    const int hour = number(9, 2);
    const int minute = number(11, 2);
    const int second = number(13, 2);
    return value[8] == 'T' && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

class CalendarScanner {
public:
    explicit CalendarScanner(CalendarScan& scan)
        : m_scan(scan)
    {
    }

    // `left`: the bytes of the text from this line on.
    void line(std::string_view raw, std::size_t left)
    {
        m_left = left;
        if (hasPrefix(raw, kByteOrderMark))
            raw.remove_prefix(kByteOrderMark.size());
        // Only BEGIN and END lines need their name and value here; a line
        // without folds is looked at in place.
        std::string joined;
        std::string_view head = raw.substr(0, nextLineBreak(raw.data(), 0, raw.size()));
        if (head.size() + 2 < raw.size() || (head.size() + 1 < raw.size() && raw[head.size()] == '\n')) {
            joined = joinedLine(raw, 160);
            head = joined;
        }
        const std::size_t nameEnd = head.find_first_of(":;");
        const std::string_view name = trimmedBlanks(head.substr(0, std::min(nameEnd, head.size())));
        const bool begin = sameAscii(name, "BEGIN");
        const bool end = !begin && sameAscii(name, "END");
        const bool nul = std::memchr(raw.data(), 0, raw.size()) != nullptr;
        if (!begin && !end) {
            if (m_inChild)
                childLine(raw, name, nul);
            else if (m_inCalendar && !m_endSeen)
                headerLine(raw, name, nul);
            return;
        }
        const std::size_t colon = head.find(':');
        const std::string kind
            = upperAscii(trimmedBlanks(colon == std::string_view::npos ? std::string_view() : head.substr(colon + 1)));
        if (nul)
            note(FileDamage::NulByte, "a NUL byte");
        if (begin)
            beginLine(kind, nul);
        else
            endLine(kind);
    }

    void finish(std::string_view text)
    {
        if (m_inChild) {
            damageChild(FileDamage::Unclosed, "the text ends inside a component");
            dropChild();
        }
        if (m_inCalendar) {
            if (!m_implicit && !m_endSeen)
                note(FileDamage::Unclosed, "the text ends inside a calendar");
            endCalendar();
        }
        if (m_scan.calendars.empty() && !trimmedBlanks(text).empty()
            && text.find_first_not_of(" \t\r\n") != std::string_view::npos)
            note(FileDamage::NotACalendar, "it holds no calendar");
    }

private:
    void note(FileDamage damage, std::string reason)
    {
        if (m_scan.damage != FileDamage::None)
            return;
        m_scan.damage = damage;
        m_scan.reason = std::move(reason);
    }

    void beginCalendar(bool implicit)
    {
        m_inCalendar = true;
        m_implicit = implicit;
        // The file's first calendar is most often all of what is left of
        // it: its text is taken at once rather than doubled up to, each
        // doubling a copy into pages the kernel must first clear.
        if (m_scan.calendars.empty())
            m_calendar.reserve(m_left + m_left / 16 + 64);
        m_calendar = "BEGIN:VCALENDAR\r\n";
    }

    void endCalendar()
    {
        m_calendar += "END:VCALENDAR\r\n";
        // One of several keeps no more room than its text.
        if (m_calendar.capacity() > 2 * m_calendar.size() + 4096)
            m_calendar.shrink_to_fit();
        if (m_scan.calendars.empty() && !m_headerLines.empty())
            m_scan.header = "BEGIN:VCALENDAR\r\n" + m_headerLines + "END:VCALENDAR\r\n";
        m_scan.calendars.push_back(std::move(m_calendar));
        m_calendar.clear();
        m_inCalendar = m_implicit = m_endSeen = false;
    }

    void beginChild(const std::string& kind, bool nul)
    {
        m_inChild = true;
        m_childKind = kind;
        m_childText = "BEGIN:" + kind + "\r\n";
        m_open.clear();
        m_overflow = 0;
        m_childDamage = FileDamage::None;
        m_childReason.clear();
        m_childZone.clear();
        m_zoneChanges = m_partRuleChanges = 0;
        m_partYear = kFirstZoneYear;
        std::string().swap(m_childStarts);
        if (nul)
            damageChild(FileDamage::NulByte, "a NUL byte");
    }

    void damageChild(FileDamage damage, const char* reason)
    {
        if (m_childDamage != FileDamage::None)
            return;
        m_childDamage = damage;
        m_childReason = reason;
        std::string().swap(m_childText);
    }

    // A damaged component is left out whole; a lost event is counted.
    void dropChild()
    {
        if (m_childKind == "VEVENT")
            ++m_scan.lostEvents;
        // A zone's events are then read without its definition: the word
        // says so, not only what damaged it.
        if (m_childKind == "VTIMEZONE")
            m_scan.droppedZones.push_back(m_childZone);
        note(m_childDamage, m_childReason);
        m_inChild = false;
        std::string().swap(m_childText);
        m_open.clear();
        m_overflow = 0;
    }

    void endChild()
    {
        m_childText += "END:" + m_childKind + "\r\n";
        if (m_childDamage == FileDamage::None) {
            if (auto refusal = m_bounds.check(m_childText)) {
                m_childDamage = FileDamage::Bounds;
                m_childReason = *refusal;
            }
        }
        if (m_childDamage == FileDamage::None && m_childKind == "VEVENT" && !startReads()) {
            m_childDamage = FileDamage::NoStart;
            m_childReason = "an event's start cannot be read";
        }
        if (m_childDamage != FileDamage::None) {
            dropChild();
            return;
        }
        m_calendar += m_childText;
        m_inChild = false;
        // Its room is kept for the next component.
        m_childText.clear();
        std::string().swap(m_childStarts);
    }

    // Whether the event's start reads as the events are read: its first
    // DTSTART that libical takes is a valid date or time. Its DTSTART lines
    // alone are parsed, once the whole event is within the parser's bounds.
    bool startReads() const
    {
        if (m_childStarts.empty())
            return false;
        if (startPlainlyReads(m_childStarts))
            return true;
        const std::string text = "BEGIN:VEVENT\r\n" + m_childStarts + "END:VEVENT\r\n";
        Component event(parseText(text));
        icalproperty* start = event ? icalcomponent_get_first_property(event.get(), ICAL_DTSTART_PROPERTY) : nullptr;
        if (!start)
            return false;
        const icaltimetype time = icalproperty_get_dtstart(start);
        return !icaltime_is_null_time(time) && icaltime_is_valid_time(time);
    }

    void beginLine(const std::string& kind, bool nul)
    {
        if (kind == "VCALENDAR") {
            if (m_inChild) {
                damageChild(FileDamage::Unclosed, "a component begins and never ends");
                dropChild();
            }
            if (m_inCalendar) {
                if (!m_implicit && !m_endSeen)
                    note(FileDamage::Unclosed, "a calendar begins and never ends");
                endCalendar();
            }
            beginCalendar(false);
            return;
        }
        // A component after its calendar's END: the END was stray, and the
        // calendar (its name, its zone) goes on.
        if (m_endSeen) {
            note(FileDamage::StrayEnd, "a calendar ends before components of its own");
            m_endSeen = false;
        }
        if (!m_inCalendar)
            beginCalendar(true);
        if (!m_inChild) {
            beginChild(kind, nul);
            return;
        }
        if (isCalendarChild(kind)) {
            damageChild(FileDamage::Unclosed, "a component begins and never ends");
            dropChild();
            beginChild(kind, nul);
            return;
        }
        if (nul)
            damageChild(FileDamage::NulByte, "a NUL byte");
        // The calendar is the first level, the component the second.
        if (m_overflow || m_open.size() + 3 > kMaximumNesting) {
            ++m_overflow;
            damageChild(FileDamage::Nesting, "components are nested too deep");
            return;
        }
        m_open.push_back(kind);
        if (m_childDamage == FileDamage::None)
            m_childText += "BEGIN:" + kind + "\r\n";
    }

    void endLine(const std::string& kind)
    {
        if (!m_inChild) {
            // An END of nothing open is passed over. A calendar's END is
            // held until what follows shows whether it was stray.
            if (kind == "VCALENDAR" && m_inCalendar)
                endOfCalendar();
            return;
        }
        if (m_overflow) {
            --m_overflow;
            return;
        }
        if (!m_open.empty() && m_open.back() == kind) {
            m_open.pop_back();
            if (m_childKind == "VTIMEZONE" && m_open.empty() && m_childDamage == FileDamage::None)
                endZonePart();
            if (m_childDamage == FileDamage::None)
                m_childText += "END:" + kind + "\r\n";
            return;
        }
        if (m_open.empty() && kind == m_childKind) {
            endChild();
            return;
        }
        damageChild(FileDamage::Unclosed, "a component ends as another");
        auto open = std::find(m_open.rbegin(), m_open.rend(), kind);
        if (open != m_open.rend()) {
            m_open.erase(std::prev(open.base()), m_open.end());
        } else if (kind == m_childKind) {
            endChild();
        } else if (kind == "VCALENDAR") {
            dropChild();
            endOfCalendar();
        }
    }

    void endOfCalendar()
    {
        if (m_implicit)
            endCalendar();
        else
            m_endSeen = true;
    }

    void childLine(std::string_view raw, std::string_view name, bool nul)
    {
        if (m_childKind == "VTIMEZONE" && m_open.empty() && sameAscii(name, "TZID") && m_childZone.empty())
            m_childZone = zoneNameOf(raw);
        if (nul)
            damageChild(FileDamage::NulByte, "a NUL byte");
        if (m_childDamage != FileDamage::None)
            return;
        if (m_childKind == "VTIMEZONE" && m_open.size() == 1 && !zoneChangesWithin(raw, name))
            return;
        if (m_childKind == "VEVENT" && m_open.empty() && sameAscii(name, "DTSTART"))
            appendLine(m_childStarts, raw);
        if (m_childKind == "VEVENT" && m_open.empty() && (sameAscii(name, "RRULE") || sameAscii(name, "EXRULE"))) {
            if (auto rule = ruleWithSetPositionsLibicalHolds(raw)) {
                appendLine(m_childText, *rule);
                return;
            }
        }
        appendLine(m_childText, raw);
    }

    // Counts the changes of offset a line of a zone's STANDARD or DAYLIGHT
    // part makes; false (the zone damaged) when the zone's rules change
    // its offset within a day, or more often than libical may expand.
    bool zoneChangesWithin(std::string_view raw, std::string_view name)
    {
        const bool rule = sameAscii(name, "RRULE");
        if (!rule && !sameAscii(name, "RDATE") && !sameAscii(name, "DTSTART"))
            return true;
        const std::string line = joinedLine(raw, kMaximumPropertyLineBytes);
        const std::size_t start = valueStart(line);
        if (start == std::string::npos)
            return true;
        const std::string_view value = std::string_view(line).substr(start);
        if (sameAscii(name, "DTSTART")) {
            // The part's first year: its rules change the offset from then on.
            long year = 0;
            std::size_t digits = 0;
            for (; digits < 4 && digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits)
                year = year * 10 + (value[digits] - '0');
            if (digits == 4)
                m_partYear = std::clamp(year, 1L, long(kLastZoneYear));
            return true;
        }
        if (rule && changesWithinDay(value)) {
            damageChild(FileDamage::ZoneRule, "a zone's rule changes its offset more than once a day");
            return false;
        }
        if (rule)
            m_partRuleChanges = std::min<std::size_t>(m_partRuleChanges + changesInAYear(value), kMaximumZoneChanges + 1);
        else
            m_zoneChanges += std::size_t(std::count(value.begin(), value.end(), ',') + 1);
        return zoneChangesBounded();
    }

    // Adds the changes of the zone's part that ends, over its years.
    bool endZonePart()
    {
        const std::size_t years = std::size_t(kLastZoneYear - m_partYear + 1);
        // The part's own start is a change.
        m_zoneChanges += 1;
        m_zoneChanges += m_partRuleChanges > (kMaximumZoneChanges + 1) / years ? kMaximumZoneChanges + 1
                                                                                  : m_partRuleChanges * years;
        m_partRuleChanges = 0;
        m_partYear = kFirstZoneYear;
        return zoneChangesBounded();
    }

    bool zoneChangesBounded()
    {
        if (m_zoneChanges <= kMaximumZoneChanges)
            return true;
        damageChild(FileDamage::ZoneRule,
            ("a zone's rules change its offset more than " + std::to_string(kMaximumZoneChanges) + " times").c_str());
        return false;
    }

    void headerLine(std::string_view raw, std::string_view name, bool nul)
    {
        if (m_implicit)
            return;
        if (nul) {
            note(FileDamage::NulByte, "a NUL byte");
            return;
        }
        if (auto refusal = m_bounds.check(raw)) {
            note(FileDamage::Bounds, *refusal);
            return;
        }
        appendLine(m_calendar, raw);
        if (m_scan.calendars.empty() && isHeaderProperty(name))
            appendLine(m_headerLines, raw);
    }

    CalendarScan& m_scan;
    ParserBounds m_bounds;
    bool m_inCalendar { false };
    // A calendar made for components that the file gives without one.
    bool m_implicit { false };
    // The calendar's END came; it ends there unless a component follows.
    bool m_endSeen { false };
    // The TZID of the zone definition being read; the changes of offset
    // its parts make so far, and those of the part being read a year from
    // its first year on.
    std::string m_childZone;
    std::size_t m_zoneChanges { 0 };
    std::size_t m_partRuleChanges { 0 };
    long m_partYear { kFirstZoneYear };
    std::size_t m_left { 0 };
    std::string m_calendar;
    std::string m_headerLines;
    bool m_inChild { false };
    std::string m_childKind;
    std::string m_childText;
    // The kinds open inside the component, and how many more beyond the
    // nesting allowed.
    std::vector<std::string> m_open;
    std::size_t m_overflow { 0 };
    FileDamage m_childDamage { FileDamage::None };
    std::string m_childReason;
    // An event's own DTSTART lines, to see whether its start reads.
    std::string m_childStarts;
};

}

CalendarScan scanCalendar(std::string_view text)
{
    CalendarScan scan;
    const std::optional<std::string> withoutEmpty = withoutEmptyLines(text);
    const std::string_view kept = withoutEmpty ? std::string_view(*withoutEmpty) : text;
    CalendarScanner scanner(scan);
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t next = lineEnd(kept, at);
        scanner.line(kept.substr(at, next - at), kept.size() - at);
        at = next;
    }
    scanner.finish(kept);
    if (!scan.readsWhole()) {
        NSLog("device calendars: a file of %zu bytes is not read whole: %s; %zu events in it are not read", text.size(),
            scan.reason.c_str(), scan.lostEvents);
    }
    return scan;
}

Component parseScanned(const CalendarScan& scan, bool* several, FloatingTimes floating)
{
    if (several)
        *several = scan.calendars.size() > 1;
    Component merged;
    int number = 0;
    // The calendar's header (its first VCALENDAR's) holds for every event
    // of the file: a joined export's later part that names no zone reads
    // its floating times in the zone the first names.
    std::string fileZone;
    for (const std::string& text : scan.calendars) {
        std::string ownZone;
        Component one = parseOne(text, floating, fileZone, &ownZone);
        if (number == 0)
            fileZone = ownZone;
        ++number;
        if (!one)
            continue;
        if (!merged)
            merged = std::move(one);
        else
            mergeCalendar(merged.get(), one.get(), number);
    }
    if (merged)
        nameEventsWithoutUid(merged.get());
    return merged;
}

Component parseCalendar(const std::string& text, bool* several, CalendarScan* scan, FloatingTimes floating)
{
    CalendarScan scanned = scanCalendar(text);
    Component root = parseScanned(scanned, several, floating);
    if (scan)
        *scan = std::move(scanned);
    return root;
}

std::string calendarText(icalcomponent* root)
{
    char* text = icalcomponent_as_ical_string_r(root);
    std::string result = text ? text : "";
    free(text);
    return result;
}

namespace {

NSDateComponents wallComponents(const icaltimetype& t)
{
    NSDateComponents c;
    c.year = t.year;
    c.month = t.month;
    c.day = t.day;
    c.hour = t.is_date ? 0 : t.hour;
    c.minute = t.is_date ? 0 : t.minute;
    c.second = t.is_date ? 0 : t.second;
    return c;
}

}

icaltimetype wallTime(NSDate date, const NSTimeZone& zone, bool isDate)
{
    auto c = NSCalendar(NSGregorianCalendar, zone)
                 .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit
                         | NSMinuteCalendarUnit | NSSecondCalendarUnit,
                     date);
    icaltimetype t = icaltime_null_time();
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    t.is_date = isDate ? 1 : 0;
    if (!isDate) {
        t.hour = c.hour;
        t.minute = c.minute;
        t.second = c.second;
    }
    return t;
}

namespace {

// The fixed offset that a zone's display name states ("(UTC+09:00) Osaka,
// Sapporo, Tokyo", "(GMT+01.00) Amsterdam", "UTC-5"), in seconds.
std::optional<int> offsetInZoneName(std::string_view name)
{
    if (!name.empty() && name.front() == '(')
        name.remove_prefix(1);
    if (name.size() < 3 || !(hasPrefix(name, "UTC") || hasPrefix(name, "GMT")))
        return std::nullopt;
    name.remove_prefix(3);
    if (name.empty() || name.front() == ')')
        return 0;
    if (name.front() != '+' && name.front() != '-')
        return std::nullopt;
    const int sign = name.front() == '-' ? -1 : 1;
    name.remove_prefix(1);
    auto digits = [&name](std::size_t most) {
        int value = 0;
        std::size_t read = 0;
        while (read < most && read < name.size() && std::isdigit(static_cast<unsigned char>(name[read])))
            value = value * 10 + (name[read++] - '0');
        name.remove_prefix(read);
        return read ? std::optional<int>(value) : std::nullopt;
    };
    auto hours = digits(2);
    if (!hours || *hours > 14)
        return std::nullopt;
    int minutes = 0;
    if (!name.empty() && (name.front() == ':' || name.front() == '.')) {
        name.remove_prefix(1);
        auto given = digits(2);
        if (!given || *given >= 60)
            return std::nullopt;
        minutes = *given;
    }
    return sign * (*hours * 3600 + minutes * 60);
}

// The zone a TZID names without the file's help: an Olson name (also
// behind a path of the writer's own), else nothing.
std::optional<NSTimeZone> zoneNamedAfresh(const std::string& name);

// A file names one zone over and over (every date of a roster): the last
// name looked up on this thread is remembered.
std::optional<NSTimeZone> zoneNamed(const std::string& name)
{
    struct Last {
        std::string name;
        std::optional<NSTimeZone> zone;
        bool known { false };
    };
    thread_local Last last;
    if (!last.known || last.name != name) {
        last.zone = zoneNamedAfresh(name);
        last.name = name;
        last.known = true;
    }
    return last.zone;
}

std::optional<NSTimeZone> zoneNamedAfresh(const std::string& name)
{
    if (auto zone = NSTimeZone::timeZoneWithName(name))
        return zone;
    // Some writers prefix the Olson name with a path of their own; the
    // name has two or three parts (America/New_York,
    // America/Argentina/Buenos_Aires), the longer tried first.
    auto pieces = componentsSeparatedByString(name, "/");
    for (std::size_t parts = 3; parts >= 2; --parts) {
        if (pieces.size() <= parts)
            continue;
        std::string tail = pieces[pieces.size() - parts];
        for (std::size_t i = pieces.size() - parts + 1; i < pieces.size(); ++i)
            tail += "/" + pieces[i];
        if (auto zone = NSTimeZone::timeZoneWithName(tail))
            return zone;
    }
    return std::nullopt;
}

}

TimeBase timeBaseOf(icalproperty* property, const icaltimetype& t, const FileZones* zones)
{
    TimeBase base;
    if (t.is_date)
        return base;
    if (icaltime_is_utc(t)) {
        base.zone = NSTimeZone::timeZoneForSecondsFromGMT(0);
        return base;
    }
    icalparameter* parameter = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    const char* tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid || !*tzid)
        return base;
    const std::string name(givenZoneName(tzid));
    if (auto zone = zoneNamed(name)) {
        base.zone = *zone;
        return base;
    }
    if (zones) {
        if (auto found = zones->find(tzid); found != zones->end()) {
            base.fileZone = found->second;
            return base;
        }
    }
    if (auto zone = NSTimeZone::timeZoneWithWindowsName(name))
        base.zone = *zone;
    else if (auto offset = offsetInZoneName(name))
        base.zone = NSTimeZone::timeZoneForSecondsFromGMT(*offset);
    else
        base.unknownZone = true;
    return base;
}

const TimeBase& TimeBases::of(icalproperty* property, const icaltimetype& t)
{
    std::optional<TimeBase>* kept = &m_plain;
    if (!t.is_date && icaltime_is_utc(t)) {
        kept = &m_utc;
    } else if (!t.is_date) {
        icalparameter* parameter = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
        const char* tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
        if (tzid && *tzid) {
            if (m_zoned && m_zoneId == tzid)
                return *m_zoned;
            m_zoneId = tzid;
            m_zoned.reset();
            kept = &m_zoned;
        }
    }
    if (!*kept)
        *kept = timeBaseOf(property, t, m_zones);
    return **kept;
}

NSDate TimeBase::toDate(const icaltimetype& wall) const
{
    if (fileZone && !wall.is_date) {
        const double local = double(daysFromCivil(wall.year, unsigned(wall.month), wall.day)) * 86400.0
            + wall.hour * 3600.0 + wall.minute * 60.0 + wall.second;
        return NSDate::dateWithTimeIntervalSince1970(local - fileZone->offsetAtWall(wall));
    }
    if (wall.month >= 1 && wall.month <= 12) {
        // A repeating event's every step comes through here. Away from
        // the zone's changes one offset holds, the wall time names one
        // instant and neither the calendar's field resolution nor, within
        // a span already known, the zone is needed.
        double local = double(daysFromCivil(wall.year, wall.month, wall.day)) * 86400.0;
        if (!wall.is_date)
            local += wall.hour * 3600.0 + wall.minute * 60.0 + wall.second;
        if (local >= m_steadyFrom && local <= m_steadyTo)
            return NSDate::dateWithTimeIntervalSince1970(local - m_steadyOffset);
        if (auto offset = steadyOffsetAround(local))
            return NSDate::dateWithTimeIntervalSince1970(local - *offset);
    }
    return NSCalendar(NSGregorianCalendar, zone).dateFromComponents(wallComponents(wall));
}

// The offset of the zone at a wall time away from its changes: where the
// offset holds for more than a day either side (no change of offset is as
// large), the wall time names one instant. The wall times of the whole
// span are remembered.
std::optional<int> TimeBase::steadyOffsetAround(double local) const
{
    constexpr double kMargin = 86400.0;
    const auto span = zone.offsetSpanForDate(NSDate::dateWithTimeIntervalSince1970(local));
    const double from = span.from + kMargin + span.secondsFromGMT;
    const double to = span.to - kMargin + span.secondsFromGMT;
    if (!(local >= from && local <= to))
        return std::nullopt;
    m_steadyFrom = from;
    m_steadyTo = to;
    m_steadyOffset = span.secondsFromGMT;
    return span.secondsFromGMT;
}

long long TimeBase::daysFromCivil(long long year, unsigned month, long long day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + (day - 1);
}

namespace {

// The zone names that timeBaseOf reads as a zone, without the file's own.
bool isKnownZoneName(const std::string& name)
{
    return zoneNamed(name) || NSTimeZone::timeZoneWithWindowsName(name) || offsetInZoneName(name);
}

// The wall time a date-time property holds, if it holds one.
std::optional<icaltimetype> dateTimeOf(icalproperty* property)
{
    icalvalue* value = icalproperty_get_value(property);
    switch (value ? icalvalue_isa(value) : ICAL_NO_VALUE) {
    case ICAL_DATETIME_VALUE:
        return icalvalue_get_datetime(value);
    case ICAL_DATETIMEPERIOD_VALUE: {
        icaldatetimeperiodtype both = icalvalue_get_datetimeperiod(value);
        return icaltime_is_null_time(both.time) ? both.period.start : both.time;
    }
    case ICAL_PERIOD_VALUE:
        return icalvalue_get_period(value).start;
    default:
        return std::nullopt;
    }
}

void giveFloatingTimesZone(icalcomponent* component, const char* zone)
{
    static const icalproperty_kind kinds[] = { ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DUE_PROPERTY,
        ICAL_RECURRENCEID_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_RDATE_PROPERTY };
    for (icalproperty_kind kind : kinds) {
        for (icalproperty* p = icalcomponent_get_first_property(component, kind); p;
             p = icalcomponent_get_next_property(component, kind)) {
            auto t = dateTimeOf(p);
            if (t && isFloating(p, *t))
                icalproperty_add_parameter(p, icalparameter_new_tzid(zone));
        }
    }
}

}

namespace {

// Calendars exported by web calendars name their zone once (X-WR-TIMEZONE)
// and write the times of their events without one. Gives the zone the
// calendar itself names (empty when none); one that names none takes
// `fileZone`.
std::string readFloatingTimesInCalendarZone(icalcomponent* root, const std::string& fileZone)
{
    std::string zone;
    for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p && zone.empty();
         p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        if (name && caseInsensitiveCompare(name, "X-WR-TIMEZONE") == NSOrderedSame)
            zone = stringByTrimmingWhitespace(textOr(icalproperty_get_x(p)));
    }
    const std::string own = zone;
    if (zone.empty())
        zone = fileZone;
    if (zone.empty() || !(isKnownZoneName(zone) || icalcomponent_get_timezone(root, zone.c_str())))
        return own;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(c) != ICAL_VTIMEZONE_COMPONENT)
            giveFloatingTimesZone(c, zone.c_str());
    }
    return own;
}

}

std::optional<NSTimeZone> zoneWithoutDefinition(const std::string& tzid)
{
    const std::string name(givenZoneName(tzid));
    if (auto zone = zoneNamed(name))
        return zone;
    if (auto zone = NSTimeZone::timeZoneWithWindowsName(name))
        return zone;
    if (auto offset = offsetInZoneName(name))
        return NSTimeZone::timeZoneForSecondsFromGMT(*offset);
    return std::nullopt;
}

bool isFloating(icalproperty* property, const icaltimetype& t)
{
    return !t.is_date && !icaltime_is_utc(t)
        && !(property && icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER));
}

namespace {

std::atomic<std::uint64_t> g_zonesWalked { 0 };

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A wall time as seconds of a clock without zones.
std::int64_t secondsOfWall(const icaltimetype& t)
{
    return std::int64_t(TimeBase::daysFromCivil(t.year, unsigned(t.month), t.day)) * 86400 + t.hour * 3600
        + t.minute * 60 + t.second;
}

// Every so many steps of a zone's rule the budget is looked at.
constexpr int kZoneStepsBetweenBudgetLooks = 64;

struct IteratorDone {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

// Where a search of the changes by onset stops, as a binary search over
// them finds the neighbourhood of `at`: the change found, or the last
// looked at.
std::size_t nearbyChange(const std::vector<ZoneChanges::Change>& changes, std::int64_t at)
{
    std::size_t lower = 0;
    std::size_t middle = 0;
    std::size_t upper = changes.size();
    while (lower < upper) {
        middle = (lower + upper) / 2;
        if (at == changes[middle].onset)
            break;
        if (at < changes[middle].onset)
            upper = middle;
        else
            lower = middle + 1;
    }
    return middle;
}

// The change that holds at `at`: from a change near it, forwards while the
// changes have begun by then and back once one has not, by where each
// begins (`begins`). None before the first, whose `before` then holds.
template <typename Begins>
std::optional<std::size_t> changeAt(const std::vector<ZoneChanges::Change>& changes, std::int64_t at, Begins&& begins)
{
    std::size_t i = nearbyChange(changes, at);
    int step = 1;
    std::optional<std::size_t> found;
    for (;;) {
        if (at >= begins(changes[i]))
            found = i;
        else
            step = -1;
        if (step < 0 && found)
            return found;
        if (i == 0 && step < 0)
            return std::nullopt;
        i = std::size_t(std::ptrdiff_t(i) + step);
        if (i >= changes.size())
            return found;
    }
}

}

int ZoneChanges::offsetAtWall(const icaltimetype& wall) const
{
    if (changes.empty())
        return 0;
    const std::int64_t at = secondsOfWall(wall);
    // A change begins on the wall clock at its onset in the offset before
    // it, or in the one after when the clocks go back (the hour then read
    // twice is looked at below).
    const auto found = changeAt(changes, at, [](const Change& change) {
        return change.onset + std::min(change.before, change.after);
    });
    if (!found)
        return changes.front().before;
    std::size_t use = *found;
    const Change& change = changes[use];
    if (change.after < change.before && use > 0 && at < change.onset + change.before) {
        // The hour read twice: the standard time's reading, unless the
        // time says it is the summer's.
        const bool wantDaylight = wall.is_daylight == 1;
        if (change.daylight != wantDaylight && changes[use - 1].daylight == wantDaylight)
            use -= 1;
    }
    return changes[use].after;
}

int ZoneChanges::offsetAtInstant(std::int64_t instant) const
{
    if (changes.empty())
        return 0;
    const auto found = changeAt(changes, instant, [](const Change& change) { return change.onset; });
    return found ? changes[*found].after : changes.front().before;
}

bool ruleNeverMatches(const icalrecurrencetype& rule)
{
    auto fits = [](const short* values, int size, auto&& fit) {
        if (values[0] == ICAL_RECURRENCE_ARRAY_MAX)
            return true;
        for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (fit(values[i]))
                return true;
        }
        return false;
    };
    auto upTo = [](int most) { return [most](short value) { return value != 0 && std::abs(value) <= most; }; };
    if (!fits(rule.by_second, ICAL_BY_SECOND_SIZE, [](short v) { return v >= 0 && v <= 60; })
        || !fits(rule.by_minute, ICAL_BY_MINUTE_SIZE, [](short v) { return v >= 0 && v <= 59; })
        || !fits(rule.by_hour, ICAL_BY_HOUR_SIZE, [](short v) { return v >= 0 && v <= 23; })
        || !fits(rule.by_year_day, ICAL_BY_YEARDAY_SIZE, upTo(366))
        || !fits(rule.by_week_no, ICAL_BY_WEEKNO_SIZE, upTo(53)))
        return true;
    if (rule.rscale && *rule.rscale)
        return false;
    // A day of the month that none of the rule's months has.
    static const int longest[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool someDay = false;
    for (int month = 1; month <= 12 && !someDay; ++month) {
        if (!fits(rule.by_month, ICAL_BY_MONTH_SIZE,
                [month](short v) { return icalrecurrencetype_month_month(v) == month; }))
            continue;
        someDay = fits(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE, upTo(longest[month - 1]));
    }
    return !someDay;
}

ZoneChanges walkZone(icalcomponent* vtimezone, double cpuSeconds, std::size_t mostChanges)
{
    g_zonesWalked.fetch_add(1, std::memory_order_relaxed);
    ZoneChanges zone;
    const double until = threadCpuSeconds() + std::max(0.0, cpuSeconds);
    int steps = 0;
    // Whether the budget is spent (looked at every so many steps), or the
    // list holds as many changes as it may: the walk then stops where it
    // got to, `year`.
    auto spent = [&](int year) {
        const bool full = zone.changes.size() >= mostChanges;
        if (!full && (steps++ % kZoneStepsBetweenBudgetLooks != 0 || threadCpuSeconds() <= until))
            return false;
        zone.cutInYear = std::max(1, year);
        return true;
    };
    for (icalcomponent* part = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT);
         part && !zone.cutInYear; part = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(part);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        const bool daylight = kind == ICAL_XDAYLIGHT_COMPONENT;
        // The part's start and offsets (the last of each, as written).
        std::optional<icaltimetype> start;
        std::optional<int> to;
        std::optional<int> from;
        bool extraDates = false;
        bool rules = false;
        for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
            switch (icalproperty_isa(p)) {
            case ICAL_DTSTART_PROPERTY:
                start = icalproperty_get_dtstart(p);
                break;
            case ICAL_TZOFFSETTO_PROPERTY:
                to = icalproperty_get_tzoffsetto(p);
                break;
            case ICAL_TZOFFSETFROM_PROPERTY:
                from = icalproperty_get_tzoffsetfrom(p);
                break;
            case ICAL_RDATE_PROPERTY:
                extraDates = true;
                break;
            case ICAL_RRULE_PROPERTY:
                rules = true;
                break;
            default:
                break;
            }
        }
        // A zone without summer time may leave out the offset it changes
        // from (as Outlook writes them).
        if (to && !from)
            from = to;
        if (!start || !to || !from || icaltime_is_null_time(*start))
            continue;
        const int before = *from;
        const int after = *to;
        // A local wall time becomes the change's onset in the offset before it.
        auto add = [&](const icaltimetype& wall, bool local) {
            zone.changes.push_back({ secondsOfWall(wall) - (local ? before : 0), before, after, daylight });
        };
        if (!rules)
            add(*start, true);
        if (!extraDates && !rules)
            continue;
        for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p && !zone.cutInYear;
             p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
            const icalproperty_kind property = icalproperty_isa(p);
            if (property == ICAL_RDATE_PROPERTY) {
                if (spent(start->year))
                    break;
                icaltimetype t = icalproperty_get_rdate(p).time;
                if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
                    continue;
                if (t.is_date) {
                    // A date takes the part's time of day, as it stands.
                    t.hour = start->hour;
                    t.minute = start->minute;
                    t.second = start->second;
                    add(t, false);
                } else {
                    add(t, !icaltime_is_utc(t));
                }
                continue;
            }
            if (property != ICAL_RRULE_PROPERTY)
                continue;
            icalrecurrencetype rule = icalproperty_get_rrule(p);
            // An end in UTC is a wall time in the offset the rule changes from.
            if (!icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
                icaltime_adjust(&rule.until, 0, 0, 0, before);
                rule.until.zone = nullptr;
            }
            add(*start, true);
            if (rule.freq == ICAL_NO_RECURRENCE || ruleNeverMatches(rule))
                continue;
            std::unique_ptr<icalrecur_iterator, IteratorDone> iterator(icalrecur_iterator_new(rule, *start));
            int year = start->year;
            while (iterator) {
                if (spent(year))
                    break;
                const icaltimetype next = icalrecur_iterator_next(iterator.get());
                if (icaltime_compare(*start, next) == 0)
                    continue;
                if (icaltime_is_null_time(next) || next.year > kLastZoneYear)
                    break;
                year = next.year;
                add(next, true);
            }
        }
    }
    std::stable_sort(zone.changes.begin(), zone.changes.end(),
        [](const ZoneChanges::Change& a, const ZoneChanges::Change& b) { return a.onset < b.onset; });
    return zone;
}

namespace {

// A change as it goes between processes of the same build: its onset, its
// offsets and whether it begins summer time, in the machine's own byte
// order, without padding.
constexpr std::size_t kChangeBytes = sizeof(std::int64_t) + 2 * sizeof(std::int32_t) + 1;
constexpr std::size_t kListHead = sizeof(std::int32_t) + sizeof(std::uint64_t);

template <typename T>
void putBytes(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T bytesAt(std::string_view bytes, std::size_t at)
{
    T value {};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}

std::string encodeZoneChanges(const ZoneChanges& zone)
{
    std::string bytes;
    bytes.reserve(kListHead + zone.changes.size() * kChangeBytes);
    putBytes<std::int32_t>(bytes, zone.cutInYear);
    putBytes<std::uint64_t>(bytes, zone.changes.size());
    for (const auto& change : zone.changes) {
        putBytes(bytes, change.onset);
        putBytes(bytes, change.before);
        putBytes(bytes, change.after);
        putBytes<std::uint8_t>(bytes, change.daylight ? 1 : 0);
    }
    return bytes;
}

std::optional<ZoneChanges> decodeZoneChanges(std::string_view bytes)
{
    if (bytes.size() < kListHead)
        return std::nullopt;
    const auto cut = bytesAt<std::int32_t>(bytes, 0);
    const auto count = bytesAt<std::uint64_t>(bytes, sizeof(std::int32_t));
    if (cut < 0 || cut > kLastZoneYear || count > (bytes.size() - kListHead) / kChangeBytes
        || bytes.size() != kListHead + count * kChangeBytes)
        return std::nullopt;
    constexpr std::int32_t kMostOffset = 26 * 3600;
    ZoneChanges zone;
    zone.cutInYear = cut;
    zone.changes.reserve(std::size_t(count));
    for (std::size_t at = kListHead; at < bytes.size(); at += kChangeBytes) {
        ZoneChanges::Change change;
        change.onset = bytesAt<std::int64_t>(bytes, at);
        change.before = bytesAt<std::int32_t>(bytes, at + 8);
        change.after = bytesAt<std::int32_t>(bytes, at + 12);
        const auto daylight = bytesAt<std::uint8_t>(bytes, at + 16);
        if (std::abs(change.before) > kMostOffset || std::abs(change.after) > kMostOffset || daylight > 1
            || (!zone.changes.empty() && change.onset < zone.changes.back().onset))
            return std::nullopt;
        change.daylight = daylight == 1;
        zone.changes.push_back(change);
    }
    return zone;
}

namespace {

const char* zoneId(icalcomponent* zone)
{
    icalproperty* id = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
    const char* name = id ? icalproperty_get_tzid(id) : nullptr;
    return name && *name ? name : nullptr;
}

}

FileZones walkFileZones(icalcomponent* root, ZoneRules rules)
{
    FileZones zones;
    const double until = threadCpuSeconds() + kZoneWalkBudget;
    // No room for a change a rule finds: every walk stops before its first
    // step, whatever the clock.
    const std::size_t mostChanges = rules == ZoneRules::Walked ? kMaximumFileZoneChanges : 0;
    std::size_t changes = 0;
    for (icalcomponent* zone = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        const char* name = zoneId(zone);
        if (!name || zones.count(name))
            continue;
        auto walked = std::make_shared<ZoneChanges>(
            walkZone(zone, until - threadCpuSeconds(), mostChanges - std::min(changes, mostChanges)));
        walked->name = name;
        changes += walked->changes.size();
        zones.emplace(name, std::move(walked));
    }
    return zones;
}

bool zoneWalkCut(const FileZones& zones)
{
    return std::any_of(zones.begin(), zones.end(), [](const auto& zone) { return zone.second->cutInYear != 0; });
}

std::uint64_t zonesWalkedHere()
{
    return g_zonesWalked.load(std::memory_order_relaxed);
}

}
