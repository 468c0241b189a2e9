#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace daymark {

class UIImage;

enum class CGColorSpace { DeviceRGB, DeviceGray };
inline CGColorSpace CGColorSpaceCreateDeviceRGB() { return CGColorSpace::DeviceRGB; }
inline CGColorSpace CGColorSpaceCreateDeviceGray() { return CGColorSpace::DeviceGray; }

// Colour stops of a linear gradient, in RGBA.
struct CGGradient {
    struct Stop {
        CGFloat location { 0 };
        UIColor::Components color;
    };
    std::vector<Stop> stops;
};
using CGGradientRef = std::shared_ptr<const CGGradient>;

// components holds count colours of the space's size (RGBA, or grey and
// alpha, which spreads to R = G = B); without locations the stops spread
// evenly from 0 to 1.
CGGradientRef CGGradientCreateWithColorComponents(
    CGColorSpace space, const CGFloat* components, const CGFloat* locations, std::size_t count);

enum CGGradientDrawingOptions : unsigned {
    kCGGradientDrawsBeforeStartLocation = 1,
    kCGGradientDrawsAfterEndLocation = 2,
};

enum class CGLineCap { Butt, Round, Square };
enum class CGLineJoin { Miter, Round, Bevel };

// The Core-Graphics-like context: user space in points (y down, as the
// views see it), the surface underneath at the context's scale. Fill and
// stroke colours, line width, global alpha and the shadow are part of the
// graphics state that saveGState/restoreGState keep.
class GraphicsContext {
public:
    // Draws through a cairo context that the caller owns.
    explicit GraphicsContext(cairo_t* cairo);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // A context over a new ARGB surface of size points at scale pixels per
    // point, cleared to transparent (opaque: white).
    static std::unique_ptr<GraphicsContext> makeImageContext(CGSize size, CGFloat scale, bool opaque);
    // The drawn surface as an image (image contexts only; else null).
    std::shared_ptr<UIImage> makeImage() const;
    // The drawn surface itself as an image, without a copy of its pixels;
    // the context must not draw again (image contexts only; else null).
    static std::shared_ptr<UIImage> takeImage(std::unique_ptr<GraphicsContext> context);
    CGFloat scale() const { return m_scale; }
    CGSize size() const { return m_size; }

    cairo_t* cairo() const { return m_cairo; }

    void saveGState();
    void restoreGState();

    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void rotateCTM(CGFloat angle);
    void concatCTM(const CGAffineTransform& transform);
    CGAffineTransform getCTM() const;

    void setAlpha(CGFloat alpha);
    CGFloat alpha() const { return m_state.alpha; }
    void setRGBFillColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    void setRGBStrokeColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    void setGrayFillColor(CGFloat gray, CGFloat alpha);
    void setGrayStrokeColor(CGFloat gray, CGFloat alpha);
    void setFillColorWithColor(CGColorRef color);
    void setStrokeColorWithColor(CGColorRef color);
    const CGColorRef& fillColor() const { return m_state.fill; }
    const CGColorRef& strokeColor() const { return m_state.stroke; }
    void setLineWidth(CGFloat width);
    CGFloat lineWidth() const;
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    void setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths);
    // Fills, strokes and text drawn afterwards cast a shadow; blur spreads
    // it over that many points. A null colour turns the shadow off.
    void setShadowWithColor(CGSize offset, CGFloat blur, CGColorRef color);
    void setShadow(CGSize offset, CGFloat blur);

    // The current path.
    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGFloat x, CGFloat y);
    void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
    void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
    // A line from the current point towards (x1, y1), then an arc of
    // radius tangent to both that line and the line on to (x2, y2).
    void addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
    // Angles in radians; clockwise as seen on the screen (y down) when
    // clockwise is false, matching the platform's flipped view contexts.
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void addRect(const CGRect& rect);
    void addEllipseInRect(const CGRect& rect);
    void addRoundedRect(const CGRect& rect, CGFloat radius);
    void closePath();
    bool isPathEmpty() const;
    CGPoint getPathCurrentPoint() const;

    // Painting the path clears it.
    void fillPath();
    void eoFillPath();
    void strokePath();
    void clip();
    void eoClip();
    void replacePathWithStrokedPath();

    void fillRect(const CGRect& rect);
    void strokeRect(const CGRect& rect);
    void strokeRectWithWidth(const CGRect& rect, CGFloat width);
    void clearRect(const CGRect& rect);
    void fillEllipseInRect(const CGRect& rect);
    void strokeEllipseInRect(const CGRect& rect);
    void clipToRect(const CGRect& rect);
    CGRect getClipBoundingBox() const;

    void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options);

    // Drawing between these goes into a layer of its own that is then
    // composited at once with the given opacity (views with alpha).
    void beginTransparencyLayer();
    void endTransparencyLayer(CGFloat alpha);

    // The current fill source (colour or pattern) with the context's alpha
    // folded in; used by text and image drawing.
    void applyFillSource();
    // Paints the current path with the shadow (if any), then with paint.
    // Text and images call it to cast the shadow of what they draw.
    template<class Paint>
    void withShadow(Paint&& paint)
    {
        if (hasShadow()) {
            beginShadow();
            paint();
            endShadow();
        }
        paint();
    }

private:
    struct State {
        CGColorRef fill;
        CGColorRef stroke;
        CGFloat alpha { 1 };
        CGSize shadowOffset;
        CGFloat shadowBlur { 0 };
        CGColorRef shadowColor;
    };

    void setSource(const CGColorRef& color);
    bool hasShadow() const;
    void beginShadow();
    void endShadow();
    void fillCurrentPath(bool evenOdd);

    cairo_t* m_cairo { nullptr };
    cairo_surface_t* m_surface { nullptr }; // image contexts own theirs
    CGFloat m_scale { 1 };
    CGSize m_size;
    State m_state;
    std::vector<State> m_saved;
    bool m_inShadow { false };
};

using CGContextRef = GraphicsContext*;

// The context that drawRect: and the image contexts draw into.
GraphicsContext* UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(GraphicsContext* context);
void UIGraphicsPopContext();

// Offscreen drawing: a context of size points at scale pixels per point
// (0: the screen's scale, 2) becomes current until it is ended.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(CGSize size);
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

// Pushes a context for the length of a scope.
class GraphicsContextScope {
public:
    explicit GraphicsContextScope(GraphicsContext& context) { UIGraphicsPushContext(&context); }
    ~GraphicsContextScope() { UIGraphicsPopContext(); }
    GraphicsContextScope(const GraphicsContextScope&) = delete;
    GraphicsContextScope& operator=(const GraphicsContextScope&) = delete;
};

}
