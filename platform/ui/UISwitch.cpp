/*
 * Draws an on/off track with a word on it and slides a knob subview along it. A tap inside goes
 * through setOn with animation and then sends the change event. The knob's place follows from m_on
 * both in setOn and in layoutSubviews, so the two must use the same formula.
 */
#include "platform/ui/UISwitch.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/Transition.h"

namespace daymark {

// Only the origin of the given frame is used; the size is fixed.
UISwitch::UISwitch(const CGRect& frame)
    : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 79, 27))
    , m_knob(std::make_shared<UIView>(CGRectMake(0, 0, 27, 27)))
{
    setOpaque(false);
    m_knob->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
    m_knob->layer().setCornerRadius(13.5);
    // Lets touches on the knob go to the switch itself.
    m_knob->setUserInteractionEnabled(false);
    addSubview(m_knob);
}

void UISwitch::setOn(bool on, bool animated)
{
    m_on = on;
    setNeedsDisplay();
    CGRect f = m_knob->frame();
    // On puts the knob at the right end, 79 - 27 = 52; off puts it at 0.
    f.origin.x = on ? bounds().size.width - f.size.width : 0;
    // The closure holds the knob and not the switch, so the knob lives as long as the transition
    // needs it.
    auto knob = m_knob;
    runTransition(animated, [knob, f] { knob->setFrame(f); }, nullptr, 0.2);
}

void UISwitch::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    bool inside = isTouchInside();
    UIControl::touchesEnded(touches, event);
    if (inside && isEnabled()) {
        setOn(!m_on, true);
        sendActionsForControlEvents(UIControlEventValueChanged);
    }
}

void UISwitch::layoutSubviews()
{
    CGRect f = m_knob->frame();
    f.origin.x = m_on ? bounds().size.width - f.size.width : 0;
    m_knob->setFrame(f);
}

void UISwitch::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGRect b = CGRectInset(bounds(), 0.5, 0.5);
    // Both words read at 4.5:1 on their track: white on the blue, a grey
    // on the pale one.
    if (m_on)
        context->setRGBFillColor(0.0, 0.45, 0.85, 1);
    else
        context->setGrayFillColor(0.93, 1);
    context->addRoundedRect(b, b.size.height / 2);
    context->fillPath();
    auto font = UIFont::boldSystemFontOfSize(14);
    if (m_on) {
        context->setGrayFillColor(1, 1);
        drawInRect("开", CGRectMake(8, 5, 40, 18), *font, UILineBreakMode::Clip, UITextAlignment::Center);
    } else {
        context->setGrayFillColor(0.4, 1);
        drawInRect("关", CGRectMake(31, 5, 40, 18), *font, UILineBreakMode::Clip, UITextAlignment::Center);
    }
}

}
