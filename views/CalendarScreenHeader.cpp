/*
 * Lays out the header bar, colours it from the skin and animates the today button in and out.
 * build has to run first, since applySkin and reloadTodayBtn use the views it makes. The today
 * button's state is spread over its hidden property and a fading flag, which together let a new
 * day change overtake a fade that is still running.
 */
#include "views/CalendarScreenHeader.h"

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "views/TodayButtonSkin.h"

#include <utility>

namespace daymark {

namespace {

void moveBy(UIView& view, CGFloat dx, CGFloat dy)
{
    CGRect frame = view.frame();
    frame.origin.x += dx;
    frame.origin.y += dy;
    view.setFrame(frame);
}

}

std::shared_ptr<UIButton> calendarActionButton(const CGRect& frame, std::function<void()> action)
{
    auto button = std::make_shared<UIButton>(frame);
    // The button is its own target and the block captures only the action, so the button does not
    // keep itself alive. An empty action makes a tap do nothing.
    button->addTarget(button.get(), [action = std::move(action)](UIControl&) {
        if (action)
            action();
    }, UIControlEventTouchUpInside);
    return button;
}

void CalendarScreenHeader::build(UIView& root, Actions actions)
{
    headerBgVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, height));
    root.addSubview(headerBgVw);
    prevBtn = calendarActionButton(CGRectMake(4, 7, 34, 34), std::move(actions.prev));
    titleContainerVw = std::make_shared<UIView>(CGRectMake(42, 0, 122, height));
    // Clipping keeps the title inside x 42 to 164, between the previous button, which ends at 38,
    // and the next button, which begins at 168.
    titleContainerVw->setClipsToBounds(true);
    titleBtn = calendarActionButton(CGRectMake(0, 0, 122, height), std::move(actions.title));
    titleBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(20));
    titleContainerVw->addSubview(titleBtn);
    nextBtn = calendarActionButton(CGRectMake(168, 7, 34, 34), std::move(actions.next));
    todayBtn = calendarActionButton(CGRectMake(206, 9, 70, 30), std::move(actions.today));
    todayBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    todayBtn->setHidden(true);
    menuBtn = calendarActionButton(CGRectMake(278, 4, 40, 40), std::move(actions.more));
    for (const auto& view : { prevBtn, nextBtn, todayBtn, menuBtn })
        headerBgVw->addSubview(view);
    headerBgVw->addSubview(titleContainerVw);
}

void CalendarScreenHeader::applySkin()
{
    headerBgVw->setBackgroundColor(SkinManager::mainBgColor());
    prevBtn->setImage(SkinManager::skinImage("Navigation/nav_prev_btn.png"), UIControlStateNormal);
    nextBtn->setImage(SkinManager::skinImage("Navigation/nav_next_btn.png"), UIControlStateNormal);
    titleBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    menuBtn->setImage(SkinManager::navMoreBtnImage(), UIControlStateNormal);
    styleTodayButton(*todayBtn);
}

// The button counts as not hidden until the completion runs. The block holds the flag by pointer,
// so it sees a change that turnBack makes in the meantime.
void TodayButtonFade::fadeOut(const std::shared_ptr<UIButton>& button, double duration)
{
    *m_fadingOut = true;
    UIView::animateWithDuration(
        duration, [button] { button->setAlpha(0); },
        [button, fadingOut = m_fadingOut](bool finished) {
            // An interrupted or turned-back fade must not hide a button that is wanted again.
            if (!finished || !*fadingOut)
                return;
            *fadingOut = false;
            button->setHidden(true);
        });
}

bool TodayButtonFade::turnBack(const std::shared_ptr<UIButton>& button, double duration)
{
    if (!*m_fadingOut)
        return false;
    *m_fadingOut = false;
    UIView::animateWithDuration(duration, [button] { button->setAlpha(1); });
    return true;
}

void CalendarScreenHeader::reloadTodayBtn(bool showsToday)
{
    auto button = todayBtn;
    if (showsToday) {
        // A repeated call during a fade leaves the running animation alone.
        if (!button->isHidden() && !m_todayFade.isFadingOut())
            m_todayFade.fadeOut(button, 0.3);
        return;
    }
    // Still in its place: another day came before the fade-out ended.
    if (m_todayFade.turnBack(button, 0.3) || !button->isHidden())
        return;
    bool white = SkinManager::skinIndex() == 0;
    // Read before the button is moved away, as this is the frame it has to come back to.
    CGRect home = button->frame();
    button->setHidden(false);
    button->setAlpha(0);
    // From its built place at (206, 9), skin 0 starts the button above the bar at y -39; other
    // skins start it at x 366, beyond the 320-point width.
    moveBy(*button, white ? 0 : 160, white ? -48 : 0);
    UIView::animateWithDuration(
        0.3,
        [button, home, white] {
            button->setAlpha(1);
            // It runs slightly past its place, to y 14 or x 198, and the completion settles it
            // back in a further 0.1 seconds.
            CGRect overshoot = home;
            overshoot.origin.x += white ? 0 : -8;
            overshoot.origin.y += white ? 5 : 0;
            button->setFrame(overshoot);
        },
        [button, home](bool) { UIView::animateWithDuration(0.1, [button, home] { button->setFrame(home); }); });
}

}
