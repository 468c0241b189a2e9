#include "platform/host/Renderer.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <utility>

namespace daymark {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

GraphicsContext& Renderer::render(UIWindow& window, bool partial)
{
    const UIScreen& screen = UIScreen::mainScreen();
    CGSize size = screen.bounds().size;
    const CGFloat scale = screen.scale();
    const bool kept = m_context && m_context->size() == size && m_context->scale() == scale;
    if (!kept)
        m_context = GraphicsContext::makeImageContext(size, scale, false);
    CGRect area { CGPointZero, size };
    m_lastDrawn.reset();
    if (partial && kept && window.damagedRect()) {
        const PixelRect pixels
            = pixelsOf(CGRectOffset(*window.damagedRect(), window.frame().origin.x, window.frame().origin.y));
        area = CGRectMake(pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale);
        m_lastDrawn = pixels;
    }
    m_context->saveGState();
    if (m_lastDrawn)
        m_context->clipToRect(area);
    // The screen behind the windows is black.
    m_context->setRGBFillColor(0, 0, 0, 1);
    m_context->fillRect(area);
    window.render(*m_context);
    m_context->restoreGState();
    return *m_context;
}

std::shared_ptr<UIImage> Renderer::snapshot(UIWindow& window)
{
    render(window);
    // The picture keeps the frame's own surface (a copy of a screen's
    // pixels costs as much as the frame); the next frame draws a new one.
    return GraphicsContext::takeImage(std::move(m_context));
}

Renderer::PixelRect Renderer::pixelsOf(const CGRect& area)
{
    const UIScreen& screen = UIScreen::mainScreen();
    const CGFloat scale = screen.scale();
    // Whole pixels around the area, so that no pixel is half drawn.
    const CGRect shown = CGRectIntersection(area, CGRect { CGPointZero, screen.bounds().size });
    PixelRect pixels;
    if (CGRectIsNull(shown) || CGRectIsEmpty(shown))
        return pixels;
    pixels.x = static_cast<int>(std::floor(shown.origin.x * scale));
    pixels.y = static_cast<int>(std::floor(shown.origin.y * scale));
    pixels.width = static_cast<int>(std::ceil(CGRectGetMaxX(shown) * scale)) - pixels.x;
    pixels.height = static_cast<int>(std::ceil(CGRectGetMaxY(shown) * scale)) - pixels.y;
    return pixels;
}

std::shared_ptr<UIImage> Renderer::snapshot(UIWindow& window, const PixelRect& pixels)
{
    if (pixels.width <= 0 || pixels.height <= 0)
        return nullptr;
    const CGFloat scale = UIScreen::mainScreen().scale();
    const CGRect area = CGRectMake(pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale);
    auto context = GraphicsContext::makeImageContext(area.size, scale, false);
    // The area's first pixel is the picture's first; the subviews that
    // paint nowhere in it are skipped.
    context->translateCTM(-area.origin.x, -area.origin.y);
    context->saveGState();
    context->clipToRect(area);
    context->setRGBFillColor(0, 0, 0, 1);
    context->fillRect(area);
    window.render(*context);
    context->restoreGState();
    return GraphicsContext::takeImage(std::move(context));
}

}
