/*
 * Lets the user flag weekdays on seven toggle buttons in a panel that fades in over a dimmed mask.
 * Flags are indexed 0 to 6 from Monday and button tags run from 1 to 7, so a tag is its flag's
 * index plus one. Setting a flag from outside doesn't repaint its button, so reload() has to
 * follow, and only after the view is loaded, since loadView() makes the buttons. Finishing reports
 * to the delegate without closing the panel; goodbye() fades it out and then asks the delegate to
 * remove it.
 */
#include "editor/WeekdayPickerViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"

#include <string>

namespace daymark {

namespace {

// In the order of the flags, Monday first and Sunday last; changing the order here would put
// titles on the wrong flags.
constexpr std::array<const char*, 7> kDayNames { "一", "二", "三", "四", "五", "六", "日" };

}

WeekdayPickerViewController::WeekdayPickerViewController() = default;

// Drops a hide call that goodbye() may still have queued.
WeekdayPickerViewController::~WeekdayPickerViewController() { cancelPreviousPerformRequests(this); }

void WeekdayPickerViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    root->setBackgroundColor(UIColor::clearColor());
    setView(root);
    m_maskBtn = UIButton::buttonWithType(UIButtonType::Custom);
    m_maskBtn->setFrame(CGRectMake(0, 0, 320, 460));
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    // The mask and the panel both start transparent; viewDidAppear() fades them in.
    m_maskBtn->setAlpha(0);
    m_maskBtn->addTarget(this, [this](UIControl&) { goodbye(); }, UIControlEventTouchUpInside);
    root->addSubview(m_maskBtn);
    m_mainVw = std::make_shared<UIView>(CGRectMake(20, 130, 280, 170));
    m_mainVw->setAlpha(0);
    root->addSubview(m_mainVw);
    m_bgView = std::make_shared<UIImageView>(CGRectMake(0, 0, 280, 170));
    m_mainVw->addSubview(m_bgView);
    // Four buttons to a row, 66 points apart across and 50 down. For i = 5 the column is 1 and the
    // row is 1, which gives x = 12 + 66 = 78 and y = 15 + 50 = 65.
    for (int i = 0; i < 7; ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(CGFloat(12 + (i % 4) * 66), CGFloat(15 + (i / 4) * 50), 56, 40));
        button->setTag(i + 1);
        button->setTitle(kDayNames[static_cast<std::size_t>(i)], UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        button->layer().setCornerRadius(6);
        // The cast holds because this handler is attached only to the buttons made in this loop.
        button->addTarget(this, [this](UIControl& sender) { weekdayBtnTapped(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        m_mainVw->addSubview(button);
        m_weekdayBtns[static_cast<std::size_t>(i)] = button;
    }
    m_finishBtn = UIButton::buttonWithType(UIButtonType::Custom);
    m_finishBtn->setFrame(CGRectMake(90, 120, 100, 36));
    m_finishBtn->setTitle(L("Confirm"), UIControlStateNormal);
    // White on the panel's dark picture, framed so that it reads as a button.
    m_finishBtn->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_finishBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    m_finishBtn->layer().setCornerRadius(6);
    m_finishBtn->layer().setBorderWidth(1);
    m_finishBtn->layer().setBorderColor(UIColor::whiteColor()->CGColor());
    m_finishBtn->addTarget(this, [this](UIControl&) { didFinishPick(); }, UIControlEventTouchUpInside);
    m_mainVw->addSubview(m_finishBtn);
}

void WeekdayPickerViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    m_bgView->setImage(SkinManager::weekdayBgImage());
}

// Repaints one button from its flag. The tag must be 1 to 7, as the flag lookup throws outside
// that range, and the buttons must already exist.
void WeekdayPickerViewController::reloadButton(int tag)
{
    // Unflagged days are white on the dark picture; a flagged day is the
    // skin's text colour on a light tile of its own, its flag.
    const bool flagged = getWeekdayIdx(tag - 1);
    auto button = weekdayBtn(tag);
    button->setTitleColor(flagged ? SkinManager::mainTextColor() : UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(flagged ? UIColor::whiteColor() : UIColor::clearColor());
}

void WeekdayPickerViewController::reload()
{
    for (int tag = 1; tag <= 7; ++tag)
        reloadButton(tag);
}

void WeekdayPickerViewController::viewDidAppear(bool)
{
    UIView::beginAnimations("Show Weekday Picker", nullptr);
    UIView::setAnimationDuration(kFadeDuration);
    // Half opaque, so the editor beneath stays visible but dimmed.
    m_maskBtn->setAlpha(0.5);
    m_mainVw->setAlpha(1);
    UIView::commitAnimations();
}

void WeekdayPickerViewController::weekdayBtnTapped(UIButton& sender)
{
    const int tag = sender.tag();
    // Keeps a sender with some other tag away from the range-checked flag array.
    if (tag < 1 || tag > 7)
        return;
    setWeekdayIdx(!getWeekdayIdx(tag - 1), tag - 1);
    reloadButton(tag);
}

void WeekdayPickerViewController::didFinishPick()
{
    // The first flagged day is enough to confirm and return, so the warning below is reached only
    // when no day is flagged. The panel stays open in either case.
    for (int i = 0; i < 7; ++i) {
        if (getWeekdayIdx(i)) {
            if (m_delegate)
                m_delegate->confirmWeekdayPicker();
            return;
        }
    }
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L("Every day repeat must select one day at least"), nullptr, L("Confirm"));
    m_shownAlert->show();
}

void WeekdayPickerViewController::goodbye()
{
    // The flags stay as the user left them; leaving by the mask doesn't undo the taps.
    UIView::beginAnimations("Hide Weekday Picker", nullptr);
    UIView::setAnimationDuration(kFadeDuration);
    m_maskBtn->setAlpha(0);
    m_mainVw->setAlpha(0);
    UIView::commitAnimations();
    // shared_from_this() needs the controller to be owned by a shared_ptr. The weak pointer lets
    // it be destroyed during the wait, in which case the block does nothing.
    std::weak_ptr<UIViewController> weak = std::static_pointer_cast<UIViewController>(shared_from_this());
    // Fires at 0.4 s, after the 0.3 s fade has ended. The delegate is read at that moment, so one
    // cleared in the meantime isn't called.
    performAfterDelay(this, [weak] {
        auto self = std::static_pointer_cast<WeekdayPickerViewController>(weak.lock());
        if (self && self->m_delegate)
            self->m_delegate->hideWeekdayPicker();
    }, kHideDelay);
}

}
