/*
 * Shows one navigation item at a time as a title or title view with a view on either side.
 * showItem clears the previous item's views, adopts the new ones and asks for layout;
 * layoutSubviews then places the sides first and gives the title what remains around the centre.
 * The text colour is kept by the bar and applied again for each item, because the side views
 * change with it.
 */
#include "platform/ui/UINavigationBar.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace daymark {

namespace {

constexpr CGFloat kSideMargin = 5;

}

UINavigationBar::UINavigationBar(const CGRect& frame)
    : UIView(frame)
    // Deep enough that the white title and bar button titles read on it
    // (at least 4.5:1).
    , m_tintColor(UIColor::colorWithRed(0.24, 0.33, 0.46, 1))
    , m_titleLabel(std::make_shared<UILabel>())
{
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(20));
    m_titleLabel->setTextColor(UIColor::whiteColor());
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    addSubview(m_titleLabel);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
}

void UINavigationBar::setTintColor(std::shared_ptr<UIColor> color)
{
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

void UINavigationBar::setTextColor(std::shared_ptr<UIColor> color)
{
    m_textColor = std::move(color);
    applyTextColor();
}

void UINavigationBar::applyTextColor()
{
    // Without a text colour of the bar's own, the title and buttons keep the colours they have.
    if (!m_textColor)
        return;
    m_titleLabel->setTextColor(m_textColor);
    for (const auto& view : { m_left, m_right }) {
        // Side views that are not buttons are left as they are.
        if (auto* button = dynamic_cast<UIButton*>(view.get()))
            button->setTitleColor(m_textColor, UIControlStateNormal);
    }
}

void UINavigationBar::showItem(const UINavigationItem& item, const std::string& backTitle, std::function<void()> goBack)
{
    // The loop goes over pointers to the members so that the reset empties the members themselves.
    // A view is removed only if this bar still holds it, since another parent may have taken it in
    // the meantime.
    for (auto* view : { &m_left, &m_right, &m_titleView }) {
        if (*view && (*view)->superview() == this)
            (*view)->removeFromSuperview();
        view->reset();
    }
    m_backItem.reset();
    m_titleLabel->setText(item.title);
    m_titleLabel->setHidden(item.titleView != nullptr);
    if (item.titleView) {
        m_titleView = item.titleView;
        addSubview(m_titleView);
    }
    // The item's own left button wins over a back button. An empty back title means there is
    // nothing to go back to, so none is made.
    if (item.leftBarButtonItem) {
        m_left = item.leftBarButtonItem->barView();
    } else if (!backTitle.empty() && !item.hidesBackButton) {
        m_backItem = item.backBarButtonItem ? item.backBarButtonItem
                                            : UIBarButtonItem::initWithTitle(backTitle, UIBarButtonItemStyle::Bordered, nullptr);
        // This replaces any action that a supplied back item had. goBack is captured by value
        // because the button is tapped long after this call returns.
        m_backItem->setAction([goBack](UIBarButtonItem&) {
            if (goBack)
                goBack();
        });
        m_left = m_backItem->barView();
    }
    if (item.rightBarButtonItem)
        m_right = item.rightBarButtonItem->barView();
    for (auto* view : { &m_left, &m_right }) {
        if (*view)
            addSubview(*view);
    }
    // Has to follow the choice of m_left and m_right, whose buttons it colours.
    applyTextColor();
    setNeedsLayout();
}

void UINavigationBar::layoutSubviews()
{
    CGSize size = bounds().size;
    // With 60 points of view on the left and 40 on the right of a 320-point bar, the edges become
    // 70 and 270. The title's half width is the smaller of 90 and 110, so it runs from 70 to 250
    // and stays centred. If a side view passes the middle, the half width is held at 0.
    CGFloat leftEdge = kSideMargin, rightEdge = size.width - kSideMargin;
    if (m_left) {
        CGRect f = m_left->frame();
        f.origin = { kSideMargin, (size.height - f.size.height) / 2 };
        m_left->setFrame(f);
        leftEdge = CGRectGetMaxX(f) + kSideMargin;
    }
    if (m_right) {
        CGRect f = m_right->frame();
        f.origin = { size.width - kSideMargin - f.size.width, (size.height - f.size.height) / 2 };
        m_right->setFrame(f);
        rightEdge = f.origin.x - kSideMargin;
    }
    // The title stays centred on the bar, as wide as both sides allow.
    CGFloat half = std::max<CGFloat>(0, std::min(size.width / 2 - leftEdge, rightEdge - size.width / 2));
    CGRect titleRect = CGRectMake(size.width / 2 - half, 0, half * 2, size.height);
    m_titleLabel->setFrame(titleRect);
    // A title view keeps its own size and is centred without regard to the side views.
    if (m_titleView) {
        CGRect f = m_titleView->frame();
        f.origin = { (size.width - f.size.width) / 2, (size.height - f.size.height) / 2 };
        m_titleView->setFrame(f);
    }
}

void UINavigationBar::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    // A background colour set on the bar takes the place of the tint.
    if (!context || backgroundColor())
        return;
    context->setFillColorWithColor(m_tintColor->CGColor());
    context->fillRect(bounds());
}

}
