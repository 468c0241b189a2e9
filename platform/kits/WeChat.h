#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class World;

// The WeChat kit's messages.
struct SendMessageToWXReq {
    bool bText { false };
    std::string text;
    int scene { 0 };
};

struct GetMessageFromWXReq {
    std::string lang;
};

struct GetMessageFromWXResp {
    bool bText { false };
    std::string text;
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onReq(const GetMessageFromWXReq&) { }
};

// The bridge to WeChat. WeChat counts as installed only when the setting
// "wechat_handler" names a program; a message sent is written to the
// Outbox of the home and that program is started with the file's path.
// Tests install a RecordingWeChat.
class WeChatBridge {
public:
    static constexpr const char* handlerKey = "wechat_handler";
    static constexpr const char* installUrlKey = "wechat_install_url";
    // A placeholder like every other host; the real page is the user setting above.
    static constexpr const char* defaultInstallUrl = "https://wechat-install.daymark.invalid/";

    explicit WeChatBridge(World& world);
    virtual ~WeChatBridge() = default;

    virtual bool isInstalled() const;
    virtual bool supportsApi() const;
    // The Outbox file's path, or std::nullopt when nothing was sent.
    virtual std::optional<std::string> send(std::string_view kind, bool isText, const std::string& text);
    std::string installUrl() const;

protected:
    WeChatBridge() = default;

private:
    std::string handler() const;
    World* m_world { nullptr };
};

class RecordingWeChat final : public WeChatBridge {
public:
    struct Sent {
        std::string kind;  // "SendMessageToWXReq" or "GetMessageFromWXResp"
        bool isText { false };
        std::string text;
        bool operator==(const Sent&) const = default;
    };
    RecordingWeChat(bool installed, bool supported) : m_installed(installed), m_supported(supported) { }
    bool isInstalled() const override { return m_installed; }
    bool supportsApi() const override { return m_installed && m_supported; }
    std::optional<std::string> send(std::string_view kind, bool isText, const std::string& text) override;
    std::vector<Sent> sent() const;

private:
    bool m_installed;
    bool m_supported;
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

// The kit's call surface, over the current world's WeChatBridge.
struct WXApi {
    static bool isWXAppInstalled();
    static bool isWXAppSupportApi();
    static bool sendReq(const SendMessageToWXReq& request);
    static bool sendResp(const GetMessageFromWXResp& response);
    static std::string getWXAppInstallUrl();
    // "<scheme>://getmessage" (WeChat asking for content) reaches the
    // delegate's onReq; true when the URL was WeChat's.
    static bool handleOpenURL(std::string_view url, WXApiDelegate* delegate);
    // The URL scheme WeChat answers on: "wx" and the application id (the
    // setting "wechat_app_id").
    static std::string urlScheme();
};

}
