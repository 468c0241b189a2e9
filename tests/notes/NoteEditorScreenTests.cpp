/*
 * Runs the note editor as a user would meet it: opened over the month screen, typed into, saved,
 * cancelled, shared, dictated to and drawn in three skins. openNote builds the screen and lets the
 * test hand over a note, a schedule or text before it is presented. The tests then tap buttons,
 * let the screen settle and check what is on show, what the tables hold and which refresh
 * notifications went out. Many loop over cases inside one fixture, so stored rows and recorded
 * messages carry over, and a pass has to close its editor before the next begins.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/kits/WeChat.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinManager.h"
#include "shell/TimePickerView.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/Dictation.h"
#include "tests/support/StoreQueries.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using test::L;
using test::localTime;
using test::notificationsOf;

// Adds to the editor fixture a WeChat bridge that records what is sent and a log of refresh
// notifications, so that tests can check what leaves the screen besides the stored rows.
class NoteEditorScreenTest : public test::EditorTest {
protected:
    NoteEditorScreenTest()
    {
        w().world().setService<WeChatBridge>(m_wechat);
        for (const char* name : { "refreshDayView", "refreshWeekView", "refreshPartListView" }) {
            NSNotificationCenter::defaultCenter().addObserver(this, name, [this](const NSNotification& n) {
                // An entry is the notification's name, followed by a colon and its action if it
                // carries user info: refreshPartListView with action delete is logged as
                // refreshPartListView:delete.
                m_heard.push_back(n.userInfo ? n.name + ":" + (*n.userInfo)["action"].stringValue() : n.name);
            });
        }
    }
    // The handlers hold this fixture's address, so they must be gone before its members are.
    ~NoteEditorScreenTest() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    std::shared_ptr<AddNoteViewController> openNote(const std::function<void(AddNoteViewController&)>& prepare = {})
    {
        auto screen = makeScreenWith<NoteEditorScreen>("AddNoteViewController");
        auto editor = std::dynamic_pointer_cast<AddNoteViewController>(screen);
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and hands back null for the caller to assert on.
        EXPECT_TRUE(editor);
        if (!editor)
            return nullptr;
        // Runs before presenting, so the note, schedule and text are already in place when the
        // screen comes up.
        if (prepare)
            prepare(*editor);
        app().navigationController()->topViewController()->presentModalViewController(editor, true);
        settle();
        return editor;
    }

    // The note editor presented over the month screen, if any.
    AddNoteViewController* presentedNoteEditor()
    {
        for (UIViewController* screen : { static_cast<UIViewController*>(app().revealSideViewController().get()),
                 static_cast<UIViewController*>(app().navigationController().get()),
                 app().navigationController()->topViewController().get() }) {
            if (auto* editor = dynamic_cast<AddNoteViewController*>(screen->modalViewController().get()))
                return editor;
        }
        return nullptr;
    }

    // A stored note, read back with its row id.
    std::shared_ptr<Note> storeNote(const std::function<void(Note&)>& shape = {})
    {
        Note note;
        note.title = "买菜";
        if (shape)
            shape(note);
        EXPECT_TRUE(app().noteManager()->createNote(note));
        // createNote does not report the row id, so the note is found again as the highest id,
        // which holds as long as nothing else inserts in between.
        return app().noteManager()->findNote(std::stoull(first("SELECT max(id) FROM note")));
    }

    std::string first(const std::string& sql) { return test::firstValue(w(), sql); }

    // A stored schedule with its instances and one pending alarm.
    std::shared_ptr<Schedule> storeExpandedSchedule()
    {
        auto schedule = storeSchedule([](Schedule& s) {
            s.startTime = localTime(2012, 12, 22, 9, 0);
            s.repeatType = 1;
        });
        // Gives the schedule its rows in schedule_instance, which the removal test counts.
        ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*schedule, ExpandRepeatSchedule::kExpandCreate);
        auto alarm = std::make_shared<UILocalNotification>();
        alarm->fireDate = localTime(2012, 12, 22, 9, 0);
        // The prefix made from the schedule's id ties the alarm to its schedule, so that it can be
        // counted by that id later.
        alarm->userInfo = ValueDictionary { { "nid", Value(AlarmManager::alarmNidPrefix(schedule->ID) + "1") } };
        LocalNotificationCenter::shared().scheduleLocalNotification(alarm);
        return schedule;
    }

    void typeAndSave(AddNoteViewController& editor, const std::string& text)
    {
        editor.mainTextVw()->setText(text);
        // Text set by code is not typing, so the editing state is entered by hand before the
        // confirm button is tapped.
        editor.enterEditingMode();
        host().tap(*editor.confirmBtn());
        settle();
    }

    // Held by the fixture as well as handed to the world, so tests can read what was sent. It is
    // built before the constructor body runs, which registers it.
    std::shared_ptr<RecordingWeChat> m_wechat { std::make_shared<RecordingWeChat>(true, true) };
    // Grows over a whole test, so tests that check it clear it right before the steps they watch.
    std::vector<std::string> m_heard;
};

TEST_F(NoteEditorScreenTest, TheTextIsCheckedInUtf16UnitsBeforeItIsStored)
{
    struct Case {
        std::string name;
        std::string text;
        std::string alert;
    };
    // 𝄞 lies outside the basic plane: one character, four UTF-8 bytes, two UTF-16 units. 512 of
    // them make 1024 units and must pass although the string holds 2048 bytes, while 1023 letters
    // and one 𝄞 make 1025 and must fail.
    std::string pairs;
    for (int i = 0; i < 512; ++i)
        pairs += "𝄞";
    const std::vector<Case> cases {
        { "1024 units", std::string(1024, 'a'), "" },
        { "512 surrogate pairs", pairs, "" },
        { "1025 units", std::string(1023, 'a') + "𝄞", L("Note content can not longer than 1024 characters") },
        { "empty", "", L("Please type note content") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = first("SELECT count(*) FROM note");
        auto editor = openNote();
        ASSERT_TRUE(editor);
        typeAndSave(*editor, c.text);
        if (c.alert.empty()) {
            EXPECT_FALSE(presentedNoteEditor());
            EXPECT_EQ(first("SELECT title FROM note ORDER BY id DESC LIMIT 1"), c.text);
        } else {
            ASSERT_TRUE(editor->shownAlert());
            EXPECT_EQ(editor->shownAlert()->message(), c.alert);
            EXPECT_EQ(first("SELECT count(*) FROM note"), before);
            EXPECT_TRUE(presentedNoteEditor());
            // A refused save leaves both the alert and the editor up. They are closed here, or the
            // next case would open its editor over this one.
            editor->shownAlert()->dismissWithClickedButtonIndex(0, false);
            editor->back();
            settle();
        }
    }
}

TEST_F(NoteEditorScreenTest, TheFinishTimeIsStampedOnceAndClearedWhenUndone)
{
    const NSDate earlier = localTime(2012, 12, 1, 8, 0);
    enum class Finish { kept, epoch, now };
    struct Case {
        std::string name;
        std::int32_t state;
        bool tapDone;
        Finish finish;
    };
    // For a note already done, saving must not move its finish time. Undoing it sets the time back
    // to the epoch, stored as 0, and marking it done takes the current time.
    const std::vector<Case> cases {
        { "already done keeps its first time", 1, false, Finish::kept },
        { "saved undone returns to the epoch", 1, true, Finish::epoch },
        { "marked done takes now", 0, true, Finish::now },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = storeNote([&](Note& n) {
            n.state = c.state;
            n.finishTime = c.state == 1 ? earlier : NSDate();
        });
        auto editor = openNote([&](AddNoteViewController& e) { e.setNote(note); });
        ASSERT_TRUE(editor);
        if (c.tapDone)
            host().tap(*editor->doneBtn());
        // Read after the tap and before the save; the 0.001 s tolerance leaves room for the
        // store's whole milliseconds.
        const double now = NSDate::date().timeIntervalSince1970();
        typeAndSave(*editor, "改过");
        ASSERT_FALSE(presentedNoteEditor());
        auto stored = app().noteManager()->findNote(note->ID);
        ASSERT_TRUE(stored && stored->finishTime);
        const double expected
            = c.finish == Finish::kept ? earlier.timeIntervalSince1970() : c.finish == Finish::now ? now : 0;
        EXPECT_NEAR(stored->finishTime->timeIntervalSince1970(), expected, 0.001);
        EXPECT_EQ(stored->state, c.tapDone ? 1 - c.state : c.state);
        EXPECT_EQ(stored->title.value_or(""), "改过");
    }
}

TEST_F(NoteEditorScreenTest, ANewNoteBelongsToTheSignedInUser)
{
    struct Case {
        std::string name;
        std::optional<std::string> userid;
        std::string owner;
    };
    // 4200000001 does not fit a signed 32-bit integer, whose top is 2147483647, so an owner id
    // narrowed on the way would show. Without a stored userid the owner is 0.
    const std::vector<Case> cases {
        { "signed in", "4200000001", "4200000001" },
        { "no account", std::nullopt, "0" },
    };
    auto& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.userid)
            defaults.setObject(Value(*c.userid), "userid");
        else
            defaults.removeObjectForKey("userid");
        auto editor = openNote();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->titleLbl()->text(), "新建");
        EXPECT_TRUE(editor->shareBtn()->isHidden());
        // A new note takes the keyboard focus at once, which is why the typing below needs no tap
        // first.
        EXPECT_TRUE(editor->mainTextVw()->isFirstResponder());
        host().type("写");
        EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
        host().tap(*editor->confirmBtn());
        settle();
        EXPECT_FALSE(presentedNoteEditor());
        EXPECT_EQ(first("SELECT owner_id FROM note ORDER BY id DESC LIMIT 1"), c.owner);
    }
    // Leaves the shared defaults as a signed-out user would have them, whichever case ran last.
    defaults.removeObjectForKey("userid");
}

TEST_F(NoteEditorScreenTest, TheScheduleEditorsTextReplacesTheNotesAndEditingShowsAtOnce)
{
    auto note = storeNote();
    auto editor = openNote([&](AddNoteViewController& e) {
        // The stored title is 买菜. The text handed over wins over it, and coming from the schedule
        // editor opens the editing state directly, with the editing buttons in place of back and
        // delete.
        e.setNote(note);
        e.setIsFromAddView(true);
        e.setNoteContent("明天交报告");
    });
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->titleLbl()->text(), "编辑");
    EXPECT_EQ(editor->mainTextVw()->text(), "明天交报告");
    EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
    EXPECT_TRUE(editor->backBtn()->isHidden());
    EXPECT_TRUE(editor->deleteBtn()->isHidden());
}

TEST_F(NoteEditorScreenTest, ANewNoteMadeFromAStoredScheduleRemovesIt)
{
    struct Case {
        std::string name;
        bool existingNote;
        bool storedSchedule;
        bool scheduleGone;
        std::vector<std::string> heard;
    };
    // The schedule is removed when a new note takes its place and the schedule has been stored. A
    // note that already existed leaves it alone, and a schedule that was not stored has nothing to
    // remove.
    const std::vector<Case> cases {
        { "new note, never stored schedule", false, false, false, {} },
        { "existing note, stored schedule", true, true, false, {} },
        { "new note, stored schedule", false, true, true,
            { "refreshDayView", "refreshWeekView", "refreshPartListView:delete" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = c.existingNote ? storeNote() : nullptr;
        auto schedule = c.storedSchedule ? storeExpandedSchedule() : std::make_shared<Schedule>();
        const std::string notesBefore = first("SELECT count(*) FROM note");
        const std::string instancesBefore
            = first("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + std::to_string(schedule->ID));
        if (c.storedSchedule) {
            ASSERT_NE(instancesBefore, "0");
        }
        // Cleared after the setup, so that just the notifications sent from here on are compared,
        // in their exact order.
        m_heard.clear();

        auto editor = openNote([&](AddNoteViewController& e) {
            if (note)
                e.setNote(note);
            e.setSchedule(schedule);
            e.setIsFromAddView(true);
            e.setNoteContent("改成记事");
        });
        ASSERT_TRUE(editor);
        host().tap(*editor->confirmBtn());
        settle();
        EXPECT_FALSE(presentedNoteEditor());

        // An existing note is rewritten in place and adds no row, which is also why the title
        // below is looked for by modified time and not by id alone.
        EXPECT_EQ(first("SELECT count(*) FROM note"), std::to_string(std::stoi(notesBefore) + (note ? 0 : 1)));
        EXPECT_EQ(first("SELECT title FROM note ORDER BY modified DESC, id DESC LIMIT 1"), "改成记事");
        EXPECT_EQ(m_heard, c.heard);
        if (!c.storedSchedule)
            continue;
        EXPECT_EQ(store().findSchedule(schedule->ID) == nullptr, c.scheduleGone);
        const std::string instances
            = first("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + std::to_string(schedule->ID));
        EXPECT_EQ(instances, c.scheduleGone ? "0" : instancesBefore);
        // A removed schedule takes its instances and its pending alarm with it; an alarm left
        // behind would still fire for it.
        EXPECT_EQ(notificationsOf(schedule->ID), c.scheduleGone ? 0u : 1u);
    }
}

TEST_F(NoteEditorScreenTest, ARefusedNoteWriteSaysSoAndKeepsTheEditorAndTheSchedule)
{
    struct Case {
        std::string name;
        std::string trigger;
        bool existingNote;
        bool remove;
        std::string alert;
    };
    // The three triggers each refuse one kind of write. Deleting leaves no mark here: storeNote
    // puts the row in N, so its removal is a real DELETE and reaches the third trigger.
    const std::vector<Case> cases {
        { "create refused", "BEFORE INSERT", false, false, L("Save failed, the store could not be written") },
        { "update refused", "BEFORE UPDATE", true, false, L("Save failed, the store could not be written") },
        { "delete refused", "BEFORE DELETE", true, true, L("Delete failed") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = c.existingNote ? storeNote() : nullptr;
        auto schedule = storeExpandedSchedule();
        const std::string notesBefore = first("SELECT count(*) FROM note");
        // Set up after the rows are stored, so the editor's own write is the first to be refused.
        w().shapeMainDatabase({ "CREATE TRIGGER refuse " + c.trigger + " ON note BEGIN SELECT RAISE(ABORT, 'refused'); END" });
        m_heard.clear();

        auto editor = openNote([&](AddNoteViewController& e) {
            if (note)
                e.setNote(note);
            if (!c.remove) {
                e.setSchedule(schedule);
                e.setIsFromAddView(true);
                e.setNoteContent("存不进去");
            }
        });
        ASSERT_TRUE(editor);
        if (c.remove) {
            host().tap(*editor->deleteBtn());
            settle();
            ASSERT_TRUE(editor->shownSheet());
            host().tap(*editor->shownSheet()->buttons().at(0));
        } else {
            host().tap(*editor->confirmBtn());
        }
        settle();
        ASSERT_TRUE(editor->shownAlert());
        EXPECT_EQ(editor->shownAlert()->message(), c.alert);
        EXPECT_TRUE(presentedNoteEditor());
        EXPECT_EQ(first("SELECT count(*) FROM note"), notesBefore);
        if (note) {
            EXPECT_EQ(app().noteManager()->findNote(note->ID)->title.value_or(""), "买菜");
        }
        // The note has to be written before the schedule is removed. In the other order a refused
        // write would lose both, whereas here the schedule, its alarm and the silence of the
        // refresh log show that nothing else was touched.
        EXPECT_TRUE(store().findSchedule(schedule->ID));
        EXPECT_EQ(notificationsOf(schedule->ID), 1u);
        EXPECT_EQ(m_heard, std::vector<std::string> {});

        // Dropped before the next pass, which stores its own note and creates a trigger of the
        // same name; SQLite refuses a second trigger with a name in use.
        w().shapeMainDatabase({ "DROP TRIGGER refuse" });
        editor->shownAlert()->dismissWithClickedButtonIndex(0, false);
        editor->back();
        settle();
    }
}

TEST_F(NoteEditorScreenTest, CancelLeavesAnEmptyEditorAtOnceAndAsksOtherwise)
{
    struct Case {
        std::string name;
        std::string text;
        bool asks;
    };
    // With no text there is nothing to lose, so cancel closes directly. With text it asks, and the
    // editor stays until the alert's first button is tapped.
    const std::vector<Case> cases { { "empty", "", false }, { "with text", "草稿", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNote();
        ASSERT_TRUE(editor);
        editor->mainTextVw()->setText(c.text);
        editor->enterEditingMode();
        host().tap(*editor->cancelBtn());
        settle();
        EXPECT_EQ(presentedNoteEditor() != nullptr, c.asks);
        if (c.asks) {
            ASSERT_TRUE(editor->shownAlert());
            EXPECT_EQ(editor->shownAlert()->tag(), AddNoteViewController::kCancelAlertTag);
            EXPECT_EQ(editor->shownAlert()->message(), L("Confirm to cancel edit?"));
            host().tap(*editor->shownAlert()->buttons().at(0));
            settle();
            EXPECT_FALSE(presentedNoteEditor());
        }
        EXPECT_EQ(first("SELECT count(*) FROM note"), "0");
    }
}

TEST_F(NoteEditorScreenTest, TheSharedTextCarriesTheDeadlineWhenSet)
{
    struct Case {
        std::string name;
        NSDate deadline;
        std::string text;
    };
    // A default-built date, the epoch, means no deadline, so the shared text is the bare title.
    const std::vector<Case> cases {
        { "no deadline", NSDate(), "交房租" },
        { "with deadline", localTime(2012, 12, 25, 0, 0), "交房租 截止时间：2012年12月25日" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = storeNote([&](Note& n) {
            n.title = "交房租";
            n.deadline = c.deadline;
        });
        // The recorder keeps messages across cases, so the check is for one more than before and
        // looks at the last.
        auto before = m_wechat->sent().size();
        auto editor = openNote([&](AddNoteViewController& e) { e.setNote(note); });
        ASSERT_TRUE(editor);
        ASSERT_FALSE(editor->shareBtn()->isHidden());
        host().tap(*editor->shareBtn());
        settle();
        ASSERT_TRUE(editor->shownSheet());
        EXPECT_EQ(editor->shownSheet()->tag(), AddNoteViewController::kSnsShareSheetTag);
        host().tap(*editor->shownSheet()->buttons().at(0));
        settle();
        auto sent = m_wechat->sent();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().text, c.text);
        editor->back();
        settle();
    }
}

TEST_F(NoteEditorScreenTest, TheDeadlinePickerStartsTodayAndNoDeadlineStoresTheEpoch)
{
    struct Case {
        std::string name;
        bool clear;
        std::string label;
        double stored;
    };
    // Ten in the morning: the label shows just the day, while the stored deadline keeps the hour.
    const NSDate picked = localTime(2012, 12, 30, 10, 0);
    const std::vector<Case> cases {
        { "a day picked", false, "2012-12-30", picked.timeIntervalSince1970() },
        { "no deadline", true, L("Deadline"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = storeNote([](Note& n) { n.deadline = localTime(2012, 12, 24, 0, 0); });
        auto editor = openNote([&](AddNoteViewController& e) { e.setNote(note); });
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->deadlineLbl()->text(), "2012-12-24");
        host().tap(*editor->deadlineBtn());
        settle();
        auto picker = editor->timePicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->type(), TimePickerView::kNoteDeadlineType);
        // The test clock stands on 2012-12-21, and the picker's floor is the start of that day, so
        // today itself can still be chosen.
        EXPECT_EQ(picker->datePicker()->minimumDate(), std::optional<NSDate>(localTime(2012, 12, 21, 0, 0)));
        EXPECT_EQ(picker->datePicker()->date(), localTime(2012, 12, 24, 0, 0));
        if (c.clear) {
            // cancelDeadline clears the deadline, unlike cancel, which other tests use to close
            // the picker.
            picker->cancelDeadline();
        } else {
            picker->datePicker()->setDate(picked);
            picker->confirm();
        }
        settle();
        EXPECT_EQ(editor->deadlineLbl()->text(), c.label);
        EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
        host().tap(*editor->confirmBtn());
        settle();
        ASSERT_FALSE(presentedNoteEditor());
        auto stored = app().noteManager()->findNote(note->ID);
        ASSERT_TRUE(stored && stored->deadline);
        EXPECT_EQ(stored->deadline->timeIntervalSince1970(), c.stored);
        // The column holds milliseconds, and a cleared deadline is written as 0 and not as NULL,
        // so the stored value read above is present in both cases.
        EXPECT_EQ(first("SELECT deadline FROM note WHERE id = " + std::to_string(note->ID)),
            c.clear ? "0" : std::to_string(static_cast<long long>(c.stored * 1000)));
    }
}

TEST_F(NoteEditorScreenTest, TheMonthViewsNoteRowOpensTheEditorOnThatNote)
{
    auto note = storeNote([](Note& n) {
        n.title = "重要的事";
        n.priority = 1;
    });
    auto* master = app().masterVCtrl();
    ASSERT_TRUE(master && !master->viewControllers().empty());
    // The month screen is the first controller of the master; the row's handler is called directly
    // with the note's id, and the editor has to come up on the right note from that.
    auto* month = dynamic_cast<MonthViewController*>(master->viewControllers().front().get());
    ASSERT_TRUE(month);
    month->importantNoteTapped(note->ID);
    settle();
    auto* editor = presentedNoteEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->note());
    EXPECT_EQ(editor->note()->ID, note->ID);
    EXPECT_EQ(editor->mainTextVw()->text(), "重要的事");
    EXPECT_FALSE(editor->deleteBtn()->isHidden());
}

TEST_F(NoteEditorScreenTest, TheKeyboardShortensTheTextAndPlacesTheVoiceButton)
{
    auto editor = openNote();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
    settle();
    ASSERT_TRUE(host().window().keyboard() && host().window().keyboard()->isShown());
    // The keyboard frame is in window coordinates, so its height is converted to the editor's own
    // before being compared with the layout constants.
    const CGFloat k = editor->view()->convertRectFromView(host().window().keyboard()->frame(), nullptr).size.height;
    EXPECT_GT(k, 0);
    // The text runs from under the band of star, deadline and done to the keys.
    const CGFloat top = AddNoteViewController::navHeight + AddNoteViewController::headerHeight;
    EXPECT_EQ(editor->mainTextVw()->frame(), CGRectMake(0, top, 320, AddNoteViewController::screenHeight - k - top));
    // The button's origin is 153 points above the keyboard's top edge, so it follows the
    // keyboard's height.
    EXPECT_EQ(editor->voiceInputBtn()->frame().origin, CGPointMake(275, AddNoteViewController::screenHeight - k - 153));
    EXPECT_FALSE(editor->voiceInputBtn()->isHidden());
    editor->mainTextVw()->resignFirstResponder();
    settle();
    EXPECT_EQ(editor->mainTextVw()->frame(), CGRectMake(0, 48, 320, 358));
    // Without the keyboard the band sits inside the scrolling text, in an inset of 59 points. An
    // offset of -59 is therefore the rest position, scrolled to the very top.
    EXPECT_EQ(editor->mainTextVw()->contentOffset(), CGPointMake(0, -59));
    EXPECT_EQ(editor->headerVw()->superview(), editor->mainTextVw().get()) << "back in the inset above the text";
}

// A note of many lines keeps the band of star, deadline and done in reach
// while it is typed, and its keys close with their own key.
TEST_F(NoteEditorScreenTest, TheBandStaysInReachWhileALongNoteIsTypedAndTheKeysClose)
{
    struct Case {
        std::string name;
        bool escape;
    };
    for (const auto& c : std::vector<Case> { { "the closing key", false }, { "Escape", true } }) {
        SCOPED_TRACE(c.name);
        auto editor = openNote();
        ASSERT_TRUE(editor);
        settle();
        UIKeyboard* keyboard = host().window().keyboard();
        ASSERT_TRUE(keyboard && keyboard->isShown());
        // Eleven returns give twelve lines, more than fit above the keyboard, so the text must
        // scroll. The return key's frame is in the keyboard's coordinates and is converted to the
        // window's for the tap.
        for (int line = 1; line <= 12; ++line) {
            host().type("第" + std::to_string(line) + "行");
            if (line < 12)
                host().tap(keyboard->convertPointToView(
                    CGPointMake(CGRectGetMidX(keyboard->keyWithCaption("换行")->frame),
                        CGRectGetMidY(keyboard->keyWithCaption("换行")->frame)),
                    nullptr));
        }
        settle();
        ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
        EXPECT_GT(editor->mainTextVw()->contentOffset().y, 0) << "the text has scrolled";
        // Each button must lie whole between the navigation bar and the keyboard's top edge,
        // measured in the window, or the taps that follow would land elsewhere.
        for (const auto& action : { editor->starBtn(), editor->doneBtn() }) {
            const CGRect onWindow = action->convertRectToView(action->bounds(), nullptr);
            EXPECT_GE(onWindow.origin.y, AddNoteViewController::navHeight);
            EXPECT_LE(CGRectGetMaxY(onWindow), keyboard->frame().origin.y);
        }
        host().tap(*editor->starBtn());
        host().tap(*editor->doneBtn());
        settle();
        EXPECT_EQ(editor->note()->priority, 1);
        EXPECT_EQ(editor->note()->state, 1);
        EXPECT_TRUE(editor->mainTextVw()->isFirstResponder()) << "the star and done leave the typing on";
        EXPECT_EQ(editor->mainTextVw()->text().substr(0, std::string("第1行\n第2行").size()), "第1行\n第2行");

        if (c.escape) {
            host().pressEscape();
        } else {
            const UIKeyboard::Key* close = keyboard->keyWithCaption(UIKeyboard::kDismissCaption);
            ASSERT_TRUE(close);
            host().tap(keyboard->convertPointToView(
                CGPointMake(CGRectGetMidX(close->frame), CGRectGetMidY(close->frame)), nullptr));
        }
        settle();
        EXPECT_FALSE(keyboard->isShown());
        EXPECT_FALSE(editor->mainTextVw()->isFirstResponder());
        EXPECT_EQ(editor->mainTextVw()->frame(), AddNoteViewController::textFrame);
        // The deadline, reached without the keyboard.
        host().tap(*editor->deadlineBtn());
        settle();
        ASSERT_TRUE(editor->timePicker());
        editor->timePicker()->cancel();
        settle();
        editor->back();
        settle();
    }
}

TEST_F(NoteEditorScreenTest, TheHeaderWordsToggleLikeTheirIconsAndLeaveTheCaretAlone)
{
    auto note = storeNote();
    auto editor = openNote([&](AddNoteViewController& e) { e.setNote(note); });
    ASSERT_TRUE(editor);
    host().tap(*editor->mainTextVw());
    settle();
    ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
    // Puts the caret at a known place, so a tap on the header that reached the text would show as
    // a moved caret.
    host().pressHome();
    ASSERT_EQ(editor->mainTextVw()->caret(), 0u);

    host().tap(*editor->importantLbl());
    settle();
    EXPECT_EQ(editor->note()->priority, 1);
    EXPECT_EQ(editor->mainTextVw()->caret(), 0u);
    // The band between the words takes a tap as nothing.
    host().tap(editor->headerVw()->convertPointToView(CGPointMake(110, 5), nullptr));
    settle();
    EXPECT_EQ(editor->mainTextVw()->caret(), 0u);
    // Still 1: a tap that counted for the star would have toggled it back to 0.
    EXPECT_EQ(editor->note()->priority, 1);

    host().tap(*editor->deadlineLbl());
    settle();
    auto picker = editor->timePicker();
    ASSERT_TRUE(picker);
    picker->cancel();
    settle();

    // End takes the caret back to the end of the text.
    ASSERT_TRUE(editor->mainTextVw()->becomeFirstResponder());
    // Home first, so that End has the length of 买菜 to cross; the mark typed next then shows where
    // the caret went.
    host().pressHome();
    host().pressEnd();
    host().type("！");
    EXPECT_EQ(editor->mainTextVw()->text(), "买菜！");
    editor->back();
    settle();
}

TEST_F(NoteEditorScreenTest, TheDoneButtonsFaceShowsTheNotesStateAndItsTitleTheChange)
{
    struct Case {
        std::string name;
        std::int32_t state;
        std::shared_ptr<UIImage> face;
        std::string title;
        // The middle of the ring: filled only for a done note.
        bool filled;
    };
    // The image names run against the state: an open note wears noteDoneBtnImg and a done one
    // noteUndoneBtnImg, while the title names what a tap will do.
    const std::vector<Case> cases {
        { "not done", 0, SkinManager::noteDoneBtnImg(), L("Set to done"), false },
        { "done", 1, SkinManager::noteUndoneBtnImg(), L("Set to undone"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = storeNote([&](Note& n) { n.state = c.state; });
        auto editor = openNote([&](AddNoteViewController& e) { e.setNote(note); });
        ASSERT_TRUE(editor);
        auto image = editor->doneBtn()->imageForState(UIControlStateNormal);
        ASSERT_TRUE(image);
        // Compares the pointers, so the button has to hold the very image the skin manager hands
        // out and not a copy.
        EXPECT_EQ(image, c.face);
        EXPECT_EQ(editor->doneBtn()->titleForState(UIControlStateNormal), c.title);
        // One pixel from the centre tells an empty ring from a filled one: near white in all three
        // channels means empty.
        const auto middle = image->colorAtPixel(image->pixelWidth() / 2, image->pixelHeight() / 2);
        const bool white = middle.red > 0.95 && middle.green > 0.95 && middle.blue > 0.95;
        EXPECT_EQ(white, !c.filled);
        editor->back();
        settle();
    }
}

TEST_F(NoteEditorScreenTest, DictatedTextIsAppendedWithoutASeparator)
{
    for (const auto& c : test::dictationCases()) {
        SCOPED_TRACE(c.name);
        auto note = storeNote();
        auto editor = openNote([&](AddNoteViewController& e) { e.setNote(note); });
        ASSERT_TRUE(editor);
        // Feeds the results in through the editor's recognizer control; what they add must follow
        // 买菜 directly.
        EXPECT_TRUE(test::dictateFromWorker(*editor, *editor->recognizeControl(), c.results));
        EXPECT_EQ(editor->mainTextVw()->text(), "买菜" + c.appended);
        EXPECT_FALSE(editor->voiceInputBtn()->isHidden());
        // Dictating must not end typing: the keyboard focus stays with the text and the voice
        // button in view.
        EXPECT_TRUE(editor->mainTextVw()->isFirstResponder());
        editor->back();
        settle();
    }
}

TEST_F(NoteEditorScreenTest, TheCaretOnAnEmptyLastLineStandsWholeOnThatLine)
{
    // The program's own text layout, whose empty last line is lower than
    // a line of text.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    struct Case {
        const char* name;
        std::vector<std::string> lines; // typed, each ended with the return key
        std::string tail;               // typed after them
        int caretLine;
    };
    const std::vector<Case> cases {
        { "one line and a return", { "买牛奶" }, "", 1 },
        { "two lines and a return", { "买牛奶", "Buy milk" }, "", 2 },
        { "a return on its own", { "" }, "", 1 },
        { "text after the returns", { "买牛奶" }, "和面包", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNote();
        ASSERT_TRUE(editor);
        auto& text = *editor->mainTextVw();
        ASSERT_TRUE(text.isFirstResponder());
        for (const auto& line : c.lines) {
            host().type(line);
            host().pressReturn();
        }
        host().type(c.tail);
        settle();
        const CGFloat lineHeight = textMeasurer().metricsOfFont(*text.font()).lineHeight;
        const CGRect caret = text.caretRect();
        // What the window shows: the caret's blue, read down the column
        // where it is drawn, spans one line below the text before it.
        auto shot = host().snapshot();
        ASSERT_TRUE(shot);
        const CGRect inWindow = text.convertRectToView(caret, &host().window());
        // One point in from the caret's left edge, so the column falls inside the stroke, and then
        // scaled from points to pixels.
        const int column = static_cast<int>(std::lround((inWindow.origin.x + 1) * shot->scale()));
        // top is the first blue row and bottom one past the last, so their difference is the
        // height: rows 100 to 119 would give 20. Both stay at -1 if no caret is drawn.
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < shot->pixelHeight(); ++y) {
            const auto pixel = shot->colorAtPixel(column, y);
            if (std::abs(pixel.red - 0.26) < 0.05 && std::abs(pixel.green - 0.42) < 0.05 && std::abs(pixel.blue - 0.95) < 0.05) {
                if (top < 0)
                    top = y;
                bottom = y + 1;
            }
        }
        ASSERT_GE(top, 0) << "the caret shows";
        // Window position of the text's first point: the view's top less the scroll offset, so an
        // offset of -59 moves it 59 points down.
        const CGFloat textTop = text.convertRectToView(text.bounds(), &host().window()).origin.y - text.contentOffset().y;
        // The drawn caret is allowed one point of slack for pixel rounding; the computed rectangle
        // below is not.
        EXPECT_NEAR((bottom - top) / shot->scale(), lineHeight, 1);
        EXPECT_NEAR(top / shot->scale(), textTop + UITextView::kTextPadding + c.caretLine * lineHeight, 1);
        // A whole line high, on the line below the text typed before it,
        // neither across the line above nor half in it.
        EXPECT_EQ(caret.size.height, lineHeight);
        EXPECT_DOUBLE_EQ(caret.origin.y, UITextView::kTextPadding + c.caretLine * lineHeight);
        if (c.tail.empty())
            EXPECT_EQ(caret.origin.x, UITextView::kTextPadding) << "at the start of the empty line";
        else
            EXPECT_GT(caret.origin.x, UITextView::kTextPadding);
        editor->back();
        settle();
    }
}

TEST_F(NoteEditorScreenTest, ScreenshotsReadableInEverySkin)
{
    struct Case {
        std::string name;
        int skin;
        bool edit;
    };
    const std::vector<Case> cases {
        { "note_new_white", 0, false },
        { "note_new_brown", 1, false },
        { "note_new_pink", 2, false },
        { "note_edit_white", 0, true },
        { "note_edit_brown", 1, true },
        { "note_edit_pink", 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the editor is made, so the screen is built in the skin under test.
        app().setSkinIndex(c.skin);
        auto note = c.edit ? storeNote([](Note& n) {
            n.title = "周五前交季度报告";
            n.priority = 1;
            n.deadline = localTime(2012, 12, 28, 0, 0);
        })
                           : nullptr;
        auto editor = openNote([&](AddNoteViewController& e) {
            if (note)
                e.setNote(note);
        });
        ASSERT_TRUE(editor);
        if (!c.edit)
            host().type("买牛奶");
        settle();
        EXPECT_FALSE(test::writeScreenshot(host(), c.name + ".png").empty());
        // The header's title and its schedule switch.
        test::expectReadable(host(), editor->titleLbl()->text());
        test::expectReadable(host(), editor->switchBtn()->titleForState(UIControlStateNormal));
        if (c.edit) {
            // The date whole, a clear gap short of the done button's circle.
            const auto& deadline = *editor->deadlineLbl();
            EXPECT_EQ(deadline.text(), "2012-12-28");
            EXPECT_EQ(test::textFit(deadline), test::TextFit::Whole);
            const auto& circle = *editor->doneBtn()->imageView();
            // Both edges are taken in window coordinates, as the label and the circle sit in
            // different parent views.
            EXPECT_GE(CGRectGetMinX(circle.convertRectToView(circle.bounds(), nullptr))
                    - CGRectGetMaxX(deadline.convertRectToView(deadline.bounds(), nullptr)),
                8);
            test::expectReadable(host(), deadline.text());
        }
        editor->back();
        settle();
    }
    // Back to the white skin, since the index is set on the app and outlasts this loop.
    app().setSkinIndex(0);
}

}
}
