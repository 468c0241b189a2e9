/*
 * Checks how member changes made on the calendar manager screen end up in its dictionaries, in the
 * save request and in what is shown next. Members go by a key of account kind and identifier, such
 * as "-100#wang" or "-400#13812345678", and the row map and the member dictionaries share these
 * keys. The steps of MembersTest tap a row or hand over a choice of contacts, and save() reads
 * back the form that reached the fake peer. Table-driven screen cases open a new screen for each
 * entry, while the peer and the user defaults stay the same through the loop.
 */
#include "accounts/RemoteCalendarManager.h"
#include "feeds/SimpleWebViewController.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSData.h"
#include "platform/graphics/TextMeasurer.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSegmentV2.h"
#include "shell/SkinManager.h"
#include "social/ContactInfo.h"
#include "social/ShareToObject.h"
#include "social/ShareToOthersViewController.h"
#include "social/WeiboFriendListViewControllerV2.h"
#include "tests/accounts/CalendarMembersSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/ShareRecipients.h"

#include <algorithm>

namespace daymark {
namespace {

using Screen = CalendarManagerViewController;
using test::contactRecipient;

// The share address is looked for again in the text message offered after a save.
constexpr const char* kSaved = R"({"state":"ok","shareUrl":"http://share/9"})";

// Each member of a JSON list as "key=value" pairs in key order, the list sorted.
std::vector<std::string> describe(const std::string& json)
{
    std::vector<std::string> out;
    // Text that is no JSON list comes back as one line holding it, so a mismatch shows what was
    // sent instead of looking like an empty list.
    auto list = Value::fromJson(json);
    if (!list || !list->array())
        return { "(not a list: " + json + ")" };
    for (const auto& item : *list->array()) {
        std::string line;
        // An item that is no dictionary still adds an empty line, so it is counted. The item
        // {"accountType":-100,"accountId":12} becomes "accountId=12,accountType=-100".
        if (const auto* fields = item.dictionary())
            for (const auto& [key, value] : *fields)
                line += (line.empty() ? "" : ",") + key + "=" + value.stringValue();
        out.push_back(line);
    }
    // Sorting makes the comparison independent of the order in which the screen wrote its members.
    std::sort(out.begin(), out.end());
    return out;
}

// The prefix goes only if a mobile number remains. "+86 138-1234-5678" loses blanks, hyphens and
// country code and ends as 13812345678, but 8602012345678 keeps its 86. For other countries the
// plus turns into 00, so "+44 7700 900123" ends as 00447700900123.
TEST(PhoneNumberTest, OnlyAChineseMobileNumberLosesItsPrefix)
{
    struct Case {
        const char* name;
        const char* number;
        const char* expected;
    };
    const Case cases[] = {
        { "plus, country code, blanks and hyphens", "+86 138-1234-5678", "13812345678" },
        { "0086 before a mobile number", "0086 13812345678", "13812345678" },
        { "86 before a mobile number", "8613812345678", "13812345678" },
        { "trunk zero before a mobile number", "013812345678", "13812345678" },
        { "a city number stays whole", "010-1234567", "0101234567" },
        { "a long city number stays whole", "0755-12345678", "075512345678" },
        { "a mobile number is unchanged", "13812345678", "13812345678" },
        { "a British number stays whole", "+44 7700 900123", "00447700900123" },
        { "an American number stays whole", "+1 415-555-0100", "0014155550100" },
        { "86 before a number that is no mobile stays", "8602012345678", "8602012345678" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Screen::processPhoneNumber(c.number), c.expected);
    }
}

// Adds a successful save reply and the steps shared by the cases. The steps are public because the
// table lambdas call them through a MembersTest&, which protected access from the derived test
// class would not allow.
class MembersTest : public test::CalendarMembersTest {
protected:
    MembersTest() { peer.route(RemoteCalendarManager::kSavePath, test::FakeReply::json(kSaved)); }

public:
    // The cases' steps.

    int rowOf(Screen& screen, const std::string& key)
    {
        // Reloading first makes the rows follow the latest additions and removals. The search
        // starts at row 1, since row 0 is the entry that opens the source menu, and asks for each
        // cell before reading keyRowDict, so that the row has been built by then.
        screen.navTableVw()->reloadData();
        screen.navTableVw()->layoutIfNeeded();
        for (int row = 1; row < screen.tableViewNumberOfRowsInSection(*screen.navTableVw(), 1) + 1; ++row) {
            cell(screen, 1, row);
            if (screen.keyRowDict[std::to_string(row)] == key)
                return row;
        }
        // A function that returns a value can't use ASSERT, so the failure is recorded and -1
        // handed back.
        ADD_FAILURE() << "no row for " << key;
        return -1;
    }
    void removeByTap(Screen& screen, const std::string& key)
    {
        auto del = inCell<UIButton>(cell(screen, 1, rowOf(screen, key)));
        ASSERT_TRUE(del);
        host().tap(*del);
        settle();
        // The question is checked before button 0 is tapped, so that another alert isn't confirmed
        // by mistake.
        ASSERT_EQ(shownMessage(screen), L("Confrim to delete?"));
        tapAlertButton(*screen.shownAlert(), 0);
    }
    void levelThreeByTap(Screen& screen, const std::string& key)
    {
        // The right end of the three-way control is level 3, which the save then shows as
        // accessType=3.
        auto access = inCell<CustomSegmentV2>(cell(screen, 1, rowOf(screen, key)));
        ASSERT_TRUE(access);
        host().tap(*access->rightBtn());
        settle();
    }
    void choose(Screen& screen, ShareToObjectList items)
    {
        // Stands in for the contact picker's return: the list is stored first, then the screen is
        // told. The choice replaces the earlier one as a whole, so a phone member missing from it
        // counts as removed.
        screen.setScheduleShareArray(std::move(items));
        screen.didChangeContacts();
    }
    // The three lists of the save request.
    std::map<std::string, std::vector<std::string>> save(Screen& screen)
    {
        // Earlier requests are dropped, so that the one counted below belongs to this save.
        peer.clearRequests();
        screen.save();
        // The progress alert is gone once the reply has been handled; before that neither the
        // request nor the next screen can be relied on.
        awaitReply([&] { return !screen.progressAlert(); });
        auto sent = peer.requestsTo(RemoteCalendarManager::kSavePath);
        if (sent.size() != 1)
            return {};
        auto form = sent[0].form();
        return { { "addShare", describe(form["addShare"]) }, { "updatePower", describe(form["updatePower"]) },
            { "deleShare", describe(form["deleShare"]) } };
    }
};

// A removal carries only what identifies the member: the account id and kind, plus the invitation
// and phone number where there are any. Additions and level changes carry the name and level too.
// A change that is undone before the save leaves no trace in the three lists.
TEST_F(MembersTest, ChangesOfAVisitReachTheServerInTheirLists)
{
    using Lines = std::vector<std::string>;
    // The three lists hold the lines expected from describe(), so their keys are in alphabetical
    // order.
    struct Case {
        const char* name;
        std::function<void(MembersTest&, Screen&)> act;
        Lines addShare, updatePower, deleShare;
    };
    // The keys differ by kind: the first two use the account name, while the phone member is found
    // under "-400#13812345678", not under its id 30 or its name.
    const std::vector<ValueDictionary> members = {
        existing("-100", "wang", 12, 2),
        existing("-300", "li@example.com", 15, 1, 80),
        existing("-400", "张三", 30, 3, 70, 13812345678),
    };
    const Case cases[] = {
        { "an existing member removed goes without name and level",
            [](MembersTest& t, Screen& s) { t.removeByTap(s, "-100#wang"); }, {}, {},
            { "accountId=12,accountType=-100" } },
        { "an existing e-mail member removed keeps its invitation",
            [](MembersTest& t, Screen& s) { t.removeByTap(s, "-300#li@example.com"); }, {}, {},
            { "accountId=15,accountType=-300,invitationId=80" } },
        { "an added member removed again goes nowhere",
            [](MembersTest& t, Screen& s) {
                // The server never heard of lisi, so the removal cancels the addition instead of
                // being sent as a deletion.
                s.addUser("lisi", 2, "-1", "-100");
                t.removeByTap(s, "-100#lisi");
            },
            {}, {}, {} },
        { "a level change of an added member stays an addition",
            [](MembersTest& t, Screen& s) {
                // The id -1 given here does not reach the request: the expected addition has a
                // name, a kind and a level but no accountId. Tapping level 3 changes the pending
                // addition itself, so 2 is not sent and no update appears beside it.
                s.addUser("lisi", 2, "-1", "-100");
                t.levelThreeByTap(s, "-100#lisi");
            },
            { "accessType=3,accountName=lisi,accountType=-100" }, {}, {} },
        { "a level change of an existing member is an update",
            [](MembersTest& t, Screen& s) { t.levelThreeByTap(s, "-100#wang"); }, {},
            { "accessType=3,accountId=12,accountName=wang,accountType=-100" }, {} },
        { "an existing phone member chosen again is sent nowhere",
            [](MembersTest& t, Screen& s) {
                // Kept to show that the entry survives the new choice. A replacement would have
                // lost the invitation 70 and the level 3; a newly chosen contact gets level 2, as
                // the last case shows.
                auto before = s.contactDict.at("-400#13812345678");
                // Written differently from the stored number on purpose: after clean-up it is
                // 13812345678 and meets the existing key.
                t.choose(s, { contactRecipient("张三", "+86 138-1234-5678") });
                ASSERT_EQ(s.contactDict.size(), 1u);
                EXPECT_EQ(s.contactDict.at("-400#13812345678"), before);
                EXPECT_EQ((*before)["invitationId"].stringValue(), "70");
                EXPECT_EQ((*before)["accessType"].stringValue(), "3");
                // recipientsDict holds the new contacts to be offered a text, and an existing
                // member is not one of them.
                EXPECT_TRUE(s.recipientsDict.empty());
            },
            {}, {}, {} },
        { "a contact chosen and unchosen again is sent nowhere",
            [](MembersTest& t, Screen& s) {
                // Only 王五 is new, hence one recipient from a choice of two.
                t.choose(s, { contactRecipient("张三", "13812345678"), contactRecipient("王五", "139 0000 1111") });
                EXPECT_EQ(s.recipientsDict.size(), 1u);
                // The second choice leaves 王五 out, which takes back both the pending text and the
                // pending addition.
                t.choose(s, { contactRecipient("张三", "13812345678") });
                EXPECT_TRUE(s.recipientsDict.empty());
            },
            {}, {}, {} },
        { "a phone member left out of the choice is removed",
            [](MembersTest& t, Screen& s) { t.choose(s, { contactRecipient("赵六", "139-0000-1111") }); },
            { "accessType=2,accountName=赵六,accountType=-400,cellPhone=13900001111" }, {},
            { "accountId=30,accountType=-400,cellPhone=13812345678,invitationId=70" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the same three members on a new screen keeps one case's pending changes
        // out of the next.
        auto screen = openCalendar(3, false, members);
        c.act(*this, *screen);
        auto lists = save(*screen);
        EXPECT_EQ(lists["addShare"], c.addShare);
        EXPECT_EQ(lists["updatePower"], c.updatePower);
        EXPECT_EQ(lists["deleShare"], c.deleShare);
        // Only new phone contacts are offered a text; otherwise the screen leaves.
        EXPECT_EQ(onTop(screen), !screen->recipientsDict.empty());
        // Where a text is offered, as for 赵六, the composer still waits for the answer to the
        // question; closeAll() then closes that question unanswered.
        EXPECT_FALSE(screen->smsComposer());
        closeAll(*screen);
    }
}

TEST_F(MembersTest, OnlyAccountAndEmailMembersCountAsAlreadyInvited)
{
    auto screen = openCalendar(3, false,
        { existing("-100", "wang", 12, 2), existing("-300", "li@example.com", 15, 1, 80),
            existing("-200", "老王", 900, 2, 60), existing("-400", "张三", 30, 3, 70, 13812345678) });
    struct Case {
        const char* key;
        std::int32_t expected;
    };
    const Case cases[] = { { "-100#wang", 1 }, { "-300#li@example.com", 1 }, { "-100#li@example.com", 2 },
        { "-200#900", 2 }, { "-400#13812345678", 2 }, { "-100#nobody", 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(screen->checkUser(c.key), c.expected);
    }
}

// Whether the calendar is primary decides between two and three levels, while the user's own level
// decides whether they can be changed. At level 2 the three-way control is still shown, but
// disabled and without a delete button.
TEST_F(MembersTest, MemberRowsOfferTheLevelsTheCalendarAllows)
{
    struct Case {
        const char* name;
        std::int32_t level;
        bool primary;
        int levels;      // 2 or 3 choices
        bool enabled;
        bool deletable;
    };
    const Case cases[] = {
        { "own primary calendar", 3, true, 2, true, true },
        { "managed calendar", 3, false, 3, true, true },
        { "read-write calendar", 2, false, 3, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openCalendar(c.level, c.primary, { existing("-100", "wang", 12, 2) });
        auto row = cell(*screen, 1, 1);
        auto two = inCell<CustomSegment>(row);
        auto three = inCell<CustomSegmentV2>(row);
        EXPECT_EQ(two != nullptr, c.levels == 2);
        EXPECT_EQ(three != nullptr, c.levels == 3);
        if (two) {
            EXPECT_EQ(two->leftLbl()->text(), L("Read Only"));
            EXPECT_EQ(two->rightLbl()->text(), L("Read Write"));
            // Index 1 is the right-hand label, Read Write, which is the member's level 2.
            EXPECT_EQ(two->getSelectedIdx(), 1);
            // The other choice is Read Only, level 1.
            host().tap(*two);
            settle();
            // The change is kept in two places: the member's entry holds the new level and
            // userModifyDict marks it for the update list.
            EXPECT_EQ(screen->userModifyDict.count("-100#wang"), 1u);
            EXPECT_EQ((*screen->daymarkDict.at("-100#wang"))["accessType"].stringValue(), "1");
        }
        if (three) {
            // The same level 2 is index 2 here but index 1 in the two-way control, so the two
            // indexes are not interchangeable.
            EXPECT_EQ(three->getSelectedIdx(), 2);
            EXPECT_EQ(three->isEnabled(), c.enabled);
        }
        // Buttons inside the segment don't count, as inCell() looks at direct subviews only.
        EXPECT_EQ(inCell<UIButton>(row) != nullptr, c.deletable);
        closeAll(*screen);
    }
}

// The question comes only after the save, whose reply brings the share address for the text.
// Confirming opens the composer, cancelling skips it, and the screen leaves in both cases.
TEST_F(MembersTest, AfterASaveNewPhoneContactsAreOfferedAText)
{
    struct Case {
        const char* name;
        std::size_t button;  // of the SMS question: 0 "Confirm", 1 "Cancel"
        bool texted;
    };
    const Case cases[] = { { "confirmed", 0, true }, { "cancelled", 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openCalendar(3, false);
        choose(*screen, { contactRecipient("王五", "+86 139 0000 1111"), contactRecipient("Bob", "+44 7700 900123") });
        // The lists are of no interest here; the step is needed for its reply.
        save(*screen);
        ASSERT_EQ(shownMessage(*screen), L("Send the contact share to phone contacts via SMS?"));
        EXPECT_TRUE(onTop(screen));
        tapAlertButton(*screen->shownAlert(), c.button);
        auto composer = screen->smsComposer();
        EXPECT_EQ(composer != nullptr, c.texted);
        if (composer) {
            EXPECT_EQ(screen->modalViewController(), composer);
            // Sending writes the message as JSON to the file at sentPath(), from where it is read
            // back.
            composer->send();
            settle();
            auto message = Value::fromJson(stringWithContentsOfFile(composer->sentPath()).value_or("")).value_or(Value());
            std::vector<std::string> to;
            for (const auto& number : *message["recipients"].array())
                to.push_back(number.stringValue());
            std::sort(to.begin(), to.end());
            // The text goes to the cleaned numbers: "+86 139 0000 1111" is sent to 13900001111,
            // while the British number keeps its country code as 0044. Sorted as text, the one
            // beginning with 0 comes first.
            EXPECT_EQ(to, (std::vector<std::string> { "00447700900123", "13900001111" }));
            const std::string body = message["body"].stringValue();
            // The body has to name the calendar as openCalendar() called it and carry the address
            // from kSaved.
            EXPECT_NE(body.find("团队"), std::string::npos) << body;
            EXPECT_NE(body.find("http://share/9"), std::string::npos) << body;
            EXPECT_NE(body.find("www.daymark.invalid"), std::string::npos) << body;
            EXPECT_FALSE(screen->modalViewController());
        }
        EXPECT_FALSE(onTop(screen));
        closeAll(*screen);
    }
}

// Without text support the entry ends in an alert and the screen stays. With it, the picker starts
// from the phone members already on the calendar, so that leaving them alone doesn't remove them.
TEST_F(MembersTest, TheContactsEntryOpensThePickerOnPhoneMembersWhenTextsCanGo)
{
    struct Case {
        const char* name;
        bool canSendText;
    };
    const Case cases[] = { { "device without texts", false }, { "device with texts", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the tap, since the default decides whether the device counts as able to
        // send texts.
        NSUserDefaults::standardUserDefaults().setObject(Value(c.canSendText), MFMessageComposeViewController::canSendTextKey);
        auto screen = openCalendar(3, false,
            { existing("-100", "wang", 12, 2), existing("-400", "张三", 30, 3, 70, 13812345678) });
        host().tap(*cell(*screen, 1, 0));
        settle();
        host().tap(*screen->sourceMenu()->buttons()[3]);
        settle();
        if (!c.canSendText) {
            EXPECT_EQ(shownMessage(*screen), L("Sorry, device cant support message, cant share."));
            EXPECT_TRUE(onTop(screen));
        } else {
            EXPECT_TRUE(std::dynamic_pointer_cast<ShareToOthersViewController>(top()));
            // One of the two members is handed over: wang is an account member and has no place in
            // a contact picker.
            ASSERT_EQ(screen->scheduleShareArray().size(), 1u);
            const auto& item = *screen->scheduleShareArray()[0];
            EXPECT_EQ(item.objectType, ShareToObject::kContact);
            ASSERT_TRUE(item.contactObject());
            EXPECT_EQ(item.contactObject()->fullname, "张三");
            EXPECT_EQ(item.contactObject()->phoneNumber, "13812345678");
            EXPECT_EQ(item.showTitle, "张三");
        }
        closeAll(*screen);
    }
}

TEST_F(MembersTest, TheWeiboEntryNeedsANetworkAndABinding)
{
    struct Case {
        const char* name;
        NetworkStatus network;
        const char* weiboId;
        const char* state;
        std::string message;
    };
    // Each entry has one obstacle. The first is bound with state "ok", so only the network stops
    // it; the other two have Wi-Fi and fail on an empty id or on the state "te". The last message
    // also names the bound account by its stored nickname.
    const Case cases[] = {
        { "no network", NotReachable, "123", "ok", L("No available network connection") },
        { "no binding", ReachableViaWiFi, "", "ok", L("Please bind the weibo to invite weibo friends") },
        { "expired binding", ReachableViaWiFi, "123", "te",
            formatString(L("Binding account %@ token invalid. Please bind the weibo at Account Manager again"), "小明") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reachability::setSimulatedStatus(c.network);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(c.weiboId), "weibo_id");
        defaults.setObject(Value(c.state), "weibo_state");
        defaults.setObject(Value("小明"), "weibo_nickname");
        auto screen = openCalendar(3, false);
        host().tap(*cell(*screen, 1, 0));
        settle();
        ASSERT_TRUE(screen->sourceMenu());
        host().tap(*screen->sourceMenu()->buttons()[1]);
        settle();
        EXPECT_EQ(shownMessage(*screen), c.message);
        // The obstacle is found before the friends list is asked for, so the peer must have seen
        // no such request.
        EXPECT_TRUE(peer.requestsTo(RemoteCalendarManager::kWeiboFriendsPath).empty());
        screen->shownAlert()->dismissWithClickedButtonIndex(1, false);
        closeAll(*screen);
    }
}

// Removing an existing Weibo member and choosing the same friend again does not restore the old
// entry: the pending removal is dropped and an addition takes its place. This differs from a phone
// member, whose entry is kept when chosen again.
TEST_F(MembersTest, AWeiboFriendRemovedAndChosenAgainIsAnAddition)
{
    // Network and binding are both set up, as the Weibo entry otherwise stops at one of its
    // alerts.
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("123"), "weibo_id");
    defaults.setObject(Value("ok"), "weibo_state");
    peer.route(RemoteCalendarManager::kWeiboFriendsPath,
        test::FakeReply::json(R"({"state":"ok","users":[)"
                              R"({"userId":900,"screenName":"老王","profileImageUrl":{"protocol":"http","host":"img.invalid","file":"/900.jpg"}},)"
                              R"({"userId":901,"screenName":"小李","profileImageUrl":{"protocol":"https","host":"img.invalid","file":"/901.jpg"}}]})"));
    auto screen = openCalendar(3, false, { existing("-200", "老王", 900, 2, 60) });

    // Goes from the source menu to a picker ready for taps, waiting first for the friends reply
    // and then for the grouping. Null means that one of these did not happen in time, which the
    // callers assert on.
    auto openPicker = [&]() -> std::shared_ptr<WeiboFriendListViewControllerV2> {
        host().tap(*cell(*screen, 1, 0));
        settle();
        host().tap(*screen->sourceMenu()->buttons()[1]);
        awaitReply([&] { return !screen->progressAlert(); });
        auto picker = std::dynamic_pointer_cast<WeiboFriendListViewControllerV2>(top());
        // The rows are those of the picker's own grouping.
        if (picker)
            awaitReply([&] { return picker->groupingInstalled(); });
        return picker && picker->groupingInstalled() ? picker : nullptr;
    };
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->friendArr().size(), 2u);
    // The picker's ids already have the form of the member keys, with the kind in front.
    EXPECT_EQ(picker->friendArr()[1]->userId, "-200#901");
    EXPECT_EQ(picker->friendArr()[1]->profileImageUrl, "https://img.invalid/901.jpg");
    // The ticks follow the calendar's current Weibo members, so 900 starts ticked and 901 does
    // not.
    EXPECT_TRUE(picker->isChecked(*picker->friendArr()[0]));
    EXPECT_FALSE(picker->isChecked(*picker->friendArr()[1]));
    ASSERT_TRUE(cell(*picker, 0, 0));
    // A tap on a ticked friend unticks it, and confirming hands the remaining choice back to the
    // screen.
    host().tap(*cell(*picker, 0, 0));
    host().tap(*picker->confirmBtn());
    settle();
    ASSERT_TRUE(onTop(screen));
    // The server knows this member, so it leaves weiboDict but is remembered for the deletion
    // list.
    EXPECT_EQ(screen->userRemoveDict.count("-200#900"), 1u);
    EXPECT_EQ(screen->weiboDict.count("-200#900"), 0u);

    picker = openPicker();
    ASSERT_TRUE(picker);
    // The new picker reflects the pending removal although nothing has been saved yet.
    EXPECT_FALSE(picker->isChecked(*picker->friendArr()[0]));
    ASSERT_TRUE(cell(*picker, 0, 0));
    host().tap(*cell(*picker, 0, 0));
    host().tap(*picker->confirmBtn());
    settle();
    // No Weibo member left: choosing one asks about the reminder first.
    ASSERT_EQ(shownMessage(*screen), L("Using weibo to invite friends will issue reminder weibo. Continue?"));
    tapAlertButton(*screen->shownAlert(), 0);
    ASSERT_TRUE(onTop(screen));
    EXPECT_EQ(screen->weiboDict.count("-200#900"), 1u);
    // An entry in both dictionaries would send the friend as added and deleted in one save, so the
    // removal has to be gone.
    EXPECT_EQ(screen->userAddDict.count("-200#900"), 1u);
    EXPECT_EQ(screen->userRemoveDict.count("-200#900"), 0u);
    // The account id is the bare number, without the "-200#" that the key has.
    EXPECT_EQ((*screen->weiboDict.at("-200#900"))["accountId"].stringValue(), "900");
}

// A success address counts as a result only with token, secret, id and screen name together. With
// three of them it loads as an ordinary page and stores nothing; with four the values are stored
// and the page closes.
TEST_F(MembersTest, TheBindingPageStoresAResultOfFourFieldsOnly)
{
    // The nickname travels as Base64 in the address and has to be stored decoded.
    const std::string name64 = base64Encode(std::string_view("老王"));
    const std::string three = peer.url("/weibo/m-success.do?token=t1&token_secret=s1&weiboId=77");
    const std::string four = peer.url("/weibo/m-success.do?token=t1&token_secret=s1&weiboId=77&screen_name=" + name64);
    peer.route("/weibo/m-bind.do",
        test::FakeReply::text("<html><body><a href=\"" + three + "\">three</a> <a href=\"" + four
                + "\">four</a></body></html>",
            "text/html"));
    peer.route("/weibo/m-success.do", test::FakeReply::text("<html><body>done</body></html>", "text/html"));
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Set beforehand so that its removal shows: it stays through the incomplete result and is
    // cleared by the complete one.
    defaults.setObject(Value(true), "has_notice_follow_us");
    auto screen = openCalendar(3, false);

    screen->bindingWeiboAccount();
    settle();
    auto page = std::dynamic_pointer_cast<SimpleWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleStr(), "绑定微博");
    // The request is awaited first, because a page that has not begun to load isn't loading
    // either.
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(20)));
    awaitReply([&] { return !page->webView()->isLoading(); });
    auto bind = peer.requestsTo("/weibo/m-bind.do");
    ASSERT_EQ(bind.size(), 1u);
    // The bind request identifies the user by the id and password the fixture put in the defaults.
    EXPECT_EQ(bind[0].queryValue("userId").value_or(""), "5");
    EXPECT_EQ(bind[0].queryValue("password").value_or(""), "0123456789abcdef0123456789abcdef");

    page->webView()->followLink(three);
    // Waiting for both the request and the end of loading shows that the address with three fields
    // was really fetched.
    awaitReply([&] { return peer.requestsTo("/weibo/m-success.do").size() == 1 && !page->webView()->isLoading(); });
    EXPECT_TRUE(onTop(page));
    EXPECT_FALSE(defaults.stringForKey("weibo_token"));
    EXPECT_TRUE(defaults.boolForKey("has_notice_follow_us"));

    // The results are checked without waiting: the address is handled as the link is followed. The
    // page itself is not fetched, so the count of success requests stays at 1 below.
    page->webView()->followLink(four);
    EXPECT_EQ(shownMessage(*screen), L("Bind weibo suncessfully"));
    EXPECT_EQ(defaults.stringForKey("weibo_token").value_or(""), "t1");
    EXPECT_EQ(defaults.stringForKey("weibo_token_secret").value_or(""), "s1");
    EXPECT_EQ(defaults.stringForKey("weibo_id").value_or(""), "77");
    EXPECT_EQ(defaults.stringForKey("weibo_nickname").value_or(""), "老王");
    // The address carries no state; "ok" is written by the binding itself and replaces an expired
    // one.
    EXPECT_EQ(defaults.stringForKey("weibo_state").value_or(""), "ok");
    EXPECT_TRUE(defaults.objectForKey("has_notice_follow_us").isNil());
    EXPECT_EQ(peer.requestsTo("/weibo/m-success.do").size(), 1u);
    settle();
    EXPECT_TRUE(onTop(screen));
}

// Walks through the skins and checks three views in each: the friend picker, the editable member
// list and the read-only one. The four members cover the four kinds, so the row variants are all
// on the pictures.
TEST_F(MembersTest, PicturesOfTheMemberRowsReadableInEverySkin)
{
    const std::vector<ValueDictionary> members = { existing("-100", "wang", 12, 3),
        existing("-300", "li@example.com", 15, 1, 80), existing("-200", "老王", 900, 2, 60),
        existing("-400", "张三", 30, 2, 70, 13812345678) };
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    NSUserDefaults::standardUserDefaults().setObject(Value("123"), "weibo_id");
    peer.route(RemoteCalendarManager::kWeiboFriendsPath,
        test::FakeReply::json(R"({"state":"ok","users":[{"userId":900,"screenName":"老王"},)"
                              R"({"userId":901,"screenName":"小李"},{"userId":902,"screenName":"阿强"}]})"));
    // Text is measured with Pango from here on, set before the first screen opens so that the
    // layouts in the pictures use it.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // The skin is chosen before the screens are made, so that they are built in it.
        app().setSkinIndex(c.skin);
        auto managed = openCalendar(3, false, members);
        host().tap(*cell(*managed, 1, 0));
        settle();
        host().tap(*managed->sourceMenu()->buttons()[1]);
        awaitReply([&] { return !managed->progressAlert(); });
        auto picker = std::dynamic_pointer_cast<WeiboFriendListViewControllerV2>(top());
        ASSERT_TRUE(picker);
        awaitReply([&] { return picker->groupingInstalled(); });
        // The lower bound keeps an empty or half-built view from passing for lack of text to
        // check.
        EXPECT_GE(test::expectAllTextReadable(host(), *picker->view()), 4);
        // The case lets go of the picker, so its own reference doesn't keep it alive after the
        // pop. The picker is still on top for the picture.
        picker.reset();
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("weibo_friends_%@.png", c.name)).empty());
        // Back to the member list, which is checked and pictured next.
        app().navigationController()->popViewControllerAnimated(false);
        settle();
        EXPECT_GE(test::expectAllTextReadable(host(), *managed->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("members_editable_%@.png", c.name)).empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
        // Level 1 shows the same members to a user who can't change them.
        auto readonly = openCalendar(1, false, members);
        EXPECT_GE(test::expectAllTextReadable(host(), *readonly->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("members_readonly_%@.png", c.name)).empty());
        closeAll(*readonly);
    }
    // Leaves the app in the White skin whichever one the loop ended on.
    app().setSkinIndex(SkinManager::White);
}

}
}
