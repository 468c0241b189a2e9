/*
 * Plays the user of the message composer, the mail composer and the open-in menu: a test presents
 * one over a root screen, finds buttons by their shown text, taps them and lets the screen settle.
 * The fixture is itself the delegate of both composers, so an outcome is noted in its list and the
 * composer is closed in the same call. What was sent or kept as a draft is then read back from the
 * JSON files in the outbox folder. Cases looped inside one test share the outbox, the user
 * defaults and that list, so they reset what they count or depend on their order.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/kits/DocumentInteraction.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/MessageUI.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/HangGuard.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace daymark {
namespace {

// A test hands `this` to a composer as its delegate and reads `results` afterwards. gtest builds a
// new fixture for each TEST_F, so the lists start empty for a test, but not for the later cases of
// a loop.
class Composers : public test::ControllerTest,
                  public MFMessageComposeViewControllerDelegate,
                  public MFMailComposeViewControllerDelegate {
protected:
    // Later presentations start from this root, so it goes on the window first, and its appearance
    // is run to the end before the test body begins.
    void SetUp() override
    {
        root = screen("root");
        window().setRootViewController(root);
        settle();
    }

    // Outcomes are stored as plain ints so that message and mail results fit one list. The
    // dismissal here is what leaves `root` without a modal screen after a send.
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& controller, MessageComposeResult result) override
    {
        results.push_back(int(result));
        controller.dismissModalViewControllerAnimated(false);
    }
    void mailComposeControllerDidFinishWithResult(
        MFMailComposeViewController& controller, MFMailComposeResult result, const std::optional<NSError>& error) override
    {
        results.push_back(int(result));
        errors.push_back(error.has_value());
        controller.dismissModalViewControllerAnimated(false);
    }

    // Runs the slide to its end, so the composer's fields and buttons can be found as soon as this
    // returns.
    void present(const std::shared_ptr<UIViewController>& composer)
    {
        root->presentModalViewController(composer, true);
        settle();
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed with the missing
    // title, but its body goes on with the next line.
    void tapButton(const std::string& title)
    {
        auto button = host().findByText(title);
        ASSERT_TRUE(button) << title;
        host().tap(*button);
        settle();
    }
    // The prefix picks the kind of file: "sms-" and "mail-" for what was sent, "draft-" for what
    // was saved.
    std::vector<std::string> outboxFiles(const std::string& prefix)
    {
        std::vector<std::string> out;
        // A folder that can't be listed counts as an empty one, so a test that expects no files
        // needs no outbox to exist.
        for (const auto& name : NSFileManager().contentsOfDirectoryAtPath(outboxFolder(world())).value_or(std::vector<std::string> {})) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the name begins with the prefix: "sms-1.json" passes for "sms-",
            // "mail-1.json" does not.
            if (name.rfind(prefix, 0) == 0 && pathExtension(name) == "json")
                out.push_back(stringByAppendingPathComponent(outboxFolder(world()), name));
        }
        return out;
    }
    // An unreadable file becomes empty text and text that doesn't parse becomes a default Value,
    // so the trouble shows up in the checks on the fields.
    Value readMessage(const std::string& path) { return Value::fromJson(stringWithContentsOfFile(path).value_or("")).value_or(Value()); }
    // Anything but an array gives an empty list, which then differs from the expected texts.
    static std::vector<std::string> texts(const Value& list)
    {
        std::vector<std::string> out;
        if (const auto* items = list.array())
            for (const auto& item : *items)
                out.push_back(item.stringValue());
        return out;
    }

    std::shared_ptr<test::JournalController> root;
    std::vector<int> results;
    std::vector<bool> errors;
};

TEST_F(Composers, TextMessageSentFromTheComposerLandsInTheOutbox)
{
    ASSERT_TRUE(MFMessageComposeViewController::canSendText());
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setMessageComposeDelegate(this);
    composer->setRecipients({ "13800138000", "13900139000" });
    composer->setBody("周五下午三点开会 http://d.example/s/abc");
    present(composer);
    EXPECT_TRUE(host().findByText("新信息"));
    // The user adds a recipient on the screen before sending.
    auto field = std::dynamic_pointer_cast<UITextField>(host().findByTag(1));
    ASSERT_TRUE(field);
    // The field already holds the two recipients as text. The full-width semicolon parts the new
    // number from them, so it is sent as a third entry and not as a tail of the second.
    field->setText(field->text() + "；10086");
    tapButton("发送");

    EXPECT_EQ(results, std::vector<int> { MessageComposeResultSent });
    auto files = outboxFiles("sms-");
    // ASSERT and not EXPECT, because files[0] is read right after it.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], composer->sentPath());
    Value message = readMessage(files[0]);
    EXPECT_EQ(texts(message["recipients"]), (std::vector<std::string> { "13800138000", "13900139000", "10086" }));
    EXPECT_EQ(message["body"].stringValue(), "周五下午三点开会 http://d.example/s/abc");
    EXPECT_FALSE(root->modalViewController());
}

// Recipients that were set by code are sent as the entries they were given as. Once the field's
// text has changed, the list is read back from that text, where a blank parts two entries just as
// the semicolon does.
TEST_F(Composers, NumbersWithBlanksStayWholeUntilTheUserEditsTheField)
{
    struct Case {
        std::string name;
        // Appended to the field before sending; empty leaves it untouched.
        std::string typed;
        std::vector<std::string> sentTo;
    };
    // In the edited case "138 0000 0000" falls into three entries, "+86 139 0000 0000" into four,
    // and the typed "10086" makes the eighth.
    const std::vector<Case> cases {
        { "untouched", "", { "138 0000 0000", "+86 139 0000 0000" } },
        { "edited: read back from the text", "；10086", { "138", "0000", "0000", "+86", "139", "0000", "0000", "10086" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the message of the case before, or the check for exactly one file would fail
        // from the second case on.
        for (const auto& file : outboxFiles("sms-"))
            std::remove(file.c_str());
        auto composer = std::make_shared<MFMessageComposeViewController>();
        composer->setMessageComposeDelegate(this);
        composer->setRecipients({ "138 0000 0000", "+86 139 0000 0000" });
        composer->setBody("hello");
        present(composer);
        if (!c.typed.empty()) {
            auto field = std::dynamic_pointer_cast<UITextField>(host().findByTag(1));
            ASSERT_TRUE(field);
            field->setText(field->text() + c.typed);
        }
        tapButton("发送");
        auto files = outboxFiles("sms-");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(texts(readMessage(files[0])["recipients"]), c.sentTo);
    }
}

TEST_F(Composers, TextMessageCancelledFailedOrWithoutRecipients)
{
    struct Case {
        std::string name;
        std::vector<std::string> recipients;
        bool canSend;
        const char* tap;
        // The outcomes the delegate should have heard; an empty list means it was not called.
        std::vector<int> results;
        bool alert;
    };
    const std::vector<Case> cases {
        { "cancelled", { "10086" }, true, "取消", { MessageComposeResultCancelled }, false },
        { "device cannot send", { "10086" }, false, "发送", { MessageComposeResultFailed }, false },
        { "no recipient: asked for one, still open", {}, true, "发送", {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        // The setting outlasts a case, so each one writes it anew. Left at false by the second
        // case, it would keep the third from getting as far as asking for a recipient.
        NSUserDefaults::standardUserDefaults().setBool(c.canSend, MFMessageComposeViewController::canSendTextKey);
        auto composer = std::make_shared<MFMessageComposeViewController>();
        composer->setMessageComposeDelegate(this);
        composer->setRecipients(c.recipients);
        composer->setBody("hello");
        present(composer);
        tapButton(c.tap);
        EXPECT_EQ(results, c.results);
        EXPECT_TRUE(outboxFiles("sms-").empty());
        auto alert = host().findAll<UIAlertView>();
        // The test for an empty list comes first, so alert[0] is read only when there is one.
        EXPECT_EQ(!alert.empty() && alert[0]->isVisible(), c.alert);
        // Here the delegate heard nothing and so closed nothing: the test has to close the alert
        // and then the composer itself.
        if (c.alert) {
            tapButton("确定");
            root->dismissModalViewControllerAnimated(false);
            settle();
        }
    }
}

TEST_F(Composers, MailKeepsSubjectHtmlBodyAndAttachmentsAndGoesToTheMailProgram)
{
    // A mail program of our own that writes down what it was given.
    std::string script = stringByAppendingPathComponent(world().home(), "mailer.sh");
    std::string record = stringByAppendingPathComponent(world().home(), "mailer.txt");
    // The script writes its arguments, one to a line, into a side file and then renames it. The
    // record therefore appears complete or not at all, and a test that waits for its existence
    // can't read half a list.
    ASSERT_TRUE(writeToFile(std::string_view("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.part\"\nmv \"$0.part\" " + record + "\n"), script, false));
    ::chmod(script.c_str(), 0755);
    NSUserDefaults::standardUserDefaults().setObject(Value(script), MFMailComposeViewController::mailHandlerKey);

    auto composer = std::make_shared<MFMailComposeViewController>();
    composer->setMailComposeDelegate(this);
    // The second address begins with a dash, as an option would. It is missing from the arguments
    // expected at the end, where only the first address stands.
    composer->setToRecipients({ "me@example.com", "-x@example.com" });
    composer->setSubject("我的Daymark日程备份");
    composer->setMessageBody("<p>这是我2012年12月21日导出的数据!</p>", true);
    composer->addAttachmentData(Bytes { 'a', ',', 'b', '\n' }, "application/csv", "Daymark数据.csv");
    composer->addAttachmentData(Bytes { 'x' }, "text/plain", "../../escape.txt");
    // The same base name from another folder: a file of its own.
    composer->addAttachmentData(Bytes { 'c', '\n' }, "application/csv", "other/Daymark数据.csv");
    present(composer);
    auto shown = std::dynamic_pointer_cast<UITextView>(host().findByTag(3));
    ASSERT_TRUE(shown);
    // The screen shows the text without its tags, while the outbox file checked below keeps the
    // markup.
    EXPECT_EQ(shown->text(), "这是我2012年12月21日导出的数据!");
    tapButton("发送");

    EXPECT_EQ(results, std::vector<int> { MFMailComposeResultSent });
    auto files = outboxFiles("mail-");
    ASSERT_EQ(files.size(), 1u);
    Value message = readMessage(files[0]);
    EXPECT_EQ(message["subject"].stringValue(), "我的Daymark日程备份");
    EXPECT_EQ(message["body"].stringValue(), "<p>这是我2012年12月21日导出的数据!</p>");
    EXPECT_TRUE(message["isHTML"].boolValue());
    const auto* attachments = message["attachments"].array();
    ASSERT_TRUE(attachments && attachments->size() == 3);
    std::string csvPath = (*attachments)[0]["path"].stringValue();
    EXPECT_EQ((*attachments)[0]["mimeType"].stringValue(), "application/csv");
    EXPECT_EQ(lastPathComponent(csvPath), "Daymark数据.csv");
    EXPECT_EQ(stringWithContentsOfFile(csvPath), "a,b\n");
    // A name that climbs out of the folder is kept to its last part.
    std::string escaped = (*attachments)[1]["path"].stringValue();
    EXPECT_EQ(lastPathComponent(escaped), "escape.txt");
    EXPECT_EQ(stringByDeletingLastPathComponent(escaped), stringByDeletingLastPathComponent(csvPath));
    std::string second = (*attachments)[2]["path"].stringValue();
    // The number goes before the extension, so the second file is still a .csv.
    EXPECT_EQ(lastPathComponent(second), "Daymark数据 (2).csv");
    EXPECT_EQ(stringWithContentsOfFile(second), "c\n");
    EXPECT_EQ(stringWithContentsOfFile(csvPath), "a,b\n") << "the first keeps its own file";

    // The script is a process of its own and may finish after the send has been reported, so the
    // run loop turns until its record exists or the guard time is over.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return NSFileManager().fileExistsAtPath(record); }, test::kHangGuard));
    // The last echo ends its line too, so the split leaves an empty piece at the end: that is the
    // closing "" in the expected list.
    auto handed = componentsSeparatedByString(stringWithContentsOfFile(record).value_or(""), "\n");
    const std::vector<std::string> expected { "--utf8", "--subject", "我的Daymark日程备份", "--body",
        "这是我2012年12月21日导出的数据!", "--attach", csvPath, "--attach", escaped, "--attach", second,
        "me@example.com", "" };
    EXPECT_EQ(handed, expected);
}

TEST_F(Composers, CancellingAMailDeletesOrSavesTheDraft)
{
    NSUserDefaults::standardUserDefaults().setObject(Value(""), MFMailComposeViewController::mailHandlerKey);
    struct Case {
        const char* choice;
        int result;
        std::size_t drafts;
    };
    // Deleting comes first on purpose: the outbox is not emptied between the cases, so a draft
    // saved earlier would spoil the count of 0.
    for (const Case& c : { Case { "删除草稿", MFMailComposeResultCancelled, 0 }, Case { "存储草稿", MFMailComposeResultSaved, 1 } }) {
        SCOPED_TRACE(c.choice);
        results.clear();
        auto composer = std::make_shared<MFMailComposeViewController>();
        composer->setMailComposeDelegate(this);
        composer->setSubject("草稿");
        composer->setMessageBody("正文", false);
        present(composer);
        tapButton("取消");
        EXPECT_TRUE(results.empty()) << "asked first";
        tapButton(c.choice);
        EXPECT_EQ(results, std::vector<int> { c.result });
        EXPECT_EQ(outboxFiles("draft-").size(), c.drafts);
        EXPECT_TRUE(outboxFiles("mail-").empty());
    }
}

TEST_F(Composers, OpenInHandsTheFileToTheDesktopAfterTheUserChoosesIt)
{
    auto opener = std::make_shared<RecordingURLOpener>();
    // Takes the place of the URL opener before a menu is shown, so the test can count and read
    // what is handed over.
    world().setService<URLOpener>(opener);
    // The blank and the Chinese characters must survive the way into a URL and back, which the
    // last check of this test reads from name().
    std::string path = stringByAppendingPathComponent(world().home(), "Daymark数据 1.csv");
    ASSERT_TRUE(writeToFile(std::string_view("a,b\n"), path, true));
    struct Case {
        std::string name;
        std::string file;
        const char* tap;
        bool presented;
        // A running total, as the recorder is not cleared between cases: 0 after cancelling, 1
        // after opening, and still 1 after the missing file.
        std::size_t opened;
    };
    const std::vector<Case> cases {
        { "cancelled", path, "取消", true, 0 },
        { "opened", path, UIDocumentInteractionController::openTitle, true, 1 },
        { "missing file: no menu", path + ".gone", nullptr, false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = UIDocumentInteractionController::interactionControllerWithURL(fileURLWithPath(c.file));
        controller->setUTI("public.utf8-plain-text");
        EXPECT_EQ(controller->presentOpenInMenuFromRect(root->view()->frame(), *root->view(), true), c.presented);
        settle();
        if (c.tap)
            tapButton(c.tap);
        EXPECT_EQ(opener->openedURLs().size(), c.opened);
    }
    EXPECT_EQ(opener->openedURLs().at(0), fileURLWithPath(path));
    EXPECT_EQ(UIDocumentInteractionController::interactionControllerWithURL(fileURLWithPath(path))->name(), "Daymark数据 1.csv");
}

}
}
