/*
 * Turns a bar item's properties into the button that a bar shows, and keeps that button in step
 * with later changes. The factories only fill in fields; barView builds the button on first
 * request and keeps it. From then on each setter defined here stores its value and calls
 * updateBarView, which copies the item's state to the button, sizes it again and asks the bar for
 * a new layout. A tap comes back through the button's target to trigger.
 */
#include "platform/ui/UIBarButtonItem.h"

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace daymark {

namespace {

const char* systemTitle(UIBarButtonSystemItem item)
{
    switch (item) {
    case UIBarButtonSystemItem::Done:
        return "完成";
    case UIBarButtonSystemItem::Cancel:
        return "取消";
    case UIBarButtonSystemItem::Edit:
        return "编辑";
    case UIBarButtonSystemItem::Save:
        return "存储";
    case UIBarButtonSystemItem::Add:
        return "+";
    // None and the two space kinds end up here; barView makes no button for a space.
    default:
        return "";
    }
}

}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitle(std::string title, UIBarButtonItemStyle style, Action action)
{
    auto item = std::make_shared<UIBarButtonItem>();
    item->m_title = std::move(title);
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithImage(
    std::shared_ptr<const UIImage> image, UIBarButtonItemStyle style, Action action)
{
    auto item = std::make_shared<UIBarButtonItem>();
    item->m_image = std::move(image);
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem systemItem, Action action)
{
    auto item = std::make_shared<UIBarButtonItem>();
    item->m_systemItem = systemItem;
    item->m_title = systemTitle(systemItem);
    // Done is the one system item with its own style, which barView shows as a bold title.
    item->m_style = systemItem == UIBarButtonSystemItem::Done ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithCustomView(std::shared_ptr<UIView> view)
{
    auto item = std::make_shared<UIBarButtonItem>();
    item->m_customView = std::move(view);
    return item;
}

void UIBarButtonItem::trigger()
{
    // An empty action has to be skipped, since calling an empty std::function throws.
    if (m_enabled && m_action)
        m_action(*this);
}

std::shared_ptr<UIView> UIBarButtonItem::barView()
{
    // A space made from a system item has no custom view, so this returns null for it. A custom
    // view is handed out as it is and never stored in m_barView, so updateBarView leaves it alone.
    if (m_customView || isSpace())
        return m_customView;
    if (m_barView)
        return m_barView;
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColor(UIColor::lightGrayColor(), UIControlStateHighlighted);
    button->titleLabel()->setFont(m_style == UIBarButtonItemStyle::Done ? UIFont::boldSystemFontOfSize(13)
                                                                        : UIFont::systemFontOfSize(13));
    if (m_style != UIBarButtonItemStyle::Plain)
        button->layer().setCornerRadius(5);
    // The item owns the button and the button owns this closure, so a strong reference here would
    // be a cycle that keeps both alive. The lock also holds the item for as long as its action
    // runs.
    std::weak_ptr<UIBarButtonItem> weak = weak_from_this();
    button->addTarget(this, [weak](UIControl&) {
        if (auto item = weak.lock())
            item->trigger();
    }, UIControlEventTouchUpInside);
    // The button must be stored first, because updateBarView works on m_barView and returns early
    // while it is null.
    m_barView = button;
    updateBarView();
    return button;
}

void UIBarButtonItem::updateBarView()
{
    auto button = std::dynamic_pointer_cast<UIButton>(m_barView);
    // Before the first barView call there is nothing to update; the values wait in the fields
    // until the button is built.
    if (!button)
        return;
    button->setTitle(m_title, UIControlStateNormal);
    button->setImage(m_image, UIControlStateNormal);
    button->setEnabled(m_enabled);
    // Bars take their title colour from the skin, which has no disabled
    // shade: a disabled item dims its title as disabled labels do.
    button->titleLabel()->setEnabled(m_enabled);
    button->setTag(m_tag);
    if (m_style != UIBarButtonItemStyle::Plain)
        // A shade darker than the bar, not lighter: the white title keeps
        // its contrast on the button.
        button->setBackgroundColor(m_tintColor ? m_tintColor : UIColor::colorWithWhite(0, 0.2));
    // The old frame is kept for its origin, so that sizing does not move the button within its
    // bar; only width and height are replaced.
    CGRect frame = button->frame();
    button->sizeToFit();
    CGSize fitted = button->frame().size;
    // A positive width wins over the measured one. A fitted width of 40 gives 56 with the padding,
    // while a set width of 80 stays 80.
    frame.size.width = m_width > 0 ? m_width : fitted.width + 16;
    frame.size.height = 30;
    button->setFrame(frame);
    button->setNeedsDisplay();
    // The button has no superview until a bar has taken it in.
    if (UIView* bar = button->superview())
        bar->setNeedsLayout();
}

void UIBarButtonItem::setTitle(std::string title)
{
    m_title = std::move(title);
    updateBarView();
}

void UIBarButtonItem::setImage(std::shared_ptr<const UIImage> image)
{
    m_image = std::move(image);
    updateBarView();
}

void UIBarButtonItem::setWidth(CGFloat width)
{
    m_width = width;
    updateBarView();
}

void UIBarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    updateBarView();
}

void UIBarButtonItem::setTintColor(std::shared_ptr<UIColor> color)
{
    m_tintColor = std::move(color);
    updateBarView();
}

}
