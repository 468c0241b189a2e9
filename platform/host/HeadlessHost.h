#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/host/Renderer.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIImage;
class UIView;
class UIWindow;

enum class SwipeDirection { Right, Left, Up, Down };

// The host without a display: the same window, run loop and rendering as
// the SDL host, driven by calls. Tests use it to tap and type on screens
// and advance the virtual clock; `daymark --screenshot` uses it to save
// the first screen. It works on the key window.
class HeadlessHost {
public:
    HeadlessHost() = default;

    UIWindow& window() const;

    // Touches at window points (each phase followed by a run of the loop).
    void tap(CGPoint point);
    // Taps the centre of a view's visible bounds.
    void tap(const UIView& view);
    // Presses at from, moves in steps to to over duration seconds of the
    // clock, and lifts.
    void drag(CGPoint from, CGPoint to, int steps = 8, double duration = 0.2);
    void swipe(CGPoint from, SwipeDirection direction, CGFloat distance = 100);
    void scroll(CGPoint at, CGFloat dx, CGFloat dy);

    // The keyboard, into the first responder.
    void type(const std::string& text);
    void pressBackspace();
    void pressReturn();
    // The arrow keys.
    void pressLeft();
    void pressRight();
    // Home and End.
    void pressHome();
    void pressEnd();
    // Escape: the input being edited gives up the keyboard.
    void pressEscape();

    // Virtual clock only: moves time on, firing timers and animation ends.
    void advanceClock(double seconds);
    void runUntilIdle();

    // Looks up views in the window: by tag, by the text of a label or the
    // title of a button (visible ones first), or every view of a class.
    std::shared_ptr<UIView> findByTag(int tag) const;
    std::shared_ptr<UIView> findByText(const std::string& text) const;
    template <class T> std::vector<std::shared_ptr<T>> findAll() const
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& view : allViews()) {
            if (auto typed = std::dynamic_pointer_cast<T>(view))
                out.push_back(std::move(typed));
        }
        return out;
    }
    std::vector<std::shared_ptr<UIView>> allViews() const;
    // Whether a view is on screen: in the window, it and its ancestors
    // shown and not transparent.
    static bool isVisible(const UIView& view);

    std::shared_ptr<UIImage> snapshot();
    // The screen's pixels that `area` (window points) touches, drawn on
    // their own: the picture of just those, and where they lie on the
    // screen. A check that reads one view's pixels pays for them alone.
    struct AreaPicture {
        std::shared_ptr<UIImage> image;
        Renderer::PixelRect pixels;
    };
    AreaPicture snapshot(const CGRect& area);
    bool writeScreenshot(const std::string& path);

private:
    double now() const;

    Renderer m_renderer;
};

}
