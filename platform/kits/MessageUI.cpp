#include "platform/kits/MessageUI.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/KitFiles.h"
#include "platform/ui/AnswerAlerts.h"
#include "platform/ui/HtmlPage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"

#include <set>

namespace daymark {

namespace {

constexpr const char* kMessageDomain = "MFMessageComposeErrorDomain";

bool settingOrYes(const char* key)
{
    Value value = NSUserDefaults::standardUserDefaults().objectForKey(key);
    return value.isNil() || value.boolValue();
}

Value textList(const std::vector<std::string>& texts)
{
    ValueArray items;
    for (const auto& text : texts)
        items.emplace_back(text);
    return Value(std::move(items));
}

// A file name that stays inside the folder it is written to.
std::string safeFileName(const std::string& name, std::size_t index)
{
    std::string last = lastPathComponent(name);
    if (last.empty() || last == "." || last == ".." || last.find('/') != std::string::npos)
        return formatString("attachment-%u", static_cast<unsigned>(index + 1));
    return last;
}

// The name, or (when an earlier attachment of the message took it) the
// name with " (2)", " (3)" ... before its extension: every attachment gets
// its own file, whatever folders the names came from.
std::string unusedFileName(const std::string& name, std::set<std::string>& taken)
{
    const std::size_t dot = name.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0;
    const std::string stem = extension ? name.substr(0, dot) : name;
    const std::string suffix = extension ? name.substr(dot) : std::string();
    std::string candidate = name;
    for (int n = 2; !taken.insert(candidate).second; ++n)
        candidate = stem + " (" + std::to_string(n) + ")" + suffix;
    return candidate;
}

}

// The composers' root screen: labelled fields for the recipients (and the
// subject of a mail), the attachments' names, and the body.
class ComposeScreen final : public UIViewController {
public:
    static constexpr CGFloat kRowHeight = 44;
    static constexpr int recipientsTag = 1;
    static constexpr int subjectTag = 2;
    static constexpr int bodyTag = 3;

    explicit ComposeScreen(bool withSubject) : m_withSubject(withSubject) { }

    void loadView() override
    {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 416));
        root->setBackgroundColor(UIColor::whiteColor());
        addRow(*root, "收件人：", m_recipients, recipientsTag);
        if (m_withSubject)
            addRow(*root, "主题：", m_subject, subjectTag);
        m_attachmentsLabel->setFont(UIFont::systemFontOfSize(13));
        m_attachmentsLabel->setTextColor(UIColor::colorWithWhite(0.4, 1));
        m_attachmentsLabel->setNumberOfLines(0);
        root->addSubview(m_attachmentsLabel);
        m_body->setTag(bodyTag);
        m_body->setFont(UIFont::systemFontOfSize(16));
        root->addSubview(m_body);
        setView(root);
        layout();
    }

    std::shared_ptr<UITextField> recipients() { return field(m_recipients); }
    std::shared_ptr<UITextField> subject() { return field(m_subject); }
    std::shared_ptr<UITextView> body()
    {
        view();
        return m_body;
    }

    void setAttachmentNames(const std::vector<std::string>& names)
    {
        std::string text;
        for (const auto& name : names)
            text += (text.empty() ? "附件：" : "\n附件：") + name;
        view();
        m_attachmentsLabel->setText(text);
        layout();
    }

private:
    std::shared_ptr<UITextField> field(std::shared_ptr<UITextField>& member)
    {
        view();
        return member;
    }

    void addRow(UIView& root, const char* title, std::shared_ptr<UITextField>& field, int tag)
    {
        CGFloat y = m_rows++ * kRowHeight;
        auto label = std::make_shared<UILabel>(CGRectMake(10, y, 64, kRowHeight));
        label->setText(title);
        label->setFont(UIFont::systemFontOfSize(15));
        // Grey enough to sit back from the typed text, deep enough to read.
        label->setTextColor(UIColor::colorWithWhite(0.4, 1));
        root.addSubview(label);
        field = std::make_shared<UITextField>(CGRectMake(74, y + 7, 236, 30));
        field->setTag(tag);
        field->setFont(UIFont::systemFontOfSize(15));
        root.addSubview(field);
        auto line = std::make_shared<UIView>(CGRectMake(0, y + kRowHeight - 1, 320, 1));
        line->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
        root.addSubview(line);
    }

    void layout()
    {
        const CGRect bounds = view()->bounds();
        CGFloat y = m_rows * kRowHeight;
        CGFloat attachmentsHeight = m_attachmentsLabel->text().empty()
            ? 0
            : 20 * CGFloat(componentsSeparatedByString(m_attachmentsLabel->text(), "\n").size()) + 8;
        m_attachmentsLabel->setFrame(CGRectMake(10, y + 4, 300, attachmentsHeight));
        y += attachmentsHeight;
        m_body->setFrame(CGRectMake(4, y + 4, 312, bounds.size.height - y - 8));
    }

    bool m_withSubject { false };
    int m_rows { 0 };
    std::shared_ptr<UITextField> m_recipients;
    std::shared_ptr<UITextField> m_subject;
    std::shared_ptr<UILabel> m_attachmentsLabel { std::make_shared<UILabel>() };
    std::shared_ptr<UITextView> m_body { std::make_shared<UITextView>() };
};

std::string recipientsText(const std::vector<std::string>& recipients)
{
    std::string text;
    for (const auto& recipient : recipients)
        text += (text.empty() ? "" : ", ") + recipient;
    return text;
}

std::vector<std::string> recipientsFromText(const std::string& text)
{
    std::string joined = text;
    for (const char* separator : { "，", "；", "、", ";", " ", "\n" })
        joined = stringByReplacingOccurrencesOfString(joined, separator, ",");
    std::vector<std::string> out;
    for (auto& part : componentsSeparatedByString(joined, ",")) {
        std::string trimmed = stringByTrimmingWhitespace(part);
        if (!trimmed.empty())
            out.push_back(std::move(trimmed));
    }
    return out;
}

namespace {

void setUpBar(UIViewController& screen, const char* title, std::function<void()> send, std::function<void()> cancel)
{
    screen.setTitle(title);
    screen.navigationItem().leftBarButtonItem = UIBarButtonItem::initWithTitle(
        "取消", UIBarButtonItemStyle::Bordered, [cancel = std::move(cancel)](UIBarButtonItem&) { cancel(); });
    screen.navigationItem().rightBarButtonItem = UIBarButtonItem::initWithTitle(
        "发送", UIBarButtonItemStyle::Done, [send = std::move(send)](UIBarButtonItem&) { send(); });
}

void askForRecipients()
{
    UIAlertView::initWithTitle("无法发送", "请填写收件人。", nullptr, "确定")->show();
}

}

// The text message composer.

MFMessageComposeViewController::MFMessageComposeViewController()
    : m_screen(std::make_shared<ComposeScreen>(false))
{
    setUpBar(*m_screen, "新信息", [this] { send(); }, [this] { cancel(); });
    pushViewController(m_screen, false);
}

MFMessageComposeViewController::~MFMessageComposeViewController() = default;

bool MFMessageComposeViewController::canSendText()
{
    return settingOrYes(canSendTextKey);
}

std::vector<std::string> MFMessageComposeViewController::recipients() const
{
    // Numbers as the address book keeps them ("138 0000 0000") hold
    // blanks; read back from the field they would split into several.
    const std::string text = m_screen->recipients()->text();
    if (text == recipientsText(m_recipients))
        return m_recipients;
    return recipientsFromText(text);
}

void MFMessageComposeViewController::setRecipients(const std::vector<std::string>& recipients)
{
    m_recipients = recipients;
    m_screen->recipients()->setText(recipientsText(recipients));
}

std::string MFMessageComposeViewController::body() const
{
    return m_screen->body()->text();
}

void MFMessageComposeViewController::setBody(const std::string& body)
{
    m_screen->body()->setText(body);
}

void MFMessageComposeViewController::send()
{
    auto to = recipients();
    if (to.empty()) {
        askForRecipients();
        return;
    }
    Value message { ValueDictionary {} };
    message.set("recipients", textList(to));
    message.set("body", Value(body()));
    auto path = canSendText() ? writeOutboxMessage(World::current(), "sms", message) : std::nullopt;
    if (path)
        m_sentPath = *path;
    if (m_delegate)
        m_delegate->messageComposeViewControllerDidFinishWithResult(
            *this, path ? MessageComposeResultSent : MessageComposeResultFailed);
}

void MFMessageComposeViewController::cancel()
{
    if (m_delegate)
        m_delegate->messageComposeViewControllerDidFinishWithResult(*this, MessageComposeResultCancelled);
}

// The mail composer.

MFMailComposeViewController::MFMailComposeViewController()
    : m_screen(std::make_shared<ComposeScreen>(true))
{
    setUpBar(*m_screen, "新邮件", [this] { send(); }, [this] { cancel(); });
    pushViewController(m_screen, false);
}

MFMailComposeViewController::~MFMailComposeViewController() = default;

bool MFMailComposeViewController::canSendMail()
{
    return settingOrYes(canSendMailKey);
}

std::vector<std::string> MFMailComposeViewController::toRecipients() const
{
    return recipientsFromText(m_screen->recipients()->text());
}

void MFMailComposeViewController::setToRecipients(const std::vector<std::string>& recipients)
{
    m_screen->recipients()->setText(recipientsText(recipients));
}

std::string MFMailComposeViewController::subject() const
{
    return m_screen->subject()->text();
}

void MFMailComposeViewController::setSubject(const std::string& subject)
{
    m_screen->subject()->setText(subject);
    m_screen->setTitle(subject.empty() ? "新邮件" : subject);
}

void MFMailComposeViewController::setMessageBody(const std::string& body, bool isHTML)
{
    m_body = body;
    m_isHTML = isHTML;
    if (!isHTML) {
        m_screen->body()->setText(body);
        return;
    }
    std::string shown;
    for (const auto& block : parseHtmlPage(body, {}).blocks)
        shown += (shown.empty() ? "" : "\n") + block.text;
    m_screen->body()->setText(shown);
    // The HTML is sent as written; its text is shown, not edited.
    m_screen->body()->setEditable(false);
}

void MFMailComposeViewController::addAttachmentData(Bytes data, const std::string& mimeType, const std::string& fileName)
{
    m_attachments.push_back({ std::move(data), mimeType, fileName });
    std::vector<std::string> names;
    for (const auto& attachment : m_attachments)
        names.push_back(attachment.fileName);
    m_screen->setAttachmentNames(names);
}

std::optional<std::string> MFMailComposeViewController::store(const char* kind, std::optional<NSError>& error)
{
    World& world = World::current();
    std::string body = m_isHTML ? m_body : m_screen->body()->text();
    Value message { ValueDictionary {} };
    message.set("recipients", textList(toRecipients()));
    message.set("subject", Value(subject()));
    message.set("body", Value(body));
    message.set("isHTML", Value(m_isHTML));
    // The attachments go first, so that the message never names a file
    // that is not there; their folder is named after the message.
    std::string folder = stringByAppendingPathComponent(outboxFolder(world),
        formatString("%@-%lld.attachments", kind, static_cast<long long>(world.clock().now() * 1000)));
    ValueArray attachments;
    m_attachmentPaths.clear();
    std::set<std::string> taken;
    for (std::size_t i = 0; i < m_attachments.size(); ++i) {
        const auto& attachment = m_attachments[i];
        std::string path
            = stringByAppendingPathComponent(folder, unusedFileName(safeFileName(attachment.fileName, i), taken));
        if (!NSFileManager().createDirectoryAtPath(folder, true) || !writeToFile(attachment.data, path, true)) {
            error = NSError(kMessageDomain, 1, "The attachment could not be written.");
            return std::nullopt;
        }
        Value item { ValueDictionary {} };
        item.set("mimeType", Value(attachment.mimeType));
        item.set("fileName", Value(attachment.fileName));
        item.set("path", Value(path));
        m_attachmentPaths.push_back(path);
        attachments.push_back(std::move(item));
    }
    message.set("attachments", Value(std::move(attachments)));
    auto path = writeOutboxMessage(world, kind, message);
    if (!path)
        error = NSError(kMessageDomain, 1, "The mail could not be written to the Outbox.");
    return path;
}

void MFMailComposeViewController::send()
{
    if (toRecipients().empty()) {
        askForRecipients();
        return;
    }
    std::optional<NSError> error;
    std::optional<std::string> path;
    if (canSendMail())
        path = store("mail", error);
    else
        error = NSError(kMessageDomain, 2, "No mail account is set up.");
    if (path) {
        m_sentPath = *path;
        handOff(*path);
    }
    finish(path ? MFMailComposeResultSent : MFMailComposeResultFailed, error);
}

void MFMailComposeViewController::cancel()
{
    auto weak = std::weak_ptr<UIViewController>(shared_from_this());
    auto sheet = AnswerActionSheet::initWithTitle("", "取消", "删除草稿", { "存储草稿" }, [this, weak](int index) {
        if (weak.expired() || index == 2)
            return;
        if (index == 0) {
            finish(MFMailComposeResultCancelled, std::nullopt);
            return;
        }
        std::optional<NSError> error;
        auto path = store("draft", error);
        finish(path ? MFMailComposeResultSaved : MFMailComposeResultFailed, error);
    });
    sheet->showInView(*view());
}

void MFMailComposeViewController::finish(MFMailComposeResult result, const std::optional<NSError>& error)
{
    if (m_delegate)
        m_delegate->mailComposeControllerDidFinishWithResult(*this, result, error);
}

void MFMailComposeViewController::handOff(const std::string& path) const
{
    Value handler = NSUserDefaults::standardUserDefaults().objectForKey(mailHandlerKey);
    std::string program = handler.isNil() ? defaultMailHandler : stringByTrimmingWhitespace(handler.stringValue());
    if (program.empty())
        return;
    // The mail program gets the text the screen shows; the HTML stays in
    // the Outbox file.
    std::vector<std::string> arguments { program, "--utf8", "--subject", subject(), "--body", m_screen->body()->text() };
    for (const auto& attachment : m_attachmentPaths)
        arguments.insert(arguments.end(), { "--attach", attachment });
    // An address that starts with "-" would be read as an option: it stays
    // in the Outbox file but is not handed on.
    for (const auto& recipient : toRecipients()) {
        if (recipient.front() != '-')
            arguments.push_back(recipient);
    }
    if (!launchProgram(arguments))
        NSLog("mail: %@ could not be started; the mail is in %@", program, path);
}

}
