/*
 * Drives the editor for schedules in a friend's calendar through taps, typing and direct calls,
 * then checks what reached the recording delegate. A test opens the editor with nullptr for a new
 * schedule or with existing() for a stored one, changes it, and saves, deletes or goes back. Each
 * recorded call holds the action, the schedule and a flag that follows the add-to-self box.
 * Alerts, sheets and dismissals need settle() before their result can be read.
 */
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "social/Friend.h"
#include "social/FriendAddViewController.h"
#include "tests/social/FriendEditorTestSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Dictation.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using test::FriendEditorTest;
using test::localTime;
using test::RecordingDelegate;

TEST_F(FriendEditorTest, ANewScheduleSavedUnchangedStartsAtNineWithTheOnTimeAlarm)
{
    auto editor = open(nullptr, localTime(2012, 12, 24));
    EXPECT_EQ(editor->titleLbl()->text(), "给小李的日程");
    // A new schedule opens as an all-day one on the given day, yet an unchanged save gives it a
    // start at 09:00 of that day, as the check on the saved start shows.
    EXPECT_TRUE(editor->schedule()->allDayEvent);
    EXPECT_TRUE(editor->tmpAlarmIdxs()[0]);
    EXPECT_TRUE(editor->alarmAndContactVw()->isHidden());
    host().tap(*editor->mainTextVw());
    host().type("聚餐");
    ASSERT_FALSE(editor->editingButtonsVw()->isHidden());
    saveAndWait(*editor);
    ASSERT_EQ(delegate.calls.size(), 1u);
    const auto& call = delegate.calls[0];
    EXPECT_EQ(call.what, "add");
    // The add-to-self box is on from the start, so a save without touching it reports true.
    EXPECT_TRUE(call.flag);
    EXPECT_EQ(call.schedule->title, "聚餐");
    EXPECT_EQ(call.schedule->startTime, localTime(2012, 12, 24, 9));
    EXPECT_EQ(call.schedule->alarmString, std::vector<std::string> { "0" });
    EXPECT_EQ(call.schedule->calendarId, calendarId());
}

TEST_F(FriendEditorTest, TheTextMayHold1024Characters)
{
    struct Case {
        std::size_t length;
        bool saved;
    };
    // The limit is inclusive: 1024 characters are saved and 1025 refused. Empty text is refused
    // too, with a message of its own.
    const Case cases[] = { { 1024, true }, { 1025, false }, { 0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        delegate.calls.clear();
        auto editor = open(nullptr);
        editor->mainTextVw()->setText(std::string(c.length, 'a'));
        // Setting the text from code is not an edit by the user, so the change callback is made by
        // hand to let the editor take note of the new length.
        editor->textViewDidChange(*editor->mainTextVw());
        if (c.saved) {
            saveAndWait(*editor);
            EXPECT_EQ(delegate.calls.size(), 1u);
            continue;
        }
        host().tap(*editor->confirmBtn());
        settle();
        ASSERT_TRUE(editor->shownAlert());
        EXPECT_EQ(editor->shownAlert()->message(),
            NSLocalizedString(c.length ? "Schedule content can not longer than 1024 characters" : "Please type content", ""));
        EXPECT_TRUE(delegate.calls.empty());
        // A refused save leaves the editor open with the text in it. The alert and the editor are
        // therefore closed by hand before the next case opens another.
        EXPECT_TRUE(isOpen());
        host().tap(*editor->shownAlert()->buttons().at(0));
        editor->dismissModalViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FriendEditorTest, AlarmsOpenTickedAndShowInTheInfoText)
{
    auto schedule = existing();
    // The stored texts are turned into ticks by position in the alarm list: "0" ticks entry 0 and
    // "1440" entry 5. Saving turns the ticks back into texts.
    schedule->alarmString = { "0", "1440" };
    auto editor = open(schedule);
    EXPECT_EQ(editor->titleLbl()->text(), "修改小李的日程");
    const time_form::Flags ticked { 1, 0, 0, 0, 0, 1, 0 };
    EXPECT_EQ(editor->tmpAlarmIdxs(), ticked);
    // Without a location the reminder line comes first, after a leading line break, and the alarm
    // names are joined by a full-width comma.
    const std::string info = editor->getScheduleInfoStr();
    EXPECT_TRUE(info.starts_with("\n提　醒:  " + FriendAddViewController::alarmText(0) + "，"
        + FriendAddViewController::alarmText(5) + "\n"))
        << "[" << info << "]";
    EXPECT_TRUE(editor->locationBtn()->isHidden()) << "no location, no button";
    EXPECT_FALSE(editor->alarmAndContactVw()->isHidden());

    editor->setAlarmTicked(0, false);
    editor->setAlarmTicked(5, false);
    editor->mainTextVw()->setText("看电影2");
    editor->textViewDidChange(*editor->mainTextVw());
    saveAndWait(*editor);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].what, "edit");
    // With both ticks gone the saved list is empty; the on-time alarm of a new schedule is not put
    // back on an edit.
    EXPECT_TRUE(delegate.calls[0].schedule->alarmString.empty());
}

TEST_F(FriendEditorTest, ASpanIsSavedAsAPlainScheduleWithItsDuration)
{
    auto schedule = existing();
    schedule->duration = 7200;
    auto editor = open(schedule);
    // A plain schedule with a duration is shown as a span inside the editor. That kind is not what
    // gets saved: the record goes out as kRepeatNone and the 7200 seconds carry the length, here
    // 19:30 to 21:30.
    EXPECT_EQ(editor->schedule()->repeatType, Schedule::kRepeatSpan);
    host().tap(*editor->addToSelfBtn());
    ASSERT_FALSE(editor->editingButtonsVw()->isHidden()) << "the box is a change";
    saveAndWait(*editor);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_FALSE(delegate.calls[0].flag);
    EXPECT_EQ(delegate.calls[0].schedule->repeatType, Schedule::kRepeatNone);
    EXPECT_EQ(delegate.calls[0].schedule->duration, 7200);
    EXPECT_EQ(delegate.calls[0].schedule->startTime, localTime(2012, 12, 24, 19, 30));
}

TEST_F(FriendEditorTest, BackAsksOnlyAfterTyping)
{
    struct Case {
        std::string name;
        std::string typed;
        bool asks;
    };
    const std::vector<Case> cases { { "unchanged", "", false }, { "typed", "x", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = open(existing());
        if (!c.typed.empty()) {
            // Typed keys go to the first responder, so the text view has to take that role before
            // the host types.
            editor->mainTextVw()->becomeFirstResponder();
            host().type(c.typed);
        }
        host().tap(*editor->backBtn());
        settle();
        // The editor is still open after Back just when it asks; an unchanged one has closed by
        // now.
        EXPECT_EQ(isOpen(), c.asks);
        if (c.asks) {
            ASSERT_TRUE(editor->shownAlert());
            EXPECT_EQ(editor->shownAlert()->tag(), FriendAddViewController::kCancelAlertTag);
            // The first button of the alert gives up the typed text and closes the editor without
            // a call to the delegate.
            host().tap(*editor->shownAlert()->buttons().at(0));
            settle();
            EXPECT_FALSE(isOpen());
        }
    }
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(FriendEditorTest, DeletingWithTheBoxOffTellsNo)
{
    auto editor = open(existing());
    ASSERT_FALSE(editor->delBtn()->isHidden());
    // This toggles the box, which starts on, so the deletion has to report false.
    editor->addToSelfCal();
    editor->del();
    settle();
    ASSERT_TRUE(editor->shownSheet());
    // The tag sets the delete sheet apart from other sheets of the editor, such as the one behind
    // the More button.
    EXPECT_EQ(editor->shownSheet()->tag(), FriendAddViewController::kDeleteSheetTag);
    host().tap(*editor->shownSheet()->buttons().at(0));
    settle();
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].what, "delete");
    EXPECT_FALSE(delegate.calls[0].flag);
    EXPECT_FALSE(isOpen());
}

TEST_F(FriendEditorTest, RecognisedTextIsAppendedAsItIs)
{
    auto editor = open(existing());
    EXPECT_TRUE(test::dictateFromWorker(
        *editor, *editor->voiceRecognizeControl(), { Value(ValueDictionary { { "NAME", Value("abc") } }) }));
    // The recognised text goes straight behind the old one, with no space or punctuation added
    // between them.
    EXPECT_EQ(editor->mainTextVw()->text(), "看电影abc");
    EXPECT_FALSE(editor->addToSelfView()->isHidden());
}

TEST_F(FriendEditorTest, TheLocationOpensTheMapSearch)
{
    auto opener = std::make_shared<RecordingURLOpener>();
    // The recording opener has to be in place before the tap, as it catches the address that would
    // otherwise be opened.
    w().world().setService<URLOpener>(opener);
    auto schedule = existing();
    // The space and the ampersand show the escaping. In the query they become %20 and %26, since a
    // bare ampersand would end the q value after "a b"; the info text shows the location
    // unescaped.
    schedule->location = "a b&c";
    auto editor = open(schedule);
    EXPECT_TRUE(editor->getScheduleInfoStr().starts_with("\n地　点:  　　a b&c\n"));
    ASSERT_FALSE(editor->locationBtn()->isHidden());
    host().tap(*editor->locationBtn());
    settle();
    ASSERT_EQ(opener->openedURLs().size(), 1u);
    EXPECT_EQ(opener->openedURLs()[0], ServerHosts::shared().url(FriendAddViewController::kMapHost, "/maps?q=a%20b%26c"));
}

TEST_F(FriendEditorTest, PicturesReadableInEverySkin)
{
    // Text is measured with Pango here, so that label sizes in the pictures come from real fonts.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        for (bool stored : { false, true }) {
            const std::string file = std::string("friend_editor_") + (stored ? "existing_" : "new_") + skin.name + ".png";
            SCOPED_TRACE(file);
            app().setSkinIndex(skin.skin);
            std::shared_ptr<Schedule> schedule;
            if (stored) {
                schedule = existing();
                schedule->location = "人民广场";
                schedule->description = "带上票";
                schedule->alarmString = { "0", "60" };
            }
            auto editor = open(schedule);
            // The lower bound of four texts keeps the check from passing on a view where no text
            // was found.
            EXPECT_GE(test::expectAllTextReadable(host(), *editor->view()), 4);
            EXPECT_FALSE(test::writeScreenshot(host(), file).empty());
            editor->dismissModalViewControllerAnimated(false);
            settle();
        }
    }
    app().setSkinIndex(SkinManager::White);
}

}
}
