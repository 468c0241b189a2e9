/*
 * Runs the calendar, note, birthday and schedule sources against real database files and a test
 * server, then compares what each sync left in the rows, in the server's items and in the item
 * cache. A typical test seeds rows through the managers, syncs once so that the row and the
 * server's item are tied together, changes one side or both, syncs again and reads the outcome
 * with plain SQL and the list of received commands. A source's first sync is a slow one, so tests
 * that need a two-way sync spend one beforehand. Birthdays live in a database of their own, which
 * is why helpers choose a connection by table name. Tests that cover several kinds of record run
 * one scenario over a table of callables, and a second fixture hands single items to a source with
 * no server at all.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "notes/NoteManager.h"
#include "platform/kits/LocalNotifications.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/BirthdaySyncSource.h"
#include "sync/CalendarSyncSource.h"
#include "sync/DataConverter.h"
#include "sync/RowVersions.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/TodoSyncSource.h"
#include "tests/sync/SyncSourceTest.h"

#include <fstream>
#include <map>
#include <set>

namespace daymark {
namespace {

using test::base64;
using test::messageBytes;
using test::parseMessage;

// The name a source is registered under is also its key in the server's state, as in
// state["sources"][kUser][kNotes], so both sides must use these same strings.
constexpr const char* kCalendars = "calendarDaymark";
constexpr const char* kNotes = "noteDaymark";
constexpr const char* kBirthdays = "birth";
constexpr const char* kSchedules = "Daymark";
// In milliseconds: it passes through dateFromMilliSecond for records and goes unconverted into the
// created and modified columns where a test inserts a row by SQL.
constexpr std::int64_t kNow = 1356055200000;

// The overloads turn a record into the bytes an item carries, using the same converter the tests
// decode with. Sharing one name lets the per-kind callables below differ in nothing but how they
// load the record.
std::string bytesOf(const Calendar& calendar)
{
    return messageBytes(DataConverter::ProtoCalendarFromCalendar(calendar));
}

std::string bytesOf(const Note& note)
{
    return messageBytes(DataConverter::ProtoNoteFromNote(note));
}

std::string bytesOf(const Birthday& birthday)
{
    return messageBytes(DataConverter::ProtoBirthdayFromBirthday(birthday));
}

std::string bytesOf(const Schedule& schedule)
{
    return messageBytes(DataConverter::ProtoScheduleFromSchedule(schedule));
}

// Passed to received() and to the server readers as the way to name an item. Undecodable bytes
// give a marker text instead of a failure, so a broken item shows up in the compared list; a
// record without a title gives an empty string.
std::string titleOfSchedule(const std::string& bytes)
{
    auto message = parseMessage<ProtoSchedule>(bytes);
    return message ? DataConverter::ScheduleFromPBSchedule(*message)->title.value_or("") : "(undecodable)";
}

std::string titleOfCalendar(const std::string& bytes)
{
    auto message = parseMessage<ProtoCalendar>(bytes);
    return message ? DataConverter::CalendarFromPBCalendar(*message)->title.value_or("") : "(undecodable)";
}

std::string titleOfNote(const std::string& bytes)
{
    auto message = parseMessage<ProtoNote>(bytes);
    return message ? DataConverter::NoteFromPBNote(*message)->title.value_or("") : "(undecodable)";
}

std::string nameOfBirthday(const std::string& bytes)
{
    auto message = parseMessage<ProtoBirthday>(bytes);
    return message ? DataConverter::BirthdayFromPBBirthday(*message)->name.value_or("") : "(undecodable)";
}

// Sets no sync state and no owner. That suits a note played as coming from the server; a uuid of
// "" is what seedNote passes to have one made.
std::shared_ptr<Note> note(const std::string& title, const std::string& uuid)
{
    auto n = std::make_shared<Note>();
    n->title = title;
    n->uuid = uuid;
    n->created = dateFromMilliSecond(kNow);
    n->modified = dateFromMilliSecond(kNow);
    return n;
}

// Sets no sync state, so a test that stores the result as a local addition must set "N" first.
// Each entry of minutes becomes one reminder, and an empty list gives a birthday without any.
std::shared_ptr<Birthday> birthday(const std::string& name, const std::string& uuid, std::vector<std::int32_t> minutes)
{
    auto b = std::make_shared<Birthday>();
    b->name = name;
    b->uuid = uuid;
    b->birthdayDateTime = dateFromMilliSecond(631152000000);
    // Leaves exactly the reminders asked for, whatever a new Birthday starts with.
    b->alarms.clear();
    for (auto m : minutes)
        b->alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(m));
    return b;
}

// Holds the managers the tests edit the stores with, beside the sources that open the same stores
// during a sync. Tests change rows through the managers or by SQL between syncs and never while
// one runs.
class StoreSyncSourcesTest : public test::SyncSourceTest {
protected:
    void SetUp() override
    {
        SyncSourceTest::SetUp();
        // Every test gets all four sources registered, but a source takes part only when the test
        // syncs it by name, so one kind can be synced while the rows of another stay untouched.
        for (const char* name : { kCalendars, kNotes, kBirthdays, kSchedules })
            addSource(name);
    }

    // A calendar made on the device ("N"); its id.
    std::uint64_t seedCalendar(const std::string& title, std::uint64_t ownerId = 1001)
    {
        Calendar calendar;
        calendar.title = title;
        calendar.ownerId = ownerId;
        // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and
        // so cannot be used in one that returns an id. The id is read after the creation, which
        // fills it in.
        EXPECT_TRUE(manager.createCalendar(calendar));
        return calendar.ID;
    }

    // A schedule with one alarm and its stored instances under a calendar.
    std::uint64_t seedSchedule(const char* title, std::uint64_t calendarId)
    {
        auto s = schedule(title, calendarId);
        auto alarm = std::make_shared<Alarm>();
        alarm->beforeMinutes = 10;
        s->scheduleAlarm.push_back(alarm);
        EXPECT_TRUE(manager.createSchedule(*s));
        // Comes after createSchedule, since the expansion works on the stored schedule and its ID.
        // Tests count the rows in schedule_instance to see whether instances go or stay with their
        // schedule.
        EXPECT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*s, 1));
        return s->ID;
    }

    // A note made on the device ("N", a uuid of its own); its id.
    std::uint64_t seedNote(const std::string& title)
    {
        auto n = note(title, "");
        EXPECT_TRUE(notes.createNote(*n));
        // The note is looked up again by the uuid that createNote put into it, which also proves
        // that it was stored. When it is not found, the test is marked failed and the id is 0.
        auto stored = notes.findNoteByUUID(n->uuid.value_or(""));
        EXPECT_TRUE(stored);
        return stored ? stored->ID : 0;
    }

    // Reads the birthday database by its path, apart from the manager's connection, so it sees
    // what has really been written to the file.
    std::vector<std::string> plugins(const std::string& sql) { return column(documentsFile("plugins.sqlite"), sql); }
    void runPlugins(const std::string& sql)
    {
        // Writes over the manager's own connection. The ASSERT leaves only this lambda: a failed
        // statement marks the test failed, but the caller goes on.
        pluginData.dbManager().inDatabase([&](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate(sql)) << sql; });
    }

    // A birthday made on the device ("N", one reminder); its id.
    std::uint64_t seedBirthday(const std::string& name)
    {
        // The uuid is derived from the name, "Ann" giving "BD-Ann", so seeds within one test need
        // different names to be different records.
        auto b = birthday(name, "BD-" + name, { 60 });
        b->syncState = "N";
        EXPECT_TRUE(pluginData.createBirthday(*b));
        return b->ID;
    }

    // A statement on the database that holds the table.
    void runOn(const std::string& table, const std::string& sql)
    {
        // Birthdays are in plugins.sqlite and the other tables in the main database, so the same
        // SQL text has to be sent to different files.
        if (table == "birthday")
            runPlugins(sql);
        else
            run({ sql });
    }

    // What the expression gives for the row `id` of the table.
    std::string valueOf(const std::string& table, const std::string& what, std::uint64_t id)
    {
        // The expression is pasted into the statement as it stands, so callers can pass a column
        // or a call such as ifnull(...). "(none)" means that no row has this id, which keeps a
        // missing row apart from an empty value.
        std::string sql = "SELECT " + what + " FROM " + table + " WHERE id=" + std::to_string(id);
        auto values = table == "birthday" ? plugins(sql) : query(sql);
        return values.empty() ? "(none)" : values.front();
    }

    // NULL is turned into the text 'NULL' because it is a meaningful state here: a note taken from
    // the server is in step with no state at all, and that must not look like the "(none)" of a
    // missing row.
    std::string state(const std::string& table, std::uint64_t id)
    {
        return valueOf(table, "ifnull(sync_state, 'NULL')", id);
    }

    // Each kind of record, with what the tests do with it.
    struct Kind {
        const char* source;
        const char* table;
        const char* titleColumn;
        // The source's table in the item cache.
        const char* cacheTable;
        // Runs one sync in the mode the session settles on by itself; the tests that force a mode
        // use a table of their own whose callable takes one.
        std::function<int()> sync;
        std::function<std::uint64_t(const std::string&)> seed;
        // The stored row under another title, as another device sends it.
        std::function<std::string(std::uint64_t, const std::string&)> theirs;
        // Deletes as a user would, through the manager, so that the next sync has a deletion to
        // send.
        std::function<bool(std::uint64_t)> remove;
        std::function<std::string(const std::string&)> describe;
    };
    std::vector<Kind> everyKind()
    {
        // The callables capture nothing but the fixture, so the returned table stays usable for
        // the whole test after this function has ended.
        return {
            { kSchedules, "schedule", "title", "schedule", [&] { return sync<ScheduleSyncSource>(kSchedules); },
                [&](const std::string& title) {
                    // Made without an alarm or expanded instances, unlike seedSchedule: the tests
                    // over every kind look at titles, states and items alone.
                    auto s = schedule(title.c_str());
                    EXPECT_TRUE(manager.createSchedule(*s));
                    return s->ID;
                },
                [&](std::uint64_t id, const std::string& title) {
                    // The change is made to a loaded copy that is never saved, so the row here
                    // keeps its title while the bytes carry the other device's. The uuid stays the
                    // same, which is what makes both the same record.
                    auto s = manager.findFullSchedule(id);
                    s->title = title;
                    return bytesOf(*s);
                },
                [&](std::uint64_t id) { return manager.removeSchedule(id); }, titleOfSchedule },
            { kCalendars, "calendar", "title", "calendar", [&] { return sync<CalendarSyncSource>(kCalendars); },
                [&](const std::string& title) { return seedCalendar(title); },
                [&](std::uint64_t id, const std::string& title) {
                    auto calendar = manager.findCalendar(id);
                    calendar->title = title;
                    // The other device's calendar claims to be the primary one, so that the
                    // conflict test can see a copy made from it lose that flag.
                    calendar->setPrimary(true);
                    return bytesOf(*calendar);
                },
                [&](std::uint64_t id) { return manager.removeCalendar(id); }, titleOfCalendar },
            { kNotes, "note", "title", "todo", [&] { return sync<TodoSyncSource>(kNotes); },
                [&](const std::string& title) { return seedNote(title); },
                [&](std::uint64_t id, const std::string& title) {
                    auto note = notes.findNote(id);
                    note->title = title;
                    return bytesOf(*note);
                },
                [&](std::uint64_t id) { return notes.removeNote(id); }, titleOfNote },
            { kBirthdays, "birthday", "name", "birthday", [&] { return sync<BirthdaySyncSource>(kBirthdays); },
                [&](const std::string& name) { return seedBirthday(name); },
                [&](std::uint64_t id, const std::string& name) {
                    // Loads the full birthday, since the bytes stand for the whole record and
                    // reminders missing from them would be a second difference beside the name.
                    auto birthday = pluginData.findFullBirthdayById(id);
                    birthday->name = name;
                    return bytesOf(*birthday);
                },
                [&](std::uint64_t id) { return pluginData.removeBirthdayById(id); }, nameOfBirthday },
        };
    }

    // An item's key on this side is the row's id in decimal, so the same text serves in SQL and in
    // the expected commands.
    static std::string key(std::uint64_t id) { return std::to_string(id); }

    NoteManager notes;
    PluginDataManager pluginData;
};

// The server deletes the calendar's item and the sync must clear four tables for it: the calendar,
// its schedules, their instances and their alarms. A second calendar with a schedule of its own
// shows that nothing beyond the deleted calendar is touched.
TEST_F(StoreSyncSourcesTest, AnIncomingCalendarDeletionTakesItsSchedulesWithTheirInstancesAndAlarms)
{
    auto work = seedCalendar("Work"), home = seedCalendar("Home");
    auto s1 = seedSchedule("standup", work), s2 = seedSchedule("review", work), kept = seedSchedule("dinner", home);
    std::string filed = "(" + key(s1) + "," + key(s2) + ")";
    ASSERT_GT(count("schedule_instance WHERE schedule_id IN " + filed), 0);
    // One alarm for each of the two filed schedules. Checking the rows before the deletion keeps
    // the later zero counts from passing on tables that were empty all along.
    ASSERT_EQ(count("schedule_alarm WHERE schedule_id IN " + filed), 2);
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);

    // The server's id for the row exists only after a sync has sent it, so it can be looked up no
    // earlier than here.
    std::string guid = guidOf(kCalendars, key(work));
    ASSERT_FALSE(guid.empty());
    server.serverDelete(kUser, kCalendars, guid);
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    EXPECT_EQ(reportStatus("Client", "Delete"), 200);
    EXPECT_EQ(count("calendar WHERE id=" + key(work)), 0);
    EXPECT_EQ(count("schedule WHERE id IN " + filed), 0);
    EXPECT_EQ(count("schedule_instance WHERE schedule_id IN " + filed), 0);
    EXPECT_EQ(count("schedule_alarm WHERE schedule_id IN " + filed), 0);
    EXPECT_EQ(count("calendar WHERE id=" + key(home)), 1);
    EXPECT_EQ(count("schedule WHERE id=" + key(kept)), 1);
    EXPECT_GT(count("schedule_instance WHERE schedule_id=" + key(kept)), 0);
}

// A schedule names its calendar twice, by row id and by uuid. The row id means nothing until the
// calendar exists here, so the arriving calendar has to find its schedules by uuid and write its
// own new id into them.
TEST_F(StoreSyncSourcesTest, ACalendarArrivingAfterItsSchedulesGivesThemItsId)
{
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    // Filed under calendar id 77 and uuid CAL-LATE. After the calendar arrives, calendar_id must
    // have changed from 77 to the id of the new row.
    auto early = schedule("came first", 77);
    early->calendarUuid = "CAL-LATE";
    ASSERT_TRUE(manager.createSchedule(*early));

    Calendar late;
    late.title = "Late";
    late.uuid = "CAL-LATE";
    server.serverAdd(kUser, kCalendars, base64(bytesOf(late)));
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    std::string id = first("SELECT id FROM calendar WHERE uuid='CAL-LATE'");
    EXPECT_EQ(first("SELECT calendar_id FROM schedule WHERE id=" + key(early->ID)), id);
    ASSERT_EQ(report.getItemReportCount("Client", "Add"), 1);
    // The key reported for an added item is the new row's id and not the server's, which is how
    // the server learns what to call the item from then on. The status 201 says that it was added,
    // where 200 would stand for a change.
    EXPECT_EQ(report.getItemReport("Client", "Add", 0)->key, id);
    EXPECT_EQ(report.getItemReport("Client", "Add", 0)->status, 201);

    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    EXPECT_TRUE(received(titleOfCalendar).empty()) << "the server's calendar is in step";
}

// The counterpart of an incoming deletion: here the calendar was deleted on this side and the
// server merely confirms it, so the sync removes the marked calendar row and must leave its
// schedules and their instances in place.
TEST_F(StoreSyncSourcesTest, ASentCalendarDeletionTakenByTheServerDeletesOnlyTheCalendar)
{
    auto work = seedCalendar("Work");
    auto filed = seedSchedule("standup", work);
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    ASSERT_EQ(state("calendar", work), "O");
    ASSERT_TRUE(manager.removeCalendar(work));

    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    // An entry reads as command, key and description, with "-" in the last place for a deletion,
    // which names no record.
    EXPECT_EQ(received(titleOfCalendar), (std::vector<std::string> { "Delete " + key(work) + " -" }));
    EXPECT_EQ(reportStatus("Server", "Delete"), 200);
    EXPECT_EQ(count("calendar WHERE id=" + key(work)), 0);
    EXPECT_EQ(count("schedule WHERE id=" + key(filed)), 1) << "the schedule source sends its own deletions";
    EXPECT_GT(count("schedule_instance WHERE schedule_id=" + key(filed)), 0);
}

// A row that cannot become an item must not stop the session: the sync still returns 0, the other
// calendar goes out, and the log names the row left behind.
TEST_F(StoreSyncSourcesTest, ACalendarWithoutTitleIsSkippedAndTheRestGoesThrough)
{
    // Spends the slow first sync, so that the new row goes out below as "Add"; in a slow sync it
    // would be listed as "Replace".
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    auto titled = seedCalendar("Titled"), untitled = seedCalendar("soon untitled");
    run({ "UPDATE calendar SET title=NULL WHERE id=" + key(untitled) });
    ASSERT_EQ(sync<CalendarSyncSource>(kCalendars), 0);
    EXPECT_EQ(received(titleOfCalendar), (std::vector<std::string> { "Add " + key(titled) + " Titled" }));
    EXPECT_EQ(state("calendar", titled), "O");
    // The skipped row keeps its "N": only a row the server has taken may be marked as in step,
    // otherwise this one would count as sent although the server never had it.
    EXPECT_EQ(state("calendar", untitled), "N");
    EXPECT_NE(logText().find("[calendarDaymark] item " + key(untitled) + " skipped"), std::string::npos);
}

// Every row is an item, whoever owns it: a slow sync sends rows of
// another account left in the database.
TEST_F(StoreSyncSourcesTest, RowsOfAnotherOwnerAreItemsToo)
{
    // The three rows get their foreign owner in three ways: the calendar through its seed, the
    // note by SQL afterwards, and the birthday on the record before it is stored.
    auto calendar = seedCalendar("Stranger's", 999);
    auto noteId = seedNote("stranger's note");
    run({ "UPDATE note SET owner_id=999 WHERE id=" + key(noteId) });
    auto b = birthday("Stranger", "BD-999", {});
    b->ownerId = 999;
    b->syncState = "N";
    ASSERT_TRUE(pluginData.createBirthday(*b));

    struct Case {
        const char* name;
        std::function<int()> sync;
        std::function<std::string(const std::string&)> describe;
        std::string expected;
        const char* constructionLine;
    };
    // Each kind is synced for the first time here, so the mode is slow and the items go out as
    // "Replace" even though the rows are new.
    std::vector<Case> cases {
        { "calendar", [&] { return sync<CalendarSyncSource>(kCalendars); }, titleOfCalendar,
            "Replace " + key(calendar) + " Stranger's", "CalendarDaymarkSyncSource database setted in: " },
        { "note", [&] { return sync<TodoSyncSource>(kNotes); }, titleOfNote,
            "Replace " + key(noteId) + " stranger's note", "TodoSyncSource database setted in: " },
        { "birthday", [&] { return sync<BirthdaySyncSource>(kBirthdays); }, nameOfBirthday,
            "Replace " + key(b->ID) + " Stranger", "BirthdaySyncSource database setted in: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.sync(), 0);
        EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
        EXPECT_EQ(received(c.describe), (std::vector<std::string> { c.expected }));
        EXPECT_NE(logText().find(std::string(c.constructionLine) + world().cachesPath() + "/signatures.sql"),
            std::string::npos);
    }
    EXPECT_EQ(column(cachesFile("signatures.sql"), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
        (std::vector<std::string> { "birthday", "calendar", "todo" }));
}

// A row just written by the sync must not look like a local change, or it would go back to the
// server with the next session. The third sync proves this by running two-way and sending nothing.
TEST_F(StoreSyncSourcesTest, ANoteFromTheServerIsNotSentBack)
{
    ASSERT_EQ(sync<TodoSyncSource>(kNotes), 0);
    server.serverAdd(kUser, kNotes, base64(bytesOf(*note("from the server", "NOTE-1"))));
    ASSERT_EQ(sync<TodoSyncSource>(kNotes), 0);
    std::string id = first("SELECT id FROM note WHERE uuid='NOTE-1'");
    EXPECT_EQ(state("note", std::stoull(id)), "NULL") << "no sync state: in step";
    ASSERT_EQ(report.getItemReportCount("Client", "Add"), 1);
    EXPECT_EQ(report.getItemReport("Client", "Add", 0)->key, id);

    ASSERT_EQ(sync<TodoSyncSource>(kNotes), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(totals, (std::vector<int> { 1, 0 }));
    EXPECT_TRUE(received(titleOfNote).empty());
}

// The uuid is chosen to break a statement it is pasted into: WHERE uuid='x' OR '1'='1' would match
// every note. If that happened, the Replace would retitle "a" and "b" as well, so the whole list
// of titles and the states of both notes are compared.
TEST_F(StoreSyncSourcesTest, ServerTextsAreStoredAsSentAndTouchNoOtherRow)
{
    auto a = seedNote("a"), b = seedNote("b");
    ASSERT_EQ(sync<TodoSyncSource>(kNotes), 0);
    const std::string hostile = "x' OR '1'='1";
    std::string guid = server.serverAdd(kUser, kNotes, base64(bytesOf(*note("Tom's", hostile))));
    ASSERT_EQ(sync<TodoSyncSource>(kNotes), 0);
    server.serverReplace(kUser, kNotes, guid, base64(bytesOf(*note("Tom's again", hostile))));
    ASSERT_EQ(sync<TodoSyncSource>(kNotes), 0);
    EXPECT_EQ(reportStatus("Client", "Replace"), 200);

    EXPECT_EQ(query("SELECT title FROM note ORDER BY id"), (std::vector<std::string> { "a", "b", "Tom's again" }));
    // The doubled quote is SQL's way of writing one quote inside a text; the stored uuid must come
    // back character for character.
    EXPECT_EQ(query("SELECT uuid FROM note WHERE title='Tom''s again'"), (std::vector<std::string> { hostile }));
    EXPECT_EQ(state("note", a), "O");
    EXPECT_EQ(state("note", b), "O");
}

// A local deletion passes through two stages: the row is first marked "D" and kept, so that the
// next sync has something to send, and is removed for good once the server has confirmed it. The
// reminders must be gone at the end too.
TEST_F(StoreSyncSourcesTest, ADeletedBirthdayIsSentAsADeletionAndThenGoneWithItsReminders)
{
    auto b = birthday("Ann", "BD-ANN", { 0, 1440 });
    b->syncState = "N";
    ASSERT_TRUE(pluginData.createBirthday(*b));
    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    ASSERT_EQ(state("birthday", b->ID), "O");
    ASSERT_TRUE(pluginData.removeBirthdayById(b->ID));
    // The mark is what the next sync lists as a deletion. If the row were removed at once, its key
    // would be lost and the server would keep the item.
    ASSERT_EQ(state("birthday", b->ID), "D");
    // A reminder row left behind by an older version.
    runPlugins("INSERT INTO plugin_alarm (plugin, plugin_id, before_minutes) VALUES (1, " + key(b->ID) + ", 60)");

    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    EXPECT_EQ(totals, (std::vector<int> { 1, 1 })) << "the deletion-marked row is listed";
    EXPECT_EQ(received(nameOfBirthday), (std::vector<std::string> { "Delete " + key(b->ID) + " -" }));
    EXPECT_EQ(reportStatus("Server", "Delete"), 200);
    EXPECT_EQ(plugins("SELECT count(*) FROM birthday"), (std::vector<std::string> { "0" }));
    // The table plugin_alarm is keyed by a plugin number and a row id, and birthday reminders are
    // stored under plugin 1. The count covers the stray reminder inserted above as well.
    EXPECT_EQ(plugins("SELECT count(*) FROM plugin_alarm WHERE plugin=1"), (std::vector<std::string> { "0" }));
}

// A birthday store that cannot be read (its table's root page zeroed
// after the start's check) is never taken for an empty one: in every mode
// the sync sends nothing of it, writes nothing into it, and the server
// keeps every birthday.
TEST_F(StoreSyncSourcesTest, ABirthdayStoreThatCannotBeReadIsNeverTakenForAnEmptyOne)
{
    // Three birthdays are brought to the server first, so that a store wrongly read as empty would
    // show itself as lost items there.
    for (const char* name : { "Ann", "Bo", "Cy" })
        seedBirthday(name);
    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    auto onServer = [&] {
        // Held in a local while the pointer into its contents is in use.
        Value state = server.state();
        const ValueDictionary* items = state["sources"][kUser][kBirthdays]["items"].dictionary();
        return items ? items->size() : 0u;
    };
    ASSERT_EQ(onServer(), 3u);
    const std::string path = documentsFile("plugins.sqlite");
    // Both values are read while the file is still intact, since the damage below depends on
    // knowing where the table begins.
    const std::int64_t root = std::stoll(plugins("SELECT rootpage FROM sqlite_master WHERE name = 'birthday'").at(0));
    const std::int64_t pageSize = std::stoll(plugins("PRAGMA page_size").at(0));
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        // Moves everything from the write-ahead log into the main file and empties the log.
        // Otherwise a newer copy of the page in the log could be read in place of the zeroed one,
        // and the table would still look healthy.
        ASSERT_TRUE(db.executeStatements("PRAGMA wal_checkpoint(TRUNCATE)"));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers its pages from 1, so page n begins at (n - 1) * pageSize: with pages of
        // 4096 bytes, root page 5 begins at byte 16384.
        file.seekp(static_cast<std::streamoff>((root - 1) * pageSize));
        // A page of zeros has no valid b-tree page type, so reading the table gives an error and
        // not an empty result. The other pages, the schema among them, stay readable.
        file.write(std::string(static_cast<std::size_t>(pageSize), '\0').data(), pageSize);
        file.close();
        // A write of another connection: the store's own connection reads
        // the file anew.
        ASSERT_TRUE(db.executeUpdate("INSERT INTO car (description) VALUES ('刷新')"));
    }
    // SYNC_NONE leaves the choice of mode to the session. The refreshes matter most: one replaces
    // the server's items with the rows here, the other replaces the rows here, so an unreadable
    // store taken as empty would do harm in either direction.
    for (int mode : { SYNC_NONE, SYNC_SLOW, SYNC_REFRESH_FROM_CLIENT, SYNC_REFRESH_FROM_SERVER }) {
        SCOPED_TRACE(mode);
        EXPECT_NE(sync<BirthdaySyncSource>(kBirthdays, mode), 0);
        EXPECT_EQ(received(nameOfBirthday), std::vector<std::string> {}) << "nothing sent, no deletion";
        EXPECT_EQ(onServer(), 3u);
        EXPECT_NE(logText().find("the table birthday "), std::string::npos) << "the log says why";
    }
}

// Unlike a note, a birthday taken from the server is marked "O". Both reminders, at 0 and 1440
// minutes, are stored with it, and the last sync must find nothing to send back.
TEST_F(StoreSyncSourcesTest, AnIncomingBirthdayIsStoredInStepWithBothReminders)
{
    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    server.serverAdd(kUser, kBirthdays, base64(bytesOf(*birthday("Bo", "BD-BO", { 0, 1440 }))));
    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    std::string id = plugins("SELECT id FROM birthday WHERE uuid='BD-BO'").at(0);
    EXPECT_EQ(state("birthday", std::stoull(id)), "O");
    EXPECT_EQ(plugins("SELECT before_minutes FROM plugin_alarm WHERE plugin=1 AND plugin_id=" + id
                  + " ORDER BY before_minutes"),
        (std::vector<std::string> { "0", "1440" }));
    EXPECT_EQ(reportStatus("Client", "Add"), 201);
    EXPECT_TRUE(LocalNotificationCenter::shared().scheduledLocalNotifications().empty())
        << "the plug-in reminders register them from the stored rows";

    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    EXPECT_TRUE(received(nameOfBirthday).empty());
}

// 3000000000 is larger than 2147483647, the highest signed 32-bit number, and would turn into
// -1294967296 if squeezed into one. The key has to survive both ways: out with the item, and back
// in the server's deletion, which must find the same row.
TEST_F(StoreSyncSourcesTest, ABirthdayIdAbove32BitsKeepsItsKey)
{
    // Inserted by SQL because the test has to choose the id; the manager would hand out the next
    // free one.
    runPlugins("INSERT INTO birthday (id, created, modified, birthday, sync_state, name, uuid) VALUES (3000000000, "
        + std::to_string(kNow) + ", " + std::to_string(kNow) + ", 631152000000, 'N', 'Big', 'BD-BIG')");
    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    EXPECT_EQ(received(nameOfBirthday), (std::vector<std::string> { "Replace 3000000000 Big" }));
    EXPECT_EQ(state("birthday", 3000000000), "O");

    std::string guid = guidOf(kBirthdays, "3000000000");
    ASSERT_FALSE(guid.empty());
    server.serverDelete(kUser, kBirthdays, guid);
    ASSERT_EQ(sync<BirthdaySyncSource>(kBirthdays), 0);
    EXPECT_EQ(reportStatus("Client", "Delete"), 200);
    EXPECT_EQ(plugins("SELECT count(*) FROM birthday"), (std::vector<std::string> { "0" }));
}

// Calendars, notes and birthdays after a session killed once the server had
// taken their items: an edit made then survives the slow sync against a
// server that matches by content (which sends its older copy back), the
// row left as it was is matched rather than added again, the older copy
// goes with the next sync and the one after it exchanges nothing.
TEST_F(StoreSyncSourcesTest, AnEditOfEveryKindAfterAKilledSessionWinsAndTheSidesSettle)
{
    // The callable takes the mode here, and schedules are left out of the table.
    struct Case {
        const char* source;
        const char* table;
        const char* titleColumn;
        std::function<int(int)> sync;
        std::function<std::uint64_t(const std::string&)> seed;
        std::function<std::string(const std::string&)> describe;
    };
    const Case cases[] = {
        { kCalendars, "calendar", "title", [&](int mode) { return sync<CalendarSyncSource>(kCalendars, mode); },
            [&](const std::string& title) { return seedCalendar(title); }, titleOfCalendar },
        { kNotes, "note", "title", [&](int mode) { return sync<TodoSyncSource>(kNotes, mode); },
            [&](const std::string& title) { return seedNote(title); }, titleOfNote },
        { kBirthdays, "birthday", "name", [&](int mode) { return sync<BirthdaySyncSource>(kBirthdays, mode); },
            [&](const std::string& name) { return seedBirthday(name); }, nameOfBirthday },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto write = [&](const std::string& sql) { runOn(c.table, sql); };
        auto value = [&](const std::string& what, std::uint64_t id) { return valueOf(c.table, what, id); };
        // The server's items: client key -> what the item names.
        auto serverItems = [&] {
            // Keyed by the client key and allowing repeats, so two server items filed under one
            // row would both be seen.
            std::multimap<std::string, std::string> items;
            Value state = server.state();
            if (const auto* stored = state["sources"][kUser][c.source]["items"].dictionary()) {
                for (const auto& [guid, item] : *stored)
                    items.emplace(
                        item["luid"].stringValue(), c.describe(base64Decode(item["data"].stringValue()).value_or("")));
            }
            return items;
        };
        auto names = [&] {
            // A multiset, so that a row stored twice on the server makes the comparison fail; a
            // plain set would hide the second copy.
            std::multiset<std::string> named;
            for (const auto& [luid, name] : serverItems())
                named.insert(name);
            return named;
        };
        ASSERT_EQ(c.sync(SYNC_NONE), 0);
        // Rows the store holds from the start (a default calendar) go too.
        const std::multiset<std::string> before = names();
        auto namesWith = [&](std::initializer_list<const char*> added) {
            std::multiset<std::string> expected = before;
            expected.insert(added.begin(), added.end());
            return expected;
        };
        SyncSourceConfig* source = config.getSyncSourceConfig(c.source);
        // Taken before the rows are seeded and sent. Putting it back later makes this side look as
        // if the session that sent them had never finished, while the server has already moved on.
        const std::int64_t anchor = source->getLast();
        const auto kept = c.seed("Kept"), edited = c.seed("Edited");
        ASSERT_EQ(c.sync(SYNC_NONE), 0);
        ASSERT_EQ(names(), namesWith({ "Kept", "Edited" }));

        // What the killed process left, as the next start reads it.
        source->setSessionOpen(true);
        source->setLast(anchor);
        // Both rows are marked as never sent again, because the killed process did not get to
        // record the server's answers.
        write(std::string("UPDATE ") + c.table + " SET sync_state='N' WHERE id IN (" + key(kept) + "," + key(edited)
            + ")");
        // The server keeps the items but no longer knows which row each belongs to, so the slow
        // sync has to pair them by their content.
        server.forgetMappings(kUser, c.source);
        // The edit is one second newer than the copy on the server (modified counts milliseconds).
        // The row no longer matches that copy by content, which is why the server sends the older
        // text back and the edit has to hold against it.
        write(std::string("UPDATE ") + c.table + " SET " + c.titleColumn
            + "='Edited later', modified=modified+1000 WHERE id=" + key(edited));

        // The edit is checked after each round and not just at the end, so a round in which the
        // older copy briefly wins is caught.
        for (const char* round : { "slow", "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(c.sync(SYNC_NONE), 0) << logText();
            EXPECT_EQ(value(c.titleColumn, edited), "Edited later");
            const auto items = serverItems();
            auto under = items.equal_range(key(edited));
            ASSERT_NE(under.first, under.second);
            EXPECT_EQ(under.first->second, "Edited later") << "the server's item of the row";
        }
        EXPECT_TRUE(received(c.describe).empty()) << "the last sync sends nothing";
        EXPECT_EQ(report.getItemReportCount("Client", "Add") + report.getItemReportCount("Client", "Replace")
                + report.getItemReportCount("Client", "Delete"),
            0)
            << "and takes nothing";
        // Compares the full collection with its repeats: a second "Kept", left by a row added
        // again instead of matched, would fail here.
        EXPECT_EQ(names(), namesWith({ "Kept", "Edited later" }));
        EXPECT_EQ(state(c.table, kept), "O");
        EXPECT_EQ(state(c.table, edited), "O");
    }
}

// Another device's edit of a calendar, a note or a birthday, as the server
// holds it, meets the row here in each mode, as for schedules: a row in
// step takes the edit; a row changed here keeps its change against the
// server's older copy, unless a two-way server settled the conflict. Two
// two-way syncs follow: both sides hold the winner after each, the server
// one item of it, and the last sync exchanges nothing.
TEST_F(StoreSyncSourcesTest, AnotherDevicesEditOfEveryKindLandsHereUnlessAChangeHereWins)
{
    using Winner = test::WhoWinsCase::Winner;
    // The stored row as another device changed it: another title and a
    // later time, or the same record with the state field "N" as an earlier
    // build sent it.
    auto changeOf = [](auto& record, auto& title, const std::string& changed, bool earlierBuild) {
        // An earlier build's item differs from the row in the state field alone. Title and time
        // are left as they were, so there is no real edit to take over.
        if (earlierBuild) {
            record.syncState = "N";
            return;
        }
        title = changed;
        // One minute later than the stored row, while a change made here is dated one second
        // later. Their version is thus the newer by 59 seconds wherever both sides changed, so a
        // change here that wins does not win by its time. A record without a time counts from now.
        record.modified = dateFromMilliSecond(toMilliSecond(record.modified.value_or(NSDate())) + 60000);
    };
    // Stands in for the fixture's table of the same name: the sync takes a mode, the other
    // device's version may come from an earlier build, and schedules are not included.
    struct Kind {
        const char* source;
        const char* table;
        const char* titleColumn;
        std::function<int(int)> sync;
        std::function<std::uint64_t(const std::string&)> seed;
        std::function<std::string(std::uint64_t, const std::string&, bool)> theirs;
        std::function<std::string(const std::string&)> describe;
    };
    const Kind kinds[] = {
        { kCalendars, "calendar", "title", [&](int mode) { return sync<CalendarSyncSource>(kCalendars, mode); },
            [&](const std::string& title) { return seedCalendar(title); },
            [&](std::uint64_t id, const std::string& title, bool earlierBuild) {
                auto calendar = manager.findCalendar(id);
                changeOf(*calendar, calendar->title, title, earlierBuild);
                return bytesOf(*calendar);
            },
            titleOfCalendar },
        { kNotes, "note", "title", [&](int mode) { return sync<TodoSyncSource>(kNotes, mode); },
            [&](const std::string& title) { return seedNote(title); },
            [&](std::uint64_t id, const std::string& title, bool earlierBuild) {
                auto note = notes.findNote(id);
                changeOf(*note, note->title, title, earlierBuild);
                return bytesOf(*note);
            },
            titleOfNote },
        { kBirthdays, "birthday", "name", [&](int mode) { return sync<BirthdaySyncSource>(kBirthdays, mode); },
            [&](const std::string& name) { return seedBirthday(name); },
            [&](std::uint64_t id, const std::string& name, bool earlierBuild) {
                auto birthday = pluginData.findFullBirthdayById(id);
                changeOf(*birthday, birthday->name, name, earlierBuild);
                return bytesOf(*birthday);
            },
            nameOfBirthday },
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.source);
        auto title = [&](std::uint64_t id) { return valueOf(k.table, k.titleColumn, id); };
        // What the server's items name, with how many items name it.
        auto serverNames = [&] {
            // Counts the items for each name, so a version stored twice on the server can be told
            // from one stored once.
            std::map<std::string, int> named;
            Value state = server.state();
            if (const auto* stored = state["sources"][kUser][k.source]["items"].dictionary()) {
                for (const auto& [guid, item] : *stored)
                    ++named[k.describe(base64Decode(item["data"].stringValue()).value_or(""))];
            }
            return named;
        };
        ASSERT_EQ(k.sync(SYNC_NONE), 0);
        for (const auto& c : test::whoWinsCases()) {
            SCOPED_TRACE(c.name);
            settleConflictsAs(c.server);
            // Each case works on a row of its own in the same store, and the source and case names
            // in the title keep it apart from what earlier cases left behind.
            const std::string seeded = std::string(k.source) + " " + c.name;
            const auto id = k.seed(seeded);
            ASSERT_EQ(k.sync(SYNC_NONE), 0);
            ASSERT_EQ(state(k.table, id), "O");
            // For an earlier build the two names are the same text, since that build's item
            // changes no title. The counts further down have to allow for this.
            const std::string theirs = c.earlierBuild ? seeded : "theirs: " + seeded, ours = "ours: " + seeded;
            // Built from the stored row, so it has to come before the local change; otherwise the
            // other device's version would start from ours. It replaces the row's existing item,
            // found by its key.
            server.serverReplace(
                kUser, k.source, guidOf(k.source, key(id)), base64(k.theirs(id, theirs, c.earlierBuild)));
            if (c.changedHere)
                runOn(k.table,
                    std::string("UPDATE ") + k.table + " SET " + k.titleColumn + "='" + ours
                        + "', modified=modified+1000, sync_state='U' WHERE id=" + key(id));
            // First a session that breaks off once the server has taken this row. With the
            // mappings forgotten, the row is stored as a second item beside the other device's
            // edit, and nothing of that edit reaches this side before the break.
            if (c.brokenOffAfterStoredAnew) {
                config.getSyncSourceConfig(k.source)->setSessionOpen(true);
                server.forgetMappings(kUser, k.source);
                breakOffOnceTaken(key(id));
                EXPECT_NE(k.sync(SYNC_NONE), 0);
                endBreakingOff();
                EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
                EXPECT_EQ(title(id), seeded) << "nothing came down";
                EXPECT_EQ(serverNames().count(seeded) ? serverNames().at(seeded) : 0, 1) << "stored anew";
            }
            // A slow sync is not requested but provoked: the session is marked as still open and
            // the server forgets the pairs. The sync then runs with SYNC_NONE, and the check of
            // the mode below confirms that it did turn slow.
            if (c.mode == SYNC_SLOW) {
                config.getSyncSourceConfig(k.source)->setSessionOpen(true);
                server.forgetMappings(kUser, k.source);
            }

            ASSERT_EQ(k.sync(c.mode == SYNC_SLOW ? SYNC_NONE : c.mode), 0) << logText();
            EXPECT_EQ(report.getSyncMode(), c.mode);
            EXPECT_EQ(report.getConflictCount(), c.conflicts);
            // Where the versions choose, the row here is the record or the
            // copy of our version.
            const bool chosen = c.winner == Winner::ChosenByVersion;
            // Asked of the row right after the sync, because which version is chosen depends on
            // their ids and is not known beforehand.
            const bool oursStays = c.oursStays(title(id), ours);
            // With a choice by version, the title found in the row decides between theirs and
            // ours. The last branch is for cases in which neither side's change stands and the
            // seeded title remains.
            const std::string winner = c.winner == Winner::Theirs || (chosen && !oursStays) ? theirs
                : c.winner == Winner::Ours || chosen                                        ? ours
                                                                                            : seeded;
            // The copy carries the losing version's title and the mark. If theirs was chosen over
            // ours, its title is "ours: " and the seeded title, followed by the mark.
            const std::string copy = (chosen && !oursStays ? ours : theirs) + kConflictCopyMark;
            // Met as two items, the row whose version lost becomes the copy
            // in place; met under the row's own item (one-way or refresh
            // from the server), the row takes the other version and the
            // change here becomes a record of its own.
            const bool underOwnItem = c.mode == SYNC_ONE_WAY_FROM_SERVER || c.mode == SYNC_REFRESH_FROM_SERVER;
            // The row holds the copy in just one situation: the versions chose, ours lost, and the
            // two met as separate items. In every other case the row holds the winner.
            const std::string rowHere = chosen && !oursStays && !underOwnItem ? copy : winner;
            if (c.takenAtOnce())
                EXPECT_EQ(title(id), rowHere);
            for (const char* round : { "two-way", "two-way again" }) {
                SCOPED_TRACE(round);
                ASSERT_EQ(k.sync(SYNC_NONE), 0) << logText();
                EXPECT_EQ(report.getConflictCount(), 0);
                EXPECT_EQ(title(id), rowHere);
                const auto withCopy = serverNames();
                EXPECT_EQ(withCopy.count(copy) ? withCopy.at(copy) : 0, c.theirsKeptAsCopy ? 1 : 0);
                const auto named = serverNames();
                std::size_t versions = 0;
                // A set, because theirs equals seeded for an earlier build and would otherwise be
                // counted twice, giving 2 for a single item. The copy is not counted, since the
                // mark makes its title a different one.
                for (const std::string& version : std::set<std::string> { seeded, ours, theirs })
                    versions += named.count(version);
                EXPECT_EQ(versions, 1u) << "one version on the server";
                // The line above shows that just one of the names is left; this one shows that it
                // is the winner's and that a single item carries it.
                EXPECT_EQ(named.count(winner) ? named.at(winner) : 0, 1);
            }
            EXPECT_TRUE(received(k.describe).empty()) << "the last sync sends nothing";
            EXPECT_EQ(report.getItemReportCount("Client", "Add") + report.getItemReportCount("Client", "Replace")
                    + report.getItemReportCount("Client", "Delete"),
                0)
                << "and takes nothing";
            // In step: a note taken from the server keeps no sync state.
            const std::string settled = state(k.table, id);
            EXPECT_TRUE(settled == "O" || (settled == "NULL" && std::string(k.table) == "note")) << settled;
            const std::string copies = std::string(k.table) + " WHERE " + k.titleColumn + "='" + copy + "'";
            // ifnull lets a note without a state count as in step, so the copy must exist here and
            // be settled too.
            const std::string count = "SELECT count(*) FROM " + copies + " AND ifnull(sync_state, 'O')='O'";
            EXPECT_EQ((std::string(k.table) == "birthday" ? plugins(count) : query(count)).at(0),
                c.theirsKeptAsCopy ? "1" : "0")
                << "the other version, as a record of its own";
        }
    }
}

// A server that keeps both sides of a conflict sends the other device's
// version as a second item of the record while the record was changed
// here. The versions choose which stays the record, as on every device;
// the other becomes a record of its own, its copy (a calendar's copy is
// never the primary one), and the item that held that version stands for
// the copy: no item is deleted and none made. Schedules, whose items carry
// tags, settle which item stands for the record by them instead: the row
// keeps its own item (the other one, without a tag, orders after it) and
// holds the record's version, the other item is deleted, and the copy goes
// out as an item of its own. Deleting the copy deletes only its own item;
// a version held already is not copied again; the sides then settle.
TEST_F(StoreSyncSourcesTest, AConflictCopyOfEveryKindIsAnItemOfItsOwnAndGoesAloneWhenDeleted)
{
    const std::vector<Kind> kinds = everyKind();
    // Set once for all kinds: the server never settles a conflict itself, so the choice is made on
    // this side.
    settleConflictsAs(test::WhoWinsCase::Server::KeepsBoth);
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.source);
        auto serverNames = [&] {
            std::multiset<std::string> named;
            Value state = server.state();
            if (const auto* stored = state["sources"][kUser][k.source]["items"].dictionary()) {
                for (const auto& [guid, item] : *stored)
                    named.insert(k.describe(base64Decode(item["data"].stringValue()).value_or("")));
            }
            return named;
        };
        // Rows marked "D" are passed over, because a deleted row stays in its table until the
        // server has confirmed the deletion.
        auto rowsNamed = [&](const std::string& title) {
            const std::string sql = std::string("SELECT id FROM ") + k.table + " WHERE " + k.titleColumn + "='" + title
                + "' AND ifnull(sync_state, 'O') != 'D'";
            return std::string(k.table) == "birthday" ? plugins(sql) : query(sql);
        };
        ASSERT_EQ(k.sync(), 0);
        const std::string seeded = std::string(k.source) + " shared", ours = "ours: " + seeded,
                          theirs = "theirs: " + seeded;
        const auto id = k.seed(seeded);
        ASSERT_EQ(k.sync(), 0);
        // Kept from before the local change and used twice: first to cause the conflict, and at
        // the end to send the very same version again.
        const std::string theirBytes = k.theirs(id, theirs);
        runOn(k.table,
            std::string("UPDATE ") + k.table + " SET " + k.titleColumn + "='" + ours
                + "', modified=modified+1000, sync_state='U' WHERE id=" + key(id));
        // An added item, not a replacement of the row's own: the server now holds two items with
        // one record's uuid.
        server.serverAdd(kUser, k.source, base64(theirBytes));

        ASSERT_EQ(k.sync(), 0) << logText();
        EXPECT_EQ(report.getConflictCount(), 1);
        // The versions choose which stays the record; the other is its copy.
        const bool oursStays = rowsNamed(ours).size() == 1;
        const std::string record = oursStays ? ours : theirs;
        const std::string copy = (oursStays ? theirs : ours) + kConflictCopyMark;
        ASSERT_EQ(rowsNamed(record).size(), 1u);
        ASSERT_EQ(rowsNamed(copy).size(), 1u);
        const std::string copyKey = rowsNamed(copy).front();
        const bool tagged = std::string(k.source) == kSchedules;
        if (tagged) {
            EXPECT_EQ(rowsNamed(record).front(), key(id)) << "our row keeps its item and holds the record";
            EXPECT_EQ(state(k.table, std::stoull(copyKey)), "N") << "the copy goes out as an item of its own";
        } else {
            // Compares two yes-or-no answers: our row must be the copy exactly when our version
            // lost, and must not be when it won.
            EXPECT_EQ(copyKey == key(id), !oursStays) << "our row is the copy when our version lost";
            EXPECT_EQ(state(k.table, std::stoull(copyKey)), "U")
                << "the copy goes out as a change of the item that held its version";
        }
        if (std::string(k.table) == "calendar")
            EXPECT_EQ(valueOf("calendar", "is_primary", std::stoull(copyKey)), "0");

        ASSERT_EQ(k.sync(), 0) << logText();
        if (tagged) {
            std::vector<std::string> expected { "Add " + copyKey + " " + copy };
            // When theirs was chosen, our row keeps its item but now holds their text, so that
            // item has to be replaced. When ours stayed, no Replace of the item is expected.
            if (!oursStays)
                expected.push_back("Replace " + key(id) + " " + record);
            // The second item of the record goes by the row's key with ".1" added, so row 7 would
            // answer to 7 and 7.1. Deleting 7.1 removes the extra item and leaves the row's own
            // alone.
            expected.push_back("Delete " + key(id) + ".1 -");
            EXPECT_EQ(received(k.describe), expected) << "the copy made, the item that does not stand deleted";
        } else {
            EXPECT_EQ(received(k.describe), (std::vector<std::string> { "Replace " + copyKey + " " + copy }))
                << "no item is deleted and none made";
        }
        EXPECT_EQ(serverNames(), (std::multiset<std::string> { record, copy }));

        // The copy and the record began as one record, so this checks that they are really
        // separate: deleting one must not reach the other's row or item.
        ASSERT_TRUE(k.remove(std::stoull(copyKey)));
        ASSERT_EQ(k.sync(), 0) << logText();
        EXPECT_EQ(received(k.describe), (std::vector<std::string> { "Delete " + copyKey + " -" }))
            << "only the copy's own item goes";
        EXPECT_EQ(serverNames(), (std::multiset<std::string> { record }));
        EXPECT_EQ(rowsNamed(record).size(), 1u);

        // Their version once more: held here already, it is no new copy.
        server.serverAdd(kUser, k.source, base64(theirBytes));
        ASSERT_EQ(k.sync(), 0) << logText();
        // No conflict, because the row's known versions already include this one. Treating it as
        // new would bring the deleted copy back each time the server repeats the item.
        EXPECT_EQ(report.getConflictCount(), 0);
        EXPECT_TRUE(rowsNamed(theirs + kConflictCopyMark).empty());
        ASSERT_EQ(k.sync(), 0) << logText();
        // The sync before this one may still tidy up the repeated item; the commands of this last
        // one are the ones that must be empty.
        ASSERT_EQ(k.sync(), 0) << logText();
        EXPECT_TRUE(received(k.describe).empty()) << "settled";
        EXPECT_EQ(serverNames(), (std::multiset<std::string> { record }));
    }
}

// Every kind's items carry the version of the save they hold: a row sent
// again unchanged keeps its id, each save (the same text typed again
// included) makes a new one made from the one before, an item taken from
// the server goes out again under the id it came with, and a deletion is a
// tombstone of what the row held, kept with the row's versions in the item
// cache.
TEST_F(StoreSyncSourcesTest, EverySaveOfEveryKindGoesOutAsAVersionOfItsOwn)
{
    const std::vector<Kind> kinds = everyKind();
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.source);
        // The versions the items the server received under the key carry.
        auto sentVersions = [&](std::uint64_t id) {
            // Deletions are passed over, and an item without a version gives an empty entry
            // instead of being dropped, so the number of items sent can be checked along with
            // their versions.
            std::vector<std::optional<Version>> versions;
            Value state = server.state();
            for (const auto& r : *state["received"].array()) {
                if (r["key"].stringValue() == key(id) && r["cmd"].stringValue() != "Delete")
                    versions.push_back(versionOfMessage(base64Decode(r["data"].stringValue()).value_or("")));
            }
            return versions;
        };
        auto slowSync = [&] {
            // Makes every row go out again although none has changed, which is how the tests see
            // the version a row holds. An ASSERT in here leaves just the lambda.
            config.getSyncSourceConfig(k.source)->setSessionOpen(true);
            server.forgetMappings(kUser, k.source);
            ASSERT_EQ(k.sync(), 0) << logText();
            ASSERT_EQ(report.getSyncMode(), SYNC_SLOW);
        };
        ASSERT_EQ(k.sync(), 0);
        const std::string title = std::string(k.source) + " typed twice";
        const auto id = k.seed(title);
        ASSERT_EQ(k.sync(), 0) << logText();
        const auto first = sentVersions(id);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_TRUE(first[0]);
        // A record's first save starts at clock 1 and was made from nothing, so its history is
        // empty.
        EXPECT_EQ(first[0]->id.clock, 1u);
        EXPECT_TRUE(first[0]->history.empty());

        slowSync();
        EXPECT_EQ(sentVersions(id), first) << "sent again unchanged, the same version";

        // The title stays the same while the time and the state change, as when the same text is
        // typed and saved again.
        runOn(k.table,
            std::string("UPDATE ") + k.table + " SET " + k.titleColumn + "='" + title
                + "', modified=modified+1000, sync_state='U' WHERE id=" + key(id));
        ASSERT_EQ(k.sync(), 0) << logText();
        const auto retyped = sentVersions(id);
        ASSERT_EQ(retyped.size(), 1u);
        ASSERT_TRUE(retyped[0]);
        EXPECT_NE(retyped[0]->id, first[0]->id) << "the same text saved again is a version of its own";
        // Naming the first version as its origin is what marks this save as its successor, so the
        // two are not taken for rivals.
        EXPECT_EQ(retyped[0]->history, (std::set<VersionId> { first[0]->id }));

        Version theirs;
        // The history names both versions made here, so this one follows from what the row holds
        // and is taken over without a conflict.
        theirs.id = VersionId { 9, 4242 };
        theirs.history = { first[0]->id, retyped[0]->id };
        std::string theirBytes = k.theirs(id, std::string(k.source) + " theirs");
        appendVersion(theirBytes, theirs);
        server.serverReplace(kUser, k.source, guidOf(k.source, key(id)), base64(theirBytes));
        ASSERT_EQ(k.sync(), 0) << logText();
        EXPECT_EQ(valueOf(k.table, k.titleColumn, id), std::string(k.source) + " theirs");
        // The row is in step after taking the item, and a two-way sync would not send it. The slow
        // sync does, and must show the received id unchanged instead of a new one.
        slowSync();
        EXPECT_EQ(sentVersions(id), (std::vector<std::optional<Version>> { theirs }))
            << "the version taken goes out under its own id";

        ASSERT_TRUE(k.remove(id));
        ASSERT_EQ(k.sync(), 0) << logText();
        // The cache keeps a row's versions beside its ordinary entries, under the key "versions:"
        // and the row's id, with their text in the modified column. The entry has to outlive the
        // row, since it is read here after the deletion.
        const std::vector<std::string> kept = column(cachesFile("signatures.sql"),
            std::string("SELECT modified FROM ") + k.cacheTable + " WHERE id='versions:" + key(id) + "'");
        ASSERT_EQ(kept.size(), 1u);
        const std::optional<RowVersions> versions = rowVersionsOfText(kept.front());
        ASSERT_TRUE(versions);
        ASSERT_TRUE(versions->current);
        const Version& deletion = versions->known.versions().at(*versions->current);
        EXPECT_TRUE(deletion.tombstone);
        EXPECT_TRUE(deletion.history.count(theirs.id));
        // The tombstone was made from the version it deletes, so merging everything known leaves
        // no live version, and the result equals an empty holding.
        EXPECT_EQ(merge(versions->known), Holding {}) << "the record is gone";
    }
}

// The sources' answers to single incoming items, without a server.
class StoreSourcesApplyTest : public test::StoreTest {
protected:
    // The sources write to the log without a session to set it up, so it is given a place in the
    // test's own caches folder.
    void SetUp() override { SyncMLLog::instance().setLogPath(world().cachesPath()); }

    std::vector<std::string> plugins(const std::string& sql) { return column(documentsFile("plugins.sqlite"), sql); }
    static std::string key(std::uint64_t id) { return std::to_string(id); }
};

TEST_F(StoreSourcesApplyTest, AReplaceWithAnUnknownUuidInsertsAndBadDataWritesNothing)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<StoreSyncSource>()> make;
        std::string data;
        std::string rowsOfUuid;
    };
    std::vector<Case> cases {
        { "note", [] { return std::make_unique<TodoSyncSource>(kNotes, nullptr); }, bytesOf(*note("new", "NOTE-NEW")),
            "note WHERE uuid='NOTE-NEW' AND sync_state IS NULL" },
        { "birthday", [] { return std::make_unique<BirthdaySyncSource>(kBirthdays, nullptr); },
            bytesOf(*birthday("New", "BD-NEW", { 60 })), "birthday WHERE uuid='BD-NEW' AND sync_state='O'" },
        { "calendar", [] { return std::make_unique<CalendarSyncSource>(kCalendars, nullptr); },
            [] {
                // Built in a lambda called on the spot, so that the finished bytes can stand
                // inside the table.
                Calendar c;
                c.title = "New";
                c.uuid = "CAL-NEW";
                return bytesOf(c);
            }(),
            "calendar WHERE uuid='CAL-NEW'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = c.make();
        auto rows = [&] {
            std::string sql = "SELECT count(*) FROM " + c.rowsOfUuid;
            return std::stoi((std::string(c.name) == "birthday" ? plugins(sql) : query(sql)).at(0));
        };
        SyncItem bad("server-0");
        bad.setData("\xff\x01garbage");
        // 415 tells the server that the data could not be understood. It comes from the insert
        // path, while the good item below goes in as a Replace.
        EXPECT_EQ(source->insertItem(bad), 415);
        SyncItem replace("server-1");
        replace.setData(c.data);
        // A Replace of a record not held here inserts it and still answers 200. The item keeps the
        // server's key, so the second Replace can find the row by nothing but its uuid.
        EXPECT_EQ(source->modifyItem(replace), 200);
        EXPECT_EQ(replace.getKey(), "server-1");
        EXPECT_EQ(rows(), 1);
        EXPECT_EQ(source->modifyItem(replace), 200);
        EXPECT_EQ(rows(), 1) << "the second Replace rewrites the same row";
        SyncItem zero("0");
        // No row has the id 0, so there is nothing to remove; 211 is the SyncML status for an item
        // that was not deleted.
        EXPECT_EQ(source->removeItem(zero), 211);
    }
}

// A birthday whose reminders cannot be stored is not applied at all: the
// kit hears 500 and neither the row nor any reminder is left behind, over
// a stored row as well as for a new one.
TEST_F(StoreSourcesApplyTest, ABirthdayIsWrittenWithAllItsRemindersOrNotAtAll)
{
    PluginDataManager pluginData;
    auto stored = birthday("Old name", "BD-KEPT", { 60 });
    stored->syncState = "O";
    ASSERT_TRUE(pluginData.createBirthday(*stored));
    // Added after the stored birthday, whose own reminder still had to go in. From here on every
    // insert into plugin_alarm fails. ABORT undoes that one statement and leaves an open
    // transaction standing, so the birthday row disappears only if the store rolls the whole write
    // back.
    pluginData.dbManager().inDatabase([](SqliteDatabase& db) {
        ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse_reminders BEFORE INSERT ON plugin_alarm BEGIN SELECT "
                                     "RAISE(ABORT, 'refused'); END"));
    });
    BirthdaySyncSource source(kBirthdays, nullptr);
    struct Case {
        const char* name;
        const char* uuid;
        // A pointer to the member function, so both ways of applying an item run through the same
        // checks.
        int (StoreSyncSource::*apply)(SyncItem&);
    };
    std::vector<Case> cases {
        { "a new birthday", "BD-FRESH", &StoreSyncSource::insertItem },
        { "over a stored one", "BD-KEPT", &StoreSyncSource::modifyItem },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncItem item("server-1");
        item.setData(bytesOf(*birthday("New name", c.uuid, { 0, 1440 })));
        EXPECT_EQ((source.*c.apply)(item), 500);
        EXPECT_EQ(item.getKey(), "server-1");
        // Lists every birthday, which covers both cases at once: the new one must not appear, and
        // the stored one must keep its old name.
        EXPECT_EQ(plugins("SELECT id || ' ' || name FROM birthday"),
            (std::vector<std::string> { key(stored->ID) + " Old name" }));
        // The old reminder must still be there. It would be missing if the old reminders were
        // cleared before the refused insert and that step were not undone.
        EXPECT_EQ(
            plugins("SELECT before_minutes FROM plugin_alarm WHERE plugin=1"), (std::vector<std::string> { "60" }));
    }
}

}
}
