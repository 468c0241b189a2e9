#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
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
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

// What the friend calendar would hear.
class RecordingDelegate : public FriendAddViewDelegate {
public:
    struct Call {
        std::string what;
        std::shared_ptr<Schedule> schedule;
        bool flag;
    };
    void addScheduleOk(std::shared_ptr<Schedule> schedule, bool flag) override { calls.push_back({ "add", schedule, flag }); }
    void editScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) override { calls.push_back({ "edit", schedule, flag }); }
    void deleteScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) override
    {
        calls.push_back({ "delete", schedule, flag });
    }
    std::vector<Call> calls;
};

// The launched application with the editor opened modally over the month
// screen, as the friend calendar opens it.
class FriendEditorTest : public test::LaunchedAppTest {
protected:
    ~FriendEditorTest() override { joinTrackedThreads(); }

    std::shared_ptr<FriendAddViewController> open(std::shared_ptr<Schedule> schedule, NSDate day = localTime(2012, 12, 24))
    {
        auto editor = std::dynamic_pointer_cast<FriendAddViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendScheduleEditorScreen::kClassName));
        EXPECT_TRUE(editor) << "the application registers the editor";
        auto person = std::make_shared<Friend>();
        person->setShowName("小李");
        editor->setAddViewDelegate(&delegate);
        editor->initParams(calendarId(), person, std::move(schedule), day);
        app().navigationController()->presentModalViewController(std::make_shared<UINavigationController>(editor), false);
        settle();
        return editor;
    }
    std::uint64_t calendarId()
    {
        auto calendars = app().calendarManager()->listAllCalendars();
        return calendars.empty() ? 0 : calendars.front()->ID;
    }
    std::shared_ptr<Schedule> existing()
    {
        auto schedule = std::make_shared<Schedule>();
        schedule->ID = 9;
        schedule->uuid = "friend-9";
        schedule->title = "看电影";
        schedule->calendarId = calendarId();
        schedule->startTime = localTime(2012, 12, 24, 19, 30);
        schedule->repeatFrequency = 1;
        return schedule;
    }
    void settle()
    {
        host().runUntilIdle();
        host().advanceClock(1);
        host().runUntilIdle();
    }
    bool isOpen() { return app().navigationController()->modalViewController() != nullptr; }
    // Saves and waits for the save thread to have closed the screen.
    void saveAndWait(FriendAddViewController& editor)
    {
        host().tap(*editor.confirmBtn());
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !delegate.calls.empty() && !isOpen(); }, 30));
        joinTrackedThreads();
        settle();
    }

    RecordingDelegate delegate;
};

TEST_F(FriendEditorTest, ANewScheduleSavedUnchangedStartsAtNineWithTheOnTimeAlarm)
{
    auto editor = open(nullptr, localTime(2012, 12, 24));
    EXPECT_EQ(editor->titleLbl()->text(), "给小李的日程");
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
    const Case cases[] = { { 1024, true }, { 1025, false }, { 0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        delegate.calls.clear();
        auto editor = open(nullptr);
        editor->mainTextVw()->setText(std::string(c.length, 'a'));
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
        EXPECT_TRUE(isOpen());
        host().tap(*editor->shownAlert()->buttons().at(0));
        editor->dismissModalViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FriendEditorTest, AlarmsOpenTickedAndShowInTheInfoText)
{
    auto schedule = existing();
    schedule->alarmString = { "0", "1440" };
    auto editor = open(schedule);
    EXPECT_EQ(editor->titleLbl()->text(), "修改小李的日程");
    const std::array<bool, 7> ticked { true, false, false, false, false, true, false };
    EXPECT_EQ(editor->tmpAlarmIdxs(), ticked);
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
    EXPECT_TRUE(delegate.calls[0].schedule->alarmString.empty());
}

TEST_F(FriendEditorTest, ASpanIsSavedAsAPlainScheduleWithItsDuration)
{
    auto schedule = existing();
    schedule->duration = 7200;
    auto editor = open(schedule);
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
            editor->mainTextVw()->becomeFirstResponder();
            host().type(c.typed);
        }
        host().tap(*editor->backBtn());
        settle();
        EXPECT_EQ(isOpen(), c.asks);
        if (c.asks) {
            ASSERT_TRUE(editor->shownAlert());
            EXPECT_EQ(editor->shownAlert()->tag(), FriendAddViewController::kCancelAlertTag);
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
    editor->addToSelfCal();
    editor->del();
    settle();
    ASSERT_TRUE(editor->shownSheet());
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
    std::atomic<bool> done { false };
    std::thread speech([&] {
        editor->onRecognizeResult(*editor->voiceRecognizeControl(), { Value(ValueDictionary { { "NAME", Value("abc") } }) });
        editor->onRecognizeEnd(*editor->voiceRecognizeControl(), std::nullopt);
        done = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 30));
    speech.join();
    EXPECT_EQ(editor->mainTextVw()->text(), "看电影abc");
    EXPECT_FALSE(editor->addToSelfView()->isHidden());
}

TEST_F(FriendEditorTest, TheLocationOpensTheMapSearch)
{
    auto opener = std::make_shared<RecordingURLOpener>();
    w().world().setService<URLOpener>(opener);
    auto schedule = existing();
    schedule->location = "a b&c";
    auto editor = open(schedule);
    EXPECT_TRUE(editor->getScheduleInfoStr().starts_with("\n地　点:  　　a b&c\n"));
    ASSERT_FALSE(editor->locationBtn()->isHidden());
    host().tap(*editor->locationBtn());
    settle();
    ASSERT_EQ(opener->openedURLs().size(), 1u);
    EXPECT_EQ(opener->openedURLs()[0], ServerHosts::shared().url(FriendAddViewController::kMapHost, "/maps?q=a%20b%26c"));
}

TEST_F(FriendEditorTest, Pictures)
{
    struct Case {
        int skin;
        bool existing;
        std::string file;
    };
    const Case cases[] = {
        { SkinManager::White, false, "friend_editor_new_white.png" },
        { SkinManager::White, true, "friend_editor_existing_white.png" },
        { SkinManager::Pink, false, "friend_editor_new_pink.png" },
        { SkinManager::Pink, true, "friend_editor_existing_pink.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        app().setSkinIndex(c.skin);
        std::shared_ptr<Schedule> schedule;
        if (c.existing) {
            schedule = existing();
            schedule->location = "人民广场";
            schedule->description = "带上票";
            schedule->alarmString = { "0", "60" };
        }
        auto editor = open(schedule);
        EXPECT_FALSE(test::writeScreenshot(host(), c.file).empty());
        editor->dismissModalViewControllerAnimated(false);
        settle();
    }
}

}
}
