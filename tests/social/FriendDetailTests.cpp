/*
 * Drives the friend detail screen and its note editor by tapping and typing, then checks what the
 * servers were sent and what the screens show. Screens builds the surroundings: two fake servers,
 * a signed-in user and a navigation stack with the friend list at the bottom. A case first sets
 * the servers' answers, then opens the detail screen, taps, and reads back the recorded requests
 * and the stack. Each tap waits for the tracked threads and the main loop, so the checks after it
 * see a finished state. The last case stands apart and checks in which form a share reaches
 * WeChat.
 */
#include "app/DaymarkAppDelegate.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedViewCell.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/kits/WeChat.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextField.h"
#include "shell/NavHeaderView.h"
#include "social/FriendCalendarViewController.h"
#include "social/FriendDetailNote.h"
#include "social/FriendDetailViewController.h"
#include "social/FriendFindViewController.h"
#include "social/FriendListViewController.h"
#include "social/FriendsManager.h"
#include "social/SNSShareManager.h"
#include "tests/fakes/FakePeer.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// The cast drops fractions of a second before the scaling, so the result always ends in 000. For
// example, 10:00 on 2013-05-01 in Beijing is 1367373600 seconds and gives 1367373600000.
long long ms(NSDate date) { return static_cast<long long>(date.timeIntervalSince1970()) * 1000; }

// Stands for the friend calendar under the detail screen: its friend
// service, its friend, and a count of the editor openings asked of it.
class ParentScreen : public UIViewController, public FriendDetailParentDelegate {
public:
    explicit ParentScreen(std::shared_ptr<Friend> person) : m_person(std::move(person)) { }
    const std::shared_ptr<FriendsManager>& friendsManger() const override { return m_manager; }
    const std::shared_ptr<Friend>& curFrd() const override { return m_person; }
    void addScheduleAtCurrentSelectedDate() override { ++addsAsked; }
    int addsAsked { 0 };

private:
    // Made together with the parent, so each call of openDetail starts with a fresh friend
    // service.
    std::shared_ptr<FriendsManager> m_manager { std::make_shared<FriendsManager>() };
    std::shared_ptr<Friend> m_person;
};

// A window with a navigation controller holding the friend list, the web
// server (friends) and the subscription server (liked contents) as fakes,
// signed in. The clock stands on 2013-05-01 09:00 in Beijing.
class Screens {
public:
    // Builds the world from the bottom up: skin and sign-in, the servers' answers, the host
    // overrides, the screen registrations, and last the list in its window. Each step relies on
    // the ones before it.
    explicit Screens(int skin = 0) : skins({}, localTime(2013, 5, 1, 9).timeIntervalSince1970())
    {
        // The skin is chosen before a screen exists, so the screens are built under it and need no
        // later switch.
        skins.app->index = skin;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        // The user id and the password together make the signed-in state that the requests start
        // from.
        defaults().setObject(Value("4200000001"), "userid");
        defaults().setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        // The id and name are the same as those of wang(), so the list and the detail screen speak
        // of one friend.
        m_web.route(FriendsManager::kFriendListPath,
            test::FakeReply::json(R"([{"following_id":77,"show_name":"Wang"}])"));
        // The state is read when the request arrives, not when the route is set up, so a case can
        // still change the answer after the fixture is built.
        m_web.route(FriendsManager::kDeleteFriendPath, [this](const test::FakeRequest&) { return reply(m_deleteState); });
        m_web.route(FriendsManager::kUpdateDescriptionPath, [this](const test::FakeRequest&) { return reply(m_noteState); });
        m_subscription.route("/subscribe/getFriendLike.do", [this](const test::FakeRequest&) {
            // The same mutex is held in setLikes, so the answer is never built from a string that
            // is being replaced.
            std::lock_guard lock(m_mutex);
            return test::FakeReply::json(m_likes);
        });
        // Tapping a liked item opens its page, which may ask for the content; a minimal HTML body
        // is enough, as the cases check only the page's item and date.
        m_subscription.route("/subscribe/get_content_detail.do",
            [](const test::FakeRequest&) { return test::FakeReply::text("<html><body>x</body></html>", "text/html"); });
        m_web.start();
        m_subscription.start();
        // The peers are started before their hosts are read, and the overrides are in place before
        // the list is created, so the list's first load already goes to the fake.
        m_webHost.emplace(ServerHosts::web, m_web.host());
        m_subscriptionHost.emplace(ServerHosts::subscription, m_subscription.host());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        // Screens are created through the registry by class name, so they have to be registered
        // before the lookup below and before a tap opens one of them.
        FriendListViewController::registerScreen();
        FriendDetailViewController::registerScreen();
        FriendDetailNote::registerScreen();
        FriendFindViewController::registerScreen();
        FeedDetailedViewController::registerScreen();
        list = std::dynamic_pointer_cast<FriendListViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendListViewController::kClassName));
        navigation = std::make_shared<UINavigationController>(list);
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        // Lets the list finish its first load here. The removal case counts loads and would
        // otherwise take this one for a reload.
        settle();
    }
    ~Screens()
    {
        // Threads still at work may use the peers and the route handlers, which point back to this
        // object, so they are joined while the members are still alive.
        joinTrackedThreads();
        // The simulated status is static and would otherwise carry over into the next test.
        Reachability::setSimulatedStatus(std::nullopt);
    }

    // The order matters: the loop first runs the work that starts threads, the join then waits for
    // them, and the last step handles what they left for the main thread.
    void settle()
    {
        skins.host().runUntilIdle();
        joinTrackedThreads();
        skins.settle();
    }
    void tap(const std::shared_ptr<UIView>& view)
    {
        // A failed ASSERT leaves only this helper, not the calling test. It keeps a null view from
        // being dereferenced below, while the caller goes on with the failure recorded.
        ASSERT_TRUE(view);
        skins.host().tap(*view);
        settle();
    }
    // Call this before openDetail, because the liked contents are requested while the detail
    // screen opens and the cases do not ask for them again.
    void setLikes(std::string json)
    {
        std::lock_guard lock(m_mutex);
        m_likes = std::move(json);
    }
    // The state is put into the JSON answer as it is; an empty one makes the server fail instead,
    // see reply().
    void setDeleteState(std::string state) { m_deleteState = std::move(state); }
    void setNoteState(std::string state) { m_noteState = std::move(state); }

    // A null note and an empty note are kept apart here, so that the cases can show both leading
    // to the bare name.
    static std::shared_ptr<Friend> wang(std::optional<std::string> note)
    {
        auto person = std::make_shared<Friend>();
        person->setFollowingId(77);
        person->setShowName("Wang");
        person->description = std::move(note);
        return person;
    }

    // The list, a stand-in of the friend calendar, and the detail screen of
    // the parent's friend on top.
    std::shared_ptr<FriendDetailViewController> openDetail(std::optional<std::string> note)
    {
        // The fixture keeps the parent in a member, so the delegate given to the detail screen
        // stays alive and a case can read its counter.
        parent = std::make_shared<ParentScreen>(wang(std::move(note)));
        navigation->pushViewController(parent, false);
        auto detail = std::dynamic_pointer_cast<FriendDetailViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendDetailViewController::kClassName));
        detail->setParentDelegate(parent);
        // The detail screen gets the parent's own friend rather than a second one built alike,
        // which keeps the two screens on the same data.
        detail->setFrd(parent->curFrd());
        navigation->pushViewController(detail, false);
        // By the time the detail screen is returned, the request for the liked contents made on
        // opening has been answered.
        settle();
        return detail;
    }

    std::vector<std::shared_ptr<UIAlertView>> alerts() { return skins.host().findAll<UIAlertView>(); }
    std::vector<test::FakeRequest> requestsTo(std::string_view path) const
    {
        // The prefix alone picks the peer: "/subscribe/getFriendLike.do" is looked up at the
        // subscription server, while a path such as kDeleteFriendPath goes to the web server.
        return path.starts_with("/subscribe/") ? m_subscription.requestsTo(path) : m_web.requestsTo(path);
    }

    test::SkinWorld skins;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<FriendListViewController> list;
    std::shared_ptr<ParentScreen> parent;

private:
    static test::FakeReply reply(const std::string& state)
    {
        // An empty state stands for a broken server and gives status 500 with no body. "failed" is
        // different: the request succeeds and the body is {"state":"failed"}.
        if (state.empty())
            return test::FakeReply::json("", 500);
        return test::FakeReply::json(R"({"state":")" + state + "\"}");
    }

    std::mutex m_mutex;
    // An empty array, so cases that do not care about liked contents get a valid answer without
    // rows.
    std::string m_likes { "[]" };
    std::string m_deleteState { "ok" };
    std::string m_noteState { "ok" };
    test::FakePeer m_web;
    test::FakePeer m_subscription;
    // Declared after the peers and therefore destroyed before them, so a host override never
    // outlasts the server it points to.
    std::optional<test::ScopedServerHost> m_webHost;
    std::optional<test::ScopedServerHost> m_subscriptionHost;
};

// Three items that differ in their span: a whole day from 00:00 to 23:59:59, two hours within one
// day, and an evening running into the next day. Their like counts of 0, 3 and 12 cover a hidden
// heart as well as one and two digits.
std::string likedItems()
{
    // The title goes into the JSON without escaping, so it must hold no quotes or backslashes.
    auto item = [](int id, const char* title, NSDate start, NSDate end, int likes) {
        return "{\"id\":" + std::to_string(id) + ",\"title\":\"" + title
            + "\",\"image\":\"\",\"categories\":[{\"name\":\"话剧\"}],\"start_time\":" + std::to_string(ms(start))
            + ",\"end_time\":" + std::to_string(ms(end)) + ",\"like_count\":" + std::to_string(likes) + "}";
    };
    return "[" + item(1, "全天展览", localTime(2013, 5, 1, 0), localTime(2013, 5, 1, 23, 59, 59), 0) + ","
        + item(2, "上午讲座", localTime(2013, 5, 1, 10), localTime(2013, 5, 1, 12), 3) + ","
        + item(3, "两天音乐节", localTime(2013, 4, 30, 19), localTime(2013, 5, 1, 22), 12) + "]";
}

// Searches the visible cells only, so a row scrolled out of view counts as missing. Cells of
// another type are skipped, and null is returned when no title matches.
std::shared_ptr<FeedViewCell> rowTitled(FriendDetailViewController& detail, const std::string& title)
{
    for (const auto& cell : detail.navTableVw()->visibleCells()) {
        auto row = std::dynamic_pointer_cast<FeedViewCell>(cell);
        if (row && row->titleLbl()->text() == title)
            return row;
    }
    return nullptr;
}

// ---- The detail screen ----

TEST(FriendDetail, TheNameLineCarriesTheNote)
{
    struct Case {
        const char* name;
        // Null is a friend without a note, while an empty string is a note with nothing in it;
        // neither may leave empty brackets after the name.
        std::optional<std::string> note;
        const char* shown;
    };
    const Case cases[] = {
        { "a note", "classmate", "Wang(classmate)" },
        { "an empty note", "", "Wang" },
        { "no note", std::nullopt, "Wang" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens screens;
        auto detail = screens.openDetail(c.note);
        EXPECT_EQ(detail->showNameLbl()->text(), c.shown);
        EXPECT_EQ(detail->headerVw()->titleLbl()->text(), "好友资料");
    }
}

TEST(FriendDetail, LikedItemsShowTheirSpanAndTheHeartOnlyWithLikes)
{
    Screens screens;
    screens.setLikes(likedItems());
    auto detail = screens.openDetail("classmate");
    // A list that is set and a spinner that stands still show together that the load has ended, so
    // the row count below is final.
    ASSERT_TRUE(detail->recommendFeedArr());
    EXPECT_FALSE(detail->aiVw()->isAnimating());
    ASSERT_EQ(detail->navTableVw()->numberOfRowsInSection(0), 3);
    auto asked = screens.requestsTo("/subscribe/getFriendLike.do");
    // Opening the screen asks once, and for the friend handed over by the parent.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().queryValue("friendId"), "77");

    struct Case {
        const char* title;
        const char* date;
        bool heart;
        const char* count;
    };
    // The expected date depends on the span: a whole day shows its date alone, an item within one
    // day adds its start time, and an item over two days shows both dates without times.
    const Case cases[] = {
        { "全天展览", "2013-05-01", false, "" },
        { "上午讲座", "2013-05-01 10:00", true, "3" },
        { "两天音乐节", "2013-04-30 至 2013-05-01", true, "12" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto row = rowTitled(*detail, c.title);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->frame().size.height, FriendDetailViewController::kRowHeight);
        EXPECT_EQ(row->dateLbl()->text(), c.date);
        // The heart and the count are shown or hidden together. With 0 likes the count's text is
        // empty too, so no "0" is left behind the hidden label.
        EXPECT_EQ(!row->retweetImageView()->isHidden(), c.heart);
        EXPECT_EQ(!row->countLbl()->isHidden(), c.heart);
        EXPECT_EQ(row->countLbl()->text(), c.count);
    }

    // A row opens the content's page on the content's first day.
    screens.tap(rowTitled(*detail, "上午讲座"));
    auto page = std::dynamic_pointer_cast<FeedDetailedViewController>(screens.navigation->topViewController());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->feedItem());
    EXPECT_EQ(page->feedItem()->feedId, 2);
    // The page opens at the item's own start, 10:00, and not at the clock's 09:00.
    EXPECT_EQ(page->currentDate(), localTime(2013, 5, 1, 10));
}

TEST(FriendDetail, RemovalReturnsToTheListWhichReloadsWhateverTheServerAnswers)
{
    struct Case {
        const char* name;
        std::string state; // empty: the server fails
    };
    // The outcome is the same in the three cases. The list is loaded again and so shows what the
    // server really holds, whether the removal went through or not.
    const Case cases[] = { { "removed", "ok" }, { "refused", "failed" }, { "server error", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens screens;
        screens.setDeleteState(c.state);
        auto detail = screens.openDetail("classmate");
        // Taken after openDetail, so the list's first load is already in the number and the reload
        // adds exactly one.
        const int loads = screens.list->loadsDone();
        screens.tap(detail->delBtn());
        auto alerts = screens.alerts();
        // The first tap only asks for confirmation; the request is sent after the button in the
        // alert is tapped.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front()->message(), "确定删除好友Wang？");
        screens.tap(screens.skins.host().findByText("确定"));
        auto sent = screens.requestsTo(FriendsManager::kDeleteFriendPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().queryValue("friendId"), "77");
        EXPECT_EQ(screens.navigation->topViewController(), screens.list);
        // The stack was list, parent, detail. A size of 1 shows that the friend's calendar was
        // left as well, not just the detail screen.
        EXPECT_EQ(screens.navigation->viewControllers().size(), 1u);
        // The flag was set, and taken up by the list's next appearance.
        EXPECT_EQ(screens.list->loadsDone(), loads + 1);
        // The flag is down again once the list has reloaded, so a later appearance would not load
        // a second time because of it.
        EXPECT_FALSE(screens.list->bReloadData());
    }
}

TEST(FriendDetail, CancellingTheRemovalSendsNothing)
{
    Screens screens;
    auto detail = screens.openDetail("classmate");
    screens.tap(detail->delBtn());
    screens.tap(screens.skins.host().findByText("取消"));
    EXPECT_TRUE(screens.requestsTo(FriendsManager::kDeleteFriendPath).empty());
    // The alert is gone, but the detail screen stays on top and the friend is kept.
    EXPECT_EQ(screens.navigation->topViewController(), detail);
}

TEST(FriendDetail, AddAsksTheCalendarForItsEditor)
{
    Screens screens;
    auto detail = screens.openDetail("classmate");
    screens.tap(detail->addBtn());
    // The detail screen opens no editor itself; it passes the wish to its parent delegate, which
    // counts it here.
    EXPECT_EQ(screens.parent->addsAsked, 1);
}

// ---- The note editor ----

TEST(FriendDetailNote, SavingSendsTheNoteAndOnlyAnAcceptedOneRenamesTheFriend)
{
    struct Case {
        const char* name;
        const char* typed; // replaces the old note; null keeps it
        std::string state;
        const char* sentNote;
        const char* shown;
    };
    // Only "ok" changes the name shown: a refused note leaves "Wang(classmate)". An unchanged note
    // is still sent, and an emptied one is sent as an empty string and takes the brackets away.
    const Case cases[] = {
        { "accepted", "同事", "ok", "同事", "Wang(同事)" },
        { "refused", "同事", "failed", "同事", "Wang(classmate)" },
        { "the same note again", nullptr, "ok", "classmate", "Wang(classmate)" },
        { "emptied", "", "ok", "", "Wang" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screens screens;
        screens.setNoteState(c.state);
        auto detail = screens.openDetail("classmate");
        screens.tap(detail->editBtn());
        auto note = std::dynamic_pointer_cast<FriendDetailNote>(screens.navigation->topViewController());
        ASSERT_TRUE(note);
        EXPECT_EQ(note->noteField()->text(), "classmate");
        // The keys below go to the field without a tap on it, so it must have the focus as soon as
        // the editor opens.
        EXPECT_TRUE(note->noteField()->isFirstResponder());
        EXPECT_EQ(note->headerVw()->titleLbl()->text(), "备注名");
        if (c.typed) {
            // One backspace for each of the nine letters empties the field, since typing adds to
            // the old note instead of replacing it. With "" nothing is typed afterwards and the
            // field stays empty.
            for (std::size_t i = 0; i < std::string("classmate").size(); ++i)
                screens.skins.host().pressBackspace();
            screens.skins.host().type(c.typed);
        }
        screens.tap(note->headerVw()->confirmBtn());
        auto sent = screens.requestsTo(FriendsManager::kUpdateDescriptionPath);
        ASSERT_EQ(sent.size(), 1u);
        // The note travels in the form body, unlike the removal, whose friend id is read from the
        // query.
        EXPECT_EQ(sent.front().form()["friendId"], "77");
        EXPECT_EQ(sent.front().form()["description"], c.sentNote);
        // The editor closes after a refusal too; the name line is what tells the user that the
        // note was not taken.
        EXPECT_EQ(screens.navigation->topViewController(), detail);
        EXPECT_EQ(detail->showNameLbl()->text(), c.shown);
    }
}

TEST(FriendDetailNote, CancelSendsNothing)
{
    Screens screens;
    auto detail = screens.openDetail("classmate");
    screens.tap(detail->editBtn());
    auto note = std::dynamic_pointer_cast<FriendDetailNote>(screens.navigation->topViewController());
    ASSERT_TRUE(note);
    // Makes the field differ from the saved note, so the case shows that an edit is dropped on the
    // way back, not merely that nothing was edited.
    screens.skins.host().type("x");
    screens.tap(note->headerVw()->backBtn());
    EXPECT_TRUE(screens.requestsTo(FriendsManager::kUpdateDescriptionPath).empty());
    EXPECT_EQ(screens.navigation->topViewController(), detail);
    EXPECT_EQ(detail->showNameLbl()->text(), "Wang(classmate)");
}

TEST(FriendDetail, TheCalendarsHeaderOpensTheDetailOfItsFriend)
{
    Screens screens;
    // Registered here because the other cases put ParentScreen in the calendar's place; this one
    // runs the real calendar as the parent.
    FriendCalendarViewController::registerScreen();
    auto calendar = std::dynamic_pointer_cast<FriendCalendarViewController>(
        ViewControllerRegistry::shared().controllerWithClassName(FriendCalendarViewController::kClassName));
    calendar->setCurFrd(Screens::wang("classmate"));
    screens.navigation->pushViewController(calendar, false);
    screens.settle();
    screens.tap(calendar->frdHeadBtn());
    auto detail = std::dynamic_pointer_cast<FriendDetailViewController>(screens.navigation->topViewController());
    ASSERT_TRUE(detail);
    // Compares pointers: both screens must hold the same Friend, or the note saved below would not
    // show up in the calendar.
    EXPECT_EQ(detail->frd(), calendar->curFrd());
    EXPECT_EQ(detail->showNameLbl()->text(), "Wang(classmate)");
    // The note goes through the calendar's friend service.
    screens.setNoteState("ok");
    detail->saveNote("同学");
    // There is no settle() in between, so the request has to be finished when saveNote returns.
    EXPECT_EQ(screens.requestsTo(FriendsManager::kUpdateDescriptionPath).size(), 1u);
    EXPECT_EQ(calendar->curFrd()->description, "同学");
}

TEST(FriendDetail, TheListsButtonOpensFindFriends)
{
    Screens screens;
    screens.tap(screens.list->findFriendBtn());
    EXPECT_TRUE(std::dynamic_pointer_cast<FriendFindViewController>(screens.navigation->topViewController()));
}

TEST(FriendDetail, ScreenshotsReadableInEverySkin)
{
    for (const auto& [name, skin] : test::kAllSkins) {
        SCOPED_TRACE(name);
        Screens screens(skin);
        screens.setLikes(likedItems());
        auto detail = screens.openDetail("classmate");
        // The check returns how many texts it looked at. The lower bound keeps an empty or
        // half-filled screen from passing, which would have nothing unreadable on it.
        EXPECT_GE(test::expectAllTextReadable(screens.skins.host(), *detail->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(screens.skins.host(), std::string("friend_detail_") + name + ".png").empty());
        screens.tap(detail->editBtn());
        auto note = std::dynamic_pointer_cast<FriendDetailNote>(screens.navigation->topViewController());
        ASSERT_TRUE(note);
        EXPECT_GE(test::expectAllTextReadable(screens.skins.host(), *note->view()), 1);
        // The note being edited is a field's text, which the labels' check leaves out.
        ASSERT_EQ(note->noteField()->text(), "classmate");
        EXPECT_GE(test::expectAllMarkedUpTextReadable(screens.skins.host(), *note->view()), 1);
        EXPECT_FALSE(
            test::writeScreenshot(screens.skins.host(), std::string("friend_detail_note_") + name + ".png").empty());
    }
}

// ---- WeChat ----

TEST(WeChatShare, AContentRequestIsAnsweredOnceThenSharesAreNewMessages)
{
    test::SkinWorld skins;
    auto app = std::make_shared<DaymarkAppDelegate>();
    UIApplication::sharedApplication().setDelegate(app);
    auto wechat = std::make_shared<RecordingWeChat>(true, true);
    // Replaces the bridge in the current world, so messages are recorded here instead of going to
    // an installed WeChat.
    World::current().setService<WeChatBridge>(wechat);

    // WeChat opens the app with this URL when it wants content from it. The delegate then
    // remembers that an answer is owed.
    ASSERT_TRUE(WXApi::handleOpenURL(WXApi::urlScheme() + "://getmessage", app.get()));
    EXPECT_TRUE(app->waitWXSendRsp());
    SNSShareManager::shareManager().shareToWeChat("一");
    // The first share paid that debt and cleared the flag, so the second is sent as a message of
    // its own.
    EXPECT_FALSE(app->waitWXSendRsp());
    SNSShareManager::shareManager().shareToWeChat("二");
    // The type of the message is what changes: a response for "一", a request for "二".
    const std::vector<RecordingWeChat::Sent> expected {
        { "GetMessageFromWXResp", true, "一" },
        { "SendMessageToWXReq", true, "二" },
    };
    EXPECT_EQ(wechat->sent(), expected);
    EXPECT_FALSE(SNSShareManager::shareManager().shownAlert());
    // Takes the delegate back from the shared application before this test's objects go away.
    UIApplication::sharedApplication().setDelegate(nullptr);
}

}
}
