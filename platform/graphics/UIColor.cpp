/*
 * Makes colours and hands them to the current graphics context. The plain factories end in
 * colorWithRed, which clamps each component, while a pattern colour keeps an image beside its
 * components. The set methods pass the colour object itself as a shared pointer and do nothing
 * when there is no current context.
 */
#include "platform/graphics/UIColor.h"

#include "platform/graphics/Contrast.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"

#include <algorithm>

namespace daymark {

namespace {

CGFloat clamp01(CGFloat v) { return std::clamp(v, 0.0, 1.0); }

}

// A pattern colour carries opaque black as its components, which is what code that reads only the
// components sees.
UIColor::UIColor(std::shared_ptr<const UIImage> pattern)
    : m_components { 0, 0, 0, 1 }
    , m_pattern(std::move(pattern))
{
}

std::shared_ptr<UIColor> UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    return std::make_shared<UIColor>(Components { clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha) });
}

std::shared_ptr<UIColor> UIColor::colorWithWhite(CGFloat white, CGFloat alpha)
{
    return colorWithRed(white, white, white, alpha);
}

std::shared_ptr<UIColor> UIColor::colorWithPatternImage(std::shared_ptr<const UIImage> image)
{
    // A missing image gives a clear colour instead of null, so the caller still gets an object it
    // can set.
    if (!image)
        return clearColor();
    return std::make_shared<UIColor>(std::move(image));
}

std::shared_ptr<UIColor> UIColor::whiteColor() { return colorWithWhite(1, 1); }
std::shared_ptr<UIColor> UIColor::blackColor() { return colorWithWhite(0, 1); }
std::shared_ptr<UIColor> UIColor::clearColor() { return colorWithWhite(0, 0); }
std::shared_ptr<UIColor> UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
std::shared_ptr<UIColor> UIColor::grayColor() { return colorWithWhite(0.5, 1); }
std::shared_ptr<UIColor> UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
std::shared_ptr<UIColor> UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::greenColor() { return colorWithRed(0, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::blueColor() { return colorWithRed(0, 0, 1, 1); }

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const
{
    // The copy goes through the image, as one made from the components alone would lose the
    // pattern. In both branches the new alpha replaces the old one: 0.5 on a colour with alpha 0.5
    // gives 0.5, not 0.25.
    if (m_pattern) {
        auto copy = std::make_shared<UIColor>(m_pattern);
        copy->m_components.alpha = clamp01(alpha);
        return copy;
    }
    Components c = m_components;
    c.alpha = clamp01(alpha);
    return std::make_shared<UIColor>(c);
}

void UIColor::set() const
{
    setFill();
    setStroke();
}

void UIColor::setFill() const
{
    // CGColor uses shared_from_this, so the colour must be held by a shared_ptr; one built on the
    // stack would throw here.
    if (auto* context = UIGraphicsGetCurrentContext())
        context->setFillColorWithColor(CGColor());
}

void UIColor::setStroke() const
{
    if (auto* context = UIGraphicsGetCurrentContext())
        context->setStrokeColorWithColor(CGColor());
}

bool UIColor::isEqual(const UIColor& other) const
{
    // Images are compared by pointer: two patterns with equal pixels in separate images are
    // different colours.
    return m_components == other.m_components && m_pattern == other.m_pattern;
}

std::shared_ptr<UIColor> rgb(int red, int green, int blue, CGFloat alpha)
{
    // Dividing by 255.0 avoids integer division: 128 becomes about 0.502. Values outside the range
    // are clamped in colorWithRed, so 300 counts as 1.
    return UIColor::colorWithRed(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

double relativeLuminance(const UIColor::Components& c)
{
    return contrast::relativeLuminance(c.red, c.green, c.blue);
}

double contrastRatio(const UIColor::Components& a, const UIColor::Components& b)
{
    return contrast::ratio(relativeLuminance(a), relativeLuminance(b));
}

}
