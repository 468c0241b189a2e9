#include "platform/host/SdlHost.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UIWindow.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace daymark {

struct SdlHost::State {
    SDL_Window* window { nullptr };
    SDL_Renderer* renderer { nullptr };
    SDL_Texture* texture { nullptr };
    int textureWidth { 0 };
    int textureHeight { 0 };
    // Window pixels per point: the screen's scale when the display has
    // room for it, else 1.
    double zoom { 2 };
    bool pressed { false };
    bool dirty { true };
};

SdlHost::SdlHost()
    : m_state(std::make_unique<State>())
{
}

SdlHost::~SdlHost()
{
    if (m_state->texture)
        SDL_DestroyTexture(m_state->texture);
    if (m_state->renderer)
        SDL_DestroyRenderer(m_state->renderer);
    if (m_state->window) {
        SDL_StopTextInput();
        SDL_DestroyWindow(m_state->window);
        SDL_Quit();
    }
}

bool SdlHost::open(std::string& error)
{
    const std::string hint = "; run with --screenshot FILE to render without one";
    // SDL falls back to drivers that draw nowhere (or onto the console)
    // when there is no desktop; only a desktop session, or a driver asked
    // for by name, counts as a display.
    bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    bool asked = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!desktop && !asked) {
        error = "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set)" + hint;
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display available (") + SDL_GetError() + ")" + hint;
        return false;
    }
    const UIScreen& screen = UIScreen::mainScreen();
    CGSize points = screen.bounds().size;
    m_state->zoom = screen.scale();
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && points.height * m_state->zoom > usable.h)
        m_state->zoom = 1;
    m_state->window = SDL_CreateWindow("Daymark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        int(points.width * m_state->zoom), int(points.height * m_state->zoom), SDL_WINDOW_SHOWN);
    if (!m_state->window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    m_state->renderer = SDL_CreateRenderer(m_state->window, -1, 0);
    if (!m_state->renderer) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_StartTextInput();
    RunLoop::main().becomeMainThread();
    return true;
}

int SdlHost::run()
{
    RunLoop& loop = RunLoop::main();
    bool quit = false;
    while (!quit) {
        SDL_Event event;
        // Wake at least every 10 ms for timers and animations.
        if (SDL_WaitEventTimeout(&event, 10)) {
            handleEvent(&event, quit);
            while (!quit && SDL_PollEvent(&event))
                handleEvent(&event, quit);
        }
        loop.runUntilIdle();
        UIWindow* window = UIWindow::keyWindow();
        if (window && (m_state->dirty || window->needsDisplay() || Animator::current().hasRunningAnimations()))
            present();
    }
    return 0;
}

void SdlHost::handleEvent(const void* raw, bool& quit)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(raw);
    UIWindow* window = UIWindow::keyWindow();
    double now = World::current().clock().now();
    auto point = [&](int x, int y) { return CGPoint { x / m_state->zoom, y / m_state->zoom }; };
    switch (event.type) {
    case SDL_QUIT:
        quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m_state->pressed && window) {
            m_state->pressed = false;
            window->touchCancelled(now);
        }
        m_state->dirty = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && window) {
            m_state->pressed = true;
            window->touchBegan(point(event.button.x, event.button.y), now);
        }
        break;
    case SDL_MOUSEMOTION:
        if (m_state->pressed && window)
            window->touchMoved(point(event.motion.x, event.motion.y), now);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_state->pressed && window) {
            m_state->pressed = false;
            window->touchEnded(point(event.button.x, event.button.y), now);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (window) {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            // One notch scrolls about three lines of a table.
            window->scrollWheelAt(point(x, y), -event.wheel.x * 40.0, -event.wheel.y * 40.0);
        }
        break;
    case SDL_TEXTINPUT:
        if (window)
            window->insertText(event.text.text);
        break;
    case SDL_KEYDOWN:
        if (!window)
            break;
        if (event.key.keysym.sym == SDLK_BACKSPACE)
            window->deleteBackward();
        else if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
            window->insertText("\n");
        break;
    default:
        break;
    }
}

void SdlHost::present()
{
    UIWindow* window = UIWindow::keyWindow();
    if (!window)
        return;
    GraphicsContext& context = m_renderer.render(*window);
    m_state->dirty = false;
    cairo_surface_t* surface = cairo_get_target(context.cairo());
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    if (!m_state->texture || width != m_state->textureWidth || height != m_state->textureHeight) {
        if (m_state->texture)
            SDL_DestroyTexture(m_state->texture);
        // cairo's ARGB32 is SDL's ARGB8888 on the machine's byte order.
        m_state->texture = SDL_CreateTexture(m_state->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        m_state->textureWidth = width;
        m_state->textureHeight = height;
    }
    if (!m_state->texture)
        return;
    SDL_UpdateTexture(m_state->texture, nullptr, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    SDL_RenderClear(m_state->renderer);
    SDL_RenderCopy(m_state->renderer, m_state->texture, nullptr, nullptr);
    SDL_RenderPresent(m_state->renderer);
}

}
