#include "platform/host/Renderer.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIWindow.h"

#include <utility>

namespace daymark {

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

GraphicsContext& Renderer::render(UIWindow& window)
{
    const UIScreen& screen = UIScreen::mainScreen();
    CGSize size = screen.bounds().size;
    if (!m_context || m_context->size() != size || m_context->scale() != screen.scale())
        m_context = GraphicsContext::makeImageContext(size, screen.scale(), false);
    // The screen behind the windows is black.
    m_context->saveGState();
    m_context->setRGBFillColor(0, 0, 0, 1);
    m_context->fillRect(CGRect { CGPointZero, size });
    m_context->restoreGState();
    window.render(*m_context);
    return *m_context;
}

std::shared_ptr<UIImage> Renderer::snapshot(UIWindow& window)
{
    render(window);
    // The picture keeps the frame's own surface (a copy of a screen's
    // pixels costs as much as the frame); the next frame draws a new one.
    return GraphicsContext::takeImage(std::move(m_context));
}

}
