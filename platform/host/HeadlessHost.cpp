/*
 * Drives the key window by direct calls in place of a display's events. Input calls pass through
 * window(), then drain the main run loop, so work the input queued has run before the caller looks
 * at the result. Touches carry the clock's time, which drag moves on between steps. Lookups walk
 * the live view tree, and pictures come from the host's one renderer.
 */
#include "platform/host/HeadlessHost.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <functional>
#include <stdexcept>

namespace daymark {

UIWindow& HeadlessHost::window() const
{
    // Asked afresh on each call, so the host follows a change of key window and holds no pointer
    // of its own.
    UIWindow* window = UIWindow::keyWindow();
    if (!window)
        throw std::logic_error("no key window: make one key and visible first");
    return *window;
}

double HeadlessHost::now() const { return World::current().clock().now(); }

void HeadlessHost::runUntilIdle() { RunLoop::main().runUntilIdle(); }

void HeadlessHost::advanceClock(double seconds) { RunLoop::main().advanceBy(seconds); }

void HeadlessHost::tap(CGPoint point)
{
    // Both phases go to the window that was key at the press, even if handling the press makes
    // another one key.
    UIWindow& w = window();
    // A screen is laid out (and drawn) before a finger can reach it.
    w.layoutIfNeeded();
    w.touchBegan(point, now());
    runUntilIdle();
    w.touchEnded(point, now());
    runUntilIdle();
}

void HeadlessHost::tap(const UIView& view)
{
    // Where the view is once pending layout has run, as the finger sees it.
    window().layoutIfNeeded();
    // The middle of the bounds includes their origin, so bounds starting at y 200 with height 100
    // give 250, not 50.
    CGRect b = view.bounds();
    tap(view.convertPointToView({ CGRectGetMidX(b), CGRectGetMidY(b) }, nullptr));
}

void HeadlessHost::drag(CGPoint from, CGPoint to, int steps, double duration)
{
    UIWindow& w = window();
    // At least one step, since both the time and the distance are divided by the count.
    steps = std::max(1, steps);
    w.layoutIfNeeded();
    w.touchBegan(from, now());
    runUntilIdle();
    for (int i = 1; i <= steps; ++i) {
        // The clock moves before the touch does, so each move carries a later time. With 5 steps
        // over 0.15 seconds, moves come 0.03 seconds apart, and a 100-point path is reported at
        // 20, 40, 60, 80 and 100; the last lies exactly on the end point.
        advanceClock(duration / steps);
        double t = double(i) / steps;
        w.touchMoved({ from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t }, now());
        runUntilIdle();
    }
    w.touchEnded(to, now());
    runUntilIdle();
}

void HeadlessHost::swipe(CGPoint from, SwipeDirection direction, CGFloat distance)
{
    CGPoint to = from;
    switch (direction) {
    case SwipeDirection::Right:
        to.x += distance;
        break;
    case SwipeDirection::Left:
        to.x -= distance;
        break;
    case SwipeDirection::Up:
        to.y -= distance;
        break;
    case SwipeDirection::Down:
        to.y += distance;
        break;
    }
    drag(from, to, 5, 0.15);
}

void HeadlessHost::scroll(CGPoint at, CGFloat dx, CGFloat dy)
{
    window().scrollWheelAt(at, dx, dy);
    runUntilIdle();
}

void HeadlessHost::type(const std::string& text)
{
    window().insertText(text);
    runUntilIdle();
}

void HeadlessHost::pressBackspace()
{
    window().deleteBackward();
    runUntilIdle();
}

// Return has no call of its own: it arrives as inserted text, a newline.
void HeadlessHost::pressReturn() { type("\n"); }

void HeadlessHost::pressLeft()
{
    window().moveCaret(-1);
    runUntilIdle();
}

void HeadlessHost::pressRight()
{
    window().moveCaret(1);
    runUntilIdle();
}

void HeadlessHost::pressHome()
{
    window().moveCaretToEdge(false);
    runUntilIdle();
}

void HeadlessHost::pressEnd()
{
    window().moveCaretToEdge(true);
    runUntilIdle();
}

void HeadlessHost::pressEscape()
{
    window().endEditing(false);
    runUntilIdle();
}

std::vector<std::shared_ptr<UIView>> HeadlessHost::allViews() const
{
    std::vector<std::shared_ptr<UIView>> out;
    // Parents come before their subviews, and siblings in subview order, with the window itself
    // first. A std::function, because the lambda has to call itself by name.
    std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& view) {
        out.push_back(view);
        for (const auto& child : view->subviews())
            walk(child);
    };
    walk(window().shared_from_this());
    return out;
}

bool HeadlessHost::isVisible(const UIView& view)
{
    if (!view.window())
        return false;
    // Each alpha is tested alone, not multiplied down the chain: 0.1 inside 0.05 still counts as
    // visible.
    for (const UIView* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01)
            return false;
    }
    return true;
}

std::shared_ptr<UIView> HeadlessHost::findByTag(int tag) const { return window().viewWithTag(tag); }

std::shared_ptr<UIView> HeadlessHost::findByText(const std::string& text) const
{
    // The first match that is not visible, returned only when no visible one turns up; null when
    // nothing matches.
    std::shared_ptr<UIView> hidden;
    for (auto& view : allViews()) {
        bool match = false;
        if (auto* label = dynamic_cast<UILabel*>(view.get())) {
            // A button's title label stands for the button.
            match = label->text() == text && !dynamic_cast<UIButton*>(label->superview());
        } else if (auto* button = dynamic_cast<UIButton*>(view.get())) {
            match = button->currentTitle() == text;
        }
        if (!match)
            continue;
        if (isVisible(*view))
            return view;
        if (!hidden)
            hidden = view;
    }
    return hidden;
}

std::shared_ptr<UIImage> HeadlessHost::snapshot() { return m_renderer.snapshot(window()); }

HeadlessHost::AreaPicture HeadlessHost::snapshot(const CGRect& area)
{
    // The same pixel rectangle is drawn and returned, so the picture and its stated place agree.
    const auto pixels = Renderer::pixelsOf(area);
    return { m_renderer.snapshot(window(), pixels), pixels };
}

bool HeadlessHost::writeScreenshot(const std::string& path)
{
    auto image = snapshot();
    // Without an image nothing is written and the result is false.
    return image && writePNGToFile(*image, path);
}

}
