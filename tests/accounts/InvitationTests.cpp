/*
 * Drives the invitation screen with simulated taps and typing, while a fake peer answers its
 * member searches, and checks the message shown, the number of requests sent and the entries that
 * land in the calendar screen's dictionaries. A test sets the peer's reply, opens a calendar,
 * opens the invitation on top of it and submits a text through the fixture's helpers. An accepted
 * member is recorded on the calendar screen, which then returns to the top; a refused one leaves
 * the invitation on top. Search counts add up until the peer's requests are cleared, so the order
 * of steps within a test matters.
 */
#include "accounts/InvitationViewController.h"
#include "accounts/RemoteCalendarManager.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UITextField.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "tests/accounts/CalendarMembersSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

namespace daymark {
namespace {

using Screen = CalendarManagerViewController;

class InvitationTest : public test::CalendarMembersTest {
protected:
    // Opens the invitation for one source and lets the UI settle before looking at the top
    // controller. The cast gives null when something else is on top, which is why callers assert
    // the result before using it.
    std::shared_ptr<InvitationViewController> invite(Screen& screen, std::int32_t source)
    {
        screen.showInvitationView(source);
        settle();
        return std::dynamic_pointer_cast<InvitationViewController>(top());
    }
    // Types into the field and taps "Add user"; the search, when one
    // starts, is answered.
    void add(InvitationViewController& invitation, const std::string& text)
    {
        // The tap gives the field the focus that typing needs. Text left from an earlier attempt
        // is cleared first, so the field holds exactly the given text.
        host().tap(*invitation.nameTxt());
        invitation.nameTxt()->setText("");
        host().type(text);
        host().tap(*cell(invitation, 1, 0));
        settle();
        awaitSearch(invitation);
    }
    // Uses the progress alert as the sign of a running search. When the input was refused or a
    // question is up, there is no such alert and the condition holds at once.
    void awaitSearch(InvitationViewController& invitation)
    {
        awaitReply([&] { return !invitation.progressAlert(); });
    }
    // Counts the searches the peer has recorded so far, not just those of the last add().
    std::size_t searches() { return peer.requestsTo(RemoteCalendarManager::kSearchPath).size(); }
};

TEST_F(InvitationTest, TheInputIsCheckedBeforeAnySearch)
{
    struct Case {
        const char* name;
        std::int32_t source;
        std::string text;
        std::string message;  // empty: the search goes out
    };
    // The cases sit on both sides of each limit: names of 4 and 20 characters are searched, 3 and
    // 21 are refused. "DayMark" has a valid length of 7, so only the comparison with the user's
    // own name, which ignores case, can stop it. For addresses, endings of 1 and 5 letters fail
    // while the 4 letters of "info" pass, along with dots, a plus and a hyphen.
    const Case cases[] = {
        { "name of 3", InvitationViewController::kAccountSource, "abc", L("Please type the DAYMARK user name") },
        { "name of 4", InvitationViewController::kAccountSource, "abcd", "" },
        { "name of 20", InvitationViewController::kAccountSource, std::string(20, 'n'), "" },
        { "name of 21", InvitationViewController::kAccountSource, std::string(21, 'n'),
            L("Please type the DAYMARK user name") },
        { "own name in other case", InvitationViewController::kAccountSource, "DayMark", L("Current user") },
        { "empty address", InvitationViewController::kEmailSource, "", L("Please type the email address") },
        { "five-letter ending", InvitationViewController::kEmailSource, "a@b.abcde", L("Invalide email address") },
        { "one-letter ending", InvitationViewController::kEmailSource, "a@b.c", L("Invalide email address") },
        { "digit in the ending", InvitationViewController::kEmailSource, "a@b.c0m", L("Invalide email address") },
        { "a blank", InvitationViewController::kEmailSource, "a b@c.com", L("Invalide email address") },
        { "a good address", InvitationViewController::kEmailSource, "a.b+c@mail-1.example.info", "" },
    };
    // Finding nobody is enough here: an accepted input is judged by the request it sends, not by
    // what the reply leads to.
    peer.route(RemoteCalendarManager::kSearchPath, test::FakeReply::json(R"({"state":"nouser"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An e-mail member already there: no reminder question.
        auto screen = openCalendar(3, false, { existing("-300", "old@example.com", 15, 1, 80) });
        auto invitation = invite(*screen, c.source);
        ASSERT_TRUE(invitation);
        // Starts the count afresh, so the expected 1 or 0 searches belong to this case alone.
        peer.clearRequests();
        add(*invitation, c.text);
        if (c.message.empty()) {
            EXPECT_EQ(searches(), 1u);
            // Stops the test before the [0] below can index an empty list.
            ASSERT_EQ(peer.requestsTo(RemoteCalendarManager::kSearchPath).size(), 1u);
            EXPECT_EQ(peer.requestsTo(RemoteCalendarManager::kSearchPath)[0].queryValue("key").value_or(""), c.text);
        } else {
            EXPECT_EQ(shownMessage(*screen), c.message);
            EXPECT_EQ(searches(), 0u);
            EXPECT_TRUE(onTop(invitation));
            // A refusal keeps the typed text, so the user can correct it.
            EXPECT_EQ(invitation->nameTxt()->text(), c.text);
        }
        closeAll(*screen);
    }
}

TEST_F(InvitationTest, RepliesToANameSearch)
{
    struct Case {
        const char* name;
        test::FakeReply reply;
        std::string message;  // empty: the member is added and the screen leaves
    };
    // Only the "ok" state adds a member. A body that isn't JSON and a dropped connection end in
    // the same message, unlike "nouser", which is a proper answer.
    const Case cases[] = {
        { "an account", test::FakeReply::json(R"({"state":"ok"})"), "" },
        { "the user's own", test::FakeReply::json(R"({"state":"currentUser"})"), L("Current user") },
        { "nobody", test::FakeReply::json(R"({"state":"nouser"})"), L("No exist") },
        { "not JSON", test::FakeReply::text("<html>busy</html>", "text/html"), L("Check user info failed") },
        { "no reply", test::FakeReply::dropped(), L("Check user info failed") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route(RemoteCalendarManager::kSearchPath, c.reply);
        auto screen = openCalendar(3, false);
        auto invitation = invite(*screen, InvitationViewController::kAccountSource);
        ASSERT_TRUE(invitation);
        add(*invitation, "wangwu");
        if (c.message.empty()) {
            EXPECT_TRUE(onTop(screen));
            // Members are keyed by source, '#' and name. The access control wasn't touched, so "2"
            // is the level an invitation starts with.
            ASSERT_EQ(screen->userAddDict.count("-100#wangwu"), 1u);
            EXPECT_EQ((*screen->daymarkDict.at("-100#wangwu"))["accessType"].stringValue(), "2");
        } else {
            EXPECT_EQ(shownMessage(*screen), c.message);
            EXPECT_TRUE(onTop(invitation));
            EXPECT_TRUE(screen->userAddDict.empty());
        }
        closeAll(*screen);
    }
}

TEST_F(InvitationTest, EmailInvitationsAskOnceAndTellAccountsApart)
{
    // Answers by the searched key: one address belongs to the account "laoban", any other is
    // unknown to the peer.
    peer.route(RemoteCalendarManager::kSearchPath, [](const test::FakeRequest& request) {
        if (request.queryValue("key").value_or("") == "boss@example.com")
            return test::FakeReply::json(R"({"state":"ok","userName":"laoban"})");
        return test::FakeReply::json(R"({"state":"nouser"})");
    });
    auto screen = openCalendar(3, false);

    // The first e-mail invitation of a calendar without e-mail members asks.
    auto invitation = invite(*screen, InvitationViewController::kEmailSource);
    ASSERT_TRUE(invitation);
    add(*invitation, "friend@example.com");
    ASSERT_EQ(shownMessage(*screen), L("Using E-mail to invite friends will send reminder emails. Continue?"));
    // The question comes before the search, so nothing has been sent yet.
    EXPECT_EQ(searches(), 0u);
    // Button 0 continues. The search starts only now, after add() has already returned, so it
    // needs a wait of its own.
    tapAlertButton(*screen->shownAlert(), 0);
    awaitSearch(*invitation);
    EXPECT_EQ(searches(), 1u);
    EXPECT_TRUE(onTop(screen));
    EXPECT_EQ(screen->userAddDict.count("-300#friend@example.com"), 1u);

    // The second does not; an address owned by an account adds the account.
    invitation = invite(*screen, InvitationViewController::kEmailSource);
    add(*invitation, "boss@example.com");
    // The total for the whole test: one search for the friend, one for this address.
    EXPECT_EQ(searches(), 2u);
    EXPECT_EQ(shownMessage(*screen), formatString(L("Existed user%@"), "laoban"));
    // The entry uses the account name from the reply, not the typed address, and so goes under
    // -100 instead of -300.
    EXPECT_EQ(screen->daymarkDict.count("-100#laoban"), 1u);
    EXPECT_EQ(screen->emailDict.count("-300#boss@example.com"), 0u);
    EXPECT_TRUE(onTop(screen));

    // An address already invited is refused before any request.
    screen->shownAlert()->dismissWithClickedButtonIndex(0, false);
    invitation = invite(*screen, InvitationViewController::kEmailSource);
    add(*invitation, "friend@example.com");
    EXPECT_EQ(shownMessage(*screen), L("The user is alreay in your share list"));
    // Still 2, which shows that the duplicate was found without asking the peer.
    EXPECT_EQ(searches(), 2u);
    EXPECT_TRUE(onTop(invitation));
}

TEST_F(InvitationTest, ASearchWithoutAReplySaysSoForBothKinds)
{
    struct Case {
        const char* name;
        std::int32_t source;
        const char* text;
    };
    const Case cases[] = { { "name", InvitationViewController::kAccountSource, "wangwu" },
        { "address", InvitationViewController::kEmailSource, "friend@example.com" } };
    peer.route(RemoteCalendarManager::kSearchPath, test::FakeReply::dropped());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The existing e-mail member keeps the reminder question away, so the address case reaches
        // the search just as the name case does.
        auto screen = openCalendar(3, false, { existing("-300", "old@example.com", 15, 1, 80) });
        auto invitation = invite(*screen, c.source);
        ASSERT_TRUE(invitation);
        add(*invitation, c.text);
        EXPECT_EQ(shownMessage(*screen), L("Check user info failed"));
        EXPECT_FALSE(invitation->progressAlert());
        EXPECT_TRUE(onTop(invitation));
        EXPECT_TRUE(screen->userAddDict.empty());
        closeAll(*screen);
    }
}

TEST_F(InvitationTest, BackAsksOnlyWhenSomethingWasTyped)
{
    auto screen = openCalendar(3, false);
    auto invitation = invite(*screen, InvitationViewController::kAccountSource);
    ASSERT_TRUE(invitation);
    host().tap(*invitation->headerVw()->backBtn());
    settle();
    EXPECT_TRUE(onTop(screen));

    invitation = invite(*screen, InvitationViewController::kAccountSource);
    host().tap(*invitation->nameTxt());
    host().type("wang");
    host().tap(*invitation->headerVw()->backBtn());
    settle();
    ASSERT_EQ(shownMessage(*screen), L("Confirm to cancel the invitation?"));
    // Button 1 stays on the invitation and button 0 leaves it. Going back a second time must ask
    // again, since the typed text is still there.
    tapAlertButton(*screen->shownAlert(), 1);
    EXPECT_TRUE(onTop(invitation));
    host().tap(*invitation->headerVw()->backBtn());
    settle();
    tapAlertButton(*screen->shownAlert(), 0);
    EXPECT_TRUE(onTop(screen));
}

TEST_F(InvitationTest, ThePrimaryCalendarOffersTwoLevels)
{
    struct Case {
        const char* name;
        bool primary;
        bool twoWay;
        std::string level;  // after one tap on the control
    };
    // The primary calendar has a control with two levels, where one tap moves from the starting
    // level to "1". Other calendars have a control whose right button gives "3".
    const Case cases[] = { { "primary", true, true, "1" }, { "other", false, false, "3" } };
    peer.route(RemoteCalendarManager::kSearchPath, test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openCalendar(3, c.primary);
        auto invitation = invite(*screen, InvitationViewController::kAccountSource);
        ASSERT_TRUE(invitation);
        // Exactly one of the two controls may exist for a calendar; the other must be null.
        EXPECT_EQ(invitation->accessSegmentsV1() != nullptr, c.twoWay);
        EXPECT_EQ(invitation->accessSegmentsV2() != nullptr, !c.twoWay);
        // The level is chosen before add(), because a successful add leaves the invitation screen.
        if (c.twoWay)
            host().tap(*invitation->accessSegmentsV1());
        else
            host().tap(*invitation->accessSegmentsV2()->rightBtn());
        add(*invitation, "wangwu");
        ASSERT_EQ(screen->daymarkDict.count("-100#wangwu"), 1u);
        EXPECT_EQ((*screen->daymarkDict.at("-100#wangwu"))["accessType"].stringValue(), c.level);
        closeAll(*screen);
    }
}

TEST_F(InvitationTest, PicturesOfTheInvitationReadableInEverySkin)
{
    // Real font measurements are needed for the pictures, so the measurer is set before any screen
    // is laid out.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // The skin is switched before the screens are created, so they are built with its colours.
        app().setSkinIndex(c.skin);
        auto screen = openCalendar(3, false);
        auto account = invite(*screen, InvitationViewController::kAccountSource);
        ASSERT_TRUE(account);
        EXPECT_EQ(account->headerVw()->titleLbl()->text(), L("Daymark User"));
        // The minimum of 3 checked texts keeps a blank view from passing as readable.
        EXPECT_GE(test::expectAllTextReadable(host(), *account->view()), 3);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("invite_account_%@.png", c.name)).empty());
        // Returns to the calendar without animation, so the e-mail invitation opens from there and
        // not on top of the account one.
        app().navigationController()->popViewControllerAnimated(false);
        settle();
        auto email = invite(*screen, InvitationViewController::kEmailSource);
        ASSERT_TRUE(email);
        EXPECT_EQ(email->headerVw()->titleLbl()->text(), L("Email invitation"));
        EXPECT_GE(test::expectAllTextReadable(host(), *email->view()), 3);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("invite_email_%@.png", c.name)).empty());
        closeAll(*screen);
    }
    // Puts the app back on the White skin after the loop has gone through the others.
    app().setSkinIndex(SkinManager::White);
}

}
}
