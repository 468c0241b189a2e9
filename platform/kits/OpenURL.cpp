#include "platform/kits/OpenURL.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/foundation/Text.h"
#include "platform/kits/KitFiles.h"
#include "platform/ui/AnswerAlerts.h"

#include <set>

namespace daymark {

URLOpener::URLOpener(World&)
{
}

URLOpener& URLOpener::shared()
{
    return World::current().service<URLOpener>();
}

bool URLOpener::canOpenURL(const std::string& text) const
{
    static const std::set<std::string> schemes { "tel", "sms", "mailto", "http", "https", "itms", "itms-apps",
        "itms-services" };
    auto url = NSURL::URLWithString(text);
    return url && schemes.count(url->scheme()) > 0;
}

bool URLOpener::openURL(const std::string& url)
{
    if (!canOpenURL(url))
        return false;
    Confirmation confirmation;
    {
        std::lock_guard lock(m_mutex);
        confirmation = m_confirmation;
    }
    if (!confirmation)
        return handOff(url);
    confirmation(url, [this, url](bool open) {
        if (open)
            handOff(url);
    });
    return true;
}

bool URLOpener::openConfirmedURL(const std::string& url)
{
    return canOpenURL(url) && handOff(url);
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

bool URLOpener::openDocument(const std::string& fileURL, Finished finished)
{
    auto url = NSURL::URLWithString(fileURL);
    if (!url || url->scheme() != "file" || !url->host().empty())
        return false;
    auto path = percentDecode(url->path());
    bool isDirectory = false;
    if (!path || !NSFileManager().fileExistsAtPath(*path, isDirectory) || isDirectory)
        return false;
    return handOffDocument(fileURL, std::move(finished));
}

std::string URLOpener::openerProgram()
{
    Value setting = NSUserDefaults::standardUserDefaults().objectForKey(openerProgramKey);
    std::string program = setting.isText() ? stringByTrimmingWhitespace(*setting.text()) : std::string();
    return program.empty() ? defaultOpenerProgram : program;
}

bool URLOpener::handOff(const std::string& url)
{
    // The URL was checked to start with a known scheme, so the opener
    // cannot take it for an option.
    return launchProgram({ openerProgram(), url });
}

bool URLOpener::handOffDocument(const std::string& url, Finished finished)
{
    return launchWatchedProgram({ openerProgram(), url }, std::move(finished));
}

bool RecordingURLOpener::handOff(const std::string& url)
{
    std::lock_guard lock(m_recordMutex);
    m_opened.push_back(url);
    return true;
}

bool RecordingURLOpener::handOffDocument(const std::string& url, Finished)
{
    return handOff(url);
}

std::vector<std::string> RecordingURLOpener::openedURLs() const
{
    std::lock_guard lock(m_recordMutex);
    return m_opened;
}

}
