#include "platform/host/SdlHost.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/host/HostLifecycle.h"
#include "platform/host/HostLoop.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/UIApplication.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UIWindow.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace daymark {

namespace {

// Xlib's handlers, reached through the library SDL loaded (the X types
// stay out of the build: only pointers pass through).
using XErrorHandlerFn = int (*)(void* display, void* error);
using XIOErrorHandlerFn = int (*)(void* display);
using XSetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
using XSetIOErrorHandlerFn = XIOErrorHandlerFn (*)(XIOErrorHandlerFn);

std::atomic<bool> g_windowSystemFailed { false };
std::function<void()>* g_connectionLost = nullptr;
// A quit asked for from another thread (requestQuit), and whether SDL's
// queue is there to wake the loop with.
std::atomic<bool> g_quitRequested { false };
std::mutex g_eventsMutex;
bool g_eventsUp = false;

void setEventsUp(bool up)
{
    std::lock_guard lock(g_eventsMutex);
    g_eventsUp = up;
}

// Xlib's default handler prints and exits with status 1 on any protocol
// error, such as our window destroyed by another client when no window
// manager looks after it. The loop ends the app the way a close does.
int onXError(void*, void*)
{
    g_windowSystemFailed.store(true);
    return 0;
}

// Xlib exits when its handler returns, so the quit's work (the same close
// of the home as every other end) runs here; nothing of it may talk to the
// display any more, not even to wake the loop.
int onXConnectionLost(void*)
{
    g_windowSystemFailed.store(true);
    std::fprintf(stderr, "daymark: the connection to the display was lost; closing\n");
    QuitSignals::quitAsked("the loss of the display");
    if (g_connectionLost && *g_connectionLost)
        (*g_connectionLost)();
    std::exit(0);
}

// Whether the renderer draws on the CPU: SDL's own software renderer, or
// OpenGL through a rasteriser in software (Mesa's llvmpipe, softpipe and
// swrast, which SDL counts as accelerated all the same). The renderer's
// context is current after its creation.
bool rendersInSoftware(SDL_Renderer* renderer)
{
    SDL_RendererInfo info {};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    const std::string name = info.name ? info.name : "";
    if (name == "software" || !(info.flags & SDL_RENDERER_ACCELERATED))
        return true;
    if (name.rfind("opengl", 0) != 0)
        return false;
    constexpr unsigned kGlRenderer = 0x1F01;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (!text)
        return false;
    std::string rasteriser(reinterpret_cast<const char*>(text));
    std::transform(rasteriser.begin(), rasteriser.end(), rasteriser.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* software : { "llvmpipe", "softpipe", "swrast", "software rasterizer" }) {
        if (rasteriser.find(software) != std::string::npos)
            return true;
    }
    return false;
}

// The start of an X event as SDL hands it over (SDL_SYSWMEVENT): SDL's
// message, whose union of X events begins at an 8-byte boundary, and the
// fields of a DestroyNotify that name the window gone.
constexpr int kX11DestroyNotify = 17;
struct X11DestroyEvent {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long event;
    unsigned long window;
};
struct SystemMessage {
    SDL_version version;
    int subsystem;
    alignas(8) X11DestroyEvent event;
};
constexpr int kSystemX11 = 2; // SDL_SYSWM_X11

// Whether the event tells that one of the program's own X windows was
// destroyed (by another client: the program destroys none while its loop
// runs). SDL selects the structure events of its windows, so the news
// comes at once, also to a program that has nothing to draw.
bool isOwnWindowDestroyed(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg)
        return false;
    const auto* message = reinterpret_cast<const SystemMessage*>(event.syswm.msg);
    return message->subsystem == kSystemX11 && message->event.type == kX11DestroyNotify
        && message->event.event == message->event.window;
}

void watchX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11")
        return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11)
        return;
    if (auto set = reinterpret_cast<XSetErrorHandlerFn>(dlsym(x11, "XSetErrorHandler")))
        set(onXError);
    if (auto set = reinterpret_cast<XSetIOErrorHandlerFn>(dlsym(x11, "XSetIOErrorHandler")))
        set(onXConnectionLost);
    dlclose(x11);
    // The window destroyed from outside comes as its X event alone.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

}

void avoidBusAutolaunch()
{
    // With no session bus named, libdbus (used by SDL for input methods
    // and the screen saver) and the desktop notifier would start one with
    // dbus-launch, whose daemon outlives the app. Naming a bus that does
    // not exist makes them do without, as they do on a desktop without a
    // bus.
    if (!Environment::value("DBUS_SESSION_BUS_ADDRESS"))
        Environment::set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

struct SdlHost::State {
    Presentation wanted { Presentation::Automatic };
    SDL_Window* window { nullptr };
    SDL_Renderer* renderer { nullptr };
    SDL_Texture* texture { nullptr };
    int textureWidth { 0 };
    int textureHeight { 0 };
    // Frames go into the window's surface, changed rectangles only; no
    // renderer then.
    bool toSurface { false };
    // Window pixels per point: the screen's scale when the display has
    // room for it, else 1.
    double zoom { 2 };
    bool pressed { false };
    bool dirty { true };
    // A wake-up event is queued and not handled yet: other threads' posts
    // share it.
    std::atomic<bool> wakePending { false };
    // The run loop's wake-ups come through SDL's queue (until run ends).
    bool wakingRunLoop { false };
    std::function<void()> connectionLost;
    // The running count of frames presented, written for a probe that
    // measures how often an idle window draws (DAYMARK_FRAME_COUNTER names
    // the file); -1 when nobody asked.
    int frameCounterFile { -1 };
    std::uint64_t framesPresented { 0 };
    // Whether the window was shown (its first frame is drawn before).
    bool shown { false };
};

SdlHost::SdlHost(Presentation presentation)
    : m_state(std::make_unique<State>())
{
    m_state->wanted = presentation;
}

SdlHost::~SdlHost()
{
    setEventsUp(false);
    if (g_connectionLost == &m_state->connectionLost)
        g_connectionLost = nullptr;
    if (m_state->frameCounterFile >= 0)
        close(m_state->frameCounterFile);
    if (m_state->wakingRunLoop)
        RunLoop::main().setWakeHandler(nullptr);
    // After an error of the window system the window may be gone (destroyed
    // by another client), and SDL's teardown would wait forever for news of
    // it; the process is ending, and its end closes the connection.
    if (g_windowSystemFailed.load())
        return;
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
    bool desktop = Environment::value("DISPLAY") || Environment::value("WAYLAND_DISPLAY");
    bool asked = Environment::value("SDL_VIDEODRIVER").has_value();
    if (!desktop && !asked) {
        error = "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set)" + hint;
        return false;
    }
    avoidBusAutolaunch();
    // The program's own QuitSignals take SIGTERM and SIGINT (and SIGHUP)
    // for the whole run, its close included; SDL's would only queue a quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
        int(points.width * m_state->zoom), int(points.height * m_state->zoom), SDL_WINDOW_HIDDEN);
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
    choosePresentation(m_state->wanted);
    SDL_StartTextInput();
    watchX11();
    g_connectionLost = &m_state->connectionLost;
    if (auto counter = Environment::value("DAYMARK_FRAME_COUNTER"))
        m_state->frameCounterFile = ::open(counter->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RunLoop::main().becomeMainThread();
    State* state = m_state.get();
    m_state->wakingRunLoop = true;
    RunLoop::main().setWakeHandler([state] {
        if (g_windowSystemFailed.load() || state->wakePending.exchange(true))
            return;
        SDL_Event event {};
        event.type = SDL_USEREVENT;
        // A wake-up that never reached the queue must not stand in for
        // the next one, or no later post would end the host's wait.
        if (SDL_PushEvent(&event) != 1)
            state->wakePending.store(false);
    });
    setEventsUp(true);
    return true;
}

void SdlHost::requestQuit()
{
    g_quitRequested.store(true);
    std::lock_guard lock(g_eventsMutex);
    if (!g_eventsUp || g_windowSystemFailed.load())
        return;
    SDL_Event event {};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
}

bool SdlHost::quitRequested()
{
    return g_quitRequested.load();
}

int SdlHost::run()
{
    RunLoop& loop = RunLoop::main();
    // The first frame goes into the window before it shows, so that it
    // never shows empty; a quit that came during the launch draws none.
    if (!g_quitRequested.load())
        loop.runUntilIdle();
    if (!g_quitRequested.load()) {
        present();
        SDL_ShowWindow(m_state->window);
        m_state->shown = true;
        if (m_state->frameCounterFile >= 0) {
            const std::string count = std::to_string(m_state->framesPresented) + "\n";
            [[maybe_unused]] ssize_t written = pwrite(m_state->frameCounterFile, count.data(), count.size(), 0);
        }
    }
    m_state->dirty = true;

    struct Events final : HostEvents {
        SdlHost& host;
        explicit Events(SdlHost& h)
            : host(h)
        {
        }
        bool waitAndHandle(double timeout) override
        {
            if (g_quitRequested.load())
                return false;
            SDL_Event event;
            bool got;
            if (std::isinf(timeout)) {
                got = SDL_WaitEvent(&event) != 0;
            } else {
                // Rounded up: waking before the timer is due would only
                // wait again for the rest.
                double ms = std::ceil(timeout * 1000);
                got = SDL_WaitEventTimeout(&event, int(std::min(ms, 24.0 * 3600 * 1000))) != 0;
            }
            bool quit = false;
            if (got) {
                host.handleEvent(&event, quit);
                while (!quit && SDL_PollEvent(&event))
                    host.handleEvent(&event, quit);
            }
            if (g_windowSystemFailed.load()) {
                std::fprintf(stderr, "daymark: the window system reported an error; closing\n");
                QuitSignals::quitAsked("the window system's error");
                quit = true;
            }
            return !quit && !g_quitRequested.load();
        }
        void drawIfNeeded() override
        {
            if (windowNeedsFrame(UIWindow::keyWindow(), host.m_state->dirty))
                host.present();
        }
        bool animating() const override { return Animator::current().hasRunningAnimations(); }
        bool needsDraw() const override
        {
            UIWindow* window = UIWindow::keyWindow();
            return host.m_state->dirty || (window && window->needsDisplay());
        }
    } events(*this);
    if (!g_quitRequested.load())
        runHostLoop(loop, events);
    // The loop is over: what follows (the application's quit, the store
    // closed, the window torn down) needs no more of the host, and may
    // outlive the world. A quit signal from here on is the QuitSignals'.
    setEventsUp(false);
    // The request that ended this run is served: a later host of the same
    // process (a benchmark's next round) runs until asked again.
    g_quitRequested.store(false);
    loop.setWakeHandler(nullptr);
    m_state->wakingRunLoop = false;
    if (g_connectionLost == &m_state->connectionLost)
        g_connectionLost = nullptr;
    return 0;
}

std::optional<HostWindowChange> windowChangeOfSdlEvent(int windowEvent)
{
    switch (windowEvent) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        return HostWindowChange::FocusLost;
    case SDL_WINDOWEVENT_MINIMIZED:
        return HostWindowChange::Minimized;
    case SDL_WINDOWEVENT_RESTORED:
        return HostWindowChange::Restored;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        return HostWindowChange::FocusGained;
    default:
        return std::nullopt;
    }
}

void SdlHost::bringToFront()
{
    if (!m_state->window)
        return;
    if (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(m_state->window);
    SDL_RaiseWindow(m_state->window);
}

void SdlHost::setConnectionLostHandler(std::function<void()> handler)
{
    m_state->connectionLost = std::move(handler);
}

void SdlHost::handleEvent(const void* raw, bool& quit)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(raw);
    UIWindow* window = UIWindow::keyWindow();
    double now = World::current().clock().now();
    auto point = [&](int x, int y) { return CGPoint { x / m_state->zoom, y / m_state->zoom }; };
    switch (event.type) {
    case SDL_QUIT:
        QuitSignals::quitAsked("the window's close");
        quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m_state->pressed && window) {
            m_state->pressed = false;
            window->touchCancelled(now);
        }
        if (auto change = windowChangeOfSdlEvent(event.window.event)) {
            UIApplication& application = UIApplication::sharedApplication();
            applyTransitions(application, transitionsForWindowChange(*change, application.applicationState()));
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
            // One notch scrolls about three lines of a table, or turns a
            // picker's wheel by a row.
            window->scrollWheelAt(
                point(x, y), -event.wheel.x * UIView::kWheelNotch, -event.wheel.y * UIView::kWheelNotch);
        }
        break;
    case SDL_TEXTINPUT:
        if (window)
            window->insertText(event.text.text);
        break;
    case SDL_SYSWMEVENT:
        if (isOwnWindowDestroyed(event))
            g_windowSystemFailed.store(true);
        break;
    case SDL_USEREVENT:
        // The run loop's wake-up: the next turn runs what other threads
        // handed over.
        m_state->wakePending.store(false);
        break;
    case SDL_KEYDOWN:
        if (!window)
            break;
        if (event.key.keysym.sym == SDLK_BACKSPACE)
            window->deleteBackward();
        else if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
            window->insertText("\n");
        else if (event.key.keysym.sym == SDLK_LEFT)
            window->moveCaret(-1);
        else if (event.key.keysym.sym == SDLK_RIGHT)
            window->moveCaret(1);
        else if (event.key.keysym.sym == SDLK_HOME)
            window->moveCaretToEdge(false);
        else if (event.key.keysym.sym == SDLK_END)
            window->moveCaretToEdge(true);
        else if (event.key.keysym.sym == SDLK_ESCAPE)
            // Return may break the line: Escape is what closes the keys.
            window->endEditing(false);
        break;
    }
}

void SdlHost::choosePresentation(Presentation wanted)
{
    // The surface has the window's pixels: it takes the frame only when
    // the window shows it at its own scale.
    const bool oneToOne = m_state->zoom == UIScreen::mainScreen().scale();
    if (wanted != Presentation::Automatic || !oneToOne || !rendersInSoftware(m_state->renderer))
        return;
    SDL_DestroyRenderer(m_state->renderer);
    m_state->renderer = nullptr;
    // SDL would otherwise back the surface with a texture of its own and
    // send the whole of it for every change. A setting of the user's in
    // the environment (SDL_FRAMEBUFFER_ACCELERATION) still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(m_state->window)) {
        m_state->toSurface = true;
        return;
    }
    m_state->renderer = SDL_CreateRenderer(m_state->window, -1, 0);
}

bool SdlHost::presentsChangesOnly() const
{
    return m_state->toSurface;
}

bool SdlHost::presentToSurface(const unsigned char* pixels, int stride, int width, int height, bool partial)
{
    SDL_Surface* target = SDL_GetWindowSurface(m_state->window);
    if (!target)
        return false;
    SDL_Rect rect { 0, 0, std::min(width, target->w), std::min(height, target->h) };
    if (const auto& drawn = m_renderer.lastDrawn(); drawn && partial) {
        rect.x = std::clamp(drawn->x, 0, rect.w);
        rect.y = std::clamp(drawn->y, 0, rect.h);
        rect.w = std::clamp(drawn->x + drawn->width, rect.x, rect.w) - rect.x;
        rect.h = std::clamp(drawn->y + drawn->height, rect.y, rect.h) - rect.y;
    }
    if (rect.w <= 0 || rect.h <= 0)
        return false;
    // The surface keeps the rest of the last frame.
    const int bytesPerPixel = target->format->BytesPerPixel;
    SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_ARGB8888,
        pixels + std::ptrdiff_t(rect.y) * stride + std::ptrdiff_t(rect.x) * 4, stride, target->format->format,
        static_cast<unsigned char*>(target->pixels) + std::ptrdiff_t(rect.y) * target->pitch
            + std::ptrdiff_t(rect.x) * bytesPerPixel,
        target->pitch);
    return SDL_UpdateWindowSurfaceRects(m_state->window, &rect, 1) == 0;
}

void SdlHost::present()
{
    UIWindow* window = UIWindow::keyWindow();
    if (!window)
        return;
    // Only the window's own changes may be drawn in part: the host's (a
    // resize, an expose) and a running animation need the whole frame.
    const bool partial = !m_state->dirty && !Animator::current().hasRunningAnimations();
    GraphicsContext& context = m_renderer.render(*window, partial);
    m_state->dirty = false;
    cairo_surface_t* surface = cairo_get_target(context.cairo());
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (m_state->toSurface) {
        if (presentToSurface(cairo_image_surface_get_data(surface), stride, width, height, partial))
            countFrame();
        return;
    }
    bool texturePartial = true;
    if (!m_state->texture || width != m_state->textureWidth || height != m_state->textureHeight) {
        texturePartial = false;
        if (m_state->texture)
            SDL_DestroyTexture(m_state->texture);
        // cairo's ARGB32 is SDL's ARGB8888 on the machine's byte order.
        m_state->texture = SDL_CreateTexture(
            m_state->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        m_state->textureWidth = width;
        m_state->textureHeight = height;
    }
    if (!m_state->texture)
        return;
    if (const auto& drawn = m_renderer.lastDrawn(); drawn && texturePartial) {
        // The texture keeps the rest of the last frame.
        if (drawn->width <= 0 || drawn->height <= 0)
            return;
        const SDL_Rect rect { drawn->x, drawn->y, drawn->width, drawn->height };
        SDL_UpdateTexture(m_state->texture, &rect,
            cairo_image_surface_get_data(surface) + std::ptrdiff_t(drawn->y) * stride + std::ptrdiff_t(drawn->x) * 4,
            stride);
    } else {
        SDL_UpdateTexture(m_state->texture, nullptr, cairo_image_surface_get_data(surface), stride);
    }
    SDL_RenderClear(m_state->renderer);
    SDL_RenderCopy(m_state->renderer, m_state->texture, nullptr, nullptr);
    SDL_RenderPresent(m_state->renderer);
    countFrame();
}

void SdlHost::countFrame()
{
    ++m_state->framesPresented;
    // A frame counts for the probe once the window shows it.
    if (m_state->frameCounterFile >= 0 && m_state->shown) {
        std::string count = std::to_string(m_state->framesPresented) + "\n";
        [[maybe_unused]] ssize_t written = pwrite(m_state->frameCounterFile, count.data(), count.size(), 0);
    }
}

}
