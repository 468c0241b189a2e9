#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class World;

// Opening URLs in other programs (UIApplication's openURL: and
// canOpenURL:): "tel:", "sms:", "mailto:", "http:" and "https:". A
// "mailto:" link is rebuilt from its decoded recipients, subject and body
// (to, cc, bcc, subject, body), every value encoded anew: no other field of
// it reaches the mail program. The app hands them to xdg-open; tests
// install a RecordingURLOpener. A hand-off that fails,
// a link's as a file's, is told to the user in one alert, "无法打开", with
// why and what could not be opened, so that it can still be opened by hand.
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
    // False when the URL is not one that can be opened; true when it went
    // to the confirmation or was handed over (a hand-off that fails is
    // told). Call on the main thread.
    bool openURL(const std::string& url);

    void setConfirmation(Confirmation confirmation);
    // For a URL the user has confirmed already (the web view asks on its
    // own): checked and handed over without asking again.
    bool openConfirmedURL(const std::string& url);

    // Hands a "file:" URL of an existing file to the desktop's program for
    // it, without the confirmation (the caller's menu asked already);
    // false for anything else. Call on the main thread.
    bool openDocument(const std::string& fileURL);

    // The alert of a failed hand-off: the opener program is missing, or it
    // ran and failed (for want of a program for the file's type or the
    // link's scheme). Its message names the program and what could not be
    // opened.
    static constexpr const char* openFailedTitle = "无法打开";
    enum class OpenFailure { NoOpener, OpenerFailed };
    static std::string openFailureMessage(OpenFailure failure, const std::string& program, const std::string& url);

    // The user default that names the program URLs and files are handed to
    // (a program name or path, no arguments); "xdg-open" without it.
    static constexpr const char* openerProgramKey = "url_opener";
    static constexpr const char* defaultOpenerProgram = "xdg-open";
    static std::string openerProgram();

protected:
    URLOpener() = default;
    // Hands a checked URL to the desktop; false when the opener could not
    // be started. Once it has ended, `finished` hears on the main thread
    // whether it succeeded.
    using Finished = std::function<void(bool opened)>;
    virtual bool handOff(const std::string& url, Finished finished);

private:
    // Hands the URL over and tells the user when that fails.
    void handOffTelling(const std::string& url);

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
    // Recorded as handed over; the opener's end is never heard.
    bool handOff(const std::string& url, Finished finished) override;

private:
    mutable std::mutex m_recordMutex;
    std::vector<std::string> m_opened;
};

}
