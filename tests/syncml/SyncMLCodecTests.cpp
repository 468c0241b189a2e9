/*
 * Checks that SyncML messages are written and read back correctly, then tests the listener
 * registry and the counts of a sync report. A builder is filled in the order of a message, with
 * statuses first, then alerts, an open sync with its items, a map and the final mark, and its size
 * and text are compared as it grows. The parser turns text into a message with nested commands, or
 * returns nothing and fills a problem string. Listeners are set and fired through one shared
 * registry, so that test takes out whatever it puts in.
 */
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/SyncMLCodec.h"
#include "platform/syncml/SyncReport.h"
#include "tests/support/TestWorld.h"

#include <functional>

namespace daymark {
namespace {

// Builders in these tests start from the same header, so two of them given the same commands must
// give the same text. The session and message numbers are read back as "7" and "2" in the round
// trip below and have to change together with it.
SyncMLMessageBuilder::Header header()
{
    SyncMLMessageBuilder::Header h;
    h.sessionID = "7";
    h.msgID = "2";
    h.targetURI = "http://127.0.0.1/ds";
    h.sourceURI = "iph-x";
    h.credentials = "YTpi";
    h.maxMsgSize = 262144;
    h.maxObjSize = 262144;
    return h;
}

TEST(SyncMLCodecTest, TheSizeIsTheLengthOfTheTextAtEveryStep)
{
    SyncMLMessageBuilder message(header());
    // Taking the text must not end the message: the same builder goes on to receive commands after
    // each check.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        std::string text = message.text();
        EXPECT_EQ(message.size(), text.size());
        // The leading text is the text up to where the next command goes.
        std::string_view lead = message.leadingText();
        EXPECT_EQ(std::string_view(text).substr(0, lead.size()), lead);
        // After the lead only closing tags may follow, "</Sync>" while a sync is open and
        // "</SyncBody>" otherwise. The text is therefore complete at each step, though the builder
        // still accepts commands.
        std::string_view rest = std::string_view(text).substr(lead.size());
        EXPECT_TRUE(rest.starts_with("</Sync>") || rest.starts_with("</SyncBody>"))
            << rest.substr(0, 40);
    };
    check("header");
    message.addStatus({ "1", "0", "SyncHdr", "iph-x", "http://127.0.0.1/ds", 200 });
    check("status");
    message.addAlert(200, "Daymark", "Daymark", "100", "200");
    check("alert");
    message.openSync("Daymark", "Daymark", 3);
    check("sync");
    // An ampersand takes five characters once it is escaped, so a size counted from the raw data
    // would fall short here.
    message.addItemCommand("Add", "k1", "a & <b> \"c\"", "text/plain", "");
    check("escaped item");
    // Noted before the large item goes in. To come back to this value, removeLastCommand has to
    // give back the item's tags and escaped text as well as its 500 characters of data.
    std::size_t before = message.size();
    message.addItemCommand("Replace", "k2", std::string(500, 'x'), "text/protobuf", "b64");
    check("item");
    message.removeLastCommand();
    EXPECT_EQ(message.size(), before);
    check("taken back");
    // No call closes the sync before the map is added. The check accepts either closing tag after
    // it, so it does not settle where the map is placed.
    message.addMap("Daymark", "Daymark", { { "g1", "L1" }, { "g2", "L2" } });
    check("map");
    message.setFinal();
    check("final");
}

TEST(SyncMLCodecTest, AMessageReadsBackAsItWasBuilt)
{
    SyncMLMessageBuilder message(header());
    message.addAlert(201, "Daymark", "Daymark", "0", "1356055200");
    message.openSync("Daymark", "Daymark", std::nullopt);
    message.addItemCommand("Add", "k1", "ZGF0YQ==", "text/protobuf", "b64");
    message.addItemCommand("Delete", "k2", "", "text/protobuf", "b64");
    message.setFinal();
    std::string problem;
    auto parsed = parseSyncMLMessage(message.text(), problem);
    ASSERT_TRUE(parsed) << problem;
    EXPECT_EQ(parsed->sessionID, "7");
    EXPECT_EQ(parsed->msgID, "2");
    EXPECT_TRUE(parsed->final);
    // Two commands, not four: the alert stands in the body, while Add and Delete are nested in the
    // sync in the order they were added.
    ASSERT_EQ(parsed->commands.size(), 2u);
    const auto& alert = parsed->commands[0];
    EXPECT_EQ(alert.name, "Alert");
    EXPECT_EQ(alert.code, 201);
    // The anchors come back as the strings that were given; only the alert code is turned into a
    // number.
    EXPECT_EQ(alert.last, "0");
    EXPECT_EQ(alert.next, "1356055200");
    const auto& sync = parsed->commands[1];
    ASSERT_EQ(sync.commands.size(), 2u);
    EXPECT_EQ(sync.commands[0].name, "Add");
    ASSERT_EQ(sync.commands[0].items.size(), 1u);
    EXPECT_EQ(sync.commands[0].items[0].sourceURI, "k1");
    EXPECT_EQ(sync.commands[0].items[0].data, "ZGF0YQ==");
    EXPECT_EQ(sync.commands[0].items[0].format, "b64");
    EXPECT_EQ(sync.commands[1].name, "Delete");
    // A Delete written with empty data still has its item, and that item's data reads as an empty
    // string.
    EXPECT_EQ(sync.commands[1].items[0].data, "");
}

// The string taken from one message becomes the storage of the next. A fresh builder given the
// same commands shows what the text must be, so anything left over from the first message would
// make the two differ.
TEST(SyncMLCodecTest, AMessageWrittenIntoTheRoomOfOneSentHasOnlyItsOwnText)
{
    auto write = [](SyncMLMessageBuilder& message, const std::string& key) {
        message.openSync("Daymark", "Daymark", std::nullopt);
        message.addItemCommand("Replace", key, std::string(300, 'x'), "text/protobuf", "b64");
        message.setFinal();
    };
    SyncMLMessageBuilder sent(header());
    write(sent, "sent");
    std::string room = sent.takeText();
    // Read before the string is moved into the next builder, because the last check compares
    // against it.
    const std::size_t capacity = room.capacity();

    SyncMLMessageBuilder fresh(header());
    write(fresh, "next");
    SyncMLMessageBuilder reused(header(), std::move(room));
    write(reused, "next");
    // Compared while both builders still hold their text; takeText then moves it out of the reused
    // one.
    EXPECT_EQ(reused.size(), fresh.size());
    std::string text = reused.takeText();
    EXPECT_EQ(text, fresh.text());
    EXPECT_EQ(text.find("sent"), std::string::npos);
    // "sent" and "next" are both four characters long, so the second message is as long as the
    // first and fits its room without growing.
    EXPECT_GE(text.capacity(), capacity);
}

TEST(SyncMLCodecTest, StatusesPlacedLateMakeTheMessageWrittenInOrder)
{
    // A message written while the reply it answers is still coming: its
    // statuses are placed last, and the text is the one written in order.
    const std::vector<SyncMLMessageBuilder::Status> statuses {
        { "4", "0", "SyncHdr", "iph-x", "http://127.0.0.1/ds", 200 },
        { "4", "712", "Alert", "", "", 200 },
    };
    auto writeCommands = [](SyncMLMessageBuilder& message) {
        message.openSync("Daymark", "Daymark", std::nullopt);
        message.addItemCommand("Replace", "k1", "ZGF0YQ==", "text/protobuf", "b64");
        message.addItemCommand("Replace", "k2", "ZGF0YQ==", "text/protobuf", "b64");
    };
    // The reference text: real statuses first, then the commands, with nothing deferred.
    SyncMLMessageBuilder inOrder(header());
    for (const auto& status : statuses)
        inOrder.addStatus(status);
    writeCommands(inOrder);
    const std::string expected = inOrder.text();

    // The guess has the right number of statuses, commands, addresses and codes, but not the
    // references. Ten nines in each keep room for a reference of up to ten digits, such as "4" or
    // "712".
    std::vector<SyncMLMessageBuilder::Status> likely = statuses;
    for (auto& status : likely)
        status.msgRef = status.cmdRef = "9999999999";
    // Only the second status is too long, with eleven digits where ten were kept. The first would
    // fit by itself, so this case shows that nothing is placed unless all of it fits.
    std::vector<SyncMLMessageBuilder::Status> tooLong = likely;
    tooLong[1].cmdRef = "12345678901";
    struct Case {
        const char* name;
        std::vector<SyncMLMessageBuilder::Status> placed;
        // The expected result of placeStatuses. Two statuses were deferred, so one or three are
        // refused however short they are.
        bool fits;
    };
    const Case cases[] = {
        { "the statuses guessed", statuses, true },
        { "one status fewer", { statuses[0] }, false },
        { "one more", { statuses[0], statuses[1], statuses[1] }, false },
        { "longer than the room kept", tooLong, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncMLMessageBuilder late(header());
        // A message without commands ends in these two closing tags, 11 + 9 = 20 characters, so
        // what is left of its size is the place where the first command goes.
        const std::size_t bodyStart = late.size() - std::string_view("</SyncBody></SyncML>").size();
        // Called before the commands are written, with the guess and not the real statuses, which
        // are known only later.
        late.deferStatuses(likely);
        writeCommands(late);
        EXPECT_EQ(late.orderedFrom(), bodyStart);
        // The guessed references have 34 digits more than the real ones (9 + 9 in the first
        // status, 9 + 7 in the second). The size may therefore be larger than the finished message
        // but not smaller, which matters to a caller that compares it with a limit.
        EXPECT_GE(late.size(), expected.size()) << "the room is counted";
        // Kept for both outcomes: a refusal must leave exactly this text, and a success must leave
        // its commands unchanged.
        const std::string before = late.text();
        ASSERT_EQ(late.placeStatuses(c.placed), c.fits);
        if (!c.fits) {
            EXPECT_EQ(late.text(), before) << "left as it was";
            continue;
        }
        EXPECT_EQ(late.text(), expected);
        EXPECT_EQ(late.size(), expected.size());
        // orderedFrom is read again here, after placing. From there on the finished text is byte
        // for byte what followed bodyStart before, so placing statuses does not alter commands
        // that were already written.
        EXPECT_EQ(std::string_view(expected).substr(late.orderedFrom()), std::string_view(before).substr(bodyStart));
        // Taking the last command back takes an item, not a status.
        late.removeLastCommand();
        inOrder.removeLastCommand();
        EXPECT_EQ(late.text(), inOrder.text());
        // The reference builder is shared by the cases, so the item just removed is put back.
        inOrder.addItemCommand("Replace", "k2", "ZGF0YQ==", "text/protobuf", "b64");
    }
}

TEST(SyncMLCodecTest, ServerMessagesAreReadWhateverTheirPrefixes)
{
    struct Case {
        const char* name;
        const char* text;
        bool readable;
    };
    const Case cases[] = {
        { "prefixed",
            "<s:SyncML xmlns:s='SYNCML:SYNCML1.2'><s:SyncHdr><s:SessionID>9</s:SessionID><s:MsgID>1</s:MsgID>"
            "<s:RespURI>http://127.0.0.1/ds?x=1</s:RespURI></s:SyncHdr><s:SyncBody><s:Status><s:CmdID>1</s:CmdID>"
            "<s:MsgRef>1</s:MsgRef><s:CmdRef>0</s:CmdRef><s:Cmd>SyncHdr</s:Cmd><s:Data> 212 </s:Data></s:Status>"
            "<s:Final/></s:SyncBody></s:SyncML>",
            true },
        { "not XML", "<SyncML><SyncHdr>", false },
        { "not SyncML", "<html><body/></html>", false },
        { "no body", "<SyncML><SyncHdr/></SyncML>", false },
    };
    // Read from a copy, and in the reply's own buffer as the session does.
    const std::pair<const char*, std::function<std::optional<SyncMLMessage>(const char*, std::string&)>> readers[] = {
        { "copied", [](const char* text, std::string& problem) { return parseSyncMLMessage(text, problem); } },
        { "in place",
            [](const char* text, std::string& problem) {
                // The temporary string is gone once this returns, while the message is read
                // afterwards, so the message has to own what it holds.
                return parseSyncMLMessageInPlace(std::string(text), problem);
            } },
    };
    // Both readers get the same four texts and must agree on each of them.
    for (const auto& [how, read] : readers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + c.name);
            std::string problem;
            auto parsed = read(c.text, problem);
            EXPECT_EQ(parsed.has_value(), c.readable);
            // The problem string is new for each case, so it must be filled exactly when no
            // message is returned.
            EXPECT_EQ(problem.empty(), c.readable);
            if (parsed) {
                EXPECT_EQ(parsed->respURI, "http://127.0.0.1/ds?x=1");
                ASSERT_EQ(parsed->commands.size(), 1u);
                // The reply has blanks around this number, " 212 ", and they must not make it
                // unreadable.
                EXPECT_EQ(parsed->commands[0].code, 212);
                EXPECT_EQ(parsed->commands[0].cmdRef, "0");
                EXPECT_TRUE(parsed->final);
            }
        }
    }
}

TEST(SyncMLCodecTest, NumbersOutOfRangeOrNotNumbersMakeTheMessageUnreadable)
{
    // Puts one string into the status code and the other into the change count. Each unreadable
    // case below spoils just one of the two, so a failure shows which number was let through.
    auto message = [](const std::string& data, const std::string& changes) {
        return "<SyncML><SyncHdr><SessionID>9</SessionID><MsgID>1</MsgID></SyncHdr><SyncBody>"
               "<Status><CmdID>1</CmdID><MsgRef>1</MsgRef><CmdRef>0</CmdRef><Cmd>SyncHdr</Cmd><Data>"
            + data
            + "</Data></Status><Sync><CmdID>2</CmdID><Target><LocURI>Daymark</LocURI></Target>"
              "<NumberOfChanges>"
            + changes + "</NumberOfChanges></Sync><Final/></SyncBody></SyncML>";
    };
    struct Case {
        const char* name;
        std::string data;
        std::string changes;
        bool readable;
        // Compared only when the message is readable; the 0 in the other cases is not looked at.
        int code;
    };
    // 4294967496 is 2^32 + 200, so keeping its low 32 bits would turn it into a success code.
    // 2147483648 is one more than the largest 32-bit int. "200abc" starts with a good number, so
    // reading has to reach the end of the text before it is accepted.
    const Case cases[] = {
        { "in range", " 212 ", "3", true, 212 },
        { "a status past 32 bits that atoi would wrap to 200", "4294967496", "3", false, 0 },
        { "a status past INT_MAX", "2147483648", "3", false, 0 },
        { "digits then text", "200abc", "3", false, 0 },
        { "a count past 32 bits", "200", "99999999999", false, 0 },
        { "a negative count past 32 bits", "200", "-99999999999", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        auto parsed = parseSyncMLMessage(message(c.data, c.changes), problem);
        EXPECT_EQ(parsed.has_value(), c.readable);
        EXPECT_EQ(problem.empty(), c.readable) << problem;
        if (parsed) {
            ASSERT_EQ(parsed->commands.size(), 2u);
            EXPECT_EQ(parsed->commands[0].code, c.code);
            EXPECT_EQ(parsed->commands[1].numberOfChanges, 3);
        }
    }
}

// Writes its events and its own deletion into one list, so a test can compare the order of both.
// The list belongs to the test and must outlive the listener, because the destructor still writes
// to it.
class NamedListener : public SyncListener {
public:
    NamedListener(std::string name, std::vector<std::string>& calls)
        : SyncListener(name)
        , m_calls(calls)
    {
    }
    // The base class is destroyed after this body has run, so getName still works here.
    ~NamedListener() override { m_calls.push_back(getName() + " deleted"); }
    void syncBegin(SyncEvent&) override { m_calls.push_back(getName() + " begin"); }
    void syncError(SyncEvent& e) override { m_calls.push_back(getName() + " error " + e.message); }

private:
    std::vector<std::string>& m_calls;
};

class ManageListenerTest : public test::WorldTest { };

TEST_F(ManageListenerTest, ListenersAreSetAndUnsetByName)
{
    // Listeners hold a reference to this list and the registry owns them, so both names are unset
    // before the test ends.
    std::vector<std::string> calls;
    auto& listeners = ManageListener::getInstance();
    setSyncListener(std::make_unique<NamedListener>("a", calls));
    setSyncListener(std::make_unique<NamedListener>("b", calls));
    setSyncListener(std::make_unique<NamedListener>("a", calls)); // replaces the first "a"
    EXPECT_EQ(listeners.countSyncListeners(), 2u);
    listeners.fireSyncEvent(SYNC_BEGIN);
    listeners.fireSyncEvent(SYNC_ERROR, "lost");
    // NamedListener does not override the handler for this event, so it adds nothing to the list.
    listeners.fireSyncEvent(SEND_MODIFICATION);
    unsetSyncListener("a");
    // A name that was never set is ignored: the count drops by one for "a" and no further.
    unsetSyncListener("nobody");
    EXPECT_EQ(listeners.countSyncListeners(), 1u);
    unsetSyncListener("b");
    EXPECT_EQ(listeners.countSyncListeners(), 0u);
    // The first "a" is deleted when it is replaced, before any event is fired. Each event then
    // reaches "a" and "b" before the next one starts, and unsetting a listener deletes it.
    EXPECT_EQ(calls,
        (std::vector<std::string> {
            "a deleted", "a begin", "b begin", "a error lost", "b error lost", "a deleted", "b deleted" }));
}

TEST(SyncReportTest, CountsBySideAndCommand)
{
    SyncSourceReport report("Daymark");
    report.addItem("Server", "Add", { "k1", 201, {} });
    // With 201 counted as a success and 500 as a failure, the two Adds split into one and one.
    report.addItem("Server", "Add", { "k2", 500, "refused" });
    report.addItem("Client", "Delete", { "k3", 211, {} });
    EXPECT_EQ(report.getItemReportCount("Server", "Add"), 2);
    EXPECT_EQ(report.getItemReportSuccessfulCount("Server", "Add"), 1);
    EXPECT_EQ(report.getItemReportFailedCount("Server", "Add"), 1);
    EXPECT_EQ(report.getItemReport("Server", "Add", 1)->statusMessage, "refused");
    // Items are numbered from 0, so with two of them index 2 is past the end and gives null.
    EXPECT_EQ(report.getItemReport("Server", "Add", 2), nullptr);
    EXPECT_EQ(report.getItemReportCount("Client", "Replace"), 0);
    // Asking for the count of a missing list gave 0 and must not have created the list.
    EXPECT_FALSE(report.hasList("Client", "Replace"));
    SyncReport whole;
    // The call returns a reference to the report kept under that name, and the filled report is
    // assigned over it.
    whole.addSyncSourceReport("Daymark") = report;
    EXPECT_NE(whole.getSyncSourceReport("Daymark"), nullptr);
    EXPECT_EQ(whole.getSyncSourceReport("birth"), nullptr);
    // The summary shows successes over all items, here one of two.
    EXPECT_NE(whole.toString().find("Server: Add 1/2"), std::string::npos);
}

}
}
