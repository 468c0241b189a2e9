#!/usr/bin/env python3
"""Writes the large inputs that each fuzz target must read within its
time-out (scripts/fuzz.sh runs them): inputs past the fuzzer's -max_len,
too large to keep in fuzz/corpus/, made the same way on every run.

  <out>/html/attributes-100000.html  one element with 100,000 attributes
  <out>/ics/honest-large.ics         a calendar of some 1 MB as a busy user's
                                     export holds: some 3,000 meetings repeating
                                     weekly, daily and monthly, changed and
                                     cancelled occurrences, all-day days,
                                     reminders
  <out>/ics/copied-parameters.ics    a damaged calendar of some 300 KB whose
                                     date lists copy their parameters once
                                     per date (refused before the parser)
  <out>/ics/exceptions-60000.ics     a roster of some 2.5 MB: daily shifts over
                                     fifty years with 60,000 days left out
                                     (EXDATE) or added (RDATE)
  <out>/ics/zone-names-read-on.ics   a damaged calendar of some 320 KB whose
                                     one long line repeats a zone parameter
                                     with a ":" right after its "=" (TZID=:),
                                     which libical reads on past, with many
                                     values (refused before the parser)
  <out>/ics/unclosed-events.ics      a damaged calendar of some 1.5 MB: two whole
                                     events, then 60,000 BEGIN:VEVENT lines
                                     that never end (each counted as lost)
  <out>/ics/nested-alarms.ics        a damaged calendar of some 2 MB: an event
                                     holding 80,000 nested alarms (left out
                                     past eight levels) between whole events
  <out>/ics/zones-every-second.ics   a damaged calendar of some 800 KB: 2,000
                                     zones whose offsets change every second
                                     from 1601, each named by an event
  <out>/ics/nested-zones.ics         40,000 VTIMEZONEs each begun inside the
                                     one before (1.6 MB)
  <out>/ics/small-events-5000.ics    5,000 small whole events (640 KB)
  <out>/vcard/unclosed-cards.vcf     150,000 BEGIN:VCARD lines that never end
                                     after a whole card (2 MB)
  <out>/vcard/utf-16-cards.vcf       6,000 cards in UTF-16 with its byte-order
                                     mark, joined with byte-order marks

Usage: fuzz_large_inputs.py <out folder>
"""
import os
import random
import sys
from datetime import date, timedelta


def many_attributes_page(count):
    attributes = "".join(f" a{i}" for i in range(count))
    return f"<html><body><p{attributes}>属性</p></body></html>\n"


SUMMARIES = ["周会", "项目评审", "客户拜访", "读书会", "健身", "家长会", "体检", "生日聚会", "部门例会", "技术分享"]
PLACES = ["三楼会议室", "望京SOHO", "中关村", "家", "体育馆", "上海虹桥", "深圳南山", "线上"]
RULES = [
    "FREQ=WEEKLY;COUNT=20",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20131231T000000Z",
    "FREQ=DAILY;COUNT=30",
    "FREQ=MONTHLY;BYMONTHDAY=15;COUNT=12",
    "FREQ=YEARLY",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU",
]


def stamp(day, hour, minute=0):
    return f"2013{1 + day // 28:02d}{1 + day % 28:02d}T{hour:02d}{minute:02d}00"


def event(rng, n):
    day = rng.randrange(0, 28 * 3)  # January to March, within the year
    hour = rng.randrange(7, 21)
    uid = f"{n:06d}-{rng.getrandbits(48):012x}@daymark"
    summary = rng.choice(SUMMARIES)
    place = rng.choice(PLACES)
    note = "，".join(rng.choice(SUMMARIES) + "：" + rng.choice(PLACES) for _ in range(rng.randrange(2, 8)))
    lines = ["BEGIN:VEVENT", f"UID:{uid}", "DTSTAMP:20121220T080000Z", f"SUMMARY:{summary}{n}",
             f"LOCATION:{place}", f"DESCRIPTION:{note}"]
    kind = n % 10
    if kind == 0:
        lines += [f"DTSTART;VALUE=DATE:{stamp(day, 0)[:8]}", f"DTEND;VALUE=DATE:{stamp(day + 1, 0)[:8]}"]
    else:
        lines += [f"DTSTART;TZID=Asia/Shanghai:{stamp(day, hour)}",
                  f"DTEND;TZID=Asia/Shanghai:{stamp(day, hour + 1, 30)}"]
    repeated = kind in (1, 2, 3, 4)
    if repeated:
        lines.append("RRULE:" + rng.choice(RULES))
        if kind == 2:
            lines.append(f"EXDATE;TZID=Asia/Shanghai:{stamp(day + 7, hour)}")
    if kind in (5, 6):
        lines += ["BEGIN:VALARM", "ACTION:DISPLAY", f"DESCRIPTION:{summary}", "TRIGGER:-PT15M", "END:VALARM"]
    lines.append("END:VEVENT")
    if kind == 3:
        # One occurrence moved to the afternoon.
        lines += ["BEGIN:VEVENT", f"UID:{uid}", f"RECURRENCE-ID;TZID=Asia/Shanghai:{stamp(day, hour)}",
                  f"DTSTART;TZID=Asia/Shanghai:{stamp(day, 15)}", "DURATION:PT1H", f"SUMMARY:{summary}(改期)",
                  "END:VEVENT"]
    return "\r\n".join(lines) + "\r\n"


def honest_calendar(target_bytes):
    rng = random.Random(20130101)
    parts = ["BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Daymark//Device calendars//ZH\r\nX-WR-CALNAME:工作\r\n"]
    size = len(parts[0].encode())
    n = 0
    while size < target_bytes:
        text = event(rng, n)
        parts.append(text)
        size += len(text.encode())
        n += 1
    parts.append("END:VCALENDAR\r\n")
    return "".join(parts)


def copied_parameters_calendar(lines, parameters, dates):
    head = "RDATE" + "".join(f";X-P{i}=v" for i in range(parameters)) + ":"
    line = head + ",".join("20130201T090000Z" for _ in range(dates)) + "\r\n"
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:copied\r\nDTSTART:20130101T090000Z\r\n"
            + line * lines + "END:VEVENT\r\nEND:VCALENDAR\r\n")


def zone_names_calendar(target_bytes, parameters, values):
    """One line of a property of several values (CATEGORIES) with
    `parameters` zone parameters, each with a ":" right after its "=" and a
    long value, and `values` values, some `target_bytes` in all: within the
    bounds on a line's bytes and on copies of parameters."""
    tail_value = ":" + ",".join("v" for _ in range(values + 1))
    head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:zones\r\nDTSTART:20130101T090000Z\r\n"
    tail = "END:VEVENT\r\nEND:VCALENDAR\r\n"
    each = max(8, (target_bytes - len(head) - len(tail) - len(tail_value)) // parameters - len(";TZID=:"))
    line = "CATEGORIES" + "".join(";TZID=:" + (("^S" if i % 2 == 0 else "D") + "x" * each)[:each] for i in range(parameters))
    return head + line + tail_value + "\r\n" + tail


def roster_calendar(series, dates_each):
    """Daily shifts, each series with as many days left out as added, one
    date a line as calendar programs export them."""
    rng = random.Random(20130102)
    days = 50 * 365
    parts = ["BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Daymark//Device calendars//ZH\r\nX-WR-CALNAME:排班\r\n"]

    def day_stamp(day, hour):
        return (date(2013, 1, 1) + timedelta(days=day)).strftime("%Y%m%d") + f"T{hour:02d}0000"

    for n in range(series):
        hour = 6 + n
        lines = ["BEGIN:VEVENT", f"UID:roster-{n:02d}@daymark", "DTSTAMP:20121220T080000Z", f"SUMMARY:值班{n}",
                 f"DTSTART;TZID=Asia/Shanghai:{day_stamp(0, hour)}", f"DTEND;TZID=Asia/Shanghai:{day_stamp(0, hour + 1)}",
                 f"RRULE:FREQ=DAILY;UNTIL={day_stamp(days, 0)}Z"]
        lines += [f"EXDATE;TZID=Asia/Shanghai:{day_stamp(day, hour)}" for day in sorted(rng.sample(range(days), dates_each))]
        lines += [f"RDATE;TZID=Asia/Shanghai:{day_stamp(day, hour + 12)}" for day in sorted(rng.sample(range(days), dates_each))]
        lines.append("END:VEVENT")
        parts.append("\r\n".join(lines) + "\r\n")
    parts.append("END:VCALENDAR\r\n")
    return "".join(parts)


DAMAGED_HEAD = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\n"


def whole_event(uid, summary, start, extra=""):
    return (f"BEGIN:VEVENT\r\nUID:{uid}\r\nSUMMARY:{summary}\r\nDTSTART;TZID=Asia/Shanghai:{start}\r\n"
            f"DURATION:PT1H\r\n{extra}END:VEVENT\r\n")


def unclosed_events_calendar(count):
    return (DAMAGED_HEAD + whole_event("b", "早会", "20130108T090000") + whole_event("a", "晚会", "20130120T190000")
            + "BEGIN:VEVENT\r\nUID:open\r\n" * count)


def nested_alarms_calendar(depth):
    return (DAMAGED_HEAD + whole_event("b", "早会", "20130108T090000")
            + whole_event("deep", "深", "20130115T090000", "BEGIN:VALARM\r\n" * depth + "END:VALARM\r\n" * depth)
            + whole_event("a", "晚会", "20130120T190000") + "END:VCALENDAR\r\n")


def zones_every_second_calendar(count):
    parts = [DAMAGED_HEAD]
    for n in range(count):
        parts.append(f"BEGIN:VTIMEZONE\r\nTZID:Every Second {n}\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                     "RRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0900\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
                     "DTSTART:16010101T000001\r\nRRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0800\r\n"
                     "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n")
        parts.append(f"BEGIN:VEVENT\r\nUID:z{n}\r\nSUMMARY:时区{n}\r\nDTSTART;TZID=Every Second {n}:20130112T100000\r\n"
                     "DURATION:PT1H\r\nEND:VEVENT\r\n")
    parts.append("END:VCALENDAR\r\n")
    return "".join(parts)


def nested_zones_calendar(count):
    return DAMAGED_HEAD + ("BEGIN:VTIMEZONE\r\nTZID:Nested\r\n" * count) + "END:VTIMEZONE\r\n" * count + "END:VCALENDAR\r\n"


def small_events_calendar(count):
    parts = [DAMAGED_HEAD]
    for n in range(count):
        parts.append(f"BEGIN:VEVENT\r\nUID:small-{n:06d}@daymark\r\nSUMMARY:事{n}\r\n"
                     f"DTSTART;TZID=Asia/Shanghai:2013{1 + n % 12:02d}{1 + n % 28:02d}T090000\r\nDURATION:PT1H\r\nEND:VEVENT\r\n")
    parts.append("END:VCALENDAR\r\n")
    return "".join(parts)


def unclosed_cards(count):
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:甲;一;;;\r\nEND:VCARD\r\n" + "BEGIN:VCARD\r\n" * count


def utf16_cards(count):
    cards = "".join(f"\ufeffBEGIN:VCARD\r\nVERSION:3.0\r\nN:张;{n};;;\r\nTEL:138{n:08d}\r\nEND:VCARD\r\n" for n in range(count))
    return b"\xff\xfe" + cards.encode("utf-16-le")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    inputs = {
        os.path.join(out, "html", "attributes-100000.html"): many_attributes_page(100000),
        # 1 MB, a busy user's export of several years: read once for the
        # month and the calendar's name, it takes some 0.5 s under the
        # sanitizers on a machine half busy and some 2 s where every core
        # has four jobs to run, a fifth of the 10-second time-out. (At
        # 5 MB it took all of it there.)
        os.path.join(out, "ics", "honest-large.ics"): honest_calendar(1 << 20),
        # Handed to libical, 40 lines of 60 parameters and 400 dates each
        # take it seconds and hundreds of megabytes.
        os.path.join(out, "ics", "copied-parameters.ics"): copied_parameters_calendar(40, 60, 400),
        # 6 series of 5,000 left-out and 5,000 added days: each series'
        # end is walked past all of its dates. (Ten such series took a
        # third of the time-out where every core has four jobs to run.)
        os.path.join(out, "ics", "exceptions-60000.ics"): roster_calendar(6, 5000),
        # 76 zone parameters and 1,224 values on one line: handed to libical,
        # each zone name is read on to the next ";" and copied for each
        # value, and the file takes it seconds and gigabytes.
        os.path.join(out, "ics", "zone-names-read-on.ics"): zone_names_calendar(320 << 10, 76, 1224),
        # Damaged and hostile shapes: each part is scanned once before
        # libical sees what reads whole. Sized to take under a third of the
        # time-out under the sanitizers where every core has four jobs to
        # run (2.3-2.9 s each with a quarter of a core).
        os.path.join(out, "ics", "unclosed-events.ics"): unclosed_events_calendar(60000),
        os.path.join(out, "ics", "nested-alarms.ics"): nested_alarms_calendar(80000),
        os.path.join(out, "ics", "zones-every-second.ics"): zones_every_second_calendar(2000),
        os.path.join(out, "ics", "nested-zones.ics"): nested_zones_calendar(40000),
        os.path.join(out, "ics", "small-events-5000.ics"): small_events_calendar(5000),
        # Each card that names nobody is dropped as it ends: the reading
        # costs the scan of its lines, not a card kept for each.
        os.path.join(out, "vcard", "unclosed-cards.vcf"): unclosed_cards(150000),
        os.path.join(out, "vcard", "utf-16-cards.vcf"): utf16_cards(6000),
    }
    for path, text in inputs.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(text, bytes):
            with open(path, "wb") as f:
                f.write(text)
            continue
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
