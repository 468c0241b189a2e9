/*
 * Sends a text to WeChat when the installed app can take it, and otherwise puts up an alert that
 * leads to the install page. The alert reports its button back here through a plain delegate
 * pointer, so that pointer is cleared when this manager goes or replaces the alert with a new one.
 */
#include "social/SNSShareManager.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/World.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/WeChat.h"

namespace daymark {

SNSShareManager::SNSShareManager(World&) { }

SNSShareManager::~SNSShareManager()
{
    if (m_alert)
        m_alert->setDelegate(nullptr);
}

SNSShareManager& SNSShareManager::shareManager() { return World::current().service<SNSShareManager>(); }

void SNSShareManager::shareToWeChat(const std::string& text)
{
    if (WXApi::isWXAppInstalled() && WXApi::isWXAppSupportApi()) {
        auto* app = DaymarkAppDelegate::shared();
        if (app && app->waitWXSendRsp()) {
            // WeChat asked for content; the text is its answer, once.
            app->setWaitWXSendRsp(false);
            WXApi::sendResp(GetMessageFromWXResp { true, text });
        } else {
            WXApi::sendReq(SendMessageToWXReq { true, text, 0 });
        }
        return;
    }
    // Here at least one of the two checks failed; an installed app therefore means a version that
    // is too old.
    const bool missing = !WXApi::isWXAppInstalled();
    if (m_alert)
        m_alert->setDelegate(nullptr);
    m_alert = UIAlertView::initWithTitle(NSLocalizedString("Warning", ""),
        missing ? "您还未安装微信，请安装后进行分享。" : "您的微信版本太旧，请升级后进行分享。", this,
        missing ? "去安装" : "去升级", { NSLocalizedString("Cancel", "") });
    m_alert->setTag(kWeChatAlertTag);
    m_alert->show();
}

void SNSShareManager::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() == kWeChatAlertTag && buttonIndex == 0)
        URLOpener::shared().openURL(WXApi::getWXAppInstallUrl());
}

}
