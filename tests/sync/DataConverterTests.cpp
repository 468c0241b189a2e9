/*
 * Checks that records survive conversion to sync messages and back, and pins down which values
 * change on the way. Most tests fill a record, turn it into a message with DataConverter, pass
 * that through its serialized bytes with overTheWire, and convert the parsed message into a new
 * record to compare. Where a value may be absent, the tests look at the message first and at the
 * received record afterwards, because sending and receiving treat absence differently. The
 * birthday reminder test also moves the time zone of the shared test world and has to put it back.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "tests/support/DateZones.h"
#include "tests/support/TestWorld.h"
#include "sync/BridgeManager.h"
#include "sync/DataConverter.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// Adds nothing of its own. It is a fixture for the sake of the inherited world(), through which
// the birthday test switches the time zone.
class DataConverterTest : public test::WorldTest { };

// Counts from the start of 1970, so at(0) is a real date and is not the same as a date that was
// never set.
NSDate at(std::int64_t milliseconds)
{
    return dateFromMilliSecond(milliseconds);
}

// Round-trips a message through its bytes, as the sources do.
template <class M>
M overTheWire(const ProtoResult<M>& built)
{
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns M. The conditional reads error() only on failure, and its detail names the
    // fields that were missing.
    EXPECT_TRUE(built) << (built ? "" : built.error().detail);
    // Parsing the written bytes, instead of handing back the built message, makes the callers
    // compare what really travelled.
    auto parsed = M::parseFromData(built.value().data());
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().detail);
    return parsed.value();
}

// The schedule has one child of each kind, and each child's scheduleId repeats the schedule's ID,
// 41. A few values are left unset, such as the alarm's alarmId and the share's syncState; the
// round-trip test checks what arrives for those, so filling them in here changes what it proves.
std::shared_ptr<Schedule> fullSchedule()
{
    auto schedule = std::make_shared<Schedule>();
    schedule->ID = 41;
    schedule->calendarId = 7;
    // Needs more than 32 bits (2^32 is 4294967296), so an owner narrowed to 32 bits, as record ids
    // are, would fail the round trip.
    schedule->ownerId = 123456789012ULL;
    schedule->syncState = "N";
    schedule->created = at(1356055200000);
    // This is 60.5 seconds after created. The half second would be lost if dates travelled as
    // whole seconds.
    schedule->modified = at(1356055260500);
    schedule->startTime = at(1356139800000);
    schedule->timezone = "Asia/Shanghai";
    schedule->duration = 3600;
    schedule->allDayEvent = true;
    schedule->accessType = 3;
    schedule->statusBusy = true;
    schedule->calendarType = "L";
    schedule->title = "开会";
    schedule->location = "";
    schedule->description = "带上报告";
    schedule->url = "http://example.invalid/";
    schedule->checkCompleted = true;
    schedule->repeatType = Schedule::kRepeatWeekly;
    schedule->repeatFinished = false;
    // Midnight at the start of 2014 in Asia/Shanghai, which is 16:00 UTC on the day before.
    schedule->repeatStopTime = at(1388505600000);
    schedule->repeatCount = 10;
    schedule->repeatFrequency = 2;
    schedule->repeatMonth = "0:5";
    schedule->repeatMonthDay = "-1";
    schedule->repeatDay = "MON:FRI";
    schedule->repeatWeekNumber = "2";
    schedule->repeatYearDay = "100";
    schedule->uuid = "u-1";
    schedule->calendarUuid = "c-1";
    auto alarm = std::make_shared<Alarm>();
    alarm->ID = 3;
    alarm->scheduleId = 41;
    alarm->userId = 9;
    alarm->beforeMinutes = 15;
    // Agrees with beforeMinutes: 15 minutes are 900000 ms, and 1356139800000 - 900000 =
    // 1356138900000.
    alarm->nextAlarm = at(1356138900000);
    alarm->syncState = "N";
    schedule->scheduleAlarm.push_back(alarm);
    auto except = std::make_shared<ScheduleExcept>();
    except->ID = 4;
    except->scheduleId = 41;
    except->exceptDate = at(1356566400000);
    schedule->except.push_back(except);
    auto share = std::make_shared<ScheduleShare>();
    share->ID = 5;
    share->scheduleId = 41;
    share->contactId = 77;
    share->fullname = "王五";
    share->mobile = "13800000000";
    share->sendState = "F";
    schedule->scheduleShare.push_back(share);
    return schedule;
}

// The message is checked before the record rebuilt from it, so a failure shows whether sending or
// receiving lost the value.
TEST_F(DataConverterTest, ScheduleRoundTripsWithItsLists)
{
    auto schedule = fullSchedule();
    ProtoSchedule message = overTheWire(DataConverter::ProtoScheduleFromSchedule(*schedule));
    EXPECT_EQ(message.ownerId(), 123456789012LL);
    // The record holds a bool, but the message field is an integer, and true is sent as 1.
    EXPECT_EQ(message.alldayEvent(), 1);
    EXPECT_EQ(message.created(), 1356055200000);
    EXPECT_EQ(message.modified(), 1356055260500);
    // location was set to a text without characters. That must stay distinct from a location that
    // was never set, here and in the record below.
    EXPECT_TRUE(message.hasLocation());

    auto back = DataConverter::ScheduleFromPBSchedule(message);
    EXPECT_EQ(back->ID, schedule->ID);
    EXPECT_EQ(back->calendarId, schedule->calendarId);
    EXPECT_EQ(back->ownerId, schedule->ownerId);
    EXPECT_EQ(back->syncState, schedule->syncState);
    EXPECT_EQ(back->created, schedule->created);
    EXPECT_EQ(back->modified, schedule->modified);
    EXPECT_EQ(back->startTime, schedule->startTime);
    EXPECT_EQ(back->timezone, schedule->timezone);
    EXPECT_EQ(back->duration, 3600);
    EXPECT_TRUE(back->allDayEvent);
    EXPECT_EQ(back->accessType, 3);
    EXPECT_TRUE(back->statusBusy);
    EXPECT_EQ(back->calendarType, "L");
    EXPECT_EQ(back->title, schedule->title);
    EXPECT_EQ(back->location, std::optional<std::string>(""));
    EXPECT_EQ(back->description, schedule->description);
    EXPECT_EQ(back->url, schedule->url);
    EXPECT_TRUE(back->checkCompleted);
    EXPECT_EQ(back->repeatType, Schedule::kRepeatWeekly);
    EXPECT_FALSE(back->repeatFinished);
    EXPECT_EQ(back->repeatStopTime, schedule->repeatStopTime);
    EXPECT_EQ(back->repeatCount, 10);
    EXPECT_EQ(back->repeatFrequency, 2);
    EXPECT_EQ(back->repeatMonth, schedule->repeatMonth);
    EXPECT_EQ(back->repeatMonthDay, schedule->repeatMonthDay);
    EXPECT_EQ(back->repeatDay, schedule->repeatDay);
    EXPECT_EQ(back->repeatWeekNumber, schedule->repeatWeekNumber);
    EXPECT_EQ(back->repeatYearDay, schedule->repeatYearDay);
    EXPECT_EQ(back->uuid, schedule->uuid);
    EXPECT_EQ(back->calendarUuid, schedule->calendarUuid);

    // The list sizes use ASSERT because the lines after them index the lists, which is undefined
    // for an empty vector.
    ASSERT_EQ(back->scheduleAlarm.size(), 1u);
    const Alarm& alarm = *back->scheduleAlarm[0];
    EXPECT_EQ(alarm.ID, 3u);
    EXPECT_EQ(alarm.userId, 9u);
    EXPECT_EQ(alarm.beforeMinutes, 15);
    // fullSchedule never sets alarmId, so this 2 is a default picked up on the way and not a
    // copied value.
    EXPECT_EQ(alarm.alarmId, 2u);
    EXPECT_EQ(alarm.nextAlarm, schedule->scheduleAlarm[0]->nextAlarm);
    EXPECT_EQ(alarm.created, schedule->scheduleAlarm[0]->created);
    EXPECT_EQ(alarm.syncState, "N");
    ASSERT_EQ(back->except.size(), 1u);
    EXPECT_EQ(back->except[0]->exceptDate, schedule->except[0]->exceptDate);
    EXPECT_EQ(back->except[0]->scheduleId, 41u);
    ASSERT_EQ(back->scheduleShare.size(), 1u);
    const ScheduleShare& share = *back->scheduleShare[0];
    EXPECT_EQ(share.fullname, "王五");
    EXPECT_EQ(share.mobile, "13800000000");
    EXPECT_EQ(share.sendState, "F");
    // The share was sent without a sync state, and it arrives with none instead of an empty text.
    EXPECT_FALSE(share.syncState);
    // A received share never carries the sender's contact id.
    EXPECT_EQ(message.scheduleSharesAtIndex(0).contactId(), 77);
    EXPECT_EQ(share.contactId, 0u);
}

// A default Schedule shows three different treatments of a missing value: some fields are sent
// with a default, some are left out but still read as the message's default, and some are left out
// and stay unset in the received record.
TEST_F(DataConverterTest, ScheduleWithoutValuesSendsDefaultsAndLeavesOptionalTextsOut)
{
    Schedule empty;
    ProtoSchedule message = overTheWire(DataConverter::ProtoScheduleFromSchedule(empty));
    // The message cannot be built without a calendarType, so the field is sent even though the
    // record has no value for it.
    EXPECT_TRUE(message.hasCalendarType());
    EXPECT_EQ(message.calendarType(), "");
    EXPECT_TRUE(message.hasCreated());
    EXPECT_EQ(message.created(), 0);
    EXPECT_TRUE(message.hasRepeatStopTime());
    EXPECT_FALSE(message.hasSyncState());
    EXPECT_FALSE(message.hasTitle());
    EXPECT_FALSE(message.hasTimezone());
    EXPECT_FALSE(message.hasCalendarUuid());
    EXPECT_TRUE(message.scheduleAlarmsList().empty());
    EXPECT_TRUE(message.scheduleExceptionsList().empty());
    EXPECT_TRUE(message.scheduleSharesList().empty());

    auto back = DataConverter::ScheduleFromPBSchedule(message);
    EXPECT_TRUE(back->scheduleAlarm.empty());
    EXPECT_TRUE(back->except.empty());
    EXPECT_TRUE(back->scheduleShare.empty());
    // Read whether carried or not: the message's defaults arrive.
    EXPECT_EQ(back->syncState, std::optional<std::string>(""));
    EXPECT_EQ(back->calendarUuid, std::optional<std::string>(""));
    // Read only when carried: the new record's none stays.
    EXPECT_FALSE(back->title);
    EXPECT_FALSE(back->timezone);
    // A series without an end stays without one (not one that ended in 1970).
    EXPECT_EQ(message.repeatStopTime(), 0);
    EXPECT_FALSE(back->repeatStopTime);
    // Unlike repeatStopTime, where 0 is read as no date, a start time that was never given arrives
    // as the default date.
    EXPECT_EQ(back->startTime, std::optional<NSDate>(NSDate()));
}

// The integer flags are cut to their low byte before being tested for zero. 256 is 0x100, whose
// low byte is 0, so it reads as false although it is not zero; 257 leaves 1 and -1 leaves 0xFF, so
// both read as true.
TEST_F(DataConverterTest, IncomingFlagsAreNarrowedToOneByte)
{
    struct Case {
        std::int32_t value;
        bool flag;
    };
    const Case cases[] = { { 0, false }, { 1, true }, { 2, true }, { 256, false }, { 257, true }, { -1, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The other setters only supply what build() needs to succeed. The same value goes into
        // two flags, so both conversions are held to the same rule.
        ProtoSchedule message = ProtoSchedule::builder()
                                    .setPid(1)
                                    .setCalendarId(1)
                                    .setCreated(0)
                                    .setModified(0)
                                    .setCalendarType("S")
                                    .setAlldayEvent(c.value)
                                    .setRepeatFinished(c.value)
                                    .build()
                                    .value();
        auto schedule = DataConverter::ScheduleFromPBSchedule(message);
        EXPECT_EQ(schedule->allDayEvent, c.flag);
        EXPECT_EQ(schedule->repeatFinished, c.flag);
    }
}

// The exception date is a text in the message, holding a decimal count of milliseconds. A date
// before 1970 keeps its minus sign, and the last three digits keep the milliseconds, as in
// 1356566400123.
TEST_F(DataConverterTest, ExceptDateTravelsAsDecimalMilliseconds)
{
    struct Case {
        std::string name;
        std::int64_t milliseconds;
        std::string text;
    };
    const std::vector<Case> cases {
        { "a day before 1970", -86400000, "-86400000" },
        { "1970", 0, "0" },
        { "one day after", 86400000, "86400000" },
        { "with milliseconds", 1356566400123, "1356566400123" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleExcept except;
        except.ID = 1;
        except.scheduleId = 2;
        except.exceptDate = at(c.milliseconds);
        ProtoScheduleException message = DataConverter::ProtoScheduleExceptFromScheduleExcept(except).value();
        EXPECT_EQ(message.excepDate(), c.text);
        auto back = DataConverter::ScheduleExceptFromPBScheduleExcept(message);
        // The date is optional, so it must be known to be there before it is dereferenced.
        ASSERT_TRUE(back->exceptDate);
        EXPECT_EQ(toMilliSecond(*back->exceptDate), c.milliseconds);
    }

    // The text has to be a number as a whole: "12x" gives no date, not the date for 12.
    ProtoScheduleException garbled = ProtoScheduleException::builder().setPid(1).setScheduleId(1).setExcepDate("12x").build().value();
    EXPECT_FALSE(DataConverter::ScheduleExceptFromPBScheduleExcept(garbled)->exceptDate);
}

// Record ids have 64 bits, but these message fields have 32 signed bits. Sending keeps the low 32
// bits, and receiving widens the signed value, so only ids up to 0x7FFFFFFF come back unchanged.
// For example, 0x80000000 is sent as INT32_MIN and comes back as 0xFFFFFFFF80000000, while
// 0x100000005 comes back as 5.
TEST_F(DataConverterTest, ThirtyTwoBitIdsKeepTheirLowBitsAndComeBackSignExtended)
{
    struct Case {
        std::string name;
        std::uint64_t id;
        std::int32_t sent;
        std::uint64_t received;
    };
    const std::vector<Case> cases {
        { "small", 5, 5, 5 },
        { "above 2^32", 0x100000005ULL, 5, 5 },
        { "high bit of the low word", 0x80000000ULL, INT32_MIN, 0xFFFFFFFF80000000ULL },
        { "all ones", 0xFFFFFFFFULL, -1, 0xFFFFFFFFFFFFFFFFULL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only scheduleId is given, and value() relies on the message still building without an ID
        // or a date set here.
        ScheduleExcept except;
        except.scheduleId = c.id;
        ProtoScheduleException exceptMessage = DataConverter::ProtoScheduleExceptFromScheduleExcept(except).value();
        EXPECT_EQ(exceptMessage.scheduleId(), c.sent);
        EXPECT_EQ(DataConverter::ScheduleExceptFromPBScheduleExcept(exceptMessage)->scheduleId, c.received);

        Birthday birthday;
        birthday.ID = c.id;
        // The name must be set or the birthday message does not build; the id is the value under
        // test.
        birthday.name = "张三";
        birthday.birthdayDateTime = at(0);
        // A new Birthday already owns one reminder, so alarms[0] exists without being added. Its
        // id goes through the same narrowing as the birthday's own.
        birthday.alarms[0]->ID = c.id;
        ProtoBirthday birthdayMessage = overTheWire(DataConverter::ProtoBirthdayFromBirthday(birthday));
        EXPECT_EQ(birthdayMessage.bid(), c.sent);
        EXPECT_EQ(birthdayMessage.alarmsAtIndex(0).pid(), c.sent);
        auto back = DataConverter::BirthdayFromPBBirthday(birthdayMessage);
        EXPECT_EQ(back->ID, c.received);
        EXPECT_EQ(back->alarms.at(0)->ID, c.received);
    }
}

// Receiving reduces the calendar type to two values: "L" in either case becomes "L", and
// everything else tried here, including "lunar" and no value, becomes "S". A received birthday
// therefore has a type even when none was sent.
TEST_F(DataConverterTest, BirthdayCalendarTypeReadsLunarOnlyForL)
{
    struct Case {
        std::optional<std::string> sent;
        std::string received;
    };
    const std::vector<Case> cases {
        { "L", "L" }, { "l", "L" }, { "S", "S" }, { "lunar", "S" }, { "", "S" }, { std::nullopt, "S" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.value_or("(none)"));
        Birthday birthday;
        birthday.name = "李四";
        // A birth date is kept as its local midnight (see CivilDays.h).
    birthday.birthdayDateTime = startOfLocalDay({ 1990, 1, 1 });
        birthday.calendarType = c.sent;
        ProtoBirthday message = overTheWire(DataConverter::ProtoBirthdayFromBirthday(birthday));
        // The sender passes the text on as it stands, so "lunar" is still "lunar" in the message.
        // The reduction to "L" or "S" happens when the message is read.
        EXPECT_EQ(message.hasCalendarType(), c.sent.has_value());
        EXPECT_EQ(message.calendarType(), c.sent.value_or(""));
        EXPECT_EQ(DataConverter::BirthdayFromPBBirthday(message)->calendarType, c.received);
    }
}

// Besides the plain fields, this covers three rules: reminders keep their order, a birth date is a
// calendar date and not an instant, and a message without reminders yields a birthday without
// them.
TEST_F(DataConverterTest, BirthdayCarriesItsRemindersInOrder)
{
    Birthday birthday;
    birthday.ID = 12;
    birthday.uuid = "b-1";
    birthday.name = "李四";
    // A birth date is kept as its local midnight (see CivilDays.h).
    birthday.birthdayDateTime = startOfLocalDay({ 1990, 1, 1 });
    birthday.ignoreYear = true;
    birthday.ownerId = 99;
    birthday.note = "礼物";
    birthday.mobile = "139";
    birthday.syncState = "U";
    // This is the reminder every test birthday starts with. It stays first, and the one added
    // below becomes index 1.
    birthday.alarms[0]->setBirthdayId(12);
    auto second = BirthdayAlarm::alarmWithBeforeMinute(1440);
    second->ID = 8;
    second->setBirthdayId(12);
    birthday.alarms.push_back(second);
    ProtoBirthday message = overTheWire(DataConverter::ProtoBirthdayFromBirthday(birthday));
    ASSERT_EQ(message.alarmsList().size(), 2u);
    EXPECT_EQ(message.alarmsAtIndex(1).beforeMinutes(), 1440);
    // alarmId is not set in this test; 2 is what the reminder has from its creation or its
    // conversion.
    EXPECT_EQ(message.alarmsAtIndex(1).alarmId(), 2);

    auto back = DataConverter::BirthdayFromPBBirthday(message);
    EXPECT_EQ(back->uuid, "b-1");
    EXPECT_EQ(back->name, "李四");
    EXPECT_EQ(back->birthdayDateTime, birthday.birthdayDateTime);
    // Sent from one zone and received in another, it is the same date.
    const std::string zoneBefore = world().timeZone();
    // Tries every pair of zones, including a zone with itself. Midnight on 1990-01-01 is a
    // different instant in zones with different offsets, so passing the sender's instant through
    // unchanged would fail for such pairs.
    for (const char* madeIn : test::kDateZones)
        for (const char* readIn : test::kDateZones) {
            SCOPED_TRACE(std::string("sent in ") + madeIn + ", received in " + readIn);
            world().setTimeZone(madeIn);
            // The copy needs its date computed again after the zone has changed, since the
            // midnight stored in birthday belongs to the zone the test started in.
            Birthday sent = birthday;
            sent.birthdayDateTime = startOfLocalDay({ 1990, 1, 1 });
            const ProtoBirthday wire = overTheWire(DataConverter::ProtoBirthdayFromBirthday(sent));
            // The zone may change only after the message has been built, because both conversions
            // work in the zone current at the time.
            world().setTimeZone(readIn);
            EXPECT_EQ(DataConverter::BirthdayFromPBBirthday(wire)->birthdayDateTime, startOfLocalDay({ 1990, 1, 1 }));
        }
    // Must come before birthday is converted again below: its stored instant is local midnight in
    // this zone, and may fall inside a day in another.
    world().setTimeZone(zoneBefore);
    EXPECT_EQ(back->created, birthday.created);
    EXPECT_TRUE(back->ignoreYear);
    EXPECT_EQ(back->ownerId, 99u);
    EXPECT_EQ(back->note, "礼物");
    EXPECT_EQ(back->mobile, "139");
    EXPECT_EQ(back->syncState, "U");
    ASSERT_EQ(back->alarms.size(), 2u);
    EXPECT_EQ(back->alarms[0]->beforeMinutes, 0);
    EXPECT_EQ(back->alarms[1]->beforeMinutes, 1440);
    EXPECT_EQ(back->alarms[1]->ID, 8u);
    EXPECT_EQ(back->alarms[1]->birthdayId(), 12);
    EXPECT_EQ(back->alarms[1]->alarmId, 2);
    // Reminder fields the message does not carry keep a new reminder's values.
    EXPECT_FALSE(back->alarms[1]->created);

    // No reminder in the message: the received birthday has none either.
    birthday.alarms.clear();
    // A new Birthday starts with one reminder, so receiving must replace that default list and not
    // merely append to it.
    EXPECT_TRUE(DataConverter::BirthdayFromPBBirthday(overTheWire(DataConverter::ProtoBirthdayFromBirthday(birthday)))->alarms.empty());
}

// The converters return the build error to the caller instead of inventing a value. The detail
// names each missing field by its message name, so a missing birthday name is reported as
// "nickName".
TEST_F(DataConverterTest, RecordsLackingARequiredValueFailToBuild)
{
    Calendar untitled;
    auto calendar = DataConverter::ProtoCalendarFromCalendar(untitled);
    ASSERT_FALSE(calendar);
    EXPECT_EQ(calendar.error().detail, "title");

    Note undated;
    auto note = DataConverter::ProtoNoteFromNote(undated);
    ASSERT_FALSE(note);
    // Several missing fields are reported together, separated by a comma. The ID was not set
    // either, but it is not listed, because an id is sent whatever its value.
    EXPECT_EQ(note.error().detail, "created, modified");

    Birthday nameless;
    // The date is given so that the name is the one thing missing.
    nameless.birthdayDateTime = at(0);
    auto birthday = DataConverter::ProtoBirthdayFromBirthday(nameless);
    ASSERT_FALSE(birthday);
    EXPECT_EQ(birthday.error().detail, "nickName");
}

TEST_F(DataConverterTest, NoteSendsOnlyTheDatesItHas)
{
    Note note;
    note.ID = 2;
    note.created = at(1000);
    note.modified = at(2000);
    note.title = "买菜";
    note.state = 1;
    note.priority = 1;
    note.seq = 4;
    // A new note holds a placeholder date that hasDeadline() treats as no deadline. Resetting it
    // leaves no value at all, and then the field is not sent.
    note.deadline.reset();
    ProtoNote message = overTheWire(DataConverter::ProtoNoteFromNote(note));
    EXPECT_FALSE(message.hasDeadline());
    // finishTime was not touched in this test and is still sent, as 0; only a date that is really
    // absent is left out.
    EXPECT_TRUE(message.hasFinishTime());
    EXPECT_EQ(message.finishTime(), 0);
    EXPECT_FALSE(message.hasTags());

    auto back = DataConverter::NoteFromPBNote(message);
    EXPECT_EQ(back->ID, 2u);
    EXPECT_EQ(back->created, note.created);
    EXPECT_EQ(back->title, "买菜");
    EXPECT_EQ(back->state, 1);
    EXPECT_EQ(back->priority, 1);
    EXPECT_EQ(back->seq, 4);
    // A new note's "no deadline" stays when none arrives.
    EXPECT_EQ(back->deadline, std::optional<NSDate>(NSDate()));
    EXPECT_FALSE(back->hasDeadline());
    EXPECT_FALSE(back->tags);

    // Holds only what build() needs, to show what the received note has for fields that never
    // arrived.
    ProtoNote bare = ProtoNote::builder().setPid(3).setCreated(0).setModified(0).build().value();
    auto plain = DataConverter::NoteFromPBNote(bare);
    EXPECT_EQ(plain->state, 0);
    EXPECT_EQ(plain->ownerId, 0u);
    EXPECT_FALSE(plain->syncState);
}

// Colour and access type go one way only. Both are set on the record and missing from the message
// it produces, yet they are taken over when a received message carries them.
TEST_F(DataConverterTest, CalendarTakesButNeverSendsColourAndAccessType)
{
    Calendar calendar;
    calendar.ID = 6;
    calendar.title = "工作";
    calendar.color = "#FF0000";
    calendar.accessType = 3;
    calendar.setPrimary(true);
    calendar.setSearchable(true);
    calendar.calendarType = 2;
    calendar.uuid = "c-6";
    ProtoCalendar message = overTheWire(DataConverter::ProtoCalendarFromCalendar(calendar));
    EXPECT_FALSE(message.hasColor());
    EXPECT_FALSE(message.hasAccessType());
    EXPECT_EQ(message.isPrimary(), 1);
    EXPECT_EQ(message.isPublic(), 0);
    // The public flag was never set on the record, but it is sent as an explicit 0 and not left
    // out.
    EXPECT_TRUE(message.hasIsPublic());

    // Starts from the sent message and adds the two fields the converter leaves out, which gives a
    // message only a server would produce.
    ProtoCalendar fromServer = ProtoCalendar::builderWithPrototype(message).setColor("#00FF00").setAccessType(1).build().value();
    auto back = DataConverter::CalendarFromPBCalendar(fromServer);
    EXPECT_EQ(back->color, "#00FF00");
    EXPECT_EQ(back->accessType, 1);
    EXPECT_EQ(back->title, "工作");
    EXPECT_TRUE(back->isPrimary());
    EXPECT_FALSE(back->isPublic());
    EXPECT_TRUE(back->isSearchable());
    EXPECT_EQ(back->calendarType, 2);
    EXPECT_EQ(back->uuid, "c-6");
    EXPECT_FALSE(back->timezone);
}

// The manager is one shared object, and its conversions must agree with DataConverter's. Comparing
// the serialized bytes covers every field that is sent, without listing them.
TEST_F(DataConverterTest, BridgeManagerOffersTheScheduleConversions)
{
    BridgeManager& bridge = BridgeManager::defaultManager();
    EXPECT_EQ(&bridge, &BridgeManager::defaultManager());
    auto schedule = fullSchedule();
    auto message = bridge.ScheduleToProtoSchedule(*schedule);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->data(), DataConverter::ProtoScheduleFromSchedule(*schedule).value().data());
    auto back = bridge.ProtoScheduleToSchedule(message.value());
    EXPECT_EQ(back->uuid, "u-1");
    EXPECT_EQ(back->scheduleAlarm.size(), 1u);
}

}
}
