/*
 * Converts schedules, calendars, notes, birthdays and their child records between the store's
 * objects and the sync messages. An outgoing method fills a builder and returns what it builds, or
 * the error of the first child that fails. An incoming method creates a record, copies the
 * message's fields and, where the record has dates, returns null if one lies outside the accepted
 * range. Lists of children run through the two convertAll templates, and one refused child refuses
 * its whole schedule. Dates travel as milliseconds since 1970, and some ids are cut to 32 bits. No
 * state is kept between calls.
 */
#include "sync/DataConverter.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"

#include <algorithm>
#include <charconv>

namespace daymark {

namespace {

// A missing date becomes 0, the same number as the first instant of 1970. Callers that must keep
// the two apart test the date themselves and leave the field unset, as the note and birthday
// conversions do.
std::int64_t milliseconds(const OptionalDate& date)
{
    return date ? toMilliSecond(*date) : 0;
}

OptionalDate dateFrom(std::int64_t milliseconds)
{
    return dateFromMilliSecond(milliseconds);
}

// The calendar shows 1900 to 2100; an item from the server whose times lie
// outside (a day's slack either side for the zones) is refused whole
// rather than stored, as the date arithmetic past it would overflow.
constexpr std::int64_t kEarliestMs = -2'208'988'800'000 - 86'400'000; // 1900-01-01 UTC
// With the day of slack, the accepted span runs from 1899-12-31 00:00 UTC to 2101-01-02 00:00 UTC,
// both ends included.
constexpr std::int64_t kLatestMs = 4'133'980'800'000 + 86'400'000; // 2101-01-01 UTC

// An unset date passes, so a field left out never causes a refusal. The comparison stays in
// floating point because converting a double too large for a 64-bit integer is undefined; both
// limits are small enough to be exact as doubles, and a NaN fails the test.
bool inRange(const OptionalDate& date)
{
    if (!date)
        return true;
    const double milliseconds = date->timeIntervalSince1970() * 1000.0;
    return milliseconds >= static_cast<double>(kEarliestMs) && milliseconds <= static_cast<double>(kLatestMs);
}

// Takes any number of dates and stops at the first one out of range.
template <class... Dates>
bool allInRange(const Dates&... dates)
{
    return (inRange(dates) && ...);
}

// A null in a converted list stands for a child that its own conversion refused; an empty list
// passes.
template <class Record>
bool noneRefused(const std::vector<std::shared_ptr<Record>>& records)
{
    return std::all_of(records.begin(), records.end(), [](const auto& record) { return record != nullptr; });
}

// Flags go out as exactly 0 or 1, which flagIn reads back unchanged.
std::int32_t flagOut(bool flag)
{
    return flag ? 1 : 0;
}

// The records' flags were 8-bit on the wire's other end: only the low
// byte of an incoming integer counts.
bool flagIn(std::int32_t value)
{
    // For example 256 has a zero low byte and reads as false, while 257 and -1 read as true.
    return static_cast<std::int8_t>(value) != 0;
}

// The bits are kept: an id of 2^63 or more goes out negative, and idIn turns it back into the same
// number.
std::int64_t idOut(std::uint64_t id)
{
    return static_cast<std::int64_t>(id);
}

std::uint64_t idIn(std::int64_t id)
{
    return static_cast<std::uint64_t>(id);
}

// Drops the upper 32 bits, for the message fields that are only that wide: 4294967297 becomes 1,
// and 4294967295 becomes -1.
std::int32_t low32(std::uint64_t id)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
}

// The counterpart of low32. Widening goes through a signed 64-bit value, so -1 becomes the id with
// all 64 bits set rather than 4294967295. A positive id survives the trip through both functions
// only up to 2147483647.
std::uint64_t signExtended(std::int32_t id)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(id));
}

// Converts each record of a list in order; null entries are skipped.
template <class Message, class Record, class Convert>
ProtoResult<std::vector<Message>> convertAll(const std::vector<std::shared_ptr<Record>>& records, Convert convert)
{
    std::vector<Message> messages;
    messages.reserve(records.size());
    for (const auto& record : records) {
        if (!record)
            continue;
        // The first record that fails ends the loop; its error becomes the result for the whole
        // list, and the messages converted so far are dropped.
        ProtoResult<Message> message = convert(*record);
        if (!message)
            return message.error();
        messages.push_back(std::move(message).value());
    }
    return messages;
}

// The incoming direction keeps one entry for each message, in order, and leaves a null where the
// conversion refused it. Those nulls must stay in the list, since noneRefused finds a refused
// child by them.
template <class Record, class Message, class Convert>
std::vector<std::shared_ptr<Record>> convertAll(const std::vector<Message>& messages, Convert convert)
{
    std::vector<std::shared_ptr<Record>> records;
    records.reserve(messages.size());
    for (const Message& message : messages)
        records.push_back(convert(message));
    return records;
}

}

// Schedules

ProtoResult<ProtoSchedule> DataConverter::ProtoScheduleFromSchedule(const Schedule& schedule)
{
    ProtoSchedule_Builder builder;
    // Optional texts are set only when present, so that the reader can tell a missing one from an
    // empty one. The numbers, flags and dates are set in every case, an absent date as 0; a
    // missing calendar type goes out as empty text.
    builder.setPid(idOut(schedule.ID))
        .setCalendarId(idOut(schedule.calendarId))
        .setOwnerId(idOut(schedule.ownerId));
    if (schedule.syncState)
        builder.setSyncState(*schedule.syncState);
    builder.setCreated(milliseconds(schedule.created))
        .setModified(milliseconds(schedule.modified))
        .setStartTime(milliseconds(schedule.startTime));
    if (schedule.timezone)
        builder.setTimezone(*schedule.timezone);
    builder.setDuration(schedule.duration)
        .setAlldayEvent(flagOut(schedule.allDayEvent))
        .setAccessType(schedule.accessType)
        .setStatusBusy(flagOut(schedule.statusBusy))
        .setCalendarType(schedule.calendarType.value_or(""));
    if (schedule.title)
        builder.setTitle(*schedule.title);
    if (schedule.location)
        builder.setLocation(*schedule.location);
    if (schedule.description)
        builder.setDescription(*schedule.description);
    if (schedule.url)
        builder.setUrl(*schedule.url);
    builder.setCheckCompleted(flagOut(schedule.checkCompleted))
        .setRepeatType(schedule.repeatType)
        .setRepeatFinished(flagOut(schedule.repeatFinished))
        .setRepeatStopTime(milliseconds(schedule.repeatStopTime))
        .setRepeatCount(schedule.repeatCount)
        .setRepeatFrequency(schedule.repeatFrequency);
    // The repeat rule's parts are sent only when the schedule has them, and the reader tests for
    // each one, so an unused part stays unset on both sides.
    if (schedule.repeatMonth)
        builder.setRepeatMonth(*schedule.repeatMonth);
    if (schedule.repeatMonthDay)
        builder.setRepeatMonthday(*schedule.repeatMonthDay);
    if (schedule.repeatDay)
        builder.setRepeatDay(*schedule.repeatDay);
    if (schedule.repeatWeekNumber)
        builder.setRepeatWeekno(*schedule.repeatWeekNumber);
    if (schedule.repeatYearDay)
        builder.setRepeatYearday(*schedule.repeatYearDay);
    if (schedule.uuid)
        builder.setUuid(*schedule.uuid);
    if (schedule.calendarUuid)
        builder.setCalendarUuid(*schedule.calendarUuid);

    // The three child lists are converted before any of them is added to the builder, so an error
    // in one of them returns before a message is built.
    auto alarms = convertAll<ProtoScheduleAlarm>(schedule.scheduleAlarm, ProtoScheduleAlarmFromAlarm);
    if (!alarms)
        return alarms.error();
    auto exceptions = convertAll<ProtoScheduleException>(schedule.except, ProtoScheduleExceptFromScheduleExcept);
    if (!exceptions)
        return exceptions.error();
    auto shares = convertAll<ProtoScheduleShare>(schedule.scheduleShare, ProtoScheduleShareFromScheduleShare);
    if (!shares)
        return shares.error();
    builder.addAllScheduleAlarms(alarms.value())
        .addAllScheduleExceptions(exceptions.value())
        .addAllScheduleShares(shares.value());
    return builder.build();
}

std::shared_ptr<Schedule> DataConverter::ScheduleFromPBSchedule(const ProtoSchedule& message)
{
    // Two kinds of field are read here. Those behind a has-test keep the new Schedule's own value
    // when the message lacks them; the others take whatever the accessor returns, so syncState and
    // calendarType are set even if they were not sent.
    auto schedule = std::make_shared<Schedule>();
    schedule->ID = idIn(message.pid());
    schedule->calendarId = idIn(message.calendarId());
    schedule->ownerId = idIn(message.ownerId());
    schedule->syncState = message.syncState();
    schedule->created = dateFrom(message.created());
    schedule->modified = dateFrom(message.modified());
    schedule->startTime = dateFrom(message.startTime());
    if (message.hasTimezone())
        schedule->timezone = message.timezone();
    if (message.hasDuration())
        schedule->duration = message.duration();
    schedule->allDayEvent = flagIn(message.alldayEvent());
    schedule->accessType = message.accessType();
    schedule->statusBusy = flagIn(message.statusBusy());
    schedule->calendarType = message.calendarType();
    if (message.hasTitle())
        schedule->title = message.title();
    if (message.hasLocation())
        schedule->location = message.location();
    if (message.hasDescription())
        schedule->description = message.description();
    if (message.hasUrl())
        schedule->url = message.url();
    schedule->checkCompleted = flagIn(message.checkCompleted());
    schedule->repeatType = message.repeatType();
    schedule->repeatFinished = flagIn(message.repeatFinished());
    // An open-ended series goes out as 0 ms; reading 0 back as 1970 would
    // end it before it starts, so 0 reads as no stop time, as the store
    // reads it.
    if (message.repeatStopTime() != 0)
        schedule->repeatStopTime = dateFrom(message.repeatStopTime());
    schedule->repeatCount = message.repeatCount();
    schedule->repeatFrequency = message.repeatFrequency();
    if (message.hasRepeatMonth())
        schedule->repeatMonth = message.repeatMonth();
    if (message.hasRepeatMonthday())
        schedule->repeatMonthDay = message.repeatMonthday();
    if (message.hasRepeatDay())
        schedule->repeatDay = message.repeatDay();
    if (message.hasRepeatWeekno())
        schedule->repeatWeekNumber = message.repeatWeekno();
    if (message.hasRepeatYearday())
        schedule->repeatYearDay = message.repeatYearday();
    if (message.hasUuid())
        schedule->uuid = message.uuid();
    // Every parsed schedule carries calendarId, so a missing calendarUuid
    // arrives as "" rather than as none.
    if (message.hasCalendarId())
        schedule->calendarUuid = message.calendarUuid();
    // The lists are taken over whole and in message order; a refused child is still in them as
    // null until the check below.
    schedule->scheduleAlarm = convertAll<Alarm>(message.scheduleAlarmsList(), AlarmFromPBScheduleAlarm);
    schedule->except = convertAll<ScheduleExcept>(message.scheduleExceptionsList(), ScheduleExceptFromPBScheduleExcept);
    schedule->scheduleShare = convertAll<ScheduleShare>(message.scheduleSharesList(), ScheduleShareFromPBScheduleShare);
    // The check runs on the finished record: one date out of range or one refused alarm, exception
    // or share gives up the whole schedule, so a caller does not get it with some of its children
    // missing. A series with no stop time passes, as its stop time was left unset above.
    if (!allInRange(schedule->created, schedule->modified, schedule->startTime, schedule->repeatStopTime)
        || !noneRefused(schedule->scheduleAlarm) || !noneRefused(schedule->except) || !noneRefused(schedule->scheduleShare))
        return nullptr;
    return schedule;
}

ProtoResult<ProtoScheduleAlarm> DataConverter::ProtoScheduleAlarmFromAlarm(const Alarm& alarm)
{
    ProtoScheduleAlarm_Builder builder;
    // All three dates are sent even when the alarm lacks them, as 0; only the sync state is left
    // out when absent.
    builder.setPid(idOut(alarm.ID))
        .setScheduleId(idOut(alarm.scheduleId))
        .setUserId(idOut(alarm.userId))
        .setCreated(milliseconds(alarm.created))
        .setModified(milliseconds(alarm.modified))
        .setBeforeMinutes(alarm.beforeMinutes)
        .setAlarmId(idOut(alarm.alarmId))
        .setNextAlarm(milliseconds(alarm.nextAlarm));
    if (alarm.syncState)
        builder.setSyncState(*alarm.syncState);
    return builder.build();
}

std::shared_ptr<Alarm> DataConverter::AlarmFromPBScheduleAlarm(const ProtoScheduleAlarm& message)
{
    // Each field is copied only if the message has it, so a field left out keeps the value a new
    // Alarm starts with.
    auto alarm = std::make_shared<Alarm>();
    if (message.hasPid())
        alarm->ID = idIn(message.pid());
    if (message.hasScheduleId())
        alarm->scheduleId = idIn(message.scheduleId());
    if (message.hasUserId())
        alarm->userId = idIn(message.userId());
    if (message.hasCreated())
        alarm->created = dateFrom(message.created());
    if (message.hasModified())
        alarm->modified = dateFrom(message.modified());
    if (message.hasBeforeMinutes())
        alarm->beforeMinutes = message.beforeMinutes();
    if (message.hasAlarmId())
        alarm->alarmId = idIn(message.alarmId());
    if (message.hasNextAlarm())
        alarm->nextAlarm = dateFrom(message.nextAlarm());
    if (message.hasSyncState())
        alarm->syncState = message.syncState();
    // The null returned here ends up in the schedule's alarm list, where it makes
    // ScheduleFromPBSchedule refuse the schedule.
    if (!allInRange(alarm->created, alarm->modified, alarm->nextAlarm))
        return nullptr;
    return alarm;
}

ProtoResult<ProtoScheduleException> DataConverter::ProtoScheduleExceptFromScheduleExcept(const ScheduleExcept& except)
{
    ProtoScheduleException_Builder builder;
    // The exception's own id uses the full 64 bits, but its schedule id has only 32 in this
    // message; the reader widens it again with signExtended.
    builder.setPid(idOut(except.ID)).setScheduleId(low32(except.scheduleId));
    if (except.syncState)
        builder.setSyncState(*except.syncState);
    // The date travels as the decimal text of its milliseconds.
    builder.setExcepDate(std::to_string(milliseconds(except.exceptDate)));
    return builder.build();
}

std::shared_ptr<ScheduleExcept> DataConverter::ScheduleExceptFromPBScheduleExcept(const ProtoScheduleException& message)
{
    auto except = std::make_shared<ScheduleExcept>();
    if (message.hasPid())
        except->ID = idIn(message.pid());
    if (message.hasScheduleId())
        except->scheduleId = signExtended(message.scheduleId());
    if (message.hasSyncState())
        except->syncState = message.syncState();
    if (message.hasExcepDate()) {
        // A text that is not a whole decimal number leaves the date unset
        // rather than guessing one.
        const std::string& text = message.excepDate();
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Both tests are needed. "86400000" is consumed to its end and gives 1970-01-02 UTC;
        // "864x" parses as 864 but stops before the x, and an empty text or a number too large for
        // 64 bits reports an error.
        if (error == std::errc() && end == text.data() + text.size())
            except->exceptDate = dateFrom(value);
    }
    // An exception without a readable date passes with the date unset, whereas a readable date out
    // of range refuses the exception and, through the list check, its schedule.
    if (!inRange(except->exceptDate))
        return nullptr;
    return except;
}

ProtoResult<ProtoScheduleShare> DataConverter::ProtoScheduleShareFromScheduleShare(const ScheduleShare& share)
{
    ProtoScheduleShare_Builder builder;
    builder.setPid(idOut(share.ID))
        .setScheduleId(idOut(share.scheduleId))
        .setContactId(idOut(share.contactId));
    if (share.syncState)
        builder.setSyncState(*share.syncState);
    if (share.sendState)
        builder.setSendState(*share.sendState);
    // A share without a name or a mobile number sends empty text for it, unlike the two states
    // above, which are left out when absent.
    builder.setCreated(milliseconds(share.created))
        .setModified(milliseconds(share.modified))
        .setFullname(share.fullname.value_or(""))
        .setMobile(share.mobile.value_or(""));
    return builder.build();
}

std::shared_ptr<ScheduleShare> DataConverter::ScheduleShareFromPBScheduleShare(const ProtoScheduleShare& message)
{
    auto share = std::make_shared<ScheduleShare>();
    if (message.hasPid())
        share->ID = idIn(message.pid());
    if (message.hasScheduleId())
        share->scheduleId = idIn(message.scheduleId());
    if (message.hasSyncState())
        share->syncState = message.syncState();
    if (message.hasSendState())
        share->sendState = message.sendState();
    if (message.hasCreated())
        share->created = dateFrom(message.created());
    if (message.hasModified())
        share->modified = dateFrom(message.modified());
    if (message.hasFullname())
        share->fullname = message.fullname();
    if (message.hasMobile())
        share->mobile = message.mobile();
    // As with alarms, a null here refuses the schedule that carries the share.
    if (!allInRange(share->created, share->modified))
        return nullptr;
    return share;
}

// Calendars

ProtoResult<ProtoCalendar> DataConverter::ProtoCalendarFromCalendar(const Calendar& calendar)
{
    ProtoCalendar_Builder builder;
    builder.setPid(idOut(calendar.ID));
    if (calendar.syncState)
        builder.setSyncState(*calendar.syncState);
    // Both dates go out in every case, 0 standing for a missing one, while the optional texts that
    // follow are skipped when absent.
    builder.setCreated(milliseconds(calendar.created))
        .setModified(milliseconds(calendar.modified))
        .setOwnerId(idOut(calendar.ownerId));
    if (calendar.title)
        builder.setTitle(*calendar.title);
    if (calendar.location)
        builder.setLocation(*calendar.location);
    if (calendar.description)
        builder.setDescription(*calendar.description);
    if (calendar.timezone)
        builder.setTimezone(*calendar.timezone);
    builder.setIsPrimary(flagOut(calendar.isPrimary()))
        .setIsPublic(flagOut(calendar.isPublic()))
        .setPubStatusOnly(flagOut(calendar.isPubStatusOnly()))
        .setSearchable(flagOut(calendar.isSearchable()));
    if (calendar.dataDomain)
        builder.setDataDomain(*calendar.dataDomain);
    builder.setCalendarType(calendar.calendarType);
    if (calendar.uuid)
        builder.setUuid(*calendar.uuid);
    return builder.build();
}

std::shared_ptr<Calendar> DataConverter::CalendarFromPBCalendar(const ProtoCalendar& message)
{
    auto calendar = std::make_shared<Calendar>();
    if (message.hasPid())
        calendar->ID = idIn(message.pid());
    if (message.hasSyncState())
        calendar->syncState = message.syncState();
    if (message.hasCreated())
        calendar->created = dateFrom(message.created());
    calendar->modified = dateFrom(message.modified());
    if (message.hasOwnerId())
        calendar->ownerId = idIn(message.ownerId());
    // Copied without a has-test, so the title is set even when the message left it out, unlike the
    // location, description and timezone below.
    calendar->title = message.title();
    if (message.hasLocation())
        calendar->location = message.location();
    if (message.hasDescription())
        calendar->description = message.description();
    if (message.hasTimezone())
        calendar->timezone = message.timezone();
    // For each of the four flags a missing field leaves the new Calendar's own setting alone;
    // reading it without the test could overwrite that setting with the message's default.
    if (message.hasIsPrimary())
        calendar->setPrimary(flagIn(message.isPrimary()));
    if (message.hasIsPublic())
        calendar->setPublic(flagIn(message.isPublic()));
    if (message.hasPubStatusOnly())
        calendar->setPubStatusOnly(flagIn(message.pubStatusOnly()));
    if (message.hasSearchable())
        calendar->setSearchable(flagIn(message.searchable()));
    if (message.hasDataDomain())
        calendar->dataDomain = message.dataDomain();
    if (message.hasCalendarType())
        calendar->calendarType = message.calendarType();
    if (message.hasUuid())
        calendar->uuid = message.uuid();
    if (message.hasColor())
        calendar->color = message.color();
    if (message.hasAccessType())
        calendar->accessType = message.accessType();
    // A calendar has no child lists here, so its two dates alone decide whether it is refused.
    if (!allInRange(calendar->created, calendar->modified))
        return nullptr;
    return calendar;
}

// Notes

ProtoResult<ProtoNote> DataConverter::ProtoNoteFromNote(const Note& note)
{
    ProtoNote_Builder builder;
    builder.setPid(idOut(note.ID)).setOwnerId(idOut(note.ownerId));
    // Unlike a schedule's, a note's dates are sent only when set. A note with no deadline or
    // finish time thus arrives without one, not with the 0 that would read as 1970.
    if (note.created)
        builder.setCreated(toMilliSecond(*note.created));
    if (note.modified)
        builder.setModified(toMilliSecond(*note.modified));
    if (note.syncState)
        builder.setSyncState(*note.syncState);
    if (note.title)
        builder.setTitle(*note.title);
    if (note.tags)
        builder.setTags(*note.tags);
    if (note.uuid)
        builder.setUuid(*note.uuid);
    builder.setState(note.state).setPriority(note.priority).setSeq(note.seq);
    if (note.finishTime)
        builder.setFinishTime(toMilliSecond(*note.finishTime));
    if (note.deadline)
        builder.setDeadline(toMilliSecond(*note.deadline));
    return builder.build();
}

std::shared_ptr<Note> DataConverter::NoteFromPBNote(const ProtoNote& message)
{
    auto note = std::make_shared<Note>();
    // The ids, state, priority and sequence number are taken without a has-test, so they replace a
    // new Note's values even when the message lacks them; the dates and texts are copied only when
    // present.
    note->ID = idIn(message.pid());
    note->ownerId = idIn(message.ownerId());
    if (message.hasCreated())
        note->created = dateFrom(message.created());
    if (message.hasModified())
        note->modified = dateFrom(message.modified());
    if (message.hasSyncState())
        note->syncState = message.syncState();
    if (message.hasTitle())
        note->title = message.title();
    if (message.hasTags())
        note->tags = message.tags();
    if (message.hasUuid())
        note->uuid = message.uuid();
    note->state = message.state();
    note->priority = message.priority();
    note->seq = message.seq();
    if (message.hasFinishTime())
        note->finishTime = dateFrom(message.finishTime());
    if (message.hasDeadline())
        note->deadline = dateFrom(message.deadline());
    // An absent finish time or deadline passes; one out of range refuses the whole note.
    if (!allInRange(note->created, note->modified, note->finishTime, note->deadline))
        return nullptr;
    return note;
}

// Birthdays

ProtoResult<ProtoBirthday> DataConverter::ProtoBirthdayFromBirthday(const Birthday& birthday)
{
    ProtoBirthday_Builder builder;
    if (birthday.uuid)
        builder.setUuid(*birthday.uuid);
    if (birthday.created)
        builder.setCreated(toMilliSecond(*birthday.created));
    if (birthday.modified)
        builder.setModified(toMilliSecond(*birthday.modified));
    if (birthday.syncState)
        builder.setSyncState(*birthday.syncState);
    // A birthday is a calendar date rather than an instant, so the local date is first turned into
    // the stored day and only then into milliseconds. BirthdayFromPBBirthday reverses this with
    // writtenBirthDayOf and startOfLocalDay; the two sides must change together, or birthdays
    // could shift by a day.
    if (birthday.birthdayDateTime)
        builder.setBirthday(toMilliSecond(storedDayOfLocalDate(*birthday.birthdayDateTime)));
    if (birthday.name)
        builder.setNickName(*birthday.name);
    if (birthday.calendarType)
        builder.setCalendarType(*birthday.calendarType);
    if (birthday.note)
        builder.setNote(*birthday.note);
    if (birthday.mobile)
        builder.setMobile(*birthday.mobile);
    // The birthday's row id has only 32 bits in this message, while the owner's id goes out in
    // full.
    builder.setIgnoreYear(flagOut(birthday.ignoreYear))
        .setOwnerId(idOut(birthday.ownerId))
        .setBid(low32(birthday.ID));
    auto alarms = convertAll<ProtoBirthdayAlarm>(birthday.alarms, ProtoBirthdayAlarmFromBirthdayAlarm);
    // One reminder that fails to convert fails the birthday, so it is not sent with part of its
    // reminders.
    if (!alarms)
        return alarms.error();
    builder.addAllAlarms(alarms.value());
    return builder.build();
}

std::shared_ptr<Birthday> DataConverter::BirthdayFromPBBirthday(const ProtoBirthday& message)
{
    auto birthday = std::make_shared<Birthday>();
    if (message.hasUuid())
        birthday->uuid = message.uuid();
    if (message.hasCreated())
        birthday->created = dateFrom(message.created());
    if (message.hasModified())
        birthday->modified = dateFrom(message.modified());
    if (message.hasSyncState())
        birthday->syncState = message.syncState();
    // The message carries only the instant: the date any writer meant
    // comes out of it but those of UTC-11 and UTC+14 (CivilDays.h).
    if (message.hasBirthday())
        birthday->birthdayDateTime = startOfLocalDay(writtenBirthDayOf(dateFromMilliSecond(message.birthday())));
    if (message.hasNickName())
        birthday->name = message.nickName();
    if (message.hasCalendarType()) {
        const std::string& type = message.calendarType();
        // Either case of the letter l gives "L" and any other text, an empty one included, gives
        // "S", so a received type is one of just two values. With no type in the message, the new
        // Birthday's own value stays.
        birthday->calendarType = (type == "l" || type == "L") ? "L" : "S";
    }
    if (message.hasNote())
        birthday->note = message.note();
    if (message.hasMobile())
        birthday->mobile = message.mobile();
    if (message.hasIgnoreYear())
        birthday->ignoreYear = flagIn(message.ignoreYear());
    if (message.hasOwnerId())
        birthday->ownerId = idIn(message.ownerId());
    // This is the sender's row number; when the uuid matches a stored birthday,
    // BirthdayStorePolicy replaces it with the local row's id before writing.
    if (message.hasBid())
        birthday->ID = signExtended(message.bid());
    // The received reminders replace the one a new birthday starts with.
    birthday->alarms = convertAll<BirthdayAlarm>(message.alarmsList(), BirthdayAlarmFromPBBirthdayAlarm);
    // The birthday is tested after its conversion to the start of a local day, so the limits apply
    // to the date that would be stored. The reminders need no test for null, because their
    // conversion does not refuse a message.
    if (!allInRange(birthday->created, birthday->modified, birthday->birthdayDateTime))
        return nullptr;
    return birthday;
}

ProtoResult<ProtoBirthdayAlarm> DataConverter::ProtoBirthdayAlarmFromBirthdayAlarm(const BirthdayAlarm& alarm)
{
    // The reminder's birthday id is 64 bits in memory and goes out whole;
    // its alarm kind is 32 bits and goes out sign-extended.
    ProtoBirthdayAlarm_Builder builder;
    // The reminder's own id is cut to 32 bits here and widened with its sign on the way back.
    builder.setPid(low32(alarm.ID))
        .setBirthdayId(alarm.birthdayId())
        .setAlarmId(alarm.alarmId)
        .setBeforeMinutes(alarm.beforeMinutes);
    return builder.build();
}

std::shared_ptr<BirthdayAlarm> DataConverter::BirthdayAlarmFromPBBirthdayAlarm(const ProtoBirthdayAlarm& message)
{
    // A reminder holds an offset in minutes and no date, so there is nothing to check against the
    // range and the result is never null.
    auto alarm = std::make_shared<BirthdayAlarm>();
    if (message.hasPid())
        alarm->ID = signExtended(message.pid());
    if (message.hasBirthdayId())
        alarm->setBirthdayId(message.birthdayId());
    // The message field is 64 bits wide, but the reminder's is 32, so the low half is kept. That
    // undoes the sign extension made on sending: -1 goes out as a 64-bit -1 and comes back as -1.
    if (message.hasAlarmId())
        alarm->alarmId = low32(static_cast<std::uint64_t>(message.alarmId()));
    if (message.hasBeforeMinutes())
        alarm->beforeMinutes = message.beforeMinutes();
    return alarm;
}

}
