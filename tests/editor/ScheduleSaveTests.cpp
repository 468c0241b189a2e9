/*
 * Drives the schedule editor through saves, deletes and refused writes, and compares what the
 * database, calendar views, pending notifications, sync service and note store hold afterwards.
 * The fixture swaps in a recording sync service and recording analytics, points the server hosts
 * at a local peer and listens for the two refresh notifications. A test opens an editor, changes
 * its text or its schedule object, saves or deletes, waits for the screen and the sync tasks to
 * finish, then reads the rows back with SQL. Cases in a loop share one database, so a pass has to
 * close its editor and compare with counts or ids of its own. The last test moves the device
 * through several time zones and expects an all-day series to keep its dates.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "editor/RepeatSettingViewController.h"
#include "platform/foundation/Text.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/UISyncAlertView.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/HangGuard.h"
#include "tests/support/StoreQueries.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace daymark {
namespace {

using test::L;
using test::localTime;
using test::notificationsOf;

// What the calendar views hear from the editor: the name, the action of
// the list notification, whether it came on the main thread.
struct Heard {
    std::string name;
    std::string action;
    bool onMain;
    // Member-wise equality lets a test compare the whole list at once, so a missing, extra or
    // reordered notification fails as well as a wrong action or thread.
    bool operator==(const Heard&) const = default;
};

// Records what a save or delete sends out, while the editor, the store and the screens come from
// EditorTest. The helpers leave the app ready for the next case when their checks hold.
class ScheduleSaveTest : public test::EditorTest {
protected:
    ScheduleSaveTest()
    {
        w().world().setService<SyncServiceManager>(m_sync);
        w().world().setService<Analytics>(m_analytics);
        auto& center = NSNotificationCenter::defaultCenter();
        for (const char* name : { "refreshPartListView", "refreshDayView" }) {
            // The thread is asked for inside the callback, so the entry tells where the delivery
            // really came in. The lock lets that thread differ from the one that reads the list.
            center.addObserver(this, name, [this](const NSNotification& n) {
                std::lock_guard lock(m_heardMutex);
                m_heard.push_back({ n.name, n.userInfo ? (*n.userInfo)["action"].stringValue() : "", isMainThread() });
                // A notification without user info leaves the last schedule in place. That way the
                // plain day view refresh, which comes after the list refresh, does not wipe the
                // pointer the list refresh brought.
                if (n.userInfo)
                    m_heardSchedule = (*n.userInfo)["schedule"].object<Schedule>();
            });
        }
        m_peer.start();
    }
    ~ScheduleSaveTest() override
    {
        // The callbacks hold this fixture's address and the center is shared, so they have to be
        // gone before the members are. One call is enough for both names, as they were added under
        // the same observer.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        Reachability::setSimulatedStatus(std::nullopt);
    }

    std::vector<Heard> heard()
    {
        // Returns a copy made under the lock, so a caller can compare it at leisure while further
        // notifications are still being added.
        std::lock_guard lock(m_heardMutex);
        return m_heard;
    }
    void clearHeard()
    {
        // Forgets the schedule along with the list. Otherwise a later comparison of the pointer
        // could be met by what an earlier case left behind.
        std::lock_guard lock(m_heardMutex);
        m_heard.clear();
        m_heardSchedule = nullptr;
    }

    bool waitFor(const std::function<bool()>& done) { return test::runUntilOnClock(host(), done); }

    // Saves from the confirm button and waits until the editor has gone.
    void saveAndClose(AddViewController& editor)
    {
        editor.save();
        // An ASSERT in this helper ends the helper, not the test that called it, so the caller's
        // own checks still run after a timeout here.
        ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
        // The editor can be gone while sync tasks are still running. Waiting for zero keeps their
        // work out of the rows the caller reads next and out of the following case.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
    }

    // Saves and waits for the failure alert; the editor stays.
    void saveAndFail(AddViewController& editor)
    {
        editor.save();
        // Waits for the message and not just for some alert, so an alert shown for another reason
        // cannot end the wait. The progress alert must have gone by then, and the editor must
        // still be there.
        ASSERT_TRUE(waitFor([&] {
            return editor.shownAlert() && editor.shownAlert()->message() == L("Save failed, the store could not be written");
        }));
        EXPECT_FALSE(editor.savingProgressAlert());
        EXPECT_TRUE(presentedEditor());
    }

    void deleteFromSheet(AddViewController& editor)
    {
        host().tap(*editor.delBtn());
        settle();
        ASSERT_TRUE(editor.deleteSheet());
        EXPECT_EQ(editor.deleteSheet()->tag(), AddViewController::kDeleteSheetTag);
        // Button 0 of the sheet carries out the delete. The tag is checked first because the
        // editor has other sheets, and tapping the first button of one of those would do something
        // else.
        host().tap(*editor.deleteSheet()->buttons().at(0));
        settle();
    }

    std::vector<std::string> column(const std::string& sql) { return w().mainColumn(sql); }
    // Yields an empty string when no row matches. The delete cases depend on this to tell a
    // removed schedule from one that is kept with a state.
    std::string first(const std::string& sql) { return test::firstValue(w(), sql); }
    // The table name goes into the SQL as it is, so it must be a literal naming a table that has a
    // schedule_id column.
    std::string rowsOf(std::uint64_t scheduleId, const char* table)
    {
        return first(std::string("SELECT count(*) FROM ") + table + " WHERE schedule_id = " + std::to_string(scheduleId));
    }

    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(w().world()) };
    std::shared_ptr<RecordingAnalytics> m_analytics { std::make_shared<RecordingAnalytics>() };
    // Whatever a reachable network asks for goes to a peer of the test.
    test::FakePeer m_peer;
    test::ScopedServerHost m_api { ServerHosts::api, m_peer.host() };
    test::ScopedServerHost m_syncHost { ServerHosts::sync, m_peer.host() };
    // Guards m_heard and m_heardSchedule, which the notification callback writes together.
    std::mutex m_heardMutex;
    std::vector<Heard> m_heard;
    std::shared_ptr<Schedule> m_heardSchedule;
};

// The limit counts UTF-16 units. 512 emoji outside the basic plane take two units each, 1024 in
// all, which is still accepted, and one more letter makes 1025. Counting characters would see 513
// and let the second text through, while counting UTF-8 bytes would see 2048 and refuse the first.
TEST_F(ScheduleSaveTest, TheTextIsCheckedInUtf16Units)
{
    std::string pairs;
    for (int i = 0; i < 512; ++i)
        pairs += "😀";
    struct Case {
        std::string name;
        std::string text;
        // The alert's message; empty when the text is stored.
        std::string alert;
    };
    const std::vector<Case> cases {
        { "1024 units of surrogate pairs", pairs, "" },
        { "1025 units", pairs + "a", L("Schedule content can not longer than 1024 characters") },
        { "empty", "", L("Please type content") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew in each pass, because the first case does store a row and the two refused
        // ones are measured against that.
        const std::string before = first("SELECT count(*) FROM schedule");
        auto editor = openNew(localTime(2012, 12, 24, 8, 15));
        ASSERT_TRUE(editor);
        editor->mainTextVw()->setText(c.text);
        if (c.alert.empty()) {
            saveAndClose(*editor);
            // The save puts the new row's id into the schedule object the editor holds, which is
            // how the test finds the row after the editor has closed.
            auto stored = store().findSchedule(editor->schedule()->ID);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->title, std::optional<std::string>(c.text));
            continue;
        }
        // Calls save() directly and not saveAndClose, which would wait for the editor to go. A
        // text check that fails leaves it open.
        editor->save();
        settle();
        ASSERT_TRUE(editor->shownAlert());
        EXPECT_EQ(editor->shownAlert()->title(), L("Warning"));
        EXPECT_EQ(editor->shownAlert()->message(), c.alert);
        EXPECT_FALSE(editor->savingProgressAlert());
        EXPECT_FALSE(editor->mainTextVw()->isFirstResponder());
        EXPECT_EQ(first("SELECT count(*) FROM schedule"), before);
        EXPECT_TRUE(presentedEditor());
        // The alert and then the editor are closed by hand, since a refused save closes neither
        // and the next pass opens an editor of its own.
        editor->shownAlert()->dismissWithClickedButtonIndex(0, false);
        editor->back();
        settle();
    }
    // Exactly one event for three attempts: the accepted text is logged, the two refused ones are
    // not.
    EXPECT_EQ(m_analytics->events(), (std::vector<RecordingAnalytics::Event> { { "AddSchedule", "" } }));
}

// Saving rewrites some fields and reopening turns them back. An all-day start of 15:30 becomes
// 09:00. A preset such as 135 is stored as type 7 with MON:WED:FRI, and reads as 135 again in the
// editor. A stage is -1 in the editor but 0 in the store.
TEST_F(ScheduleSaveTest, AllDaySchedulesStartAtNineAndRepeatPresetsStoreAsWeekly)
{
    struct Case {
        std::string name;
        bool allDay;
        std::int32_t repeatType;
        std::int32_t duration;
        NSDate storedStart;
        std::int32_t storedType;
        std::string storedDays;
        std::int32_t reopenedType;
    };
    const NSDate start = localTime(2012, 5, 3, 15, 30);
    const NSDate nine = localTime(2012, 5, 3, 9, 0, 0);
    // 2012-05-03 is a Thursday, so the MON:WED:FRI case also shows that a save does not move the
    // start to a day of its own set. The first case and the stage case store the same start, type
    // and days: the duration, 0 against 3, is the one stored field here that tells them apart on
    // reopening.
    const std::vector<Case> cases {
        { "all day, no repeat", true, 0, 0, nine, 0, "", 0 },
        { "timed keeps its time", false, 0, 0, start, 0, "", 0 },
        { "Monday, Wednesday, Friday", false, 135, 0, start, 7, "MON:WED:FRI", 135 },
        { "Tuesday and Thursday", true, 24, 0, nine, 7, "TUE:THU", 24 },
        { "workdays", false, 12345, 0, start, 7, "MON:TUE:WED:THU:FRI", 12345 },
        { "stage of three days", true, -1, 3, nine, 0, "", -1 },
        { "monthly unchanged", false, 31, 0, start, 31, "", 31 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNew(start);
        ASSERT_TRUE(editor);
        editor->mainTextVw()->setText("周会");
        // The fields are set straight on the editor's schedule object, which stands in for using
        // the date and repeat screens. What is tested is the conversion during the save.
        editor->schedule()->allDayEvent = c.allDay;
        editor->schedule()->repeatType = c.repeatType;
        editor->schedule()->duration = c.duration;
        saveAndClose(*editor);

        auto stored = store().findSchedule(editor->schedule()->ID);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->startTime, std::optional<NSDate>(c.storedStart));
        EXPECT_EQ(stored->repeatType, c.storedType);
        // A missing value and an empty one count as the same here, since both mean that no
        // weekdays are stored.
        EXPECT_EQ(stored->repeatDay.value_or(""), c.storedDays);
        EXPECT_EQ(stored->duration, c.duration);
        EXPECT_EQ(stored->calendarUuid, defaultCalendar()->uuid);

        // Opens the record as read from the store, not the object the first editor changed, so the
        // preset number has to be worked out from type, days and duration.
        auto reopened = openSchedule(stored);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->schedule()->repeatType, c.reopenedType);
        reopened->back();
        settle();
    }
}

// Adding, editing and deleting each give the same pair of notifications in the same order, and
// differ just in the action word of the list refresh.
TEST_F(ScheduleSaveTest, TheViewsHearOfEachChangeOnTheMainThread)
{
    struct Case {
        std::string name;
        bool stored;
        bool remove;
        std::string action;
    };
    const std::vector<Case> cases {
        { "new", false, false, "add" },
        { "edited", true, false, "edit" },
        { "deleted", true, true, "delete" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = c.stored ? openSchedule(storeSchedule()) : openNew(localTime(2012, 12, 24, 8, 15));
        ASSERT_TRUE(editor);
        // The flags are cleared after the editor has opened, so a flag found set later was set by
        // this case's save or delete.
        app().setShouldReloadMonthView(false);
        app().setShouldReloadWeekView(false);
        app().setShouldReloadListViewCell(false);
        // Comes after storing and opening, whose own notifications would otherwise be in the list.
        clearHeard();
        if (c.remove) {
            deleteFromSheet(*editor);
            EXPECT_FALSE(presentedEditor());
        } else {
            // A real keystroke is typed because an edit is what brings up the confirm button,
            // which is then tapped like a user would.
            editor->mainTextVw()->becomeFirstResponder();
            host().type("改");
            // The negated "or" demands that neither the button nor the bar around it is hidden. A
            // tap on a hidden button would test nothing.
            ASSERT_FALSE(editor->confirmBtn()->isHidden() || editor->editingButtonsVw()->isHidden());
            host().tap(*editor->confirmBtn());
            ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
            EXPECT_FALSE(editor->backBtn()->isEnabled());
        }
        EXPECT_EQ(heard(), (std::vector<Heard> { { "refreshPartListView", c.action, true }, { "refreshDayView", "", true } }));
        // Compares pointers: the views must be handed the very object the editor worked on, not an
        // equal copy.
        EXPECT_EQ(m_heardSchedule, editor->schedule());
        // The month screen takes its own flag back as it shows again.
        EXPECT_TRUE(app().shouldReloadWeekView());
        EXPECT_TRUE(app().shouldReloadListViewCell());
        EXPECT_FALSE(editor->savingProgressAlert());
    }
}

// A save writes alarm rows afresh instead of updating them, so the old row ids must vanish even
// when the minutes stay 10 and 1440. A new schedule gets one row of 0 minutes without being asked,
// while an edited schedule that had no alarms still has none. The note goes only if the schedule
// is new and the note handed over has an id.
TEST_F(ScheduleSaveTest, OnlyANewScheduleRemovesTheNoteItReplacesAndAlarmRowsAreRemade)
{
    struct Case {
        std::string name;
        bool edit;
        bool withNote;
        bool noteRemoved;
        std::vector<std::int32_t> storedMinutes;
        std::vector<std::string> minutesAfter;
    };
    const std::vector<Case> cases {
        { "new schedule from a note", false, true, true, {}, { "0" } },
        { "new schedule, note not stored", false, false, false, {}, { "0" } },
        { "edited schedule keeps the note", true, true, false, { 10, 1440 }, { "10", "1440" } },
        { "edited schedule without alarms", true, false, false, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note note;
        note.title = "买菜";
        ASSERT_TRUE(app().noteManager()->createNote(note));
        // The highest id is that of the note just created, as nothing else adds notes in between.
        note.ID = std::stoull(first("SELECT max(id) FROM note"));
        // The editor gets a copy, so setting its id to 0 below leaves note.ID intact for the final
        // look into the note store.
        auto handed = std::make_shared<Note>(note);
        if (!c.withNote)
            handed->ID = 0;

        std::shared_ptr<Schedule> schedule;
        std::vector<std::string> idsBefore;
        if (c.edit) {
            schedule = storeSchedule();
            for (std::int32_t minutes : c.storedMinutes) {
                Alarm alarm;
                alarm.scheduleId = schedule->ID;
                alarm.beforeMinutes = minutes;
                ASSERT_TRUE(store().createAlarm(alarm));
            }
            idsBefore = column("SELECT id FROM schedule_alarm WHERE schedule_id = " + std::to_string(schedule->ID));
        }
        auto editor = open([&](AddViewController& e) {
            e.setNote(handed);
            if (schedule)
                e.setSchedule(schedule);
            else
                e.setSTime(localTime(2012, 12, 24, 8, 15));
        });
        ASSERT_TRUE(editor);
        editor->mainTextVw()->setText("买菜");
        saveAndClose(*editor);

        const std::string id = std::to_string(editor->schedule()->ID);
        EXPECT_EQ(column("SELECT before_minutes FROM schedule_alarm WHERE schedule_id = " + id + " ORDER BY before_minutes"),
            c.minutesAfter);
        // The rows of one schedule share a single alarm_id. With 10 and 1440 minutes there are two
        // rows but one distinct value, and without alarms there is none.
        EXPECT_EQ(column("SELECT DISTINCT alarm_id FROM schedule_alarm WHERE schedule_id = " + id).size(), c.minutesAfter.empty() ? 0u : 1u);
        for (const auto& old : idsBefore)
            EXPECT_EQ(first("SELECT count(*) FROM schedule_alarm WHERE id = " + old), "0") << old;
        EXPECT_EQ(app().noteManager()->findNote(note.ID) == nullptr, c.noteRemoved);
    }
}

// A save made online asks once for a sync, and offline it asks for none, yet both mark the row U.
// A delete asks for none even online. It removes a schedule in state N outright, but keeps one in
// state O as a row marked D.
TEST_F(ScheduleSaveTest, ASaveAsksForASyncOnlyOnlineAndADeleteNever)
{
    struct Case {
        std::string name;
        bool online;
        bool remove;
        std::string syncState;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases {
        { "save online", true, false, "O", { "Daymark" } },
        { "save offline", false, false, "O", {} },
        { "delete an unsent schedule online", true, true, "N", {} },
        { "delete a synced schedule online", true, true, "O", {} },
        { "delete a synced schedule offline", false, true, "O", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reachability::setSimulatedStatus(c.online ? ReachableViaWiFi : NotReachable);
        auto schedule = storeSchedule([](Schedule& s) { s.startTime = localTime(2012, 12, 28, 10, 0); });
        // The state is written by SQL and the schedule read again, so that the object given to the
        // editor agrees with the row.
        w().shapeMainDatabase({ "UPDATE schedule SET sync_state = '" + c.syncState + "' WHERE id = " + std::to_string(schedule->ID) });
        schedule = store().findSchedule(schedule->ID);
        Alarm alarm;
        alarm.scheduleId = schedule->ID;
        ASSERT_TRUE(store().createAlarm(alarm));
        // Creates instance rows and one pending notification beforehand. Without them, finding
        // none after the delete would prove nothing.
        ASSERT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*schedule, ExpandRepeatSchedule::kExpandCreate));
        AlarmManager::getDefaultManager().registerAlarmOfSchedule(*schedule, { *schedule->startTime });
        ASSERT_EQ(notificationsOf(schedule->ID), 1u);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
        // Storing the schedule may itself have asked for a sync, so tasks are drained first and
        // the record is emptied after that. The other order could let a late request slip in.
        m_sync->clear();

        auto editor = openSchedule(schedule);
        ASSERT_TRUE(editor);
        const std::string id = std::to_string(schedule->ID);
        if (c.remove) {
            deleteFromSheet(*editor);
            EXPECT_FALSE(presentedEditor());
            EXPECT_EQ(first("SELECT sync_state FROM schedule WHERE id = " + id), c.syncState == "N" ? "" : "D");
            EXPECT_EQ(first("SELECT count(*) FROM schedule WHERE id = " + id), c.syncState == "N" ? "0" : "1");
            EXPECT_EQ(rowsOf(schedule->ID, "schedule_instance"), "0");
            EXPECT_EQ(notificationsOf(schedule->ID), 0u);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
        } else {
            editor->mainTextVw()->setText("改过的");
            saveAndClose(*editor);
            EXPECT_EQ(first("SELECT sync_state FROM schedule WHERE id = " + id), "U");
            // Waits for the notification instead of checking once, since it may be registered
            // again only after the editor has closed.
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return notificationsOf(schedule->ID) == 1; }, test::kHangGuard));
        }
        EXPECT_EQ(m_sync->requests(), c.requests);
        Reachability::setSimulatedStatus(NotReachable);
    }
}

// A trigger makes SQLite abort the chosen kind of write on the schedule table. After that refusal,
// row counts, notifications, the note and the sync requests must be as before, and the text typed
// must still be in the editor. The delete case needs an unsent schedule, because a synced one is
// marked by an update and would not meet a delete trigger.
TEST_F(ScheduleSaveTest, ARefusedWriteKeepsTheEditorOpenAndTouchesNothingElse)
{
    // Online on purpose: offline there would be no sync request in any case, and its absence would
    // not show that the refusal prevented it.
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    struct Case {
        std::string name;
        std::string trigger;
        bool edit;
        bool remove;
        // A stored stage schedule: after the refusal it is still one, and
        // its time button opens the repeat editor on it.
        bool stage;
    };
    const std::vector<Case> cases {
        { "both inserts refused", "BEFORE INSERT", false, false, false },
        { "update refused", "BEFORE UPDATE", true, false, false },
        { "update of a stage schedule refused", "BEFORE UPDATE", true, false, true },
        { "delete of an unsent schedule refused", "BEFORE DELETE", true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note note;
        note.title = "买菜";
        ASSERT_TRUE(app().noteManager()->createNote(note));
        note.ID = std::stoull(first("SELECT max(id) FROM note"));
        // Stored before the trigger exists, as the trigger would also refuse writes made by the
        // set-up.
        auto schedule = c.edit ? storeSchedule([&](Schedule& s) { s.duration = c.stage ? 3600 : 0; }) : nullptr;
        // Copied now because the editor works on this same object and may change its title. The
        // final check needs the title the store had.
        const std::string storedTitle = schedule ? schedule->title.value_or("") : "";
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
        m_sync->clear();
        const std::string schedules = first("SELECT count(*) FROM schedule");
        const std::string alarms = first("SELECT count(*) FROM schedule_alarm");
        const std::string instances = first("SELECT count(*) FROM schedule_instance");
        const std::size_t notifications = LocalNotificationCenter::shared().scheduledLocalNotifications().size();
        w().shapeMainDatabase({ "CREATE TRIGGER refuse " + c.trigger + " ON schedule BEGIN SELECT RAISE(ABORT, 'refused'); END" });

        auto editor = open([&](AddViewController& e) {
            e.setNote(std::make_shared<Note>(note));
            if (schedule)
                e.setSchedule(schedule);
            else
                e.setSTime(localTime(2012, 12, 24, 8, 15));
        });
        ASSERT_TRUE(editor);
        clearHeard();
        if (c.remove) {
            deleteFromSheet(*editor);
            ASSERT_TRUE(editor->shownAlert());
            EXPECT_EQ(editor->shownAlert()->message(), L("Delete failed"));
            EXPECT_TRUE(presentedEditor());
        } else {
            editor->mainTextVw()->setText("写不进去");
            saveAndFail(*editor);
            EXPECT_EQ(editor->mainTextVw()->text(), "写不进去");
            EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
            EXPECT_TRUE(editor->backBtn()->isEnabled());
            if (c.stage) {
                // A save turns a stage into type 0 for the store. When the write fails, the
                // editor's object has to be a stage again, or the label and the time button would
                // treat it as a plain schedule.
                EXPECT_EQ(editor->schedule()->repeatType, Schedule::kRepeatSpan);
                EXPECT_EQ(editor->dateLbl()->text(), L("Stage schedule"));
                editor->shownAlert()->dismissWithClickedButtonIndex(0, false);
                host().tap(*editor->timeSetterBtn());
                settle();
                // The time button has two targets. For a stage it must open the repeat screen and
                // leave the date picker closed.
                EXPECT_FALSE(editor->commonDatePickerVw());
                auto repeat = test::topScreen<RepeatSettingViewController>(*editor);
                ASSERT_TRUE(repeat);
                EXPECT_EQ(repeat->repeatType(), Schedule::kRepeatSpan);
                editor->navigationController()->popToRootViewControllerAnimated(false);
                settle();
            }
        }
        settle();
        EXPECT_EQ(heard(), std::vector<Heard> {});
        EXPECT_EQ(first("SELECT count(*) FROM schedule"), schedules);
        EXPECT_EQ(first("SELECT count(*) FROM schedule_alarm"), alarms);
        EXPECT_EQ(first("SELECT count(*) FROM schedule_instance"), instances);
        EXPECT_EQ(LocalNotificationCenter::shared().scheduledLocalNotifications().size(), notifications);
        EXPECT_TRUE(app().noteManager()->findNote(note.ID));
        EXPECT_EQ(m_sync->requests(), std::vector<std::string> {});
        if (schedule) {
            EXPECT_EQ(store().findSchedule(schedule->ID)->title, std::optional<std::string>(storedTitle));
        }

        // The trigger has to go within the pass: the next one creates another of the same name and
        // first stores a schedule of its own.
        w().shapeMainDatabase({ "DROP TRIGGER refuse" });
        if (editor->shownAlert())
            editor->shownAlert()->dismissWithClickedButtonIndex(0, false);
        editor->back();
        settle();
    }
}

// Follows one save all the way to the month screen and the notification list. The series starts a
// week before today, so its title can appear today only if the repeat has been expanded.
TEST_F(ScheduleSaveTest, ASavedWeeklyScheduleShowsInTheMonthWithItsNotifications)
{
    auto* master = app().masterVCtrl();
    ASSERT_TRUE(master && !master->viewControllers().empty());
    auto* month = dynamic_cast<MonthViewController*>(master->viewControllers().front().get());
    ASSERT_TRUE(month);
    // A refresh still running from start-up could replace the list between the count before and
    // the count after.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !month->isRefreshingData(); }, test::kHangGuard));
    auto titlesOfToday = [&] {
        std::vector<std::string> titles;
        // Entries without a schedule are skipped, since the list can hold items of other kinds.
        for (const auto& item : month->schedulesAry())
            if (item->schedule)
                titles.push_back(item->schedule->title.value_or(""));
        return titles;
    };
    const auto before = titlesOfToday();
    ASSERT_EQ(std::count(before.begin(), before.end(), "每周例会"), 0);

    // Every Friday from the one before today's, at 10:30.
    auto editor = openNew(localTime(2012, 12, 14, 10, 30));
    ASSERT_TRUE(editor);
    editor->mainTextVw()->setText("每周例会");
    editor->schedule()->allDayEvent = false;
    editor->schedule()->repeatType = Schedule::kRepeatWeekly;
    editor->schedule()->repeatDay = "FRI";
    saveAndClose(*editor);
    const std::uint64_t id = editor->schedule()->ID;
    ASSERT_NE(id, 0u);

    // Needs exactly one match with the refresh finished. Two would mean the occurrence was added
    // twice.
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
        auto titles = titlesOfToday();
        return !month->isRefreshingData() && std::count(titles.begin(), titles.end(), "每周例会") == 1;
    }, test::kHangGuard));
    EXPECT_FALSE(app().shouldReloadMonthView());

    std::vector<NSDate> fires;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        // The condition is evaluated repeatedly, so the list starts empty each time. Otherwise
        // every poll would add the same fire dates again.
        fires.clear();
        const std::string prefix = AlarmManager::alarmNidPrefix(id);
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            if (AlarmManager::nidOfNotification(*notification).value_or("").starts_with(prefix))
                fires.push_back(*notification->fireDate);
        return !fires.empty();
    }, test::kHangGuard));
    NSCalendar calendar(NSGregorianCalendar);
    for (const NSDate& fire : fires) {
        const NSDateComponents parts = calendar.components(NSWeekdayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit, fire);
        // NSCalendar counts weekdays from Sunday as 1, so Friday is 6. The time equals the start
        // of 10:30 because a new schedule's alarm is 0 minutes before.
        EXPECT_EQ(parts.weekday, 6);
        EXPECT_EQ(parts.hour, 10);
        EXPECT_EQ(parts.minute, 30);
        EXPECT_GT(fire.timeIntervalSince1970(), NSDate::date().timeIntervalSince1970());
    }
}

// An all-day series made in Shanghai to end on 2026-12-31 keeps that end on
// a trip: the editor and its repeat screen show it in each zone before any
// save, and neither a save there nor a confirm of the repeat screen moves
// it, nor the series' start and its excepted day (dates written at 00:00
// Beijing time, as another client deletes one).
TEST_F(ScheduleSaveTest, AnAllDaySeriesKeepsItsDatesWhereverItIsEdited)
{
    setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
    const auto stored = storeSchedule([](Schedule& s) {
        s.title = "值班";
        s.allDayEvent = true;
        s.timezone = "Asia/Shanghai";
        s.startTime = localTime(2026, 12, 22, 9);
        s.repeatType = Schedule::kRepeatDaily;
        // This end is 2027-01-01 00:59:59 in Tokyo. Code that took the local date of the instant
        // would show the wrong day there and, once saved, could lengthen the series.
        s.repeatStopTime = localTime(2026, 12, 31, 23, 59, 59);
        // Midnight of the 24th in Shanghai is 11:00 on the 23rd in New York, so reading the
        // exception by local date would drop the wrong day.
        s.except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(localTime(2026, 12, 24)));
    });
    ASSERT_TRUE(stored);
    const std::uint64_t id = stored->ID;
    const std::string untilLast = formatString(L("To %@ end"), "2026-12-31");
    struct Step {
        const char* zone;
        // A save from the editor's confirm button, else a confirm of the
        // repeat screen (which saves a stored schedule at once).
        bool fromEditor;
    };
    // Each stop edits what the stop before it stored, so a shift of one day at any of them stays
    // visible or grows along the trip.
    const Step trip[] = { { "Asia/Tokyo", true }, { "Asia/Shanghai", false }, { "Asia/Tokyo", false },
        { "Australia/Sydney", true }, { "America/New_York", false }, { "Pacific/Kiritimati", false },
        { "Asia/Shanghai", true } };
    int edits = 0;
    for (const auto& step : trip) {
        SCOPED_TRACE(std::string(step.zone) + (step.fromEditor ? ", saved from the editor" : ", repeat confirmed"));
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(step.zone));
        auto editor = openSchedule(store().findFullSchedule(id));
        ASSERT_TRUE(editor);
        EXPECT_NE(editor->weekLunarLbl()->text().find(untilLast), std::string::npos) << editor->weekLunarLbl()->text();
        EXPECT_NE(editor->weekLunarLbl()->text().find(formatString(L("From %@ begin"), "2026-12-22")),
            std::string::npos);
        if (step.fromEditor) {
            // The counter gives each editor save a new title, so there is a real change to write.
            editor->mainTextVw()->setText("值班" + std::to_string(++edits));
            saveAndClose(*editor);
        } else {
            editor->showRepeatSettingView();
            settle();
            auto screen = editor->repeatSettingScreen();
            ASSERT_TRUE(screen);
            EXPECT_EQ(fullStyleDate(screen->endTime()), "2026-12-31");
            EXPECT_EQ(screen->endTimeBtn()->titleForState(UIControlStateNormal), "2026-12-31");
            EXPECT_EQ(fullStyleDate(screen->startTime()), "2026-12-22");
            ASSERT_TRUE(screen->confirm());
            ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
        }
        const auto saved = store().findFullSchedule(id);
        ASSERT_TRUE(saved);
        // Pago Pago and Kiritimati are 25 hours apart, so their local dates always differ. The
        // same stored series must still give the same days in both.
        for (const char* readIn : { "Asia/Shanghai", "America/New_York", "Pacific/Pago_Pago", "Pacific/Kiritimati" }) {
            SCOPED_TRACE(std::string("read in ") + readIn);
            setDeviceTimeZone(*NSTimeZone::timeZoneWithName(readIn));
            // The window reaches well past both ends of the series, so an extra day before the
            // 22nd or after the 31st would show. The 22nd to the 31st are ten days, and without
            // the excepted 24th nine remain.
            const auto copies = ScheduleRepeatExpand().expandSchedule(
                *saved, localTime(2026, 12, 1), localTime(2027, 1, 31));
            ASSERT_TRUE(copies);
            std::vector<std::string> days;
            for (const auto& copy : *copies)
                days.push_back(fullStyleDate(*copy->startTime));
            EXPECT_EQ(days,
                (std::vector<std::string> { "2026-12-22", "2026-12-23", "2026-12-25", "2026-12-26", "2026-12-27",
                    "2026-12-28", "2026-12-29", "2026-12-30", "2026-12-31" }));
        }
    }
}

}
}
