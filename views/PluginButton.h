#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIButton.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace daymark {

// The button of one plug-ins bar entry: it keeps the entry ("plugin",
// "showIcon", "count"), draws its icon aspect-fit and shows a number badge
// near its top right corner for counts of 1 and more. A tap on the badge is
// a tap on the button.
class PluginButton : public UIButton {
public:
    // The badge is found among the button's subviews by this tag.
    static constexpr std::int32_t badgeTag = 8401;
    // Where the badge's centre sits, from the button's top left corner.
    static constexpr CGPoint badgeCentre { 34, 5 };

    explicit PluginButton(const CGRect& frame);

    const ValueDictionary& pluginParams() const { return m_pluginParams; }
    void setPluginParams(ValueDictionary params) { m_pluginParams = std::move(params); }
    std::int32_t badgeNum() const { return m_badgeNum; }
    // Stores the number and shows, keeps or removes the badge.
    void setBadgeNum(std::int32_t number);
    void reloadBadgeNum();
    // The badge while it shows, else nullptr.
    std::shared_ptr<UIButton> badge() const;
    // The badge image of a number: "plugins_bar_badge_1.png" up to 9, "_2"
    // up to 99, "_3" up to 999, none from 1000 on.
    static std::string badgeImageName(std::int32_t number);
    // What both the button and its badge run when tapped.
    void setTapAction(std::function<void(PluginButton&)> action);
    void badgeVwTapped();

private:
    ValueDictionary m_pluginParams;
    std::int32_t m_badgeNum { 0 };
    std::function<void(PluginButton&)> m_tapAction;
};

}
