/*
 * Draws a centred row of dots and turns a tap beside the current dot into a step of one page.
 * dotRects() supplies the places for both drawing and taps, so the two agree. The setters bring
 * numbers into range and ask for a redraw, but only touchesEnded() sends ValueChanged.
 */
#include "platform/ui/UIPageControl.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UITouch.h"

#include <algorithm>

namespace daymark {

UIPageControl::UIPageControl(const CGRect& frame)
    : UIControl(frame)
{
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void UIPageControl::setNumberOfPages(int pages)
{
    m_numberOfPages = std::max(0, pages);
    // Brings the current page back into the new range: on page 4 of 5, a change to 3 pages moves
    // it to page 2.
    setCurrentPage(m_currentPage);
    setNeedsDisplay();
}

void UIPageControl::setCurrentPage(int page)
{
    // With no pages the last index would be -1, and std::clamp needs its upper bound not to be
    // below its lower one; the page is then 0.
    m_currentPage = std::clamp(page, 0, std::max(0, m_numberOfPages - 1));
    setNeedsDisplay();
}

void UIPageControl::setHidesForSinglePage(bool hides)
{
    m_hidesForSinglePage = hides;
    setNeedsDisplay();
}

void UIPageControl::setDotDiameter(CGFloat diameter)
{
    m_dotDiameter = std::max<CGFloat>(0, diameter);
    setNeedsDisplay();
}

void UIPageControl::setDotSpacing(CGFloat spacing)
{
    m_dotSpacing = std::max<CGFloat>(0, spacing);
    setNeedsDisplay();
}

void UIPageControl::setPageIndicatorTintColor(std::shared_ptr<UIColor> color)
{
    m_dotColor = std::move(color);
    setNeedsDisplay();
}

void UIPageControl::setCurrentPageIndicatorTintColor(std::shared_ptr<UIColor> color)
{
    m_currentDotColor = std::move(color);
    setNeedsDisplay();
}

CGSize UIPageControl::sizeForNumberOfPages(int pages) const
{
    pages = std::max(0, pages);
    // Gaps lie only between dots: 5 pages at the default sizes take 5 * 7 + 4 * 9 = 71.
    CGFloat width = pages * m_dotDiameter + std::max(0, pages - 1) * m_dotSpacing;
    return { width, std::max<CGFloat>(36, m_dotDiameter) };
}

std::vector<CGRect> UIPageControl::dotRects() const
{
    std::vector<CGRect> out;
    if (m_numberOfPages == 0 || (m_hidesForSinglePage && m_numberOfPages == 1))
        return out;
    CGRect b = bounds();
    CGFloat width = sizeForNumberOfPages(m_numberOfPages).width;
    CGFloat x = b.origin.x + (b.size.width - width) / 2;
    CGFloat y = b.origin.y + (b.size.height - m_dotDiameter) / 2;
    for (int i = 0; i < m_numberOfPages; ++i)
        out.push_back(CGRectMake(x + i * (m_dotDiameter + m_dotSpacing), y, m_dotDiameter, m_dotDiameter));
    return out;
}

void UIPageControl::drawRect(const CGRect&)
{
    GraphicsContext* c = UIGraphicsGetCurrentContext();
    if (!c)
        return;
    auto dots = dotRects();
    for (std::size_t i = 0; i < dots.size(); ++i) {
        c->setFillColorWithColor(int(i) == m_currentPage ? m_currentDotColor : m_dotColor);
        c->fillEllipseInRect(dots[i]);
    }
}

void UIPageControl::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    // Read first, as the base class may end the tracking in its own touchesEnded().
    bool tracking = isTracking();
    UIControl::touchesEnded(touches, event);
    auto dots = dotRects();
    if (!tracking || touches.empty() || dots.empty())
        return;
    CGPoint p = touches.front()->locationInView(this);
    if (!pointInside(p, event))
        return;
    const CGRect& current = dots[std::size_t(m_currentPage)];
    // However far from the dot the tap lands, the page moves by one.
    int page = p.x < current.origin.x ? m_currentPage - 1 : p.x > CGRectGetMaxX(current) ? m_currentPage + 1 : m_currentPage;
    page = std::clamp(page, 0, m_numberOfPages - 1);
    if (page == m_currentPage)
        return;
    // Set before the event goes out, so that its receivers read the new page.
    setCurrentPage(page);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

}
