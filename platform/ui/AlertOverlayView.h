#pragma once

#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UIWindow;

// What alerts and action sheets share: a list of buttons whose indices the
// callers rely on, and showing as a modal overlay. While shown, a dimmed
// backdrop over the whole window holds the panel and takes every touch
// that misses it, so nothing behind can be used. A tap on a button tells
// of the click, then the panel leaves, and the dismissal is told after
// that, when it is gone from the screen. One is shown at a time: one shown
// while another (or any modal dialog) holds the window waits for it to be
// answered. Showing and dismissing may be
// asked from any thread; they run on the main thread, which is waited for.
// The panel is an ordinary view: subclasses may add, hide or replace its
// subviews (the first one is the panel's background).
class AlertOverlayView : public UIView {
public:
    ~AlertOverlayView() override;

    // Appends a button; returns its index.
    int addButtonWithTitle(const std::string& title);
    std::string buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return static_cast<int>(m_titles.size()); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int index);
    // The first button that is neither cancel nor destructive, or -1.
    int firstOtherButtonIndex() const;
    bool isVisible() const { return m_shown; }

    // Leaves as if that button was tapped, without telling of a click.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // Runs `then` on the main thread, on a later turn of its loop, once no
    // alert or sheet is shown over the key window: a prompt that nobody
    // asked for (the rating's) must not come over one the user is
    // answering and take the tap meant for it. Alerts that follow one
    // another (a question, then its progress) keep it waiting.
    static void performWhenNoneShown(std::function<void()> then);
    // Whether an alert or a sheet is shown over the window.
    static bool anyShownIn(const UIWindow& window);

    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return m_buttons; }
    const std::shared_ptr<UIView>& backgroundView() const { return m_background; }

protected:
    explicit AlertOverlayView(const CGRect& frame);

    void showInWindow(UIWindow& window, bool animated);
    // Where the panel is when shown (true) or gone (false), in the window.
    virtual void placeForShowing(bool shown, const CGRect& windowBounds) = 0;
    virtual void clicked(int index) = 0;
    virtual void didDismiss(int index) = 0;
    // The button at an index was made; subclasses style it.
    virtual void styleButton(UIButton& button, int index) { (void)button, (void)index; }
    void rebuildButtons();

    std::vector<std::string> m_titles;
    int m_cancelIndex { -1 };
    int m_destructiveIndex { -1 };

private:
    void tapped(int index);
    void dismissOnMain(int index, bool animated);
    // The window's input is no longer held by this one.
    void releaseWindow();

    std::shared_ptr<UIView> m_background;
    // The window holds the backdrop, which holds the panel.
    std::weak_ptr<UIView> m_backdrop;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    bool m_shown { false };
    // Shown once the alert or dialog in front has gone.
    bool m_waiting { false };
};

}
