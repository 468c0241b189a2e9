/*
 * Pins the exact bytes of the sync messages and the behaviour of their builders. Small functions
 * build messages with just enough fields to be valid, and hex and toHex translate between bytes
 * and readable text. One large table checks encoding and decoding against fixed bytes; the other
 * tests feed hand-written bytes to parseFromData or drive the builders directly. Together they
 * cover required fields, malformed input, undeclared fields, lists, merging, invalid text and
 * buffer sizes. The byte strings follow the Protocol Buffers wire format, where a key is the field
 * number times 8 plus the wire type.
 */
#include "sync/proto/BirthdayMessages.h"
#include "sync/proto/CalendarMessages.h"
#include "sync/proto/NoteMessages.h"
#include "sync/proto/ScheduleMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace daymark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "08 01 2A" -> {0x08, 0x01, 0x2A}
Bytes hex(const std::string& text)
{
    // Bytes must be separated by white space: "0801" would be read as one number and cut down to
    // 0x01. Extra blanks do no harm, and a text without digits gives no bytes.
    Bytes bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

// Comparing texts instead of vectors makes a failed test print the bytes in hex. The result ends
// with a blank, so compare it with another toHex result and not with a literal.
std::string toHex(const Bytes& bytes)
{
    std::string text;
    // Room for two digits, the blank and the terminating zero.
    char buffer[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", byte);
        text += buffer;
    }
    return text;
}

// The bytes of minimalSchedule(): 08 01 is pid 1, 10 02 is calendarId 2, 18 00 and 20 00 are
// created and modified, and 2A 01 53 is field 5, one byte long, "S". That makes 11 bytes. There is
// no blank at the end, so whatever is appended must begin with one.
const std::string kMinimalSchedule = "08 01 10 02 18 00 20 00 2A 01 53";
// A negative 32-bit value is widened to 64 bits before it is written as a varint. Nine bytes of
// seven set bits give 63 bits, and the final 01 holds the last one.
const std::string kTenBytesMinusOne = "FF FF FF FF FF FF FF FF FF 01";

// Sets just enough for build() to succeed, so a test can add or clear one field and see the effect
// of that alone. pid and calendarId differ so that mixing them up would show in the bytes.
ProtoSchedule_Builder minimalSchedule()
{
    ProtoSchedule_Builder builder;
    builder.setPid(1).setCalendarId(2).setCreated(0).setModified(0).setCalendarType("S");
    return builder;
}

// The date is a text, so "0" is written as the character 30 and not as a zero number.
ProtoScheduleException exception(const std::string& date = "0")
{
    return ProtoScheduleException::builder().setPid(1).setScheduleId(1).setExcepDate(date).build().value();
}

// Leaves out created, modified, nextAlarm and syncState, which a valid alarm does not need. Tests
// that care about order tell alarms apart by beforeMinutes.
ProtoScheduleAlarm alarm(std::int32_t beforeMinutes = 10)
{
    return ProtoScheduleAlarm::builder()
        .setPid(1)
        .setScheduleId(1)
        .setUserId(1)
        .setAlarmId(2)
        .setBeforeMinutes(beforeMinutes)
        .build()
        .value();
}

ProtoCalendar_Builder minimalCalendar()
{
    ProtoCalendar_Builder builder;
    builder.setPid(1).setTitle("abc").setCreated(0).setModified(0);
    return builder;
}

// A zero that was set counts as present, so both dates satisfy build() and are written as 10 00
// and 18 00.
ProtoNote_Builder minimalNote()
{
    ProtoNote_Builder builder;
    builder.setPid(1).setCreated(0).setModified(0);
    return builder;
}

ProtoBirthday_Builder minimalBirthday()
{
    ProtoBirthday_Builder builder;
    builder.setBid(1).setCreated(0).setModified(0).setBirthday(0).setNickName("abc");
    return builder;
}

// The pid is a parameter so that tests with several reminders can check their order.
ProtoBirthdayAlarm birthdayAlarm(std::int32_t pid = 1)
{
    return ProtoBirthdayAlarm::builder().setPid(pid).setBirthdayId(1).setAlarmId(2).setBeforeMinutes(0).build().value();
}

// Parses the bytes as the message class and writes them again.
template <class M>
std::function<std::optional<Bytes>(const Bytes&)> reread()
{
    // Undeclared fields are kept and written back, so a field the class failed to recognise would
    // still give identical bytes. Treating such a message as not decoded closes that gap.
    return [](const Bytes& bytes) -> std::optional<Bytes> {
        auto parsed = M::parseFromData(bytes);
        if (!parsed || parsed->hasUndeclaredFields())
            return std::nullopt;
        return parsed->data();
    };
}

// The two functions hide the message class, so cases for different classes fit in one table.
struct ByteCase {
    std::string name;
    std::function<Bytes()> encode;
    std::function<std::optional<Bytes>(const Bytes&)> decode;
    Bytes expected;
};

// M must be named at each call, because it cannot be deduced from a lambda passed as a
// std::function. The message is built when encode runs, inside the loop, so a failing build is
// reported under its case's name.
template <class M>
ByteCase byteCase(std::string name, std::function<ProtoResult<M>()> build, const std::string& expected)
{
    return { std::move(name), [build] { return build().value().data(); }, reread<M>(), hex(expected) };
}

// Each case gives a way to build a message and the bytes it must have. A field that was set is
// written even when it is 0, and fields are written by number, not in the order of the setter
// calls.
TEST(ProtoMessageTest, EveryByteExampleEncodesAndDecodesExactly)
{
    using S = ProtoResult<ProtoSchedule>;
    // Varints hold seven bits per byte, lowest first, with the top bit set on all but the last. So
    // 3600 = 28 * 128 + 16 becomes 90 1C, and 365 = 2 * 128 + 109 becomes ED 02. Keys work the
    // same way: 90 01 is 144, which is field 18 with wire type 0, and FA 01 is 250, field 31 with
    // wire type 2. After a key of wire type 2 comes the length, such as 07 for the seven bytes of
    // an exception.
    const std::vector<ByteCase> cases {
        byteCase<ProtoSchedule>("minimal schedule", [] { return minimalSchedule().build(); }, kMinimalSchedule),
        byteCase<ProtoSchedule>("startTime one day", [] { return minimalSchedule().setStartTime(86400000).build(); },
            kMinimalSchedule + " 40 80 B8 99 29"),
        byteCase<ProtoSchedule>("duration 3600", [] { return minimalSchedule().setDuration(3600).build(); },
            kMinimalSchedule + " 48 90 1C"),
        byteCase<ProtoSchedule>("set duration 0", [] { return minimalSchedule().setDuration(0).build(); },
            kMinimalSchedule + " 48 00"),
        byteCase<ProtoSchedule>("repeatType -1", [] { return minimalSchedule().setRepeatType(-1).build(); },
            kMinimalSchedule + " 90 01 " + kTenBytesMinusOne),
        byteCase<ProtoSchedule>("repeatType 365", [] { return minimalSchedule().setRepeatType(365).build(); },
            kMinimalSchedule + " 90 01 ED 02"),
        byteCase<ProtoSchedule>("empty url", [] { return minimalSchedule().setUrl("").build(); },
            kMinimalSchedule + " 82 01 00"),
        byteCase<ProtoSchedule>("one exception", [] { return minimalSchedule().addScheduleExceptions(exception()).build(); },
            kMinimalSchedule + " FA 01 07 08 01 10 01 1A 01 30"),
        byteCase<ProtoSchedule>("alarm added first, written after the exception",
            []() -> S { return minimalSchedule().addScheduleAlarms(alarm()).addScheduleExceptions(exception()).build(); },
            kMinimalSchedule + " FA 01 07 08 01 10 01 1A 01 30 82 02 0A 08 01 20 01 28 01 30 02 38 0A"),
        byteCase<ProtoScheduleException>("exception", [] { return ProtoScheduleException::builder().mergeFrom(exception()).build(); },
            "08 01 10 01 1A 01 30"),
        byteCase<ProtoScheduleException>("exception with sync state",
            [] { return ProtoScheduleException::builderWithPrototype(exception()).setSyncState("N").build(); },
            "08 01 10 01 1A 01 30 22 01 4E"),
        byteCase<ProtoScheduleException>("exception one day later",
            [] { return ProtoScheduleException::builderWithPrototype(exception("86400000")).build(); },
            "08 01 10 01 1A 08 38 36 34 30 30 30 30 30"),
        byteCase<ProtoScheduleException>("exception schedule -1",
            [] { return ProtoScheduleException::builderWithPrototype(exception()).setScheduleId(-1).build(); },
            "08 01 10 " + kTenBytesMinusOne + " 1A 01 30"),
        byteCase<ProtoScheduleAlarm>("alarm", [] { return ProtoScheduleAlarm::builderWithPrototype(alarm()).build(); },
            "08 01 20 01 28 01 30 02 38 0A"),
        byteCase<ProtoScheduleAlarm>("alarm with every field",
            [] {
                // The four optional fields are set after the prototype's, yet the bytes show them
                // sorted in: created and modified (10 00 18 00) land between pid and scheduleId.
                return ProtoScheduleAlarm::builderWithPrototype(alarm())
                    .setCreated(0)
                    .setModified(0)
                    .setNextAlarm(0)
                    .setSyncState("N")
                    .build();
            },
            "08 01 10 00 18 00 20 01 28 01 30 02 38 0A 40 00 4A 01 4E"),
        byteCase<ProtoScheduleAlarm>("alarm 0 minutes before", [] { return ProtoScheduleAlarm::builderWithPrototype(alarm(0)).build(); },
            "08 01 20 01 28 01 30 02 38 00"),
        byteCase<ProtoScheduleUser>("participant",
            [] {
                // participantStatus is set to 0 and must still be written, as 28 00.
                return ProtoScheduleUser::builder().setPid(1).setScheduleId(1).setUserId(1).setIsOwner(1).setParticipantStatus(0).build();
            },
            "08 01 10 01 18 01 20 01 28 00"),
        byteCase<ProtoScheduleShare>("share", [] { return ProtoScheduleShare::builder().setPid(1).setScheduleId(1).setContactId(0).build(); },
            "08 01 28 01 30 00"),
        byteCase<ProtoScheduleShare>("share with states",
            [] {
                // The setters are called out of field order, with pid last, while the bytes still
                // begin with 08 01.
                return ProtoScheduleShare::builder()
                    .setSendState("F")
                    .setContactId(0)
                    .setScheduleId(1)
                    .setSyncState("N")
                    .setPid(1)
                    .build();
            },
            "08 01 22 01 4E 28 01 30 00 4A 01 46"),
        byteCase<ProtoScheduleShare>("share mobile",
            [] { return ProtoScheduleShare::builder().setPid(1).setScheduleId(1).setContactId(0).setMobile("123").build(); },
            "08 01 28 01 30 00 42 03 31 32 33"),
        byteCase<ProtoCalendar>("minimal calendar", [] { return minimalCalendar().build(); }, "08 01 12 03 61 62 63 18 00 20 00"),
        byteCase<ProtoCalendar>("calendar access type 2", [] { return minimalCalendar().setAccessType(2).build(); },
            "08 01 12 03 61 62 63 18 00 20 00 80 01 02"),
        byteCase<ProtoCalendar>("calendar pid -1", [] { return minimalCalendar().setPid(-1).build(); },
            "08 " + kTenBytesMinusOne + " 12 03 61 62 63 18 00 20 00"),
        byteCase<ProtoCalendar>("calendar primary 0", [] { return minimalCalendar().setIsPrimary(0).build(); },
            "08 01 12 03 61 62 63 18 00 20 00 48 00"),
        byteCase<ProtoCalendarUser>("calendar user",
            [] { return ProtoCalendarUser::builder().setPid(1).setUserId(2).setCalendarId(3).build(); }, "08 01 10 02 18 03"),
        byteCase<ProtoNote>("minimal note", [] { return minimalNote().build(); }, "08 01 10 00 18 00"),
        byteCase<ProtoNote>("note with title", [] { return minimalNote().setTitle("abc").build(); },
            "08 01 10 00 18 00 2A 03 61 62 63"),
        byteCase<ProtoNote>("done and important between owner and finish time",
            [] { return minimalNote().setFinishTime(0).setPriority(1).setState(1).setOwnerId(5).build(); },
            "08 01 10 00 18 00 30 05 38 01 40 01 48 00"),
        byteCase<ProtoBirthday>("minimal birthday", [] { return minimalBirthday().build(); },
            "08 01 10 00 18 00 28 00 3A 03 61 62 63"),
        byteCase<ProtoBirthday>("birthday with a reminder", [] { return minimalBirthday().addAlarms(birthdayAlarm()).build(); },
            "08 01 10 00 18 00 28 00 3A 03 61 62 63 6A 08 08 01 10 01 18 02 20 00"),
        byteCase<ProtoBirthday>("birthday bid -1", [] { return minimalBirthday().setBid(-1).build(); },
            "08 " + kTenBytesMinusOne + " 10 00 18 00 28 00 3A 03 61 62 63"),
        byteCase<ProtoBirthdayAlarm>("birthday reminder", [] { return ProtoBirthdayAlarm::builderWithPrototype(birthdayAlarm()).build(); },
            "08 01 10 01 18 02 20 00"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes encoded = c.encode();
        EXPECT_EQ(toHex(encoded), toHex(c.expected));
        // Decodes the fixed bytes and not the ones just encoded. Feeding encode's output to decode
        // would let a mistake made in both directions cancel itself out.
        std::optional<Bytes> decoded = c.decode(c.expected);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(toHex(*decoded), toHex(c.expected));
    }
}

// Reading bytes and writing them again does not prove that each value reached the right field, so
// the getters are checked here.
TEST(ProtoMessageTest, DecodedValuesAreTheEncodedOnes)
{
    // Adds startTime (key 40, field 8) and repeatType (key 90 01, field 18) to the minimal bytes.
    // The ten-byte varint must come back as the 32-bit value -1.
    auto schedule = ProtoSchedule::parseFromData(hex(kMinimalSchedule + " 40 80 B8 99 29 90 01 " + kTenBytesMinusOne));
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->pid(), 1);
    EXPECT_EQ(schedule->calendarId(), 2);
    EXPECT_EQ(schedule->calendarType(), "S");
    EXPECT_EQ(schedule->startTime(), 86400000);
    EXPECT_EQ(schedule->repeatType(), -1);
    // A field that did not arrive reads as its default, so only the has method tells absent from
    // empty.
    EXPECT_FALSE(schedule->hasUrl());
    EXPECT_EQ(schedule->url(), "");
    EXPECT_TRUE(schedule->scheduleAlarmsList().empty());

    auto birthday = ProtoBirthday::parseFromData(hex("08 " + kTenBytesMinusOne + " 10 00 18 00 28 00 3A 03 61 62 63"));
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->bid(), -1);
    EXPECT_EQ(birthday->nickName(), "abc");
    EXPECT_FALSE(birthday->hasCalendarType());
    EXPECT_EQ(birthday->calendarType(), "");
}

TEST(ProtoMessageTest, RequiredFieldsAndMalformedBytesFail)
{
    struct Case {
        std::string name;
        std::string bytes;
        ProtoError::Kind kind;
        std::string detail;
    };
    // Missing fields inside an element are reported with list name, index and field: in "share
    // without contactId", the four bytes 08 01 28 01 hold pid and scheduleId only. Bad bytes are a
    // different kind of error: 2A 05 53 promises five bytes and has one, and 3E is field 7 with
    // wire type 6, which does not exist. Most malformed cases start with a complete schedule, so a
    // missing field cannot be what makes them fail.
    const std::vector<Case> cases {
        { "zero bytes", "", ProtoError::Kind::missingRequiredField, "pid" },
        { "no calendarType", "08 01 10 02 18 00 20 00", ProtoError::Kind::missingRequiredField, "calendarType" },
        { "share without contactId", kMinimalSchedule + " 92 02 04 08 01 28 01", ProtoError::Kind::missingRequiredField,
            "scheduleShares[0].contactId" },
        { "participant without isOwner", kMinimalSchedule + " 8A 02 08 08 01 10 01 18 01 28 00",
            ProtoError::Kind::missingRequiredField, "scheduleUsers[0].isOwner" },
        { "alarm without beforeMinutes", kMinimalSchedule + " 82 02 08 08 01 20 01 28 01 30 02",
            ProtoError::Kind::missingRequiredField, "scheduleAlarms[0].beforeMinutes" },
        // Key 40 is field 5 as a varint: it is kept as undeclared and
        // calendarType stays unset.
        { "calendarType as a varint", "08 01 10 02 18 00 20 00 28 53", ProtoError::Kind::missingRequiredField,
            "calendarType" },
        { "cut inside a value", "08 01 10 02 18 00 20 00 2A 05 53", ProtoError::Kind::malformedData, "" },
        { "cut inside a key", kMinimalSchedule + " 82", ProtoError::Kind::malformedData, "" },
        { "varint of eleven bytes", kMinimalSchedule + " 38 FF FF FF FF FF FF FF FF FF FF 01", ProtoError::Kind::malformedData, "" },
        { "field number 0", kMinimalSchedule + " 02 00", ProtoError::Kind::malformedData, "" },
        { "wire type 6", kMinimalSchedule + " 3E 00", ProtoError::Kind::malformedData, "" },
        { "wire type 7", kMinimalSchedule + " 3F 00", ProtoError::Kind::malformedData, "" },
        { "end-group outside a group", kMinimalSchedule + " 0C 08 01", ProtoError::Kind::malformedData, "" },
        { "cut inside an element", kMinimalSchedule + " FA 01 07 08 01 10 01 1A", ProtoError::Kind::malformedData, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = ProtoSchedule::parseFromData(hex(c.bytes));
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().kind, c.kind);
        // Looks for the name within the detail, since the detail may list more fields than the one
        // the case is about; zero bytes lack every required field, not just pid.
        EXPECT_NE(parsed.error().detail.find(c.detail), std::string::npos) << parsed.error().detail;
    }
}

TEST(ProtoMessageTest, BirthdayWithAnIncompleteReminderFailsAsAWhole)
{
    // The first reminder has all its eight bytes. The second has six and stops before
    // beforeMinutes (key 20), and that is enough to reject the whole birthday. The index in the
    // detail counts from 0.
    auto parsed = ProtoBirthday::parseFromData(
        hex("08 01 10 00 18 00 28 00 3A 03 61 62 63 6A 08 08 01 10 01 18 02 20 00 6A 06 08 02 10 01 18 02"));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().detail, "alarms[1].beforeMinutes");

    // Key 0A is field 1 with wire type 2, whereas pid is a varint with key 08. The field does not
    // count as pid, so pid is reported missing.
    auto calendar = ProtoCalendar::parseFromData(hex("0A 00 12 03 61 62 63 18 00 20 00"));
    ASSERT_FALSE(calendar);
    EXPECT_EQ(calendar.error().detail, "pid");
}

// A failed build leaves the builder as it was, so the caller can add what is missing and build
// again. A successful build hands the message over and leaves the builder empty.
TEST(ProtoMessageTest, BuildFailsOnMissingFieldsAndKeepsTheMessage)
{
    ProtoSchedule_Builder builder = minimalSchedule();
    builder.clearCalendarType().setTitle("t");
    auto failed = builder.build();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ProtoError::Kind::missingRequiredField);
    EXPECT_EQ(failed.error().detail, "calendarType");
    EXPECT_EQ(builder.title(), "t");

    auto built = builder.setCalendarType("L").build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->title(), "t");
    // The builder starts over after handing its message over.
    EXPECT_FALSE(builder.hasTitle());

    auto element = ProtoScheduleAlarm::builder().setPid(1).setScheduleId(1).setUserId(1).setAlarmId(2).build();
    ASSERT_FALSE(element);
    EXPECT_EQ(element.error().detail, "beforeMinutes");
    // buildPartial() skips the check for required fields, which makes it the way to obtain an
    // incomplete message.
    ProtoScheduleAlarm partial = ProtoScheduleAlarm::builder().setPid(1).buildPartial();
    EXPECT_FALSE(partial.isInitialized());
    // Adding an incomplete element is accepted. It is the schedule's own build() that looks into
    // its elements and fails.
    EXPECT_FALSE(minimalSchedule().addScheduleAlarms(partial).build());
}

// Fields a class does not declare survive being read and written, so data from a peer that knows
// more fields is not dropped. They are written by field number and not where they arrived.
TEST(ProtoMessageTest, UndeclaredFieldsAreKeptAndWrittenBackInFieldOrder)
{
    struct Case {
        std::string name;
        std::string input;
        std::string written;
    };
    // Field 34 with six bytes: a complete share with pid 1, scheduleId 1 and contactId 0.
    const std::string share = "92 02 06 08 01 28 01 30 00";
    // 98 02 is field 35 and A2 02 is field 36. 68 05 uses the number of title (13) but as a
    // varint, so it is kept as undeclared instead of becoming a title. In the last case, 58 09 is
    // field 11 inside a share; it stays in that element, whose length is therefore 08.
    const std::vector<Case> cases {
        { "field 35 after the lists", kMinimalSchedule + " " + share + " 98 02 07", kMinimalSchedule + " " + share + " 98 02 07" },
        { "field 35 first", "98 02 07 " + kMinimalSchedule + " " + share, kMinimalSchedule + " " + share + " 98 02 07" },
        { "36 before 35", kMinimalSchedule + " A2 02 01 41 98 02 07", kMinimalSchedule + " 98 02 07 A2 02 01 41" },
        { "declared number, other wire type", "08 01 10 02 18 00 20 00 2A 01 53 68 05",
            "08 01 10 02 18 00 20 00 2A 01 53 68 05" },
        { "inside an element", kMinimalSchedule + " 92 02 08 08 01 28 01 30 00 58 09",
            kMinimalSchedule + " 92 02 08 08 01 28 01 30 00 58 09" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = ProtoSchedule::parseFromData(hex(c.input));
        ASSERT_TRUE(parsed) << parsed.error().detail;
        EXPECT_EQ(toHex(parsed->data()), toHex(hex(c.written)));
        // The size has to include the undeclared fields, because writeTo demands a buffer of
        // exactly this size.
        EXPECT_EQ(parsed->serializedSize(), hex(c.written).size());
    }

    // 92 01 01 23 is the declared colour, field 18, with the text "#". 98 01 05 is field 19, which
    // the class does not declare, so both paths are used in one message.
    auto calendar = ProtoCalendar::parseFromData(hex("08 01 12 03 61 62 63 18 00 20 00 92 01 01 23 98 01 05"));
    ASSERT_TRUE(calendar);
    EXPECT_TRUE(calendar->hasUndeclaredFields());
    EXPECT_EQ(calendar->color(), "#");
    EXPECT_EQ(toHex(calendar->data()), toHex(hex("08 01 12 03 61 62 63 18 00 20 00 92 01 01 23 98 01 05")));
}

TEST(ProtoMessageTest, ListsKeepArrivalOrderAndLaterValuesWin)
{
    const std::string alarmRecord = "82 02 0A 08 01 20 01 28 01 30 02 38 0A";
    // title (key 6A) arrives twice, first "a" and then "b". The two exceptions are separated by an
    // alarm record, which must neither end their list nor change its order.
    auto parsed = ProtoSchedule::parseFromData(hex(kMinimalSchedule + " 6A 01 61 FA 01 07 08 01 10 01 1A 01 30 " + alarmRecord
        + " FA 01 07 08 02 10 01 1A 01 31 6A 01 62"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->title(), "b");
    auto exceptions = parsed->scheduleExceptionsList();
    ASSERT_EQ(exceptions.size(), 2u);
    EXPECT_EQ(exceptions[0].excepDate(), "0");
    EXPECT_EQ(exceptions[1].excepDate(), "1");
    EXPECT_EQ(parsed->scheduleExceptionsAtIndex(1).pid(), 2);
    EXPECT_EQ(parsed->scheduleAlarmsList().size(), 1u);
    // There is one alarm, so index 1 is just past the end; the getter throws instead of reading
    // beyond the list.
    EXPECT_THROW(parsed->scheduleAlarmsAtIndex(1), std::out_of_range);

    ProtoBirthday_Builder birthday = minimalBirthday();
    // The pids 7 and 8 identify the reminders after the trip through bytes.
    birthday.addAlarms(birthdayAlarm(7)).addAlarms(birthdayAlarm(8));
    auto reread = ProtoBirthday::parseFromData(birthday.build().value().data());
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->alarmsList().size(), 2u);
    EXPECT_EQ(reread->alarmsAtIndex(0).pid(), 7);
    EXPECT_EQ(reread->alarmsAtIndex(1).pid(), 8);
}

// A field set in the other message replaces the builder's, a field it does not set leaves the
// builder's alone, and list elements are added at the end.
TEST(ProtoMessageTest, MergingAppendsListsAndReplacesSetFields)
{
    ProtoSchedule_Builder builder = minimalSchedule();
    builder.addScheduleAlarms(alarm(1));
    builder.mergeFrom(ProtoSchedule::defaultInstance());
    // The snapshot is taken from a clone because building empties a builder, and this one still
    // has merges to come.
    EXPECT_EQ(toHex(builder.clone().buildPartial().data()),
        toHex(minimalSchedule().addScheduleAlarms(alarm(1)).buildPartial().data()));

    // Leads to alarms 1, 2 and 3: the builder's own first, then the two merged ones in their
    // order. pid and title are taken over from here.
    ProtoSchedule other = minimalSchedule().setPid(9).setTitle("x").addScheduleAlarms(alarm(2)).addScheduleAlarms(alarm(3)).build().value();
    builder.mergeFrom(other);
    auto merged = builder.build();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->pid(), 9);
    EXPECT_EQ(merged->calendarId(), 2);
    EXPECT_EQ(merged->title(), "x");
    auto alarms = merged->scheduleAlarmsList();
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[0].beforeMinutes(), 1);
    EXPECT_EQ(alarms[1].beforeMinutes(), 2);
    EXPECT_EQ(alarms[2].beforeMinutes(), 3);

    // Bytes merge the same way, and bad bytes change nothing.
    ProtoSchedule_Builder fromBytes = minimalSchedule();
    fromBytes.addScheduleAlarms(alarm(1));
    // The result is an error that is empty on success, so false means the merge worked.
    EXPECT_FALSE(fromBytes.mergeFromData(other.data()));
    EXPECT_EQ(fromBytes.scheduleAlarmsList().size(), 3u);
    // A title announced with five bytes but holding one. The merge has to fail before anything
    // changes, which the unchanged alarm count and title confirm.
    EXPECT_TRUE(fromBytes.mergeFromData(hex("6A 05 41")));
    EXPECT_EQ(fromBytes.scheduleAlarmsList().size(), 3u);
    EXPECT_EQ(fromBytes.title(), "x");

    // Replacing keeps the position and the length of the list. Clearing the exceptions must not
    // touch the alarms, whose first entry is read right after.
    fromBytes.replaceScheduleAlarmsAtIndex(0, alarm(5)).clearScheduleExceptionsList();
    EXPECT_EQ(fromBytes.scheduleAlarmsAtIndex(0).beforeMinutes(), 5);
    fromBytes.clearScheduleAlarmsList();
    EXPECT_TRUE(fromBytes.scheduleAlarmsList().empty());
}

// Invalid text does not make parsing fail. The field counts as set but reads as empty, so a
// required text such as excepDate still satisfies the check for required fields.
TEST(ProtoMessageTest, TextThatIsNotUtf8ReadsAsSetAndEmpty)
{
    // C3 opens a two-byte UTF-8 sequence. 28 cannot continue it, so the title is invalid, while A9
    // can, so the location is kept.
    auto parsed = ProtoSchedule::parseFromData(hex(kMinimalSchedule + " 6A 02 C3 28 72 02 C3 A9"));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->hasTitle());
    EXPECT_EQ(parsed->title(), "");
    EXPECT_EQ(parsed->location(), "\xC3\xA9");
    // The invalid bytes are not preserved: the title is written back with length 0.
    EXPECT_EQ(toHex(parsed->data()), toHex(hex(kMinimalSchedule + " 6A 00 72 02 C3 A9")));

    // FF never occurs in UTF-8. Only the date inside the element is emptied; the element itself
    // stays in the list.
    auto element = ProtoSchedule::parseFromData(hex(kMinimalSchedule + " FA 01 07 08 01 10 01 1A 01 FF"));
    ASSERT_TRUE(element);
    EXPECT_TRUE(element->scheduleExceptionsAtIndex(0).hasExcepDate());
    EXPECT_EQ(element->scheduleExceptionsAtIndex(0).excepDate(), "");
}

// A message without any values can be read freely: each getter returns its default and the size is
// 0. It does not count as initialized, because required fields are missing.
TEST(ProtoMessageTest, DefaultInstanceAndClearedFields)
{
    const ProtoSchedule& empty = ProtoSchedule::defaultInstance();
    EXPECT_FALSE(empty.hasPid());
    EXPECT_EQ(empty.pid(), 0);
    EXPECT_EQ(empty.title(), "");
    EXPECT_TRUE(empty.scheduleSharesList().empty());
    EXPECT_FALSE(empty.isInitialized());
    EXPECT_EQ(empty.serializedSize(), 0u);
    EXPECT_FALSE(ProtoScheduleShare::defaultInstance().isInitialized());
    EXPECT_FALSE(ProtoNote().hasPid());
    EXPECT_FALSE(ProtoBirthday::defaultInstance().hasBid());
    EXPECT_EQ(ProtoCalendar::defaultInstance().color(), "");

    ProtoSchedule_Builder builder = minimalSchedule();
    // Clearing removes the field instead of setting it to its default, so no title key is left in
    // the bytes below.
    builder.setTitle("abc").clearTitle();
    EXPECT_FALSE(builder.hasTitle());
    EXPECT_EQ(builder.title(), "");
    EXPECT_EQ(toHex(builder.build().value().data()), toHex(hex(kMinimalSchedule)));
}

TEST(ProtoMessageTest, WritesOnlyIntoABufferOfExactlyItsSize)
{
    ProtoSchedule message = minimalSchedule().setTitle("abc").build().value();
    // The 11 bytes of the minimal schedule plus key, length and three characters of the title.
    ASSERT_EQ(message.serializedSize(), 16u);
    // One byte too few, one too many, and the exact size. The filler EE makes any write into a
    // refused buffer visible.
    Bytes small(15, 0xEE), large(17, 0xEE), exact(16, 0xEE);
    // A larger buffer is refused as well as a smaller one, so callers have to size the buffer with
    // serializedSize().
    EXPECT_FALSE(message.writeTo(small));
    EXPECT_FALSE(message.writeTo(large));
    EXPECT_EQ(small, Bytes(15, 0xEE));
    ASSERT_TRUE(message.writeTo(exact));
    EXPECT_EQ(toHex(exact), toHex(hex(kMinimalSchedule + " 6A 03 61 62 63")));

    // Copies share the one handed-over message.
    ProtoSchedule copy = message;
    EXPECT_EQ(copy.data(), message.data());
}

}
}
