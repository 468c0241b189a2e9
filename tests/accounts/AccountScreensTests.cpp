/*
 * Drives the registration, modification and account-switching screens in the launched application,
 * and checks what the user sees against what a fake server was asked. A typical round stores an
 * account in the user defaults, sets reachability, routes a canned reply, opens a screen, types,
 * confirms, waits until the screen is no longer busy, then compares messages, requests and stored
 * values. Rounds of a table share one application, one defaults store and one peer, so they have
 * to reset whatever the round before left behind. The Weibo cases build on the same fixture but
 * log in through a web page, whose success link carries the name and digest.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "accounts/EditAccountViewController.h"
#include "accounts/SwitchDaymarkAccountViewController.h"
#include "app/DaymarkAppDelegate.h"
#include "feeds/SimpleWebViewController.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "shell/NSStringBase64.h"
#include "shell/NavHeaderView.h"
#include "shell/UISyncAlertView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/accounts/AccountScreenSupport.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/Dates.h"
#include "tests/support/Gate.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

constexpr const char* kModifyUserPath = "/account/modifyUser.do";
constexpr const char* kModifiableTypePath = "/account/getAccountModifiableType.do";
constexpr const char* kSignUpPath = "/account/signup4clientV2.do";
constexpr const char* kRegisterTokenPath = "/device/ios/register.do";
// The uuid in this reply is what the switching test later looks for on a schedule that was created
// before the log-in.
constexpr const char* kLogInReply
    = R"({"state":"ok","uuid":"NEW-CAL","userid":"5000000001","calendarID":77,"calendarName":"工作","color":"#ff0000"})";
// Skin indexes as open() takes them. The skin is set before the screen is made, and it decides
// whether confirming is a button or a row.
constexpr int kPink = 2;
constexpr int kWhite = 0;

using test::kStoredDigest;

// The account screens with the modifiable-type check answering "no".
class AccountScreensTest : public test::AccountScreenTest {
protected:
    // Routed in the constructor so that the answer is in place before a test opens a screen. A
    // case that needs another answer routes the same path again before its own open().
    AccountScreensTest() { m_peer.route(kModifiableTypePath, test::FakeReply::json(R"({"state":"no"})")); }

    // Gives null for a row that the table has not laid out, so callers check the result before
    // using it.
    std::shared_ptr<UITableViewCell> cell(UITableView& table, int section, int row)
    {
        return table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
    }
    // A touch on the header, outside the fields, ends editing.
    void putKeyboardAway()
    {
        host().tap(CGPointMake(160, 22));
        settle();
    }
    // The button in Pink, the row in the other skins.
    void confirm(UITableView& table, int section)
    {
        // The keyboard goes first because a confirm row that is out of view may have no cell, and
        // the check below would then end the helper. An ASSERT in here returns from confirm()
        // only; the calling test carries on to its own checks.
        putKeyboardAway();
        auto row = cell(table, section, 0);
        ASSERT_TRUE(row);
        // Three forms are tried in turn: a button carrying the edit screen's tag, then a button
        // that is the last subview of the row's content, then the row itself. The second form
        // finds a confirm button without that tag, so the same helper serves both the edit and the
        // switch screens.
        if (auto button = row->contentView()->viewWithTag(EditAccountViewController::kConfirmButtonTag))
            host().tap(*button);
        else if (!row->contentView()->subviews().empty()
            && std::dynamic_pointer_cast<UIButton>(row->contentView()->subviews().back()))
            host().tap(*row->contentView()->subviews().back());
        else
            host().tap(*row);
        settle();
    }

    // Taps the first button as a user would, so whatever a screen does on dismissal runs too. The
    // success cases rely on this: their screen leaves the top only once the alert is closed.
    void closeAlerts()
    {
        // Visibility is tested when an alert's turn comes, not beforehand, because closing one
        // settles the application and can change the state of those still in the list.
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && !alert->buttons().empty()) {
                host().tap(*alert->buttons()[0]);
                settle();
            }
        }
    }
};

// ---- Registration ----

TEST_F(AccountScreensTest, RegistrationChecksInOrderAndSendsOnlyValidInput)
{
    struct Case {
        std::string name;
        std::string account;
        std::string password;
        std::string confirmation;
        bool reachable;
        std::string message; // empty: the request goes out
    };
    const std::string p6(6, 'p');
    // The rows show the order of the checks as well as the limits. An empty password is also
    // shorter than 6, yet the expected message is the one for missing input, so that check comes
    // before the length check. The mismatched pair has 6 characters on both sides, leaving the
    // difference as the only reason to refuse. "日程表" is 3 characters but 9 bytes in UTF-8;
    // counting bytes would let it past the minimum of 4.
    const std::vector<Case> cases {
        { "name of 3", "abc", p6, p6, true, "Account can not less than 4 characters" },
        { "name of 21", std::string(21, 'n'), p6, p6, true, "Account can not more than 4 characters" },
        { "three Chinese count as three", "日程表", p6, p6, true, "Account can not less than 4 characters" },
        { "empty password", "abcd", "", "", true, "Please type username and password" },
        { "mismatch", "abcd", p6, "pppppq", true, "Password can not confirm" },
        { "password of 5", "abcd", "ppppp", "ppppp", true, "Password can not less than 6 characters" },
        { "password of 21", "abcd", std::string(21, 'p'), std::string(21, 'p'), true,
            "Password can not more than 20 characters" },
        { "offline", "abcd", p6, p6, false, "No available network connection" },
        { "name of 4, password of 6", "abcd", p6, p6, true, "" },
        { "name of 20, password of 20", std::string(20, 'n'), std::string(20, 'p'), std::string(20, 'p'), true, "" },
    };
    storeAccount(true);
    // Answering "exist" lets valid input reach the server without the change being accepted, so
    // the anonymous account stored once above serves all the rounds.
    m_peer.route(kModifyUserPath, test::FakeReply::json(R"({"state":"exist"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round, since the offline case would otherwise leave the network down for the
        // cases after it.
        online(c.reachable);
        m_peer.clearRequests();
        auto screen = open<EditAccountViewController>(kWhite);
        ASSERT_TRUE(screen);
        typeInto(screen->textField1(), c.account);
        typeInto(screen->textField3(), c.password);
        typeInto(screen->textField4(), c.confirmation);
        confirm(*screen->navTableVw(), 1);
        // Input refused on the spot and input answered by the server both end here. The fixture's
        // waitFor() settles after the condition holds, so the alert can be read right after it.
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
        const auto sent = m_peer.requestsTo(kModifyUserPath);
        if (c.message.empty()) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].form()["username"], c.account);
            // Registration has no field for the old password: the stored digest goes out
            // unchanged, while the new password is hashed before it is sent.
            EXPECT_EQ(sent[0].form()["oldpassword"], kStoredDigest);
            EXPECT_EQ(sent[0].form()["newpassword"], md5Hex(c.password));
            EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Username exist") });
            // A refused name leaves the screen open with what was typed.
            EXPECT_TRUE(onTop(screen));
            EXPECT_EQ(screen->textField1()->text(), c.account);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(shownMessages(), std::vector<std::string> { L(c.message) });
        }
        closeAlerts();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

// Clicks the fields from top to bottom without closing the keyboard in between, so from the second
// field on the table may already be scrolled. Positions are therefore measured anew before and
// after each tap. Movement is allowed only if the field or what follows it would be covered.
TEST_F(AccountScreensTest, AFieldClickedComesIntoViewWithWhatFollowsItAndMovesOnlyForThat)
{
    struct Case {
        std::string name;
        bool registering;
    };
    const std::vector<Case> cases { { "registration", true }, { "modification", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(c.registering, "named01");
        online(true);
        auto screen = open<EditAccountViewController>(kWhite);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
        UIWindow& window = *app().window();
        // The top edge of the keyboard in window coordinates, the same system that inWindow()
        // below converts to, so the two can be compared directly.
        const CGFloat keyboardTop = window.bounds().size.height - UIKeyboard::kHeight;
        std::vector<std::shared_ptr<UITextField>> fields;
        // The two modes show different fields: registration uses the first, third and fourth,
        // modification of this type the second, third and fourth. A field that is null or not in a
        // window is left out, and at least three must remain.
        for (const auto& field : { screen->textField1(), screen->textField2(), screen->textField3(), screen->textField4() }) {
            if (field && field->window())
                fields.push_back(field);
        }
        ASSERT_GE(fields.size(), 3u);
        auto inWindow = [](const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); };
        for (std::size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& field = fields[i];
            // Each field's caption ends with its colon, in both modes.
            const UITableViewCell* row = nullptr;
            // Climbs from the field to the nearest enclosing cell. The loop stops at the first
            // match, or with null when the field is in no cell.
            for (const UIView* up = field->superview(); up && !row; up = up->superview())
                row = dynamic_cast<const UITableViewCell*>(up);
            ASSERT_TRUE(row);
            EXPECT_TRUE(row->textLabel()->text().ends_with("：")) << row->textLabel()->text();
            // What the user reaches next: the next field, or the confirm
            // row after the last (not laid out while out of view); enough
            // of it to read and tap is the height of a touch target.
            auto next = [&]() -> std::shared_ptr<UIView> {
                if (i + 1 < fields.size())
                    return fields[i + 1];
                // Looked up again at each call, because the confirm row may have no cell before
                // the tap and get one once the table has scrolled. That is why null is tolerated
                // when bothShown is worked out but not after the tap.
                return cell(*screen->navTableVw(), 1, 0);
            };
            auto reachable = [&](const std::shared_ptr<UIView>& view) {
                const CGRect frame = inWindow(*view);
                // The smaller of the view's bottom and 44 points below its top has to clear the
                // keyboard. A view at y 200 that is 100 high is judged at 244, not 300; one only
                // 30 high is judged at its real bottom, 230.
                return std::min(CGRectGetMaxY(frame), frame.origin.y + 44) <= keyboardTop;
            };
            const CGRect before = inWindow(*field);
            // Uses the line where the keyboard's top will be even if it is still down, so it asks
            // whether both views would stay visible once it is up. next() is tested before it is
            // dereferenced.
            const bool bothShown = CGRectGetMaxY(before) <= keyboardTop && next() && reachable(next());
            host().tap(*field);
            settle();
            ASSERT_TRUE(field->isFirstResponder());
            const CGRect after = inWindow(*field);
            EXPECT_LE(CGRectGetMaxY(after), keyboardTop);
            ASSERT_TRUE(next());
            EXPECT_TRUE(reachable(next())) << "what comes next is not left under the keyboard";
            if (bothShown)
                EXPECT_EQ(after, before) << "nothing moves when all is in view";
            // What is typed lands in the field clicked.
            field->setText("");
            // The text differs by index, "x0", "x1" and so on, so a keystroke that went to a
            // neighbouring field could not pass for the right one.
            host().type("x" + std::to_string(i));
            EXPECT_EQ(field->text(), "x" + std::to_string(i));
        }
        putKeyboardAway();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(AccountScreensTest, RegistrationWithoutAStoredAccountRegistersOneFirstOrSaysWhyNot)
{
    struct Case {
        std::string name;
        test::FakeReply registration;
        std::vector<std::string> paths; // asked, in order
        std::string message;
    };
    // The paths tell how far each round gets. Only a successful registration is followed by the
    // edit request, which the server then refuses with "exist"; a refusal or a broken connection
    // ends the round after the first request.
    const std::vector<Case> cases {
        { "registered, then named",
            test::FakeReply::json(R"({"state":"ok","username":"anon100","userid":"100","password":"secret",)"
                                  R"("uuid":"U-100","calendarID":7,"calendarName":"我的日历","created":1356055200})"),
            { "/account/autoreg.do", kModifyUserPath }, "Username exist" },
        { "the server refuses the registration", test::FakeReply::json(R"({"state":"busy"})"), { "/account/autoreg.do" },
            "Unknown error" },
        { "the connection breaks", test::FakeReply::dropped(), { "/account/autoreg.do" }, "Can not connect to server" },
    };
    m_peer.route(kModifyUserPath, test::FakeReply::json(R"({"state":"exist"})"));
    // The network coming up has the application try a registration of its
    // own first; it gets nowhere.
    m_peer.route("/account/autoreg.do", test::FakeReply::json(R"({"state":"busy"})"));
    online(true);
    // Waits for the application's own attempt to end before the rounds begin. Still running, it
    // could add a request to the list that the first round clears and later compares in full.
    joinTrackedThreads();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round leaves the account it registered in the defaults. Removing all four keys
        // makes each round start with no account, which is the condition that triggers the
        // registration.
        for (const char* key : { "username", "userid", "password", "account_init" })
            defaults().removeObjectForKey(key);
        m_peer.clearRequests();
        // The registration is held at the server until the busy screen has
        // been seen: its thread may otherwise be done before the test looks.
        auto held = std::make_shared<test::Gate>();
        // The handler holds a share of the gate and its own copy of the reply, so both stay valid
        // for as long as the route exists, even after this round's locals are gone.
        m_peer.route("/account/autoreg.do", [held, reply = c.registration](const test::FakeRequest&) {
            held->pass();
            return reply;
        });
        auto screen = open<EditAccountViewController>(kWhite);
        ASSERT_TRUE(screen);
        typeInto(screen->textField1(), "abcd");
        typeInto(screen->textField3(), "secret");
        typeInto(screen->textField4(), "secret");
        confirm(*screen->navTableVw(), 1);
        // The progress panel shows while the server is asked, then the answer.
        ASSERT_TRUE(waitFor([&] { return held->hasEntered(); }));
        EXPECT_TRUE(screen->isBusy());
        // Has to come before the next wait: the reply is held until the gate opens, and the screen
        // stays busy until it has the reply.
        held->open();
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
        std::vector<std::string> paths;
        for (const auto& request : m_peer.requests())
            paths.push_back(request.path);
        EXPECT_EQ(paths, c.paths);
        const auto edits = m_peer.requestsTo(kModifyUserPath);
        if (!edits.empty()) {
            // Read from the defaults after the registration, so the edit must carry the password
            // that the registration stored, and below it the user id 100 from the same reply.
            // Nothing was stored before, so neither value can be left over.
            EXPECT_EQ(edits[0].form()["oldpassword"], stored("password"));
            EXPECT_EQ(edits[0].form()["userid"], "100");
        }
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L(c.message) });
        closeAlerts();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(AccountScreensTest, RegistrationSuccessRegistersTheTokenAndGoesBackAfterTheAlert)
{
    struct Case {
        std::string name;
        int skin;
        std::string shot;
    };
    const std::vector<Case> cases { { "White selects the row", kWhite, "register_white.png" },
        { "Pink taps the button", kPink, "register_pink.png" } };
    m_peer.route(kModifyUserPath, test::FakeReply::json(R"({"state":"ok"})"));
    m_peer.route(kRegisterTokenPath, test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first round ends with "named01" and its digest stored. The anonymous account has to
        // be put back, or the screen would open for modification in the second round.
        storeAccount(true);
        defaults().setObject(Value("tok-1"), "device_token");
        online(true);
        m_peer.clearRequests();
        auto screen = open<EditAccountViewController>(c.skin);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(screen->headerVw());
        EXPECT_EQ(screen->headerVw()->titleLbl()->text(), L("Register account"));
        EXPECT_EQ(host().findByTag(EditAccountViewController::kConfirmButtonTag) != nullptr, c.skin == kPink);
        typeInto(screen->textField1(), "named01");
        typeInto(screen->textField3(), "secret1");
        typeInto(screen->textField4(), "secret1");
        // Closes the keyboard for the screenshot. The confirmation field then has to be tapped
        // again below, because the return key goes to the field that is being edited.
        putKeyboardAway();
        EXPECT_FALSE(test::writeScreenshot(host(), c.shot).empty());
        // The return key on the confirmation field confirms.
        host().tap(*screen->textField4());
        host().pressReturn();
        // Waits for the message as well as for the busy state to end, since a screen that has not
        // started its request is not busy either.
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !shownMessages().empty(); }));
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Register account success") });
        EXPECT_EQ(defaults().stringForKey("username").value_or(""), "named01");
        EXPECT_EQ(defaults().stringForKey("password").value_or(""), md5Hex("secret1"));
        EXPECT_TRUE(app().shouldReloadMultiCalView());
        // The token request has a wait of its own because the alert can appear before it reaches
        // the peer.
        ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo(kRegisterTokenPath).empty(); }));
        const auto tokens = m_peer.requestsTo(kRegisterTokenPath);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].queryValue("token").value_or(""), "tok-1");
        // Checked on both sides of closeAlerts(): the success message alone must not leave the
        // screen, closing it must.
        EXPECT_TRUE(onTop(screen));
        closeAlerts();
        EXPECT_FALSE(onTop(screen));
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

// ---- Modification ----

TEST_F(AccountScreensTest, TheServerDecidesTheRowsAndOfflineKeepsTheOldPasswordRow)
{
    struct Case {
        std::string name;
        bool reachable;
        std::string state;
        int type;
        int rows;
        std::string message;
    };
    // The server's word decides the type, and the type the rows: "ALL" gives type 0 with three
    // rows, "ok" type 1 with two, another word type 2 with three. The offline case also has "ALL"
    // routed but expects type 2, so that answer must not have been used; type 2 is what the screen
    // falls back to, and it keeps the old password row.
    const std::vector<Case> cases {
        { "ALL", true, "ALL", 0, 3, "" },
        { "ok", true, "ok", 1, 2, "" },
        { "other", true, "no", 2, 3, "" },
        { "offline", false, "ALL", 2, 3, "No available network connection" },
    };
    storeAccount(false, "named01");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route(kModifiableTypePath, test::FakeReply::json(R"({"state":")" + c.state + R"("})"));
        online(c.reachable);
        auto screen = open<EditAccountViewController>(kWhite);
        ASSERT_TRUE(screen);
        // The type and the row count are settled only when the check has been answered or given
        // up, so they are read after the busy state ends.
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
        EXPECT_EQ(screen->accountModifyType(), c.type);
        EXPECT_EQ(screen->navTableVw()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(shownMessages(), c.message.empty() ? std::vector<std::string> {}
                                                     : std::vector<std::string> { L(c.message) });
        // The first row's field: the name, the new password or the old one.
        const std::int32_t firstTag = c.type == 0 ? 100 : c.type == 1 ? 102 : 101;
        auto first = cell(*screen->navTableVw(), 0, 0);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->contentView()->viewWithTag(firstTag));
        if (c.type == 0) {
            ASSERT_TRUE(screen->textField1());
            EXPECT_EQ(screen->textField1()->text(), "named01");
        }
        closeAlerts();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(AccountScreensTest, ModificationSendsTheOldPasswordByTypeAndEmptyForNoNewPassword)
{
    struct Case {
        std::string name;
        std::string state;
        std::string oldTyped;
        std::string newPassword;
        std::string sentName;
        std::string sentOld;
        std::string sentNew;
        std::string storedDigest;
    };
    // What goes out as the old password depends on the type. Type 2 sends the typed text unhashed,
    // "My Old Pw" as it stands; types 1 and 0 have no such field and send the stored digest. An
    // empty new password is sent empty and leaves the stored digest alone, whereas "newpass1" is
    // sent as its MD5 and that same digest is then stored.
    const std::vector<Case> cases {
        { "type 2, old as typed", "no", "My Old Pw", "", "named01", "My Old Pw", "", kStoredDigest },
        { "type 2, new password", "no", "oldpw", "newpass1", "named01", "oldpw", md5Hex("newpass1"),
            md5Hex("newpass1") },
        { "type 1, stored digest", "ok", "", "", "named01", kStoredDigest, "", kStoredDigest },
        { "type 0, renamed", "ALL", "", "", "renamed1", kStoredDigest, "", kStoredDigest },
    };
    m_peer.route(kModifyUserPath, test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored again in each round because a success changes it: after the second case the
        // defaults hold the digest of "newpass1", which the third case would otherwise send as the
        // old password.
        storeAccount(false, "named01");
        m_peer.route(kModifiableTypePath, test::FakeReply::json(R"({"state":")" + c.state + R"("})"));
        online(true);
        m_peer.clearRequests();
        auto screen = open<EditAccountViewController>(kWhite);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
        if (screen->accountModifyType() == 2) {
            // Comparing addresses picks out the first case, as c refers to the element itself; a
            // copy in the loop header would never match. It limits the screenshot to one round.
            if (&c == &cases.front()) {
                EXPECT_FALSE(test::writeScreenshot(host(), "modify_type2_white.png").empty());
            }
            typeInto(screen->textField2(), c.oldTyped);
        }
        if (screen->accountModifyType() == 0)
            typeInto(screen->textField1(), c.sentName);
        if (!c.newPassword.empty()) {
            typeInto(screen->textField3(), c.newPassword);
            typeInto(screen->textField4(), c.newPassword);
        }
        confirm(*screen->navTableVw(), 1);
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !shownMessages().empty(); }));
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Modify account info success") });
        const auto sent = m_peer.requestsTo(kModifyUserPath);
        ASSERT_EQ(sent.size(), 1u);
        auto form = sent[0].form();
        EXPECT_EQ(form["username"], c.sentName);
        EXPECT_EQ(form["oldpassword"], c.sentOld);
        EXPECT_EQ(form["newpassword"], c.sentNew);
        EXPECT_EQ(defaults().stringForKey("password").value_or(""), c.storedDigest);
        closeAlerts();
        EXPECT_FALSE(onTop(screen));
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(AccountScreensTest, PinkModifyScreenConfirmsWithItsButton)
{
    // A named account together with the fixture's "no" answer gives type 2, the form with the old
    // password field that is used below.
    storeAccount(false, "named01");
    online(true);
    auto screen = open<EditAccountViewController>(kPink);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
    ASSERT_TRUE(host().findByTag(EditAccountViewController::kConfirmButtonTag));
    EXPECT_FALSE(test::writeScreenshot(host(), "modify_type2_pink.png").empty());
    // Typing nothing still taps the field, so it is emptied and the keyboard comes up, which gives
    // the next step something to put away.
    typeInto(screen->textField2(), "");
    putKeyboardAway();
    EXPECT_EQ(host().window().firstResponderView(), nullptr);
    // Selecting the row itself does nothing in Pink.
    screen->tableViewDidSelectRowAtIndexPath(*screen->navTableVw(), NSIndexPath::indexPathForRow(0, 1));
    EXPECT_TRUE(shownMessages().empty());
    host().tap(*host().findByTag(EditAccountViewController::kConfirmButtonTag));
    settle();
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Please type username and password") });
}

// ---- Switching accounts ----

TEST_F(AccountScreensTest, SwitchingChecksTheInputAndAnswersEachReply)
{
    struct Case {
        std::string name;
        std::string account;
        std::string password;
        std::string reply; // empty: nothing is sent
        std::string message;
    };
    // The first three rows are refused by the screen itself, and their empty reply means that no
    // request is expected. "anon0001" is the name storeAccount() uses by default, hence the user's
    // own. The last three get past these checks, and the state word in the reply selects the
    // message.
    const std::vector<Case> cases {
        { "name of 3", "abc", "secret", "", "Account can not less than 4 characters" },
        { "no password", "abcd", "", "", "Please type username and password" },
        { "own name", "anon0001", "secret", "", "Please type a different account" },
        { "wrong password", "abcd", "secret", R"({"state":"wrongpass"})", "Wrong user name or password!" },
        { "no such user", "abcd", "secret", R"({"state":"nouser"})", "Account not exist" },
        { "other word", "abcd", "secret", R"({"state":"unknownerror"})", "Unknown error" },
    };
    storeAccount(true);
    online(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        if (!c.reply.empty())
            m_peer.route(kSignUpPath, test::FakeReply::json(c.reply));
        auto screen = open<SwitchDaymarkAccountViewController>(kWhite);
        ASSERT_TRUE(screen);
        typeInto(screen->accountTextField(), c.account);
        typeInto(screen->passwordTextField(), c.password);
        confirm(*screen->navTableVw(), 1);
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }));
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L(c.message) });
        const auto sent = m_peer.requestsTo(kSignUpPath);
        EXPECT_EQ(sent.size(), c.reply.empty() ? 0u : 1u);
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].form()["username"], c.account);
            // A typed password is hashed before it is sent; the Weibo log-in further down sends
            // the digest it was given as it is.
            EXPECT_EQ(sent[0].form()["password"], md5Hex(c.password));
        }
        // The fields keep their texts for a correction.
        EXPECT_EQ(screen->accountTextField()->text(), c.account);
        closeAlerts();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

// Follows a log-in from local data to the first sync: the schedule stays and takes the new
// calendar, the device token is registered once, and syncing waits for the alert to be closed.
// Both skins run against the same store, one after the other.
TEST_F(AccountScreensTest, SwitchingHandsTheDataOverThenCancelsAndSyncsOnceAfterTheAlert)
{
    struct Case {
        std::string name;
        int skin;
        std::string shot;
    };
    const std::vector<Case> cases { { "White", kWhite, "switch_account_white.png" },
        { "Pink", kPink, "switch_account_pink.png" } };
    m_peer.route(kSignUpPath, test::FakeReply::json(kLogInReply));
    m_peer.route(kRegisterTokenPath, test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the anonymous account back for the second round. With "other01" as the stored name,
        // typing it again would be refused as the user's own account.
        storeAccount(true);
        defaults().setObject(Value("tok-2"), "device_token");
        auto& store = *app().calendarManager();
        Calendar calendar;
        calendar.title = "我的日历";
        // The case name makes the uuid unique, since the second round adds its calendar to a store
        // that still holds data from the first.
        calendar.uuid = "cal-local-" + c.name;
        calendar.color = "#00C8AB";
        calendar.setPrimary(true);
        calendar.setDisplay(true);
        calendar.accessType = Calendar::kAccessOwner;
        // The calendar goes in before the schedule, which refers to it through calendar.ID.
        ASSERT_TRUE(store.createCalendar(calendar));
        Schedule schedule;
        schedule.title = "开会";
        schedule.calendarId = calendar.ID;
        schedule.startTime = test::localTime(2012, 12, 21, 10, 30);
        schedule.calendarType = "S";
        ASSERT_TRUE(store.createSchedule(schedule));
        online(true);
        m_peer.clearRequests();
        auto screen = open<SwitchDaymarkAccountViewController>(c.skin);
        ASSERT_TRUE(screen);
        EXPECT_FALSE(test::writeScreenshot(host(), c.shot).empty());
        typeInto(screen->accountTextField(), "other01");
        typeInto(screen->passwordTextField(), "secret");
        confirm(*screen->navTableVw(), 1);
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !shownMessages().empty(); }));
        EXPECT_EQ(shownMessages(), std::vector<std::string> { "成功" + L("Login") });
        // Success empties both fields, unlike a refused log-in, which keeps them for a correction.
        EXPECT_EQ(screen->accountTextField()->text(), "");
        EXPECT_EQ(screen->passwordTextField()->text(), "");
        // Kept, and now the new account's. (The second case starts from
        // data that the first log-in already handed over.)
        if (&c == &cases.front()) {
            auto kept = store.findSchedule(schedule.ID);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->calendarUuid.value_or(""), "NEW-CAL");
        }
        // A log-in with typed credentials must leave this flag off; the Weibo test expects it on.
        EXPECT_FALSE(defaults().boolForKey("account_login_with_weibo"));
        ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo(kRegisterTokenPath).empty(); }));
        EXPECT_EQ(m_peer.requestsTo(kRegisterTokenPath).size(), 1u);
        EXPECT_EQ(m_peer.requestsTo(kRegisterTokenPath)[0].queryValue("token").value_or(""), "tok-2");

        // The account manager's notice resets the sync setup on a thread
        // of its own (cancelling too); it is over before the alert closes.
        joinTrackedThreads();
        // Drops what the log-in itself caused. Cleared before the join above, the recorder could
        // still pick up that thread's cancel, and the first event checked below might not come
        // from closing the alert.
        m_sync->clear();
        closeAlerts();
        EXPECT_FALSE(onTop(screen));
        // Two events are the least expected, the cancel and the sync request, and they may arrive
        // some time after the alert has gone.
        ASSERT_TRUE(waitFor([&] { return m_sync->events().size() >= 2; }));
        const auto heard = m_sync->events();
        EXPECT_EQ(heard.front(), "cancelAllTask");
        // Counts the sync request instead of fixing its position: other events may be recorded
        // around it, but it must occur exactly once.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "Daymark birth calendarDaymark noteDaymark"), 1);
        m_sync->cancelAllTask();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(AccountScreensTest, OfflineRowTapsShowTheMessage)
{
    storeAccount(true);
    online(false);
    auto screen = open<SwitchDaymarkAccountViewController>(kWhite);
    ASSERT_TRUE(screen);
    // Both field rows are tried on the same open screen. Closing the alert after each means that
    // the second message must come from the second tap.
    for (int row : { 0, 1 }) {
        SCOPED_TRACE(row);
        auto rowCell = cell(*screen->navTableVw(), 0, row);
        ASSERT_TRUE(rowCell);
        // On the label, away from the field.
        const CGRect frame = rowCell->convertRectToView(rowCell->bounds(), nullptr);
        // With a row at x 0, y 100 and 44 high, the tap lands at (20, 122): near the left edge,
        // halfway down.
        host().tap(CGPointMake(frame.origin.x + 20, frame.origin.y + frame.size.height / 2));
        settle();
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("No available network connection") });
        closeAlerts();
    }
}

// ---- Reading ----

TEST_F(AccountScreensTest, EveryTextOfTheRegistrationModificationAndLogInReadsInEverySkin)
{
    // Installed before the first screen opens, so that all the screens checked here are laid out
    // with Pango's text measurements.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    online(true);
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        storeAccount(true);
        auto registration = open<EditAccountViewController>(skin.skin);
        ASSERT_TRUE(registration);
        typeInto(registration->textField1(), "named01");
        putKeyboardAway();
        // The result is the number of texts examined. The lower bound keeps the check from passing
        // on a screen where little or nothing was found to read.
        EXPECT_GE(test::expectAllTextReadable(host(), *registration->view()), 5);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("register_read_") + skin.name + ".png").empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();

        // The same screen class serves both purposes; the stored anonymous flag turns it from
        // registration into modification. Modification first asks the server which rows to show,
        // hence the wait before its texts are read.
        storeAccount(false, "named01");
        auto modification = open<EditAccountViewController>(skin.skin);
        ASSERT_TRUE(modification);
        ASSERT_TRUE(waitFor([&] { return !modification->isBusy(); }));
        EXPECT_GE(test::expectAllTextReadable(host(), *modification->view()), 5);
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();

        storeAccount(true);
        auto logIn = open<SwitchDaymarkAccountViewController>(skin.skin);
        ASSERT_TRUE(logIn);
        EXPECT_GE(test::expectAllTextReadable(host(), *logIn->view()), 4);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("switch_account_read_") + skin.name + ".png").empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    // The loop leaves the last skin selected in the application, so White is set again at the end.
    app().setSkinIndex(kWhite);
}

// ---- Weibo ----

class WeiboLogInTest : public AccountScreensTest {
protected:
    // Builds a success link: the web host's base address, the prefix, then the payload in Base64.
    // The payload of a good link is the name and the digest joined by one colon.
    std::string successURL(const std::string& payload)
    {
        return ServerHosts::shared().baseURL(ServerHosts::web) + SwitchDaymarkAccountViewController::kWeiboSuccessPrefix
            + encodeBase64WithString(payload).value_or("");
    }
    // Looked up at each call because the top screen changes as links are followed. Gives null when
    // the top screen is not a web page, so a test asserts it before the first use.
    std::shared_ptr<SimpleWebViewController> page()
    {
        return std::dynamic_pointer_cast<SimpleWebViewController>(app().navigationController()->topViewController());
    }
};

TEST_F(WeiboLogInTest, ASuccessLinkFillsTheFieldsAndLogsInWithTheDigestUnhashed)
{
    storeAccount(true);
    online(true);
    m_peer.route("/weibo/m-login.do", test::FakeReply::text("<html><body>log in</body></html>", "text/html"));
    m_peer.route(kSignUpPath, test::FakeReply::json(kLogInReply));
    auto screen = open<SwitchDaymarkAccountViewController>(kWhite);
    ASSERT_TRUE(screen);
    // Section 2 holds the row that opens the Weibo page; section 1 confirms typed credentials.
    confirm(*screen->navTableVw(), 2);
    ASSERT_TRUE(page());
    ASSERT_TRUE(waitFor([&] { return !page()->webView()->isLoading(); }));
    const auto loginPages = m_peer.requestsTo("/weibo/m-login.do");
    ASSERT_EQ(loginPages.size(), 1u);
    // The page is requested with the stored account's user id and digest, the "5" and
    // kStoredDigest that storeAccount() put in the defaults.
    EXPECT_EQ(loginPages[0].queryValue("userId").value_or(""), "5");
    EXPECT_EQ(loginPages[0].queryValue("password").value_or(""), kStoredDigest);

    const std::string digest = "fedcba9876543210fedcba9876543210";
    page()->webView()->followLink(successURL("weibo01:" + digest));
    // The web page has to be gone as well: the log-in screen must be back on top, finished with
    // its request, and showing its message.
    ASSERT_TRUE(waitFor([&] { return onTop(screen) && !screen->isBusy() && !shownMessages().empty(); }));
    EXPECT_TRUE(m_peer.requestsTo(SwitchDaymarkAccountViewController::kWeiboSuccessPrefix).empty());
    const auto sent = m_peer.requestsTo(kSignUpPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form()["username"], "weibo01");
    // The link already carries a digest, so it must be sent and stored unchanged. Hashing it as
    // the screen does with a typed password would give a different value in both places.
    EXPECT_EQ(sent[0].form()["password"], digest);
    EXPECT_TRUE(defaults().boolForKey("account_login_with_weibo"));
    EXPECT_EQ(defaults().stringForKey("password").value_or(""), digest);
}

TEST_F(WeiboLogInTest, LinksThatAreNoSuccessLoadAndFillNothing)
{
    struct Case {
        std::string name;
        std::string url;
    };
    storeAccount(true);
    online(true);
    m_peer.route("/weibo/m-login.do", test::FakeReply::text("<html><body>log in</body></html>", "text/html"));
    m_peer.route("/weibo/m-success.do", test::FakeReply::text("<html><body>done</body></html>", "text/html"));
    const std::string base = ServerHosts::shared().baseURL(ServerHosts::web);
    // A payload counts only if a single colon splits it into name and digest. These links miss
    // that in three ways: no payload at all, "weibo01:abc:def" with three parts, and "weibo01"
    // with one.
    const std::vector<Case> cases {
        { "ends after c=", base + SwitchDaymarkAccountViewController::kWeiboSuccessPrefix },
        { "two colons", successURL("weibo01:abc:def") },
        { "no colon", successURL("weibo01") },
    };
    auto screen = open<SwitchDaymarkAccountViewController>(kWhite);
    ASSERT_TRUE(screen);
    confirm(*screen->navTableVw(), 2);
    // The web page stays open throughout, so each link is followed from the page the previous one
    // loaded. The requests are cleared in each round so that the wait below sees this link's load
    // and not an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        ASSERT_TRUE(page());
        page()->webView()->followLink(c.url);
        // The request is checked along with the loading state, since the view may not be loading
        // yet just after the link is followed.
        ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo("/weibo/m-success.do").empty() && !page()->webView()->isLoading(); }));
        EXPECT_FALSE(onTop(screen));
        EXPECT_EQ(screen->accountTextField()->text(), "");
        EXPECT_FALSE(screen->loginWithWeibo());
    }
    EXPECT_TRUE(m_peer.requestsTo(kSignUpPath).empty());
}

}
}
