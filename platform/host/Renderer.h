#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>
#include <optional>

namespace daymark {

class GraphicsContext;
class UIImage;
class UIWindow;

// Draws a window into an offscreen surface at the screen's scale: the
// frame that the SDL host shows and the headless host saves.
class Renderer {
public:
    Renderer();
    ~Renderer();

    // A rectangle of the surface, in pixels.
    struct PixelRect {
        int x { 0 };
        int y { 0 };
        int width { 0 };
        int height { 0 };
    };

    // Redraws the window (laid out first) into the surface: the whole of
    // it, or, when `partial` allows and the surface still holds the last
    // frame, only the rectangle the window says changed.
    GraphicsContext& render(UIWindow& window, bool partial = false);
    std::shared_ptr<UIImage> snapshot(UIWindow& window);
    // The whole pixels of the screen that `area` (points) touches, within
    // the screen; empty when it shows nothing of it.
    static PixelRect pixelsOf(const CGRect& area);
    // Only those pixels of the window, drawn on their own into a picture
    // of their size (none when empty): a reader of one view's pixels pays
    // for them alone. The picture's first pixel is `pixels.x, pixels.y` of
    // the screen.
    std::shared_ptr<UIImage> snapshot(UIWindow& window, const PixelRect& pixels);
    // The pixels the last render drew; none: all of them.
    const std::optional<PixelRect>& lastDrawn() const { return m_lastDrawn; }

private:
    std::unique_ptr<GraphicsContext> m_context;
    std::optional<PixelRect> m_lastDrawn;
};

}
