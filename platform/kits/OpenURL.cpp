#include "platform/kits/OpenURL.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/foundation/Text.h"
#include "platform/kits/KitFiles.h"
#include "platform/ui/AnswerAlerts.h"
#include "platform/ui/UIAlertView.h"

#include <set>

namespace daymark {

namespace {

std::string asciiLowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An address list as a mail link carries it: each address percent-encoded
// but for its "@", so that no "?", "&", "," or ";" inside one can start a
// field or another address in the mail program's reading.
std::string encodedAddresses(const std::string& decoded)
{
    std::string out;
    for (const auto& part : componentsSeparatedByString(decoded, ",")) {
        const std::string address = stringByTrimmingWhitespace(part);
        if (address.empty())
            continue;
        std::string encoded = percentEncode(address);
        for (std::size_t at = encoded.find("%40"); at != std::string::npos; at = encoded.find("%40", at + 1))
            encoded.replace(at, 3, "@");
        out += (out.empty() ? "" : ",") + encoded;
    }
    return out;
}

// A "mailto:" link as it leaves the program: rebuilt from its decoded
// recipients, subject and body, every value encoded anew. Other fields go
// (some mail programs take "attach=" and would attach a file of this
// machine, a key or a password file, to the mail), as does a fragment, and
// nothing of the link passes as it came: a field hidden in a value behind
// a ";" or an escaped "?" stays part of that value. std::nullopt when the
// link's recipients do not decode.
std::optional<std::string> rebuiltMailLink(const std::string& url)
{
    std::string link = url.substr(0, url.find('#'));
    link.erase(0, link.find(':') + 1);
    // "mailto://a@b" is a common slip: no address starts with "//".
    if (link.rfind("//", 0) == 0)
        link.erase(0, 2);
    const std::size_t question = link.find('?');
    const auto recipients = percentDecode(link.substr(0, question));
    if (!recipients)
        return std::nullopt;
    std::string rebuilt = "mailto:" + encodedAddresses(*recipients);
    if (question == std::string::npos)
        return rebuilt;
    static const std::set<std::string> addressFields { "to", "cc", "bcc" };
    static const std::set<std::string> textFields { "subject", "body" };
    char separator = '?';
    for (const auto& field : componentsSeparatedByString(link.substr(question + 1), "&")) {
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos)
            continue;
        const auto decodedName = percentDecode(field.substr(0, equals));
        const auto value = percentDecode(field.substr(equals + 1));
        if (!decodedName || !value)
            continue;
        const std::string name = asciiLowercase(*decodedName);
        std::string encoded;
        if (addressFields.count(name))
            encoded = encodedAddresses(*value);
        else if (textFields.count(name))
            encoded = percentEncode(*value);
        else
            continue;
        rebuilt += separator + name + "=" + encoded;
        separator = '&';
    }
    return rebuilt;
}

bool isMailLink(const std::string& url)
{
    auto parsed = NSURL::URLWithString(url);
    return parsed && asciiLowercase(parsed->scheme()) == "mailto";
}

// What leaves for the desktop: a mail link rebuilt, any other link as it is.
std::optional<std::string> handedOverForm(const std::string& url)
{
    return isMailLink(url) ? rebuiltMailLink(url) : std::optional<std::string>(url);
}

}

URLOpener::URLOpener(World&)
{
}

URLOpener& URLOpener::shared()
{
    return World::current().service<URLOpener>();
}

bool URLOpener::canOpenURL(const std::string& text) const
{
    // The phone's store links ("itms:", "itms-apps:") have no program here.
    static const std::set<std::string> schemes { "tel", "sms", "mailto", "http", "https" };
    auto url = NSURL::URLWithString(text);
    return url && schemes.count(url->scheme()) > 0 && handedOverForm(text);
}

bool URLOpener::openURL(const std::string& link)
{
    const auto form = handedOverForm(link);
    if (!form || !canOpenURL(link))
        return false;
    // The user is asked about what leaves, not about what was asked for.
    const std::string url = *form;
    Confirmation confirmation;
    {
        std::lock_guard lock(m_mutex);
        confirmation = m_confirmation;
    }
    if (!confirmation) {
        handOffTelling(url);
        return true;
    }
    confirmation(url, [this, url](bool open) {
        if (open)
            handOffTelling(url);
    });
    return true;
}

bool URLOpener::openConfirmedURL(const std::string& url)
{
    const auto form = handedOverForm(url);
    if (!form || !canOpenURL(url))
        return false;
    handOffTelling(*form);
    return true;
}

void URLOpener::handOffTelling(const std::string& url)
{
    // Read now: the alert names the program that was asked, even if the
    // setting changes while it runs.
    const std::string program = openerProgram();
    auto tell = [program, url](OpenFailure failure) {
        UIAlertView::initWithTitle(openFailedTitle, openFailureMessage(failure, program, url), nullptr, "确定")->show();
    };
    const bool started = handOff(url, [tell](bool opened) {
        if (!opened)
            tell(OpenFailure::OpenerFailed);
    });
    if (!started)
        tell(OpenFailure::NoOpener);
}

std::string URLOpener::openFailureMessage(OpenFailure failure, const std::string& program, const std::string& url)
{
    // A file is named by its path, where it stays to be opened by hand; a
    // link as it is (a telephone number, a page's address).
    auto parsed = NSURL::URLWithString(url);
    const auto path = parsed && parsed->scheme() == "file" ? percentDecode(parsed->path()) : std::nullopt;
    const std::string what = path ? "文件" : "链接";
    const std::string why = failure == OpenFailure::NoOpener
        ? formatString("没有找到打开%@的程序“%@”", what, program)
        : formatString("“%@”没能打开这个%@，可能没有能打开它的程序", program, what);
    return why + "。" + (path ? "文件已保存在：" + *path : "链接：" + url);
}

URLOpener::Confirmation alertConfirmation()
{
    return [](const std::string& url, std::function<void(bool open)> decide) {
        AnswerAlertView::initWithTitle("打开链接", formatString("要离开Daymark并打开“%@”吗？", url), "取消", { "打开" },
            [decide = std::move(decide)](int index) { decide(index == 1); })
            ->show();
    };
}

void URLOpener::setConfirmation(Confirmation confirmation)
{
    std::lock_guard lock(m_mutex);
    m_confirmation = std::move(confirmation);
}

bool URLOpener::openDocument(const std::string& fileURL)
{
    auto url = NSURL::URLWithString(fileURL);
    if (!url || url->scheme() != "file" || !url->host().empty())
        return false;
    auto path = percentDecode(url->path());
    bool isDirectory = false;
    if (!path || !NSFileManager().fileExistsAtPath(*path, isDirectory) || isDirectory)
        return false;
    handOffTelling(fileURL);
    return true;
}

std::string URLOpener::openerProgram()
{
    Value setting = NSUserDefaults::standardUserDefaults().objectForKey(openerProgramKey);
    std::string program = setting.isText() ? stringByTrimmingWhitespace(*setting.text()) : std::string();
    return program.empty() ? defaultOpenerProgram : program;
}

bool URLOpener::handOff(const std::string& url, Finished finished)
{
    // The URL was checked to start with a known scheme (or to be a file's),
    // so the opener cannot take it for an option.
    return launchWatchedProgram({ openerProgram(), url }, std::move(finished));
}

bool RecordingURLOpener::handOff(const std::string& url, Finished)
{
    std::lock_guard lock(m_recordMutex);
    m_opened.push_back(url);
    return true;
}

std::vector<std::string> RecordingURLOpener::openedURLs() const
{
    std::lock_guard lock(m_recordMutex);
    return m_opened;
}

}
