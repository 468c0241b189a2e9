#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>

namespace daymark {

class UIImage;
class UIColor;

// The layer-level colour is the same object; layers and the graphics
// context take either name.
using CGColorRef = std::shared_ptr<const UIColor>;

// A colour in device RGB with alpha, or a pattern of a tiled image. nil is
// a null pointer: a view without a background colour draws none.
class UIColor : public std::enable_shared_from_this<UIColor> {
public:
    struct Components {
        CGFloat red { 0 };
        CGFloat green { 0 };
        CGFloat blue { 0 };
        CGFloat alpha { 0 };
        bool operator==(const Components&) const = default;
    };

    // Components from 0 to 1; values outside are clamped.
    static std::shared_ptr<UIColor> colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static std::shared_ptr<UIColor> colorWithWhite(CGFloat white, CGFloat alpha);
    // A tiled image, anchored at the origin of whatever it fills.
    static std::shared_ptr<UIColor> colorWithPatternImage(std::shared_ptr<const UIImage> image);

    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> clearColor();
    static std::shared_ptr<UIColor> lightGrayColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> darkGrayColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();

    explicit UIColor(Components components) : m_components(components) { }
    explicit UIColor(std::shared_ptr<const UIImage> pattern);

    const Components& components() const { return m_components; }
    // The image of a pattern colour, else null.
    const std::shared_ptr<const UIImage>& patternImage() const { return m_pattern; }
    CGColorRef CGColor() const { return shared_from_this(); }
    std::shared_ptr<UIColor> colorWithAlphaComponent(CGFloat alpha) const;

    // Sets the current context's fill and stroke colour.
    void set() const;
    void setFill() const;
    void setStroke() const;

    // Same components (pattern colours: the same image).
    bool isEqual(const UIColor& other) const;

private:
    Components m_components;
    std::shared_ptr<const UIImage> m_pattern;
};

// A colour from 0–255 components, as the screens give them.
std::shared_ptr<UIColor> rgb(int red, int green, int blue, CGFloat alpha = 1);

// The relative luminance of WCAG 2.1 of a colour taken as opaque, from 0
// (black) to 1 (white).
double relativeLuminance(const UIColor::Components& c);
// The contrast ratio of WCAG 2.1 between two colours taken as opaque, from
// 1 (the same luminance) to 21 (black on white).
double contrastRatio(const UIColor::Components& a, const UIColor::Components& b);

}
