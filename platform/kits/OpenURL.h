#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class World;

// Opening URLs in other programs (UIApplication's openURL: and
// canOpenURL:): "tel:", "sms:", "mailto:", "http:", "https:" and the store
// links ("itms:", "itms-apps:", "itms-services:"). The app hands them to
// xdg-open; tests install a RecordingURLOpener.
class URLOpener {
public:
    // Asked before a URL leaves the program; answer through `decide`, at
    // once or later. The screens install one that shows a confirmation;
    // without one a URL opens directly.
    using Confirmation = std::function<void(const std::string& url, std::function<void(bool open)> decide)>;

    explicit URLOpener(World& world);
    virtual ~URLOpener() = default;

    static URLOpener& shared();

    // Whether the URL is well formed and of a scheme that can be opened.
    virtual bool canOpenURL(const std::string& url) const;
    // False when the URL cannot be opened; true when it went to the
    // confirmation or was handed over.
    bool openURL(const std::string& url);

    void setConfirmation(Confirmation confirmation);
    // For a URL the user has confirmed already (the web view asks on its
    // own): checked and handed over without asking again.
    bool openConfirmedURL(const std::string& url);

    // Hands a "file:" URL of an existing file to the desktop's program for
    // it, without the confirmation (the caller's menu asked already);
    // false for anything else or when the opener could not be started.
    // Once the opener has ended, `finished` hears on the main thread
    // whether it succeeded (it may fail for want of a program for the
    // file's type); call on the main thread.
    using Finished = std::function<void(bool opened)>;
    bool openDocument(const std::string& fileURL, Finished finished = {});

    // The user default that names the program URLs and files are handed to
    // (a program name or path, no arguments); "xdg-open" without it.
    static constexpr const char* openerProgramKey = "url_opener";
    static constexpr const char* defaultOpenerProgram = "xdg-open";
    static std::string openerProgram();

protected:
    URLOpener() = default;
    // Hands a checked URL to the desktop; false when that failed.
    virtual bool handOff(const std::string& url);
    // Hands a checked file URL to the desktop and watches how that ends.
    virtual bool handOffDocument(const std::string& url, Finished finished);

private:
    std::mutex m_mutex;
    Confirmation m_confirmation;
};

// The app's confirmation: an alert "打开链接" with the URL, "取消" and
// "打开".
URLOpener::Confirmation alertConfirmation();

class RecordingURLOpener final : public URLOpener {
public:
    std::vector<std::string> openedURLs() const;

protected:
    bool handOff(const std::string& url) override;
    // Recorded as handed over; the opener's end is never heard.
    bool handOffDocument(const std::string& url, Finished finished) override;

private:
    mutable std::mutex m_recordMutex;
    std::vector<std::string> m_opened;
};

}
