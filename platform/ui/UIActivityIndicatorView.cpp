/*
 * Draws a wheel of fading spokes and turns it by redrawing on a repeating timer. The timer carries
 * no position: drawRect derives the bright spoke from the world's clock, so a late or missed tick
 * does not slow the wheel. startAnimating and stopAnimating control both the timer and, with
 * m_hidesWhenStopped, the visibility.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"

#include <cmath>

namespace daymark {

namespace {

constexpr int kSpokes = 12;

CGSize naturalSize(UIActivityIndicatorViewStyle style)
{
    return style == UIActivityIndicatorViewStyle::WhiteLarge ? CGSize { 37, 37 } : CGSize { 20, 20 };
}

std::shared_ptr<UIColor> styleColor(UIActivityIndicatorViewStyle style)
{
    return style == UIActivityIndicatorViewStyle::Gray ? UIColor::grayColor() : UIColor::whiteColor();
}

}

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(CGRect { CGPointZero, naturalSize(style) })
    , m_style(style)
    , m_color(styleColor(style))
{
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Matches the initial state: not animating, and hidden when stopped.
    setHidden(true);
}

UIActivityIndicatorView::~UIActivityIndicatorView() { stopTimer(); }

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style)
{
    m_style = style;
    // Replaces a colour given to setColor. The bounds stay as they are; sizeThatFits reports the
    // new style's size.
    m_color = styleColor(style);
    setNeedsDisplay();
}

void UIActivityIndicatorView::setColor(std::shared_ptr<UIColor> color)
{
    m_color = color ? std::move(color) : styleColor(m_style);
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    if (!m_animating)
        setHidden(hides);
}

void UIActivityIndicatorView::startAnimating()
{
    // Comes before the check, so a wheel hidden while it was animating shows again, yet no second
    // timer is added.
    setHidden(false);
    if (m_animating)
        return;
    m_animating = true;
    // Each tick moves the bright spoke on, the one change a turn makes;
    // the drawing reads the clock. Only the wheel's own square is redrawn.
    std::weak_ptr<UIView> weak = weak_from_this();
    m_timer = RunLoop::main().addTimer(1.0 / kSpokes, true, [weak] {
        if (auto view = weak.lock())
            view->setNeedsDisplayInRect(view->bounds());
    });
}

void UIActivityIndicatorView::stopAnimating()
{
    m_animating = false;
    stopTimer();
    if (m_hidesWhenStopped)
        setHidden(true);
    setNeedsDisplay();
}

void UIActivityIndicatorView::stopTimer()
{
    // The run loop is used only while a world is current, as the view may be destroyed after it.
    // Clearing the id makes a repeated call harmless.
    if (m_timer && World::hasCurrent())
        RunLoop::main().invalidateTimer(m_timer);
    m_timer = 0;
}

void UIActivityIndicatorView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGRect b = bounds();
    CGFloat radius = std::min(b.size.width, b.size.height) / 2;
    // The clock counts seconds since 1970: the spoke is taken from the
    // fraction of the current turn, never from a count that overflows an int.
    int lead = m_animating ? static_cast<int>(std::fmod(std::floor(World::current().clock().now() * kSpokes), kSpokes)) : 0;
    auto c = m_color->components();
    context->saveGState();
    context->translateCTM(CGRectGetMidX(b), CGRectGetMidY(b));
    context->setLineWidth(radius / 4.5);
    context->setLineCap(CGLineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // Counts the steps since a spoke was the bright one; adding kSpokes keeps the remainder
        // from going negative. With lead 2, spoke 2 has age 0 and full alpha, while spoke 11 has
        // age 3 and 1 - 0.7 * 3 / 12 = 0.825 of it.
        int age = (lead - i + kSpokes) % kSpokes;
        context->setRGBStrokeColor(c.red, c.green, c.blue, c.alpha * (1.0 - 0.7 * age / kSpokes));
        // Spokes stand 30 degrees apart; the quarter turn back puts spoke 0 at the top.
        double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        context->beginPath();
        context->moveToPoint(std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
        context->addLineToPoint(std::cos(angle) * radius * 0.9, std::sin(angle) * radius * 0.9);
        context->strokePath();
    }
    context->restoreGState();
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const { return naturalSize(m_style); }

}
