#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIButton.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace daymark {

class UILabel;

// The button of one plug-ins bar entry: it keeps the entry ("plugin",
// "showIcon", "count"), draws its icon aspect-fit and shows a small number
// badge at its top right for counts of 1 and more. A tap on the badge is a
// tap on the button.
class PluginButton : public UIButton {
public:
    explicit PluginButton(const CGRect& frame);

    const ValueDictionary& pluginParams() const { return m_pluginParams; }
    void setPluginParams(ValueDictionary params) { m_pluginParams = std::move(params); }
    std::int32_t badgeNum() const { return m_badgeNum; }
    void setBadgeNum(std::int32_t number);
    // The badge while it shows, else nullptr.
    const std::shared_ptr<UIButton>& badge() const { return m_badge; }
    // What both the button and its badge run when tapped.
    void setTapAction(std::function<void(PluginButton&)> action);

private:
    ValueDictionary m_pluginParams;
    std::int32_t m_badgeNum { 0 };
    std::shared_ptr<UIButton> m_badge;
    std::function<void(PluginButton&)> m_tapAction;
};

}
