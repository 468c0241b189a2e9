#pragma once

#include "platform/kits/EventKit.h"
#include "tests/support/Dates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace daymark::test {

// Small device calendar files as other programs write them, each with what
// the device-calendar kit shows of it in January 2013 and what importing it
// stores. Beijing is the device's zone.
struct DeviceCalendarFile {
    struct Shown {
        std::string title;
        NSDate start;
        bool moved { false }; // a changed occurrence of its own
        bool extra { false }; // added by date beside the rule
        int lasts { -1 }; // seconds, where the row says
    };
    struct Stored {
        std::string title;
        NSDate start;
        int repeatType { 0 };
        std::string repeatDay {};
        int repeatCount { 0 };
        std::vector<NSDate> exceptDays {};
        // Seconds from the start to the end, or for an all-day event to
        // its last day's start; -1 where the row leaves it unchecked.
        std::int32_t duration { -1 };
    };
    // One occurrence of the file: its start as the device shows it (an
    // all-day one at 00:00 of its first day) and the instances an import
    // of the whole file stores for it, its start here and a copy on each
    // further day it is on (empty: its start alone).
    struct Occurrence {
        NSDate start;
        std::vector<NSDate> stored {};
    };
    std::string name;
    std::string text;
    std::vector<Shown> shown;
    std::vector<Stored> stored;
    int simplified { 0 };
    // A schedule keeps one time of day here: an event of a zone with other
    // daylight-saving dates is stored this many seconds off for part of
    // the year.
    int seasonalShift { 0 };
    // Every occurrence the file holds, by start, for files whose series
    // all end; empty where only January 2013 is looked at. The last one is
    // alone on its first day.
    std::vector<Occurrence> occurrences {};
    // An import of the days from occurrence `from` to the last: how many
    // schedules it stores, how many events it reads (a series once), how
    // many it counts as simplified, and the instances their rules give
    // beside the file's occurrences. Where empty: the whole file gives
    // `stored` and `simplified`, the last occurrence alone one schedule
    // taken whole.
    struct Import {
        std::size_t from;
        int schedules;
        int read;
        int simplified;
        std::vector<NSDate> beside {};
    };
    std::vector<Import> imports {};
    // Of `stored`: the schedules that the import adds for occurrences a
    // simplified series' schedule does not give (the events read are the
    // others).
    int added { 0 };
    // A file that does not read whole: how, and how many of its events are
    // lost with the damage (the others are shown and imported).
    EKCalendarDamage damage { EKCalendarDamage::None };
    std::size_t unread { 0 };
    // Events whose rules take more steps than a walk may (the query's
    // cutShort): their occurrences after the last step are neither shown
    // nor imported, and the import's result says so.
    std::size_t cutShort { 0 };
};

inline std::string icsEvent(const std::string& uid, const std::string& summary, const std::string& lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary + "\r\n" + lines + "END:VEVENT\r\n";
}

inline std::string icsCalendar(const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Zones as files define them: Outlook's (a fixed offset from 1601, a summer
// time by weekday rules from 1601), Google's (with the year 1970), one whose
// rules changed (ends in UTC), one of extra dates (as times, in UTC and as
// dates), one of the south (summer across the new year), one without the
// offset it changes from, and one whose rule never matches. Their TZIDs
// are in kFileZoneNames, in the same order.
inline constexpr const char* kFileZones[] = {
    "BEGIN:VTIMEZONE\r\nTZID:China Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
    "TZOFFSETFROM:+0800\r\nTZOFFSETTO:+0800\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T000000\r\n"
    "TZOFFSETFROM:+0800\r\nTZOFFSETTO:+0800\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T020000\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Google New York\r\nX-LIC-LOCATION:America/New_York\r\nBEGIN:DAYLIGHT\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nDTSTART:19700308T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\n"
    "TZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Changed Rules\r\nBEGIN:DAYLIGHT\r\nDTSTART:19870405T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T100000Z\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
    "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:19671029T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
    "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:20071104T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Shanghai Summers\r\nBEGIN:STANDARD\r\nDTSTART:19860914T020000\r\n"
    "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0800\r\nRDATE:19860914T020000\r\nRDATE:19870913T020000\r\n"
    "RDATE:19880911T170000Z\r\nRDATE;VALUE=DATE:19890917\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:19860504T020000\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0900\r\nRDATE:19860504T020000\r\n"
    "RDATE:19870412T020000\r\nRDATE:19880410T020000\r\nRDATE;VALUE=DATE:19890416\r\nEND:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Southern\r\nBEGIN:STANDARD\r\nDTSTART:19700405T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\r\nTZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19701004T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\r\n"
    "TZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Only To\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETTO:+0530\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n",
    "BEGIN:VTIMEZONE\r\nTZID:Never\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
    "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
    "DTSTART:19700601T000000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0300\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n",
};

inline constexpr const char* kFileZoneNames[] = { "China Standard Time", "Eastern Standard Time", "Google New York",
    "Changed Rules", "Shanghai Summers", "Southern", "Only To", "Never" };

// A zone only the file defines, at one fixed offset ("+0800").
inline std::string customZone(const std::string& offset)
{
    return "BEGIN:VTIMEZONE\r\nTZID:Custom Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset
        + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
}

// Rules as calendar programs write them out: exclusions without a zone
// beside a series in one, the start's own hour spelled out, lunar and
// other calendars' rules, a further rule that outlasts the first.
inline std::vector<DeviceCalendarFile> writtenOutRuleFiles()
{
    const std::string beijing = "TZID=Asia/Shanghai:";
    const std::string berlin = "TZID=Europe/Berlin:";
    return {
        // Berlin 09:00 is 16:00 here.
        { "a Berlin series whose exclusion, change and extra date are written without a zone",
            icsCalendar(
                icsEvent("ol", "周会",
                    "DTSTART;" + berlin
                        + "20130107T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE:20130121T090000\r\n"
                          "RDATE:20130130T090000\r\n")
                + icsEvent("ol", "周会（改期）",
                    "RECURRENCE-ID:20130114T090000\r\nDTSTART;" + berlin + "20130115T100000\r\nDURATION:PT1H\r\n")),
            { { "周会", localTime(2013, 1, 7, 16) }, { "周会（改期）", localTime(2013, 1, 15, 17), true },
                { "周会", localTime(2013, 1, 28, 16) }, { "周会", localTime(2013, 1, 30, 16), false, true } },
            { { "周会", localTime(2013, 1, 7, 16), 7, "MON", 4, { localTime(2013, 1, 14), localTime(2013, 1, 21) } },
                { "周会（改期）", localTime(2013, 1, 15, 17) }, { "周会", localTime(2013, 1, 30, 16) } },
            0, 0,
            { { localTime(2013, 1, 7, 16) }, { localTime(2013, 1, 15, 17) }, { localTime(2013, 1, 28, 16) },
                { localTime(2013, 1, 30, 16) } } },
        { "weekly and daily rules that spell out the start's hour and minute",
            icsCalendar(icsEvent("mo", "周一例会",
                            "DTSTART;" + beijing
                                + "20130107T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;BYMINUTE=0;"
                                  "COUNT=4\r\n")
                + icsEvent("am", "晨练",
                    "DTSTART;" + beijing
                        + "20130110T073000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;BYHOUR=7;BYMINUTE=30;BYSECOND=0;COUNT="
                          "3\r\n")),
            { { "周一例会", localTime(2013, 1, 7, 9) }, { "晨练", localTime(2013, 1, 10, 7, 30) },
                { "晨练", localTime(2013, 1, 11, 7, 30) }, { "晨练", localTime(2013, 1, 12, 7, 30) },
                { "周一例会", localTime(2013, 1, 14, 9) }, { "周一例会", localTime(2013, 1, 21, 9) },
                { "周一例会", localTime(2013, 1, 28, 9) } },
            { { "周一例会", localTime(2013, 1, 7, 9), 7, "MON", 4 },
                { "晨练", localTime(2013, 1, 10, 7, 30), 1, "", 3 } },
            0, 0,
            { { localTime(2013, 1, 7, 9) }, { localTime(2013, 1, 10, 7, 30) }, { localTime(2013, 1, 11, 7, 30) },
                { localTime(2013, 1, 12, 7, 30) }, { localTime(2013, 1, 14, 9) }, { localTime(2013, 1, 21, 9) },
                { localTime(2013, 1, 28, 9) } } },
        // The 15th of three lunar months; three Chinese New Years.
        { "lunar monthly and yearly rules",
            icsCalendar(icsEvent("full", "月圆",
                            "DTSTART;" + beijing
                                + "20130126T200000\r\nDURATION:PT1H\r\nRRULE:RSCALE=CHINESE;FREQ=MONTHLY;COUNT=3\r\n")
                + icsEvent("cny", "春节",
                    "DTSTART;" + beijing
                        + "20130210T100000\r\nDURATION:PT2H\r\nRRULE:RSCALE=CHINESE;FREQ=YEARLY;COUNT=3\r\n")),
            { { "月圆", localTime(2013, 1, 26, 20) } },
            { { "月圆", localTime(2013, 1, 26, 20), 29, "", 3 }, { "春节", localTime(2013, 2, 10, 10), 354, "", 3 } },
            0, 0,
            { { localTime(2013, 1, 26, 20) }, { localTime(2013, 2, 10, 10) }, { localTime(2013, 2, 24, 20) },
                { localTime(2013, 3, 26, 20) }, { localTime(2014, 1, 31, 10) }, { localTime(2015, 2, 19, 10) } } },
        // The second rule's last two occurrences come after the first
        // rule's last.
        { "a further rule that outlasts the first",
            icsCalendar(icsEvent("two", "练字",
                "DTSTART;" + beijing
                    + "20130107T190000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nRRULE:FREQ=DAILY;INTERVAL=10;"
                      "COUNT=3\r\n")),
            { { "练字", localTime(2013, 1, 7, 19) }, { "练字", localTime(2013, 1, 14, 19) },
                { "练字", localTime(2013, 1, 17, 19), false, true },
                { "练字", localTime(2013, 1, 27, 19), false, true } },
            { { "练字", localTime(2013, 1, 7, 19), 7, "MON", 2 }, { "练字", localTime(2013, 1, 17, 19) },
                { "练字", localTime(2013, 1, 27, 19) } },
            0, 0,
            { { localTime(2013, 1, 7, 19) }, { localTime(2013, 1, 14, 19) }, { localTime(2013, 1, 17, 19) },
                { localTime(2013, 1, 27, 19) } },
            { { 0, 3, 3, 0 }, { 2, 2, 2, 0 } } },
        // A Hebrew date's anniversary is kept as the Gregorian one of its
        // start; the file's other two are schedules of their own.
        { "a yearly rule of the Hebrew calendar",
            icsCalendar(icsEvent("heb", "纪念日",
                "DTSTART;" + beijing
                    + "20130110T100000\r\nDURATION:PT1H\r\nRRULE:RSCALE=HEBREW;FREQ=YEARLY;COUNT=3\r\n")),
            { { "纪念日", localTime(2013, 1, 10, 10) } }, { { "纪念日", localTime(2013, 1, 10, 10), 365, "", 3 } }, 1,
            0, { { localTime(2013, 1, 10, 10) }, { localTime(2013, 12, 31, 10) }, { localTime(2015, 1, 19, 10) } },
            { { 0, 3, 1, 1, { localTime(2014, 1, 10, 10), localTime(2015, 1, 10, 10) } }, { 2, 1, 1, 1 } } },
    };
}

// Where a series ends, which occurrences its exclusions and changes name,
// and the rules beside its first.
inline std::vector<DeviceCalendarFile> seriesEndsAndChangesFiles()
{
    const std::string beijing = "TZID=Asia/Shanghai:";
    const std::string berlin = "TZID=Europe/Berlin:";
    const std::string chicago = "TZID=America/Chicago:";
    return {
        { "a Berlin series ends on Sunday night there, the next begins on Monday; also in a zone of the file",
            icsCalendar("BEGIN:VTIMEZONE\r\nTZID:Zone-Of-The-File\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                + icsEvent("bu", "柏林例会",
                    "DTSTART;" + berlin
                        + "20130107T150000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20130120T225959Z\r\n")
                + icsEvent("bn", "柏林例会",
                    "DTSTART;" + berlin + "20130121T150000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")
                + icsEvent("fz", "夜校",
                    "DTSTART;TZID=Zone-Of-The-File:20130102T150000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;"
                    "UNTIL=20130115T225959Z\r\n")),
            { { "夜校", localTime(2013, 1, 2, 22) }, { "柏林例会", localTime(2013, 1, 7, 22) },
                { "夜校", localTime(2013, 1, 9, 22) }, { "柏林例会", localTime(2013, 1, 14, 22) },
                { "柏林例会", localTime(2013, 1, 21, 22) }, { "柏林例会", localTime(2013, 1, 28, 22) } },
            { { "夜校", localTime(2013, 1, 2, 22), 7, "WED" }, { "柏林例会", localTime(2013, 1, 7, 22), 7, "MON" },
                { "柏林例会", localTime(2013, 1, 21, 22), 7, "MON", 2 } } },
        // Thursday 10:15 in Chicago is Thursday 23:15 here in summer and
        // Friday 00:15 in winter; the schedule repeats on Thursdays.
        { "Chicago exclusions in winter of a series begun in summer",
            icsCalendar(icsEvent("ch", "芝加哥周会",
                "DTSTART;" + chicago + "20121025T101500\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;COUNT=14\r\nEXDATE;"
                    + chicago + "20121122T101500\r\nEXDATE;" + chicago + "20130110T101500\r\n")),
            { { "芝加哥周会", localTime(2013, 1, 4, 0, 15) }, { "芝加哥周会", localTime(2013, 1, 18, 0, 15) },
                { "芝加哥周会", localTime(2013, 1, 25, 0, 15) } },
            { { "芝加哥周会", localTime(2012, 10, 25, 23, 15), 7, "THU", 14,
                { localTime(2012, 11, 22), localTime(2013, 1, 10) } } },
            0, 3600 },
        { "an all-day series' days named by times, a floating series' by UTC",
            icsCalendar(icsEvent("d", "值日",
                            "DTSTART;VALUE=DATE:20130107\r\nDTEND;VALUE=DATE:20130108\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                            "EXDATE:20130127T160000Z\r\n")
                + icsEvent("d", "值日（换班）",
                    "RECURRENCE-ID:20130114T000000Z\r\nDTSTART;VALUE=DATE:20130116\r\nDTEND;VALUE=DATE:20130117\r\n")
                + icsEvent("d", "值日（再换）",
                    "RECURRENCE-ID;TZID=Asia/Tokyo:20130121T000000\r\nDTSTART;VALUE=DATE:20130122\r\nDTEND;VALUE="
                    "DATE:20130123\r\n")
                + icsEvent("f", "晨读",
                    "DTSTART:20130114T070000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=3\r\nEXDATE:"
                    "20130115T070000Z\r\n")),
            { { "值日", localTime(2013, 1, 7) }, { "晨读", localTime(2013, 1, 14, 7) },
                { "值日（换班）", localTime(2013, 1, 16), true }, { "晨读", localTime(2013, 1, 16, 7) },
                { "值日（再换）", localTime(2013, 1, 22), true } },
            { { "值日", localTime(2013, 1, 7, 9), 7, "MON", 4,
                  { localTime(2013, 1, 14), localTime(2013, 1, 21), localTime(2013, 1, 28) } },
                { "晨读", localTime(2013, 1, 14, 7), 1, "", 3, { localTime(2013, 1, 15) } },
                { "值日（换班）", localTime(2013, 1, 16, 9) }, { "值日（再换）", localTime(2013, 1, 22, 9) } } },
        { "a change of the following occurrences, extra dates given as periods",
            icsCalendar(icsEvent("t", "周会",
                            "DTSTART;" + beijing
                                + "20130107T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=5\r\nEXDATE;"
                                + beijing + "20130128T100000\r\n")
                + icsEvent("t", "周会（改到周二）",
                    "RECURRENCE-ID;RANGE=THISANDFUTURE;" + beijing + "20130121T100000\r\nDTSTART;" + beijing
                        + "20130122T140000\r\nDURATION:PT90M\r\n")
                + icsEvent("p", "培训",
                    "DTSTART;" + beijing + "20130108T090000\r\nDURATION:PT1H\r\nRDATE;VALUE=PERIOD;" + beijing
                        + "20130110T130000/PT3H,20130112T130000/20130112T150000\r\n")),
            { { "周会", localTime(2013, 1, 7, 10), false, false, 3600 },
                { "培训", localTime(2013, 1, 8, 9), false, false, 3600 },
                { "培训", localTime(2013, 1, 10, 13), false, true, 10800 },
                { "培训", localTime(2013, 1, 12, 13), false, true, 7200 },
                { "周会", localTime(2013, 1, 14, 10), false, false, 3600 },
                { "周会（改到周二）", localTime(2013, 1, 22, 14), false, false, 5400 } },
            { { "周会", localTime(2013, 1, 7, 10), 7, "MON", 5 },
                { "培训", localTime(2013, 1, 8, 9), 0, "", 0, {}, 3600 },
                { "培训", localTime(2013, 1, 10, 13), 0, "", 0, {}, 10800 },
                { "培训", localTime(2013, 1, 12, 13), 0, "", 0, {}, 7200 },
                { "周会（改到周二）", localTime(2013, 1, 22, 14), 7, "TUE", 3, { localTime(2013, 1, 29) }, 5400 } } },
        { "a second rule and a rule that cannot be read",
            icsCalendar(icsEvent("r2", "练琴",
                            "DTSTART;" + beijing
                                + "20130107T190000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nRRULE:FREQ=WEEKLY;"
                                  "BYDAY=MO,TH;COUNT=3\r\n")
                + icsEvent("bad", "双周会",
                    "DTSTART;" + beijing + "20130109T150000\r\nDURATION:PT1H\r\nRRULE:FREQ=FORTNIGHTLY;COUNT=3\r\n")),
            { { "练琴", localTime(2013, 1, 7, 19) }, { "双周会", localTime(2013, 1, 9, 15) },
                { "练琴", localTime(2013, 1, 10, 19), false, true }, { "练琴", localTime(2013, 1, 14, 19) } },
            { { "练琴", localTime(2013, 1, 7, 19), 7, "MON", 2 }, { "双周会", localTime(2013, 1, 9, 15) },
                { "练琴", localTime(2013, 1, 10, 19) } },
            1 },
    };
}

// Every day at one time, from a first day.
inline std::vector<NSDate> daysAt(NSDate first, int count)
{
    std::vector<NSDate> days;
    for (int i = 0; i < count; ++i)
        days.push_back(first.dateByAddingTimeInterval(i * 86400.0));
    return days;
}

// Series that end on their first occurrence or across a change of
// daylight saving, spans with a cancelled and a moved occurrence, each
// with every occurrence it holds.
inline std::vector<DeviceCalendarFile> wholeSeriesFiles()
{
    const std::string beijing = "TZID=Asia/Shanghai:";
    const std::string newYork = "TZID=America/New_York:";
    return {
        { "series with one occurrence left: an UNTIL before the second date, on the start, a split's first part",
            icsCalendar(icsEvent("u1", "复查",
                            "DTSTART;" + beijing
                                + "20130110T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20130115T000000Z\r\n")
                + icsEvent("u2", "交接",
                    "DTSTART;" + beijing
                        + "20130112T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;UNTIL=20130112T010000Z\r\n")
                + icsEvent("s", "周会",
                    "DTSTART;" + beijing + "20130114T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n")
                + icsEvent("s", "周会（改到下午）",
                    "RECURRENCE-ID;RANGE=THISANDFUTURE;" + beijing + "20130121T100000\r\nDTSTART;" + beijing
                        + "20130121T150000\r\nDURATION:PT1H\r\n")
                + icsEvent("w", "盘点",
                    "DTSTART;" + beijing
                        + "20130117T160000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20130207T080000Z\r\n")),
            { { "复查", localTime(2013, 1, 10, 9) }, { "交接", localTime(2013, 1, 12, 9) },
                { "周会", localTime(2013, 1, 14, 10) }, { "盘点", localTime(2013, 1, 17, 16) },
                { "周会（改到下午）", localTime(2013, 1, 21, 15) }, { "盘点", localTime(2013, 1, 24, 16) },
                { "周会（改到下午）", localTime(2013, 1, 28, 15) }, { "盘点", localTime(2013, 1, 31, 16) } },
            { { "复查", localTime(2013, 1, 10, 9), 7, "THU" }, { "交接", localTime(2013, 1, 12, 9), 1 },
                { "周会", localTime(2013, 1, 14, 10), 7, "MON", 4 }, { "盘点", localTime(2013, 1, 17, 16), 7, "THU" },
                { "周会（改到下午）", localTime(2013, 1, 21, 15), 7, "MON", 3 } },
            0, 0,
            { { localTime(2013, 1, 10, 9) }, { localTime(2013, 1, 12, 9) }, { localTime(2013, 1, 14, 10) },
                { localTime(2013, 1, 17, 16) }, { localTime(2013, 1, 21, 15) }, { localTime(2013, 1, 24, 16) },
                { localTime(2013, 1, 28, 15) }, { localTime(2013, 1, 31, 16) }, { localTime(2013, 2, 4, 15) },
                { localTime(2013, 2, 7, 16) } } },
        // Thursday 11:30 in New York is Friday 00:30 here in winter and
        // Thursday 23:30 from 10 March; the schedule repeats on Fridays, and
        // its last Friday is the last call's.
        { "New York Thursday calls until a date across the change to summer time",
            icsCalendar(icsEvent("ny", "纽约电话",
                "DTSTART;" + newYork
                    + "20130228T113000\r\nDURATION:PT30M\r\nRRULE:FREQ=WEEKLY;UNTIL=20130314T153000Z\r\n")),
            {}, { { "纽约电话", localTime(2013, 3, 1, 0, 30), 7, "FRI" } }, 0, 3600,
            { { localTime(2013, 3, 1, 0, 30) }, { localTime(2013, 3, 8, 0, 30) },
                { localTime(2013, 3, 14, 23, 30), { localTime(2013, 3, 15, 0, 30) } } } },
        { "spans with a cancelled and a moved occurrence, evenings that end at midnight",
            icsCalendar(icsEvent("trip", "出差",
                            "DTSTART;VALUE=DATE:20130107\r\nDTEND;VALUE=DATE:20130114\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                            "EXDATE;VALUE=DATE:20130114\r\n")
                + icsEvent("trip", "出差（提前）",
                    "RECURRENCE-ID;VALUE=DATE:20130121\r\nDTSTART;VALUE=DATE:20130116\r\nDTEND;VALUE=DATE:20130123\r\n")
                + icsEvent("night", "夜班",
                    "DTSTART;" + beijing + "20130108T220000\r\nDURATION:PT4H\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEXDATE;"
                        + beijing + "20130109T220000\r\n")
                + icsEvent("eve", "晚课",
                    "DTSTART;" + beijing + "20130115T220000\r\nDTEND;" + beijing
                        + "20130116T000000\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")),
            { { "出差", localTime(2013, 1, 7) }, { "夜班", localTime(2013, 1, 8, 22) },
                { "夜班", localTime(2013, 1, 10, 22) }, { "夜班", localTime(2013, 1, 11, 22) },
                { "晚课", localTime(2013, 1, 15, 22) }, { "出差（提前）", localTime(2013, 1, 16), true },
                { "晚课", localTime(2013, 1, 22, 22) }, { "出差", localTime(2013, 1, 28) } },
            { { "出差", localTime(2013, 1, 7, 9), 7, "MON", 4, { localTime(2013, 1, 14), localTime(2013, 1, 21) },
                  6 * 86400 },
                { "夜班", localTime(2013, 1, 8, 22), 1, "", 4, { localTime(2013, 1, 9) }, 4 * 3600 },
                { "晚课", localTime(2013, 1, 15, 22), 7, "TUE", 2, {}, 2 * 3600 },
                { "出差（提前）", localTime(2013, 1, 16, 9), 0, "", 0, {}, 6 * 86400 } },
            0, 0,
            { { localTime(2013, 1, 7), daysAt(localTime(2013, 1, 7, 9), 7) },
                { localTime(2013, 1, 8, 22), { localTime(2013, 1, 8, 22), localTime(2013, 1, 9, 2) } },
                { localTime(2013, 1, 10, 22), { localTime(2013, 1, 10, 22), localTime(2013, 1, 11, 2) } },
                { localTime(2013, 1, 11, 22), { localTime(2013, 1, 11, 22), localTime(2013, 1, 12, 2) } },
                { localTime(2013, 1, 15, 22) }, { localTime(2013, 1, 16), daysAt(localTime(2013, 1, 16, 9), 7) },
                { localTime(2013, 1, 22, 22) }, { localTime(2013, 1, 28), daysAt(localTime(2013, 1, 28, 9), 7) } } },
        // The series' newest version (SEQUENCE 1) leaves out 14 January and
        // ends before 4 February: the older changes of those occurrences
        // were deleted. The change from 21 January on moves the extra date
        // after it too. The UTC exclusion of a zone no one knows names the
        // occurrence of its day here, as for a floating time.
        { "older changes of occurrences the series no longer has, a change that reaches an extra date, an unknown zone",
            icsCalendar(icsEvent("v", "周会",
                            "SEQUENCE:1\r\nDTSTART;" + beijing
                                + "20130107T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE;" + beijing
                                + "20130114T100000\r\nRDATE;" + beijing + "20130130T100000\r\n")
                + icsEvent("v", "周会（旧改期）",
                    "SEQUENCE:0\r\nRECURRENCE-ID;" + beijing + "20130114T100000\r\nDTSTART;" + beijing
                        + "20130115T100000\r\nDURATION:PT1H\r\n")
                + icsEvent("v", "周会（旧加开）",
                    "SEQUENCE:0\r\nRECURRENCE-ID;" + beijing + "20130204T100000\r\nDTSTART;" + beijing
                        + "20130205T100000\r\nDURATION:PT1H\r\n")
                + icsEvent("v", "周会（下午）",
                    "SEQUENCE:1\r\nRECURRENCE-ID;RANGE=THISANDFUTURE;" + beijing + "20130121T100000\r\nDTSTART;"
                        + beijing + "20130121T150000\r\nDURATION:PT1H\r\n")
                + icsEvent("n", "晨读",
                    "DTSTART;TZID=Nowhere Standard "
                    "Time:20130110T070000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                    "EXDATE:20130111T070000Z\r\n")),
            { { "周会", localTime(2013, 1, 7, 10) }, { "晨读", localTime(2013, 1, 10, 7) },
                { "晨读", localTime(2013, 1, 12, 7) }, { "周会（下午）", localTime(2013, 1, 21, 15) },
                { "周会（下午）", localTime(2013, 1, 28, 15) },
                { "周会（下午）", localTime(2013, 1, 30, 15), false, true } },
            { { "周会", localTime(2013, 1, 7, 10), 7, "MON", 4, { localTime(2013, 1, 14) } },
                { "晨读", localTime(2013, 1, 10, 7), 1, "", 3, { localTime(2013, 1, 11) } },
                { "周会（下午）", localTime(2013, 1, 21, 15), 7, "MON", 2 },
                { "周会（下午）", localTime(2013, 1, 30, 15) } },
            0, 0,
            { { localTime(2013, 1, 7, 10) }, { localTime(2013, 1, 10, 7) }, { localTime(2013, 1, 12, 7) },
                { localTime(2013, 1, 21, 15) }, { localTime(2013, 1, 28, 15) }, { localTime(2013, 1, 30, 15) } } },
        { "Olson names of three parts behind a writer's path",
            icsCalendar(icsEvent("ba", "布宜诺斯艾利斯",
                            "DTSTART;TZID=/citadel.org/20190914_1/America/Argentina/Buenos_Aires:20130115T100000\r\n"
                            "DURATION:PT1H\r\n")
                + icsEvent("in", "印第安纳",
                    "DTSTART;TZID=/softwarestudio.org/Olson_20011030_5/America/Indiana/Indianapolis:20130116T090000\r\n"
                    "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")),
            { { "布宜诺斯艾利斯", localTime(2013, 1, 15, 21) }, { "印第安纳", localTime(2013, 1, 16, 22) },
                { "印第安纳", localTime(2013, 1, 23, 22) } },
            { { "布宜诺斯艾利斯", localTime(2013, 1, 15, 21) },
                { "印第安纳", localTime(2013, 1, 16, 22), 7, "WED", 2 } },
            0, 0, { { localTime(2013, 1, 15, 21) }, { localTime(2013, 1, 16, 22) }, { localTime(2013, 1, 23, 22) } } },
        // The 28th at 13:00 in New York is the 29th here, and 1 March after
        // February: no month day here holds for every occurrence. The
        // schedule on the 29th stops on the last call, not after three of
        // its own dates.
        { "monthly New York calls whose day here crosses a month end",
            icsCalendar(icsEvent("m", "月报",
                "DTSTART;" + newYork + "20130128T130000\r\nDURATION:PT1H\r\nRRULE:FREQ=MONTHLY;COUNT=3\r\n")),
            { { "月报", localTime(2013, 1, 29, 2) } },
            { { "月报", localTime(2013, 1, 29, 2), 31, "", 0 }, { "月报", localTime(2013, 3, 1, 2) } }, 1, 3600,
            { { localTime(2013, 1, 29, 2) }, { localTime(2013, 3, 1, 2) }, { localTime(2013, 3, 29, 1) } },
            { { 0, 2, 1, 1 }, { 2, 1, 1, 1 } }, 1 },
    };
}

// Month ends and lunar 30ths that a rule moves to a day the month has
// (SKIP): the schedule repeats on the day itself, the moved dates are
// schedules of their own, and the series stops on the file's last
// occurrence, not after as many of its own dates as the file counts.
inline std::vector<DeviceCalendarFile> skippedDayFiles()
{
    const std::string beijing = "TZID=Asia/Shanghai:";
    DeviceCalendarFile monthEnds { "month ends a rule moves back to the month's last day",
        icsCalendar(icsEvent("me", "月末",
            "DTSTART;" + beijing
                + "20121031T090000\r\nDURATION:PT1H\r\nRRULE:RSCALE=GREGORIAN;FREQ=MONTHLY;BYMONTHDAY=31;SKIP=BACKWARD;"
                  "COUNT=6\r\n")),
        { { "月末", localTime(2013, 1, 31, 9) } },
        { { "月末", localTime(2012, 10, 31, 9), 31, "", 0 }, { "月末", localTime(2012, 11, 30, 9) },
            { "月末", localTime(2013, 2, 28, 9) } } };
    monthEnds.occurrences
        = { { localTime(2012, 10, 31, 9) }, { localTime(2012, 11, 30, 9) }, { localTime(2012, 12, 31, 9) },
              { localTime(2013, 1, 31, 9) }, { localTime(2013, 2, 28, 9) }, { localTime(2013, 3, 31, 9) } };
    monthEnds.added = 2;
    // Lunar 11th and 1st months have a 30th, the 12th and 2nd end on their
    // 29th: the rule moves those to the next month's 1st (10 February, 10
    // April), and the schedule's own 30ths after March (9 May) are not the
    // file's.
    DeviceCalendarFile lunarEnds { "lunar 30ths a rule moves on to the next month's first day",
        icsCalendar(icsEvent("l30", "月底",
            "DTSTART;" + beijing
                + "20130111T090000\r\nDURATION:PT1H\r\nRRULE:RSCALE=CHINESE;FREQ=MONTHLY;SKIP=FORWARD;COUNT=4\r\n")),
        { { "月底", localTime(2013, 1, 11, 9) } },
        { { "月底", localTime(2013, 1, 11, 9), 29, "", 0 }, { "月底", localTime(2013, 2, 10, 9) },
            { "月底", localTime(2013, 4, 10, 9) } } };
    lunarEnds.occurrences = { { localTime(2013, 1, 11, 9) }, { localTime(2013, 2, 10, 9) },
        { localTime(2013, 3, 11, 9) }, { localTime(2013, 4, 10, 9) } };
    lunarEnds.added = 2;
    // From 11 March the schedule again stops on 10 April, which it adds;
    // 10 April alone is the first of a month, which no lunar rule of the
    // 30th gives.
    lunarEnds.imports = { { 0, 3, 1, 0 }, { 2, 2, 1, 0 }, { 3, 1, 1, 1 } };
    return { monthEnds, lunarEnds };
}

// Calendars that name their zone for their floating times, and one that
// begins with a byte-order mark, each with every occurrence it holds.
inline std::vector<DeviceCalendarFile> calendarZoneFiles()
{
    return {
        // 20:00 in New York is 09:00 of the next day here; the floating
        // exclusion names the New York evening of 17 January.
        { "a calendar that names its zone for its floating times",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-WR-TIMEZONE:America/New_York\r\n"
                + icsEvent("nyw", "纽约例会",
                    "DTSTART:20130110T200000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE:"
                    "20130117T200000\r\n")
                + icsEvent("nyb", "早餐", "DTSTART:20130112T080000\r\nDURATION:PT30M\r\n")
                + icsEvent("bj", "北京午餐", "DTSTART;TZID=Asia/Shanghai:20130113T120000\r\nDURATION:PT1H\r\n")
                + "END:VCALENDAR\r\n",
            { { "纽约例会", localTime(2013, 1, 11, 9) }, { "早餐", localTime(2013, 1, 12, 21) },
                { "北京午餐", localTime(2013, 1, 13, 12) }, { "纽约例会", localTime(2013, 1, 25, 9) } },
            { { "纽约例会", localTime(2013, 1, 11, 9), 7, "FRI", 3, { localTime(2013, 1, 18) } },
                { "早餐", localTime(2013, 1, 12, 21) }, { "北京午餐", localTime(2013, 1, 13, 12) } },
            0, 0,
            { { localTime(2013, 1, 11, 9) }, { localTime(2013, 1, 12, 21) }, { localTime(2013, 1, 13, 12) },
                { localTime(2013, 1, 25, 9) } } },
        { "a calendar file that begins with a byte-order mark",
            "\xEF\xBB\xBF"
                + icsCalendar(icsEvent("bom", "复诊",
                    "DTSTART;TZID=Asia/Shanghai:20130110T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")),
            { { "复诊", localTime(2013, 1, 10, 9) }, { "复诊", localTime(2013, 1, 17, 9) } },
            { { "复诊", localTime(2013, 1, 10, 9), 7, "THU", 2 } }, 0, 0,
            { { localTime(2013, 1, 10, 9) }, { localTime(2013, 1, 17, 9) } } },
    };
}

// Text repeated, for the shapes of damaged files.
inline std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Files that do not read whole, as damaged downloads, joined exports and
// hostile files give them: each keeps the whole events before and after
// its damage, which the rows show and store, and says how it is damaged.
inline std::vector<DeviceCalendarFile> damagedFiles()
{
    const std::string beijing = "TZID=Asia/Shanghai:";
    const std::string before = icsEvent("b", "早会", "DTSTART;" + beijing + "20130108T090000\r\nDURATION:PT1H\r\n");
    const std::string after = icsEvent("a", "晚会", "DTSTART;" + beijing + "20130120T190000\r\nDURATION:PT1H\r\n");
    const std::vector<DeviceCalendarFile::Shown> shown { { "早会", localTime(2013, 1, 8, 9) },
        { "晚会", localTime(2013, 1, 20, 19) } };
    const std::vector<DeviceCalendarFile::Stored> stored { { "早会", localTime(2013, 1, 8, 9) },
        { "晚会", localTime(2013, 1, 20, 19) } };
    const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\n";
    auto file = [&](std::string name, std::string text, EKCalendarDamage damage, std::size_t unread) {
        return DeviceCalendarFile { .name = std::move(name),
            .text = std::move(text),
            .shown = shown,
            .stored = stored,
            .damage = damage,
            .unread = unread };
    };
    // A zone whose offset changes every second from 1601 on.
    const std::string secondlyZone
        = "BEGIN:VTIMEZONE\r\nTZID:Every Second\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
          "RRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0900\r\nEND:STANDARD\r\n"
          "BEGIN:DAYLIGHT\r\nDTSTART:16010101T000001\r\nRRULE:FREQ=MINUTELY;INTERVAL=1\r\n"
          "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0800\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    std::vector<DeviceCalendarFile> files {
        file("a download cut short inside its last event",
            head + before + after + "BEGIN:VEVENT\r\nUID:cut\r\nSUMMARY:断\r\nDTSTART;" + beijing + "2013012",
            EKCalendarDamage::Unclosed, 1),
        file("a NUL byte in one summary",
            head + before + icsEvent("n", std::string("坏\0字", 7), "DTSTART;" + beijing + "20130115T090000\r\n")
                + after + "END:VCALENDAR\r\n",
            EKCalendarDamage::NulByte, 1),
        file("a thousand events that begin and never end",
            head + before + after + repeated("BEGIN:VEVENT\r\nUID:open\r\n", 1000), EKCalendarDamage::Unclosed, 1000),
        file("an event that ends as another, and a stray end",
            head + before + "BEGIN:VEVENT\r\nUID:x\r\nBEGIN:VALARM\r\nEND:VEVENT\r\nEND:VALARM\r\n" + after
                + "END:VCALENDAR\r\n",
            EKCalendarDamage::Unclosed, 1),
        file("alarms nested a thousand deep in an event",
            head + before
                + icsEvent("deep", "深",
                    "DTSTART;" + beijing + "20130115T090000\r\n" + repeated("BEGIN:VALARM\r\n", 1000)
                        + repeated("END:VALARM\r\n", 1000))
                + after + "END:VCALENDAR\r\n",
            EKCalendarDamage::Nesting, 1),
        file("components of a kind of their own nested a thousand deep, never closed",
            head + before + after + repeated("BEGIN:X-PART\r\n", 1000), EKCalendarDamage::Nesting, 0),
        file("a zone whose offset changes every second and minute",
            head + secondlyZone + before + after + "END:VCALENDAR\r\n", EKCalendarDamage::ZoneRule, 0),
        file("an event with a property line beyond the parser's bounds",
            head + before
                + icsEvent("long", "长",
                    "DTSTART;" + beijing + "20130115T090000\r\nDESCRIPTION:" + repeated("x", (1 << 20) + 1) + "\r\n")
                + after + "END:VCALENDAR\r\n",
            EKCalendarDamage::TooLarge, 1),
        file("events whose start is not a date or is missing",
            head + before + icsEvent("bad", "坏日期", "DTSTART:not-a-date\r\nDURATION:PT1H\r\n")
                + icsEvent("none", "无开始", "DURATION:PT1H\r\n") + after + "END:VCALENDAR\r\n",
            EKCalendarDamage::NoStart, 2),
    };
    // The events that name the hostile zone keep their wall time.
    files[6].text = head + secondlyZone + before
        + icsEvent("z", "时区", "DTSTART;TZID=Every Second:20130112T100000\r\nDURATION:PT1H\r\n") + after
        + "END:VCALENDAR\r\n";
    files[6].shown.insert(files[6].shown.begin() + 1, { "时区", localTime(2013, 1, 12, 10) });
    files[6].stored.insert(files[6].stored.begin() + 1, { "时区", localTime(2013, 1, 12, 10) });
    // A calendar that ends between its events, as exports joined by hand
    // leave it: the events after the stray END are still its own, read in
    // the zone it names (20:00 in New York is 09:00 here the next day).
    {
        const std::string newYorkHead = head + "X-WR-CALNAME:纽约\r\nX-WR-TIMEZONE:America/New_York\r\n";
        auto stray = file("a calendar that ends between its events, its zone named before",
            newYorkHead + before + icsEvent("n1", "纽约早餐", "DTSTART:20130110T200000\r\nDURATION:PT1H\r\n")
                + "END:VCALENDAR\r\n" + icsEvent("n2", "纽约晚餐", "DTSTART:20130112T080000\r\nDURATION:PT1H\r\n")
                + after + "END:VCALENDAR\r\n",
            EKCalendarDamage::StrayEnd, 0);
        stray.shown = { shown[0], { "纽约早餐", localTime(2013, 1, 11, 9) }, { "纽约晚餐", localTime(2013, 1, 12, 21) },
            shown[1] };
        stray.stored = { stored[0], { "纽约早餐", localTime(2013, 1, 11, 9) },
            { "纽约晚餐", localTime(2013, 1, 12, 21) }, stored[1] };
        files.push_back(std::move(stray));
    }
    // Zone definitions lost to a NUL byte: the events of one no one else
    // knows are read in the device's zone, those of an Olson name in that
    // zone, and the word says so of each.
    {
        const std::string nulZone = std::string("BEGIN:VTIMEZONE\r\nTZID:Custom Zone\r\nX-NOTE:\0\r\n", 45)
            + "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0500\r\n"
              "END:STANDARD\r\nEND:VTIMEZONE\r\n";
        const std::string nulNewYork
            = std::string("BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nX-NOTE:\0\r\n", 50)
            + "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0500\r\n"
              "END:STANDARD\r\nEND:VTIMEZONE\r\n";
        auto zones = file("zone definitions lost to a NUL byte",
            head + nulZone + nulNewYork + before
                + icsEvent("cz", "自定时区", "DTSTART;TZID=Custom Zone:20130112T100000\r\nDURATION:PT1H\r\n")
                + icsEvent("ny", "纽约", "DTSTART;TZID=America/New_York:20130113T200000\r\nDURATION:PT1H\r\n")
                + after + "END:VCALENDAR\r\n",
            EKCalendarDamage::NulByte, 0);
        zones.shown = { shown[0], { "自定时区", localTime(2013, 1, 12, 10) }, { "纽约", localTime(2013, 1, 14, 9) },
            shown[1] };
        zones.stored = { stored[0], { "自定时区", localTime(2013, 1, 12, 10) }, { "纽约", localTime(2013, 1, 14, 9) },
            stored[1] };
        files.push_back(std::move(zones));
    }
    // Zones whose rules libical would expand change by change for minutes
    // or hours: a frequency behind a quoted colon, sixty daily rules of one
    // part, ten thousand daily parts. Each is left out as too dense; an
    // event that names one is read in the device's zone.
    {
        auto zone = [](const std::string& name, const std::string& parts) {
            return "BEGIN:VTIMEZONE\r\nTZID:" + name + "\r\n" + parts + "END:VTIMEZONE\r\n";
        };
        auto part = [](const std::string& rules) {
            return "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n" + rules
                + "TZOFFSETFROM:+0800\r\nTZOFFSETTO:+0900\r\nEND:STANDARD\r\n";
        };
        std::string sixty;
        for (int second = 0; second < 60; ++second)
            sixty += "RRULE:FREQ=DAILY;BYSECOND=" + std::to_string(second) + "\r\n";
        auto dense = file("zones whose rules change their offset by the second, however spelled",
            head + zone("Quoted", part("RRULE;X-NOTE=\"a:b\":FREQ=SECONDLY\r\n")) + zone("Sixty", part(sixty))
                + zone("Daily Parts", repeated(part("RRULE:FREQ=DAILY\r\n"), 10000)) + before
                + icsEvent("q", "密", "DTSTART;TZID=Quoted:20130112T100000\r\nDURATION:PT1H\r\n") + after
                + "END:VCALENDAR\r\n",
            EKCalendarDamage::ZoneRule, 0);
        dense.shown.insert(dense.shown.begin() + 1, { "密", localTime(2013, 1, 12, 10) });
        dense.stored.insert(dense.stored.begin() + 1, { "密", localTime(2013, 1, 12, 10) });
        files.push_back(std::move(dense));
    }
    return files;
}

inline std::vector<DeviceCalendarFile> deviceCalendarFiles()
{
    const std::string beijing = "TZID=Asia/Shanghai:";
    const std::string newYork = "TZID=America/New_York:";
    const std::string weekly = icsEvent("m", "例会",
        "DTSTART;" + beijing + "20130107T100000\r\nDTEND;" + beijing
            + "20130107T110000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n");
    const std::string moved = icsEvent("m", "例会（改期）",
                                  "RECURRENCE-ID;" + beijing + "20130114T100000\r\nDTSTART;" + beijing
                                      + "20130115T150000\r\nDTEND;" + beijing + "20130115T160000\r\n")
        + icsEvent("m", "例会（再改）",
            "RECURRENCE-ID;" + beijing + "20130121T100000\r\nDTSTART;" + beijing + "20130123T160000\r\nDTEND;" + beijing
                + "20130123T170000\r\n");
    std::vector<DeviceCalendarFile> files = writtenOutRuleFiles();
    std::vector<DeviceCalendarFile> others {
        { "two calendars in one file, a damaged one between them",
            icsCalendar(icsEvent(
                "a", "甲", "DTSTART;" + beijing + "20130110T090000\r\nDTEND;" + beijing + "20130110T100000\r\n"))
                + "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:broken\r\nSUMMARY:坏\r\nDTSTART:not-a-date\r\nBEGIN:"
                  "VEVENT\r\n"
                + icsCalendar(icsEvent("b", "乙", "DTSTART:20130111T020000Z\r\nDURATION:PT1H\r\n")),
            { { "甲", localTime(2013, 1, 10, 9) }, { "乙", localTime(2013, 1, 11, 10) } },
            { { "甲", localTime(2013, 1, 10, 9) }, { "乙", localTime(2013, 1, 11, 10) } } },
        { "an old Mozilla calendar with empty lines inside its folds",
            "BEGIN:VCALENDAR\r\nVERSION\r\n\r\n :2.0\r\nBEGIN:VEVENT\r\nUID\r\n\r\n :moz\r\nSUMMARY\r\n\r\n :年夜饭\r\n"
            "DTSTART\r\n\r\n ;TZID=Asia/Shanghai\r\n :20130125T180000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
            { { "年夜饭", localTime(2013, 1, 25, 18) } }, { { "年夜饭", localTime(2013, 1, 25, 18) } } },
        { "a count ends the series, also one begun before the import's range",
            icsCalendar(icsEvent("c", "晨跑",
                            "DTSTART;" + beijing + "20130114T080000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")
                + icsEvent("old", "旧课",
                    "DTSTART;" + beijing + "20120622T070000\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=5\r\n")),
            { { "晨跑", localTime(2013, 1, 14, 8) }, { "晨跑", localTime(2013, 1, 15, 8) },
                { "晨跑", localTime(2013, 1, 16, 8) } },
            { { "旧课", localTime(2012, 6, 24, 7), 1, "", 3 }, { "晨跑", localTime(2013, 1, 14, 8), 1, "", 3 } } },
        { "five New York weekday evenings are Tuesday to Saturday mornings here",
            icsCalendar(icsEvent("w", "站会",
                "DTSTART;" + newYork + "20130107T200000\r\nDTEND;" + newYork
                    + "20130107T210000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;COUNT=5\r\n")),
            { { "站会", localTime(2013, 1, 8, 9) }, { "站会", localTime(2013, 1, 9, 9) },
                { "站会", localTime(2013, 1, 10, 9) }, { "站会", localTime(2013, 1, 11, 9) },
                { "站会", localTime(2013, 1, 12, 9) } },
            { { "站会", localTime(2013, 1, 8, 9), 7, "TUE:WED:THU:FRI:SAT", 5 } } },
        { "a New York Friday and Saturday are Saturday and Sunday here",
            icsCalendar(icsEvent("fs", "聚会",
                "DTSTART;" + newYork
                    + "20130111T200000\r\nDURATION:PT2H\r\nRRULE:FREQ=WEEKLY;BYDAY=FR,SA;COUNT=4\r\n")),
            { { "聚会", localTime(2013, 1, 12, 9) }, { "聚会", localTime(2013, 1, 13, 9) },
                { "聚会", localTime(2013, 1, 19, 9) }, { "聚会", localTime(2013, 1, 20, 9) } },
            { { "聚会", localTime(2013, 1, 12, 9), 7, "SAT:SUN", 4 } } },
        // 7 January is a Monday: the rule less its weekends is ten weekdays.
        { "weekdays written as every day less the weekends (EXRULE)",
            icsCalendar(icsEvent("wd", "打卡",
                "DTSTART;" + beijing
                    + "20130107T080000\r\nDURATION:PT10M\r\nRRULE:FREQ=DAILY;COUNT=14\r\nEXRULE:FREQ=WEEKLY;BYDAY=SA,"
                      "SU\r\n")),
            { { "打卡", localTime(2013, 1, 7, 8) }, { "打卡", localTime(2013, 1, 8, 8) },
                { "打卡", localTime(2013, 1, 9, 8) }, { "打卡", localTime(2013, 1, 10, 8) },
                { "打卡", localTime(2013, 1, 11, 8) }, { "打卡", localTime(2013, 1, 14, 8) },
                { "打卡", localTime(2013, 1, 15, 8) }, { "打卡", localTime(2013, 1, 16, 8) },
                { "打卡", localTime(2013, 1, 17, 8) }, { "打卡", localTime(2013, 1, 18, 8) } },
            { { "打卡", localTime(2013, 1, 7, 8), 1, "", 14,
                { localTime(2013, 1, 12), localTime(2013, 1, 13), localTime(2013, 1, 19), localTime(2013, 1, 20) } } } },
        { "an excluded date",
            icsCalendar(icsEvent("x", "游泳",
                "DTSTART;" + beijing + "20130114T080000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE;"
                    + beijing + "20130116T080000\r\n")),
            { { "游泳", localTime(2013, 1, 14, 8) }, { "游泳", localTime(2013, 1, 15, 8) },
                { "游泳", localTime(2013, 1, 17, 8) }, { "游泳", localTime(2013, 1, 18, 8) } },
            { { "游泳", localTime(2013, 1, 14, 8), 1, "", 5, { localTime(2013, 1, 16) } } } },
        { "two moved occurrences with their series", icsCalendar(weekly + moved),
            { { "例会", localTime(2013, 1, 7, 10) }, { "例会（改期）", localTime(2013, 1, 15, 15), true },
                { "例会（再改）", localTime(2013, 1, 23, 16), true }, { "例会", localTime(2013, 1, 28, 10) } },
            { { "例会", localTime(2013, 1, 7, 10), 7, "MON", 4, { localTime(2013, 1, 14), localTime(2013, 1, 21) } },
                { "例会（改期）", localTime(2013, 1, 15, 15) }, { "例会（再改）", localTime(2013, 1, 23, 16) } } },
        { "two moved occurrences without their series", icsCalendar(moved),
            { { "例会（改期）", localTime(2013, 1, 15, 15), true },
                { "例会（再改）", localTime(2013, 1, 23, 16), true } },
            { { "例会（改期）", localTime(2013, 1, 15, 15) }, { "例会（再改）", localTime(2013, 1, 23, 16) } } },
        { "extra dates, beside a single time and beside a rule",
            icsCalendar(icsEvent("r", "体检",
                            "DTSTART;" + beijing + "20130110T090000\r\nDURATION:PT1H\r\nRDATE;" + beijing
                                + "20130112T090000,20130115T090000\r\n")
                + icsEvent("rw", "周报",
                    "DTSTART;" + beijing + "20130117T140000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nRDATE;"
                        + beijing + "20130117T140000\r\nRDATE;VALUE=DATE:20130119\r\n")),
            { { "体检", localTime(2013, 1, 10, 9) }, { "体检", localTime(2013, 1, 12, 9), false, true },
                { "体检", localTime(2013, 1, 15, 9), false, true }, { "周报", localTime(2013, 1, 17, 14) },
                { "周报", localTime(2013, 1, 19, 14), false, true }, { "周报", localTime(2013, 1, 24, 14) } },
            { { "体检", localTime(2013, 1, 10, 9) }, { "体检", localTime(2013, 1, 12, 9) },
                { "体检", localTime(2013, 1, 15, 9) }, { "周报", localTime(2013, 1, 17, 14), 7, "THU", 2 },
                { "周报", localTime(2013, 1, 19, 14) } } },
        { "rules a schedule cannot hold whole",
            icsCalendar(icsEvent("p", "月会",
                            "DTSTART;" + beijing
                                + "20130108T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=2\r\n")
                + icsEvent("h", "打卡",
                    "DTSTART;" + beijing + "20130109T080000\r\nDURATION:PT10M\r\nRRULE:FREQ=HOURLY;COUNT=3\r\n")),
            { { "月会", localTime(2013, 1, 8, 10) }, { "打卡", localTime(2013, 1, 9, 8) } },
            { { "月会", localTime(2013, 1, 8, 10), 31, "", 2 }, { "月会", localTime(2013, 2, 12, 10) },
                { "打卡", localTime(2013, 1, 9, 8) } },
            2, 0, {}, {}, 1 },

        // Which event each text is, which of its versions counts, what its
        // zone names mean, and which days it takes.
        { "events without a UID, each an event of its own",
            icsCalendar("BEGIN:VEVENT\r\nSUMMARY:晨会\r\nDTSTART;" + beijing
                + "20130108T090000\r\nDURATION:PT1H\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:午餐\r\nDTSTART;" + beijing
                + "20130109T120000\r\nDURATION:PT1H\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:复盘\r\nDTSTART;" + beijing
                + "20130110T170000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"),
            { { "晨会", localTime(2013, 1, 8, 9) }, { "午餐", localTime(2013, 1, 9, 12) },
                { "复盘", localTime(2013, 1, 10, 17) }, { "复盘", localTime(2013, 1, 11, 17) } },
            { { "晨会", localTime(2013, 1, 8, 9) }, { "午餐", localTime(2013, 1, 9, 12) },
                { "复盘", localTime(2013, 1, 10, 17), 1, "", 2 } } },
        { "versions of one event: the highest SEQUENCE, then the latest DTSTAMP, then the last written",
            icsCalendar(icsEvent("v", "周会（旧）",
                            "SEQUENCE:0\r\nDTSTAMP:20130101T000000Z\r\nDTSTART;" + beijing
                                + "20130107T100000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n")
                + icsEvent("v", "周会",
                    "SEQUENCE:2\r\nDTSTAMP:20130102T000000Z\r\nDTSTART;" + beijing
                        + "20130108T140000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n")
                + icsEvent("v", "周会（次新）",
                    "SEQUENCE:1\r\nDTSTAMP:20130103T000000Z\r\nDTSTART;" + beijing
                        + "20130109T140000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n")
                + icsEvent("v", "周会（改期）",
                    "SEQUENCE:2\r\nDTSTAMP:20130105T000000Z\r\nRECURRENCE-ID;" + beijing + "20130115T140000\r\nDTSTART;"
                        + beijing + "20130116T150000\r\nDURATION:PT1H\r\n")
                + icsEvent("v", "周会（误改）",
                    "SEQUENCE:2\r\nDTSTAMP:20130103T000000Z\r\nRECURRENCE-ID;" + beijing + "20130115T140000\r\nDTSTART;"
                        + beijing + "20130117T150000\r\nDURATION:PT1H\r\n")
                + icsEvent("d", "复诊（初版）", "DTSTART;" + beijing + "20130124T090000\r\nDURATION:PT1H\r\n")
                + icsEvent("d", "复诊", "DTSTART;" + beijing + "20130125T090000\r\nDURATION:PT1H\r\n")),
            { { "周会", localTime(2013, 1, 8, 14) }, { "周会（改期）", localTime(2013, 1, 16, 15), true },
                { "周会", localTime(2013, 1, 22, 14) }, { "复诊", localTime(2013, 1, 25, 9) } },
            { { "周会", localTime(2013, 1, 8, 14), 7, "TUE", 3, { localTime(2013, 1, 15) } },
                { "周会（改期）", localTime(2013, 1, 16, 15) }, { "复诊", localTime(2013, 1, 25, 9) } } },
        { "two calendars of one file define one zone name differently",
            icsCalendar(customZone("+0800")
                + icsEvent("z1", "甲地", "DTSTART;TZID=Custom Zone:20130110T090000\r\nDURATION:PT1H\r\n"))
                + icsCalendar(customZone("-0500")
                    + icsEvent("z2", "乙地", "DTSTART;TZID=Custom Zone:20130110T200000\r\nDURATION:PT1H\r\n")),
            { { "甲地", localTime(2013, 1, 10, 9) }, { "乙地", localTime(2013, 1, 11, 9) } },
            { { "甲地", localTime(2013, 1, 10, 9) }, { "乙地", localTime(2013, 1, 11, 9) } } },
        { "zones by their Windows and display names; a name no one knows floats",
            icsCalendar(icsEvent("pst", "西岸",
                            "DTSTART;TZID=Pacific Standard "
                            "Time:20130110T170000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")
                + icsEvent("jst", "东京",
                    "DTSTART;TZID=\"(UTC+09:00) Osaka, Sapporo, Tokyo\":20130112T110000\r\nDURATION:PT1H\r\n")
                + icsEvent(
                    "nowhere", "无名", "DTSTART;TZID=Nowhere Standard Time:20130113T100000\r\nDURATION:PT1H\r\n")),
            { { "西岸", localTime(2013, 1, 11, 9) }, { "东京", localTime(2013, 1, 12, 10) },
                { "无名", localTime(2013, 1, 13, 10) }, { "西岸", localTime(2013, 1, 18, 9) } },
            { { "西岸", localTime(2013, 1, 11, 9), 7, "FRI", 2 }, { "东京", localTime(2013, 1, 12, 10) },
                { "无名", localTime(2013, 1, 13, 10) } } },
        { "all-day events of several days keep their days",
            icsCalendar(icsEvent("leave", "年假", "DTSTART;VALUE=DATE:20130107\r\nDTEND;VALUE=DATE:20130114\r\n")
                + icsEvent("duty", "值班",
                    "DTSTART;VALUE=DATE:20130119\r\nDTEND;VALUE=DATE:20130121\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n")),
            { { "年假", localTime(2013, 1, 7) }, { "值班", localTime(2013, 1, 19) },
                { "值班", localTime(2013, 1, 26) } },
            { { "年假", localTime(2013, 1, 7, 9), 0, "", 0, {}, 6 * 86400 },
                { "值班", localTime(2013, 1, 19, 9), 7, "SAT", 2, {}, 86400 } } },
    };
    // The damaged calendar between the two costs its two events.
    others.front().damage = EKCalendarDamage::Unclosed;
    others.front().unread = 2;
    // An exclusion rule by the minute is not walked (a weekend is 2,880 of
    // its steps): the series' starts it makes, those of the weekends, are
    // left out, neither shown nor imported, to the series' end.
    {
        DeviceCalendarFile minutely { "an exclusion rule by the minute leaves out the weekends",
            icsCalendar(icsEvent("mx", "值守",
                "DTSTART;" + beijing
                    + "20110905T080000\r\nDURATION:PT10M\r\nRRULE:FREQ=DAILY;UNTIL=20130131T000000Z\r\n"
                      "EXRULE:FREQ=MINUTELY;BYDAY=SA,SU\r\n")),
            {}, { { "值守", localTime(2012, 6, 25, 8), 1, "", 0 } } };
        for (int day = 1; day <= 31; ++day) {
            const NSDate start = localTime(2013, 1, day, 8);
            const int weekday = (1 + day) % 7; // 1 January 2013 was a Tuesday (2)
            if (weekday != 0 && weekday != 6)
                minutely.shown.push_back({ "值守", start });
        }
        for (NSDate saturday = localTime(2012, 6, 30); saturday < localTime(2013, 1, 31);
             saturday = saturday.dateByAddingTimeInterval(7 * 86400.0)) {
            minutely.stored[0].exceptDays.push_back(saturday);
            minutely.stored[0].exceptDays.push_back(saturday.dateByAddingTimeInterval(86400.0));
        }
        others.push_back(std::move(minutely));
    }
    for (auto& file : others)
        files.push_back(std::move(file));
    for (auto& file : seriesEndsAndChangesFiles())
        files.push_back(std::move(file));
    for (auto& file : wholeSeriesFiles())
        files.push_back(std::move(file));
    for (auto& file : calendarZoneFiles())
        files.push_back(std::move(file));
    for (auto& file : skippedDayFiles())
        files.push_back(std::move(file));
    for (auto& file : damagedFiles())
        files.push_back(std::move(file));
    return files;
}

}
