#pragma once

#include "platform/graphics/Geometry.h"

#include <functional>
#include <memory>

namespace daymark {

class UIButton;
class UIView;

// A button over `frame` that calls `action` (when it has one) on a tap.
std::shared_ptr<UIButton> calendarActionButton(const CGRect& frame, std::function<void()> action);

// The fade-out of a "back to today" button that a later show turns back:
// its end hides the button only while no show came meanwhile, so that the
// button cannot vanish while another day shows.
class TodayButtonFade {
public:
    bool isFadingOut() const { return *m_fadingOut; }
    void fadeOut(const std::shared_ptr<UIButton>& button, double duration);
    // Brings a button that is fading out back to full alpha; false when
    // none is fading out.
    bool turnBack(const std::shared_ptr<UIButton>& button, double duration);

private:
    // Shared with the running animation's end, which may outlive the owner.
    std::shared_ptr<bool> m_fadingOut { std::make_shared<bool>(false) };
};

// The header bar that the month and day screens share: the previous and
// next arrows around a title button (in a clipping container, so that a
// title can slide), the "back to today" button that comes in while another
// day shows, and the side-menu button. The screens keep their own actions,
// titles and texts; the header holds the views, their skin and the today
// button's slide.
class CalendarScreenHeader {
public:
    static constexpr CGFloat height = 48;

    struct Actions {
        std::function<void()> prev;
        std::function<void()> next;
        std::function<void()> title;
        std::function<void()> today;
        std::function<void()> more;
    };

    // Makes the views and adds the bar at the top of `root`. The actions are
    // called from the buttons, which the screen owns through its view tree.
    void build(UIView& root, Actions actions);
    void applySkin();
    // Fades the today button out when today shows, slides it in when another
    // day shows (down from above in the White skin, in from the right in the
    // others), and leaves it alone otherwise.
    void reloadTodayBtn(bool showsToday);

    std::shared_ptr<UIView> headerBgVw;
    std::shared_ptr<UIButton> prevBtn;
    std::shared_ptr<UIView> titleContainerVw;
    std::shared_ptr<UIButton> titleBtn;
    std::shared_ptr<UIButton> nextBtn;
    std::shared_ptr<UIButton> todayBtn;
    std::shared_ptr<UIButton> menuBtn;

private:
    TodayButtonFade m_todayFade;
};

}
