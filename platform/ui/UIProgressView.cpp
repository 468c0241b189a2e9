/*
 * Paints a rounded track and, over it, a fill whose width follows the stored progress; setProgress
 * stores the value and asks for the redraw that shows it.
 */
#include "platform/ui/UIProgressView.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace daymark {

UIProgressView::UIProgressView(UIProgressViewStyle style)
    : UIView(CGRectMake(0, 0, 150, 9))
    , m_style(style)
{
    setOpaque(false);
}

void UIProgressView::setProgress(float progress)
{
    // NaN is caught first, because the comparisons inside clamp would let it through.
    m_progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0f, 1.0f);
    setNeedsDisplay();
}

void UIProgressView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGRect b = CGRectInset(bounds(), 0.5, 0.5);
    CGFloat radius = b.size.height / 2;
    context->setGrayFillColor(m_style == UIProgressViewStyle::Bar ? 0.75 : 0.92, 1);
    context->addRoundedRect(b, radius);
    context->fillPath();
    if (m_progress > 0) {
        context->setRGBFillColor(0.2, 0.45, 0.85, 1);
        // Never narrower than tall, so the round ends fit: at 150 by 9, progress 0.01 gives 1.49,
        // widened to 8.
        context->addRoundedRect(CGRectMake(b.origin.x, b.origin.y, std::max(b.size.height, b.size.width * m_progress), b.size.height), radius);
        context->fillPath();
    }
}

}
