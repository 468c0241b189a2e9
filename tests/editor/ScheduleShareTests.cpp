/*
 * Tests what happens after a schedule with recipients is saved: share rows are stored, friends get
 * an upload, phone contacts get a question, a link request and a text message. It also covers the
 * sheets and pickers through which recipients are chosen and the wording of the texts. A local
 * peer plays the server, a recording bridge plays WeChat, and sent messages are counted as files
 * in an outbox folder. The order matters: friends are handled before the question about texting is
 * asked, and the text message waits for the server's link. Failures are provoked with canned
 * replies, a simulated network state or database triggers, and the tests then check which rows
 * remain and whether the editor stays open.
 */
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "editor/ScheduleEncoder.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/MessageUI.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Reachability.h"
#include "platform/kits/WeChat.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "social/FriendsManager.h"
#include "social/ContactsPickerViewController.h"
#include "social/SNSShareManager.h"
#include "social/ShareToOthersViewController.h"
#include "social/ShareToTableViewCell.h"
#include "social/ShareToTextField.h"
#include "sync/BridgeManager.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/DateZones.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/support/ShareRecipients.h"

#include <functional>
#include <vector>

namespace daymark {
namespace {

using test::contactRecipient;
using test::friendRecipient;
using test::L;
using test::localTime;
using test::typedRecipient;

// Starts with an account signed in, WeChat installed and supported, and the server hosts led to
// the peer. Network state, text message support and the peer's replies are set by the tests that
// need them.
class ScheduleShareTest : public test::EditorTest {
protected:
    static constexpr const char* kSharePath = AddViewController::kShareSchedulePath;

    ScheduleShareTest()
    {
        w().world().setService<SyncServiceManager>(m_sync);
        w().world().setService<WeChatBridge>(m_wechat);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // The two values together form the Basic credentials of the share request. A case that
        // needs a signed-out user removes the id alone and puts it back at its end.
        defaults.setObject(Value("4200000001"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    }
    // The simulated network state outlives the fixture object, so it is withdrawn here for the
    // tests that follow.
    ~ScheduleShareTest() override { Reachability::setSimulatedStatus(std::nullopt); }

    // An address book holding 张三 with one mobile number.
    void giveAddressBookOneContact()
    {
        // The name is stored in two parts and shown as 张三, surname first. The pickers find the
        // person under that name, and typing "zhang" finds him as well.
        auto contacts = std::make_shared<MemoryContactsSource>();
        auto person = std::make_shared<ABPerson>();
        person->lastName = "张";
        person->firstName = "三";
        person->phones.entries.push_back({ kABPersonPhoneMobileLabel, "13800000000" });
        contacts->add(person);
        w().world().setService<ContactsSource>(contacts);
    }

    bool waitFor(const std::function<bool()>& done) { return test::runUntilOnClock(host(), done); }

    // The share rows of a schedule as "name|mobile|state", in row order.
    std::vector<std::string> rows(std::uint64_t scheduleId)
    {
        // In the expected rows the state is B for a friend, F for a phone number that has not been
        // texted and S for one that has. A friend's id stands in the mobile column.
        std::vector<std::string> out;
        for (const auto& row : store().findScheduleSharesOfSchedule(scheduleId))
            out.push_back(row->fullname.value_or("") + "|" + row->mobile.value_or("") + "|" + row->sendState.value_or(""));
        return out;
    }

    std::vector<std::string> outbox(const std::string& prefix)
    {
        // The files pile up during a test, so callers compare counts taken before and after. A
        // folder that cannot be listed counts as empty, as it may not exist before the first
        // message.
        std::vector<std::string> out;
        const std::string folder = outboxFolder(w().world());
        for (const auto& name : NSFileManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string> {})) {
            if (name.starts_with(prefix))
                out.push_back(stringByAppendingPathComponent(folder, name));
        }
        return out;
    }

    static std::vector<std::string> texts(const Value& list)
    {
        // A value that is not an array gives an empty list, so a malformed message fails the
        // comparison of recipients and does not crash the test.
        std::vector<std::string> out;
        if (const auto* items = list.array())
            for (const auto& item : *items)
                out.push_back(item.stringValue());
        return out;
    }

    // An editor on a new schedule of 2012-05-03 09:30 with the text "周会"
    // and these recipients.
    std::shared_ptr<AddViewController> editorWith(ShareToObjectList recipients)
    {
        auto editor = openNew(localTime(2012, 5, 3, 9, 30));
        // Hands the failure to the caller, whose ASSERT_TRUE then stops the test. A non-void
        // helper cannot use ASSERT itself.
        if (!editor)
            return nullptr;
        editor->mainTextVw()->setText("周会");
        // Set explicitly because saving an all-day schedule would replace the 09:30 start with the
        // fixed all-day hour.
        editor->schedule()->allDayEvent = false;
        editor->setScheduleShareArray(std::move(recipients));
        return editor;
    }

    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(w().world()) };
    std::shared_ptr<RecordingWeChat> m_wechat { std::make_shared<RecordingWeChat>(true, true) };
    test::FakePeer m_peer;
    // Listening before the host settings take its port.
    bool m_peerStarted { (m_peer.start(), true) };
    // These read the peer's host while being constructed and so must stay below the member that
    // starts it. Being declared later, they are also undone before the peer is destroyed.
    test::ScopedServerHost m_api { ServerHosts::api, m_peer.host() };
    test::ScopedServerHost m_syncHost { ServerHosts::sync, m_peer.host() };
    test::ScopedServerHost m_web { ServerHosts::web, m_peer.host() };
};

// Walks the share step from save to the closing of the editor. Friends come first with their rows
// and one upload, then phones bring up the question. A yes stores their rows as F and sends the
// link request, and a link opens the message composer. Only a message really sent turns F into S.
// The cases stop this chain at different points and check what is left.
TEST_F(ScheduleShareTest, TheShareStepStoresRowsAsksSendsAndTexts)
{
    // With none, no question is expected and none is waited for. This fits recipients who are all
    // friends, a device that cannot text, and so on.
    enum class Answer { none, cancel, confirm };
    enum class Composer { none, send, cancel };
    struct Case {
        std::string name;
        ShareToObjectList recipients;
        bool canSendText;
        bool loggedIn;
        bool online;
        Answer answer;
        // Without a value the peer would answer with an empty body. The cases that leave it out
        // expect no request to arrive.
        std::optional<test::FakeReply> reply;
        // The alert the reply gives, empty for none; its button closes.
        std::string replyAlert;
        Composer composer;
        // Phone numbers exactly as chosen, with their spaces and prefix. A friend's id must not
        // turn up here.
        std::vector<std::string> smsTo;
        std::vector<std::string> rows;
        // Counts the link requests alone. The upload to friends goes to another path and is
        // checked through uploadedTo.
        std::size_t requests;
        std::vector<std::int64_t> uploadedTo;
        // Nothing was shared: the alert says why and the editor stays open
        // until its back button.
        std::string failure {};
    };
    // A link arrives as a JSON string, quotes included. The text message must carry it without
    // them, as the check of the message's ending shows.
    const auto link = test::FakeReply::text("\"http://h/s/1\"");
    // Some neighbouring cases differ in one thing only. Cancel keeps the friend's row and upload
    // but stores no row for the phone, while a cancelled message comes after the phone's row was
    // written and leaves it as F. An empty reply closes the editor quietly, whereas a dropped
    // connection keeps it open with an alert.
    const std::vector<Case> cases {
        { "only friends: rows B, upload, request, closed by the reply", { friendRecipient("好友甲", 7) }, true, true, true,
            Answer::none, link, "", Composer::none, {}, { "好友甲|7|B" }, 1, { 7 } },
        { "phones on a device without texts", { contactRecipient("张三", "13800000000") }, false, true, true, Answer::none,
            std::nullopt, "", Composer::none, {}, {}, 0, {} },
        { "Cancel to the question keeps only the friends' rows",
            { friendRecipient("好友甲", 7), contactRecipient("张三", "13800000000") }, true, true, true, Answer::cancel,
            std::nullopt, "", Composer::none, {}, { "好友甲|7|B" }, 0, { 7 } },
        { "a link texts the phones only; sent marks only their rows",
            { friendRecipient("好友甲", 7), contactRecipient("张三", "+86 138 0000 0000"), typedRecipient("10086") }, true, true,
            true, Answer::confirm, link, "", Composer::send, { "+86 138 0000 0000", "10086" },
            { "好友甲|7|B", "张三|+86 138 0000 0000|S", "10086|10086|S" }, 1, { 7 } },
        { "a cancelled SMS leaves the rows unsent", { contactRecipient("张三", "13800000000") }, true, true, true,
            Answer::confirm, link, "", Composer::cancel, { "13800000000" }, { "张三|13800000000|F" }, 1, {} },
        { "refused credentials", { contactRecipient("张三", "13800000000") }, true, true, true, Answer::confirm,
            test::FakeReply::json(R"({"state":"wrongpass"})"), L("Wrong user name or password!"), Composer::none, {},
            { "张三|13800000000|F" }, 1, {} },
        { "any other object is no link", { contactRecipient("张三", "13800000000") }, true, true, true, Answer::confirm,
            test::FakeReply::json(R"({"state":"nouser"})"), L("Unknown error"), Composer::none, {},
            { "张三|13800000000|F" }, 1, {} },
        { "a one-character body is no link", { contactRecipient("张三", "13800000000") }, true, true, true, Answer::confirm,
            test::FakeReply::text("x"), L("Unknown error"), Composer::none, {}, { "张三|13800000000|F" }, 1, {} },
        { "an empty body closes", { contactRecipient("张三", "13800000000") }, true, true, true, Answer::confirm,
            test::FakeReply::text(""), "", Composer::none, {}, { "张三|13800000000|F" }, 1, {} },
        { "a failed request says so and keeps the editor", { contactRecipient("张三", "13800000000") }, true, true, true,
            Answer::confirm, test::FakeReply::dropped(), "", Composer::none, {}, { "张三|13800000000|F" }, 1, {},
            L("Can not connect to server") },
        { "without an account it says sharing needs one", { contactRecipient("张三", "13800000000") }, true, false, true,
            Answer::confirm, std::nullopt, "", Composer::none, {}, { "张三|13800000000|F" }, 0, {},
            L("Sharing schedules needs login") },
        { "offline it says so and keeps the editor", { contactRecipient("张三", "13800000000") }, true, true, false,
            Answer::confirm, std::nullopt, "", Composer::none, {}, { "张三|13800000000|F" }, 0, {},
            L("No available network connection") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setBool(c.canSendText, MFMessageComposeViewController::canSendTextKey);
        if (!c.loggedIn)
            defaults.removeObjectForKey("userid");
        Reachability::setSimulatedStatus(c.online ? ReachableViaWiFi : NotReachable);
        // The peer is shared by all cases, so its log is emptied for the counts below to belong to
        // this case alone.
        m_peer.clearRequests();
        m_peer.route(kSharePath, c.reply.value_or(test::FakeReply::text("")));
        m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok"})"));
        // The outbox is not emptied between cases, hence the count beforehand.
        const auto smsBefore = outbox("sms-").size();

        auto editor = editorWith(c.recipients);
        ASSERT_TRUE(editor);
        editor->save();
        if (c.answer != Answer::none) {
            // Recognises the question by its tag, since the editor shows its other messages
            // through the same alert property.
            ASSERT_TRUE(waitFor([&] {
                return editor->shownAlert() && editor->shownAlert()->tag() == AddViewController::kShareQuestionTag;
            }));
            EXPECT_EQ(editor->shownAlert()->message(), L("Want to share schedule to contacts via SMS?"));
            EXPECT_TRUE(presentedEditor());
            EXPECT_FALSE(editor->backBtn()->isEnabled());
            // Button 1 agrees and button 0 is Cancel. Until one is tapped the back button stays
            // disabled, so the user cannot leave in the middle of the step.
            host().tap(*editor->shownAlert()->buttons().at(c.answer == Answer::confirm ? 1 : 0));
        }
        if (!c.replyAlert.empty()) {
            ASSERT_TRUE(waitFor([&] { return editor->shownAlert() && editor->shownAlert()->message() == c.replyAlert; }));
            EXPECT_EQ(editor->shownAlert()->tag(), AddViewController::kShareReplyTag);
            EXPECT_TRUE(presentedEditor());
            // This one tap dismisses the alert and also lets the editor close, which the wait for
            // presentedEditor() further down picks up.
            host().tap(*editor->shownAlert()->buttons().at(0));
        }
        if (!c.failure.empty()) {
            ASSERT_TRUE(waitFor([&] { return editor->shownAlert() && editor->shownAlert()->message() == c.failure; }));
            // Lets time pass to show that no delayed close follows a failure. The editor has to
            // wait for the user.
            host().advanceClock(5);
            EXPECT_TRUE(presentedEditor());
            EXPECT_FALSE(editor->progressAlert());
            EXPECT_TRUE(editor->backBtn()->isEnabled());
            host().tap(*editor->shownAlert()->buttons().at(0));
            host().runUntilIdle();
            // The share step has let go of the editor: the schedule can be
            // deleted again.
            EXPECT_TRUE(HeadlessHost::isVisible(*editor->delBtn()));
            if (c.failure == L("Sharing schedules needs login"))
                test::writeScreenshot(host(), "schedule_share_needs_login.png");
            host().tap(*editor->backBtn());
        }
        // Kept in a variable of the test because the path of the sent message is read after the
        // editor has closed.
        std::shared_ptr<MFMessageComposeViewController> composer;
        if (c.composer != Composer::none) {
            ASSERT_TRUE(waitFor([&] { return editor->smsComposer() != nullptr; }));
            composer = editor->smsComposer();
            // Compares the order too: contacts and typed numbers appear as they were chosen, with
            // the friend left out.
            EXPECT_EQ(composer->recipients(), c.smsTo);
            if (c.composer == Composer::send)
                composer->send();
            else
                composer->cancel();
        }
        // All cases meet here. Whether it closed by itself, after an alert or by the back button,
        // the editor must be gone before rows and requests are counted.
        ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));

        const std::uint64_t id = editor->schedule()->ID;
        // Sharing comes after the save, so the schedule must be stored no matter how the share
        // step ended.
        ASSERT_TRUE(store().findSchedule(id));
        EXPECT_EQ(rows(id), c.rows);
        EXPECT_EQ(m_peer.requestsTo(kSharePath).size(), c.requests);
        EXPECT_FALSE(editor->progressAlert());
        const auto uploads = m_peer.requestsTo(FriendsManager::kScheduleUpdatePath);
        if (c.uploadedTo.empty()) {
            EXPECT_TRUE(uploads.empty());
        } else {
            // All friends go into one upload, their ids joined by commas.
            ASSERT_EQ(uploads.size(), 1u);
            auto form = uploads.back().form();
            std::string ids;
            for (auto to : c.uploadedTo)
                ids += (ids.empty() ? "" : ",") + std::to_string(to);
            EXPECT_EQ(form["friendIds"], ids);
            auto sent = Value::fromJson(form["schedule"]).value_or(Value());
            // The "?" makes a schedule stored without a uuid fail. An empty default would match an
            // upload that has no uuid either.
            EXPECT_EQ(sent["uuid"].stringValue(), store().findSchedule(id)->uuid.value_or("?"));
        }
        auto sms = outbox("sms-");
        if (c.composer == Composer::send) {
            ASSERT_EQ(sms.size(), smsBefore + 1);
            ASSERT_TRUE(composer);
            Value message = Value::fromJson(stringWithContentsOfFile(composer->sentPath()).value_or("")).value_or(Value());
            EXPECT_EQ(texts(message["recipients"]), c.smsTo);
            auto stored = store().findFullSchedule(id);
            ASSERT_TRUE(stored);
            // The message ends with the link, a question mark and the encoded schedule. The code
            // is computed from the stored schedule, so the text has to describe what was saved.
            const std::string tail = "http://h/s/1?" + ScheduleEncoder::defaultEncoder().encode(*stored);
            EXPECT_TRUE(message["body"].stringValue().ends_with("\n" + tail)) << message["body"].stringValue();
            // The link's reader gets version 1, no repeat, no alarm back.
            std::string bits;
            for (char ch : tail.substr(tail.find('?') + 1)) {
                // Each character stands for its position in the alphabet, written as six bits with
                // the highest first. The 18 expected bits are therefore three characters at
                // positions 4, 0 and 16: 4 gives 000100, 0 gives 000000 and 16 gives 010000.
                const auto at = ScheduleEncoder::kAlphabet.find(ch);
                ASSERT_NE(at, std::string_view::npos) << ch;
                for (int i = 5; i >= 0; --i)
                    bits += (at >> i) & 1U ? '1' : '0';
            }
            EXPECT_EQ(bits, "000100000000010000");
        } else {
            // Covers the cancelled message as well as the cases that never reach a composer: none
            // of them may leave a file.
            EXPECT_EQ(sms.size(), smsBefore);
        }
        // Signs the user in again after the case that removed the id. In the others it writes the
        // value that is already there.
        defaults.setObject(Value("4200000001"), "userid");
    }
}

// The share step must work on what was saved, not on the live editor. Friend 7, the number
// 13800000000 and the location 三楼 belong to the save. Friend 8, 10086 and 别处 are put in while the
// upload hangs, and none of them may reach a row, the message or the server.
TEST_F(ScheduleShareTest, TheShareStepServesTheSavedRecipientsWhateverChangesMeanwhile)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    NSUserDefaults::standardUserDefaults().setBool(true, MFMessageComposeViewController::canSendTextKey);
    m_peer.route(kSharePath, test::FakeReply::text("\"http://h/s/1\""));
    test::Gate upload;
    // The peer's answer is held back in pass() until the test opens the gate, which gives a fixed
    // moment between the upload going out and its reply coming in.
    m_peer.route(FriendsManager::kScheduleUpdatePath, [&upload](const test::FakeRequest&) {
        upload.pass();
        return test::FakeReply::json(R"({"state":"ok"})");
    });
    auto editor = editorWith({ friendRecipient("好友甲", 7), contactRecipient("张三", "13800000000") });
    ASSERT_TRUE(editor);
    editor->schedule()->location = "三楼";
    editor->save();
    // Waits until the request has reached the peer. Changing the recipients sooner could happen
    // before the step had started, and the test would miss its point.
    ASSERT_TRUE(waitFor([&] { return upload.hasEntered(); }));
    // The editor takes input again while the upload waits; what the user
    // changes now belongs to the next save, and the schedule cannot be
    // deleted from under its share rows.
    EXPECT_TRUE(editor->delBtn()->isHidden());
    editor->setScheduleShareArray({ friendRecipient("好友乙", 8), typedRecipient("10086") });
    // Tells the editor about the new recipients the way a picker does on confirm, so it reacts as
    // to a real change.
    editor->didChangeContacts();
    editor->schedule()->location = "别处";
    upload.open();
    ASSERT_TRUE(waitFor([&] {
        return editor->shownAlert() && editor->shownAlert()->tag() == AddViewController::kShareQuestionTag;
    }));
    host().tap(*editor->shownAlert()->buttons().at(1));
    ASSERT_TRUE(waitFor([&] { return editor->smsComposer() != nullptr; }));
    // The composer opens after the change was made, yet it lists the phone from the time of the
    // save and not the newly typed one.
    EXPECT_EQ(editor->smsComposer()->recipients(), std::vector<std::string> { "13800000000" });
    editor->smsComposer()->send();
    ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));

    EXPECT_EQ(rows(editor->schedule()->ID), (std::vector<std::string> { "好友甲|7|B", "张三|13800000000|S" }));
    const auto uploads = m_peer.requestsTo(FriendsManager::kScheduleUpdatePath);
    ASSERT_EQ(uploads.size(), 1u);
    auto form = uploads[0].form();
    EXPECT_EQ(form["friendIds"], "7");
    // Read from the body the peer received. That request went out before the change, so it must
    // show the location the user saved.
    EXPECT_EQ(Value::fromJson(form["schedule"]).value_or(Value())["location"].stringValue(), "三楼");
}

TEST_F(ScheduleShareTest, ShareRowsTheStoreRefusesAreNoneStoredAndSaid)
{
    // The store takes the schedule but refuses one share row of the step:
    // none of the step's rows is kept, no request or text goes out, and the
    // editor says so and stays open until its back button.
    struct Case {
        std::string name;
        ShareToObjectList recipients;
        // The share row refused, by its mobile.
        std::string refused;
        // The question about texting is asked and answered yes.
        bool confirm;
        // In the two friend cases the upload has already gone out when the rows are refused, so
        // one is expected. With phones only there is no friend to upload to.
        std::size_t uploads;
    };
    // The refused value can be a friend's id, because ids are stored in the mobile column. In the
    // first case the row for friend 7 goes in before that for 8 fails, so it has to be taken back
    // for the list to end up empty.
    const std::vector<Case> cases {
        { "the second of two friends", { friendRecipient("好友甲", 7), friendRecipient("好友乙", 8) }, "8", false, 1 },
        { "a friend, before the question is asked",
            { friendRecipient("好友甲", 7), contactRecipient("张三", "13800000000") }, "7", false, 1 },
        { "the second phone, after the question",
            { contactRecipient("张三", "13800000000"), typedRecipient("10086") }, "10086", true, 0 },
    };
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    NSUserDefaults::standardUserDefaults().setBool(true, MFMessageComposeViewController::canSendTextKey);
    m_peer.route(kSharePath, test::FakeReply::text("\"http://h/s/1\""));
    m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The condition lets the other recipients' rows through, so the test is about undoing a
        // half-done group and not about a table that refuses everything.
        w().shapeMainDatabase({ "CREATE TRIGGER refuse BEFORE INSERT ON schedule_share WHEN NEW.mobile = '" + c.refused
            + "' BEGIN SELECT RAISE(ABORT, 'refused'); END" });
        m_peer.clearRequests();
        const auto smsBefore = outbox("sms-").size();
        auto editor = editorWith(c.recipients);
        ASSERT_TRUE(editor);
        editor->save();
        if (c.confirm) {
            ASSERT_TRUE(waitFor([&] {
                return editor->shownAlert() && editor->shownAlert()->tag() == AddViewController::kShareQuestionTag;
            }));
            host().tap(*editor->shownAlert()->buttons().at(1));
        }
        const std::string word = L("Save failed, the store could not be written");
        ASSERT_TRUE(waitFor([&] { return editor->shownAlert() && editor->shownAlert()->message() == word; }));
        // The key of the text is its English wording. A lookup that still returns this wording
        // would mean the alert has no translation.
        EXPECT_NE(word, "Save failed, the store could not be written") << "said in Chinese";
        host().advanceClock(5);
        EXPECT_TRUE(presentedEditor());
        EXPECT_TRUE(editor->backBtn()->isEnabled());
        // Dismissing this alert does not close the editor, unlike the alert for a server reply, so
        // the back button is needed as well.
        host().tap(*editor->shownAlert()->buttons().at(0));
        host().tap(*editor->backBtn());
        ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));

        const std::uint64_t id = editor->schedule()->ID;
        EXPECT_TRUE(store().findSchedule(id)) << "the schedule's own save stands";
        EXPECT_TRUE(rows(id).empty());
        EXPECT_EQ(m_peer.requestsTo(FriendsManager::kScheduleUpdatePath).size(), c.uploads);
        // The link is requested only after all rows are in, so a refused row has to stop the step
        // before this path is called.
        EXPECT_TRUE(m_peer.requestsTo(kSharePath).empty());
        EXPECT_EQ(outbox("sms-").size(), smsBefore);
        // Dropped within the loop because each pass creates the trigger again under the same name
        // with another number.
        w().shapeMainDatabase({ "DROP TRIGGER refuse" });
    }
}

TEST_F(ScheduleShareTest, TextedRowsTheStoreWillNotMarkSentStayUnsentTogetherAndAreSaid)
{
    // The text goes out, but the store refuses to mark the second texted
    // row sent: neither row is marked, and the editor says the store failed
    // and stays open until its back button.
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    NSUserDefaults::standardUserDefaults().setBool(true, MFMessageComposeViewController::canSendTextKey);
    m_peer.route(kSharePath, test::FakeReply::text("\"http://h/s/1\""));
    // The condition names the state S, so inserting both rows as F still works. The refusal
    // strikes later, when the rows are to be marked sent.
    w().shapeMainDatabase({ "CREATE TRIGGER refuse BEFORE UPDATE ON schedule_share WHEN NEW.send_state = 'S' "
                            "AND NEW.mobile = '10086' BEGIN SELECT RAISE(ABORT, 'refused'); END" });
    const auto smsBefore = outbox("sms-").size();
    auto editor = editorWith({ contactRecipient("张三", "13800000000"), typedRecipient("10086") });
    ASSERT_TRUE(editor);
    editor->save();
    ASSERT_TRUE(waitFor([&] {
        return editor->shownAlert() && editor->shownAlert()->tag() == AddViewController::kShareQuestionTag;
    }));
    host().tap(*editor->shownAlert()->buttons().at(1));
    ASSERT_TRUE(waitFor([&] { return editor->smsComposer() != nullptr; }));
    editor->smsComposer()->send();
    const std::string word = L("Save failed, the store could not be written");
    ASSERT_TRUE(waitFor([&] { return editor->shownAlert() && editor->shownAlert()->message() == word; }));
    host().advanceClock(5);
    EXPECT_TRUE(presentedEditor());
    EXPECT_TRUE(editor->backBtn()->isEnabled());
    // The message did go out. The unsent state checked next comes from the failed marking alone,
    // which the user is told about as a store failure.
    EXPECT_EQ(outbox("sms-").size(), smsBefore + 1);
    const std::uint64_t id = editor->schedule()->ID;
    // The number 13800000000 could have been marked by itself, as the trigger does not concern it.
    // It stays F because the two marks are made together or not at all.
    EXPECT_EQ(rows(id), (std::vector<std::string> { "张三|13800000000|F", "10086|10086|F" }));
    host().tap(*editor->shownAlert()->buttons().at(0));
    host().tap(*editor->backBtn());
    ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
    w().shapeMainDatabase({ "DROP TRIGGER refuse" });
}

// Follows a large friend id into the share row and back into a recipient object when the schedule
// is opened again.
TEST_F(ScheduleShareTest, AFriendIdPastThirtyTwoBitsIsStoredAndReadWhole)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    // An empty reply ends the step without an alert, so the editor closes by itself and no tap is
    // needed.
    m_peer.route(kSharePath, test::FakeReply::text(""));
    m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok"})"));
    // 2^31 + 5 is 2147483653, which does not fit a signed 32-bit number. Cut down to 32 bits it
    // would come back as -2147483643.
    const std::int64_t id = (std::int64_t { 1 } << 31) + 5;
    auto editor = editorWith({ friendRecipient("好友丙", id) });
    ASSERT_TRUE(editor);
    editor->save();
    ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
    const std::uint64_t scheduleId = editor->schedule()->ID;
    EXPECT_EQ(rows(scheduleId), std::vector<std::string> { "好友丙|2147483653|B" });

    // Read from the store again, so the recipient is rebuilt from the text in the row and not
    // taken over from the first editor.
    auto reopened = openSchedule(store().findSchedule(scheduleId));
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->scheduleShareArray().size(), 1u);
    ASSERT_TRUE(reopened->scheduleShareArray()[0]->friendObject());
    EXPECT_EQ(reopened->scheduleShareArray()[0]->friendObject()->followingId, id);
    reopened->back();
    settle();
}

// Compares the link request byte by byte with the message built from the stored schedule. One
// friend has the id -2, which shows that a negative id keeps its sign in the row.
TEST_F(ScheduleShareTest, TheRequestCarriesTheScheduleMessageAsItsWholeBody)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    m_peer.route(kSharePath, test::FakeReply::text(""));
    auto editor = editorWith({ friendRecipient("好友甲", 7), friendRecipient("好友乙", -2) });
    ASSERT_TRUE(editor);
    editor->schedule()->location = "三楼";
    editor->save();
    ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));

    auto requests = m_peer.requestsTo(kSharePath);
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    // The body is sent without a content type, so a form or JSON header slipping in would fail
    // here.
    EXPECT_FALSE(request.header("Content-Type"));
    EXPECT_EQ(request.header("Authorization"), std::optional<std::string>("Basic " + base64Encode("4200000001:0123456789abcdef0123456789abcdef")));
    EXPECT_EQ(request.header("User-Agent"), std::optional<std::string>(app().getUserAgent()));
    // The expected body is built from the schedule with its child records, after the share rows
    // were written. The request therefore has to contain the recipients, which the count of two
    // confirms.
    auto full = store().findFullSchedule(editor->schedule()->ID);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scheduleShare.size(), 2u);
    auto message = BridgeManager::defaultManager().ScheduleToProtoSchedule(*full);
    ASSERT_TRUE(message);
    const auto bytes = message->data();
    // Built from a pair of iterators, so a zero byte within the binary message does not end the
    // string early.
    EXPECT_EQ(request.body, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(rows(editor->schedule()->ID), (std::vector<std::string> { "好友甲|7|B", "好友乙|-2|B" }));
}

// The two texts are worded differently. The SMS follows the schedule's calendar type, so type L
// gives the lunar date and an unknown type leaves the date out but keeps the time. The WeChat text
// shows the Gregorian date in all four cases, with the title following directly.
TEST_F(ScheduleShareTest, TheSmsAndWeChatTextsReadTheScheduleDate)
{
    struct Case {
        std::string name;
        std::string calendarType;
        bool allDay;
        std::string location;
        ShareToObjectList recipients;
        std::string sms;
        std::string wechat;
    };
    // The SMS strings stop at the question mark, since the encoded schedule that follows depends
    // on the case and is appended in the check.
    const std::vector<Case> cases {
        { "Gregorian, timed", "S", false, "", {}, "2012年05月03 09:30\nT\n点击保存日程: \nhttp://h/s/1?", "2012年05月03日 09:30T" },
        { "lunar, timed", "L", false, "", {}, "农历2012年四月十三 09:30\nT\n点击保存日程: \nhttp://h/s/1?",
            "2012年05月03日 09:30T" },
        { "Gregorian, all day", "S", true, "", {}, "2012年05月03 全天\nT\n点击保存日程: \nhttp://h/s/1?", "2012年05月03日T" },
        { "another calendar type has no date", "X", false, "", {}, " 09:30\nT\n点击保存日程: \nhttp://h/s/1?",
            "2012年05月03日 09:30T" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule([&](Schedule& s) {
            s.title = "T";
            s.calendarType = c.calendarType;
            s.startTime = localTime(2012, 5, 3, 9, 30);
            s.allDayEvent = c.allDay;
        }));
        ASSERT_TRUE(editor);
        const std::string code = ScheduleEncoder::defaultEncoder().encode(*editor->schedule());
        EXPECT_EQ(editor->getShareSmsText("http://h/s/1"), c.sms + code);
        EXPECT_EQ(editor->getShareScheduleMessage(), c.wechat);
        editor->back();
        settle();
    }
}

// An all-day schedule's texts carry its date in both calendars wherever the
// device is: a lunar one written in Beijing (09:00 of 2012-05-03, the
// evening before in New York) is still 四月十三 there.
TEST_F(ScheduleShareTest, AnAllDaySchedulesTextsCarryItsDateInEveryZone)
{
    // 01:00 UTC, which is 21:00 on May 2 in New York. Taking the local date there would give May
    // 2, or the lunar day before 四月十三.
    const NSDate beijingMorning = localTime(2012, 5, 3, 9);
    for (const char* zone : test::kDateZones) {
        for (const std::string calendarType : { "S", "L" }) {
            SCOPED_TRACE(std::string(zone) + " " + calendarType);
            // Each pass stores its schedule in Shanghai and only then moves the device, as the
            // loop before it left the device in another zone.
            setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
            auto stored = storeSchedule([&](Schedule& s) {
                s.title = "T";
                s.calendarType = calendarType;
                s.startTime = beijingMorning;
                s.allDayEvent = true;
                s.timezone = "Asia/Shanghai";
            });
            setDeviceTimeZone(*NSTimeZone::timeZoneWithName(zone));
            // Read again after the move, so nothing worked out while the device was still in
            // Shanghai can help the editor.
            auto editor = openSchedule(store().findSchedule(stored->ID));
            ASSERT_TRUE(editor);
            const std::string date = calendarType == "L" ? "农历2012年四月十三" : "2012年05月03";
            const std::string code = ScheduleEncoder::defaultEncoder().encode(*editor->schedule());
            EXPECT_EQ(editor->getShareSmsText("http://h/s/1"), date + " 全天\nT\n点击保存日程: \nhttp://h/s/1?" + code);
            EXPECT_EQ(editor->getShareScheduleMessage(), "2012年05月03日T");
            editor->back();
            settle();
        }
    }
    // Puts the device back into Shanghai, since the loop ends in the last zone of the list.
    setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
}

// WeChat can be sent a new message or can be waiting for an answer, and the flag on the app
// decides which of the two kinds goes out. If it is missing or too old nothing is sent, and an
// alert offers a button that leads to the install page.
TEST_F(ScheduleShareTest, TheShareSheetSendsToWeChatOrOffersItsInstallPage)
{
    struct Case {
        std::string name;
        bool installed;
        bool supported;
        bool waiting;
        std::vector<RecordingWeChat::Sent> sent;
        std::string alertButton;
    };
    // The date, time and title of the schedule that storeSchedule() makes when it is not given any
    // changes.
    const std::string text = "2012年12月21日 10:30开会";
    const std::vector<Case> cases {
        { "a new message", true, true, false, { { "SendMessageToWXReq", true, text } }, "" },
        { "the answer WeChat waits for", true, true, true, { { "GetMessageFromWXResp", true, text } }, "" },
        { "missing", false, false, false, {}, "去安装" },
        { "too old", true, false, false, {}, "去升级" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bridge and a new URL opener for each case, so their records hold just what this
        // case caused.
        auto wechat = std::make_shared<RecordingWeChat>(c.installed, c.supported);
        w().world().setService<WeChatBridge>(wechat);
        auto opener = std::make_shared<RecordingURLOpener>();
        w().world().setService<URLOpener>(opener);
        app().setWaitWXSendRsp(c.waiting);
        auto editor = openSchedule(storeSchedule());
        ASSERT_TRUE(editor);
        ASSERT_FALSE(editor->shareBtn()->isHidden());
        host().tap(*editor->shareBtn());
        settle();
        ASSERT_TRUE(editor->snsSheet());
        EXPECT_EQ(editor->snsSheet()->tag(), AddViewController::kSnsShareSheetTag);
        host().tap(*editor->snsSheet()->buttons().at(0));
        settle();
        EXPECT_EQ(wechat->sent(), c.sent);
        // The waiting flag must be down again once the answer is sent, or the next share would be
        // treated as another answer.
        EXPECT_FALSE(app().waitWXSendRsp());
        auto alert = SNSShareManager::shareManager().shownAlert();
        if (c.alertButton.empty()) {
            // The manager is shared and may still hold an alert from before. What counts is that
            // none is on screen, which is why the superview is asked.
            EXPECT_FALSE(alert && alert->superview());
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->tag(), SNSShareManager::kWeChatAlertTag);
            EXPECT_EQ(alert->buttons().at(0)->titleForState(UIControlStateNormal), c.alertButton);
            host().tap(*alert->buttons().at(0));
            settle();
            // Installing and updating lead to the same address. The difference between the two
            // cases lies in the title of the button.
            EXPECT_EQ(opener->openedURLs(), std::vector<std::string> { WXApi::getWXAppInstallUrl() });
        }
        editor->back();
        settle();
    }
}

// A visit to the picker has to merge four sources without loss: the friend it does not show, the
// contact already chosen, the one ticked now and the number still standing in the text field.
TEST_F(ScheduleShareTest, ThePickerHandsCheckedAndTypedNumbersBackAndKeepsFriends)
{
    auto contacts = std::make_shared<MemoryContactsSource>();
    // Both people share the surname and differ in first name and number, so ticking one must not
    // pick up the other.
    for (auto [first, number] : { std::pair { "三", "13800000000" }, std::pair { "四", "13900000000" } }) {
        auto person = std::make_shared<ABPerson>();
        person->lastName = "张";
        person->firstName = first;
        person->phones.entries.push_back({ kABPersonPhoneMobileLabel, number });
        contacts->add(person);
    }
    w().world().setService<ContactsSource>(contacts);
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);
    editor->setScheduleShareArray({ friendRecipient("好友甲", 7), contactRecipient("张四", "13900000000") });
    editor->more();
    settle();
    // Button 2 of this sheet is the invitation of contacts. The other tests that open this picker
    // use the same position.
    host().tap(*editor->moreSheet()->buttons().at(2));
    settle();
    auto* picker = dynamic_cast<ShareToOthersViewController*>(editor->navigationController()->topViewController().get());
    ASSERT_TRUE(picker);
    // "Invite contacts" opens the contacts-only form of the picker.
    EXPECT_TRUE(picker->isShowContactsView());
    EXPECT_TRUE(picker->friendHeadBtn()->isHidden());
    // The address book is loaded while the screen is already showing, so both the count and the
    // end of the progress display are awaited.
    ASSERT_TRUE(waitFor([&] { return picker->contacts().size() == 2 && !picker->initProgress(); }));
    settle();
    std::vector<std::string> checks;
    for (const auto& contact : picker->contacts())
        checks.push_back(contact->fullname + (contact->bChecked ? " checked" : ""));
    // 张四 was a recipient before the picker opened and has to come up ticked. Otherwise confirming
    // would silently drop him.
    EXPECT_EQ(checks, (std::vector<std::string> { "张三", "张四 checked" }));
    std::shared_ptr<ShareToTableViewCell> row;
    // Looks for the row by name among the cells on screen, so the test does not depend on its
    // position in the table.
    for (const auto& cell : picker->contactsTableView()->visibleCells()) {
        auto shown = std::dynamic_pointer_cast<ShareToTableViewCell>(cell);
        if (shown && shown->contact() && shown->contact()->fullname == "张三")
            row = shown;
    }
    ASSERT_TRUE(row);
    host().tap(*row->checkButton());
    settle();
    ASSERT_TRUE(picker->textField()->becomeFirstResponder());
    host().type("10086");
    settle();
    // Confirms without pressing Return first, so the picker itself has to turn the unfinished text
    // into a recipient.
    host().tap(*picker->headerVw()->confirmBtn());
    settle();

    EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
    std::vector<std::string> chosen;
    for (const auto& item : editor->scheduleShareArray())
        chosen.push_back(std::to_string(item->objectType) + ":" + item->showTitle);
    // The digit before the colon is the kind of recipient: 0 a friend, 1 a contact, 2 a typed
    // number. Earlier choices keep their places, then come the new tick and the typed number.
    EXPECT_EQ(chosen, (std::vector<std::string> { "0:好友甲", "1:张四", "1:张三", "2:10086" }));
    EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
    editor->back();
    settle();
}

// This picker leads to text messages, so a device that cannot send them gets an alert and stays in
// the editor. Otherwise the recipients make a round trip through its text field.
TEST_F(ScheduleShareTest, RecentContactsOpensTheContactsPickerOrSaysTextMessagesAreMissing)
{
    struct Case {
        std::string name;
        bool canSendText;
    };
    const Case cases[] = { { "with text messages", true }, { "without", false } };
    giveAddressBookOneContact();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().setObject(Value(c.canSendText), MFMessageComposeViewController::canSendTextKey);
        auto editor = openSchedule(storeSchedule());
        ASSERT_TRUE(editor);
        // One recipient this picker can show and one it cannot: the friend must survive the visit
        // although he does not appear in the text field.
        editor->setScheduleShareArray({ friendRecipient("好友甲", 7), typedRecipient("10086") });
        host().tap(*editor->shareBtn());
        settle();
        ASSERT_TRUE(editor->snsSheet());
        ASSERT_EQ(editor->snsSheet()->buttons().at(1)->titleForState(UIControlStateNormal), "最近联系人");
        host().tap(*editor->snsSheet()->buttons().at(1));
        settle();
        auto picker = std::dynamic_pointer_cast<ContactsPickerViewController>(editor->navigationController()->topViewController());
        if (!c.canSendText) {
            EXPECT_FALSE(picker);
            ASSERT_TRUE(editor->cantShareAlert());
            EXPECT_EQ(editor->cantShareAlert()->message(), L("Sorry, device cant support message, cant share."));
            host().tap(*editor->cantShareAlert()->buttons().at(0));
            settle();
            editor->back();
            settle();
            continue;
        }
        ASSERT_TRUE(picker);
        ASSERT_TRUE(waitFor([&] { return picker->contacts() && !picker->initProgress(); }));
        // The typed number comes in as a contact of its own.
        EXPECT_EQ(picker->pickerTextView()->text(), "10086;");
        ASSERT_TRUE(picker->pickerTextView()->becomeFirstResponder());
        // The letters find 张三 by the sound of his surname, and the semicolon accepts the match and
        // replaces what was typed with the full name.
        host().type("zhang");
        host().type(";");
        settle();
        EXPECT_EQ(picker->pickerTextView()->text(), "10086;张三;");
        host().tap(*picker->confirmBtn());
        settle();
        EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
        std::vector<std::string> chosen;
        for (const auto& item : editor->scheduleShareArray())
            chosen.push_back(std::to_string(item->objectType) + ":" + item->showTitle);
        // 10086 went in as a typed number and returns as kind 1, a contact, unlike in the other
        // picker, where typed numbers are kind 2.
        EXPECT_EQ(chosen, (std::vector<std::string> { "0:好友甲", "1:10086", "1:张三" }));
        EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
        // Lets go of the picker before the editor closes, so the test does not keep the screen
        // alive into the next pass.
        picker.reset();
        editor->back();
        settle();
    }
}

// Both pickers end typed text the same way: Return makes a number a
// recipient (the recent contacts' text takes no line break), and confirm
// keeps it; text that is no number keeps the picker open with the reason.
TEST_F(ScheduleShareTest, ReturnMakesTheTypedNumberARecipientAndConfirmNeverDropsTypedText)
{
    struct Case {
        std::string name;
        bool recent; // 最近联系人, else 邀请联系人
        std::string typed;
        bool pressReturn;
        // What the editor holds after confirm; empty when the picker stays.
        std::vector<std::string> chosen;
        std::string screenshot;
    };
    // The refused cases all type "abc", so one expected message with that text filled in serves
    // them.
    const std::string refusal = formatString(L("Typed text is no phone number"), "abc");
    const Case cases[] = {
        { "recent contacts: Return, then confirm", true, "10086", true, { "1:10086" }, "share_recent_return_then_confirm.png" },
        { "recent contacts: text that is no number", true, "abc", false, {}, "share_recent_typed_refused.png" },
        { "recent contacts: Return on text that is no number", true, "abc", true, {}, "" },
        { "invite contacts: Return, then confirm", false, "10086", true, { "2:10086" }, "share_invite_return_then_confirm.png" },
        { "invite contacts: text that is no number", false, "abc", false, {}, "share_invite_typed_refused.png" },
    };
    // Shared by all cases, because both pickers load from the address book and the test waits for
    // that to finish.
    giveAddressBookOneContact();
    NSUserDefaults::standardUserDefaults().setBool(true, MFMessageComposeViewController::canSendTextKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openSchedule(storeSchedule());
        ASSERT_TRUE(editor);
        std::shared_ptr<UIViewController> screen;
        // The two pickers are reached through different classes, so the steps they share below ask
        // for the alert through this function. It asks the picker anew each time, because Return
        // and confirm can each bring up an alert.
        std::function<std::shared_ptr<UIAlertView>()> refusalAlert;
        std::shared_ptr<UIButton> confirm;
        if (c.recent) {
            host().tap(*editor->shareBtn());
            settle();
            host().tap(*editor->snsSheet()->buttons().at(1));
            settle();
            auto picker = std::dynamic_pointer_cast<ContactsPickerViewController>(editor->navigationController()->topViewController());
            ASSERT_TRUE(picker);
            ASSERT_TRUE(waitFor([&] { return picker->contacts() && !picker->initProgress(); }));
            ASSERT_TRUE(picker->pickerTextView()->becomeFirstResponder());
            host().type(c.typed);
            if (c.pressReturn)
                host().pressReturn();
            settle();
            // Return must act as the end of an entry. A line break left in the text would become
            // part of the recipient.
            EXPECT_EQ(picker->pickerTextView()->text().find('\n'), std::string::npos);
            if (c.pressReturn && !c.chosen.empty())
                EXPECT_EQ(picker->pickerTextView()->text(), c.typed + ";");
            screen = picker;
            refusalAlert = [picker] { return picker->refusalAlert(); };
            confirm = picker->confirmBtn();
        } else {
            editor->more();
            settle();
            host().tap(*editor->moreSheet()->buttons().at(2));
            settle();
            auto picker = std::dynamic_pointer_cast<ShareToOthersViewController>(editor->navigationController()->topViewController());
            ASSERT_TRUE(picker);
            ASSERT_TRUE(waitFor([&] { return !picker->initProgress(); }));
            ASSERT_TRUE(picker->textField()->becomeFirstResponder());
            host().type(c.typed);
            if (c.pressReturn)
                host().pressReturn();
            settle();
            screen = picker;
            refusalAlert = [picker] { return picker->refusalAlert(); };
            confirm = picker->headerVw()->confirmBtn();
        }
        // Dismissed here so that the confirm further down has to refuse again. An alert left
        // standing could be taken for that second refusal.
        if (c.pressReturn && c.chosen.empty()) {
            // Return on text that is no number says why at once.
            ASSERT_TRUE(refusalAlert());
            EXPECT_EQ(refusalAlert()->message(), refusal);
            host().tap(*refusalAlert()->buttons().at(0));
            settle();
        }
        if (!c.chosen.empty())
            test::writeScreenshot(host(), c.screenshot);
        host().tap(*confirm);
        settle();
        if (c.chosen.empty()) {
            // The same screen is still on top: a refused confirm must not close the picker and
            // lose the text.
            EXPECT_EQ(editor->navigationController()->topViewController(), screen);
            ASSERT_TRUE(refusalAlert());
            // The picker may still hold an alert that was closed earlier, so being held is not
            // enough and it has to be on screen.
            EXPECT_TRUE(refusalAlert()->superview());
            EXPECT_EQ(refusalAlert()->message(), refusal);
            if (!c.screenshot.empty())
                test::writeScreenshot(host(), c.screenshot);
            host().tap(*refusalAlert()->buttons().at(0));
            settle();
            // The refused picker is left without confirming, which brings the editor back on top
            // for the clean-up after both branches.
            editor->navigationController()->popViewControllerAnimated(false);
            settle();
        } else {
            EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
            std::vector<std::string> chosen;
            for (const auto& item : editor->scheduleShareArray())
                chosen.push_back(std::to_string(item->objectType) + ":" + item->showTitle);
            // The same typed number gives "1:10086" from the recent contacts and "2:10086" from
            // the invitation, so the expected kind depends on the picker.
            EXPECT_EQ(chosen, c.chosen);
        }
        screen.reset();
        editor->back();
        settle();
    }
}

// Takes pictures of the share sheet, the recipients picker and the message composer in both skins.
// A picture counts as written if a non-empty path comes back, and its content is not compared.
TEST_F(ScheduleShareTest, WritesPicturesOfTheSharingScreensInTwoSkins)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    m_peer.route(kSharePath, test::FakeReply::text("\"http://h/s/1\""));
    giveAddressBookOneContact();
    for (const auto& skin : test::kWhiteAndPink) {
        SCOPED_TRACE(skin.name);
        // Set before an editor is opened, so the screens are built with this skin.
        app().setSkinIndex(skin.skin);

        auto editor = openSchedule(storeSchedule());
        ASSERT_TRUE(editor);
        host().tap(*editor->shareBtn());
        settle();
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("share_sheet_") + skin.name + ".png").empty());
        // The last button closes the sheet without sharing, which frees the screen for the next
        // sheet.
        host().tap(*editor->snsSheet()->buttons().back());
        settle();
        editor->more();
        settle();
        host().tap(*editor->moreSheet()->buttons().at(2));
        settle();
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("recipients_") + skin.name + ".png").empty());
        editor->navigationController()->popViewControllerAnimated(false);
        editor->back();
        settle();

        // A second editor with a phone recipient is needed, because the composer appears only
        // after a save, the question and the link reply.
        auto sharing = editorWith({ contactRecipient("张三", "13800000000") });
        ASSERT_TRUE(sharing);
        sharing->save();
        ASSERT_TRUE(waitFor([&] {
            return sharing->shownAlert() && sharing->shownAlert()->tag() == AddViewController::kShareQuestionTag;
        }));
        host().tap(*sharing->shownAlert()->buttons().at(1));
        ASSERT_TRUE(waitFor([&] { return sharing->smsComposer() != nullptr; }));
        // Gives the composer time to finish appearing before the picture is taken.
        settle();
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("sms_share_") + skin.name + ".png").empty());
        // Cancelling sends nothing but still ends the share step, so the editor closes by itself
        // and the next skin starts from an empty screen.
        sharing->smsComposer()->cancel();
        ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
    }
}

}
}
