#pragma once

#include "platform/ui/UIAlertView.h"

#include <memory>
#include <string>

namespace daymark {

class World;

// Shares text to WeChat: as the answer to a request WeChat is waiting on
// (the application delegate's waitWXSendRsp), else as a new message. When
// WeChat is missing or too old it says so in an alert whose first button
// opens WeChat's install page.
class SNSShareManager : public UIAlertViewDelegate {
public:
    static constexpr int kWeChatAlertTag = 1087;

    explicit SNSShareManager(World& world);
    ~SNSShareManager() override;

    // The one share manager of the current world.
    static SNSShareManager& shareManager();

    // Main thread.
    void shareToWeChat(const std::string& text);

    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_alert; }
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    std::shared_ptr<UIAlertView> m_alert;
};

}
