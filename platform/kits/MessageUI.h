#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UINavigationController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class ComposeScreen;

// The message composers: screens that show a text message or a mail for
// the user to look over, change and send. Sending leaves the message as a
// JSON file in the Outbox of the home (see writeOutboxMessage); a mail is
// also handed to the desktop's mail program (the setting "mail_handler",
// "xdg-email" by default; empty hands nothing on). Whether the device can
// send at all are the settings "can_send_text" and "can_send_mail" (YES
// unless set). The delegate hears the result; dismissing the composer is
// its business.

enum MessageComposeResult {
    MessageComposeResultCancelled = 0,
    MessageComposeResultSent = 1,
    MessageComposeResultFailed = 2,
};

enum MFMailComposeResult {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

class MFMessageComposeViewController;
class MFMailComposeViewController;

class MFMessageComposeViewControllerDelegate {
public:
    virtual ~MFMessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinishWithResult(
        MFMessageComposeViewController& controller, MessageComposeResult result) = 0;
};

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(
        MFMailComposeViewController& controller, MFMailComposeResult result, const std::optional<NSError>& error) = 0;
};

// A text message: recipients and body. Sent messages are Outbox files
// "sms-…json" with "recipients" and "body".
class MFMessageComposeViewController : public UINavigationController {
public:
    static constexpr const char* canSendTextKey = "can_send_text";

    MFMessageComposeViewController();
    ~MFMessageComposeViewController() override;

    static bool canSendText();

    MFMessageComposeViewControllerDelegate* messageComposeDelegate() const { return m_delegate; }
    // Not retained.
    void setMessageComposeDelegate(MFMessageComposeViewControllerDelegate* delegate) { m_delegate = delegate; }
    // What the screen shows now (the user may have changed them).
    std::vector<std::string> recipients() const;
    void setRecipients(const std::vector<std::string>& recipients);
    std::string body() const;
    void setBody(const std::string& body);

    // What the bar's "发送" and "取消" do.
    void send();
    void cancel();
    // The Outbox file of the last message sent.
    const std::string& sentPath() const { return m_sentPath; }

private:
    std::shared_ptr<ComposeScreen> m_screen;
    MFMessageComposeViewControllerDelegate* m_delegate { nullptr };
    // As given, while the field still shows them unchanged.
    std::vector<std::string> m_recipients;
    std::string m_sentPath;
};

// A mail: recipients, subject, a plain or HTML body and attachments. Sent
// mails are Outbox files "mail-…json" with "recipients", "subject",
// "body", "isHTML" and "attachments" (each "mimeType", "fileName" and
// "path"); the attachments are written beside it in a folder of the same
// name ending in ".attachments". Cancelling asks whether to keep a draft;
// a kept draft is an Outbox file "draft-…json" of the same form that is
// handed to nobody.
class MFMailComposeViewController : public UINavigationController {
public:
    static constexpr const char* canSendMailKey = "can_send_mail";
    static constexpr const char* mailHandlerKey = "mail_handler";
    static constexpr const char* defaultMailHandler = "xdg-email";

    struct Attachment {
        Bytes data;
        std::string mimeType;
        std::string fileName;
    };

    MFMailComposeViewController();
    ~MFMailComposeViewController() override;

    static bool canSendMail();

    MFMailComposeViewControllerDelegate* mailComposeDelegate() const { return m_delegate; }
    // Not retained.
    void setMailComposeDelegate(MFMailComposeViewControllerDelegate* delegate) { m_delegate = delegate; }
    std::vector<std::string> toRecipients() const;
    void setToRecipients(const std::vector<std::string>& recipients);
    std::string subject() const;
    void setSubject(const std::string& subject);
    const std::string& messageBody() const { return m_body; }
    bool isHTML() const { return m_isHTML; }
    // An HTML body is shown as its text and sent as written.
    void setMessageBody(const std::string& body, bool isHTML);
    void addAttachmentData(Bytes data, const std::string& mimeType, const std::string& fileName);
    const std::vector<Attachment>& attachments() const { return m_attachments; }

    // What the bar's buttons do: send, and cancel (which asks first).
    void send();
    void cancel();
    const std::string& sentPath() const { return m_sentPath; }

private:
    // Writes the mail as `kind` into the Outbox; the file's path, or none.
    std::optional<std::string> store(const char* kind, std::optional<NSError>& error);
    void finish(MFMailComposeResult result, const std::optional<NSError>& error);
    void handOff(const std::string& path) const;

    std::shared_ptr<ComposeScreen> m_screen;
    MFMailComposeViewControllerDelegate* m_delegate { nullptr };
    std::string m_body;
    bool m_isHTML { false };
    std::vector<Attachment> m_attachments;
    std::vector<std::string> m_attachmentPaths;
    std::string m_sentPath;
};

// Recipients as the screen shows them: "a, b".
std::string recipientsText(const std::vector<std::string>& recipients);
// A recipients text as typed ("a, b；c") split into addresses.
std::vector<std::string> recipientsFromText(const std::string& text);

}
