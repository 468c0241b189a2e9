/*
 * Paints the calendar's colour as an ellipse filling the rectangle to draw, so a square frame
 * gives a circle.
 */
#include "shell/CalendarIcon.h"

#include "platform/graphics/GraphicsContext.h"
#include "shell/UIColorCategory.h"

namespace daymark {

CalendarIcon::CalendarIcon(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void CalendarIcon::drawRect(const CGRect& rect)
{
    // Without a current drawing context nothing is painted.
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    context->setFillColorWithColor(m_calendarColor ? m_calendarColor : defaultCalendarColor());
    context->fillEllipseInRect(rect);
}

}
