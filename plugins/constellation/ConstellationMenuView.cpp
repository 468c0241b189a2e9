/*
 * Puts a dimmed, tappable layer over the screen with two menu items on top. A tap on an item
 * reports its tag to the delegate and then closes the menu; a tap beside the items only closes it.
 * Closing fades the view and takes it out of its parent, and it runs once.
 */
#include "plugins/constellation/ConstellationMenuView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace daymark {

std::shared_ptr<ConstellationMenuView> ConstellationMenuView::loadFromNib(const CGRect& bounds)
{
    auto view = std::make_shared<ConstellationMenuView>(bounds);
    // Starts invisible; the caller adds the view and fades it in.
    view->setAlpha(0);
    return view;
}

ConstellationMenuView::ConstellationMenuView(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::clearColor());
    m_cancelControl = std::make_shared<UIButton>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    m_cancelControl->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    m_cancelControl->addTarget(
        this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    // Added before the items, so that they lie above it and receive their own taps.
    addSubview(m_cancelControl);

    // Under the more button at the header's right.
    const char* titles[2] = { "星座管理", "清除数据" };
    for (int tag = 0; tag < 2; ++tag) {
        auto item = std::make_shared<UIButton>(CGRectMake(frame.size.width - 130, 46 + tag * 40, 120, 40));
        item->setTag(tag);
        item->setBackgroundColor(UIColor::colorWithRed(40 / 255.0, 60 / 255.0, 80 / 255.0, 0.95));
        item->setTitle(titles[tag], UIControlStateNormal);
        item->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        item->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        item->addTarget(
            this, [this](UIControl& sender) { menuBtnTapped(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        addSubview(item);
        m_items[tag] = item;
    }
}

ConstellationMenuView::~ConstellationMenuView() = default;

// Taps during the fade are ignored, so one menu reports at most one choice.
void ConstellationMenuView::menuBtnTapped(UIButton& button)
{
    if (m_closing)
        return;
    if (m_delegate)
        m_delegate->selectedMenuAtIndex(button.tag());
    cancel();
}

void ConstellationMenuView::cancel()
{
    if (m_closing)
        return;
    m_closing = true;
    // Requires the menu to be owned by a shared_ptr, as loadFromNib makes it.
    auto self = shared_from_this();
    std::weak_ptr<UIView> weak = self;
    UIView::animateWithDuration(
        kFadeDuration, [self] { self->setAlpha(0); },
        [weak](bool) {
            if (auto shown = weak.lock())
                shown->removeFromSuperview();
        });
}

}
