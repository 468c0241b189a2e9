#pragma once

#include <memory>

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

    // Redraws the whole window (laid out first) into the surface.
    GraphicsContext& render(UIWindow& window);
    std::shared_ptr<UIImage> snapshot(UIWindow& window);

private:
    std::unique_ptr<GraphicsContext> m_context;
};

}
