/*
 * Lays out equal-width tab buttons over one background image and keeps picture, title colours and
 * selected index in step. A touch and setSelectedTab both go through setUpUserInterface, which
 * records the index and repaints, and then tellDelegate, so a delegate asking for the selected tab
 * already gets the new one. Buttons are not kept in fields but found again among the subviews by
 * tag.
 */
#include "plugins/framework/CustomTabbar.h"

#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"

namespace daymark {

CustomTabbar::CustomTabbar(const CGRect& frame, std::vector<std::string> titleArr)
    : UIControl(frame)
    , m_titleArr(std::move(titleArr))
{
    // Must exist before setUpUserInterface runs, which dereferences it, and is added first so that
    // the buttons lie above it.
    m_bgImgVw = std::make_shared<UIImageView>(bounds());
    addSubview(m_bgImgVw);
    const int count = static_cast<int>(m_titleArr.size());
    if (count > 0) {
        // A frame 320 wide with 4 titles gives tabs of 80, so button 2 starts at x 160 with tag
        // 1872.
        const CGFloat width = frame.size.width / count;
        for (int i = 0; i < count; ++i) {
            auto button = std::make_shared<UIButton>(CGRectMake(i * width, 0, width, frame.size.height));
            button->setTag(firstTabTag + i);
            button->setTitle(m_titleArr[static_cast<std::size_t>(i)], UIControlStateNormal);
            button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
            button->addTarget(this, [this](UIControl& sender) { titleBtnTouchDown(static_cast<UIButton&>(sender)); },
                UIControlEventTouchDown);
            addSubview(button);
        }
    }
    setUpUserInterface(0);
}

std::shared_ptr<UIButton> CustomTabbar::tabButton(int index) const
{
    for (const auto& view : subviews()) {
        if (view->tag() == firstTabTag + index)
            return std::dynamic_pointer_cast<UIButton>(view);
    }
    return nullptr;
}

void CustomTabbar::setTabTitle(const std::string& title, int index)
{
    if (index >= 0 && index < static_cast<int>(m_titleArr.size()))
        m_titleArr[static_cast<std::size_t>(index)] = title;
    if (auto button = tabButton(index))
        button->setTitle(title, UIControlStateNormal);
}

void CustomTabbar::setSelectedTab(std::int32_t index)
{
    setUpUserInterface(index);
    tellDelegate();
}

void CustomTabbar::titleBtnTouchDown(UIButton& button)
{
    const std::int32_t index = button.tag() - firstTabTag;
    // A touch on the selected tab is dropped, unlike setSelectedTab, which would tell the delegate
    // again.
    if (index == m_selectedTab)
        return;
    setUpUserInterface(index);
    tellDelegate();
}

void CustomTabbar::setUpUserInterface(std::int32_t index)
{
    m_selectedTab = index;
    const int count = static_cast<int>(m_titleArr.size());
    // Three tabs with the middle one selected ask for "Switch/tabbar_3_1.png".
    m_bgImgVw->setImage(SkinManager::skinImage(formatString("Switch/tabbar_%d_%d.png", count, index)));
    for (int i = 0; i < count; ++i) {
        if (auto button = tabButton(i))
            button->setTitleColor(i == index ? UIColor::whiteColor() : SkinManager::customSwitchOnTextColor(), UIControlStateNormal);
    }
    setNeedsDisplay();
}

void CustomTabbar::tellDelegate()
{
    if (m_delegate)
        m_delegate->selectedTabHasChanged(*this);
}

}
