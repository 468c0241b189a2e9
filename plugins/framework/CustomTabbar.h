#pragma once

#include "platform/ui/UIControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class CustomTabbar;
class UIButton;
class UIImageView;

class CustomTabbarDelegate {
public:
    virtual ~CustomTabbarDelegate() = default;
    virtual void selectedTabHasChanged(CustomTabbar& tabbar) { (void)tabbar; }
};

// A row of tab buttons side by side on one skinned background image that
// shows which tab is selected ("Switch/tabbar_<count>_<selected>.png").
// The selected tab's title is white, the others take the skin's colour.
class CustomTabbar : public UIControl {
public:
    // Tab button i carries the tag firstTabTag + i.
    static constexpr std::int32_t firstTabTag = 1870;

    // Tab 0 is selected without telling the delegate.
    CustomTabbar(const CGRect& frame, std::vector<std::string> titleArr);

    void setTabTitle(const std::string& title, int index);
    std::int32_t getSelectedTab() const { return m_selectedTab; }
    // Selects the tab, redraws and tells the delegate, also when it is the
    // selected one already.
    void setSelectedTab(std::int32_t index);
    // Not owned; the owner clears it before it goes.
    CustomTabbarDelegate* delegate() const { return m_delegate; }
    void setDelegate(CustomTabbarDelegate* delegate) { m_delegate = delegate; }
    const std::vector<std::string>& titleArr() const { return m_titleArr; }
    std::shared_ptr<UIButton> tabButton(int index) const;
    const std::shared_ptr<UIImageView>& bgImgVw() const { return m_bgImgVw; }

private:
    void titleBtnTouchDown(UIButton& button);
    void setUpUserInterface(std::int32_t index);
    void tellDelegate();

    std::int32_t m_selectedTab { 0 };
    std::shared_ptr<UIImageView> m_bgImgVw;
    CustomTabbarDelegate* m_delegate { nullptr };
    std::vector<std::string> m_titleArr;
};

}
