#pragma once

// Private to the device calendars (EventKit.cpp): iCalendar files read and
// written with libical, and the wall times of their properties turned into
// instants. Never include this from a public header.

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"

#include <cstddef>
#include <cstdint>
#include <libical/ical.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::icalfiles {

inline const char* textOr(const char* text)
{
    return text ? text : "";
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// The components of a text, as libical's parser reads it (up to a NUL, as
// it reads a C string), walking the text line by line: each line is found
// from where the last ended, never by a search over the rest of the text,
// so a large calendar costs its length once.
Component parseText(std::string_view text);

// How a file failed to read whole, the first way found: a component that
// begins and never ends, or ends as another (a download or a sync cut
// short, exports joined badly), a NUL byte (libical reads a text only up to
// one), components nested deeper than kMaximumNesting, a part beyond the
// parser's bounds (below), a zone whose rules change its offset more often
// than once a day (libical would expand them change by change from their
// first year on), an event without a start that reads as a date or a time
// (DTSTART missing or not a valid one), or a text that holds no calendar at
// all.
// A calendar that ends (END:VCALENDAR) before components of its own that
// follow is damaged too: those components are still the calendar's, read
// under its name and zone.
enum class FileDamage { None, Unclosed, NulByte, Nesting, Bounds, ZoneRule, NoStart, NotACalendar, StrayEnd };

// A file's text as it goes to libical: each VCALENDAR with its own
// properties and its whole components only. A damaged component is left
// out whole (an event is never read in part), what comes before and after
// it is kept, and a component that begins where only a calendar's own may
// (an event inside an event) ends the one before it. One pass over the
// text, so that any input costs time and memory in proportion to its size.
struct CalendarScan {
    // One text per VCALENDAR of the file (bare components, without one,
    // are wrapped in one).
    std::vector<std::string> calendars;
    // The first calendar's name, type and colour lines, as a calendar of
    // their own: what the calendar list needs, without the events.
    std::string header;
    FileDamage damage { FileDamage::None };
    // The events (VEVENTs) that the damage cost.
    std::size_t lostEvents { 0 };
    // What the log says of the damage.
    std::string reason;
    // The TZIDs of the zone definitions (VTIMEZONE) that the damage cost,
    // in file order (empty for one whose name could not be read): their
    // events are read as their TZID names a zone without the file's
    // definition (zoneWithoutDefinition), else in the device's zone.
    std::vector<std::string> droppedZones;

    bool readsWhole() const { return damage == FileDamage::None; }
};
CalendarScan scanCalendar(std::string_view text);

// The calendar of a file. A file of several VCALENDARs is read one
// calendar at a time and the components of the later ones are moved into
// the first, so that one that libical cannot make sense of costs only
// itself; `several` tells the caller that the result is such a merge.
// Events without a UID are named by their place ("#3").
//
// libical copies a property's parameters for each of its values and keeps
// every line it is handed, so a damaged file can take it minutes and
// gigabytes: a part of a file beyond the bounds of refusalOf is not handed
// to it (the reason logged).
//
// Read for showing (`floating` InCalendarZone), the floating times of a
// calendar that names its zone (X-WR-TIMEZONE, a zone that timeBaseOf
// knows) are read in that zone: they take it as their TZID. A calendar
// parsed to be changed and written back keeps them as written.
enum class FloatingTimes { AsWritten, InCalendarZone };
Component parseScanned(
    const CalendarScan& scan, bool* several = nullptr, FloatingTimes floating = FloatingTimes::AsWritten);
// scanCalendar and parseScanned; `scan` (when given) takes the scan.
Component parseCalendar(const std::string& text, bool* several = nullptr, CalendarScan* scan = nullptr,
    FloatingTimes floating = FloatingTimes::AsWritten);

// What libical is handed, at most: components nested this deep (the
// calendar counts one), the bytes of one property line (its folds
// joined), the parameters of one property, and over the whole file the
// copies of parameters that properties of several values make, and the
// bytes of parameters that those copies and zone names read on past a ":"
// take beyond the file's own.
inline constexpr std::size_t kMaximumNesting = 8;
// The most changes of offset libical may expand of one zone definition
// (VTIMEZONE), counted from what its rules say: each rule's changes a year
// (by its frequency and the values of its BY parts) from its first year to
// the last year libical walks, and each extra date. A zone beyond it is
// left out as damaged, its events read as its name says without it.
inline constexpr std::size_t kMaximumZoneChanges = 200000;
inline constexpr std::size_t kMaximumPropertyLineBytes = 1 << 20;
inline constexpr std::size_t kMaximumParameters = 64;
inline constexpr std::size_t kMaximumParameterCopies = 1 << 16;
inline constexpr std::size_t kMaximumCopiedParameterBytes = std::size_t(1) << 26;
// Why a text is beyond those bounds; none when it is within them.
std::optional<std::string> refusalOf(std::string_view text);
// The same over the parts of one file in turn: the copies count over all
// the parts checked so far, and a part refused adds nothing to them.
class ParserBounds {
public:
    std::optional<std::string> check(std::string_view text);

private:
    std::size_t m_copies { 0 };
    std::size_t m_copiedBytes { 0 };
};
std::string calendarText(icalcomponent* root);

// The date, or date and time, of an instant on the wall clock of a zone.
icaltimetype wallTime(NSDate date, const NSTimeZone& zone, bool isDate);

// A zone the file defines (VTIMEZONE), as the list of its changes of
// offset: its rules walked once, by the reader or a walker (never by the
// program, which only looks offsets up in the list). Each change holds
// from its onset (seconds of UTC since 1970, proleptic Gregorian) with
// `after`; before it `before` held. Wall times are read as libical reads
// them through its own list of a zone's changes, so that a file reads as
// it always has.
struct ZoneChanges {
    struct Change {
        std::int64_t onset { 0 };
        std::int32_t before { 0 };
        std::int32_t after { 0 };
        bool daylight { false };
    };
    // The zone's TZID.
    std::string name;
    // Sorted by onset.
    std::vector<Change> changes;
    // The year the walk of the rules had reached when its budget of CPU
    // time ran out (0: walked whole): later changes are not in the list,
    // and the last offset found holds on.
    int cutInYear { 0 };

    // The offset (seconds east of UTC) at a wall time of the zone, and at
    // an instant (seconds since 1970).
    int offsetAtWall(const icaltimetype& wall) const;
    int offsetAtInstant(std::int64_t instant) const;
};

// The last year whose changes of offset a zone's list holds: as far as
// libical walks a zone's rules.
inline constexpr int kLastZoneYear = 2582;
// The CPU time the walks of one file's zones may take together, and the
// most changes their lists may hold together (what the program then holds
// of them: some 24 MB).
inline constexpr double kZoneWalkBudget = 1.0;
inline constexpr std::size_t kMaximumFileZoneChanges = 1000000;

// The file's zones by TZID (a merge's own names included).
using FileZones = std::map<std::string, std::shared_ptr<const ZoneChanges>>;

// Walks the rules of each zone of a calendar read from a file (never in
// the program: the reader and the walkers do it) within kZoneWalkBudget of
// the thread's CPU time, into the zones by TZID (the first of a name).
// Of a file whose walk that budget cut before (ZoneRules::KnownTooCostly),
// no rule is walked: each zone holds what a walk left no budget for holds
// (its first part's offsets), and says it is cut.
enum class ZoneRules { Walked, KnownTooCostly };
FileZones walkFileZones(icalcomponent* root, ZoneRules rules = ZoneRules::Walked);
// One zone's changes walked (walkFileZones), within `cpuSeconds` of the
// thread's CPU time and `mostChanges` changes (a walk cut by either says
// where it stopped).
ZoneChanges walkZone(icalcomponent* vtimezone, double cpuSeconds, std::size_t mostChanges = kMaximumFileZoneChanges);
// A list as bytes, as it goes from the reader (the same build on both
// sides), and read back: none when the bytes are not such a list whole (or
// its changes are out of order, or an offset is beyond a day and two
// hours). The zone's name goes apart.
std::string encodeZoneChanges(const ZoneChanges& zone);
std::optional<ZoneChanges> decodeZoneChanges(std::string_view bytes);
// Whether any zone of the calendar had its walk cut by the budget.
bool zoneWalkCut(const FileZones& zones);
// How many zones this process has walked (tests: the program walks none).
std::uint64_t zonesWalkedHere();

// Whether a rule's BY parts leave no date or time at all (the 30th of
// February, a 400th day of the year, a 70th minute): libical would search
// for its first start up to its last year, one step for minutes.
bool ruleNeverMatches(const icalrecurrencetype& rule);

// How the wall times of one property become instants: in an ICU zone (the
// property's TZID, UTC, or the device's zone for floating times and
// dates), or through the changes of a zone the file defines that ICU does
// not know.
struct TimeBase {
    NSTimeZone zone { NSTimeZone::defaultTimeZone() };
    std::shared_ptr<const ZoneChanges> fileZone;
    // A TZID that nothing names: its times are read as floating ones.
    bool unknownZone { false };

    NSDate toDate(const icaltimetype& wall) const;

    // Days from 1970-01-01 of a proleptic Gregorian date; a day beyond its
    // month rolls over as the lenient calendar does.
    static long long daysFromCivil(long long year, unsigned month, long long day);

private:
    std::optional<int> steadyOffsetAround(double local) const;

    // Wall times (as seconds of a UTC clock) known to have one offset.
    mutable double m_steadyFrom { 1 };
    mutable double m_steadyTo { 0 };
    mutable int m_steadyOffset { 0 };
};

// A TZID is read, in turn, as an Olson name, the file's own VTIMEZONE of
// that name, a Windows zone name ("China Standard Time", as Outlook
// writes them without a VTIMEZONE), or a display name that states its
// offset; only a name none of these knows leaves the time floating.
TimeBase timeBaseOf(icalproperty* property, const icaltimetype& t, const FileZones* zones);

// The time bases of one event's many dates (its exclusions and extra
// dates), as timeBaseOf gives them, each zone looked up once: a roster
// names one zone on thousands of dates. A base keeps the span of one
// offset it last found, so that the dates within it cost no look-up in the
// zone's rules either.
class TimeBases {
public:
    explicit TimeBases(const FileZones* zones)
        : m_zones(zones)
    {
    }
    const TimeBase& of(icalproperty* property, const icaltimetype& t);

private:
    const FileZones* m_zones;
    std::optional<TimeBase> m_plain; // dates and floating times
    std::optional<TimeBase> m_utc;
    std::string m_zoneId; // the TZID of m_zoned
    std::optional<TimeBase> m_zoned;
};

// The zone a TZID names without a definition in the file (an Olson name, a
// Windows name, a display name that states its offset), as timeBaseOf
// reads it; none when its times would be read in the device's zone.
std::optional<NSTimeZone> zoneWithoutDefinition(const std::string& tzid);

// A time without a zone of its own: not UTC, without a TZID, not a date.
bool isFloating(icalproperty* property, const icaltimetype& t);

}
