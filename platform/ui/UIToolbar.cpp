/*
 * Places the views of bar items in a row and paints the bar behind them. setItems fetches a view
 * for each item and adds it as a subview; layoutSubviews then measures the row in one pass and
 * positions it in a second. Both rely on m_items and m_views matching index for index.
 */
#include "platform/ui/UIToolbar.h"

#include "platform/graphics/GraphicsContext.h"

namespace daymark {

namespace {

constexpr CGFloat kEdge = 6;
constexpr CGFloat kItemGap = 10;

}

UIToolbar::UIToolbar(const CGRect& frame)
    : UIView(frame)
    , m_tintColor(UIColor::colorWithRed(0.43, 0.52, 0.64, 1))
{
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
}

void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool)
{
    for (auto& view : m_views) {
        // A view that has meanwhile moved to another superview is left where it is.
        if (view && view->superview() == this)
            view->removeFromSuperview();
    }
    m_items = std::move(items);
    m_views.clear();
    for (auto& item : m_items) {
        auto view = item ? item->barView() : nullptr;
        if (view)
            addSubview(view);
        // Items without a view, such as null ones, store a null pointer, which keeps the two lists
        // aligned.
        m_views.push_back(std::move(view));
    }
    setNeedsLayout();
}

void UIToolbar::setBarStyle(UIBarStyle style)
{
    m_barStyle = style;
    setNeedsDisplay();
}

void UIToolbar::setTintColor(std::shared_ptr<UIColor> color)
{
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

void UIToolbar::layoutSubviews()
{
    CGSize size = bounds().size;
    CGFloat used = 2 * kEdge;
    int flexible = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (!item)
            continue;
        if (item->systemItem() == UIBarButtonSystemItem::FlexibleSpace)
            ++flexible;
        else if (item->systemItem() == UIBarButtonSystemItem::FixedSpace)
            used += item->width();
        else if (m_views[i])
            used += m_views[i]->frame().size.width + kItemGap;
    }
    // At width 320 with two views 40 wide around one flexible space, 12 + 50 + 50 is used and the
    // share is 208. The views land at x 11 and 269, leaving 11 at either end. An overfull bar gets
    // a share of 0.
    CGFloat share = flexible > 0 ? std::max<CGFloat>(0, size.width - used) / flexible : 0;
    // Without flexible space the items keep to the left.
    CGFloat x = kEdge;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (!item)
            continue;
        if (item->systemItem() == UIBarButtonSystemItem::FlexibleSpace) {
            x += share;
            continue;
        }
        if (item->systemItem() == UIBarButtonSystemItem::FixedSpace) {
            x += item->width();
            continue;
        }
        auto& view = m_views[i];
        if (!view)
            continue;
        CGRect f = view->frame();
        f.origin = { x + kItemGap / 2, (size.height - f.size.height) / 2 };
        view->setFrame(f);
        x += f.size.width + kItemGap;
    }
}

void UIToolbar::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    // A background colour replaces the bar's own painting, which would otherwise cover it.
    if (!context || backgroundColor())
        return;
    if (m_barStyle == UIBarStyle::Default)
        context->setFillColorWithColor(m_tintColor->CGColor());
    else
        context->setGrayFillColor(0, m_barStyle == UIBarStyle::Black ? 1 : 0.6);
    context->fillRect(bounds());
}

}
